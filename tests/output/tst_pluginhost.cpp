/*
 * Installs small test plug-ins into a temporary bundle, lets a VynPluginHost load them and checks
 * what the host does with them. A test first builds the bundle and an AppModel, hands the model to
 * the host and then calls setupPluginInfoList, which turns the bundles found and the flags saved
 * in the model into the list that lookups use. The test plug-ins take their answers from a JSON
 * object and write each call into a log, so many checks compare the messages added after a
 * remembered position. The log thus proves both the order of calls and that an unwanted call did
 * not happen. Outputs refer to plug-ins by identifier only, which is why several tests look at
 * identifiers being cleared when a plug-in is missing or switched off.
 */
#include "PluginBundleFixture.h"

#include <VynPluginException.h>
#include <VynPluginHost.h>
#include <VynUtilsMethod.h>
#include <WholeModel.h>

#include <QJsonArray>
#include <QtTest>

namespace {

// Wraps the list as the host returns it. The optional matters: a plug-in that takes no format
// gives no list at all, which is not equal to an empty one.
std::optional<QList<qint32>> formatTypes(std::initializer_list<qint32> types)
{
    return QList<qint32>(types);
}

const QString A = QStringLiteral("A.plugin");
const QString B = QStringLiteral("B.plugin");

// The answers of a test plug-in, with all four formats accepted unless a test names fewer. Tests
// add further keys to the object, such as throwOn or executeResult, before they install the
// plug-in.
QJsonObject behaviour(const QStringList& types = {QStringLiteral("pdf"), QStringLiteral("tiff"),
                                                  QStringLiteral("jpg"), QStringLiteral("png")})
{
    return QJsonObject{{QStringLiteral("title"), QStringLiteral("Title of the plug-in")},
                       {QStringLiteral("types"), QJsonArray::fromStringList(types)}};
}

OutputModelPtr output(const QString& pluginID, const QString& guid = QString())
{
    auto o = std::make_shared<OutputModel>();
    o->setPluginID(pluginID);
    o->setPluginGUID(guid);
    return o;
}

JobModelPtr jobWith(const QList<OutputModelPtr>& outputs)
{
    auto j = std::make_shared<JobModel>();
    j->setJobOutputModel_List(outputs);
    return j;
}

// An invalid QVariant gives an entry without the flag, which is a different case from an entry
// whose flag is false.
QVariantMap flagEntry(const QVariant& flag)
{
    QVariantMap info;
    if (flag.isValid())
        info.insert(AppModel::Plugin_IsValid_Key, flag);
    return info;
}

// Empty when the host has no entry for id, so a comparison with false cannot pass just because the
// plug-in is missing.
std::optional<bool> validFlag(const VynPluginHost& host, const QString& id)
{
    const auto info = host.pluginSubInfoWithPluginID(id);
    if (!info)
        return std::nullopt;
    return plist::toBool(info->value(AppModel::Plugin_IsValid_Key));
}

// The messages a log got since mark.
QStringList since(const QStringList* log, qsizetype mark)
{
    // A missing log gives a marker instead of an empty list. Otherwise a test that expects no
    // messages would pass without any log to look at.
    return log ? log->mid(mark) : QStringList{QStringLiteral("<no log>")};
}

// Drops the messages about reading settings, for tests in which only the order of the other calls
// counts.
QStringList withoutReads(const QStringList& log)
{
    QStringList out;
    for (const QString& m : log) {
        if (!m.startsWith(QLatin1String("read:")))
            out << m;
    }
    return out;
}

}  // namespace

// Makes the optional types known to QVariant, which carries the values of the data columns from
// the tables to QFETCH.
Q_DECLARE_METATYPE(std::optional<QList<qint32>>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class tst_PluginHost : public QObject {
    Q_OBJECT

private slots:
    void loading_data();
    void loading();
    void entriesThatAreNoBundle();
    void savedFlagsAndFallBack();
    void lookupsOnAnyList();
    void objectLivesWithItsEntry();
    void valueForPluginIDWithType_data();
    void valueForPluginIDWithType();
    void supportedFileTypes_data();
    void supportedFileTypes();
    void editingCopies();
    void clearExceptTargetFileFormatType_data();
    void clearExceptTargetFileFormatType();
    void deleteDisusedPluginID();
    void startUpCheckAndValidSwitch();
    void pluginsDataStoresAfterDisconnect();
    void pluginsDataWithoutEntry();
    void loadPluginsData_data();
    void loadPluginsData();
    void executeOperation_data();
    void executeOperation();
};

// Each row but the first breaks the plug-in at another point: finding its library or factory,
// checking the version, creating the object or connecting it. The outcome must be the same, a
// plug-in that is not listed.
void tst_PluginHost::loading_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<bool>("libraryNamedAsBundle");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("sound") << "good" << behaviour() << true << true;
    QTest::newRow("no factory") << "nocreate" << behaviour() << true << false;
    QTest::newRow("other interface version") << "wrongversion" << behaviour() << true << false;
    QTest::newRow("factory gives no object") << "nullobject" << behaviour() << true << false;
    QTest::newRow("factory throws") << "throwing" << behaviour() << true << false;
    // Here the object has already been created when connect throws, so the host has to drop a
    // plug-in it had in hand.
    QTest::newRow("connect throws") << "good"
                                    << QJsonObject{{QStringLiteral("throwOn"), QJsonArray{QStringLiteral("connect")}}}
                                    << true << false;
    QTest::newRow("library of another name") << "good" << behaviour() << false << false;
}

