// The browsers' context menus through the controller: their items and tags, what is
// enabled for the item and the state, and what each item does to the stored presets and
// pages (and that the browser shows it); new presets from the buttons, their menus and the
// selection, with the 99-preset limit.
#include "TestCntlr.h"

#include "IBViewMenuTag.h"
#include "ImageIBView.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "PropertyList.h"
#include "QvPopoverWindow.h"
#include "QvTextField.h"
#include "VynUtilsMethod.h"
#include "WholeModel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace IBViewMenuTag;

namespace {

// The controller's lists as the browsers' data source, and right clicks to the controller.
class MenuCntlr;

// Bridge and MenuCntlr need each other: the controller holds four bridges by value, so Bridge has
// to be complete first, while the bodies of its methods call the controller and therefore come
// after MenuCntlr.
class Bridge : public ImageBrowserDataSource, public ImageBrowserDelegate {
public:
    // Borrowed, never deleted here. It stays null until the MenuCntlr constructor sets it, which
    // happens before the browser gets the bridge as data source.
    MenuCntlr* c = nullptr;
    int kind = 0;  // 0 to 2 presets, 3 pages
    int numberOfItemsInImageBrowser(ImageBrowserView* view) override;
    PanelModelPtr itemAtIndex(ImageBrowserView* view, int index) override;
    void cellWasRightClickedAtIndex(ImageBrowserView* view, int index, const QPoint& globalPos) override;
    void backgroundWasRightClicked(ImageBrowserView* view, const QPoint& globalPos) override;
};

// One shown menu: which menu, and the enabled state of every item by tag (submenus too).
struct ShownMenu {
    // Borrowed from the controller and kept so that a test can compare which menu opened.
    QMenu* menu = nullptr;
    // Reading a tag with [] gives false when the menu has no such item, so a missing item looks
    // the same as a disabled one.
    std::map<int, bool> enabled;
    std::map<int, bool> checked;
};

// Walks the menu depth first and flattens it into the two maps. Items that share a tag share one
// entry and the last one visited wins, as with the scanner button items, whose holder and entries
// can all carry the same tag.
void collect(const QMenu* menu, ShownMenu& shown)
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        // The view tag also holds the panel type in its high bits. Keying by the tag alone lets
        // tests use the same constants for inputs, outputs and jobs.
        const int tag = tagOf(VynUtilsMethod::viewTag(item));
        shown.enabled[tag] = item->isEnabled();
        shown.checked[tag] = item->isChecked();
        if (item->menu())
            collect(item->menu(), shown);
    }
}

// Depth-first search for an item that can be triggered. An invalid data value matches anything, so
// the first item with the tag is returned. With data 2 and the Assign tag, the search passes over
// the entry holding 1 and returns the next one. The result is null when nothing matches.
QAction* findItem(const QMenu* menu, int tag, const QVariant& data = QVariant())
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        // An item that opens a submenu is never returned even if its tag fits, because the holder
        // of the scanner button entries has the same tag as the entries themselves and only an
        // entry does the work.
        if (tagOf(VynUtilsMethod::viewTag(item)) == tag && (!data.isValid() || item->data() == data) && !item->menu())
            return item;
        if (item->menu())
            if (QAction* found = findItem(item->menu(), tag, data))
                return found;
    }
    return nullptr;
}

// The controller under test with real browsers and a real set of presets, but without menus on
// screen: popUpContextMenu() is replaced so that a test can name the item to choose beforehand and
// read afterwards what the menu offered. The remaining overrides record calls or give fixed
// answers.
class MenuCntlr : public TestCntlr {
public:
    // The browsers have no parent widget, so the destructor deletes them. The base class gets the
    // same pointers and does its work on these views.
    PanelIBView* inputs = new PanelIBView;
    PanelIBView* outputs = new PanelIBView;
    PanelIBView* jobs = new PanelIBView;
    ImageIBView* pages = new ImageIBView;
    // The array index is the kind, 0 to 2 for presets and 3 for pages, as everywhere in these
    // tests.
    Bridge bridges[4];
    QWidget top;
    QWidget scan;
    // One entry for each menu opened, in order, so the size also tells whether a click opened a
    // menu at all.
    QList<ShownMenu> shown;
    // A negative value means that the menu is only recorded and nothing is triggered.
    int choose = -1;  // the tag of the item chosen in the next menu shown
    QVariant chooseData;
    QStringList topCalls;
    int mainTopDispTypeAtSwitch = -1;
    QStringList pluginNames;

    MenuCntlr()
    {
        useTestBundle();
        init();
        setAppModel(std::make_shared<AppModel>());
        // All three lists are set to empty explicitly, so each test starts without presets and
        // counts only those it adds.
        appModel()->setInputModel_List({});
        appModel()->setOutputModel_List({});
        appModel()->setJobModel_List({});
        ImageBrowserView* views[] = {inputs, outputs, jobs, pages};
        // The order of views fixes the kind of each bridge. Data source and delegate are the same
        // object, so what a browser shows and what its clicks do come from the same controller
        // list.
        for (int i = 0; i < 4; ++i) {
            bridges[i].c = this;
            bridges[i].kind = i;
            views[i]->setDataSource(&bridges[i]);
            views[i]->setDelegate(&bridges[i]);
            views[i]->resize(400, 300);
        }
        _InputPanel_IBView = inputs;
        _OutputPanel_IBView = outputs;
        _JobPanel_IBView = jobs;
        _Scan_PreImage_IBView = pages;
        // The controller finds these buttons by tag within the top view. 1012, 1022 and 1040 make
        // a new input, output and job, and 1033 makes a job from the selection. The buttons are
        // children of top and go with it, unless a test deletes one earlier.
        for (int tag : {1012, 1022, 1040, 1033, 1002}) {
            auto* button = new QPushButton(&top);
            VynUtilsMethod::setViewTag(button, tag);
        }
        for (int tag : {4000, 4001, 4002}) {
            auto* button = new QPushButton(&scan);
            VynUtilsMethod::setViewTag(button, tag);
        }
        _Top_ContentView = &top;
        _Scan_ContentView = &scan;
    }
    ~MenuCntlr() override
    {
        delete inputs;
        delete outputs;
        delete jobs;
        delete pages;
    }

    QWidget* topButton(int tag) { return VynUtilsMethod::itemInViewFromTag(&top, tag); }
    // Returns the menu for an item of the kind. Anything other than 0 to 2 gives the page menu.
    std::shared_ptr<QMenu> panelMenu(int kind) const
    {
        return kind == 0 ? input_PanelMenu() : kind == 1 ? output_PanelMenu() : kind == 2 ? job_PanelMenu() : scanPanelMenu();
    }
    // Only for kinds 0 to 2, since a click on the background of the pages opens no menu.
    std::shared_ptr<QMenu> backMenu(int kind) const
    {
        return kind == 0 ? input_BackMenu() : kind == 1 ? output_BackMenu() : job_BackMenu();
    }
    // The kind indexes the array directly without a range check, so it has to be 0 to 3.
    ImageBrowserView* browser(int kind) const
    {
        ImageBrowserView* views[] = {inputs, outputs, jobs, pages};
        return views[kind];
    }
    // A kind for which the controller has no list gives an empty list, which keeps the callers
    // free of the optional.
    QList<PanelModelPtr> list(int kind) const { return panelListOfType(kind).value_or(QList<PanelModelPtr>()); }

    // Right-clicks item index of browser kind (-1: its background), choosing tag.
    void rightClick(int kind, int index, int tag, const QVariant& data = QVariant())
    {
        // The choice has to be in place before the click is passed on, because popUpContextMenu()
        // runs inside that call and reads both members there.
        choose = tag;
        chooseData = data;
        if (index < 0)
            backgroundWasRightClicked(browser(kind), QPoint(10, 10));
        else
            cellWasRightClickedAtIndex(browser(kind), index, QPoint(10, 10));
        // Cleared again so that a menu opened later by other means is recorded without triggering
        // anything. chooseData may stay, as it is read only when a tag is chosen.
        choose = -1;
    }

