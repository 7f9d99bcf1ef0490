// Settings backup and restore: the round trip, and every refusal leaving all as it was.
#include "BackupFixture.h"
#include "PrefsTestSupport.h"
#include "SettingsBackupFile.h"
#include "SpecialFiles.h"

#include <Archiver.h>
#include <InputModel.h>
#include <JobModel.h>
#include <OutputModel.h>
#include <QV_Func.h>
#include <UserDefaults.h>
#include <WholeModel.h>

#include <QApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {

// World installs the plug-in under this name, keys its stored settings by it, and the round trip
// looks it up again in the host's list, so all three places must use the same string.
const QString A = QStringLiteral("A.plugin");

// A file that cannot be opened reads as empty, so a caller that compares two readings must first
// make sure that the earlier one was not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper alone: the test is marked as failed, but its body runs
// on after the call. The destructor of QFile closes the file, so the bytes are on their way to
// disk before the function returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Hands saveAppModel a map to fill, which turns the model's present state into plain values. The
// tests take such a snapshot before and after an operation and compare the two with plist::equal.
QVariantMap savedApp(const AppModel& app)
{
    QVariantMap d;
    app.saveAppModel(&d);
    return d;
}

// A binary property list: a dictionary holding only "FileVerKey" = 7.
QByteArray binaryDictWithVersionOnly()
{
    // Each object's offset is the sum of the sizes before it: 8 bytes of header, 3 of dictionary
    // (8 to 10), 11 of string (11 to 21) and 2 of integer (22 and 23). The offset table therefore
    // starts at 24 and lists 8, 11 and 22, that is 08 0b 16. A change of length in one piece moves
    // all the later offsets.
    QByteArray b("bplist00");
    b += QByteArray::fromHex("d10102");                   // dict, key 1, value 2 (offset 8)
    // The high half of 0x5a marks an ASCII string and the low half is its length, 10, which must
    // match the ten letters of the key.
    b += char(0x5a) + QByteArray("FileVerKey");           // ASCII string of 10 (offset 11)
    b += QByteArray::fromHex("1007");                     // integer 7 (offset 22)
    b += QByteArray::fromHex("080b16");                   // offset table (offset 24)
    // Six zero bytes, then the width of an offset and the width of an object reference, one byte
    // each. With the three 8-byte numbers that follow, the trailer reaches its fixed 32 bytes.
    b += QByteArray(6, '\0') + char(1) + char(1);         // trailer: sizes
    b += QByteArray::fromHex("0000000000000003");         // objects
    b += QByteArray::fromHex("0000000000000000");         // top object
    b += QByteArray::fromHex("0000000000000018");         // offset table offset
    return b;
}

// Wraps a string in depth lists, one inside the other: deepList(2) gives [["x"]]. The refusal rows
// use 200 levels, inside a preset and at the top.
QVariant deepList(int depth)
{
    QVariant v = QStringLiteral("x");
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

// One output preset of the good backup, changed by fn, in the output list.
QVariantMap withFirstOutput(QVariantMap dict, const std::function<void(QVariantMap&)>& fn)
{
    // The variant hands out copies, so a change to the preset has to be written back at both
    // levels, first into the list and then into the dictionary. The list must hold at least one
    // preset, since outputs[0] needs an existing element.
    QVariantList outputs = dict.value(AppModel::OutputModel_DictListKey).toList();
    QVariantMap first = outputs.value(0).toMap();
    fn(first);
    outputs[0] = first;
    dict.insert(AppModel::OutputModel_DictListKey, outputs);
    return dict;
}

// The same copy, change and write-back for the first job. A job carries its own input and output
// lists, so fn may have to repeat the pattern one level further down.
QVariantMap withFirstJob(QVariantMap dict, const std::function<void(QVariantMap&)>& fn)
{
    QVariantList jobs = dict.value(AppModel::JobModel_DictListKey).toList();
    QVariantMap first = jobs.value(0).toMap();
    fn(first);
    jobs[0] = first;
    dict.insert(AppModel::JobModel_DictListKey, jobs);
    return dict;
}

// Keys a later edition might add, n of them, as plain values.
QVariantMap unknownKeys(qint64 n)
{
    // The number makes the keys distinct, so the map really holds n entries, and each value equals
    // its number, so a single key can be checked later. For the bound rows, a kMaxValues of 100
    // would give 51 keys, which count 102 with their values.
    QVariantMap keys;
    for (qint64 i = 0; i < n; ++i)
        keys.insert(QStringLiteral("Later_Key%1").arg(i), plist::intValue(i));
    return keys;
}

// A key that is already in the target takes the new value; the other entries of the target stay.
void insertAll(QVariantMap& into, const QVariantMap& from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it)
        into.insert(it.key(), it.value());
}