// Loads the plug-in under test next to a sound one. Whatever goes wrong with the subject, A must
// be listed, valid and connected, so one bad bundle does not stop the others from loading.
void tst_PluginHost::loading()
{
    QFETCH(QString, library);
    QFETCH(QJsonObject, behaviour);
    QFETCH(bool, libraryNamedAsBundle);
    QFETCH(bool, loaded);

    PluginBundleFixture bundle;
    // The fetched variable named behaviour hides the helper of the same name, so the helper is
    // reached through the global scope.
    const QString soundLib = bundle.installPlugin(A, testPluginLibrary("good"), ::behaviour());
    const QString subject = QStringLiteral("Subject.plugin");
    const QString lib = bundle.installPlugin(subject, testPluginLibrary(library.toLatin1().constData()), behaviour);
    // The bundle stays complete but its library now has a name that does not follow the bundle's,
    // which is enough for the host not to load it.
    if (!libraryNamedAsBundle)
        QVERIFY(QFile::rename(lib, QFileInfo(lib).absolutePath() + QStringLiteral("/Other.so")));

    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();

    const QStringList expected = loaded ? QStringList{A, subject} : QStringList{A};
    QCOMPARE(host.pluginIDList(), expected);
    QCOMPARE(validFlag(host, A), std::optional<bool>(true));
    QVERIFY(host.pluginObjectByID(A));
    QCOMPARE(bool(host.pluginObjectByID(subject)), loaded);
    // A sound plug-in is created, then connected, and reads its settings.
    QCOMPARE(since(PluginBundleFixture::callLog(soundLib), 0),
             (QStringList{QStringLiteral("created"), QStringLiteral("connect"), QStringLiteral("read:{}")}));
}

// Of five entries in the folder only A is a plug-in. The others fail by a wrong suffix, by being a
// plain file, by having no library inside and by a suffix with one letter too many.
void tst_PluginHost::entriesThatAreNoBundle()
{
    PluginBundleFixture bundle;
    bundle.installPlugin(A, testPluginLibrary("good"), behaviour());
    bundle.writeFile(QStringLiteral("Contents/PlugIns/B.txt"));
    bundle.writeFile(QStringLiteral("Contents/PlugIns/C.plugin"));  // a file, not a folder
    QDir().mkpath(bundle.plugIns() + QStringLiteral("/Empty.plugin"));
    bundle.installPlugin(QStringLiteral("D.plugin"), testPluginLibrary("good"), behaviour());
    // D is installed complete and only then renamed, so nothing but the folder's suffix can be the
    // reason for leaving it out.
    QVERIFY(QDir(bundle.plugIns()).rename(QStringLiteral("D.plugin"), QStringLiteral("D.plugins")));

    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    QCOMPARE(host.pluginIDList(), QStringList{A});
    QCOMPARE(host.countOfPluginInfoList(), 1);
}

// Merges saved flags with the bundles found, then applies the result to the outputs. A saved false
// survives; an entry without a flag and one with the text "NO" both become true; the entry of a
// plug-in that is not installed disappears.
void tst_PluginHost::savedFlagsAndFallBack()
{
    PluginBundleFixture bundle;
    bundle.installPlugin(A, testPluginLibrary("good"), behaviour());
    bundle.installPlugin(B, testPluginLibrary("good"), behaviour());
    bundle.installPlugin(QStringLiteral("C.plugin"), testPluginLibrary("good"), behaviour());

    auto app = std::make_shared<AppModel>();
    app->setPluginInfoList({QVariantMap{{A, flagEntry(plist::boolValue(false))}},
                            QVariantMap{{QStringLiteral("Gone.plugin"), flagEntry(plist::boolValue(true))}},
                            QVariantMap{{B, flagEntry(QVariant())}},
                            QVariantMap{{QStringLiteral("C.plugin"), flagEntry(QStringLiteral("NO"))}}});
    const OutputModelPtr ofA = output(A, QStringLiteral("gA"));
    const OutputModelPtr ofB = output(B, QStringLiteral("gB"));
    const OutputModelPtr ofGone = output(QStringLiteral("Gone.plugin"), QStringLiteral("gGone"));
    const OutputModelPtr jobOfA = output(A, QStringLiteral("gJ"));
    app->setOutputModel_List({ofA, ofB, ofGone});
    // A job has outputs of its own beside the presets. One of them uses A as well, to show that
    // the check reaches into jobs too.
    app->setJobModel_List({jobWith({jobOfA})});

    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    QCOMPARE(host.pluginIDList(), (QStringList{A, B, QStringLiteral("C.plugin")}));
    QCOMPARE(validFlag(host, A), std::optional<bool>(false));
    QCOMPARE(validFlag(host, B), std::optional<bool>(true));
    QCOMPARE(validFlag(host, QStringLiteral("C.plugin")), std::optional<bool>(true));
    QVERIFY(!host.pluginSubInfoWithPluginID(QStringLiteral("Gone.plugin")));
    QVERIFY(host.pluginObjectByID(A));  // an invalid plug-in stays loaded

    // Clears the plug-in identifier of outputs whose plug-in is switched off, like A, or gone,
    // like Gone.plugin. B is valid, so its output keeps its identifier.
    host.checkAllOutputModelByPlugin();
    QCOMPARE(ofA->pluginID(), QString());
    QCOMPARE(jobOfA->pluginID(), QString());
    QCOMPARE(ofGone->pluginID(), QString());
    QCOMPARE(ofB->pluginID(), B);
    // The settings identifiers stay with the outputs.
    QCOMPARE(ofA->pluginGUID(), QStringLiteral("gA"));
    QCOMPARE(ofGone->pluginGUID(), QStringLiteral("gGone"));

    // What is saved at quit: identifiers and flags only.
    QCOMPARE(AppModel::persistentPluginInfoList(app->pluginInfoList()),
             (QVariantList{QVariantMap{{A, flagEntry(plist::boolValue(false))}},
                           QVariantMap{{B, flagEntry(plist::boolValue(true))}},
                           QVariantMap{{QStringLiteral("C.plugin"), flagEntry(plist::boolValue(true))}}}));
}

