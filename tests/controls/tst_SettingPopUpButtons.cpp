/*
 * Builds the settings pop-up buttons one by one, without a settings window, and compares the tags,
 * titles and selection of their rows. A tag is the code a setting is stored under, so the tests
 * hold the tag lists fixed and check that a code without a row reads back as no selection and not
 * as some other code. Menus that depend on a condition, on PDF/A or on plug-ins are refilled in
 * place, and each refill has to start clean. Plug-in data comes from a delegate that a test
 * registers as shared and cleanup takes away again.
 */
#include "AlertDriver.h"

#include "Bundle.h"
#include "ColorModePopUpButton.h"
#include "FileFormatPopUpButton.h"
#include "FileNameDateTimePopUpButton.h"
#include "FileNameNumberPopUpButton.h"
#include "FileSavePopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "PDFCompPopUpButton.h"
#include "PDFOCRLangPopUpButton.h"
#include "PaperSizePopUpButton.h"
#include "QvApplicationDelegate.h"
#include "QvUI.h"
#include "ResolutionPopUpButton.h"
#include "ScanBtnStatusPopUpButton.h"
#include "ScanSidePopUpButton.h"
#include "SkewPopUpButton.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace alertdriver;

using Tags = QList<qint32>;
// Lets a factory travel through a test data column. The macro must stand at global scope, so it
// comes before the anonymous namespace.
Q_DECLARE_METATYPE(std::function<QvPopUpButton*()>)

namespace {

// The plug-in list as the application delegate answers it: identifier, title, icon path.
struct PluginDelegate : QvApplicationDelegate {
    struct Plugin {
        QString pluginID;
        QString title;
        QString iconPath;
    };
    // The position in this list is the tag the output-type pop-up gives the plug-in's row.
    QList<Plugin> plugins;
    bool isVisibleSettingWindow() const override { return false; }
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    // Type 1 gives the title and type 4 the icon path; another type or an unknown identifier gives
    // an empty string. A plug-in without a title therefore looks like an unknown one here, and
    // only the index lookup tells them apart.
    QString valueForPluginIDWithType(const QString& pluginID, int type) override
    {
        for (const Plugin& p : plugins)
            if (p.pluginID == pluginID)
                return type == 1 ? p.title : type == 4 ? p.iconPath : QString();
        return QString();
    }
    int indexOfPluginInfoListByPluginID(const QString& pluginID) const override
    {
        for (int i = 0; i < plugins.size(); ++i)
            if (plugins.at(i).pluginID == pluginID)
                return i;
        // The same number as the tag of the file output row, so a caller has to test for it before
        // using the result as a tag.
        return -1;
    }
};

QStringList titles(const QvPopUpButton& popUp)
{
    QStringList list;
    for (int i = 0; i < popUp.count(); ++i)
        list << popUp.itemText(i);
    return list;
}

// The test images are filled with one colour, so scaling does not change the centre pixel. An icon
// without a pixmap gives an invalid colour, which equals none of the expected ones.
QColor iconCentre(const QIcon& icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    return image.isNull() ? QColor() : image.pixelColor(8, 8);
}

// Gives back a maker instead of a widget, so the pop-up is created only when the test runs, and
// the caller owns it. The return type is exactly that of the data column, which the stream
// operator requires.
template <typename T>
std::function<QvPopUpButton*()> make()
{
    return [] { return new T; };
}

}  // namespace

// Each test makes its own pop-ups; only the temporary folder and the plug-in delegate are shared
// members.
class tst_SettingPopUpButtons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fixedTables_data();
    void fixedTables();
    void conditionalRows_data();
    void conditionalRows();
    void jobButtonsTitledByNumber();
    void tagNotHeldSelectsNothing();

    void ocrLanguages_data();
    void ocrLanguages();
    void ocrLanguageCodesOutsideTable();

    void fileFormatPluginMenus();
    void secondReducedMenuKeepsFirst();
    void removingShownPluginMenuShowsBase();

    void saveFolderRows();
    void outputTypePlugins();
    void pluginIconFallbacks_data();
    void pluginIconFallbacks();