    // Pages with files of their own in dir.
    void makePages(int count, const QString& dir)
    {
        // A page is a record in the image list plus a thumbnail at the same index, so the records
        // start afresh here before the loop appends both in step. Titles count from 1 and files
        // from 0: page "1" belongs to raw0 and dst0.
        initImgInfoArray();
        QList<PanelModelPtr> thumbs;
        for (int i = 0; i < count; ++i) {
            auto page = std::make_shared<ImageInfoModel>();
            const QString raw = dir + QStringLiteral("/raw%1").arg(i);
            const QString edited = dir + QStringLiteral("/dst%1").arg(i);
            for (const QString& path : {raw, edited}) {
                // The file is closed at the end of each pass when f goes out of scope, so both
                // files are on disk before their paths are used. One byte is enough, as the tests
                // only ask whether the files exist.
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write("x");
            }
            page->setImgInfo_TmpImagePath(raw);
            page->setImgInfo_DstImagePath(edited);
            imageInfoList()->models << page;
            auto thumb = std::make_shared<PanelModel>();
            thumb->setDispTitle(QString::number(i + 1));
            thumb->setDispImageTitle(QString::number(i + 1));
            thumbs << thumb;
        }
        setPreImageModel_List(thumbs);
        pages->reloadData();
    }
    // Thumbnail titles in their current order, "1 2 3 4" after makePages(4). Since titles stay
    // with their page, a move or a deletion can be read from the string.
    QString pageOrder() const
    {
        QStringList titles;
        for (const PanelModelPtr& p : preImageModel_List())
            titles << p->dispImageTitle();
        return titles.join(QLatin1Char(' '));
    }
    // The same for the page records, told by their file numbers, so the untouched order is "0 1 2
    // 3". Comparing it with pageOrder() shows whether both lists were changed alike.
    QString recordOrder(const QString& dir) const
    {
        QStringList names;
        // Removing the folder and "/raw" leaves the number alone: a path ending in /raw2 becomes
        // "2".
        for (const ImageInfoModelPtr& page : imageInfoModel_List())
            names << QString(page->imgInfo_TmpImagePath()).remove(dir + QStringLiteral("/raw"));
        return names.join(QLatin1Char(' '));
    }
    // Opens the stored application state to the tests. The row names below tell the values used:
    // 100 scan ready, 101 pages arriving, 102 pages being written, 104 cancelled scan; 103 is the
    // state in which the pages can be edited.
    void setState(int state) { storeAppState(state); }

    // Only notes the call and does not pass it to the base class. The text holds the sender's tag,
    // or none for a null sender, and whether animation was asked for, so one string comparison
    // checks both arguments.
    void updateMainTopDisplay(QObject* sender, bool isAnime) override
    {
        topCalls << QStringLiteral("updateMainTopDisplay %1 %2")
                        .arg(sender ? QString::number(VynUtilsMethod::viewTag(sender)) : QStringLiteral("none"),
                             isAnime ? "anime" : "still");
    }
    // The list of installed plug-ins comes from the test and not from the machine it runs on.
    QStringList installedPluginNames() const override { return pluginNames; }
    // Accepts every value, so that no setting check stands between a menu item and its effect.
    bool checkSettingValue(QObject*, const PanelModelPtr&) override { return true; }

protected:
    // Takes the place of the menu on screen and runs to its end within the right click. The state
    // of the items is copied before one is triggered, because its action may change them. A
    // missing item makes QVERIFY2 record the failure and leave this method only; the test function
    // itself goes on.
    void popUpContextMenu(QMenu* menu, ImageBrowserView*, const QPoint&) override
    {
        ShownMenu s;
        s.menu = menu;
        collect(menu, s);
        shown << s;
        if (choose < 0)
            return;
        QAction* item = findItem(menu, choose, chooseData);
        QVERIFY2(item, qPrintable(QStringLiteral("no item %1").arg(choose)));
        // A disabled item is left alone, just as a user could not choose it. Tests that expect
        // nothing to happen count on this in some rows, and on the controller's own refusal in
        // others.
        if (item->isEnabled())
            item->trigger();
    }
};

int Bridge::numberOfItemsInImageBrowser(ImageBrowserView*)
{
    // Pages come from their own thumbnail list, the presets through list(). Each call reads the
    // current list, so a browser that reloads sees what the controller holds at that time.
    return kind == 3 ? int(c->preImageModel_List().size()) : int(c->list(kind).size());
}

PanelModelPtr Bridge::itemAtIndex(ImageBrowserView*, int index)
{
    const QList<PanelModelPtr> items = kind == 3 ? c->preImageModel_List() : c->list(kind);
    // value() returns a null pointer for an index outside the list where operator[] would be an
    // error.
    return items.value(index);
}

void Bridge::cellWasRightClickedAtIndex(ImageBrowserView* view, int index, const QPoint& globalPos)
{
    c->cellWasRightClickedAtIndex(view, index, globalPos);
}

void Bridge::backgroundWasRightClicked(ImageBrowserView* view, const QPoint& globalPos)
{
    c->backgroundWasRightClicked(view, globalPos);
}

// The menu as text: tags in order, "-" for a separator, a submenu in brackets.
QString layout(const QMenu* menu)
{
    QStringList parts;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            parts << QStringLiteral("-");
            continue;
        }
        // The panel type is cut off, which is why the input and output panel menus can be expected
        // to give the same text.
        QString part = QString::number(tagOf(VynUtilsMethod::viewTag(item)));
        if (item->menu())
            part += QLatin1Char('[') + layout(item->menu()) + QLatin1Char(']');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// Every item of the menu and its submenus carries panelType in its high bits and a title.
void checkItems(const QMenu* menu, int panelType)
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        QCOMPARE(panelTypeOf(VynUtilsMethod::viewTag(item)), panelType);
        // An underscore in a title would point to a raw text key, such as Err_NotAddNewSetting,
        // shown in place of its text.
        QVERIFY2(!item->text().isEmpty() && !item->text().contains(QLatin1Char('_')), qPrintable(item->text()));
        if (item->menu())
            checkItems(item->menu(), panelType);
    }
}

// The use count lies in the nested whole model, not in the preset itself. Sorting by use needs it,
// and copying has to reset it.
InputModelPtr input(const QString& title, int useCount = 0)
{
    auto p = std::make_shared<InputModel>();
    p->setDispTitle(title);
    p->wholeModel()->setPanelUseCount(useCount);
    return p;
}

// Without a plug-in ID the preset stands for output to a file. With one, the GUID names the
// plug-in's stored settings, which the test controller lists as ID and GUID joined by a slash, for
// example Mail.plugin/m1.
OutputModelPtr output(const QString& title, const QString& pluginID = QString(), const QString& guid = QString())
{
    auto p = std::make_shared<OutputModel>();
    p->setDispTitle(title);
    p->setPluginID(pluginID);
    p->setPluginGUID(guid);
    return p;
}

// A job always gets one input of its own, titled after the job. An empty outs means one default
// file output, so a job without outputs cannot be made with this helper.
JobModelPtr job(const QString& title, qint32 button = JobModel::ScanBtn_None, QList<OutputModelPtr> outs = {})
{
    auto p = std::make_shared<JobModel>();
    p->setDispTitle(title);
    p->setScanBtnStatus(button);
    p->setJobInputModel_List({input(title + QStringLiteral(" in"))});
    p->setJobOutputModel_List(outs.isEmpty() ? QList<OutputModelPtr>{output(title + QStringLiteral(" out"))} : outs);
    return p;
}