// Uses a list that setupPluginInfoList has not been through, with two malformed entries in the
// middle: one with two keys and one that is no dictionary. Lookups must pass over them without
// shifting the positions of the others.
void tst_PluginHost::lookupsOnAnyList()
{
    PluginBundleFixture bundle;
    auto app = std::make_shared<AppModel>();
    app->setPluginInfoList({QVariantMap{{A, flagEntry(plist::boolValue(true))}},
                            QVariantMap{{QStringLiteral("X"), QVariantMap()}, {QStringLiteral("Y"), QVariantMap()}},
                            QStringLiteral("no dictionary"),
                            QVariantMap{{B, flagEntry(plist::boolValue(false))}}});
    VynPluginHost host;
    // Without a model the host acts as if the list were empty, and the lookups answer 0, an empty
    // list or -1.
    QCOMPARE(host.countOfPluginInfoList(), 0);
    QCOMPARE(host.pluginIDList(), QStringList());
    QCOMPARE(host.indexOfPluginInfoListByPluginID(A), -1);
    host.setAppModel(app);

    // The count covers all four entries, but the identifiers only the two well-formed ones. A loop
    // over indexes therefore has to expect empty identifiers in between.
    QCOMPARE(host.countOfPluginInfoList(), 4);
    QCOMPARE(host.pluginIDList(), (QStringList{A, B}));
    const QStringList atIndex{host.pluginIDAtIndex(-1), host.pluginIDAtIndex(0), host.pluginIDAtIndex(1),
                              host.pluginIDAtIndex(2), host.pluginIDAtIndex(3), host.pluginIDAtIndex(4)};
    QCOMPARE(atIndex, (QStringList{QString(), A, QString(), QString(), B, QString()}));
    // The list comparison above treats null and empty strings as equal, so the null result needs a
    // check of its own.
    QVERIFY(host.pluginIDAtIndex(1).isNull());
    // The position is that in the full list, where B is entry 3, and not that among the
    // identifiers, where it would be 1.
    QCOMPARE(host.indexOfPluginInfoListByPluginID(B), 3);
    QCOMPARE(host.indexOfPluginInfoListByPluginID(QStringLiteral("X")), -1);
    QCOMPARE(host.indexOfPluginInfoListByPluginID(QStringLiteral("a.plugin")), -1);
    QVERIFY(host.pluginSubInfoWithPluginID(A));
    QVERIFY(!host.pluginSubInfoWithPluginID(QStringLiteral("X")));
    QVERIFY(!host.pluginObjectByID(A));  // the saved form holds no object
    QVERIFY(!host.pluginObjectByID(QString()));
    QVERIFY(!host.pluginObjectAtIndex(0));
    QVERIFY(!host.valueForPluginIDWithType(A, PluginInfo_Title).isValid());
}

// The entry in the list shares ownership of the plug-in object with its callers. Emptying the list
// must not destroy an object that a caller still holds, and letting go of that last reference must
// destroy it exactly once.
void tst_PluginHost::objectLivesWithItsEntry()
{
    PluginBundleFixture bundle;
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), behaviour());
    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    QStringList* log = PluginBundleFixture::callLog(lib);
    QVERIFY(log);
    VynPluginPtr held = host.pluginObjectByID(A);
    app->setPluginInfoList({});
    QVERIFY(!log->contains(QStringLiteral("destroyed")));  // still held by the caller
    held.reset();
    QCOMPARE(log->count(QStringLiteral("destroyed")), 1);
}

// The message column names the one call the plug-in must get. It is empty for the types outside 0
// to 10, where the plug-in must not be asked at all.
void tst_PluginHost::valueForPluginIDWithType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("message");

    QTest::newRow("0 name") << 0 << QVariant(QStringLiteral("Test name")) << "getName";
    QTest::newRow("1 title") << 1 << QVariant(QStringLiteral("Test title")) << "getTitle";
    // An empty description is still a valid value, unlike the missing icon two rows below, which
    // gives an invalid QVariant.
    QTest::newRow("2 description") << 2 << QVariant(QStringLiteral("")) << "getDescription";
    QTest::newRow("3 version") << 3 << QVariant(QStringLiteral("2.5")) << "getVersion";
    QTest::newRow("4 icon, none") << 4 << QVariant() << "getIcon";
    QTest::newRow("5") << 5 << QVariant(true) << "getShowSettingButton";
    QTest::newRow("6") << 6 << QVariant(false) << "getShowCommonSettingButton";
    QTest::newRow("7") << 7 << QVariant(true) << "getIsExecutable";
    QTest::newRow("8") << 8 << QVariant(false) << "getShowSettingSummary";
    QTest::newRow("9") << 9 << QVariant(true) << "getShowFileNameSetting";
    QTest::newRow("10") << 10 << QVariant(false) << "getShowFileTypeSetting";
    QTest::newRow("11 outside") << 11 << QVariant() << "";
    QTest::newRow("-1 outside") << -1 << QVariant() << "";
}