// The largest preset lists the program lets the user make: every list full, every job with
// the most outputs, every input with all of its driver values.
void fillToTheLargest(AppModel& app)
{
    // The model goes through its dictionary form because the field table names fields by their
    // keys, which makes it possible to add whatever the first preset lacks.
    QVariantMap input = InputModel::dictListFromModelList({app.inputModel_List().value(0)}).value(0).toMap();
    for (const InputModel::FieldInfo& field : InputModel::fieldTable())
        if (field.kind == inputfield::Kind::Data && !input.contains(QString::fromLatin1(field.key)))
            input.insert(QString::fromLatin1(field.key), QByteArray(64, 'd'));
    // Building the model again from the filled dictionary turns the added bytes into fields of the
    // model, which copy() then repeats for the presets and the jobs.
    const InputModelPtr fullInput = InputModel::initWithInputModelDict(&input);
    const OutputModelPtr output = app.outputModel_List().value(0);
    QList<InputModelPtr> inputs;
    QList<OutputModelPtr> outputs;
    QList<JobModelPtr> jobs;
    // Each place in the lists gets a copy of its own. Handing out the same pointer would leave
    // presets that change together.
    for (int i = 0; i < AppModel::kMaxPresetCount; ++i) {
        inputs << fullInput->copy();
        outputs << output->copyOutputModel();
        auto job = std::make_shared<JobModel>();
        job->setJobInputModel_List({fullInput->copy()});
        // Three is the most outputs a job may have; a job with four is one of the refused kinds.
        job->setJobOutputModel_List({output->copyOutputModel(), output->copyOutputModel(), output->copyOutputModel()});
        jobs << job;
    }
    app.setInputModel_List(inputs);
    app.setOutputModel_List(outputs);
    app.setJobModel_List(jobs);
}

