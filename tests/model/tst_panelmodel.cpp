/*
 * Exercises a panel item, its preset subclass InputModel and the WholeModel record that such a
 * preset carries, through copies, title lookups, saving and loading, and icon lookup. A plain
 * panel keeps its title itself, while a preset hands it to its record, which several tests reach
 * through the panel's own calls. The record is written to and read from a dictionary, or the user
 * defaults when the pointer is null. Two pieces of state outlive a single test: the main bundle
 * path set at the start, on which icon lookup depends, and the user defaults, which the test that
 * fills them also clears.
 */
#include <InputModel.h>
#include <PanelModel.h>
#include <WholeModel.h>

#include <Bundle.h>
#include <PlistValue.h>
#include <UserDefaults.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

// Qt Test calls the private slots in declared order, with initTestCase once before the others. A
// slot whose name ends in _data is not a test but supplies the rows for the slot it is named
// after.
class tst_PanelModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void initialValues();
    void copyOfPanel();
    void titleRouting();
    void browserItem();
    void loadLocalizedTitle();
    void wholeRoundTrip();
    void wholeReadsKeysPresent_data();
    void wholeReadsKeysPresent();
    void wholeSavesAllKeys();
    void wholeUserDefaults();
    void wholeCopy();
    void iconImageWithPath();
    void concurrentImageReplacement();
};

void tst_PanelModel::initTestCase()
{
    // Has to happen before a test looks up a bundle resource. If the check below fails, Qt Test
    // skips the remaining tests, since their lookups would mean nothing.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QVERIFY(Bundle::main().isValid());
}

void tst_PanelModel::initialValues()
{
    PanelModel item;
    QVERIFY(item.dispImage().isNull());
    QVERIFY(item.dispImageTitle().isEmpty());
    // The initial size type is 1, not 0; copyOfPanel relies on this when it sets 2 and expects 1
    // in the copy.
    QCOMPARE(item.panelSizeType(), 1);
    QVERIFY(!item.isSelected());
    QVERIFY(!item.wholeModel());
    QVERIFY(item.dispIcon().isNull());

    WholeModel whole;
    QVERIFY(whole.iconPath().isEmpty());
    QVERIFY(whole.alternateIconPath().isEmpty());
    QVERIFY(!whole.useAlternateIcon());
    QVERIFY(whole.title().isEmpty());
    QCOMPARE(whole.panelUseCount(), 0);
}

// A panel's copy starts afresh: image, title, selection and size type go back to their initial
// values. Each is first set to something else, so a value carried over would show.
void tst_PanelModel::copyOfPanel()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);

    PanelModel item;
    item.setDispImage(image);
    item.setDispImageTitle(QStringLiteral("page 1"));
    item.setIsSelected(true);
    item.setPanelSizeType(2);
    const auto copy = item.copy();
    QVERIFY(!copy->isSelected());
    QCOMPARE(copy->panelSizeType(), 1);
    QVERIFY(copy->dispImage().isNull());
    QVERIFY(copy->dispImageTitle().isEmpty());

    // A preset's copy is of its own class and carries a copy of the title record.
    InputModel preset;
    preset.setDispImage(image);
    preset.setIsSelected(true);
    preset.setPanelSizeType(2);
    preset.input_WholeModel()->setTitle(QStringLiteral("Office"));
    // The use count belongs to one preset and is not inherited: the copy's record starts at 0
    // while this one keeps its 12.
    preset.input_WholeModel()->setPanelUseCount(12);
    // Held through the base class on purpose, so that the cast below tests the real class of the
    // object and not the declared return type.
    const std::shared_ptr<PanelModel> presetCopy = preset.copyWithZone();
    QVERIFY(std::dynamic_pointer_cast<InputModel>(presetCopy));
    QVERIFY(!presetCopy->isSelected());
    QCOMPARE(presetCopy->panelSizeType(), 1);
    QVERIFY(presetCopy->dispImage().isNull());
    // Compares which record each preset points to, not what it holds. A shared record would let a
    // title edited in the copy change the preset as well.
    QVERIFY(presetCopy->wholeModel() != preset.wholeModel());
    QCOMPARE(presetCopy->dispTitle(), QStringLiteral("Office"));
    QCOMPARE(presetCopy->wholeModel()->panelUseCount(), 0);
    QCOMPARE(preset.input_WholeModel()->panelUseCount(), 12);
}