void tst_PluginHost::valueForPluginIDWithType()
{
    QFETCH(int, type);
    QFETCH(QVariant, expected);
    QFETCH(QString, message);

    PluginBundleFixture bundle;
    const QJsonObject b{{QStringLiteral("name"), QStringLiteral("Test name")},
                        {QStringLiteral("title"), QStringLiteral("Test title")},
                        {QStringLiteral("description"), QStringLiteral("")},
                        {QStringLiteral("version"), QStringLiteral("2.5")},
                        {QStringLiteral("flags"), QJsonObject{{QStringLiteral("getShowSettingButton"), true},
                                                              {QStringLiteral("getIsExecutable"), true},
                                                              {QStringLiteral("getShowFileNameSetting"), true}}}};
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), b);
    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    const QStringList* log = PluginBundleFixture::callLog(lib);
    // Messages before this position come from loading and connecting. Checks that start at the
    // mark see only what the call under test caused.
    const qsizetype mark = log ? log->size() : 0;

    const QVariant value = host.valueForPluginIDWithType(A, type);
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid()) {
        // The types are compared before the values, so that a flag has to arrive as a real bool
        // and not as something that merely converts to one.
        QCOMPARE(value.metaType(), expected.metaType());
        QCOMPARE(value, expected);
    }
    // Exactly one message, so asking for one value does not make the host query the others on the
    // way.
    QCOMPARE(since(log, mark), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(!host.valueForPluginIDWithType(QStringLiteral("Unknown.plugin"), type).isValid());
}

void tst_PluginHost::supportedFileTypes_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<bool>("answerOnlyYes");
    QTest::addColumn<std::optional<QList<qint32>>>("expected");

    QTest::newRow("tiff and png") << QStringList{"tiff", "png"} << false << formatTypes({1, 3});
    QTest::newRow("all four") << QStringList{"pdf", "tiff", "jpg", "png"} << false
                              << formatTypes({0, 1, 2, 3});
    // A plug-in that accepts nothing gives no list, which callers can tell apart from an unknown
    // identifier: that one is answered with all four formats.
    QTest::newRow("none") << QStringList{} << false << std::optional<QList<qint32>>();
    // A plug-in that answers only for what it takes is not taken for more.
    QTest::newRow("answers only yes, png") << QStringList{"png"} << true << formatTypes({3});
    QTest::newRow("answers only yes, tiff and png") << QStringList{"tiff", "png"} << true
                                                    << formatTypes({1, 3});
}

void tst_PluginHost::supportedFileTypes()
{
    QFETCH(QStringList, types);
    QFETCH(bool, answerOnlyYes);
    QFETCH(std::optional<QList<qint32>>, expected);

    PluginBundleFixture bundle;
    QJsonObject b = behaviour(types);
    b.insert(QStringLiteral("answerOnlyYes"), answerOnlyYes);
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), b);
    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    const QStringList* log = PluginBundleFixture::callLog(lib);
    const qsizetype mark = log ? log->size() : 0;

    // The result is in rising order although the plug-in is asked from PNG down to PDF, so for
    // tiff and png it is 1, 3 and not 3, 1.
    QCOMPARE(host.supportedFileTypeValueList(A), expected);
    // The plug-in is asked from the end of the list.
    QCOMPARE(since(log, mark), (QStringList{"isSupportedFileType:png", "isSupportedFileType:jpg",
                                            "isSupportedFileType:tiff", "isSupportedFileType:pdf"}));
    // The list of names has to agree with the list of numbers: both missing or both of the same
    // length.
    const auto names = host.supportedFileTypeList(A);
    QCOMPARE(bool(names), bool(expected));
    if (names)
        QCOMPARE(names->size(), expected->size());
    // An identifier without a plug-in takes everything.
    QCOMPARE(host.supportedFileTypeValueList(QStringLiteral("Unknown.plugin")),
             formatTypes({0, 1, 2, 3}));
    QCOMPARE(host.supportedFileTypeList(QStringLiteral("Unknown.plugin")),
             std::optional<QStringList>(QStringList{"pdf", "tiff", "jpg", "png"}));
}

// Gives each preset a default copy and a working copy of the output settings for every loaded
// plug-in and for "-1". The tests below work on the copies for editing, so they must not be shared
// between presets or between the two kinds.
void tst_PluginHost::editingCopies()
{
    PluginBundleFixture bundle;
    bundle.installPlugin(A, testPluginLibrary("good"), behaviour({"tiff", "png"}));
    bundle.installPlugin(B, testPluginLibrary("good"), behaviour({}));
    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();

    const OutputModelPtr p1 = output(QString()), p2 = output(A, QStringLiteral("g"));
    // The null entry must be skipped without disturbing the two real presets.
    host.setupEditingPluginInfoList({p1, p2, nullptr});

    QStringList keys;
    for (const QVariant& entry : p1->tmpEditingPluginInfoList())
        keys << entry.toMap().firstKey();
    // "-1" stands first and is not the identifier of an installed plug-in; the loaded plug-ins
    // follow in the order of the host's list.
    QCOMPARE(keys, (QStringList{QStringLiteral("-1"), A, B}));

    const OutputModelPtr defFile = VynPluginHost::pluginDefData(p1, QStringLiteral("-1"));
    const OutputModelPtr defA = VynPluginHost::pluginDefData(p1, A);
    const OutputModelPtr defB = VynPluginHost::pluginDefData(p1, B);
    const OutputModelPtr modA = VynPluginHost::pluginModData(p1, A);
    QVERIFY(defFile && defA && defB && modA);
    QCOMPARE(defFile->fileFormatType(), qint32(OutputModel::FileFormat_PDF));
    QCOMPARE(defA->fileFormatType(), qint32(OutputModel::FileFormat_TIFF));  // its first format
    QCOMPARE(defB->fileFormatType(), qint32(OutputModel::FileFormat_PDF));   // it takes none
    // Two objects with equal content: a change to the working copy must leave the default copy as
    // it was.
    QVERIFY(modA != defA);
    QCOMPARE(modA->fileFormatType(), defA->fileFormatType());
    // The copy is filed under A but does not name A itself. Tests that need a working copy in use
    // by A have to set the identifier themselves.
    QVERIFY(defA->pluginID().isEmpty());
    // Each preset has copies of its own.
    QVERIFY(VynPluginHost::pluginModData(p2, A) && VynPluginHost::pluginModData(p2, A) != modA);

    QVERIFY(!VynPluginHost::pluginDefData(nullptr, QStringLiteral("-1")));
    QVERIFY(!VynPluginHost::pluginDefData(p1, QString()));
    QVERIFY(!VynPluginHost::pluginModData(p1, QStringLiteral("Unknown.plugin")));
    // An output that never went through setupEditingPluginInfoList has no copies, and the lookup
    // answers null instead of making some.
    QVERIFY(!VynPluginHost::pluginModData(output(QString()), QStringLiteral("-1")));
}