private:
    // Holds the icon images the tests write and removes them when the test object is destroyed.
    QTemporaryDir mDir;
    // Owned here, while the application delegate is only given the raw pointer; see cleanup for
    // the order of release.
    std::unique_ptr<PluginDelegate> mDelegate;
};

void tst_SettingPopUpButtons::initTestCase()
{
    quietOffscreenPlatform();
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    // A failed check in initTestCase keeps the test functions from running, so a bad bundle shows
    // up once instead of as many wrong titles.
    QVERIFY(Bundle::main().isValid());
    QVERIFY(mDir.isValid());
}

void tst_SettingPopUpButtons::cleanup()
{
    // The shared pointer is cleared first, so it does not point at a destroyed delegate. It also
    // runs after tests that set none, where both calls have nothing to undo.
    QvApplicationDelegate::setShared(nullptr);
    mDelegate.reset();
}

// Data functions run after initTestCase, so the localized titles looked up here already come from
// the test bundle.
void tst_SettingPopUpButtons::fixedTables_data()
{
    QTest::addColumn<std::function<QvPopUpButton*()>>("factory");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("firstTitle");

    QTest::newRow("paper size") << make<PaperSizePopUpButton>() << Tags{0, 1, 2, 3, 4, 5, 6, 7}
                                << VynLocalizedString(QStringLiteral("PaperSize_Auto"));
    QTest::newRow("resolution") << make<ResolutionPopUpButton>() << Tags{0, 1, 2, 3, 4, 5}
                                << VynLocalizedString(QStringLiteral("Resolution_Auto"));
    QTest::newRow("scan side") << make<ScanSidePopUpButton>() << Tags{0, 1, 2}
                               << VynLocalizedString(QStringLiteral("ReadPage_Skip"));
    QTest::newRow("skew") << make<SkewPopUpButton>() << Tags{0, 1, 2} << QStringLiteral("Off");
    QTest::newRow("number digits") << make<FileNameNumberPopUpButton>() << Tags{0, 1, 2, 3, 4, 5}
                                   << VynLocalizedString(QStringLiteral("NumberAdd_1digit"));
    QTest::newRow("PDF compression") << make<PDFCompPopUpButton>() << Tags{0, 1}
                                     << VynLocalizedString(QStringLiteral("Compress_Non"));
    QTest::newRow("file format") << make<FileFormatPopUpButton>() << Tags{0, 1, 2, 3}
                                 << VynLocalizedString(QStringLiteral("FileFormat_PDF"));
    QTest::newRow("OCR language") << make<PDFOCRLangPopUpButton>() << Tags{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                                  << VynLocalizedString(QStringLiteral("OCRLang_JE"));
    // Before any plug-in is added, file output is the only row. Its tag is -1, because 0 and up
    // are positions in the plug-in list.
    QTest::newRow("output type") << make<OutputTypePopUpButton>() << Tags{-1} << QStringLiteral("Save to file");
}

void tst_SettingPopUpButtons::fixedTables()
{
    QFETCH(std::function<QvPopUpButton*()>, factory);
    QFETCH(Tags, tags);
    QFETCH(QString, firstTitle);

    std::unique_ptr<QvPopUpButton> popUp(factory());
    // A row from before the build, with a tag none of the tables has. It must be gone after
    // awakeFromNib(), which therefore has to empty the menu before filling it.
    popUp->addItemWithTag(QStringLiteral("left from before"), 99);
    popUp->awakeFromNib();
    QCOMPARE(popUp->itemTags(), tags);
    QCOMPARE(popUp->itemText(0), firstTitle);
    QVERIFY(!firstTitle.contains(QLatin1Char('_')));  // a localized title, not its key
    // Filled again (a second build), it holds its rows once.
    popUp->awakeFromNib();
    QCOMPARE(popUp->itemTags(), tags);
}

void tst_SettingPopUpButtons::conditionalRows_data()
{
    QTest::addColumn<std::function<QvPopUpButton*()>>("factory");
    QTest::addColumn<bool>("condition");
    QTest::addColumn<Tags>("tags");

    // Each lambda has a type of its own, so the rows below wrap it in the std::function that the
    // column was declared with.
    const auto colour = [] { return new ColorModePopUpButton; };
    const auto date = [] { return new FileNameDateTimePopUpButton; };
    const auto button = [] { return new ScanBtnStatusPopUpButton; };
    // Without the photo mode the tags 2 and 4 are missing, and 3 and 5 keep their numbers.
    // Renumbering the rows would change the meaning of stored settings.
    QTest::newRow("colour modes without the photo mode") << std::function<QvPopUpButton*()>(colour) << false
                                                         << Tags{0, 1, 3, 5};
    QTest::newRow("colour modes with the photo mode") << std::function<QvPopUpButton*()>(colour) << true
                                                      << Tags{0, 1, 2, 3, 4, 5};
    QTest::newRow("dates under another localization") << std::function<QvPopUpButton*()>(date) << false
                                                      << Tags{0, 1, 2};
    QTest::newRow("dates under \"ja\"") << std::function<QvPopUpButton*()>(date) << true << Tags{0, 1, 2, 3};
    QTest::newRow("one scanner button") << std::function<QvPopUpButton*()>(button) << false << Tags{-1, 1};
    // Each job button has one bit: button n carries 1 << (n - 1), so button 1 has 1 and button 9
    // has 256. The -1 in front is the row for no button.
    QTest::newRow("nine job buttons") << std::function<QvPopUpButton*()>(button) << true
                                      << Tags{-1, 1, 2, 4, 8, 16, 32, 64, 128, 256};
}

void tst_SettingPopUpButtons::conditionalRows()
{
    QFETCH(std::function<QvPopUpButton*()>, factory);
    QFETCH(bool, condition);
    QFETCH(Tags, tags);

    std::unique_ptr<QvPopUpButton> popUp(factory());
    // fillMenu() is called on the concrete class, so the factory's result is cast back. Whatever
    // is not one of the first two is taken for the scanner button, so a further type in the table
    // needs a branch of its own, or the last cast gives null.
    if (auto* colour = qobject_cast<ColorModePopUpButton*>(popUp.get()))
        colour->fillMenu(condition);
    else if (auto* date = qobject_cast<FileNameDateTimePopUpButton*>(popUp.get()))
        date->fillMenu(condition);
    else
        qobject_cast<ScanBtnStatusPopUpButton*>(popUp.get())->fillMenu(condition);
    QCOMPARE(popUp->itemTags(), tags);
}

void tst_SettingPopUpButtons::jobButtonsTitledByNumber()
{
    ScanBtnStatusPopUpButton popUp;
    popUp.fillMenu(true);
    const QStringList list = titles(popUp);
    QCOMPARE(list.first(), QStringLiteral("No button"));
    QCOMPARE(list.at(1), QStringLiteral("Job button 1"));
    QCOMPARE(list.last(), QStringLiteral("Job button 9"));
    // Refilling the same pop-up takes it from ten rows to two. Tag 1 stays, but its title changes
    // from \"Job button 1\" to \"Start button\".
    popUp.fillMenu(false);
    QCOMPARE(titles(popUp), QStringList({QStringLiteral("No button"), QStringLiteral("Start button")}));
}

void tst_SettingPopUpButtons::tagNotHeldSelectsNothing()
{
    // A photo mode on a device without it: nothing is selected, and the reader gets no
    // code (never -1, which other pop-ups use as a real code) and keeps the model's value.
    ColorModePopUpButton colour;
    colour.fillMenu(false);
    // The rows are 0, 1, 3, 5, so tag 3 sits at index 2; the selection goes by tag and not by
    // position.
    QVERIFY(colour.selectItemWithTag(3));
    QCOMPARE(colour.selectedTag(), std::optional<qint32>(3));
    // A failed selection also drops the earlier one: the current index goes to -1 instead of
    // staying on tag 3.
    QVERIFY(!colour.selectItemWithTag(2));
    QCOMPARE(colour.currentIndex(), -1);
    QCOMPARE(colour.selectedTag(), std::nullopt);
    const qint32 modelValue = 2;
    // This is how a reader keeps the stored code: with nothing selected, value_or() hands back the
    // 2 that the menu could not show.
    QCOMPARE(colour.selectedTag().value_or(modelValue), modelValue);

    ScanBtnStatusPopUpButton button;
    button.fillMenu(false);
    QVERIFY(button.selectItemWithTag(-1));  // "no button" is a code of its own
    QCOMPARE(button.selectedTag(), std::optional<qint32>(-1));
    // Only the menu with nine job buttons has 256, so the code of button 9 finds no row here.
    QVERIFY(!button.selectItemWithTag(256));
    QCOMPARE(button.selectedTag(), std::nullopt);
}

void tst_SettingPopUpButtons::ocrLanguages_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("isPDFA");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<int>("selected");

    const Tags all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The languages offered with PDF/A. They keep the tags of the full list, so Dutch-style
    // renumbering by row does not occur: tag 10 is the seventh row.
    const Tags pdfa{2, 3, 4, 5, 6, 7, 10};
    // Japanese, tag 1, is not in the PDF/A list, so the selection falls back to 2 and the user is
    // told.
    QTest::newRow("PDF/A with Japanese: alert, English") << true << true << 1 << true << pdfa << 2;
    // The PDF/A flag is set here too, but a disabled pop-up keeps the full list and its language,
    // and shows no alert.
    QTest::newRow("PDF/A with Japanese, disabled: no alert") << false << true << 1 << false << all << 1;
    QTest::newRow("PDF/A with German") << true << true << 5 << false << pdfa << 5;
    QTest::newRow("without PDF/A, Turkish") << true << false << 12 << false << all << 12;
}