// The bytes of the file a refusal row restores, made from a good backup dictionary.
QByteArray refusedFileBytes(const QString& kind, const QVariantMap& good)
{
    // A value that cannot be written as XML comes out as empty bytes, so the function has no
    // failure of its own to report.
    const auto xml = [](const QVariant& v) { return plist::toXml(v).value_or(QByteArray()); };
    if (kind == QLatin1String("random bytes")) {
        QByteArray b;
        // The generator is a xorshift with a fixed seed, so the 4096 bytes are the same in every
        // run and a failure can be repeated. The seed must not be zero, because zero shifted and
        // combined with itself stays zero.
        quint32 x = 2463534242u;
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            b += char(x & 0xff);
        }
        return b;
    }
    if (kind == QLatin1String("a text file"))
        return "Shopping list:\n- milk\n- bread\n";
    if (kind == QLatin1String("empty file"))
        return QByteArray();
    if (kind == QLatin1String("XML cut in half")) {
        // The first half still begins like a proper property list and ends before the closing
        // tags, so the refusal has to come from parsing and not from a look at the first bytes.
        const QByteArray whole = xml(good);
        return whole.left(whole.size() / 2);
    }
    if (kind == QLatin1String("binary plist of the wrong shape"))
        return binaryDictWithVersionOnly();
    // The good dictionary is kept whole inside the list, so the type of the top object is the one
    // thing wrong.
    if (kind == QLatin1String("array at the top"))
        return xml(QVariantList{good});
    // From here on each row spoils one thing in a copy of the good backup. The caller's dictionary
    // stays as it is, and the refusal can be put down to that one change.
    QVariantMap d = good;
    if (kind == QLatin1String("another version"))
        d.insert(AppModel::FileVerKey, plist::intValue(kTestFileVersion + 1));
    else if (kind == QLatin1String("no version"))
        d.remove(AppModel::FileVerKey);
    else if (kind == QLatin1String("version as a string"))
        d.insert(AppModel::FileVerKey, QString::number(kTestFileVersion));
    else if (kind == QLatin1String("100 presets in a list")) {
        // The round-trip rows go up to 99 output presets, so 100 is the first count beyond the
        // range. The entries are copies of a good preset, which leaves the number of them as the
        // reason to refuse.
        QVariantList many;
        for (int i = 0; i < 100; ++i)
            many << d.value(AppModel::OutputModel_DictListKey).toList().value(0);
        d.insert(AppModel::OutputModel_DictListKey, many);
    } else if (kind == QLatin1String("a job with four outputs"))
        d = withFirstJob(d, [](QVariantMap& job) {
            // Repeats the job's first output until there are four: a job that starts with one gets
            // three more. The list is a copy and has to be put back into the job.
            QVariantList outputs = job.value(JobModel::JobOutputModel_DictListKey).toList();
            while (outputs.size() < 4)
                outputs << outputs.value(0);
            job.insert(JobModel::JobOutputModel_DictListKey, outputs);
        });
    else if (kind == QLatin1String("a job without input"))
        d = withFirstJob(d, [](QVariantMap& job) { job.insert(JobModel::JobInputModel_DictListKey, QVariantList{}); });
    else if (kind == QLatin1String("a string where a number belongs"))
        d = withFirstOutput(d, [](QVariantMap& o) { o.insert(OutputModel::DigitTypeKey, QStringLiteral("2")); });
    else if (kind == QLatin1String("a code outside its set"))
        d = withFirstOutput(d, [](QVariantMap& o) { o.insert(OutputModel::FileFormatTypeKey, plist::intValue(9)); });
    else if (kind == QLatin1String("a layout outside its set"))
        d.insert(AppModel::MainTopDispTypeKey, plist::intValue(5));
    else if (kind == QLatin1String("a flag missing"))
        d.remove(PrefsModel::IsShowPlugInScanKey);
    else if (kind == QLatin1String("a title with a line break"))
        d = withFirstOutput(d, [](QVariantMap& o) { o.insert(WholeModel::TitleKey, QStringLiteral("Two\nlines")); });
    else if (kind == QLatin1String("a free name with a slash"))
        d = withFirstOutput(d, [](QVariantMap& o) { o.insert(OutputModel::FreeFileNameKey, QStringLiteral("../up")); });
    else if (kind == QLatin1String("a relative icon path"))
        d = withFirstOutput(d, [](QVariantMap& o) { o.insert(WholeModel::IconPathKey, QStringLiteral("../../x.png")); });
    else if (kind == QLatin1String("a custom folder in a hidden folder"))
        d = withFirstOutput(d, [](QVariantMap& o) {
            // Both keys change together, because the row is about the folder of a custom save. The
            // folder it names lies under a component that begins with a dot.
            o.insert(OutputModel::SaveTypeKey, plist::intValue(OutputModel::FileSave_Custom));
            o.insert(OutputModel::FileSavePathKey, QStringLiteral("/home/someone/.ssh"));
        });
    else if (kind == QLatin1String("deep nesting in a preset"))
        d = withFirstOutput(d, [](QVariantMap& o) { o.insert(QStringLiteral("Extra"), deepList(200)); });
    else if (kind == QLatin1String("deep nesting at the top"))
        d.insert(QStringLiteral("Extra"), deepList(200));
    else if (kind == QLatin1String("Plugins that do not decode"))
        d.insert(SettingsBackupFile::PluginsKey, QByteArray("not an archive"));
    // Just beyond the bound: a key and its value count two.
    else if (kind == QLatin1String("a great many unknown keys"))
        insertAll(d, unknownKeys(SettingsBackupFile::kMaxValues / 2 + 1));
    else if (kind == QLatin1String("a great many keys in the plug-ins' store"))
        d.insert(SettingsBackupFile::PluginsKey,
                 archiver::encode(unknownKeys(SettingsBackupFile::kMaxValues / 2 + 1)).value_or(QByteArray()));
    else if (kind == QLatin1String("Plugins that are no dictionary"))
        d.insert(SettingsBackupFile::PluginsKey, archiver::encode(QVariantList{1, 2}).value_or(QByteArray()));
    // A kind that matches no branch arrives here as the good backup, unchanged. Its restore would
    // succeed and the row would fail, so a misspelt row name cannot pass by accident. The rows for
    // a huge file and for a folder do not come here, as the test makes those itself.
    return xml(d);
}

}  // namespace

// Qt Test runs the private slots and feeds a test from the slot of the same name with _data at the
// end. Each test, and each row of a table, builds its own World, so presets, preferences and
// folders do not carry over through it from one row to the next.
class tst_SettingsBackup : public QObject {
    Q_OBJECT

    struct World {
        // Members are built in the order written and destroyed in reverse, so the bundle is there
        // before the host looks for plug-ins and outlasts all the others.
        BackupFixture bundle;
        FakePrefsDelegate delegate;
        VynPluginHost host;
        // Declared after the delegate and the host, which it reaches through pointers, so it is
        // destroyed before them.
        TestPrefsCntlr prefs;
        // The backup goes to the first folder. The second holds files restored from elsewhere, or
        // the target of a link, so a test can tell which folder a path came from. Both are removed
        // together with the World.
        QTemporaryDir folder;
        QTemporaryDir otherFolder;