// Joins with single spaces, so titles that contain spaces themselves run into their neighbours in
// the expected strings.
QString titles(const QList<PanelModelPtr>& list)
{
    QStringList out;
    for (const PanelModelPtr& p : list)
        out << p->dispTitle();
    return out.join(QLatin1Char(' '));
}

// Replaces the whole list of the kind with count presets titled from 0, such as J0 and J1. Any
// kind other than 0 or 1 fills the jobs.
void fill(MenuCntlr& c, int kind, int count)
{
    if (kind == 0) {
        QList<InputModelPtr> l;
        for (int i = 0; i < count; ++i)
            l << input(QStringLiteral("I%1").arg(i));
        c.appModel()->setInputModel_List(l);
    } else if (kind == 1) {
        QList<OutputModelPtr> l;
        for (int i = 0; i < count; ++i)
            l << output(QStringLiteral("O%1").arg(i));
        c.appModel()->setOutputModel_List(l);
    } else {
        QList<JobModelPtr> l;
        for (int i = 0; i < count; ++i)
            l << job(QStringLiteral("J%1").arg(i));
        c.appModel()->setJobModel_List(l);
    }
    // The model does not tell the browser about the new list here, so it is asked to read its data
    // source again.
    c.browser(kind)->reloadData();
}

}  // namespace