void tst_SettingPopUpButtons::ocrLanguages()
{
    QFETCH(bool, enabled);
    QFETCH(bool, isPDFA);
    QFETCH(int, language);
    QFETCH(bool, alert);
    QFETCH(Tags, tags);
    QFETCH(int, selected);

    PDFOCRLangPopUpButton popUp;
    popUp.awakeFromNib();
    // A fresh menu starts on tag 2, the same language that the PDF/A fallback chooses.
    QCOMPARE(popUp.selectedTag(), std::optional<qint32>(2));
    // Moves the selection to Japanese before the remake, since the alert has to name the language
    // that was selected until then.
    QVERIFY(popUp.selectItemWithTag(1));
    popUp.setEnabled(enabled);

    QStringList shown;
    // Collects the text of each alert and dismisses it at once, so a second alert would show up in
    // the count.
    onAlert([&shown](VynAlert* a) {
        shown << a->messageText() + QLatin1Char('\n') + a->informativeText();
        a->dismiss();
    });
    popUp.remakeMenuList(isPDFA, language);
    // Gives an alert time to appear, also in the rows that expect none. The driver step that may
    // still be waiting is then cancelled, so it cannot reach into the next row.
    QTest::qWait(50);
    perform::cancelPrevious(&kStepTag);

    QCOMPARE(shown.size(), alert ? 1 : 0);
    if (alert)  // names the language that was selected
        QVERIFY2(shown.first().contains(VynLocalizedString(QStringLiteral("OCRLang_Jap"))), qPrintable(shown.first()));
    QCOMPARE(popUp.itemTags(), tags);
    QCOMPARE(popUp.selectedTag(), std::optional<qint32>(selected));
}

