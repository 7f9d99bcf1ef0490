// The main menu and the main window's view actions: titles by tag, which items a state
// and an open driver window allow, the Edit menu by focus, selecting odd and even pages,
// paging with the arrows and the page-number field (applied once typing pauses), and the
// driver windows' tie to the window under them while they are minimized.
#include "TestCntlr.h"
#include "FakeDesktopOpener.h"

#include "Bundle.h"
#include "ImageBrowserView.h"
#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PrefsCntlr.h"
#include "PreviewBaseView.h"
#include "QvCellButton.h"
#include "QvImageButtonCell.h"
#include "QvSlider.h"
#include "QvWindow.h"
#include "VynDeviceCntlr.h"
#include "VynUtilsMethod.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// The job carries one default input and one default output, so neither list is empty when a test
// launches in a scan state. Both models are fresh for each call, and no test shares a job with
// another.
JobModelPtr makeJob()
{
    auto job = std::make_shared<JobModel>();
    job->setJobInputModel_List({std::make_shared<InputModel>()});
    job->setJobOutputModel_List({std::make_shared<OutputModel>()});
    return job;
}

// Sees the pages the preview is asked for, and reaches the outlets a test stands in for.
class MenuCntlr : public TestCntlr {
public:
    QList<int> previewed;
    QList<int> fullSizePreviews;  // made with isFitSize off
    QElapsedTimer previewClock;   // once started, when each fit-size preview was made
    // Milliseconds since previewClock was started. Entries exist only for previews made while the
    // clock ran, so this list can be shorter than previewed and its indexes need not line up with
    // it.
    QList<qint64> previewedAt;
    // Records the request and makes no image: the base version is not called, so the two lists are
    // the only trace a preview leaves. A request lands in exactly one of them, chosen by
    // isFitSize.
    void createPreviewImage(int index, bool isFitSize) override
    {
        (isFitSize ? previewed : fullSizePreviews) << index;
        // An elapsed timer is invalid until start() is called, and its reading then means nothing.
        // Tests that do not time the paging leave it unstarted and get no entries.
        if (isFitSize && previewClock.isValid())
            previewedAt << previewClock.elapsed();
    }
    int frameChanges = 0;
    // Counts frame reports for the scan content view alone. Reports for other views are dropped,
    // so a test can equate the count with the number of preview switches it made.
    void viewFrameDidChange(QWidget* view) override
    {
        if (view == _Scan_ContentView)
            ++frameChanges;
    }

    // The scan screen's panes as the window lays them out: thumbnails and preview side by
    // side in the split view, the page arrows in their group, the fit button, the zoom
    // slider and the hide-preview button.
    struct Panes {
        QSplitter* split = nullptr;
        QWidget* thumbnailPane = nullptr;
        QWidget* previewPane = nullptr;
        ImageBrowserView* browser = nullptr;
        QWidget* pageNavigation = nullptr;
        QAbstractButton* fit = nullptr;
        QvSlider* slider = nullptr;
        QAbstractButton* hidePreview = nullptr;
    };
    // Needs a launched controller, since the panes are the window's own views and header controls,
    // looked up by tag. The returned pointers are borrowed: the tests neither delete them nor keep
    // them past the controller. Geometry, cell size and slider value are fixed here so that later
    // checks can use exact numbers.
    Panes buildScanPanes()
    {
        Panes p;
        QWidget* screen = _Scan_ContentView;
        screen->show();
        // The window's own split view, thumbnail browser and preview pane.
        MainWindowViews* views = mainWindowViews();
        p.split = views->scanSplitView();
        p.thumbnailPane = views->thumbnailSplitSubView();
        p.browser = views->preImageBrowser();
        p.browser->setCellSize(QSize(126, 126));
        p.browser->setIntercellSpacing(QSize(10, 10));
        p.previewPane = views->previewSplitSubView();
        // The 800 equals the 154 and 646 handed to the two panes below. QSplitter spreads any
        // difference, such as the handle's width, over its panes, so a test that needs the real
        // pane width measures it instead of assuming 154.
        p.split->setGeometry(0, 0, 800, 400);
        p.split->show();
        // Cells of 126 beside the preview: the pane less 28.
        p.split->setSizes({154, 646});
        // The header row's own controls.
        p.pageNavigation = VynUtilsMethod::itemInViewFromTag(screen, 4003)->parentWidget();
        p.fit = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(screen, 4007));
        p.slider = qobject_cast<QvSlider*>(VynUtilsMethod::itemInViewFromTag(screen, 4009));
        p.hidePreview = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(screen, 4011));
        // Starts at the low end of the preview's zoom range, which is 1 to 4 while the preview is
        // shown. In thumbnails-only mode the same slider holds a cell side instead.
        p.slider->setDoubleValue(1.0);
        // The controller works through this outlet, so it must be the very browser returned in the
        // panes. Otherwise a test would measure one browser while the controller changed another.
        _Scan_PreImage_IBView = p.browser;
        return p;
    }
    // Puts a test's own widget in place of the preset browser. Only the pointer is stored, so the
    // widget must live as long as the controller may look at it.
    void setInputBrowser(QWidget* w) { _InputPanel_IBView = w; }
    QWidget* thumbnailBrowser() const { return _Scan_PreImage_IBView; }
    QWidget* scanContentView() const { return _Scan_ContentView; }
};