        // The order matters: the plug-in and its stored settings are put in place before
        // setupPluginInfoList builds the host's list, in which the round trip later looks up the
        // plug-in.
        World()
        {
            bundle.installPlugin(A, testPluginLibrary("good"),
                                 QJsonObject{{QStringLiteral("title"), QStringLiteral("Mail")},
                                             {QStringLiteral("types"), QJsonArray{QStringLiteral("pdf")}}});
            // The store maps a plug-in to its own settings. One real value has to be in it, or a
            // restore that brought back an empty store would look the same as a right one.
            UserDefaults::standard().setObject(VynPluginHost::PluginsKey,
                                               QVariantMap{{A, QVariantMap{{QStringLiteral("server"), QStringLiteral("mail.example")}}}});
            // Without a dictionary the model starts with the first-run presets. The tests count on
            // at least two outputs and one job among them and check for that where they need it.
            delegate.app = AppModel::initWithAppModelDict(nullptr);
            // The host and the delegate share one model, so a change a test makes through
            // delegate.app is what both of them work with.
            host.setAppModel(delegate.app);
            host.setupPluginInfoList();
            delegate.host = &host;
            prefs.setDelegate(&delegate);
            prefs.setPrefsModel(PrefsModel::initWithPrefsModelDict(nullptr));
        }
        // The body runs before any member is destroyed, so the controller lets go of the delegate
        // while both still exist.
        ~World() { prefs.setDelegate(nullptr); }
    };

private slots:
    // Qt Test runs this slot once before the others, so the name is set before the first World
    // touches the user defaults.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Vynalis")); }
    void backupChangeRestoreRoundTrip();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void backupIntoUnwritableFolder();
    void backupLeavesWhatIsNoFileAsItIs_data();
    void backupLeavesWhatIsNoFileAsItIs();
    void unknownKeysOfALaterEditionAreAccepted_data();
    void unknownKeysOfALaterEditionAreAccepted();
    void everyAllowedValueRoundTrips_data();
    void everyAllowedValueRoundTrips();
    void startFolderOfBothPanels_data();
    void startFolderOfBothPanels();
};

void tst_SettingsBackup::backupChangeRestoreRoundTrip()
{
    World w;
    const QString file = w.folder.path() + QStringLiteral("/settings.plist");
    // Set to true on purpose, so that switching it off after the backup is a real change and the
    // true expected at the end can come from nowhere but the file.
    w.prefs.prefsModel()->setIsShowPlugInScan(true);
    const QVariantMap appBefore = savedApp(*w.delegate.app);
    const QVariant pluginsBefore = UserDefaults::standard().objectForKey(VynPluginHost::PluginsKey);
    // With two or more presets, removing the first leaves a list that is shorter but not empty.
    QVERIFY(w.delegate.app->outputModel_List().size() >= 2);

    // Calls the handler directly with the folder and file a panel would have handed over, so no
    // panel is opened.
    w.prefs.savePanelDidEnd(w.folder.path(), file);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Cnfm_BackUpSuccess"));
    QVERIFY(w.prefs.alerts.last().isLater);
    QCOMPARE(w.prefs.prefsModel()->backupFilePath(), w.folder.path());
    QString key;
    // Reads the written file apart from the controller. The key would name the reason of a
    // refusal, so it has to stay empty.
    QVERIFY(SettingsBackupFile::readBackupFile(file, &key));
    QVERIFY2(key.isEmpty(), qPrintable(key));

    // Change everything the backup holds.
    QList<OutputModelPtr> outputs = w.delegate.app->outputModel_List();
    outputs.removeFirst();
    w.delegate.app->setOutputModel_List(outputs);
    w.delegate.app->setMainTopDispType(2);
    w.prefs.prefsModel()->setIsShowPlugInScan(false);
    // This flag was not set before the backup, so the true expected after the restore is the value
    // the preferences had when made without a dictionary.
    w.prefs.prefsModel()->setIsVYNResiding(false);
    // The plug-in keeps its entry but loses its server, and the host then marks it as not valid.
    // The restore has to undo both, the stored settings and the host's own list.
    UserDefaults::standard().setObject(VynPluginHost::PluginsKey, QVariantMap{{A, QVariantMap{}}});
    w.host.switchIsValidInPluginInfoList(A, false);

    // Restored from another folder: that folder becomes the backup folder.
    const QString moved = w.otherFolder.path() + QStringLiteral("/settings.plist");
    QVERIFY(QFile::copy(file, moved));
    w.prefs.loadPanelDidEnd(w.otherFolder.path(), moved);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Cnfm_RestoreSuccess"));
    QVERIFY(plist::equal(savedApp(*w.delegate.app), appBefore));
    QCOMPARE(w.prefs.prefsModel()->isShowPlugInScan(), true);
    QCOMPARE(w.prefs.prefsModel()->isVYNResiding(), true);
    // The backup had made the first folder the backup folder, so finding the second one here shows
    // that the path comes from the restore panel.
    QCOMPARE(w.prefs.prefsModel()->backupFilePath(), w.otherFolder.path());
    QVERIFY(plist::equal(UserDefaults::standard().objectForKey(VynPluginHost::PluginsKey), pluginsBefore));
    QCOMPARE(w.host.pluginSubInfoWithPluginID(A)->value(AppModel::Plugin_IsValid_Key).toBool(), true);
    QVERIFY(w.delegate.calls.contains(QStringLiteral("hideVynNavigation")));
    QVERIFY(w.delegate.calls.contains(QStringLiteral("reloadSettingByPref")));
    // Saved at once, in one step, so the restore outlives a crash before the quit.
    const QVariantMap onDisk = plist::readFile(UserDefaults::standard().filePath()).value_or(QVariant()).toMap();
    QVERIFY(plist::equal(onDisk.value(AppModel::OutputModel_DictListKey), appBefore.value(AppModel::OutputModel_DictListKey)));
    QCOMPARE(onDisk.value(PrefsModel::IsShowPlugInScanKey).toBool(), true);
}