void tst_SettingPopUpButtons::ocrLanguageCodesOutsideTable()
{
    // Two kinds of refusal are mixed: 8, 9, 11 and 12 are languages in the table that PDF/A does
    // not allow, while -1, 13, 99 and the largest value lie outside the table and must not be used
    // as an index.
    for (qint32 code : {-1, 8, 9, 11, 12, 13, 99, std::numeric_limits<qint32>::max()})
        QVERIFY2(!PDFOCRLangPopUpButton::isConvertableWithPDFA(code), qPrintable(QString::number(code)));
    for (qint32 code : {2, 3, 4, 5, 6, 7, 10})
        QVERIFY(PDFOCRLangPopUpButton::isConvertableWithPDFA(code));

    PDFOCRLangPopUpButton popUp;
    popUp.awakeFromNib();
    // The tags run from 0 to 12, so 13 is the first code past the end.
    popUp.remakeMenuList(false, 13);  // beyond the table: nothing read past it, nothing selected
    QCOMPARE(popUp.count(), 13);
    QCOMPARE(popUp.selectedTag(), std::nullopt);
}

void tst_SettingPopUpButtons::fileFormatPluginMenus()
{
    FileFormatPopUpButton popUp;
    // A reduced menu is made from the rows of the base menu, so without one the call leaves
    // nothing behind. The key list below, with only the base in it, shows this.
    popUp.addOtherMenu(QList<qint32>{0}, QStringLiteral("before the build"));  // no base menu yet
    popUp.awakeFromNib();
    QCOMPARE(popUp.menuKeys(), QStringList{FileFormatPopUpButton::FileFormatBaseMenuKey});

    // The list works as a filter on the base menu: 2 and 0 have rows there, 7 and -1 do not and
    // are dropped. The rows come out as 0, 2, whatever the order given.
    popUp.addOtherMenu(QList<qint32>{2, 0, 7, -1}, QStringLiteral("jp.plugin"));
    // No list at all still registers a menu, but one without rows; switching to it below leaves
    // nothing to select.
    popUp.addOtherMenu(std::nullopt, QStringLiteral("empty.plugin"));
    popUp.addOtherMenu(QList<qint32>{1}, QString());

    popUp.changeMenuByPluginID(QStringLiteral("jp.plugin"));
    QCOMPARE(popUp.itemTags(), Tags({0, 2}));  // PDF then JPEG, in base order
    QCOMPARE(popUp.itemText(1), VynLocalizedString(QStringLiteral("FileFormat_JPEG")));
    // A plug-in without a menu leaves the shown menu alone instead of going back to the base.
    popUp.changeMenuByPluginID(QStringLiteral("unknown.plugin"));
    QCOMPARE(popUp.itemTags(), Tags({0, 2}));
    popUp.changeMenuByPluginID(QStringLiteral("empty.plugin"));
    QCOMPARE(popUp.itemTags(), Tags());
    QCOMPARE(popUp.selectedTag(), std::nullopt);
    popUp.changeMenuByPluginID(QString());
    QCOMPARE(popUp.itemTags(), Tags({0, 1, 2, 3}));
    popUp.changeMenuByPluginID(QStringLiteral("jp.plugin"));
    popUp.changeMenuByPluginID(QStringLiteral(""));
    QCOMPARE(popUp.itemTags(), Tags({0, 1, 2, 3}));

    // The selected format stays selected where the new menu has it.
    QVERIFY(popUp.selectItemWithTag(2));
    // Tag 2 is the third row of the base menu and the second row here, so the selection has to be
    // carried over by tag and not by index.
    popUp.changeMenuByPluginID(QStringLiteral("jp.plugin"));
    QCOMPARE(popUp.selectedTag(), std::optional<qint32>(2));
    QVERIFY(popUp.selectItemWithTag(0));
    popUp.changeMenuByPluginID(QStringLiteral("empty.plugin"));
    QCOMPARE(popUp.selectedTag(), std::nullopt);
}