// Without a record, the display title is stored as the image title, so all three getters agree.
// With a record, it goes there and leaves the image title alone.
void tst_PanelModel::titleRouting()
{
    PanelModel thumbnail;
    thumbnail.setDispTitle(QStringLiteral("Page 3"));
    QCOMPARE(thumbnail.dispTitle(), QStringLiteral("Page 3"));
    QCOMPARE(thumbnail.dispImageTitle(), QStringLiteral("Page 3"));
    QCOMPARE(thumbnail.imageTitle(), QStringLiteral("Page 3"));

    InputModel preset;
    // Planted first so that a display title written to the wrong place would overwrite it and
    // show.
    preset.setDispImageTitle(QStringLiteral("own"));
    preset.setDispTitle(QStringLiteral("Invoices"));
    QCOMPARE(preset.input_WholeModel()->title(), QStringLiteral("Invoices"));
    QCOMPARE(preset.dispImageTitle(), QStringLiteral("own"));
    QCOMPARE(preset.dispTitle(), QStringLiteral("Invoices"));
    // The record is asked each time: a replaced record gives its own title.
    auto other = std::make_shared<WholeModel>();
    other->setTitle(QStringLiteral("Receipts"));
    preset.setInput_WholeModel(other);
    QCOMPARE(preset.dispTitle(), QStringLiteral("Receipts"));
}

void tst_PanelModel::browserItem()
{
    PanelModel item;
    // Each call makes a new identifier, so two reads of the same unchanged item differ. Callers
    // cannot use it as a lasting key.
    const QString a = item.imageUID();
    const QString b = item.imageUID();
    QVERIFY(!a.isEmpty());
    QVERIFY(a != b);
    // QUuid::fromString gives a null UUID for text it cannot parse, so this tests the format.
    QVERIFY(!QUuid::fromString(a).isNull());
    QCOMPARE(item.imageRepresentationType(), PanelModel::plainImageRepresentationType());

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    item.setDispImage(image);
    QCOMPARE(item.imageRepresentation(), image);
}

// Titles serve as translation keys and are replaced in the objects the list points to:
// "Color_Color" becomes "Color" and "ReadPage_One" becomes "Simplex". A title with no translation
// stays as it is, and an empty one stays empty. Lists of presets and lists of panels are different
// types, so both are passed.
void tst_PanelModel::loadLocalizedTitle()
{
    auto known = std::make_shared<InputModel>();
    known->setDispTitle(QStringLiteral("Color_Color"));
    auto unknown = std::make_shared<InputModel>();
    unknown->setDispTitle(QStringLiteral("No translation for this"));
    auto empty = std::make_shared<InputModel>();
    auto thumbnail = std::make_shared<PanelModel>();
    thumbnail->setDispTitle(QStringLiteral("ReadPage_One"));

    QList<std::shared_ptr<InputModel>> presets{known, unknown, empty};
    PanelModel::loadLocalizedTitle(presets);
    QCOMPARE(known->dispTitle(), QStringLiteral("Color"));
    QCOMPARE(unknown->dispTitle(), QStringLiteral("No translation for this"));
    QVERIFY(empty->dispTitle().isEmpty());

    PanelModel::loadLocalizedTitle(QList<PanelModelPtr>{thumbnail});
    QCOMPARE(thumbnail->dispTitle(), QStringLiteral("Simplex"));

    // Nothing is compared for the empty list and the null entry: the test passes if both calls
    // return.
    PanelModel::loadLocalizedTitle(QList<PanelModelPtr>{});
    PanelModel::loadLocalizedTitle(QList<PanelModelPtr>{nullptr});
}

void tst_PanelModel::wholeRoundTrip()
{
    WholeModel whole;
    whole.setIconPath(QStringLiteral("icn_C300.icns"));
    whole.setAlternateIconPath(QStringLiteral("/opt/some app/icon.png"));
    whole.setUseAlternateIcon(true);
    whole.setTitle(QStringLiteral("Scan \u00e9t\u00e9"));
    whole.setPanelUseCount(-7);

    // The foreign key reveals a save that clears the dictionary first: the size would then be 5,
    // not 6.
    QVariantMap dict{{QStringLiteral("Input_Other"), plist::intValue(3)}};
    whole.saveWholeModel(&dict);
    QCOMPARE(dict.size(), 6);  // the owner's keys stay beside the five
    // Kinds are checked apart from the values because reading is lenient: a flag stored as the
    // integer 1 would still load as true, and the round trip alone would not notice.
    QCOMPARE(plist::kindOf(dict.value(WholeModel::IconPathKey)), plist::Kind::String);
    QCOMPARE(plist::kindOf(dict.value(WholeModel::UseAlternateIconKey)), plist::Kind::Bool);
    QCOMPARE(plist::kindOf(dict.value(WholeModel::PanelUseCountKey)), plist::Kind::Integer);

    const auto back = WholeModel::initWithWholeModelDict(&dict);
    QCOMPARE(back->iconPath(), whole.iconPath());
    QCOMPARE(back->alternateIconPath(), whole.alternateIconPath());
    QCOMPARE(back->useAlternateIcon(), true);
    QCOMPARE(back->title(), whole.title());
    QCOMPARE(back->panelUseCount(), -7);
}