// A true value means that this group of settings must go back to its defaults. PNG has no group of
// its own here, so choosing it resets all three.
void tst_PluginHost::clearExceptTargetFileFormatType_data()
{
    QTest::addColumn<qint32>("format");
    QTest::addColumn<bool>("pdfReset");
    QTest::addColumn<bool>("tiffReset");
    QTest::addColumn<bool>("jpegReset");

    QTest::newRow("pdf keeps pdf") << qint32(0) << false << true << true;
    QTest::newRow("tiff keeps tiff") << qint32(1) << true << false << true;
    QTest::newRow("jpeg keeps jpeg") << qint32(2) << true << true << false;
    QTest::newRow("png resets all") << qint32(3) << true << true << true;
}

void tst_PluginHost::clearExceptTargetFileFormatType()
{
    QFETCH(qint32, format);
    QFETCH(bool, pdfReset);
    QFETCH(bool, tiffReset);
    QFETCH(bool, jpegReset);

    PluginBundleFixture bundle;
    VynPluginHost host;
    host.setAppModel(std::make_shared<AppModel>());
    const OutputModelPtr p = output(QString());
    host.setupEditingPluginInfoList({p});
    const OutputModelPtr untouched = output(QString());  // no editing copies

    // A freshly made model supplies the expected default values, so the test does not repeat them
    // as numbers.
    const OutputModel d;
    for (const OutputModelPtr& o : {p, untouched}) {
        o->setFileFormatType(format);
        o->setFileOp_MultiType_PDF(1);
        o->setMultiPageNum_PDF(5);
        // The flags are set to the opposite of their defaults, so that a reset is visible whatever
        // the defaults are.
        o->setIsPDFA(!d.isPDFA());
        o->setFileOp_CompType(1);
        o->setCompRate_PDF(1);
        o->setIsAddOCR(!d.isAddOCR());
        o->setFileOp_OCRLangType(7);
        o->setFileOp_MultiType_TIFF(1);
        o->setMultiPageNum_TIFF(4);
        o->setCompRate_JPEG(1);
    }
    // Only presets with editing copies are cleaned. The second one has the same values but no
    // copies and must keep 5, 4 and 1, and the null entry is skipped.
    VynPluginHost::clearExceptTargetFileFormatType({p, untouched, nullptr});

    QCOMPARE(p->fileFormatType(), format);
    QCOMPARE(p->fileOp_MultiType_PDF(), pdfReset ? d.fileOp_MultiType_PDF() : 1);
    QCOMPARE(p->multiPageNum_PDF(), pdfReset ? d.multiPageNum_PDF() : 5);
    QCOMPARE(p->isPDFA(), pdfReset ? d.isPDFA() : !d.isPDFA());
    QCOMPARE(p->fileOp_CompType(), pdfReset ? d.fileOp_CompType() : 1);
    QCOMPARE(p->compRate_PDF(), pdfReset ? d.compRate_PDF() : 1);
    QCOMPARE(p->isAddOCR(), pdfReset ? d.isAddOCR() : !d.isAddOCR());
    QCOMPARE(p->fileOp_OCRLangType(), pdfReset ? d.fileOp_OCRLangType() : 7);
    QCOMPARE(p->fileOp_MultiType_TIFF(), tiffReset ? d.fileOp_MultiType_TIFF() : 1);
    QCOMPARE(p->multiPageNum_TIFF(), tiffReset ? d.multiPageNum_TIFF() : 4);
    QCOMPARE(p->compRate_JPEG(), jpegReset ? d.compRate_JPEG() : 1);

    QCOMPARE(untouched->multiPageNum_PDF(), 5);
    QCOMPARE(untouched->multiPageNum_TIFF(), 4);
    QCOMPARE(untouched->compRate_JPEG(), 1);
}