void tst_SettingPopUpButtons::secondReducedMenuKeepsFirst()
{
    FileFormatPopUpButton popUp;
    popUp.awakeFromNib();
    popUp.addOtherMenu(QList<qint32>{0}, QStringLiteral("jp.plugin"));
    popUp.changeMenuByPluginID(QStringLiteral("jp.plugin"));
    QCOMPARE(popUp.itemTags(), Tags({0}));

    // A second menu for the same plug-in is kept behind the first, which stays the one shown.
    popUp.addOtherMenu(QList<qint32>{1, 3}, QStringLiteral("jp.plugin"));
    // Adding a menu does not change what is shown, even under the key of the shown one.
    QCOMPARE(popUp.itemTags(), Tags({0}));
    // Going to the base and back forces a new lookup by key, which has to find the first of the
    // two entries again.
    popUp.changeMenuByPluginID(QString());
    popUp.changeMenuByPluginID(QStringLiteral("jp.plugin"));
    QCOMPARE(popUp.itemTags(), Tags({0}));
    QCOMPARE(popUp.menuKeys(), QStringList({FileFormatPopUpButton::FileFormatBaseMenuKey, QStringLiteral("jp.plugin"),
                                            QStringLiteral("jp.plugin")}));
    // Removing takes the first away; the second then answers for the plug-in.
    popUp.removeMenuByPluginID(QStringLiteral("jp.plugin"));
    popUp.changeMenuByPluginID(QStringLiteral("jp.plugin"));
    QCOMPARE(popUp.itemTags(), Tags({1, 3}));
    // Each call removes one entry, so a plug-in added twice has to be removed twice before only
    // the base is left.
    popUp.removeMenuByPluginID(QStringLiteral("jp.plugin"));
    QCOMPARE(popUp.menuKeys(), QStringList{FileFormatPopUpButton::FileFormatBaseMenuKey});
}