void tst_SettingsBackup::refusedFileChangesNothing_data()
{
    // The name of a row is also its kind, from which the test makes the file. The two loops differ
    // in the expected message: one for what is no proper backup, the other for a version that is
    // absent, different or of the wrong type.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString garbage = SettingsBackupFile::ErrNotSettingsBackupFile;
    const QString version = SettingsBackupFile::ErrNotGetSetting;
    for (const char* row : {"random bytes", "a text file", "empty file", "XML cut in half",
                            "binary plist of the wrong shape", "array at the top", "100 presets in a list",
                            "a job with four outputs", "a job without input", "a string where a number belongs",
                            "a code outside its set", "a layout outside its set", "a flag missing",
                            "a title with a line break", "a free name with a slash", "a relative icon path",
                            "a custom folder in a hidden folder", "deep nesting in a preset", "deep nesting at the top",
                            "Plugins that do not decode", "Plugins that are no dictionary", "huge file", "a folder",
                            "a great many unknown keys", "a great many keys in the plug-ins' store"})
        QTest::newRow(row) << QString::fromLatin1(row) << garbage;
    for (const char* row : {"another version", "no version", "version as a string"})
        QTest::newRow(row) << QString::fromLatin1(row) << version;
}

void tst_SettingsBackup::refusedFileChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    World w;
    const QString kept = w.folder.path();
    w.prefs.prefsModel()->setBackupFilePath(kept);
    // Both models are written out and flushed before the file's bytes are taken. Otherwise the
    // synchronize near the end could write changes of the test's own, and the comparison would
    // fail although the restore did nothing.
    w.delegate.app->saveAppModel(nullptr);
    w.prefs.prefsModel()->savePrefsModel(nullptr);
    QVERIFY(UserDefaults::standard().synchronize());
    const QByteArray defaultsBefore = fileBytes(UserDefaults::standard().filePath());
    // An unreadable file gives empty bytes too, and two empty readings would match without proving
    // anything.
    QVERIFY(!defaultsBefore.isEmpty());
    const QVariantMap appBefore = savedApp(*w.delegate.app);
    // Keeps the pointer, not a copy of the values: the later comparison also fails when the model
    // was replaced by another one with equal contents.
    const PrefsModelPtr prefsBefore = w.prefs.prefsModel();

    const QVariantMap good = SettingsBackupFile::backupDictionary(*w.delegate.app, *w.prefs.prefsModel(),
                                                                  w.host.pluginsData());
    // The dictionary has to pass the check before it is spoiled; otherwise a row could be refused
    // for a reason other than its own.
    QVERIFY(SettingsBackupFile::checkBackupDictionary(good).isEmpty());
    QString file = w.otherFolder.path() + QStringLiteral("/restore.plist");
    if (kind == QLatin1String("huge file")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte beyond the limit. Setting the length is enough, so the content need not be
        // written.
        QVERIFY(f.resize(SettingsBackupFile::kMaxFileBytes + 1));
    } else if (kind == QLatin1String("a folder")) {
        // Makes a folder that bears the name of the backup file.
        QVERIFY(QDir().mkpath(file));
    } else {
        writeBytes(file, refusedFileBytes(kind, good));
    }

    w.prefs.loadPanelDidEnd(w.otherFolder.path(), file);
    // One alert in all: the question before a restore belongs to runModalLoadPanel, which is
    // bypassed here.
    QCOMPARE(w.prefs.alerts.size(), 1);
    QCOMPARE(w.prefs.alerts.last().title, QStringLiteral("Error"));
    QCOMPARE(w.prefs.lastMessage(), message);
    QCOMPARE(w.prefs.alerts.last().style, 2);
    QVERIFY(w.prefs.alerts.last().isLater);
    QCOMPARE(w.prefs.prefsModel(), prefsBefore);
    QCOMPARE(w.prefs.prefsModel()->backupFilePath(), kept);
    QVERIFY(plist::equal(savedApp(*w.delegate.app), appBefore));
    QVERIFY(!w.delegate.calls.contains(QStringLiteral("hideVynNavigation")));
    // Flushes again, so that a change left waiting in memory by the refused restore would show in
    // the bytes.
    QVERIFY(UserDefaults::standard().synchronize());
    QCOMPARE(fileBytes(UserDefaults::standard().filePath()), defaultsBefore);
}