// The test functions share no controller: each builds its own MenuCntlr, once per data row, and
// fills it before the click. What does outlive a test is process-wide, such as the main bundle
// path and the title editor, and the tests that touch these put them back.
class TestIBViewMenu : public QObject {
    Q_OBJECT

private slots:
    void menuLayout_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("isBack");
        QTest::addColumn<QString>("expected");
        // With several device buttons the item is a submenu whose nine entries all repeat its tag.
        // Otherwise it is one plain item. The expected text follows the build.
        const QString assign = AppMainCntlr::isSupportedMultiDeviceBtns()
                                   ? QStringLiteral("1103[1103 1103 1103 1103 1103 1103 1103 1103 1103]")
                                   : QStringLiteral("1103");
        QTest::newRow("input panel") << 0 << false << "1100 1101 1102 - 1104";
        QTest::newRow("output panel") << 1 << false << "1100 1101 1102 - 1104";
        QTest::newRow("job panel") << 2 << false << "1100 1101 1102 " + assign + " - 1104";
        QTest::newRow("input background") << 0 << true << "1110 1111[1112[1113 1114] 1115[1116 1117]] 1121[1122 1123 1124]";
        // Only the output background has the third branch 1118 below 1111. Inputs and jobs have no
        // output type to sort by.
        QTest::newRow("output background")
            << 1 << true << "1110 1111[1112[1113 1114] 1115[1116 1117] 1118[1119 1120]] 1121[1122 1123 1124]";
        QTest::newRow("job background") << 2 << true << "1110 1111[1112[1113 1114] 1115[1116 1117]] 1121[1122 1123 1124]";
        QTest::newRow("page") << 3 << false << "1200[1210 1211 1212] 1201[1220 1221] - 1202";
    }

    void menuLayout()
    {
        QFETCH(int, kind);
        QFETCH(bool, isBack);
        QFETCH(QString, expected);
        MenuCntlr c;
        const std::shared_ptr<QMenu> menu = isBack ? c.backMenu(kind) : c.panelMenu(kind);
        QVERIFY(menu);
        QCOMPARE(layout(menu.get()), expected);
        // The page menu belongs to no preset list and carries 0 in the high bits, the same value
        // as the inputs.
        checkItems(menu.get(), kind == 3 ? 0 : kind);
        // The seven menus do not enable by themselves: their items stay as set.
        QCOMPARE(menu->property("autoenablesItems").toBool(), false);
    }

    void jobButtonItems()
    {
        MenuCntlr c;
        // findItem() skips the holder, so with several buttons this would be the first entry of
        // the submenu. The result is therefore used only in the case of one button.
        QAction* assign = findItem(c.job_PanelMenu().get(), Assign);
        if (!AppMainCntlr::isSupportedMultiDeviceBtns()) {
            QVERIFY(assign);
            QCOMPARE(assign->data().toInt(), 1);
            return;
        }
        QList<int> bits;
        QAction* holder = nullptr;
        // Finds the holder as the item with a submenu, since the tag cannot tell it from its
        // entries.
        for (QAction* item : c.job_PanelMenu()->actions())
            if (item->menu())
                holder = item;
        QVERIFY(holder);
        for (QAction* item : holder->menu()->actions())
            bits << item->data().toInt();
        // Each button is one bit, so the data doubles from entry to entry while the text counts
        // on: the first entry holds 1, the ninth 256.
        QCOMPARE(bits, (QList<int>{1, 2, 4, 8, 16, 32, 64, 128, 256}));
        QCOMPARE(holder->menu()->actions().first()->text(), QStringLiteral("Job button 1"));
    }

    // Which page items are open for the page clicked, the job and the state.
    void pageMenuEnabling_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("isImageProcess");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("following");
        // Two separate rules meet in these rows. Replace and delete need a job with page editing
        // and state 103 or 104. Previous and following depend only on the place among the four
        // pages, so they stay open even while pages arrive or are written.
        QTest::newRow("first page") << 0 << true << 103 << true << true << false << true;
        QTest::newRow("middle page") << 1 << true << 103 << true << true << true << true;
        QTest::newRow("last page") << 3 << true << 103 << true << true << true << false;
        QTest::newRow("job without page editing") << 1 << false << 103 << false << false << true << true;
        QTest::newRow("cancelled scan") << 1 << true << 104 << true << true << true << true;
        QTest::newRow("pages arriving") << 1 << true << 101 << false << false << true << true;
        QTest::newRow("scan ready") << 1 << true << 100 << false << false << true << true;
        QTest::newRow("pages being written") << 1 << true << 102 << false << false << true << true;
    }

    void pageMenuEnabling()
    {
        QFETCH(int, index);
        QFETCH(bool, isImageProcess);
        QFETCH(int, state);
        QFETCH(bool, replace);
        QFETCH(bool, remove);
        QFETCH(bool, previous);
        QFETCH(bool, following);
        MenuCntlr c;
        QTemporaryDir dir;
        c.makePages(4, dir.path());
        auto j = job(QStringLiteral("J"));
        j->setIsImageProcess(isImageProcess);
        // The menu takes the permission for page editing from the copy of the job being scanned,
        // not from the list of stored jobs.
        c.setTmpCopyJobModel_Scan(j);
        c.setState(state);
        // Opens the menu without choosing, after job and state are set, because the items are
        // enabled according to what holds at the time of the click.
        c.rightClick(3, index, -1);
        QCOMPARE(c.shown.size(), 1);
        QCOMPARE(c.shown[0].menu, c.scanPanelMenu().get());
        std::map<int, bool> e = c.shown[0].enabled;
        QCOMPARE(e[ScanReplace], replace);
        QCOMPARE(e[ScanDelete], remove);
        QCOMPARE(e[ScanPrevious], previous);
        QCOMPARE(e[ScanFollowing], following);
        QVERIFY(e[ScanSelect] && e[ScanSelectAll] && e[ScanSelectOdd] && e[ScanSelectEven]);
        QCOMPARE(AppMainCntlr::rightClickedIndex(), -1);  // valid only while the menu is open
    }

    void presetMenusOpenWithAllItems()
    {
        MenuCntlr c;
        for (int kind = 0; kind < 3; ++kind) {
            fill(c, kind, 2);
            c.rightClick(kind, 1, -1);
        }
        QCOMPARE(c.shown.size(), 3);
        for (int kind = 0; kind < 3; ++kind) {
            QCOMPARE(c.shown[kind].menu, c.panelMenu(kind).get());
            // Two presets in the list and the second one clicked: no item depends on the kind, so
            // everything has to be open.
            for (const auto& [tag, isEnabled] : c.shown[kind].enabled)
                QVERIFY2(isEnabled, qPrintable(QString::number(tag)));
        }
    }

    // A real right click on a panel and on the background reaches the menus.
    void rightClickOnTheBrowser()
    {
        MenuCntlr c;
        fill(c, 1, 2);
        // Two cells of 100 by 100 in a view of 400 by 300 leave the lower right corner free, which
        // makes the point 395, 295 a click on the background.
        c.outputs->setCellSize(QSize(100, 100));
        c.outputs->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.outputs));
        // Item frames are in content coordinates while mouse events need those of the viewport, so
        // the centre is converted.
        const QPoint onCell = c.outputs->contentToViewport(c.outputs->itemFrameAtIndex(1).center());
        // Press and release are both sent, so the test does not depend on which of them opens the
        // menu. The count of two below also shows that one click does not open it twice.
        QTest::mousePress(c.outputs->viewport(), Qt::RightButton, {}, onCell);
        QTest::mouseRelease(c.outputs->viewport(), Qt::RightButton, {}, onCell);
        QTest::mousePress(c.outputs->viewport(), Qt::RightButton, {}, QPoint(395, 295));
        QTest::mouseRelease(c.outputs->viewport(), Qt::RightButton, {}, QPoint(395, 295));
        QCOMPARE(c.shown.size(), 2);
        QCOMPARE(c.shown[0].menu, c.output_PanelMenu().get());
        QCOMPARE(c.shown[1].menu, c.output_BackMenu().get());
    }

    void pageBackgroundShowsNoMenu()
    {
        MenuCntlr c;
        c.rightClick(3, -1, -1);
        QVERIFY(c.shown.isEmpty());
    }

    void sizeMenuMarksTheCurrentSize_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("marked");
        // The stored value 0, 1 or 2 selects small, medium or large. Anything else, above or below
        // the range, is shown as medium.
        QTest::newRow("small") << 0 << int(SizeMin);
        QTest::newRow("medium") << 1 << int(SizeMid);
        QTest::newRow("large") << 2 << int(SizeMax);
        QTest::newRow("outside the range") << 7 << int(SizeMid);
        QTest::newRow("negative") << -1 << int(SizeMid);
    }

    void sizeMenuMarksTheCurrentSize()
    {
        QFETCH(int, stored);
        QFETCH(int, marked);
        MenuCntlr c;
        c.appModel()->setJob_PanelSizeType(stored);
        c.rightClick(2, -1, -1);
        QCOMPARE(c.shown.size(), 1);
        // All three tags are compared, so exactly one size may be marked, not merely the right one
        // among others.
        for (int tag : {SizeMax, SizeMid, SizeMin})
            QCOMPARE(c.shown[0].checked[tag], tag == marked);
    }

    void copy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("input") << 0;
        QTest::newRow("output") << 1;
        QTest::newRow("job") << 2;
    }

    // A copy goes to the end of its list, shown at once, with its own plug-in settings,
    // unused and without a scanner button.
    void copy()
    {
        QFETCH(int, kind);
        MenuCntlr c;
        // Makes the plug-in count as loaded and gives it two stored settings, m1 for the output
        // preset and m2 for the first output of the job. Gone.plugin is left out, which makes it
        // the one that is not installed.
        c.loadedPlugins << QStringLiteral("Mail.plugin");
        c.pluginSettings << QStringLiteral("Mail.plugin/m1") << QStringLiteral("Mail.plugin/m2");
        auto in = input(QStringLiteral("A"), 5);
        auto out = output(QStringLiteral("A"), QStringLiteral("Mail.plugin"), QStringLiteral("m1"));
        out->wholeModel()->setPanelUseCount(5);
        // The three outputs cover the cases within a job: a plug-in that can copy its settings,
        // one that is not there, and a plain file output. The job also holds button 1, which the
        // copy must not take over.
        auto j = job(QStringLiteral("A"), 1,
                     {output(QStringLiteral("a"), QStringLiteral("Mail.plugin"), QStringLiteral("m2")),
                      output(QStringLiteral("b"), QStringLiteral("Gone.plugin"), QStringLiteral("g1")),
                      output(QStringLiteral("c"))});
        j->wholeModel()->setPanelUseCount(5);
        c.appModel()->setInputModel_List({in, input(QStringLiteral("B"))});
        c.appModel()->setOutputModel_List({out, output(QStringLiteral("B"))});
        c.appModel()->setJobModel_List({j, job(QStringLiteral("B"))});
        c.browser(kind)->reloadData();

        c.rightClick(kind, 0, Copy);
        const QList<PanelModelPtr> list = c.list(kind);
        QCOMPARE(titles(list), QStringLiteral("A B A"));
        QCOMPARE(c.browser(kind)->numberOfItems(), 3);
        // Compares the pointers. The same object listed twice would show the same title, but an
        // edit to one would change the other.
        QVERIFY(list[2] != list[0]);
        QCOMPARE(list[2]->wholeModel()->panelUseCount(), 0);
        QVERIFY(!list[2]->dispImage().isNull());  // rendered for the browser
        if (kind == 1) {
            auto copyOut = std::dynamic_pointer_cast<OutputModel>(list[2]);
            QCOMPARE(copyOut->pluginID(), QStringLiteral("Mail.plugin"));
            // A copy with the GUID m1 would share its settings with the source, and deleting one
            // preset would take them from both. The new GUID must also have an entry in the stored
            // settings.
            QVERIFY(!copyOut->pluginGUID().isEmpty() && copyOut->pluginGUID() != QStringLiteral("m1"));
            QVERIFY(c.pluginSettings.contains("Mail.plugin/" + copyOut->pluginGUID()));
        }
        if (kind == 2) {
            auto copyJob = std::dynamic_pointer_cast<JobModel>(list[2]);
            QCOMPARE(copyJob->scanBtnStatus(), JobModel::ScanBtn_None);
            const QList<OutputModelPtr> outs = copyJob->jobOutputModel_List();
            QCOMPARE(outs.size(), 3);
            QCOMPARE(outs[0]->pluginID(), QStringLiteral("Mail.plugin"));
            QVERIFY(outs[0]->pluginGUID() != QStringLiteral("m2") && !outs[0]->pluginGUID().isEmpty());
            // A plug-in that is not installed cannot copy its settings: the copy writes files.
            QCOMPARE(outs[1]->pluginID(), QString());
            QCOMPARE(outs[1]->pluginGUID(), QString());
            QCOMPARE(outs[2]->pluginID(), QString());
            // The source keeps its own.
            QCOMPARE(j->jobOutputModel_List()[0]->pluginGUID(), QStringLiteral("m2"));
            QCOMPARE(j->jobOutputModel_List()[1]->pluginID(), QStringLiteral("Gone.plugin"));
        }
        // Inputs have no plug-in settings to copy. The job gives one call although it has three
        // outputs, as only the one with the loaded plug-in needs it.
        QCOMPARE(c.count("copyID"), kind == 0 ? 0 : 1);
    }

    void aNewOrCopiedPresetIsScrolledIntoView()
    {
        MenuCntlr c;
        fill(c, 0, 30);
        c.inputs->setCellSize(QSize(100, 100));
        // At 240 by 240 no more than two cells fit side by side, so 30 presets need at least 15
        // rows and the end of the list lies well outside the view.
        c.inputs->resize(240, 240);
        c.inputs->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.inputs));
        QCOMPARE(c.inputs->verticalScrollBar()->value(), 0);
        c.rightClick(0, 0, Copy);
        QCOMPARE(c.list(0).size(), 31);
        // The copy is item 30, the last of 31, although it was made from item 0 at the top.
        const QRect last = c.inputs->itemFrameAtIndex(30);
        QVERIFY(c.inputs->visibleRect().intersects(last));
        QVERIFY(c.inputs->verticalScrollBar()->value() > 0);

        // A new preset too, from the top.
        c.inputs->verticalScrollBar()->setValue(0);
        c.createPanel(c.topButton(1012));
        QCOMPARE(c.list(0).size(), 32);
        QVERIFY(c.inputs->visibleRect().intersects(c.inputs->itemFrameAtIndex(31)));
        QVERIFY(c.inputs->verticalScrollBar()->value() > 0);
    }

    // Every way of adding to a full list is refused with the message, before any plug-in
    // settings are made for the preset that does not come.
    void aFullListTakesNoMore_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("way");
        // Four ways for each of the three kinds, plus the job from the selection, which exists
        // only for jobs: 13 rows.
        for (int kind = 0; kind < 3; ++kind) {
            QTest::addRow("copy %d", kind) << kind << "copy";
            QTest::addRow("new item %d", kind) << kind << "new item";
            QTest::addRow("button %d", kind) << kind << "button";
            QTest::addRow("bundle list %d", kind) << kind << "bundle list";
        }
        QTest::newRow("job from the selection") << 2 << "selection";
    }

    void aFullListTakesNoMore()
    {
        QFETCH(int, kind);
        QFETCH(QString, way);
        MenuCntlr c;
        c.loadedPlugins << QStringLiteral("Mail.plugin");
        c.pluginNames << QStringLiteral("Mail.plugin");
        c.pluginSettings << QStringLiteral("Mail.plugin/m1");
        fill(c, kind, 99);
        QList<OutputModelPtr> outs;
        for (int i = 0; i < 99; ++i)
            outs << output(QStringLiteral("O%1").arg(i), QStringLiteral("Mail.plugin"), QStringLiteral("m1"));
        // Replaces the plain outputs with ones that have plug-in settings. Copying one of them
        // would need new settings, so the check that none were made has something to catch.
        if (kind == 1)
            c.appModel()->setOutputModel_List(outs);
        // One selected input and one selected output satisfy every other condition, so the full
        // job list is the only reason left to refuse.
        if (way == "selection") {
            auto in = input(QStringLiteral("I"));
            in->setIsSelected(true);
            auto out = output(QStringLiteral("O"), QStringLiteral("Mail.plugin"), QStringLiteral("m1"));
            out->setIsSelected(true);
            c.appModel()->setInputModel_List({in});
            c.appModel()->setOutputModel_List({out});
        }
        const int before = int(c.list(kind).size());
        QCOMPARE(before, 99);
        const int newButtons[] = {1012, 1022, 1040};
        if (way == "copy") {
            c.rightClick(kind, 0, Copy);
        } else if (way == "new item") {
            c.rightClick(kind, -1, NewCreate);
        } else if (way == "button") {
            c.createPanel(c.topButton(newButtons[kind]));
        } else if (way == "bundle list") {
            QAction item;
            // Entry 0 of the bundle's list: the index stands in the low 16 bits and the kind above
            // them, so for jobs the tag is 0x20000.
            VynUtilsMethod::setViewTag(&item, 0 | (kind << 16));
            c.createPanel(&item);
        } else {
            c.createPanel(c.topButton(1033));
        }
        QCOMPARE(c.list(kind).size(), 99);
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.alerts[0].msg, QStringLiteral("Err_NotAddNewSetting"));
        // Neither new nor copied settings may have been asked for. Otherwise they would stay
        // behind without a preset that owns them.
        QCOMPARE(c.count("createID") + c.count("copyID"), 0);
        QCOMPARE(c.pluginSettings, QStringList{QStringLiteral("Mail.plugin/m1")});
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QStringList>("settingsLeft");
        // m1 belongs to the output preset A, m2 and m3 to the outputs of job A. Deleting the job
        // thus leaves only m1, deleting the output leaves the other two, and an input has nothing
        // to take along.
        const QStringList all{"Mail.plugin/m1", "Mail.plugin/m2", "Mail.plugin/m3"};
        QTest::newRow("input, OK") << 0 << int(QV_Message::kButton1) << "B" << all;
        QTest::newRow("input, cancelled") << 0 << int(QV_Message::kButton2) << "A B" << all;
        QTest::newRow("output, OK") << 1 << int(QV_Message::kButton1) << "B" << QStringList{"Mail.plugin/m2", "Mail.plugin/m3"};
        QTest::newRow("output, cancelled") << 1 << int(QV_Message::kButton2) << "A B" << all;
        QTest::newRow("job, OK") << 2 << int(QV_Message::kButton1) << "B" << QStringList{"Mail.plugin/m1"};
        QTest::newRow("job, cancelled") << 2 << int(QV_Message::kButton2) << "A B" << all;
    }

    void deleteAsksFirst()
    {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QFETCH(QString, left);
        QFETCH(QStringList, settingsLeft);
        MenuCntlr c;
        c.loadedPlugins << QStringLiteral("Mail.plugin");
        c.pluginSettings << QStringLiteral("Mail.plugin/m1") << QStringLiteral("Mail.plugin/m2")
                         << QStringLiteral("Mail.plugin/m3");
        c.appModel()->setInputModel_List({input(QStringLiteral("A")), input(QStringLiteral("B"))});
        c.appModel()->setOutputModel_List({output(QStringLiteral("A"), QStringLiteral("Mail.plugin"), QStringLiteral("m1")),
                                           output(QStringLiteral("B"))});
        c.appModel()->setJobModel_List(
            {job(QStringLiteral("A"), -1,
                 {output(QStringLiteral("a"), QStringLiteral("Mail.plugin"), QStringLiteral("m2")),
                  output(QStringLiteral("b"), QStringLiteral("Mail.plugin"), QStringLiteral("m3")),
                  output(QStringLiteral("c"), QStringLiteral("Gone.plugin"), QStringLiteral("g"))}),
             job(QStringLiteral("B"))});
        c.browser(kind)->reloadData();
        // The answer is queued before the click, because the question is asked and answered while
        // the menu item is still running.
        c.answers << answer;
        c.rightClick(kind, 0, Delete);
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.alerts[0].msg, QStringLiteral("Cnfm_SettingDeleteYesOrNo"));
        QCOMPARE(titles(c.list(kind)), left);
        // The browser has to follow the list, whether the preset went or stayed.
        QCOMPARE(c.browser(kind)->numberOfItems(), int(c.list(kind).size()));
        QCOMPARE(c.pluginSettings, settingsLeft);
    }

    // The popover opens after the menu has closed, on the preset that was clicked.
    void editOpensThePopoverAfterTheMenu()
    {
        MenuCntlr c;
        fill(c, 1, 3);
        c.rightClick(1, 2, Edit);
        // Right after the click nothing is being edited yet. If the popover opened within the
        // menu's action, this comparison would fail.
        QCOMPARE(c.tmpPanelModel_Setting(), PanelModelPtr());
        // Runs the event loop until the delayed step has come, and then expects the same object as
        // in the list, not a copy.
        QTRY_COMPARE(c.tmpPanelModel_Setting(), c.list(1)[2]);
        QVERIFY(c.isVisibleSettingWindow());
        c.settingWindow()->hide();
    }

    void renameOpensTheTitleEditor()
    {
        MenuCntlr c;
        fill(c, 2, 3);
        c.jobs->setCellSize(QSize(120, 120));
        // The browser is really shown, since a child widget such as the editor counts as visible
        // only when its window is.
        c.jobs->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.jobs));
        c.rightClick(2, 1, ChangeName);
        QvTextField* editor = PanelIBView::fieldEditor();
        QVERIFY(editor && editor->isVisible());
        QVERIFY(c.jobs->isAncestorOf(editor));
        QCOMPARE(editor->text(), QStringLiteral("J1"));
        // The editor is reached through static methods and so does not belong to this test alone.
        // It is closed while the browser holding it still exists.
        PanelIBView::hideFieldEditor();
    }

    // A button belongs to at most one job; the item never takes it from its own job.
    void assignAScannerButton()
    {
        MenuCntlr c;
        c.appModel()->setJobModel_List({job(QStringLiteral("A"), 1), job(QStringLiteral("B")), job(QStringLiteral("C"), 2)});
        c.jobs->reloadData();
        // With several buttons the data picks the entry for button 1. With one button an invalid
        // value takes the only item there is.
        const QVariant start = AppMainCntlr::isSupportedMultiDeviceBtns() ? QVariant(1) : QVariant();
        c.rightClick(2, 1, Assign, start);
        const auto buttons = [&c] {
            QList<int> out;
            for (const PanelModelPtr& p : c.list(2))
                out << std::dynamic_pointer_cast<JobModel>(p)->scanBtnStatus();
            return out;
        };
        // B takes button 1 and A, which held it, is left with -1, no button. C keeps button 2.
        QCOMPARE(buttons(), (QList<int>{-1, 1, 2}));
        // Choosing the same button again changes nothing, so the item is no switch.
        c.rightClick(2, 1, Assign, start);
        QCOMPARE(buttons(), (QList<int>{-1, 1, 2}));
        if (AppMainCntlr::isSupportedMultiDeviceBtns()) {
            // A has lost its button and now takes 2 from C, while B in between is not touched: -1,
            // 1, 2 becomes 2, 1, -1.
            c.rightClick(2, 0, Assign, QVariant(2));
            QCOMPARE(buttons(), (QList<int>{2, 1, -1}));
        }
    }

    void sort_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("expected");
        // Names compare by character code, which puts the capital B before a and c. For the use
        // count the numbers are a 9, c 1 and B 4, so ascending gives c B a.
        QTest::newRow("name ascending") << 0 << int(NameAscend) << "B a c";
        QTest::newRow("name descending") << 0 << int(NameDescend) << "c a B";
        QTest::newRow("use ascending") << 0 << int(UseAscend) << "c B a";
        QTest::newRow("use descending") << 0 << int(UseDescend) << "a B c";
        // Sorting these titles like the names above would give Mail Zip file. Here the preset
        // without a plug-in comes first and the two plug-in outputs follow.
        QTest::newRow("output type ascending") << 1 << int(OutputAscend) << "file Mail Zip";
        QTest::newRow("output type descending") << 1 << int(OutputDescend) << "Zip Mail file";
        QTest::newRow("job names") << 2 << int(NameAscend) << "B a c";
    }

    void sort()
    {
        QFETCH(int, kind);
        QFETCH(int, tag);
        QFETCH(QString, expected);
        MenuCntlr c;
        c.appModel()->setInputModel_List({input(QStringLiteral("a"), 9), input(QStringLiteral("c"), 1), input(QStringLiteral("B"), 4)});
        c.appModel()->setOutputModel_List({output(QStringLiteral("Zip"), QStringLiteral("z.plugin"), "z"),
                                           output(QStringLiteral("file")),
                                           output(QStringLiteral("Mail"), QStringLiteral("m.plugin"), "m")});
        c.appModel()->setJobModel_List({job(QStringLiteral("a")), job(QStringLiteral("c")), job(QStringLiteral("B"))});
        c.browser(kind)->reloadData();
        c.rightClick(kind, -1, tag);
        QCOMPARE(titles(c.list(kind)), expected);
        // The first word of the expected order is compared with the first item of the browser,
        // which shows that it was reloaded and not only the list sorted.
        QCOMPARE(titles(QList<PanelModelPtr>{c.browser(kind)->itemAtIndex(0)}), expected.section(' ', 0, 0));
    }

    // The size goes to that list's panels, the cell sizes to all three browsers.
    void panelSize()
    {
        MenuCntlr c;
        fill(c, 0, 2);
        fill(c, 1, 2);
        fill(c, 2, 2);
        // The inputs are drawn at size 1 beforehand, so these panels already have an image and a
        // size before the size of another list changes.
        for (const PanelModelPtr& p : c.list(0))
            PanelIBCell::createPanelImage(p.get(), 1);
        c.appModel()->setInput_PanelSizeType(1);
        c.appModel()->setOutput_PanelSizeType(0);
        c.appModel()->setJob_PanelSizeType(1);
        // Only the outputs go from 0 to 2. The stored sizes of inputs and jobs are 1, and their
        // panels must not take over the new one.
        c.rightClick(1, -1, SizeMax);
        QCOMPARE(c.appModel()->output_PanelSizeType(), 2);
        for (const PanelModelPtr& p : c.list(1))
            QCOMPARE(p->panelSizeType(), 2);
        for (const PanelModelPtr& p : c.list(2))
            QVERIFY(p->panelSizeType() != 2);
        // The expected cell size is computed from a fresh preset of the same kind and the size
        // number, not copied from the browser.
        auto sample = std::make_shared<OutputModel>();
        QCOMPARE(c.outputs->cellSize(), PanelIBCell::makePanelSize(sample.get(), 2).toSize());
        auto sampleIn = std::make_shared<InputModel>();
        QCOMPARE(c.inputs->cellSize(), PanelIBCell::makePanelSize(sampleIn.get(), 1).toSize());
        QVERIFY(c.jobs->cellSize() != QSize(100, 100));
        // One redraw of the top view for the change, without a sender and without animation. It is
        // checked before the second change would add another entry.
        QCOMPARE(c.topCalls, QStringList{"updateMainTopDisplay none still"});

        c.rightClick(1, -1, SizeMin);
        QCOMPARE(c.appModel()->output_PanelSizeType(), 0);
        QCOMPARE(c.outputs->cellSize(), PanelIBCell::makePanelSize(sample.get(), 0).toSize());
    }

    void newItemMakesAPresetOfItsKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("input") << 0 << "New Scan Setting";
        QTest::newRow("output") << 1 << "New Output Setting";
        QTest::newRow("job") << 2 << "New Job";
    }

    void newItemMakesAPresetOfItsKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        MenuCntlr c;
        fill(c, kind, 2);
        c.rightClick(kind, -1, NewCreate);
        const QList<PanelModelPtr> list = c.list(kind);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.last()->dispTitle(), title);
        QCOMPARE(c.browser(kind)->numberOfItems(), 3);
        if (kind == 2) {
            auto j = std::dynamic_pointer_cast<JobModel>(list.last());
            QCOMPARE(j->jobInputModel_List().size(), 1);
            QCOMPARE(j->jobOutputModel_List().size(), 1);
        }
        // Without the new-preset button in the window the item does nothing.
        delete c.topButton(kind == 0 ? 1012 : kind == 1 ? 1022 : 1040);
        c.rightClick(kind, -1, NewCreate);
        QCOMPARE(c.list(kind).size(), 3);
    }

    void selectItemsPassTheirButtons()
    {
        MenuCntlr c;
        QTemporaryDir dir;
        c.makePages(3, dir.path());
        c.setTmpCopyJobModel_Scan(job(QStringLiteral("J")));
        c.setState(103);
        // Odd and even refer to the page numbers shown, which count from 1. Pages 1 and 3 are
        // therefore the indexes 0 and 2. The page clicked does not matter, and each choice
        // replaces the selection before it.
        c.rightClick(3, 0, ScanSelectOdd);
        QCOMPARE(c.pages->selectionIndexes(), (QList<int>{0, 2}));
        c.rightClick(3, 0, ScanSelectEven);
        QCOMPARE(c.pages->selectionIndexes(), (QList<int>{1}));
        c.rightClick(3, 2, ScanSelectAll);
        QCOMPARE(c.pages->selectionIndexes(), (QList<int>{0, 1, 2}));
    }

    void movePages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("order");
        // Following exchanges the page with the next one and Previous with the one before, so the
        // first two rows reach the same order from either side.
        QTest::newRow("page 2 of 4 back") << 1 << int(ScanFollowing) << 103 << "1 3 2 4";
        QTest::newRow("page 3 of 4 forward") << 2 << int(ScanPrevious) << 103 << "1 3 2 4";
        QTest::newRow("last page back") << 3 << int(ScanFollowing) << 103 << "1 2 3 4";
        QTest::newRow("first page forward") << 0 << int(ScanPrevious) << 103 << "1 2 3 4";
        QTest::newRow("page 3 to the end") << 2 << int(ScanFollowing) << 104 << "1 2 4 3";
        // The item is enabled in states 101 and 102, as pageMenuEnabling() shows for this page, so
        // here the controller itself has to refuse the move.
        QTest::newRow("while pages arrive") << 1 << int(ScanFollowing) << 101 << "1 2 3 4";
        QTest::newRow("while pages are written") << 1 << int(ScanFollowing) << 102 << "1 2 3 4";
    }

    // The thumbnails and the page records move together; the preview keeps its page.
    void movePages()
    {
        QFETCH(int, index);
        QFETCH(int, tag);
        QFETCH(int, state);
        QFETCH(QString, order);
        MenuCntlr c;
        QTemporaryDir dir;
        c.makePages(4, dir.path());
        auto j = job(QStringLiteral("J"));
        j->setIsImageProcess(true);
        c.setTmpCopyJobModel_Scan(j);
        // The preview shows page 2 before the move.
        c.setPreDisplayIndex(1);
        c.setState(state);
        c.rightClick(3, index, tag);
        QCOMPARE(c.pageOrder(), order);
        QStringList records;
        // Turns the expected titles into file numbers by subtracting 1: "1 3 2 4" becomes "0 2 1
        // 3".
        for (const QString& page : order.split(' '))
            records << QString::number(page.toInt() - 1);
        QCOMPARE(c.recordOrder(dir.path()), records.join(' '));
        // The preview index follows the page, not the place. When page 2 moves back to give "1 3 2
        // 4", the index goes from 1 to 2; with "1 2 4 3" it stays 1.
        QCOMPARE(c.preDisplayIndex(), int(order.split(' ').indexOf("2")));
        // The browser shows the new order.
        QCOMPARE(c.pages->itemAtIndex(0), c.preImageModel_List().first());
    }

    // The whole selection goes after a question naming how many; the page files go too.
    void deletePages_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("left");
        const QString two = "Do you want to delete the 2 selected pages? Their scanned images will be discarded.";
        const QString one = "Do you want to delete the selected page? Its scanned image will be discarded.";
        // The clicked page 4 is not part of the selection and is kept. Pages 1 and 3, the selected
        // ones, go.
        QTest::newRow("two selected, another clicked") << 3 << QList<int>{0, 2} << int(QV_Message::kButton1) << 103 << two << "2 4";
        QTest::newRow("one") << 1 << QList<int>{1} << int(QV_Message::kButton1) << 104 << one << "1 3 4";
        QTest::newRow("cancelled") << 0 << QList<int>{0, 2} << int(QV_Message::kButton2) << 103 << two << "1 2 3 4";
        // No message is expected, because in these states the request ends before the question is
        // asked.
        QTest::newRow("while pages arrive") << 0 << QList<int>{0} << int(QV_Message::kButton1) << 101 << "" << "1 2 3 4";
        QTest::newRow("while pages are written") << 0 << QList<int>{0} << int(QV_Message::kButton1) << 102 << "" << "1 2 3 4";
        QTest::newRow("all") << 0 << QList<int>{0, 1, 2, 3} << int(QV_Message::kButton1) << 103
                             << "Do you want to delete the 4 selected pages? Their scanned images will be discarded." << "";
    }

    void deletePages()
    {
        QFETCH(int, clicked);
        QFETCH(QList<int>, selection);
        QFETCH(int, answer);
        QFETCH(int, state);
        QFETCH(QString, message);
        QFETCH(QString, left);
        MenuCntlr c;
        QTemporaryDir dir;
        c.makePages(4, dir.path());
        auto j = job(QStringLiteral("J"));
        j->setIsImageProcess(true);
        c.setTmpCopyJobModel_Scan(j);
        c.setState(state);
        c.pages->setSelectionIndexes(selection, false, true);
        c.answers << answer;
        // The item is open only after the pages have come; a delete key reaches the same step.
        c.rightClick(3, clicked, ScanDelete);
        // The item is disabled in these states and was not triggered above, so the removal is
        // called directly to show that it refuses on its own as well.
        if (state == 101 || state == 102)
            c.removeItemsAtIndexes(c.pages, selection);
        QCOMPARE(c.alerts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(c.alerts[0].localizedMsg, message);
            QCOMPARE(c.alerts[0].title, QStringLiteral("Confirm"));
            QCOMPARE(c.alerts[0].btn1, QStringLiteral("OK"));
            QCOMPARE(c.alerts[0].btn2, QStringLiteral("Cancel"));
        }
        QCOMPARE(c.pageOrder(), left);
        QCOMPARE(c.pages->numberOfItems(), int(c.preImageModel_List().size()));
        // The records must shrink together with the thumbnails, as a record and its thumbnail
        // belong together by index.
        QCOMPARE(c.countOfImgInfoDict(), int(c.preImageModel_List().size()));
        for (int i = 0; i < 4; ++i) {
            // Title i + 1 belongs to the files numbered i. Both the raw and the edited file have
            // to go with a deleted page and to stay with a kept one.
            const bool isKept = left.split(' ').contains(QString::number(i + 1));
            QCOMPARE(QFile::exists(dir.path() + QStringLiteral("/raw%1").arg(i)), isKept);
            QCOMPARE(QFile::exists(dir.path() + QStringLiteral("/dst%1").arg(i)), isKept);
        }
        // Without pages there is no preview, hence -1. After a real deletion the last remaining
        // page is selected, index 1 for "2 4" and index 2 for "1 3 4". A cancelled or refused
        // deletion is not checked here.
        if (left.isEmpty())
            QCOMPARE(c.preDisplayIndex(), -1);
        else if (left != "1 2 3 4")
            QCOMPARE(c.pages->selectionIndexes(), QList<int>{int(c.preImageModel_List().size()) - 1});
    }

    // Presets from the bundle's lists: only those whose plug-ins are installed are offered,
    // the menu index counts the offered ones, plug-in outputs get settings of their own and
    // a job from the list gives up a scanner button another job holds.
    void bundlePresetsOfferedByInstalledPlugins()
    {
        QTemporaryDir bundle;
        const QString resources = bundle.path() + QStringLiteral("/Contents/Resources");
        QVERIFY(QDir().mkpath(resources));
        // The temporary bundle borrows the English texts of the test bundle, so that only its
        // preset lists differ.
        QVERIFY(QFile::link(QStringLiteral(VYN_TEST_BUNDLE) + QStringLiteral("/Contents/Resources/en.lproj"),
                            resources + QStringLiteral("/en.lproj")));
        const QList<OutputModelPtr> outputs{output("File A"), output("Mail", "Mail.plugin"), output("Gone", "Gone.plugin"),
                                            output("File B")};
        QVERIFY(plist::writeFile(resources + QStringLiteral("/Preset_OutputList.plist"),
                                 OutputModel::dictListFromModelList(outputs)));
        // The first job has nothing but an output whose plug-in is missing and is not offered. The
        // second still has a file output and is. The third asks for the scanner button that Holder
        // already has.
        const QList<JobModelPtr> jobs{job("Only gone", -1, {output("g", "Gone.plugin")}),
                                      job("File and gone", -1, {output("f"), output("g", "Gone.plugin")}),
                                      job("Button 1", 1, {output("m", "Mail.plugin")})};
        QVERIFY(plist::writeFile(resources + QStringLiteral("/Preset_JobList.plist"), JobModel::dictListFromModelList(jobs)));

        MenuCntlr c;
        // Set after the controller is built, because its constructor switches to the test bundle
        // and would undo this.
        Bundle::setMainBundlePath(bundle.path());
        c.pluginNames << QStringLiteral("Mail.plugin");
        c.loadedPlugins << QStringLiteral("Mail.plugin");
        c.appModel()->setJobModel_List({job("Holder", 1)});
        // Imitates an item of the new-preset menu: createPanel() needs nothing but a sender with
        // the index in the low bits and the panel type above bit 16.
        const auto fromMenu = [&c](int panelType, int index) {
            QAction item;
            VynUtilsMethod::setViewTag(&item, index | (panelType << 16));
            c.createPanel(&item);
        };
        for (int i = 0; i < 4; ++i)
            fromMenu(1, i);  // the fourth is past the three offered
        // Job 0 is "File and gone" and job 1 is "Button 1", since the job left out does not count
        // in the index.
        fromMenu(2, 0);
        fromMenu(2, 1);
        // The bundle path is global, so it is put back as soon as the presets have been read.
        useTestBundle();

        QCOMPARE(titles(c.list(1)), QStringLiteral("File A Mail.plugin title File B"));  // titled by its plug-in
        auto mail = std::dynamic_pointer_cast<OutputModel>(c.list(1)[1]);
        QCOMPARE(mail->pluginID(), QStringLiteral("Mail.plugin"));
        QVERIFY(!mail->pluginGUID().isEmpty());
        // One call for the Mail output and one for the output of "Button 1". The missing plug-in
        // gets none.
        QCOMPARE(c.count("createID"), 2);
        QCOMPARE(titles(c.list(2)), QStringLiteral("Holder File and gone Button 1"));
        auto fileAndGone = std::dynamic_pointer_cast<JobModel>(c.list(2)[1]);
        QCOMPARE(fileAndGone->jobOutputModel_List().size(), 2);
        QCOMPARE(fileAndGone->jobOutputModel_List()[1]->pluginID(), QString());  // goes to file
        // The other way round from the Assign item: here the job already in the list keeps the
        // button and the newcomer goes without.
        QCOMPARE(std::dynamic_pointer_cast<JobModel>(c.list(2)[0])->scanBtnStatus(), 1);
        QCOMPARE(std::dynamic_pointer_cast<JobModel>(c.list(2)[2])->scanBtnStatus(), JobModel::ScanBtn_None);
        QVERIFY(c.alerts.isEmpty());

        // The new-preset buttons' menus offer the same entries, item n making entry n.
        Bundle::setMainBundlePath(bundle.path());
        QMenu outputMenu, jobMenu;
        c.createPanelMenu(&outputMenu, 1);
        c.createPanelMenu(&jobMenu, 2);
        // Emptied so that the next trigger leaves exactly one output to look at.
        c.appModel()->setOutputModel_List({});
        // The third item gives "File B", although that is the fourth entry of the stored list,
        // because the entry before it is not offered.
        outputMenu.actions()[2]->trigger();
        useTestBundle();
        QCOMPARE(titles(c.list(1)), QStringLiteral("File B"));
        QStringList texts;
        QList<int> tags;
        for (QAction* item : outputMenu.actions() + jobMenu.actions()) {
            texts << item->text();
            tags << VynUtilsMethod::viewTag(item);
        }
        QCOMPARE(texts, (QStringList{"File A", "Mail.plugin title", "File B", "File and gone", "Button 1"}));
        // The type sits in the high part, 1 for outputs and 2 for jobs, and the index starts from
        // 0 again in each menu.
        QCOMPARE(tags, (QList<int>{0x10000, 0x10001, 0x10002, 0x20000, 0x20001}));
        QCOMPARE(outputMenu.property("autoenablesItems").toBool(), false);
    }

    void jobFromTheSelection_data()
    {
        QTest::addColumn<int>("selectedInputs");
        QTest::addColumn<int>("selectedOutputs");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("message");
        QTest::newRow("one input, two outputs, step layout") << 1 << 2 << 0 << "";
        QTest::newRow("in the favourites layout") << 1 << 1 << 1 << "";
        QTest::newRow("no output") << 1 << 0 << 0 << "Err_NotSelectedOutput";
        QTest::newRow("no input") << 0 << 1 << 0 << "Err_NotSelectedInput";
    }

    void jobFromTheSelection()
    {
        QFETCH(int, selectedInputs);
        QFETCH(int, selectedOutputs);
        // Hides the function layout() within this test. The number is the main view's display
        // type, 0 for the steps and 1 for the favourites.
        QFETCH(int, layout);
        QFETCH(QString, message);
        MenuCntlr c;
        c.loadedPlugins << QStringLiteral("Mail.plugin");
        c.pluginSettings << QStringLiteral("Mail.plugin/m1");
        QList<InputModelPtr> ins{input("I0"), input("I1")};
        QList<OutputModelPtr> outs{output("O0", "Mail.plugin", "m1"), output("O1"), output("O2")};
        // Selects the first ones from the front, so O0 with its plug-in settings is part of every
        // selection that has an output.
        for (int i = 0; i < selectedInputs; ++i)
            ins[i]->setIsSelected(true);
        for (int i = 0; i < selectedOutputs; ++i)
            outs[i]->setIsSelected(true);
        c.appModel()->setInputModel_List(ins);
        c.appModel()->setOutputModel_List(outs);
        c.appModel()->setMainTopDispType(layout);
        c.createPanel(c.topButton(1033));
        // A selection without an input or an output makes no job and shows one message naming what
        // is missing.
        if (!message.isEmpty()) {
            QCOMPARE(c.list(2).size(), 0);
            QCOMPARE(c.alerts.size(), 1);
            QCOMPARE(c.alerts[0].msg, message);
            return;
        }
        QCOMPARE(c.list(2).size(), 1);
        auto made = std::dynamic_pointer_cast<JobModel>(c.list(2).first());
        QCOMPARE(made->dispTitle(), QStringLiteral("New Job"));
        QCOMPARE(made->jobInputModel_List().size(), selectedInputs);
        QCOMPARE(made->jobOutputModel_List().size(), selectedOutputs);
        // The job holds copies. With the same objects, an edit to the job would change the presets
        // of the steps.
        QVERIFY(made->jobInputModel_List()[0] != ins[0]);
        QCOMPARE(made->jobInputModel_List()[0]->dispTitle(), QStringLiteral("I0"));
        // The job's plug-in output has its own settings; editing it leaves the step's preset.
        const OutputModelPtr first = made->jobOutputModel_List()[0];
        QVERIFY(first != outs[0]);
        QVERIFY(first->pluginGUID() != QStringLiteral("m1") && !first->pluginGUID().isEmpty());
        first->setDispTitle(QStringLiteral("edited"));
        QCOMPARE(outs[0]->dispTitle(), QStringLiteral("O0"));
        // Only in the step layout does the top view change, with 1002 as the sender's tag and with
        // animation. In the favourites layout no call is expected.
        QCOMPARE(c.topCalls, layout == 0 ? QStringList{"updateMainTopDisplay 1002 anime"} : QStringList{});
        QCOMPARE(c.jobs->numberOfItems(), 1);
    }

    // Tag 0 is a valid request, the first input of the bundle's list, as the full-list test uses
    // it. A button that was never given a tag must therefore not be taken for it, and a null
    // sender has to be accepted too.
    void aSenderWithoutATagMakesNothing()
    {
        MenuCntlr c;
        QPushButton untagged;
        c.createPanel(&untagged);
        c.createPanel(nullptr);
        for (int kind = 0; kind < 3; ++kind)
            QCOMPARE(c.list(kind).size(), 0);
    }
};

QTEST_MAIN(TestIBViewMenu)
#include "tst_ibviewmenu.moc"