void tst_SettingPopUpButtons::removingShownPluginMenuShowsBase()
{
    FileFormatPopUpButton popUp;
    popUp.awakeFromNib();
    popUp.addOtherMenu(QList<qint32>{3}, QStringLiteral("a.plugin"));
    popUp.addOtherMenu(QList<qint32>{1}, QStringLiteral("b.plugin"));
    popUp.changeMenuByPluginID(QStringLiteral("b.plugin"));

    // The menus are base, a, b with b shown. Taking a away moves b from position 2 to 1, so a
    // shown menu remembered by position would be wrong after this.
    popUp.removeMenuByPluginID(QStringLiteral("a.plugin"));  // not shown: the shown one stays
    QCOMPARE(popUp.itemTags(), Tags({1}));
    // The menu on screen is the one removed, so the pop-up has to switch to the base and not keep
    // rows of a menu that is gone.
    popUp.removeMenuByPluginID(QStringLiteral("b.plugin"));
    QCOMPARE(popUp.itemTags(), Tags({0, 1, 2, 3}));
    QCOMPARE(popUp.shownMenuKey(), FileFormatPopUpButton::FileFormatBaseMenuKey);
    // Neither this unknown key nor the base key in the next call may remove anything; later
    // reduced menus are drawn from the base.
    popUp.removeMenuByPluginID(QStringLiteral("never.added"));
    popUp.removeMenuByPluginID(FileFormatPopUpButton::FileFormatBaseMenuKey);  // the base stays
    QCOMPARE(popUp.menuKeys(), QStringList{FileFormatPopUpButton::FileFormatBaseMenuKey});
}

void tst_SettingPopUpButtons::saveFolderRows()
{
    FileSavePopUpButton popUp;
    popUp.awakeFromNib();
    QCOMPARE(popUp.itemTags(), Tags({0, 1, 2, 3, 4}));
    QCOMPARE(popUp.itemText(3), QString());  // the custom folder, none chosen yet
    QCOMPARE(popUp.itemText(4), VynLocalizedString(QStringLiteral("FileSave_Action")));
    // An icon that holds nothing gives an empty pixmap, so the size shows that the last row really
    // has one.
    QCOMPARE(popUp.itemIcon(4).pixmap(16, 16).size(), QSize(16, 16));

    const QString folder = mDir.path();
    // Changes the title of the row in place. Tags and positions are both 0 to 4 in this menu, so
    // the custom folder is item 3 before and after.
    popUp.changeItemWithTag(FileSavePopUpButton::kCustomFolderTag, folder);
    QCOMPARE(popUp.itemText(3), folder);
    QVERIFY(popUp.selectItemWithTag(3));
    QCOMPARE(popUp.selectedTag(), std::optional<qint32>(3));
}

void tst_SettingPopUpButtons::outputTypePlugins()
{
    mDelegate = std::make_unique<PluginDelegate>();
    // The second plug-in has no title on purpose: it is in the list and must get a row, unlike one
    // the list does not know.
    mDelegate->plugins = {{QStringLiteral("a.plugin"), QStringLiteral("Cloud A"), QString()},
                          {QStringLiteral("b.plugin"), QString(), QString()}};
    QvApplicationDelegate::setShared(mDelegate.get());

    OutputTypePopUpButton popUp;
    popUp.awakeFromNib();
    QCOMPARE(popUp.baseMenu().size(), 1);
    // Traced through the delegate: b.plugin is at index 1, gone.plugin gives -1 and is skipped,
    // a.plugin is at index 0. After the base row's -1 the tags are therefore 1, 0.
    popUp.remakeMenuList({QStringLiteral("b.plugin"), QStringLiteral("gone.plugin"), QStringLiteral("a.plugin")});
    // In the order given, tagged by the plug-in list; one the list does not hold gets no
    // item, so no plug-in reads back as file output's -1.
    QCOMPARE(popUp.itemTags(), Tags({-1, 1, 0}));
    QCOMPARE(titles(popUp), QStringList({QStringLiteral("Save to file"), QString(), QStringLiteral("Cloud A")}));

    // Each remake starts again from the base menu.
    popUp.remakeMenuList({QStringLiteral("a.plugin")});
    QCOMPARE(popUp.itemTags(), Tags({-1, 0}));
    // The first argument is the new state, the second the tag. The rows are now -1, 0, so tag 0 is
    // the item at index 1.
    popUp.setEnabledItemWithTag(false, 0);
    QVERIFY(!popUp.menu().at(1).isEnabled);
    QVERIFY(popUp.selectItemWithTag(-1));
    QCOMPARE(popUp.selectedTag(), std::optional<qint32>(-1));
}