void tst_SettingsBackup::backupIntoUnwritableFolder()
{
    World w;
    // A "folder" that is a file cannot take the backup, whoever runs the test.
    const QString notAFolder = w.folder.path() + QStringLiteral("/file");
    writeBytes(notAFolder, "x");
    w.prefs.savePanelDidEnd(notAFolder, notAFolder + QStringLiteral("/settings.plist"));
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Err_RightOfAccessFile"));
    QCOMPARE(w.prefs.alerts.last().title, QStringLiteral("Error"));
    QCOMPARE(w.prefs.alerts.last().style, 2);
    // The file that stood in the way must come through unharmed, neither truncated nor replaced by
    // a folder.
    QCOMPARE(fileBytes(notAFolder), QByteArray("x"));
}

void tst_SettingsBackup::backupLeavesWhatIsNoFileAsItIs_data()
{
    // The rows come from the shared helper and have to provide the two columns fetched in the
    // test, kind and throughLink.
    specialfiles::addRows();
}

// The name chosen for the backup holds no file (or is a link to something that is not
// one): it stays as it is, and the backup is said to have failed.
void tst_SettingsBackup::backupLeavesWhatIsNoFileAsItIs()
{
    QFETCH(int, kind);
    QFETCH(bool, throughLink);
    World w;
    const QString file = w.folder.path() + QStringLiteral("/settings.plist");
    QString node;
    // Afterwards node names the special file itself. Without a link that is the chosen name; with
    // one it is an entry called "node" in the other folder, and the chosen name is the link to it.
    PLACE_SPECIAL_FILE(kind, throughLink, file, w.otherFolder.path(), node);
    w.prefs.savePanelDidEnd(w.folder.path(), file);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Err_RightOfAccessFile"));
    QCOMPARE(w.prefs.alerts.last().style, 2);
    QVERIFY(specialfiles::isStill(specialfiles::Kind(kind), node));
    // A backup that put a finished file in place by renaming it would replace the link and leave
    // the target untouched, so the link is checked separately.
    QCOMPARE(specialfiles::isLink(file), throughLink);
    // QDir::System is needed to list entries such as pipes and sockets, and QDir::Hidden would
    // show a temporary file left behind under a dotted name.
    const auto all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(w.folder.path()).entryList(all), QStringList{"settings.plist"});
    QCOMPARE(QDir(w.otherFolder.path()).entryList(all), throughLink ? QStringList{"node"} : QStringList());
}

void tst_SettingsBackup::unknownKeysOfALaterEditionAreAccepted_data()
{
    QTest::addColumn<bool>("largest");
    QTest::newRow("a backup of the first-run presets") << false;
    QTest::newRow("the largest backup") << true;
}