// Brings the controller to a known start: the given state and page count, one empty thumbnail
// model per page, and page index 0 shown, or -1 without pages. With pages = 3 the list gets three
// models and the index is 0. fullSizePreviews and frameChanges are not reset here, so a test that
// reads the former clears it first.
void launch(MenuCntlr& c, int state = 0, int pages = 0)
{
    c.launchInState(state, pages, makeJob());
    QList<PanelModelPtr> thumbnails;
    for (int i = 0; i < pages; ++i)
        thumbnails << std::make_shared<PanelModel>();
    // The list goes in before the browser is refreshed and before an index is chosen, so that both
    // steps meet the full number of pages.
    c.setPreImageModel_List(thumbnails);
    c.updatePreImageIBViewByMainThread();
    c.setPreDisplayIndex(pages > 0 ? 0 : -1);
    // Cleared last, because the steps above may themselves ask for previews, log calls or raise
    // alerts. From here on the records hold only what the test causes.
    c.previewed.clear();
    c.clearLog();
    c.alerts.clear();
}

QList<int> selection(const MenuCntlr& c)
{
    return c.selectionIndexesOfPreImageIBView();
}

QPushButton* taggedButton(int tag)
{
    auto* button = new QPushButton;
    VynUtilsMethod::setViewTag(button, tag);
    return button;
}

}  // namespace