void tst_SettingPopUpButtons::pluginIconFallbacks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");  // "image", "file icon", "icn_plugin"

    // The fallback has two steps: a file that exists but gives no usable image gets a file icon,
    // and only a path without a file leads to the registered plug-in image.
    QTest::newRow("an icon file that decodes") << "good" << "image";
    QTest::newRow("a broken icon file") << "broken" << "file icon";
    QTest::newRow("a huge icon file") << "huge" << "file icon";
    QTest::newRow("no file at the path") << "missing" << "icn_plugin";
    QTest::newRow("no path at all") << "none" << "icn_plugin";
}

void tst_SettingPopUpButtons::pluginIconFallbacks()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    QString path;
    if (kind == QLatin1String("good") || kind == QLatin1String("huge")) {
        // The huge image is a valid one, a single pixel over the limit on each side, so it can be
        // refused only for its size and not for damage.
        const int side = kind == QLatin1String("good") ? 32 : OutputTypePopUpButton::kMaxIconSide + 1;
        QImage image(side, side, QImage::Format_RGB32);
        // Green marks the image from the file, red the registered one below, so the centre pixel
        // tells which source was used.
        image.fill(QColor(0, 200, 0));
        path = mDir.filePath(kind + QStringLiteral(".png"));
        QVERIFY(image.save(path));
    } else if (kind == QLatin1String("broken")) {
        path = mDir.filePath(QStringLiteral("broken.png"));
        // The file object ends with this branch, which flushes and closes it before pluginIcon()
        // reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // It starts as a PNG and goes on with plain text, so the file is there but cannot be
        // decoded.
        file.write("\x89PNG\r\n\x1a\n not really");
    } else if (kind == QLatin1String("missing")) {
        path = mDir.filePath(QStringLiteral("missing.png"));
    }

    // The registered plug-in image, told apart by its colour.
    QvUI::setImageLookup([](const QString& name) {
        QImage image;
        // Only names that start this way get an image; every other name gets a null one.
        if (name.startsWith(QLatin1String("icn_plugin"))) {
            image = QImage(32, 32, QImage::Format_RGB32);
            image.fill(QColor(200, 0, 0));
        }
        return image;
    });
    // Has to come after the lookup is set, as the image parts are loaded through it, and before
    // the part with tag 13 is fetched.
    QvUI::loadDefaultUIImageParts();
    const QvUIImageRef registered = QvUI::imagePartsAtTag(13);
    const QIcon icon = OutputTypePopUpButton::pluginIcon(path);
    // The lookup is global, so it is taken out before the first check: a failing check returns at
    // once and would leave it in place for later tests.
    QvUI::setImageLookup(nullptr);

    const QColor centre = iconCentre(icon);
    if (expected == QLatin1String("image")) {
        QCOMPARE(centre, QColor(0, 200, 0));
    } else if (expected == QLatin1String("file icon")) {
        // What a file icon looks like depends on the platform, so the test asks only that there is
        // one and that it is neither the green nor the red image.
        QVERIFY(!icon.isNull());
        QVERIFY(centre != QColor(0, 200, 0));
        QVERIFY(centre != QColor(200, 0, 0));
    } else {
        // Makes sure the red image was registered at all, so a wrong colour below points at
        // pluginIcon() and not at the setup.
        QVERIFY(registered && !registered->isNull());
        QCOMPARE(centre, QColor(200, 0, 0));
    }
}

QTEST_MAIN(tst_SettingPopUpButtons)
#include "tst_SettingPopUpButtons.moc"