void tst_PanelModel::wholeReadsKeysPresent_data()
{
    // Column names and types must match the QFETCH lines of the test below, and each row streams
    // its values in the order the columns are added.
    QTest::addColumn<QVariantMap>("dict");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("iconPath");
    QTest::addColumn<bool>("useAlternate");
    QTest::addColumn<int>("useCount");

    QTest::newRow("empty") << QVariantMap() << "" << "" << false << 0;
    QTest::newRow("title only") << QVariantMap{{"Whole_TitleKey", "Receipts"}}
                                << "Receipts" << "" << false << 0;
    // A value of the wrong kind counts as missing and is not converted: the integer 4 does not
    // become the path "4", and the text "YES" does not switch the flag on.
    QTest::newRow("wrong kinds") << QVariantMap{{"Whole_TitleKey", QVariantList{1, 2}},
                                                {"Whole_IconPathKey", plist::intValue(4)},
                                                {"Whole_UseAlternateIconKey", "YES"},
                                                {"Whole_PanelUseCountKey", QVariantMap()}}
                                 << "" << "" << false << 0;
    // Numbers do convert among themselves: a nonzero integer gives true, and 5.9 is cut to 5, not
    // rounded to 6.
    QTest::newRow("numbers of other kinds") << QVariantMap{{"Whole_UseAlternateIconKey", plist::intValue(1)},
                                                           {"Whole_PanelUseCountKey", plist::realValue(5.9)}}
                                            << "" << "" << true << 5;
    // 0x100000003 is 2^32 + 3; the count keeps the low 32 bits, which leaves 3.
    QTest::newRow("use count low 32 bits") << QVariantMap{{"Whole_PanelUseCountKey", plist::intValue(0x100000003LL)}}
                                           << "" << "" << false << 3;
}

void tst_PanelModel::wholeReadsKeysPresent()
{
    QFETCH(QVariantMap, dict);
    QFETCH(QString, title);
    QFETCH(QString, iconPath);
    QFETCH(bool, useAlternate);
    QFETCH(int, useCount);
    const auto whole = WholeModel::initWithWholeModelDict(&dict);
    QCOMPARE(whole->title(), title);
    QCOMPARE(whole->iconPath(), iconPath);
    // Has no column because no row stores this key, so it must stay empty throughout.
    QVERIFY(whole->alternateIconPath().isEmpty());
    QCOMPARE(whole->useAlternateIcon(), useAlternate);
    QCOMPARE(whole->panelUseCount(), useCount);
}

// An untouched record still writes all five keys, with empty strings rather than gaps for its
// unset texts.
void tst_PanelModel::wholeSavesAllKeys()
{
    WholeModel whole;
    QVariantMap dict;
    whole.saveWholeModel(&dict);
    QCOMPARE(dict.size(), 5);
    for (const QString& key : {WholeModel::IconPathKey, WholeModel::AlternateIconPathKey, WholeModel::TitleKey}) {
        QVERIFY2(dict.contains(key), qPrintable(key));
        QCOMPARE(plist::kindOf(dict.value(key)), plist::Kind::String);
        QCOMPARE(dict.value(key).toString(), QString());
    }
    QCOMPARE(dict.value(QStringLiteral("Whole_UseAlternateIconKey")).toBool(), false);
    QCOMPARE(dict.value(QStringLiteral("Whole_PanelUseCountKey")).toLongLong(), 0);
}

void tst_PanelModel::wholeUserDefaults()
{
    WholeModel whole;
    whole.setTitle(QStringLiteral("In the defaults"));
    whole.setPanelUseCount(4);
    // Null selects the user defaults in place of a dictionary, for saving here and for loading
    // below.
    whole.saveWholeModel(nullptr);
    QCOMPARE(UserDefaults::standard().objectForKey(WholeModel::TitleKey).toString(),
             QStringLiteral("In the defaults"));
    const auto back = WholeModel::initWithWholeModelDict(nullptr);
    QCOMPARE(back->title(), QStringLiteral("In the defaults"));
    QCOMPARE(back->panelUseCount(), 4);
    // Takes the five keys out again so that they do not linger in the defaults shared by the
    // process.
    for (const QString& key : {WholeModel::IconPathKey, WholeModel::AlternateIconPathKey,
                               WholeModel::UseAlternateIconKey, WholeModel::TitleKey,
                               WholeModel::PanelUseCountKey})
        UserDefaults::standard().removeObject(key);
}