// Each test builds and launches its own MenuCntlr, so controller state does not carry over. Two
// things do outlive a controller: the main bundle's path and the static thumbnail zoom. Tests that
// depend on these set or restore them. Tests launched with pages finish with
// releaseImgInfoArray(false).
class TestMainMenu : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The menu titles, the application's name and
    // the help page are all taken from the bundle, so it has to be in place before a controller is
    // launched.
    void initTestCase() { useTestBundle(); }

    // Tags that are multiples of 100 stand for whole menus and the tags after them for the items
    // inside. The application's name is filled in when the test runs, so the rows do not depend on
    // it.
    void itemsAreTitledByTag_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("title");  // %1: the application's name
        QTest::newRow("application menu keeps the name") << 100 << "%1";
        QTest::newRow("about, with the name") << 101 << "About %1";
        QTest::newRow("preferences") << 102 << "Preferences…";
        QTest::newRow("hide, with the name") << 103 << "Hide %1";
        QTest::newRow("quit, with the name") << 106 << "Quit %1";
        QTest::newRow("edit menu") << 200 << "Edit";
        QTest::newRow("undo keeps its own title") << 201 << "Undo";
        QTest::newRow("redo keeps its own title") << 202 << "Redo";
        QTest::newRow("cut") << 203 << "Cut";
        QTest::newRow("delete") << 206 << "Delete";
        QTest::newRow("select all") << 207 << "Select All";
        QTest::newRow("window menu") << 300 << "Window";
        QTest::newRow("minimize") << 301 << "Minimize";
        QTest::newRow("zoom") << 302 << "Zoom";
        QTest::newRow("close") << 303 << "Close";
        QTest::newRow("bring all to front") << 304 << "Bring All to Front";
        QTest::newRow("help menu") << 400 << "Help";
        QTest::newRow("help, with the name") << 401 << "%1 Help";
    }

    void itemsAreTitledByTag()
    {
        QFETCH(int, tag);
        QFETCH(QString, title);
        MenuCntlr c;
        launch(c);
        QAction* item = c.mainMenuItemOfTag(tag);
        QVERIFY(item);
        // Uses replace() and not arg(), because most rows hold no %1 and arg() would print a
        // warning for each of them. "About %1" becomes "About " followed by the name, while "Cut"
        // passes unchanged.
        const QString expected = QString(title).replace(QLatin1String("%1"), VynUtilsMethod::appName());
        QCOMPARE(item->text(), expected);
        // A menu has two texts, its action's and its own title, and both must agree. Tag 200 is
        // checked twice this way; tag 203 leaves a remainder of 3 and has no submenu to look at.
        if (tag % 100 == 0)
            QCOMPARE(item->menu()->title(), expected);
    }

    // Help, where nothing can show it (no opener, or one that finds no browser) or where
    // the help is not installed, says so instead of doing nothing.
    void helpThatCannotBeShownSaysSo_data()
    {
        // The rows differ in where the attempt ends: no opener at all, an opener that runs but
        // reports failure, and a bundle without the help page, where the opener does not matter.
        // The first two name the page so that the user can open it by hand.
        QTest::addColumn<bool>("isInstalled");
        QTest::addColumn<fakeopener::Opener>("opener");
        QTest::addColumn<QString>("text");  // %1: the help page
        QTest::newRow("nothing to show it")
            << true << fakeopener::Opener::None
            << "The help could not be opened: no web browser or other program to show it was found. The help is the "
               "file %1.";
        QTest::newRow("the opener finds no browser")
            << true << fakeopener::Opener::XdgOpen
            << "The help could not be opened: xdg-open ended with exit status 3. The help is the file %1.";
        QTest::newRow("help not installed")
            << false << fakeopener::Opener::XdgOpen
            << "The help could not be found: Vynalis is not installed completely. Reinstall Vynalis.";
    }
    void helpThatCannotBeShownSaysSo()
    {
        QFETCH(bool, isInstalled);
        QFETCH(fakeopener::Opener, opener);
        QFETCH(QString, text);
        fakeopener::FakeDesktopOpener desktop(opener, 3);
        QVERIFY(desktop.isOk());
        MenuCntlr c;
        launch(c);
        // Worked out while the whole bundle is still the main one. After the swap below,
        // Bundle::main() would lead to the copy, where this page does not exist.
        const QString page = Bundle::main().resourcePath() + QStringLiteral("/VynalisHelp/index.html");
        QVERIFY(QFileInfo(page).isFile());
        // The same bundle without its help book.
        QTemporaryDir copy;
        if (!isInstalled) {
            const QString contents = copy.path() + QStringLiteral("/Vynalis.app/Contents");
            // The directories come first because QFile::copy does not create missing ones. The
            // Resources directory stays empty, so the copy has its property list but no help.
            QVERIFY(QDir().mkpath(contents + QStringLiteral("/Resources")));
            QVERIFY(QFile::copy(Bundle::main().contentsPath() + QStringLiteral("/Info.plist"),
                                contents + QStringLiteral("/Info.plist")));
            Bundle::setMainBundlePath(copy.path() + QStringLiteral("/Vynalis.app"));
        }
        // A failing check returns from the function at once, so the whole bundle is put back by a
        // guard and not by a last line. Being declared after the temporary directory, the guard
        // runs before that directory is removed, and the main bundle does not point at deleted
        // files.
        const auto restore = qScopeGuard([] { useTestBundle(); });
        QAction* help = c.mainMenuItemOfTag(401);
        QVERIFY(help);
        help->trigger();
        // Far more than a stand-in opener takes to answer.
        QTRY_COMPARE_WITH_TIMEOUT(c.alerts.size(), 1, 60000);
        const AlertCall& alert = c.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Error"));
        QCOMPARE(alert.btn1, QStringLiteral("OK"));
        // In the words of the whole bundle, which a stand-in without its files lacks.
        useTestBundle();
        // An alert arrives either with its finished text or with a key still to be looked up. A
        // null localizedMsg marks the second case, and the lookup then gives the sentence that is
        // compared.
        QCOMPARE(alert.localizedMsg.isNull() ? VynLocalizedString(alert.msg) : alert.localizedMsg,
                 QString(text).replace(QLatin1String("%1"), page));
    }

    void desktopMappingsOfTheApplicationMenu()
    {
        MenuCntlr c;
        launch(c);
        // With an empty name, the title rows would still pass on texts such as "About ", so the
        // name is checked here by itself.
        QVERIFY(!VynUtilsMethod::appName().isEmpty());
        // No desktop shows or hides other applications: those two items are left out.
        QVERIFY(!c.mainMenuItemOfTag(104));
        QVERIFY(!c.mainMenuItemOfTag(105));
        // Hide minimizes every window of ours.
        QWidget* window = c.mainWindow();
        QVERIFY(window->isVisible());
        c.mainMenuItemOfTag(103)->trigger();
        QVERIFY(window->isMinimized());
    }

    // Hide has no column, since it is expected to be enabled in all rows. States 101 and 203 take
    // away only Preferences, while an open driver, plug-in or setting window takes away Quit,
    // About and Preferences together, whatever the state.
    void validationByStateAndOpenWindows_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("prefs");
        QTest::newRow("main screen") << 0 << "" << true << true << true;
        QTest::newRow("scanning") << 101 << "" << true << true << false;
        QTest::newRow("outputs complete") << 203 << "" << true << true << false;
        QTest::newRow("driver window") << 0 << "driver" << false << false << false;
        QTest::newRow("driver window minimized") << 0 << "driverMinimized" << false << false << false;
        QTest::newRow("driver sub window") << 0 << "driverSub" << false << false << false;
        QTest::newRow("driver window during a scan") << 101 << "driver" << false << false << false;
        QTest::newRow("plug-in window") << 0 << "plugin" << false << false << false;
        QTest::newRow("setting popover") << 0 << "popover" << false << false << false;
    }

    void validationByStateAndOpenWindows()
    {
        QFETCH(int, state);
        QFETCH(QString, blocker);
        QFETCH(bool, quit);
        QFETCH(bool, about);
        QFETCH(bool, prefs);
        MenuCntlr c;
        launch(c, state, state ? 1 : 0);
        QWidget driver;
        QvWindow popover;
        // The windows are handed over through the setters and not by posted notifications, so
        // these rows test the menu's rules without the tie and the shield. A minimized driver
        // window has to block just as a visible one does.
        if (blocker == "driver" || blocker == "driverMinimized") {
            c.setZkMainWin(&driver);
            blocker == "driver" ? driver.show() : driver.showMinimized();
        } else if (blocker == "driverSub") {
            c.setZkSubWin(&driver);
            driver.show();
        } else if (blocker == "plugin") {
            c.setIsShowedPluginWin(true);
        } else if (blocker == "popover") {
            c.setSettingWindow(&popover);
            popover.show();
        }

        // As the open menu shows them, and as a shortcut on a closed menu is judged.
        QMenu* appMenu = c.mainMenuOfTag(100);
        // Opening the menu writes the enabled state into the items, while validateMenuItem answers
        // afresh. The loop below compares both with the same expectation, so the two ways cannot
        // drift apart.
        c.menuNeedsUpdate(appMenu);
        const QList<QPair<int, bool>> expected{{106, quit}, {101, about}, {102, prefs}, {103, true}};
        for (const auto& [tag, enabled] : expected) {
            QAction* item = c.mainMenuItemOfTag(tag);
            QVERIFY(item);
            QCOMPARE(item->isEnabled(), enabled);
            QCOMPARE(c.validateMenuItem(item), enabled);
        }
        // Closed again, the shortcuts reach the items, which judge again.
        QMetaObject::invokeMethod(appMenu, "aboutToHide");
        // Holds even in the rows where Quit was just disabled. A disabled action ignores its
        // shortcut, so closing the menu enables it again and the decision moves to the moment it
        // is triggered.
        QVERIFY(c.mainMenuItemOfTag(106)->isEnabled());
        // Enabled does not mean it goes through. On the main screen this gives one exit call. With
        // a driver window the trigger is judged again and gives none. In state 101 the item
        // validates as enabled, yet the count stays 0.
        c.mainMenuItemOfTag(106)->trigger();
        // During a scan the quit is refused with the scan's message.
        QCOMPARE(c.exitCalls, quit && state != 101 ? 1 : 0);
        c.setIsShowedPluginWin(false);
        c.releaseImgInfoArray(false);
    }

    void closeFollowsTheKeyWindow()
    {
        MenuCntlr c;
        launch(c);
        QAction* close = c.mainMenuItemOfTag(303);
        // Activation is granted by the window system and may come later, hence the retrying check
        // that follows. Judging Close before the window is active would test the wrong situation.
        QApplication::setActiveWindow(c.mainWindow());
        QTRY_VERIFY(c.mainWindow()->isActiveWindow());
        QVERIFY(c.validateMenuItem(close));
        QWidget driver;
        c.setZkMainWin(&driver);
        driver.show();
        QVERIFY(!c.validateMenuItem(close));
        // The driver window is taken out before the second half. Left in place, it would by itself
        // make Close invalid, and the check with a foreign active window would prove nothing.
        c.setZkMainWin(nullptr);
        // Neither the main window, About nor the preferences is key: nothing to close.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(other.isActiveWindow());
        QVERIFY(!c.validateMenuItem(close));
    }

    // Window › Close's key, pressed in the window in front: that window goes; the main
    // window (and with it the program) only when it is the one in front.
    void theCloseKeyClosesTheWindowInFront_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("mainInFront");
        QTest::newRow("preferences") << "prefs" << false;
        QTest::newRow("about") << "about" << false;
        QTest::newRow("main window") << "" << true;
        QTest::newRow("main window before the preferences") << "prefs" << true;
        QTest::newRow("main window before about") << "about" << true;
    }
    void theCloseKeyClosesTheWindowInFront()
    {
        // The keys go through real key events to the window in front, so activation, shortcut
        // lookup and the menu item's action are tested together. Closing the main window shows up
        // as one recorded exit call, while closing a panel must leave that count at 0.
        QFETCH(QString, opened);
        QFETCH(bool, mainInFront);
        MenuCntlr c;
        launch(c);
        QWidget* main = c.mainWindow();
        main->show();
        main->activateWindow();
        // Without activation no window is in front and the keys have no defined target, so the
        // test is skipped instead of reported as failed.
        if (!QTest::qWaitForWindowActive(main))
            QSKIP("this platform does not activate windows");
        // Becomes null by itself if the window is destroyed, which is what the final check before
        // hide() relies on.
        QPointer<QWidget> other;
        if (opened == "prefs") {
            QTest::keySequence(main, QKeySequence(Qt::CTRL | Qt::Key_Comma));
            other = c.prefsCntlr() ? c.prefsCntlr()->prefsPanel() : nullptr;
        } else if (opened == "about") {
            c.mainMenuItemOfTag(101)->trigger();
            other = c.aboutWindow();
        }
        if (opened.size()) {
            QVERIFY(other);
            QVERIFY(QTest::qWaitForWindowActive(other));
        }
        // The panel stays open behind the main window here, so these rows show that the window in
        // front decides and not the one opened last.
        if (mainInFront && other) {
            main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main));
        }
        // Both the target and the key are read at this moment: the window that is active after the
        // switching above, and the shortcut the menu item actually carries.
        QTest::keySequence(QApplication::activeWindow(), c.mainMenuItemOfTag(303)->shortcut());
        if (mainInFront) {
            QTRY_COMPARE(c.exitCalls, 1);
        } else {
            QTRY_VERIFY(!other->isVisible());
            // Gives a wrongly triggered close of the main window time to arrive. Without the pause
            // the two checks for "nothing happened" could pass simply by being too early.
            QTest::qWait(50);
            QVERIFY(main->isVisible());
            QCOMPARE(c.exitCalls, 0);
        }
        if (other)
            other->hide();
    }

    void openingAnyMenuEndsAutoQuit_data()
    {
        QTest::addColumn<int>("menuTag");
        QTest::newRow("application") << 100;
        QTest::newRow("edit") << 200;
        QTest::newRow("window") << 300;
        QTest::newRow("help") << 400;
    }

    void openingAnyMenuEndsAutoQuit()
    {
        // The flag is set first and must be cleared by the update of whichever menu is opened,
        // including Help, whose items need no validation in this test.
        QFETCH(int, menuTag);
        MenuCntlr c;
        launch(c);
        c.setIsAutoCloseApp(true);
        c.menuNeedsUpdate(c.mainMenuOfTag(menuTag));
        QVERIFY(!c.isAutoCloseApp());
    }

    void editMenuFollowsTheFocus_data()
    {
        // Items 201 to 206 act on text and share one expectation. Select All is apart from them
        // because it also works on thumbnails, which is why the last row has false and then true.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("editing");    // 201 to 206
        QTest::addColumn<bool>("selectAll");  // 207
        QTest::newRow("a text field") << "field" << true << true;
        QTest::newRow("a preset browser") << "panel" << false << false;
        QTest::newRow("the thumbnails") << "thumbnails" << false << true;
    }

    void editMenuFollowsTheFocus()
    {
        QFETCH(QString, focus);
        QFETCH(bool, editing);
        QFETCH(bool, selectAll);
        MenuCntlr c;
        launch(c);
        // The field and the list become children of this view, which deletes them with the window,
        // so the test does not.
        QWidget* content = c.mainWindow()->findChild<QWidget*>(QStringLiteral("ContentView"));
        auto* field = new QLineEdit(content);
        auto* panel = new QListWidget(content);
        // Makes the list the controller's preset browser. It is the outlet that gives it this
        // role, not its class.
        c.setInputBrowser(panel);
        field->show();
        panel->show();
        QWidget* thumbnails = c.thumbnailBrowser();
        if (focus == "thumbnails") {
            // The scan screen's browser, as the window has it while pages are shown.
            thumbnails->window()->show();
            c.scanContentView()->show();
            thumbnails->show();
        }
        QWidget* target = focus == "field" ? field : focus == "panel" ? static_cast<QWidget*>(panel) : thumbnails;
        target->setFocus();
        // Checks the precondition: had the focus landed elsewhere, the results below would belong
        // to another row. focusWidget() is what the window remembers for itself, so the window
        // need not be the active one.
        QCOMPARE(c.mainWindow()->focusWidget(), target);

        c.menuNeedsUpdate(c.mainMenuOfTag(200));
        for (int tag = 201; tag <= 206; ++tag)
            QCOMPARE(c.mainMenuItemOfTag(tag)->isEnabled(), editing);
        QCOMPARE(c.mainMenuItemOfTag(207)->isEnabled(), selectAll);
    }

    void selectAllOddEven_data()
    {
        // Pages count from 1 and indexes from 0, so odd pages have even indexes: pages 1, 3 and 5
        // are 0, 2 and 4. Where a tag matches no page, the earlier selection stays, which keeps
        // the expected lists from being empty.
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QList<int>>("selected");  // indexes; the first page stays alone if none
        QTest::newRow("all of five") << 5 << 4000 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("odd of five: pages 1, 3, 5") << 5 << 4001 << QList<int>{0, 2, 4};
        QTest::newRow("even of five: pages 2, 4") << 5 << 4002 << QList<int>{1, 3};
        QTest::newRow("even of one: none, selection kept") << 1 << 4002 << QList<int>{0};
        QTest::newRow("odd of one") << 1 << 4001 << QList<int>{0};
        QTest::newRow("another tag selects nothing") << 4 << 4003 << QList<int>{0};
    }

    void selectAllOddEven()
    {
        QFETCH(int, pages);
        QFETCH(int, tag);
        QFETCH(QList<int>, selected);
        MenuCntlr c;
        launch(c, 103, pages);
        // launch() only sets the page shown. This call, with no sender, turns that page into a
        // selection, so the rows that expect "selection kept" have something to keep.
        c.changeSelectScanImage(nullptr);
        QCOMPARE(selection(c), QList<int>{0});
        std::unique_ptr<QPushButton> button(taggedButton(tag));
        c.changeMultiSelectScanImage(button.get());
        // The expected list is used twice, as the selection and, by its last entry, as the page
        // shown: {1, 3} means index 3 is displayed. last() needs at least one entry, so a new row
        // must not have an empty list.
        QCOMPARE(selection(c), selected);
        // The newest selected page is the one shown.
        QCOMPARE(c.preDisplayIndex(), selected.last());
        c.releaseImgInfoArray(false);
    }

    void selectingWithoutPagesDoesNothing()
    {
        // With no pages there is no index to select or show, so the request must end without a
        // selection and without asking for a preview.
        MenuCntlr c;
        launch(c);
        std::unique_ptr<QPushButton> button(taggedButton(4000));
        c.changeMultiSelectScanImage(button.get());
        QCOMPARE(selection(c), QList<int>());
        QVERIFY(c.previewed.isEmpty());
    }

    void pagingTargets_data()
    {
        // The columns from and shown are indexes, typed is a page number: "3" leads to index 2.
        // Numbers outside the range are clamped, so with five pages "99" gives index 4 and "-2"
        // gives 0.
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("shown");  // -1: no page
        QTest::newRow("following") << 5 << 1 << 4006 << "" << 2;
        QTest::newRow("following on the last page stays") << 5 << 4 << 4006 << "" << 4;
        QTest::newRow("previous") << 5 << 3 << 4003 << "" << 2;
        QTest::newRow("previous on the first page stays") << 5 << 0 << 4003 << "" << 0;
        QTest::newRow("field: page 3") << 5 << 0 << 4004 << "3" << 2;
        QTest::newRow("field: 0 shows the first") << 5 << 3 << 4004 << "0" << 0;
        QTest::newRow("field: negative shows the first") << 5 << 3 << 4004 << "-2" << 0;
        QTest::newRow("field: above the count shows the last") << 5 << 0 << 4004 << "99" << 4;
        QTest::newRow("field: empty shows the first") << 5 << 2 << 4004 << "" << 0;
        QTest::newRow("another control keeps the page") << 5 << 2 << 4011 << "" << 2;
        QTest::newRow("no pages: field cleared") << 0 << -1 << 4004 << "3" << -1;
    }

    void pagingTargets()
    {
        QFETCH(int, pages);
        QFETCH(int, from);
        QFETCH(int, tag);
        QFETCH(QString, typed);
        QFETCH(int, shown);
        MenuCntlr c;
        launch(c, 103, pages);
        auto* field = qobject_cast<QLineEdit*>(VynUtilsMethod::itemInViewFromTag(c.scanContentView(), 4004));
        QVERIFY(field);
        // The page shown is the one selected, as after a click on it.
        field->setText(QString::number(from + 1));
        // Goes through the page field so that the selection and the page shown start out equal. In
        // the row without pages, from is -1, the field gets "0" and the index stays -1.
        c.changeSelectScanImage(field);
        QCOMPARE(c.preDisplayIndex(), from);
        // Reaching the start page may itself have made a preview, which must not count towards the
        // step under test.
        c.previewed.clear();
        std::unique_ptr<QPushButton> button(taggedButton(tag));
        // The arrows and the other control are known by their tag, so a bare button will do. The
        // field row passes the window's real field, because the page number comes from its text.
        QObject* sender = button.get();
        if (tag == 4004) {
            field->setText(typed);
            sender = field;
        }
        c.changeSelectScanImage(sender);
        QCOMPARE(c.preDisplayIndex(), shown);
        if (pages == 0) {
            QCOMPARE(field->text(), QString());
            QVERIFY(c.previewed.isEmpty());
        } else {
            QCOMPARE(selection(c), QList<int>{shown});
            // The field shows the page, and the preview was made once, only for a new page.
            QCOMPARE(field->text(), QString::number(shown + 1));
            // Staying on a page must not make its preview again: "following" from index 4 of five
            // pages expects an empty list, from index 1 it expects {2}.
            QCOMPARE(c.previewed, shown == from ? QList<int>() : QList<int>{shown});
        }
        c.releaseImgInfoArray(false);
    }

    void pageFieldAppliesOnceTypingPauses()
    {
        MenuCntlr c;
        launch(c, 103, 5);
        auto* field = qobject_cast<QLineEdit*>(VynUtilsMethod::itemInViewFromTag(c.scanContentView(), 4004));
        QVERIFY(field);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("9"));
        // The first key's second passes with the loop held, so that its change is due
        // however long the machine takes: the next keys must replace it.
        QThread::msleep(AppMainCntlr::kPageNumberApplyDelayMs + 100);
        // The change for "9" is due by now but cannot run, as no event loop has turned since the
        // key. Had it been applied, the page would be the last one, index 4.
        QCOMPARE(c.preDisplayIndex(), 0);
        // Each key starts the second again.
        c.previewClock.start();
        // The clock starts before the keys, so the time measured is never shorter than the wait
        // after the last key. A slow machine only lengthens it, which makes a lower bound the
        // right check.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("3"));
        QTRY_COMPARE_WITH_TIMEOUT(c.preDisplayIndex(), 2, 30000);
        // One entry shows that neither the "9" nor the empty field after the Backspace was applied
        // on its own. They would have led to index 4 and index 0.
        QCOMPARE(c.previewed, QList<int>{2});
        QCOMPARE(c.previewedAt.size(), 1);
        QVERIFY2(c.previewedAt.first() >= AppMainCntlr::kPageNumberApplyDelayMs,
                 qPrintable(QString::number(c.previewedAt.first())));
        QCOMPARE(selection(c), QList<int>{2});

        // Return goes there at once, and what was pending is dropped.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("5"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(c.preDisplayIndex(), 4);
        // Waits past the one-second delay, so that any change still pending would have come due
        // before the list is compared.
        QTest::qWait(1200);
        // The extra parentheses are needed: QCOMPARE is a macro, and the comma between 2 and 4
        // would otherwise split its arguments.
        QCOMPARE(c.previewed, (QList<int>{2, 4}));
        c.releaseImgInfoArray(false);
    }

    void zoomSliderAndFit_data()
    {
        // sliderValue is what the test sets when the slider is the sender, and what it expects to
        // find afterwards in all rows. With thumbnails only, the slider's number is a cell side,
        // so 200.0 changes the cells and the scale stays 2.0.
        QTest::addColumn<bool>("thumbnailsOnly");
        QTest::addColumn<float>("scaleBefore");
        QTest::addColumn<QString>("sender");  // slider, fit, none
        QTest::addColumn<double>("sliderValue");
        QTest::addColumn<float>("scaleAfter");
        QTest::addColumn<bool>("fullSize");   // the full-size preview was made
        QTest::addColumn<float>("cellSize");  // the thumbnails' side after it
        QTest::newRow("first step up keeps the fitted image") << false << 1.0f << "slider" << 1.25 << 1.25f << false
                                                              << 126.0f;
        QTest::newRow("the next step makes the full-size one") << false << 1.25f << "slider" << 1.5 << 1.5f << true
                                                               << 126.0f;
        QTest::newRow("fit goes back to 1") << false << 2.0f << "fit" << 1.0 << 1.0f << false << 126.0f;
        QTest::newRow("reset") << false << 3.0f << "none" << 1.0 << 1.0f << false << 126.0f;
        QTest::newRow("thumbnails only: the slider sizes the cells") << true << 2.0f << "slider" << 200.0 << 2.0f
                                                                     << false << 200.0f;
        QTest::newRow("thumbnails only: fit does nothing") << true << 2.0f << "fit" << 126.0 << 2.0f << false
                                                           << 126.0f;
    }

    void zoomSliderAndFit()
    {
        QFETCH(bool, thumbnailsOnly);
        QFETCH(float, scaleBefore);
        QFETCH(QString, sender);
        QFETCH(double, sliderValue);
        QFETCH(float, scaleAfter);
        QFETCH(bool, fullSize);
        QFETCH(float, cellSize);
        MenuCntlr c;
        launch(c, 103, 3);
        MenuCntlr::Panes p = c.buildScanPanes();
        // The pane starts out shown, so a single switch hides it. This comes before the scale is
        // set, because switching also changes the slider's range and value.
        if (thumbnailsOnly)
            c.switchPreviewDisplay(p.hidePreview);
        QCOMPARE(c.isPreviewPaneHidden(), thumbnailsOnly);
        c.setPreDisplayIndex(1);
        // Controller and preview view each hold a scale. Both get the same one, so a difference
        // after changeScale comes from that call.
        c.setPreviewScale(scaleBefore);
        c.previewView()->setScaleValue(scaleBefore);
        c.fullSizePreviews.clear();
        if (sender == "slider") {
            p.slider->setDoubleValue(sliderValue);
            c.changeScale(p.slider);
        } else {
            c.changeScale(sender == "fit" ? static_cast<QObject*>(p.fit) : nullptr);
        }
        // Going from 1.25 to 1.5 has to reach the controller, the view and the slider, and asks
        // for one full-size preview of index 1, the page set above. Going from 1.0 to 1.25 changes
        // the same three but asks for none.
        QCOMPARE(c.previewScale(), scaleAfter);
        QCOMPARE(c.previewView()->scaleValue(), scaleAfter);
        QCOMPARE(p.slider->doubleValue(), sliderValue);
        QCOMPARE(c.fullSizePreviews, fullSize ? QList<int>{1} : QList<int>());
        QCOMPARE(p.browser->cellSize(), QSize(int(cellSize), int(cellSize)));
        QCOMPARE(c.previewCellSize(), cellSize);
        c.releaseImgInfoArray(false);
    }

    void thumbnailsOnlyKeepsItsZoomForTheRun()
    {
        // The zoom is static and survives from earlier tests. Zero puts it back to the state
        // before any switch, which the check of the first computed zoom depends on.
        AppMainCntlr::setPreImageIBViewZoom(0.0f);
        MenuCntlr c;
        launch(c, 103, 3);
        MenuCntlr::Panes p = c.buildScanPanes();
        const int paneWidth = p.thumbnailPane->width();
        QVERIFY(paneWidth > 150 && paneWidth < 250);

        c.switchPreviewDisplay(p.hidePreview);
        QVERIFY(p.previewPane->isHidden());
        // The width from before the switch is kept by the controller, and showing the preview
        // again restores it, as checked further down.
        QCOMPARE(c.scanThumbnailView_W(), float(paneWidth));
        QVERIFY(p.thumbnailPane->width() > 700);
        // The first time the zoom comes from the cell, its spacing and the pane's width.
        const float first = AppMainCntlr::preImageIBViewZoom();
        // The cell side plus its spacing on both sides, divided by the widened pane. At a width of
        // 800 that would be (126 + 20) / 800 = 0.1825. The division uses the measured width.
        QCOMPARE(first, float(126 + 2 * 10) / float(p.thumbnailPane->width()));
        QVERIFY(p.pageNavigation->isHidden());
        QVERIFY(p.fit->isHidden());
        // The slider changes its meaning here: its range is now in cell sides and its value is the
        // current side of 126, no longer the preview's scale.
        QCOMPARE(p.slider->minValue(), 39.0);
        QCOMPARE(p.slider->maxValue(), 386.0);
        QCOMPARE(p.slider->altIncrementValue(), 5.0);
        QCOMPARE(p.slider->doubleValue(), 126.0);
        QCOMPARE(p.hidePreview->toolTip(), QStringLiteral("Show Preview"));
        // The tip the image button shows is its cell's.
        QCOMPARE(static_cast<QvCellButton*>(p.hidePreview)->cellAs<QvImageButtonCell>()->toolTipString(),
                 QStringLiteral("Show Preview"));
        // One report for each switch, so the count is 1 here and 3 after the third switch at the
        // end.
        QCOMPARE(c.frameChanges, 1);

        // The user sizes the cells, then shows the preview again.
        p.slider->setDoubleValue(200.0);
        c.changeScale(p.slider);
        // Read before switching back, because showing the preview lays the browser out again and
        // its zoom would then no longer be the one the user left.
        const double left = p.browser->zoomValue();
        c.switchPreviewDisplay(p.hidePreview);
        QVERIFY(!p.previewPane->isHidden());
        QCOMPARE(AppMainCntlr::preImageIBViewZoom(), float(left));
        QCOMPARE(p.thumbnailPane->width(), paneWidth);
        QVERIFY(!p.pageNavigation->isHidden());
        QVERIFY(!p.fit->isHidden());
        QCOMPARE(p.slider->minValue(), 1.0);
        QCOMPARE(p.slider->maxValue(), 4.0);
        QCOMPARE(p.slider->altIncrementValue(), 0.05);
        // Sizing the cells must not leak into the preview: the slider returns to the preview's own
        // scale, not to 200.
        QCOMPARE(p.slider->doubleValue(), double(c.previewScale()));
        QCOMPARE(p.hidePreview->toolTip(), QStringLiteral("Hide Preview"));

        // Later switches restore the zoom the browser had, not the first one.
        c.switchPreviewDisplay(p.hidePreview);
        QCOMPARE(AppMainCntlr::preImageIBViewZoom(), float(left));
        // Makes the comparison above meaningful. If the two zooms were equal, restoring the wrong
        // one would go unnoticed.
        QVERIFY(AppMainCntlr::preImageIBViewZoom() != first);
        QCOMPARE(p.browser->cellSize(), QSize(200, 200));
        QCOMPARE(c.frameChanges, 3);
        c.releaseImgInfoArray(false);
    }

    void theShownPageStaysInSightAcrossThumbnailsOnly()
    {
        MenuCntlr c;
        launch(c, 103, 40);
        MenuCntlr::Panes p = c.buildScanPanes();
        // Index 33 lies far outside the first view. With one column of 126 cells and a spacing of
        // 10, it begins at roughly 33 × 136 = 4488 in a pane 400 high, so it is in sight only if
        // the controller scrolls to it.
        c.setPreDisplayIndex(33);
        for (int step = 0; step < 2; ++step) {
            c.switchPreviewDisplay(p.hidePreview);
            // Step 0 hides the preview and step 1 shows it again. Both change the number of
            // columns, which moves the item, and the check retries because layout and scrolling
            // may finish in the event loop.
            QTRY_VERIFY2(p.browser->visibleRect().contains(p.browser->itemFrameAtIndex(33)),
                         step == 0 ? "thumbnails only" : "preview back");
        }
        c.releaseImgInfoArray(false);
    }

    void scrollWheelZoomMovesTheSlider()
    {
        MenuCntlr c;
        launch(c, 103, 1);
        MenuCntlr::Panes p = c.buildScanPanes();
        // Changes the view alone, as a wheel zoom does. The slider follows through the
        // notification posted next, which carries the view as its object, and has to end at 2.5
        // without a call to changeScale.
        c.previewView()->setScaleValue(2.5f);
        NotificationCenter::defaultCenter().post(AppMainCntlr::ScrollWheelDidChange,
                                                 dynamic_cast<QWidget*>(c.previewView()));
        QCOMPARE(p.slider->doubleValue(), 2.5);
        c.releaseImgInfoArray(false);
    }

    void driverWindowGoneWithoutItsHideIsForgotten()
    {
        MenuCntlr c;
        launch(c);
        // With this flag set, a shown driver window is tied to the window under it. The last test
        // leaves the flag alone and gets a window that is recorded but not tied.
        c.deviceCntlr()->setIsOpenScnPanel(true);
        auto* driver = new QWidget;
        NotificationCenter::defaultCenter().post(AppMainCntlr::ShowZKWindowNotification, driver);
        QCOMPARE(c.zkMainWin(), driver);
        QVERIFY(QvWindow::shieldWindow(c.mainWindow()));
        QVERIFY(!c.validateMenuItem(c.mainMenuItemOfTag(106)));

        // The window goes without a Hide notification, so its destruction alone has to clear the
        // record, the modal state and the shield. Otherwise Quit would stay disabled for good,
        // which the checks after this line rule out.
        delete driver;
        QVERIFY(!c.isOpenZKWin());
        QVERIFY(!c.isModalWindow());
        QVERIFY(!QvWindow::shieldWindow(c.mainWindow()));
        QVERIFY(c.validateMenuItem(c.mainMenuItemOfTag(106)));
        QVERIFY(c.terminate());
        QCOMPARE(c.exitCalls, 1);
        c.deviceCntlr()->setIsOpenScnPanel(false);
    }

    void minimizedDriverWindowKeepsTheShieldAndComesBackOnce_data()
    {
        // The tie must return with whichever window comes back first, not only with the driver's
        // own, so the same steps run for both.
        QTest::addColumn<QString>("returning");
        QTest::newRow("the driver's window comes back") << "driver";
        QTest::newRow("another window comes back") << "other";
    }

    void minimizedDriverWindowKeepsTheShieldAndComesBackOnce()
    {
        QFETCH(QString, returning);
        MenuCntlr c;
        launch(c);
        c.deviceCntlr()->setIsOpenScnPanel(true);
        QWidget driver;
        QWidget other;
        other.show();
        NotificationCenter& nc = NotificationCenter::defaultCenter();
        nc.post(AppMainCntlr::ShowZKWindowNotification, &driver);
        QvWindow* main = c.mainWindow();
        QCOMPARE(QvWindow::behindWindow(&driver), main);

        driver.showMinimized();
        // The tie ends, the window under it stays shielded.
        QVERIFY(!QvWindow::behindWindow(&driver));
        QVERIFY(QvWindow::shieldWindow(main));
        QVERIFY(c.isModalWindow());

        // Both windows are minimized now, so either can be the one that returns, and the driver
        // window can still be minimized when the tie comes back.
        other.showMinimized();
        if (returning == "driver") {
            driver.showNormal();
        } else {
            other.showNormal();
        }
        QCOMPARE(QvWindow::behindWindow(&driver), main);
        QCOMPARE(main->modalWindows(), QList<QWidget*>{&driver});
        // A later return does not tie it a second time, not even over another parent,
        // which would stay shielded after the driver's hide.
        QvWindow popover;
        // An open setting window would be the next candidate to sit under the driver window. A
        // second tie would therefore show up in the popover's list, which has to stay empty.
        c.setSettingWindow(&popover);
        popover.show();
        other.showMinimized();
        other.showNormal();
        QCOMPARE(main->modalWindows(), QList<QWidget*>{&driver});
        QVERIFY(popover.modalWindows().isEmpty());

        // Its hide leaves nothing behind.
        nc.post(AppMainCntlr::HideZKWindowNotification, &driver);
        QVERIFY(!c.isOpenZKWin());
        QVERIFY(main->modalWindows().isEmpty());
        QVERIFY(!QvWindow::shieldWindow(main));
        QVERIFY(!QvWindow::shieldWindow(&popover));
        // The popover is destroyed before the controller, as it was declared later, so the
        // controller lets go of it first.
        c.setSettingWindow(nullptr);
        c.deviceCntlr()->setIsOpenScnPanel(false);
    }

    void driverWindowHiddenWhileMinimizedLeavesNoShield()
    {
        MenuCntlr c;
        launch(c);
        c.deviceCntlr()->setIsOpenScnPanel(true);
        QWidget driver;
        QWidget other;
        other.show();
        NotificationCenter& nc = NotificationCenter::defaultCenter();
        nc.post(AppMainCntlr::ShowZKWindowNotification, &driver);
        QvWindow* main = c.mainWindow();
        // Another window's minimize leaves the tie as it is.
        other.showMinimized();
        QCOMPARE(main->modalWindows(), QList<QWidget*>{&driver});
        other.showNormal();

        // Minimizing ends the tie but leaves the shield on the main window. The Hide that follows
        // finds no tie to undo and must still lift the shield, or the window would stay blocked.
        driver.showMinimized();
        QVERIFY(QvWindow::shieldWindow(main));
        nc.post(AppMainCntlr::HideZKWindowNotification, &driver);
        QVERIFY(!c.isOpenZKWin());
        QVERIFY(!QvWindow::shieldWindow(main));
        QVERIFY(c.validateMenuItem(c.mainMenuItemOfTag(106)));
        c.deviceCntlr()->setIsOpenScnPanel(false);
    }

    void driverWindowDuringAScanIsRecordedNotTied()
    {
        MenuCntlr c;
        launch(c);
        QWidget driver;
        // The open-panel flag is not set in this test. The window is still recorded, which is
        // enough to refuse Quit, but nothing is put under it.
        NotificationCenter::defaultCenter().post(AppMainCntlr::ShowZKWindowNotification, &driver);
        driver.show();
        QCOMPARE(c.zkMainWin(), &driver);
        QVERIFY(!QvWindow::behindWindow(&driver));
        // Coming back from minimized is the point where a tied window is tied again. One that was
        // never tied must not gain a tie this way.
        driver.showMinimized();
        driver.showNormal();
        QVERIFY(!QvWindow::behindWindow(&driver));
        QVERIFY(!c.validateMenuItem(c.mainMenuItemOfTag(106)));
        NotificationCenter::defaultCenter().post(AppMainCntlr::HideZKWindowNotification, &driver);
        QVERIFY(c.validateMenuItem(c.mainMenuItemOfTag(106)));
    }
};

// Provides a main() with a QApplication, which the widgets need. The class with Q_OBJECT is
// declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