// A few keys of a later edition, at the top, in presets and in the plug-ins' store, leave
// a backup good, the largest one included.
void tst_SettingsBackup::unknownKeysOfALaterEditionAreAccepted()
{
    QFETCH(bool, largest);
    World w;
    AppModel& app = *w.delegate.app;
    if (largest)
        fillToTheLargest(app);
    // Taken before the unknown keys are added, so it describes what a restore has to bring back
    // without them.
    const QVariantMap chosen = savedApp(app);
    const QString file = w.folder.path() + QStringLiteral("/settings.plist");
    w.prefs.savePanelDidEnd(w.folder.path(), file);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Cnfm_BackUpSuccess"));

    // A file that cannot be read gives an empty map, which the next check catches because the
    // plug-ins' key is then absent.
    QVariantMap dict = plist::readFile(file, nullptr, SettingsBackupFile::kMaxFileBytes).value_or(QVariant()).toMap();
    QVERIFY(dict.contains(SettingsBackupFile::PluginsKey));
    const QVariantMap later = unknownKeys(20);
    insertAll(dict, later);
    dict = withFirstOutput(dict, [&later](QVariantMap& o) { insertAll(o, later); });
    dict = withFirstJob(dict, [&later](QVariantMap& job) { insertAll(job, later); });
    // The plug-ins' store lies in the backup as archived bytes, so it has to be decoded, extended
    // and encoded again; the presets can be changed in place.
    QVariantMap store =
        archiver::decode(dict.value(SettingsBackupFile::PluginsKey).toByteArray()).value_or(QVariant()).toMap();
    insertAll(store, later);
    dict.insert(SettingsBackupFile::PluginsKey, *archiver::encode(store));
    QVERIFY(plist::writeFile(file, dict));

    // Empties two lists, so the comparison below cannot succeed unless the restore filled them
    // again.
    app.setOutputModel_List({});
    app.setJobModel_List({});
    w.prefs.loadPanelDidEnd(w.folder.path(), file);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Cnfm_RestoreSuccess"));
    // Unknown keys in the presets and at the top do not come back out of the model, while those in
    // the plug-ins' store are kept: Later_Key7 still holds 7.
    QVERIFY(plist::equal(savedApp(app), chosen));
    QVERIFY(plist::equal(UserDefaults::standard().objectForKey(VynPluginHost::PluginsKey).toMap().value(
                             QStringLiteral("Later_Key7")),
                         plist::intValue(7)));
}

void tst_SettingsBackup::everyAllowedValueRoundTrips_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("value");
    // The smallest and largest value the dialogs let the user choose for each field.
    const struct {
        const char* field;
        qint64 low, high;
    } ranges[] = {
        {"start number", 1, 999999},       {"digits", 0, 5},
        {"date order", 0, 3},              {"file format", 0, 3},
        {"PDF pages per file", 1, 9999},   {"TIFF pages per file", 1, 9999},
        {"PDF split", 0, 1},               {"TIFF split", 0, 1},
        {"compression", 0, 1},             {"PDF quality", 1, 5},
        {"JPEG quality", 1, 5},            {"OCR language", 0, 12},
        {"save type", 0, 3},               {"title length", 0, 40},
        {"free name length", 0, 64},       {"job outputs", 1, 3},
        {"scanner button", -1, 256},       {"output presets", 1, 99},
        {"top layout", 0, 2},              {"panel size", 0, 2},
    };
    // Two rows for each of the 20 fields, 40 in all, such as "digits at 0" and "digits at 5". The
    // value goes in as qint64 because the column is declared with that type.
    for (const auto& r : ranges) {
        QTest::addRow("%s at %lld", r.field, r.low) << QString::fromLatin1(r.field) << r.low;
        QTest::addRow("%s at %lld", r.field, r.high) << QString::fromLatin1(r.field) << r.high;
    }
}