// Plug-ins keep settings under a GUID, and a GUID that was only made during editing has to be
// deleted in the plug-in. One that a preset, a saved job or the working job still uses must stay,
// since deleting it would take away settings in use.
void tst_PluginHost::deleteDisusedPluginID()
{
    PluginBundleFixture bundle;
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), behaviour());
    auto app = std::make_shared<AppModel>();
    app->setOutputModel_List({output(A, QStringLiteral("g-preset"))});
    app->setJobModel_List({jobWith({output(A, QStringLiteral("g-job"))})});
    const JobModelPtr working = jobWith({output(A, QStringLiteral("g-working"))});
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();

    // Edited presets whose working copy for A holds these identifiers.
    const auto edited = [&](const QStringList& guids) {
        QList<OutputModelPtr> list;
        for (const QString& guid : guids) {
            const OutputModelPtr p = output(QString());
            host.setupEditingPluginInfoList({p});
            // A fresh copy names no plug-in, so the identifier is set together with the GUID; the
            // host needs both to know whom to tell.
            VynPluginHost::pluginModData(p, A)->setPluginID(A);
            VynPluginHost::pluginModData(p, A)->setPluginGUID(guid);
            // This GUID belongs to a copy without a plug-in. The expected lists do not contain it,
            // which shows that no plug-in is asked to delete it.
            VynPluginHost::pluginModData(p, QStringLiteral("-1"))->setPluginGUID(QStringLiteral("file-guid"));
            list << p;
        }
        return list;
    };
    const QStringList* log = PluginBundleFixture::callLog(lib);
    QVERIFY(log);
    const QStringList guids{"g-new", "g-preset", "g-job", "g-working"};

    qsizetype mark = log->size();
    const QList<OutputModelPtr> withWorking = edited(guids);
    // Of the four GUIDs only g-new is used nowhere. The call also empties the editing copies of
    // the presets, as the loop below checks.
    host.deleteDisusedPluginID(withWorking, working);
    QCOMPARE(since(log, mark).filter(QStringLiteral("deleteID")), QStringList{QStringLiteral("deleteID:g-new")});
    for (const OutputModelPtr& p : withWorking)
        QVERIFY(p->tmpEditingPluginInfoList().isEmpty());

    mark = log->size();
    // Without a working job nothing holds g-working any more, so it is deleted as well. g-preset
    // and g-job are still found in the model.
    host.deleteDisusedPluginID(edited(guids), nullptr);
    QCOMPARE(since(log, mark).filter(QStringLiteral("deleteID")),
             (QStringList{QStringLiteral("deleteID:g-new"), QStringLiteral("deleteID:g-working")}));

    // A working copy of a plug-in that is not loaded sends nothing.
    const OutputModelPtr p = output(QString());
    host.setupEditingPluginInfoList({p});
    VynPluginHost::pluginModData(p, A)->setPluginID(QStringLiteral("Unknown.plugin"));
    VynPluginHost::pluginModData(p, A)->setPluginGUID(QStringLiteral("g-x"));
    mark = log->size();
    host.deleteDisusedPluginID({p}, nullptr);
    QCOMPARE(since(log, mark), QStringList());
}

// Records the view hooks as text in one list, so the order between different hooks is checked and
// not only their arguments. The second half switches A on and off again and looks at what that
// does to outputs.
void tst_PluginHost::startUpCheckAndValidSwitch()
{
    PluginBundleFixture bundle;
    // Only Job_Mail has a text of its own. Job_Both has none and therefore shows up under its key
    // in the expected titles.
    bundle.setStrings({{QStringLiteral("Job_Mail"), QStringLiteral("Mail job")}});
    const QVariantMap toA{{OutputModel::PluginIDKey, A}};
    const QVariantMap toFiles{{OutputModel::FreeFileNameKey, QStringLiteral("Scan")}};
    // Three job presets: one that sends to A, one that only writes files and one that does both.
    // Any output that goes to A is enough for a preset to count among A's jobs, so Job_Mail and
    // Job_Both are listed and Job_Files is not.
    bundle.setJobPresetList(
        {QVariantMap{{WholeModel::TitleKey, QStringLiteral("Job_Mail")}, {JobModel::JobOutputModel_DictListKey, QVariantList{toA}}},
         QVariantMap{{WholeModel::TitleKey, QStringLiteral("Job_Files")}, {JobModel::JobOutputModel_DictListKey, QVariantList{toFiles}}},
         QVariantMap{{WholeModel::TitleKey, QStringLiteral("Job_Both")},
                     {JobModel::JobOutputModel_DictListKey, QVariantList{toFiles, toA}}}});
    QJsonObject bA = behaviour({"tiff", "png"});
    bA.insert(QStringLiteral("title"), QStringLiteral("Mail"));
    bundle.installPlugin(A, testPluginLibrary("good"), bA);
    bundle.installPlugin(B, testPluginLibrary("good"), behaviour({}));

    auto app = std::make_shared<AppModel>();
    // A starts switched off by its saved flag. It still gets its menu entries and formats, but its
    // items are reported as "off".
    app->setPluginInfoList({QVariantMap{{A, flagEntry(plist::boolValue(false))}}});
    const OutputModelPtr ofA = output(A, QStringLiteral("gA"));
    app->setOutputModel_List({ofA});

    QStringList calls;
    VynPluginHost::ViewHooks hooks;
    hooks.remakeOutputTypeMenu = [&](const QStringList& ids) { calls << QStringLiteral("menu:") + ids.join(QLatin1Char(',')); };
    hooks.addFileFormatMenu = [&](const QList<qint32>& types, const QString& id) {
        QStringList t;
        for (qint32 v : types)
            t << QString::number(v);
        calls << QStringLiteral("formats:%1:%2").arg(id, t.join(QLatin1Char(',')));
    };
    // Writes identifier, index, title, job titles and state with colons between them. B is used by
    // no job preset, so its job part is empty and two colons stand side by side.
    hooks.setPluginMenuItemsEnabled = [&](const VynPluginHost::PluginMenuItems& items, bool isValid) {
        calls << QStringLiteral("items:%1:%2:%3:%4:%5")
                     .arg(items.pluginID)
                     .arg(items.index)
                     .arg(items.title, items.jobTitles.join(QLatin1Char('|')), isValid ? QStringLiteral("on") : QStringLiteral("off"));
    };
    hooks.reloadPresetPanels = [&] { calls << QStringLiteral("reload"); };

    VynPluginHost host;
    host.setAppModel(app);
    host.setViewHooks(hooks);
    host.setupPluginInfoList();
    host.checkPluginAndSetup();
    // The menu is built first, then each plug-in gets its items and its formats, and the panels
    // are reloaded once at the end. B accepts no format, so there is no formats call for it.
    QCOMPARE(calls, (QStringList{QStringLiteral("menu:A.plugin,B.plugin"),
                                 QStringLiteral("items:A.plugin:0:Mail:Mail job|Job_Both:off"),
                                 QStringLiteral("formats:A.plugin:1,3"),
                                 QStringLiteral("items:B.plugin:1:Title of the plug-in::on"),
                                 QStringLiteral("reload")}));
    QCOMPARE(ofA->pluginID(), QString());
    QCOMPARE(ofA->pluginGUID(), QStringLiteral("gA"));

    // Switched valid again, the plug-in does not take its old outputs back.
    calls.clear();
    // Switching touches only the items of this one plug-in: no new menu, no formats and no reload
    // of the panels.
    host.switchIsValidInPluginInfoList(A, true);
    QCOMPARE(validFlag(host, A), std::optional<bool>(true));
    QCOMPARE(calls, QStringList{QStringLiteral("items:A.plugin:0:Mail:Mail job|Job_Both:on")});
    const OutputModelPtr newOfA = output(A, QStringLiteral("gA2"));
    // The old output lost its identifier during the first check and keeps only its GUID, so there
    // is nothing to link it back to A. The new one names A and keeps it now that A is valid.
    app->setOutputModel_List({ofA, newOfA});
    host.checkAllOutputModelByPlugin();
    QCOMPARE(ofA->pluginID(), QString());
    QCOMPARE(newOfA->pluginID(), A);

    host.switchIsValidInPluginInfoList(A, false);
    host.checkAllOutputModelByPlugin();
    QCOMPARE(newOfA->pluginID(), QString());
    // An unknown identifier changes no flag.
    host.switchIsValidInPluginInfoList(QStringLiteral("Unknown.plugin"), false);
    QCOMPARE(validFlag(host, B), std::optional<bool>(true));
}