// The record's copy keeps the paths, flag and title but restarts the use count, here from 9 to 0.
// Changing the copy's title afterwards shows that the two are independent.
void tst_PanelModel::wholeCopy()
{
    WholeModel whole;
    whole.setIconPath(QStringLiteral("a"));
    whole.setAlternateIconPath(QStringLiteral("b"));
    whole.setUseAlternateIcon(true);
    whole.setTitle(QStringLiteral("c"));
    whole.setPanelUseCount(9);
    const auto copy = whole.copy();
    QCOMPARE(copy->iconPath(), QStringLiteral("a"));
    QCOMPARE(copy->alternateIconPath(), QStringLiteral("b"));
    QVERIFY(copy->useAlternateIcon());
    QCOMPARE(copy->title(), QStringLiteral("c"));
    QCOMPARE(copy->panelUseCount(), 0);
    copy->setTitle(QStringLiteral("changed"));
    QCOMPARE(whole.title(), QStringLiteral("c"));
}

void tst_PanelModel::iconImageWithPath()
{
    const QString bundleIcon = Bundle::main().pathForResource(QStringLiteral("icn_C300"), QStringLiteral("png"));
    QVERIFY(!bundleIcon.isEmpty());
    // The bundle holds this icon as a PNG, yet it is found both by the .icns name and by the bare
    // name.
    QCOMPARE(WholeModel::iconImageWithPath(QStringLiteral("icn_C300.icns")), QImage(bundleIcon));
    QCOMPARE(WholeModel::iconImageWithPath(QStringLiteral("icn_C300")), QImage(bundleIcon));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Unequal sides make swapped dimensions show in the size check.
    QImage picture(5, 7, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    const QString picturePath = dir.filePath(QStringLiteral("mine.png"));
    QVERIFY(picture.save(picturePath));
    QCOMPARE(WholeModel::iconImageWithPath(picturePath).size(), QSize(5, 7));

    // Something that exists but is no image gives the file's icon.
    QVERIFY(!WholeModel::iconImageWithPath(QStringLiteral(VYN_TEST_BUNDLE)).isNull());

    // A missing file, an unknown bundle name and a null path all give a null image, which callers
    // can test for.
    QVERIFY(WholeModel::iconImageWithPath(dir.filePath(QStringLiteral("nowhere.png"))).isNull());
    QVERIFY(WholeModel::iconImageWithPath(QStringLiteral("icn_NoSuchImage.icns")).isNull());
    QVERIFY(WholeModel::iconImageWithPath(QString()).isNull());
}

void tst_PanelModel::concurrentImageReplacement()
{
    // A worker replaces a thumbnail's image while the browser reads it: every read is a
    // complete image of one of the two versions.
    QImage a(16, 16, QImage::Format_ARGB32);
    a.fill(Qt::red);
    QImage b(32, 8, QImage::Format_ARGB32);
    b.fill(Qt::blue);
    PanelModel item;
    // Set before the thread starts, because the reader would count the initial null image as bad.
    // The title is not set beforehand, so the reader accepts an empty one.
    item.setDispImage(a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Image and title are replaced in two separate calls, so a reader may see them from
            // different rounds; it therefore checks each on its own.
            item.setDispImage((i & 1) ? a : b);
            item.setDispImageTitle((i & 1) ? QStringLiteral("odd") : QStringLiteral("even"));
        }
        stop = true;
    });
    // Failures are counted rather than checked in the loop: a failing QVERIFY returns at once, and
    // destroying a thread that is not yet joined ends the program.
    int bad = 0;
    while (!stop) {
        const QImage seen = item.dispImage();
        // Size and colour must belong to the same version. As each image has one colour, its first
        // pixel is enough to identify it.
        if (!(seen.size() == a.size() && seen.pixel(0, 0) == a.pixel(0, 0))
            && !(seen.size() == b.size() && seen.pixel(0, 0) == b.pixel(0, 0)))
            ++bad;
        const QString title = item.dispTitle();
        if (!title.isEmpty() && title != QLatin1String("odd") && title != QLatin1String("even"))
            ++bad;
    }
    writer.join();
    QCOMPARE(bad, 0);
}

// Starts a GUI application object around the tests, unlike the guiless main of the preferences
// test.
QTEST_MAIN(tst_PanelModel)
#include "tst_panelmodel.moc"