// Sets one field to the row's value, backs up, empties the lists and restores; the snapshots must
// agree. The title is made of the letter é, which takes two bytes in UTF-8, so 40 characters are
// 80 bytes and the limit has to count characters.
void tst_SettingsBackup::everyAllowedValueRoundTrips()
{
    QFETCH(QString, field);
    QFETCH(qint64, value);
    World w;
    AppModel& app = *w.delegate.app;
    const OutputModelPtr output = app.outputModel_List().value(0);
    const JobModelPtr job = app.jobModel_List().value(0);
    QVERIFY(output && job);
    const qint32 v = qint32(value);
    if (field == QLatin1String("start number")) {
        // The digits code goes to the top of its own range first, so the start number of 999999 is
        // stored together with the largest digits code.
        output->setDigitType(5);
        output->setStartNum(v);
    } else if (field == QLatin1String("digits"))
        output->setDigitType(v);
    else if (field == QLatin1String("date order"))
        output->setDateTimeType(v);
    else if (field == QLatin1String("file format"))
        output->setFileFormatType(v);
    else if (field == QLatin1String("PDF pages per file"))
        output->setMultiPageNum_PDF(v);
    else if (field == QLatin1String("TIFF pages per file"))
        output->setMultiPageNum_TIFF(v);
    else if (field == QLatin1String("PDF split"))
        output->setFileOp_MultiType_PDF(v);
    else if (field == QLatin1String("TIFF split"))
        output->setFileOp_MultiType_TIFF(v);
    else if (field == QLatin1String("compression"))
        output->setFileOp_CompType(v);
    else if (field == QLatin1String("PDF quality"))
        output->setCompRate_PDF(v);
    else if (field == QLatin1String("JPEG quality"))
        output->setCompRate_JPEG(v);
    else if (field == QLatin1String("OCR language"))
        output->setFileOp_OCRLangType(v);
    else if (field == QLatin1String("save type")) {
        // The folder is set whatever the save type, so that the custom one has an existing folder
        // to name.
        output->setFileSavePath(w.otherFolder.path());
        output->setSaveType(v);
    } else if (field == QLatin1String("title length"))
        output->wholeModel()->setTitle(QString(v, QChar(0x00E9)));
    else if (field == QLatin1String("free name length"))
        output->setFreeFileName(QString(v, QLatin1Char('n')));
    else if (field == QLatin1String("job outputs")) {
        QList<OutputModelPtr> outputs;
        for (int i = 0; i < v; ++i)
            outputs << output->copyOutputModel();
        job->setJobOutputModel_List(outputs);
    } else if (field == QLatin1String("scanner button"))
        job->setScanBtnStatus(v);
    else if (field == QLatin1String("output presets")) {
        // For 1 the list shrinks to a single copy, for 99 it is as long as the rows allow.
        QList<OutputModelPtr> outputs;
        for (int i = 0; i < v; ++i)
            outputs << output->copyOutputModel();
        app.setOutputModel_List(outputs);
    } else if (field == QLatin1String("top layout"))
        app.setMainTopDispType(v);
    else if (field == QLatin1String("panel size")) {
        app.setInput_PanelSizeType(v);
        app.setOutput_PanelSizeType(v);
        app.setJob_PanelSizeType(v);
    }
    else
        QFAIL("unknown field");
    // Taken after the change, so the restored state is compared with the chosen value and not with
    // the first-run one.
    const QVariantMap chosen = savedApp(app);

    const QString file = w.folder.path() + QStringLiteral("/settings.plist");
    w.prefs.savePanelDidEnd(w.folder.path(), file);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Cnfm_BackUpSuccess"));
    // Something else in between, so the restore has work to do.
    app.setOutputModel_List({});
    app.setJobModel_List({});
    w.prefs.loadPanelDidEnd(w.folder.path(), file);
    QCOMPARE(w.prefs.lastMessage(), QStringLiteral("Cnfm_RestoreSuccess"));
    QVERIFY(plist::equal(savedApp(app), chosen));
}

void tst_SettingsBackup::startFolderOfBothPanels_data()
{
    QTest::addColumn<QString>("stored");  // under the test's folder; "" for none
    QTest::addColumn<bool>("kept");
    QTest::newRow("an ordinary folder") << QStringLiteral("/Scans") << true;
    QTest::newRow("none") << QString() << false;
    QTest::newRow("a hidden folder") << QStringLiteral("/.cache") << false;
    QTest::newRow("a folder gone") << QStringLiteral("/gone") << false;
}

void tst_SettingsBackup::startFolderOfBothPanels()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    World w;
    // An empty entry stays an empty path. Joining it to the test's folder would name that folder,
    // which exists and would be accepted.
    const QString folder = stored.isEmpty() ? QString() : w.folder.path() + stored;
    // The hidden folder is created, so it is turned down for its name and not for being absent;
    // the one called gone is left out on purpose.
    if (!folder.isEmpty() && !stored.endsWith(QLatin1String("gone")))
        QVERIFY(QDir().mkpath(folder));
    w.prefs.prefsModel()->setBackupFilePath(folder);
    w.prefs.runModalSavePanel(nullptr);
    w.prefs.runModalLoadPanel(nullptr);
    const QString expected = kept ? folder : QV_Func::defaultDocumentFolder();
    // One entry for each panel, the save panel's first. Both have to fall back on the documents
    // folder when the stored one will not do.
    QCOMPARE(w.prefs.panelStarts, (QStringList{expected, expected}));
    // Cancelled panels change nothing and say nothing beyond the restore's question.
    QCOMPARE(w.prefs.prefsModel()->backupFilePath(), folder);
    QCOMPARE(w.prefs.alerts.size(), 1);
    QCOMPARE(w.prefs.alerts.first().msg, QStringLiteral("Cnfm_RestoreYesOrNo"));
}

// Supplies the main function with the QApplication whose name initTestCase sets. The class with
// Q_OBJECT stands in this source file, so its moc output has to be included here as well.
QTEST_MAIN(tst_SettingsBackup)
#include "tst_settingsbackup.moc"