// Collects the stored settings of the plug-ins into one archive. The host has to disconnect the
// plug-ins before it reads the store, because A writes its note only when disconnected; with the
// reverse order the note would be missing from the archive.
void tst_PluginHost::pluginsDataStoresAfterDisconnect()
{
    PluginBundleFixture bundle;
    QJsonObject bA = behaviour();
    bA.insert(QStringLiteral("storeOnDisconnect"), QJsonObject{{QStringLiteral("note"), QStringLiteral("from A")}});
    const QString libA = bundle.installPlugin(A, testPluginLibrary("good"), bA);
    const QString libB = bundle.installPlugin(B, testPluginLibrary("good"), behaviour());
    // Settings of a plug-in that is not installed. They must come through into the archive
    // untouched.
    bundle.defaults().setObject(VynPluginHost::PluginsKey, QVariantMap{{QStringLiteral("Other.plugin"), QVariantMap{{"k", 1}}}});

    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    const QStringList* logA = PluginBundleFixture::callLog(libA);
    const QStringList* logB = PluginBundleFixture::callLog(libB);
    // Both plug-ins come from the same test library, so this makes sure that each has its own log
    // before the two are compared separately.
    QVERIFY(logA && logB && logA != logB);
    const qsizetype markA = logA->size(), markB = logB->size();

    const auto data = host.pluginsData();
    QVERIFY(data);
    QCOMPARE(withoutReads(since(logA, markA)), (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    QCOMPARE(withoutReads(since(logB, markB)), (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    const auto decoded = VynUtilsMethod::decodeDataToDict(*data);
    QVERIFY(decoded);
    // The value 1 for disconnects shows that A was disconnected only once for the archive. B
    // stored nothing and so has no entry.
    QCOMPARE(decoded->toMap(),
             (QVariantMap{{QStringLiteral("Other.plugin"), QVariantMap{{"k", 1}}},
                          {A, QVariantMap{{QStringLiteral("note"), QStringLiteral("from A")}, {QStringLiteral("disconnects"), 1}}}}));

    VynPluginHost noModel;
    QVERIFY(!noModel.pluginsData());
}

// With nothing in the store there is no archive to return, but the plug-in is still disconnected
// and connected again, so it is left connected either way.
void tst_PluginHost::pluginsDataWithoutEntry()
{
    PluginBundleFixture bundle;
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), behaviour());
    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    const QStringList* log = PluginBundleFixture::callLog(lib);
    const qsizetype mark = log ? log->size() : 0;
    QVERIFY(!host.pluginsData());
    QCOMPARE(withoutReads(since(log, mark)), (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
}

// Only an archive that decodes to a dictionary may replace the store. The list in the third row is
// a sound archive of the wrong kind and has to be refused just like the garbage.
void tst_PluginHost::loadPluginsData_data()
{
    const QVariantMap restored{{A, QVariantMap{{QStringLiteral("note"), QStringLiteral("restored")}}}};
    QTest::addColumn<std::optional<QByteArray>>("data");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("none") << std::optional<QByteArray>() << false;
    QTest::newRow("not an archive") << std::optional<QByteArray>(QByteArray("\x01garbage")) << false;
    QTest::newRow("an archived list") << VynUtilsMethod::encodeDictToData(QVariantList{1, 2}) << false;
    QTest::newRow("an archived dictionary") << VynUtilsMethod::encodeDictToData(restored) << true;
}

// Starts from a store that says "before" and checks that it says "restored" only after a usable
// archive. The steps around the change are the same for all rows, whether or not anything was
// replaced.
void tst_PluginHost::loadPluginsData()
{
    QFETCH(std::optional<QByteArray>, data);
    QFETCH(bool, replaced);

    PluginBundleFixture bundle;
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), behaviour());
    const QVariantMap before{{A, QVariantMap{{QStringLiteral("note"), QStringLiteral("before")}}}};
    bundle.defaults().setObject(VynPluginHost::PluginsKey, before);
    auto app = std::make_shared<AppModel>();
    // Names a plug-in that is not installed. Its identifier being empty at the end shows that
    // loading the settings also runs the check of the outputs.
    const OutputModelPtr ofGone = output(QStringLiteral("Gone.plugin"), QStringLiteral("g"));
    app->setOutputModel_List({ofGone});
    VynPluginHost host;
    host.setAppModel(app);
    // The hook is in place before setupPluginInfoList, so the final count of 1 also shows that
    // setting up the list reloads nothing.
    int reloads = 0;
    VynPluginHost::ViewHooks hooks;
    hooks.reloadPresetPanels = [&] { ++reloads; };
    host.setViewHooks(hooks);
    host.setupPluginInfoList();
    const QStringList* log = PluginBundleFixture::callLog(lib);
    const qsizetype mark = log ? log->size() : 0;

    host.loadPluginsData(data);

    const QString note = replaced ? QStringLiteral("restored") : QStringLiteral("before");
    const QVariantMap expected{{A, QVariantMap{{QStringLiteral("note"), note}}}};
    QCOMPARE(bundle.defaults().objectForKey(VynPluginHost::PluginsKey).toMap(), expected);
    // The plug-in is disconnected across the change and reads the store again afterwards.
    QCOMPARE(since(log, mark), (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect"),
                                            QStringLiteral("read:{\"note\":\"%1\"}").arg(note)}));
    QCOMPARE(reloads, 1);
    QCOMPARE(ofGone->pluginID(), QString());
    if (replaced) {
        bundle.defaults().reload();  // the restore is on disk, not only in memory
        QCOMPARE(bundle.defaults().objectForKey(VynPluginHost::PluginsKey).toMap(), expected);
    }
}

// The sent column tells whether the request reaches the plug-in at all. The code column is the
// plug-in's own answer where that was not 0, and stays 0 for failures that carry no such answer.
void tst_PluginHost::executeOperation_data()
{
    QTest::addColumn<QString>("pluginID");
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("sent");

    const auto answering = [](int result) {
        QJsonObject b = behaviour();
        b.insert(QStringLiteral("executeResult"), result);
        return b;
    };
    QJsonObject throwing = behaviour();
    throwing.insert(QStringLiteral("throwOn"), QJsonArray{QStringLiteral("executeOperationWithID")});

    QTest::newRow("taken over") << A << answering(0) << 2 << QString() << 0 << true;
    // Any answer other than 0 is a refusal, and the number reaches the caller unchanged; the next
    // row shows that its sign is kept too.
    QTest::newRow("plug-in answers 3") << A << answering(3) << 2 << "Err_NotPossibleContinue" << 3 << true;
    QTest::newRow("plug-in answers -7") << A << answering(-7) << 1 << "Err_NotPossibleContinue" << -7 << true;
    QTest::newRow("plug-in throws") << A << throwing << 1 << "Err_UnknownError" << 0 << true;
    // An empty list of files is turned down by the host itself, before the plug-in hears of it.
    QTest::newRow("no files") << A << answering(0) << 0 << "Err_NotFoundFile" << 0 << false;
    QTest::newRow("plug-in not loaded") << "Unknown.plugin" << answering(0) << 1 << "Err_UnknownError" << 0 << false;
}

// Hands files to a plug-in and sorts the outcome into an error name and a code. No exception
// leaves both at their start values, which is what the first row expects.
void tst_PluginHost::executeOperation()
{
    QFETCH(QString, pluginID);
    QFETCH(QJsonObject, behaviour);
    QFETCH(int, fileCount);
    QFETCH(QString, error);
    QFETCH(int, code);
    QFETCH(bool, sent);

    PluginBundleFixture bundle;
    const QString lib = bundle.installPlugin(A, testPluginLibrary("good"), behaviour);
    auto app = std::make_shared<AppModel>();
    VynPluginHost host;
    host.setAppModel(app);
    host.setupPluginInfoList();
    const QStringList* log = PluginBundleFixture::callLog(lib);
    const qsizetype mark = log ? log->size() : 0;

    QStringList files;
    for (int i = 0; i < fileCount; ++i) {
        // The files really exist on disk, so the last loop can show that they are still there
        // after success as well as after each kind of failure.
        files << bundle.tempPath() + QStringLiteral("/page%1.pdf").arg(i);
        QFile f(files.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("page");
    }

    QString thrown;
    int thrownCode = 0;
    try {
        host.executeOperationWithPluginID(pluginID, QStringLiteral("guid-1"), files, nullptr);
    } catch (const VynPluginException& e) {
        thrown = e.name();
        thrownCode = e.errCode();
        // The code is carried twice, as a member and in the user information, and the two must
        // agree: for the answer -7 both give -7.
        QCOMPARE(e.userInfo().value(QStringLiteral("ErrInfo_PluginErrCodeKey")).toLongLong(), qint64(code));
    } catch (const VynException& e) {
        thrown = e.name();
    }
    QCOMPARE(thrown, error);
    QCOMPARE(thrownCode, code);
    const QString message = QStringLiteral("executeOperationWithID:guid-1:%1:1").arg(files.join(QLatin1Char(',')));
    QCOMPARE(since(log, mark), sent ? QStringList{message} : QStringList());
    // The host never removes the files itself: a failed hand-over loses no page.
    for (const QString& f : files)
        QVERIFY(QFileInfo::exists(f));
}

QTEST_MAIN(tst_PluginHost)
#include "tst_pluginhost.moc"
