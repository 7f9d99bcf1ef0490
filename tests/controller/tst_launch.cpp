// Start-up: the settings-version gate before anything reads the defaults, the main
// window's saved or default frame and its limits, the split panes (fitted to the bundled
// panels at the first start, else as the user left them), a hidden button start, the
// first-run navigation and the older-edition import question.
#include "TestCntlr.h"

#include "AppModel.h"
#include "Archiver.h"
#include "Bundle.h"
#include "JobModel.h"
#include "MainWindowViews.h"
#include "PanelIBView.h"
#include "PropertyList.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

// Two screens side by side: 1920 x 1080 and, to its right, 1280 x 1024.
const QRect kScreen1(0, 0, 1920, 1080);
// QRect spans 0 to 1919 for the first screen, so x 1920 is the second screen's first column and
// the two never overlap. Both rectangles must match the screen list that main() writes, because
// the expected frames in savedFrame are worked out from them.
const QRect kScreen2(1920, 0, 1280, 1024);

// Gives the import tests an old settings file of their own by overriding the path the controller
// asks for. The path is empty until a test sets legacyPath, which it must do before it calls
// checkImportLegacyData.
class LaunchCntlr : public TestCntlr {
public:
    QString legacyPath;
    QString filePathOfLegacyData() const override { return legacyPath; }
};

// Takes a controller through start-up as far as applicationWillFinishLaunching and stops there.
// Tests that need the rest call applicationDidFinishLaunching themselves, so they can change the
// application state or look at the window between the two.
void launch(TestCntlr& c, int launchType = 0, quint32 btnStatus = 0, bool hideByButton = false)
{
    c.init();
    // The launch type and button status go in after init() but before the nib is loaded, so that
    // the later steps already find them when they decide whether a button started the program.
    c.setLaunchType(launchType);
    c.setBtnStatus(btnStatus);
    // Only true is written. With false the preference keeps whatever init() gave it, which is the
    // default on the empty settings most tests begin with.
    if (hideByButton)
        c.prefsModel()->setIsHideAppStartFromButton(true);
    c.loadMainNib();
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
}

bool onOneScreen(const QRect& r)
{
    // The whole rectangle must lie within a single screen. A 900 wide window at x 1500 ends at
    // 2399, so it fails here although every part of it is on some screen.
    return kScreen1.contains(r) || kScreen2.contains(r);
}

// Writes the settings of an older edition into dir and returns the path. With valid false the file
// exists but holds plain text, which tests a failed read rather than a missing file.
QString writeLegacyFile(const QString& dir, bool valid)
{
    const QString path = dir + "/legacy.plist";
    // Of the three job entries only the last has any content. legacyImportQuestion expects the job
    // list to grow by exactly one, so the two empty entries must be passed over on import.
    QVariantMap jobs{{"0", QVariantMap()}, {"1", QVariantMap()},
                     {"2", QVariantMap{{"JLMdlJList_TitleKey", "Old job"}, {"JLMdlJList_ScanBtnStatusKey", 2}}}};
    // The job dictionary is archived into one value, while the two preferences are stored plainly.
    // Their values, false and true, are what legacyImportQuestion looks for in the preferences
    // model after a successful import.
    QVariantMap legacy{{"PrefsIsVYNResidingKey", false},
                       {"PrefsIsShowPlugInScanKey", true},
                       {"MainJobJLMdlKey", *archiver::encode(jobs)}};
    if (valid) {
        plist::writeFile(path, legacy);
    } else {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not a property list");
    }
    return path;
}

// The panels of browser that its viewport does not show whole, or that the window cuts.
QStringList panelsNotWhollyInView(const PanelIBView* browser)
{
    // The visible part and the item frames are both in the browser's content coordinates, so they
    // can be compared directly however far the pane is scrolled. The window rectangle starts at
    // 0,0 in the window's own coordinates and needs the mapping below.
    const QRect visible = browser->visibleRect();
    const QRect window = browser->window()->rect();
    QStringList cut;
    for (int i = 0; i < browser->numberOfItems(); ++i) {
        const QRect frame = browser->itemFrameAtIndex(i);
        // The panel's corner goes from content to viewport to window coordinates, and its size is
        // unchanged. Without this second test a panel could count as whole in a viewport that
        // itself reaches past the window's edge.
        const QRect inWindow(browser->viewport()->mapTo(browser->window(), browser->contentToViewport(frame.topLeft())),
                             frame.size());
        if (!visible.contains(frame) || !window.contains(inWindow))
            cut << QString::number(i);
    }
    return cut;
}

// The panels of browser that show in part: cut by its viewport's edge.
QStringList panelsCut(const PanelIBView* browser)
{
    const QRect visible = browser->visibleRect();
    QStringList cut;
    for (int i = 0; i < browser->numberOfItems(); ++i) {
        const QRect frame = browser->itemFrameAtIndex(i);
        // A panel that is wholly scrolled out does not count as cut. With rows 0 to 299 visible, a
        // panel covering 280 to 359 is reported and one covering 300 to 379 is not.
        if (frame.intersects(visible) && !visible.contains(frame))
            cut << QString::number(i);
    }
    return cut;
}

// Drags the divider of split dy down (up where negative) as the user does; false where
// none is shown.
bool dragDivider(QSplitter* split, int dy)
{
    // QSplitter keeps a hidden handle at index 0, so the divider between the first and second pane
    // is handle 1. The pointer is null where the splitter has fewer than two panes.
    QSplitterHandle* handle = split->handle(1);
    if (!handle || !handle->isVisible())
        return false;
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    // Mouse positions are relative to the handle, not to the splitter. The move therefore goes dy
    // away from the grip, and the first pane's height changes by that amount as long as no size
    // limit stops it.
    QTest::mouseMove(handle, grip + QPoint(0, dy));
    // The handle went with the pointer: the pointer is at its grip again.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip);
    return true;
}

}  // namespace

// Tests the start-up sequence with a fresh controller per case, mostly through launch() or
// launchInState(). initTestCase must see the process's first use of the settings, so its findings
// are kept in members and checked by a later test. From then on init() empties the settings before
// each test function and data row, so what a case needs stored it writes itself. Tests about a
// second start build a second controller after the first has saved and gone.
class TestLaunch : public QObject {
    Q_OBJECT

    bool mGateEmptiedFrame = false;
    // These results are kept as members because init() wipes the settings before the first test
    // function runs, and by then the keys would be gone whether or not the gate had worked.
    bool mGateEmptiedNavigation = false;
    QSize mSizeAfterGate;

private slots:
    // Runs before anything else in this process: the gate runs once, when the class is
    // first used, and must find the stale settings still there.
    void initTestCase()
    {
        // The test bundle must be in place first, since the settings file's path is formed from
        // the bundle identifier on the next line.
        useTestBundle();
        const QString file = UserDefaults::domainFilePath(Bundle::main().bundleIdentifier());
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // The file is written directly and not through UserDefaults::standard(), so the stale
        // settings are on disk before that object is first used. The saved frame is 900 x 700,
        // which differs from the default size, so the window shows which of the two was applied.
        QVERIFY(plist::writeFile(file, QVariantMap{{AppModel::FileVerKey, qint64(999)},
                                                   {AppMainCntlr::MainWindowFrameKey, "{{5, 5}, {900, 700}}"},
                                                   {AppMainCntlr::IsShowedNavigationKey, true}}));
        // Constructing the controller must be enough to run the gate. Both keys are looked up
        // before launch(), so nothing that start-up itself does to the settings can affect the
        // answer.
        TestCntlr c;
        mGateEmptiedFrame = !UserDefaults::standard().hasKey(AppMainCntlr::MainWindowFrameKey);
        mGateEmptiedNavigation = !UserDefaults::standard().hasKey(AppMainCntlr::IsShowedNavigationKey);
        launch(c);
        mSizeAfterGate = c.mainWindow()->size();
    }

    void gateRanBeforeTheDefaultsWereRead()
    {
        QVERIFY(mGateEmptiedFrame);
        QVERIFY(mGateEmptiedNavigation);
        // Had the stale frame survived, the size would be 900 x 700. The default of 982 x 720
        // shows that the window was laid out after the settings had been emptied.
        QCOMPARE(mSizeAfterGate, QSize(982, 720));
    }

    // Qt Test calls this before each test function and once per data row, so no case inherits a
    // frame, a mark or a job list from the one before it.
    void init() { UserDefaults::standard().removePersistentDomain(); }

    void screensAreTheConfiguredOnes()
    {
        // Guards the other tests: if the platform plugin did not take up the configuration from
        // main(), the frame checks would be measuring some other desktop.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::screens()[0]->geometry(), kScreen1);
    }

    void defaultFrameIsCentred()
    {
        TestCntlr c;
        launch(c);
        QvWindow* w = c.mainWindow();
        QCOMPARE(w->size(), QSize(982, 720));
        QCOMPARE(w->minimumSize(), QSize(800, 600));
        // The upper limits must not keep the user from filling the larger of the two screens.
        QVERIFY(w->maximumWidth() >= 1920 && w->maximumHeight() >= 1080);
        const QRect avail = w->screen()->availableGeometry();
        // Centring halves whole pixels, so the two centres may differ by one where the sizes leave
        // an odd remainder.
        QVERIFY(qAbs(w->geometry().center().x() - avail.center().x()) <= 1);
        QVERIFY(qAbs(w->geometry().center().y() - avail.center().y()) <= 1);
        QVERIFY(w->isVisible());
    }

    void savedFrame_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QRect>("expected");  // null: only checked to lie on one screen
        QTest::newRow("kept as saved") << "{{100, 120}, {900, 700}}" << QRect(100, 120, 900, 700);
        QTest::newRow("on the second screen") << "{{2000, 50}, {1000, 800}}" << QRect(2000, 50, 1000, 800);
        // The two rows with a null rectangle leave the exact position open. This one must end up
        // on the second screen, the closer one to 6000,3000, and the next is larger than either
        // screen and so has to be shrunk to fit.
        QTest::newRow("on no screen: the nearest") << "{{6000, 3000}, {900, 700}}" << QRect();
        QTest::newRow("larger than the screen") << "{{-50, -40}, {2500, 1500}}" << QRect();
        // The size is raised to the minimum of 800 x 600 while the origin stays at 10,10, because
        // the enlarged window still fits on the first screen.
        QTest::newRow("below the minimum") << "{{10, 10}, {300, 200}}" << QRect(10, 10, 800, 600);
        QTest::newRow("malformed: default") << "{{10, 10}, {abc}}" << QRect(0, 0, 982, 720);
    }

    void savedFrame()
    {
        QFETCH(QString, saved);
        QFETCH(QRect, expected);
        UserDefaults::standard().setObject(AppMainCntlr::MainWindowFrameKey, saved);
        TestCntlr c;
        launch(c);
        const QRect g = c.mainWindow()->geometry();
        // Holds for every row, also those with an exact expectation. The message prints the frame
        // as x,y width x height, since onOneScreen alone says nothing about what went wrong.
        QVERIFY2(onOneScreen(g), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        QVERIFY(g.width() >= 800 && g.height() >= 600);
        if (saved.startsWith("{{6000"))
            QVERIFY(kScreen2.contains(g));
        if (expected.isNull())
            return;
        // A malformed string gives the default frame, which is centred on the screen. Only its
        // size can be compared, as the 0,0 origin in the data row is not where the window goes.
        if (saved.contains("abc"))
            QCOMPARE(g.size(), expected.size());
        else
            QCOMPARE(g, expected);
    }

    void frameStringsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "{{1, 2}, {3, 4}}" << true;
        QTest::newRow("negative origin") << "{{-10, -20}, {800, 600}}" << true;
        // The parsed result is a QRect of whole numbers, so the fractions are lost at the first
        // reading. The row requires such text to be accepted, not to be reproduced.
        QTest::newRow("fractions") << "{{1.5, 2.25}, {800.4, 600}}" << true;
        QTest::newRow("zero size") << "{{1, 2}, {0, 4}}" << false;
        QTest::newRow("negative size") << "{{1, 2}, {-3, 4}}" << false;
        // The width still fits an int, so it is a limit on size that must reject it and not a
        // failed conversion.
        QTest::newRow("huge") << "{{1, 2}, {99999999, 4}}" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("words") << "frame" << false;
    }

    void frameStringsRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<QRect> r = AppMainCntlr::rectFromString(text);
        QCOMPARE(bool(r), valid);
        // Compares rectangle with rectangle, not text with text. Whatever rounding the first parse
        // did, writing the result and reading it again must change nothing more.
        if (r)
            QCOMPARE(AppMainCntlr::rectFromString(AppMainCntlr::stringFromRect(*r)), r);
    }

    void splitPaneSizes_data()
    {
        // The stored values are QVariants so that a row can also hold nothing at all or a string
        // where a number belongs. Both cases must end like a first start, with a fitted height and
        // a width of 186.
        QTest::addColumn<QVariant>("stepHeight");
        QTest::addColumn<QVariant>("thumbWidth");
        QTest::addColumn<double>("expectedHeight");
        QTest::addColumn<double>("expectedWidth");
        // 0: none readable, so the pane is fitted to its panels.
        QTest::newRow("none stored") << QVariant() << QVariant() << 0.0 << 186.0;
        QTest::newRow("stored") << QVariant(300.0) << QVariant(250.0) << 300.0 << 250.0;
        // The width is held between 97 and 414: a stored 50 comes back as 97 and, in the next row,
        // 600 comes back as 414. The step height of 100 is taken as it is in both.
        QTest::newRow("thumbnails too narrow") << QVariant(100.0) << QVariant(50.0) << 100.0 << 97.0;
        QTest::newRow("thumbnails too wide") << QVariant(100.0) << QVariant(600) << 100.0 << 414.0;
        QTest::newRow("wrong kind") << QVariant("tall") << QVariant("wide") << 0.0 << 186.0;
    }

    void splitPaneSizes()
    {
        QFETCH(QVariant, stepHeight);
        QFETCH(QVariant, thumbWidth);
        QFETCH(double, expectedHeight);
        QFETCH(double, expectedWidth);
        UserDefaults::standard().setObject(AppMainCntlr::Step1SplitSubView_H_Key, stepHeight);
        UserDefaults::standard().setObject(AppMainCntlr::ThumbnailSplitSubView_W_Key, thumbWidth);
        TestCntlr c;
        launch(c);
        if (expectedHeight > 0) {
            QCOMPARE(c.step1SplitSubViewHeight(), expectedHeight);
        } else {
            // Without a readable height there is no fixed number to expect. The reported height
            // must instead equal what the splitter really gives its first pane, and that must be
            // enough to show every input panel whole.
            QCOMPARE(c.step1SplitSubViewHeight(), double(c.mainWindowViews()->stepSplitView()->sizes().value(0)));
            QCOMPARE(panelsNotWhollyInView(c.mainWindowViews()->inputBrowser()), QStringList());
        }
        QCOMPARE(c.thumbnailSplitSubViewWidth(), expectedWidth);
    }

    // The first start, at the launch size, shows every bundled scan setting and every
    // bundled output whole, without scrolling.
    void firstStartShowsEveryBundledPanelWhole()
    {
        TestCntlr c;
        c.launchInState();
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        QCOMPARE(c.mainWindow()->size(),
                 QSize(AppMainCntlr::kMainWindowDefaultWidth, AppMainCntlr::kMainWindowDefaultHeight));
        // The expected counts keep the test from passing on an empty browser, for which
        // panelsNotWhollyInView has nothing to report.
        const struct {
            PanelIBView* browser;
            int bundled;
        } panes[] = {{c.mainWindowViews()->inputBrowser(), 7}, {c.mainWindowViews()->outputBrowser(), 6}};
        for (const auto& pane : panes) {
            QVERIFY(pane.browser && pane.browser->isVisible());
            QCOMPARE(pane.browser->numberOfItems(), pane.bundled);
            // The condition is tried again while events are processed, because the panes may take
            // their final size only after the window is exposed.
            QTRY_VERIFY2(panelsNotWhollyInView(pane.browser).isEmpty(),
                         qPrintable(pane.browser->objectName() + QStringLiteral(" shows %1 high, cut: ")
                                        .arg(pane.browser->visibleRect().height())
                                    + panelsNotWhollyInView(pane.browser).join(QLatin1Char(' '))));
        }
    }

    // With the Jobs column open at start, or opened and closed while the program runs, the
    // step panes show whole rows, no panel cut, each selected panel whole: every bundled
    // panel where the room holds them all (the launch size holds every scan setting); a
    // start after a quit fits them again for the layout it opens with.
    void jobsColumnKeepsTheStepPanesInWholeRows_data()
    {
        // A row reads as one or two runs. startLayout is the stored layout, where 1 has the Jobs
        // column open, clicksBeforeQuit belongs to a first run that then quits, and clicks belongs
        // to the run that is checked. In "opened at the next start" the first run opens and closes
        // the column, and the second opens it again.
        QTest::addColumn<int>("startLayout");
        QTest::addColumn<QList<int>>("clicksBeforeQuit");  // header buttons; empty: no quit
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("windowHeight");  // 0: the launch size
        const int steps = MainWindowViews::StepHeaderButtonTag;
        const int jobs = MainWindowViews::FavoritHeaderButtonTag;
        QTest::newRow("open at the first start") << 1 << QList<int>() << QList<int>() << 0;
        QTest::newRow("opened") << 0 << QList<int>() << QList<int>{jobs} << 0;
        QTest::newRow("opened and closed") << 0 << QList<int>() << QList<int>{jobs, steps} << 0;
        QTest::newRow("closed") << 1 << QList<int>() << QList<int>{steps} << 0;
        QTest::newRow("the next start with it open") << 0 << QList<int>{jobs} << QList<int>() << 0;
        QTest::newRow("opened at the next start") << 0 << QList<int>{jobs, steps} << QList<int>{jobs} << 0;
        QTest::newRow("open at the first start, a taller window") << 1 << QList<int>() << QList<int>() << 850;
        QTest::newRow("opened in a taller window") << 0 << QList<int>() << QList<int>{jobs} << 850;
    }

    void jobsColumnKeepsTheStepPanesInWholeRows()
    {
        QFETCH(int, startLayout);
        QFETCH(QList<int>, clicksBeforeQuit);
        QFETCH(QList<int>, clicks);
        QFETCH(int, windowHeight);
        ThrottleClockScope clock;
        const auto click = [&clock](TestCntlr& c, int tag) {
            QWidget* button = VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->topContentView(), tag);
            QVERIFY(button && button->isVisible() && button->isEnabled());
            // The clock behind the scope is moved on a full second before each click, so that two
            // clicks in quick succession are not taken as one.
            clock.now += 1.0;
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        };
        // Stored before any controller exists, so the first start reads it. Where there is a run
        // before the quit, the checked start opens with the layout that run left behind.
        UserDefaults::standard().setObject(AppModel::MainTopDispTypeKey, qint64(startLayout));
        const QSize size(AppMainCntlr::kMainWindowDefaultWidth,
                         windowHeight ? windowHeight : AppMainCntlr::kMainWindowDefaultHeight);
        // A taller window is asked for through the saved frame, the same way a real start gets it.
        // At y 100 a height of 850 ends at 949, inside the 1080 of the first screen, so the frame
        // is not adjusted.
        if (windowHeight)
            UserDefaults::standard().setObject(AppMainCntlr::MainWindowFrameKey,
                                               AppMainCntlr::stringFromRect(QRect(QPoint(100, 100), size)));
        // The first controller lives only in this block. It has saved its state through
        // applicationWillTerminate and is destroyed before the next one is built, as with two
        // separate runs.
        if (!clicksBeforeQuit.isEmpty()) {
            TestCntlr first;
            first.launchInState();
            QVERIFY(QTest::qWaitForWindowExposed(first.mainWindow()));
            for (int tag : clicksBeforeQuit)
                click(first, tag);
            first.applicationWillTerminate();
        }
        TestCntlr c;
        c.launchInState();
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        QCOMPARE(c.mainWindow()->size(), size);
        for (int tag : clicks)
            click(c, tag);
        // All panels have to fit when the window is taller or the Jobs column is closed. With the
        // column open at the launch size, only the input browser must still show everything.
        const bool roomForAll = windowHeight || c.appModel()->mainTopDispType() == 0;
        for (PanelIBView* browser : {c.mainWindowViews()->inputBrowser(), c.mainWindowViews()->outputBrowser()}) {
            QVERIFY(browser && browser->isVisible());
            QCOMPARE(browser->cellSelectionIndexes().size(), 1);
            const int selected = browser->cellSelectionIndexes().first();
            const bool everyPanel = roomForAll || browser == c.mainWindowViews()->inputBrowser();
            const auto shows = [&] {
                const QStringList out = panelsNotWhollyInView(browser);
                // Where room is short, panels may be scrolled out, but only as whole rows and
                // never the selected one. If panels 4 and 5 are out of view and panel 0 is
                // selected, this passes as long as neither 4 nor 5 shows in part.
                return out.isEmpty() || (!everyPanel && panelsCut(browser).isEmpty()
                                         && !out.contains(QString::number(selected)));
            };
            QTRY_VERIFY2(shows(), qPrintable(browser->objectName()
                                             + QStringLiteral(" in layout %1, %2 columns, shows %3 of %4 high, selected "
                                                              "%5; cut: %6; out of view: ")
                                                   .arg(c.appModel()->mainTopDispType())
                                                   .arg(browser->numberOfColumns())
                                                   .arg(browser->visibleRect().height())
                                                   .arg(browser->contentSize().height())
                                                   .arg(selected)
                                                   .arg(panelsCut(browser).join(QLatin1Char(' ')))
                                             + panelsNotWhollyInView(browser).join(QLatin1Char(' '))));
        }
    }

    // A divider the user drags stays where it was put when the window changes size, and the
    // next start opens with it there.
    void aSplitTheUserSetsIsKept()
    {
        int userHeight = 0;
        {
            TestCntlr c;
            c.launchInState();
            QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
            QSplitter* split = c.mainWindowViews()->stepSplitView();
            QVERIFY(split && split->count() == 2);
            const int fitted = split->sizes().value(0);
            QVERIFY(dragDivider(split, 40));
            userHeight = split->sizes().value(0);
            // The pane must grow by exactly the 40 pixels of the drag. This also proves that no
            // size limit cut the drag short, so the later comparisons are about a height the user
            // chose.
            QCOMPARE(userHeight, fitted + 40);
            // The window grows and then returns to the launch size, so a pane that was scaled with
            // the window or fitted again would show up in one of the two steps.
            for (const QSize size : {QSize(1300, 900), QSize(AppMainCntlr::kMainWindowDefaultWidth,
                                                             AppMainCntlr::kMainWindowDefaultHeight)}) {
                c.mainWindow()->resize(size);
                QTRY_COMPARE(c.mainWindow()->size(), size);
                // Handles events that the resize left in the queue, so that a late change of the
                // split is caught by the comparison below.
                QCoreApplication::processEvents();
                QCOMPARE(split->sizes().value(0), userHeight);
            }
            c.applicationWillTerminate();
        }
        TestCntlr next;
        next.launchInState();
        QVERIFY(QTest::qWaitForWindowExposed(next.mainWindow()));
        // Both the splitter's real size and the controller's stored value are checked, since
        // either could be right while the other is not.
        QCOMPARE(next.mainWindowViews()->stepSplitView()->sizes().value(0), userHeight);
        QCOMPARE(next.step1SplitSubViewHeight(), double(userHeight));
    }

    // A divider the user drags stays where it was put as the Jobs column comes and goes,
    // in that run and after the next start.
    void aSplitTheUserSetsStaysAsTheJobsColumnComesAndGoes()
    {
        ThrottleClockScope clock;
        const auto click = [&clock](TestCntlr& c, int tag) {
            QWidget* button = VynUtilsMethod::itemInViewFromTag(c.mainWindowViews()->topContentView(), tag);
            QVERIFY(button && button->isVisible() && button->isEnabled());
            clock.now += 1.0;
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        };
        const int steps = MainWindowViews::StepHeaderButtonTag;
        const int jobs = MainWindowViews::FavoritHeaderButtonTag;
        int userHeight = 0;
        {
            TestCntlr c;
            c.launchInState();
            QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
            QSplitter* split = c.mainWindowViews()->stepSplitView();
            QVERIFY(dragDivider(split, -30));
            userHeight = split->sizes().value(0);
            // Three clicks end with the Jobs column open, and the run quits in that state. The
            // next start therefore opens with the column showing, and the click on the step header
            // further down closes it.
            for (int tag : {jobs, steps, jobs}) {
                click(c, tag);
                QCoreApplication::processEvents();
                QCOMPARE(split->sizes().value(0), userHeight);
            }
            c.applicationWillTerminate();
        }
        TestCntlr next;
        next.launchInState();
        QVERIFY(QTest::qWaitForWindowExposed(next.mainWindow()));
        QSplitter* split = next.mainWindowViews()->stepSplitView();
        QCOMPARE(split->sizes().value(0), userHeight);
        click(next, steps);
        QCoreApplication::processEvents();
        QCOMPARE(split->sizes().value(0), userHeight);
    }

    void buttonStart_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::addColumn<int>("stateAtFinish");
        QTest::addColumn<bool>("armedAfter");
        // The hidden start is only provisional. If the state is still 0 when launching finishes,
        // no scan is under way and the window must appear, while a state of 100 keeps it hidden.
        QTest::newRow("hidden, launching ends on the main screen") << true << 0 << false;
        QTest::newRow("hidden, the scan has started") << true << 100 << true;
        QTest::newRow("not hidden") << false << 0 << false;
    }

    void buttonStart()
    {
        QFETCH(bool, hide);
        QFETCH(int, stateAtFinish);
        QFETCH(bool, armedAfter);
        TestCntlr c;
        // Launch type 2 is a start by a scanner button and 0x4 is its status. The recorded call
        // ends in 4, which shows that the status reached the scan unchanged, whether or not the
        // window is hidden.
        launch(c, 2, 0x4, hide);
        QCOMPARE(c.count("scanFromTolvaDeviceBtn 4"), 1);
        QCOMPARE(c.isAutoCloseApp(), hide);
        QCOMPARE(c.mainWindowAlpha(), hide ? 0.0 : 1.0);
        // Hidden is not on screen at all, not a transparent window.
        QCOMPARE(c.mainWindow()->isVisible(), !hide);
        // Set between the two launch steps, because applicationDidFinishLaunching is where the
        // hidden start is either kept or given up.
        c.setAppState(stateAtFinish);
        c.applicationDidFinishLaunching();
        QCOMPARE(c.isAutoCloseApp(), armedAfter);
        QCOMPARE(c.mainWindowAlpha(), armedAfter ? 0.0 : 1.0);
        QCOMPARE(c.mainWindow()->isVisible(), !armedAfter);
        // When the start stops being hidden, the window comes.
        c.setIsAutoCloseApp(false);
        QVERIFY(c.mainWindow()->isVisible());
    }

    void aNormalStartStartsNoJob()
    {
        TestCntlr c;
        // The same button status and preference as a hidden start, but with launch type 0. The
        // type alone must decide, so neither a scan nor the hiding comes of it.
        launch(c, 0, 0x4, true);
        QCOMPARE(c.calls().filter("scanFromTolvaDeviceBtn").size(), 0);
        QVERIFY(!c.isAutoCloseApp());
    }

    void navigationShowsOnceOnTheMainScreen()
    {
        // Once the window shows on screen, framed and placed, whatever is due has come.
        const auto shown = [](TestCntlr& c) {
            // The native window handle may not exist yet at the first look, so it is tested before
            // it is asked whether it is exposed. The events processed afterwards run whatever the
            // exposure has queued.
            QVERIFY(QTest::qWaitFor([&] {
                return c.mainWindow()->windowHandle() && c.mainWindow()->windowHandle()->isExposed();
            }));
            QCoreApplication::processEvents();
        };
        {
            // Not shown (no window could show it): it stays due.
            TestCntlr c;
            launch(c);
            // Makes the test controller report that the navigation could not be shown. The attempt
            // is counted, but the mark must stay unset so that a later start tries again.
            c.isNavigationShown = false;
            c.applicationDidFinishLaunching();
            shown(c);
            QCOMPARE(c.count("showVynNavigation"), 1);
            QVERIFY(!UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
        }
        {
            TestCntlr c;
            launch(c);
            c.setAppState(100);
            c.applicationDidFinishLaunching();
            shown(c);
            QCOMPARE(c.count("showVynNavigation"), 0);
        }
        {
            // A scan begun before the window shows: not shown, and still due next time.
            TestCntlr c;
            launch(c);
            c.applicationDidFinishLaunching();
            // The state changes after applicationDidFinishLaunching and before the window is
            // exposed. The navigation must therefore be decided when the window shows and not when
            // launching finishes.
            c.setAppState(100);
            shown(c);
            QCOMPARE(c.count("showVynNavigation"), 0);
            QVERIFY(!UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
        }
        {
            TestCntlr c;
            launch(c);
            c.applicationDidFinishLaunching();
            shown(c);
            QCOMPARE(c.count("showVynNavigation"), 1);
            QVERIFY(UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
        }
        // Relies on the mark set by the block just above, as the settings are not emptied within a
        // test function. The blocks before that one leave it unset, so their order matters.
        TestCntlr c;
        launch(c);
        c.applicationDidFinishLaunching();
        shown(c);
        QCOMPARE(c.count("showVynNavigation"), 0);
    }

    void unreadableBundlePresetListsAreAnInstallationFault()
    {
        // The installed bundle without its preset lists: one message naming the lists,
        // nothing saved for them.
        QTemporaryDir dir;
        const QString bundle = dir.path() + QStringLiteral("/Vynalis.app");
        QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/Resources/en.lproj")));
        for (const QString& file : {QStringLiteral("Info.plist"), QStringLiteral("Resources/en.lproj/Localizable.strings")})
            QVERIFY(QFile::copy(QStringLiteral(VYN_TEST_BUNDLE "/Contents/") + file, bundle + QStringLiteral("/Contents/") + file));
        // The job list is present but broken, and the input and output lists are absent
        // altogether. Both kinds of failure must end up in the same single message.
        QFile garbage(bundle + QStringLiteral("/Contents/Resources/Preset_JobList.plist"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("<plist><array>");
        garbage.close();
        Bundle::setMainBundlePath(bundle);
        UserDefaults& defaults = UserDefaults::standard();
        // With stored lists the program would not need the bundle's presets, so they are removed
        // to make it turn to the bundle.
        for (const QString& key : {AppModel::InputModel_DictListKey, AppModel::OutputModel_DictListKey,
                                   AppModel::JobModel_DictListKey})
            defaults.removeObject(key);
        {
            TestCntlr c;
            launch(c);
            c.applicationDidFinishLaunching();
            QCOMPARE(c.alerts.size(), 1);
            QCOMPARE(c.alerts[0].title, QStringLiteral("Error"));
            for (const char* name : {"Preset_InputList.plist", "Preset_OutputList.plist", "Preset_JobList.plist"})
                QVERIFY2(c.alerts[0].localizedMsg.contains(name), qPrintable(c.alerts[0].localizedMsg));
            // Saves after the failed start on purpose. The check below then shows that no empty
            // job list was stored, which would otherwise hide the presets once the bundle is whole
            // again.
            c.appModel()->saveAppModel(nullptr);
        }
        // The bundle path is shared by the whole process, so it has to be put back for the start
        // below and for the tests that follow.
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
        QVERIFY(!defaults.objectForKey(AppModel::JobModel_DictListKey).isValid());
        TestCntlr mended;
        launch(mended);
        mended.applicationDidFinishLaunching();
        QVERIFY(mended.alerts.isEmpty());
        QVERIFY(!mended.appModel()->jobModel_List().isEmpty());
    }

    void unreadableSettingsAreToldOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("launchType");
        QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>FileVerKey</key>") << 0;
        QTest::newRow("not a property list") << QByteArray("\x01\x02 scrambled \xff") << 0;
        // This one is a well-formed property list with an array at the top. It has to be refused
        // for its shape, since parsing it succeeds.
        QTest::newRow("a list, not a record") << plist::toXml(QVariantList{1, 2}).value_or(QByteArray()) << 0;
        QTest::newRow("started by a scanner button") << QByteArray("<plist><dict><key>") << 2;
    }

    // A settings file that cannot be read is set aside and the program starts afresh: the
    // user hears of it once, with the place of the old file, and a button start does not
    // run a first-run job in the dark.
    void unreadableSettingsAreToldOnce()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, launchType);
        UserDefaults& defaults = UserDefaults::standard();
        {
            QFile f(defaults.filePath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        // What a new process does first.
        defaults.reload();
        // A path here means that reload() found the file unreadable and moved it away. It is kept
        // in a local because later reloads may answer differently.
        const QString kept = defaults.movedAsidePath();
        QVERIFY(!kept.isEmpty());
        {
            TestCntlr c;
            // In the last row this is a button start with status 0x1. The checks below require
            // that no scan call is recorded and that the window is visible, so the user can see
            // the message.
            launch(c, launchType, 0x1);
            c.applicationDidFinishLaunching();
            QCOMPARE(c.alerts.size(), 1);
            QCOMPARE(c.alerts[0].title, QStringLiteral("Error"));
            // As read: without the zero-width breaks that let the name wrap.
            const QString told = QString(c.alerts[0].localizedMsg).remove(QChar(0x200B));
            QVERIFY2(told.contains(kept), qPrintable(told));
            QVERIFY(c.mainWindow()->isVisible());
            QCOMPARE(c.calls().filter("scanFromTolvaDeviceBtn").size(), 0);
            QFile old(kept);
            QVERIFY(old.open(QIODevice::ReadOnly));
            // The file set aside must match the damaged one byte for byte, so that nothing the
            // user might still recover is lost.
            QCOMPARE(old.readAll(), bytes);
            // The model and the file version are both saved and written out, so the reload further
            // down finds a complete, readable file and has no reason to report anything.
            c.appModel()->saveAppModel(nullptr);
            AppModel::saveFileVersionToFile(nullptr);
            QVERIFY(defaults.synchronize());
        }
        {
            // Another controller on the same load says nothing more.
            TestCntlr again;
            launch(again);
            again.applicationDidFinishLaunching();
            QVERIFY(again.alerts.isEmpty());
        }
        // The next start reads what this one saved.
        defaults.reload();
        TestCntlr next;
        launch(next);
        next.applicationDidFinishLaunching();
        QVERIFY(next.alerts.isEmpty());
        QVERIFY(QFile::exists(kept));
        // Removed so that the file set aside for one row cannot be mistaken for that of the next.
        QFile::remove(kept);
    }

    void startRemovesWhatAKilledRunLeft_data()
    {
        QTest::addColumn<bool>("inJob");
        QTest::newRow("an output preset's folder") << false;
        QTest::newRow("the folder of a job's output") << true;
    }

    // A run killed while writing and delivering: its temporary folder with the half work
    // file and the half copy in the destination folder go at the next start; delivered
    // files stay.
    void startRemovesWhatAKilledRunLeft()
    {
        QFETCH(bool, inJob);
        const QString base = VynUtilsMethod::userTmpFolderPath();
        const QString killedCopy = base + "/copy-4242-AbCdEf";
        QVERIFY(QDir().mkpath(killedCopy + "/3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
        QFile work(killedCopy + "/3F2504E0-4F89-11D3-9A0C-0305E82C3301/.B5C1.pdf.x1Y2z3");
        QVERIFY(work.open(QIODevice::WriteOnly) && work.write("%PDF-1.4 half") > 0);
        work.close();
        QTemporaryDir out;
        // One finished document and one hidden leftover share the destination folder. The clean-up
        // has to tell them apart by name, as their contents are the same.
        for (const char* name : {"/doc_001.pdf", "/.vyn-move-Q1w2E3"}) {
            QFile f(out.path() + name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("pdf") > 0);
        }

        TestCntlr c;
        // launch() is not used here, because the output that points to the destination folder has
        // to be added after init() has built the model and before the remaining steps clean up.
        c.init();
        auto output = std::make_shared<OutputModel>();
        output->setSaveType(OutputModel::FileSave_Custom);
        output->setFileSavePath(out.path());
        if (inJob) {
            // The output is held only by the job and not by the list of output presets, so the
            // clean-up must also go through the outputs of each job to find this folder.
            auto job = std::make_shared<JobModel>();
            job->setJobOutputModel_List({output});
            c.appModel()->setJobModel_List(c.appModel()->jobModel_List() << job);
        } else {
            c.appModel()->setOutputModel_List(c.appModel()->outputModel_List() << output);
        }
        c.loadMainNib();
        c.awakeFromNib();
        c.applicationWillFinishLaunching();

        QVERIFY(!QFileInfo::exists(killedCopy));
        // QDir leaves out names that begin with a dot unless QDir::Hidden is given. Without it a
        // remaining half copy would go unnoticed and the test would pass.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc_001.pdf"});
    }

    void initBuildsTheModelAndMenus()
    {
        TestCntlr c;
        c.init();
        QVERIFY(c.appModel());
        QVERIFY(!c.appModel()->inputModel_List().isEmpty());
        QVERIFY(c.input_PanelMenu() && c.input_BackMenu() && c.output_PanelMenu() && c.output_BackMenu()
                && c.job_PanelMenu() && c.job_BackMenu() && c.scanPanelMenu());
        QVERIFY(c.prefsModel());
        QCOMPARE(AppMainCntlr::shared(), &c);
        // The cast picks the delegate part of the controller, so the comparison is between
        // pointers of the same base type.
        QCOMPARE(QvApplicationDelegate::shared(), static_cast<QvApplicationDelegate*>(&c));
        // init() builds the model and menus but does not complete the start. The controller counts
        // as initialized only once applicationWillFinishLaunching has run.
        QVERIFY(!c.isInitialized());
        c.loadMainNib();
        c.awakeFromNib();
        c.applicationWillFinishLaunching();
        QVERIFY(c.isInitialized());
        QVERIFY(c.mainWindow()->windowTitle().contains(QStringLiteral("Quenby")));
    }

    void legacyDomainsExistForTheTwoOldFamilies()
    {
        QVERIFY(!AppMainCntlr::legacyPreferenceDomain(3).isEmpty());
        QVERIFY(!AppMainCntlr::legacyPreferenceDomain(4).isEmpty());
        QVERIFY(AppMainCntlr::legacyPreferenceDomain(3) != AppMainCntlr::legacyPreferenceDomain(4));
        QVERIFY(AppMainCntlr::legacyPreferenceDomain(2).isEmpty());
        // This build's family had no older edition.
        TestCntlr c;
        c.init();
        QVERIFY(c.filePathOfLegacyData().isEmpty());
    }

    void legacyImportQuestion_data()
    {
        // The answers are 1 for yes, -1 for no, 0 for cancel and -2 when no alert could be shown.
        // Only a successful import or a clear no sets the mark, so a failed import leaves the
        // question open for another start.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("validFile");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("error");
        QTest::newRow("YES imports") << 1 << true << true << true << false;
        QTest::newRow("NO never asks again") << -1 << true << false << true << false;
        QTest::newRow("Cancel asks again") << 0 << true << false << false << false;
        QTest::newRow("no alert shown asks again") << -2 << true << false << false << false;
        QTest::newRow("unreadable file") << 1 << false << false << false << true;
    }

    void legacyImportQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, validFile);
        QFETCH(bool, imported);
        QFETCH(bool, marked);
        QFETCH(bool, error);
        QTemporaryDir dir;
        LaunchCntlr c;
        c.init();
        c.legacyPath = writeLegacyFile(dir.path(), validFile);
        QList<JobModelPtr> jobs = c.appModel()->jobModel_List();
        QVERIFY(!jobs.isEmpty());
        // The existing job gets the same button as the one in the old file. A button belongs to
        // one job, so after the import the new job must hold 2 and this one must have lost it.
        jobs[0]->setScanBtnStatus(2);
        const int before = jobs.size();
        // A button start is pending when the question comes up. Whatever the answer, the launch
        // type must be back at 0 afterwards.
        c.setLaunchType(2);
        c.answers << answer;

        c.checkImportLegacyData();
        QCOMPARE(c.launchType(), 0);
        // An unreadable file is noticed only after the user has said yes, so the error comes as a
        // second alert behind the question.
        QCOMPARE(c.alerts.size(), error ? 2 : 1);
        QCOMPARE(c.alerts[0].msg, QStringLiteral("Cnfm_ImportData_Yes_No_Cancel"));
        QCOMPARE(c.alerts[0].defBtn, 2);
        QVERIFY(!c.alerts[0].isUseQvAlert);
        if (error)
            QCOMPARE(c.alerts[1].msg, QStringLiteral("Err_ImportedFailed"));
        const QList<JobModelPtr> after = c.appModel()->jobModel_List();
        QCOMPARE(after.size(), imported ? before + 1 : before);
        if (imported) {
            QCOMPARE(after.last()->scanBtnStatus(), 2);
            QCOMPARE(after.first()->scanBtnStatus(), JobModel::ScanBtn_None);
            QCOMPARE(c.prefsModel()->isVYNResiding(), false);
            QCOMPARE(c.prefsModel()->isShowPlugInScan(), true);
        } else {
            QCOMPARE(after.first()->scanBtnStatus(), 2);
        }
        QCOMPARE(UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedImportWinKey), marked);

        // Asked again only when not marked.
        c.alerts.clear();
        // A second check in the same run stands for the next start. An alert must be recorded
        // exactly when the first answer left the mark unset.
        c.checkImportLegacyData();
        QCOMPARE(c.alerts.isEmpty(), marked);
    }

    void legacyImportSkippedForALongJobList()
    {
        QTemporaryDir dir;
        LaunchCntlr c;
        c.init();
        c.legacyPath = writeLegacyFile(dir.path(), true);
        QList<JobModelPtr> jobs;
        // Finds the limit from both sides: with 85 jobs the question is skipped, and with 84 it is
        // asked. The second half also shows that skipping does not set the mark, or no alert would
        // follow.
        for (int i = 0; i < 85; ++i)
            jobs << std::make_shared<JobModel>();
        c.appModel()->setJobModel_List(jobs);
        c.checkImportLegacyData();
        QVERIFY(c.alerts.isEmpty());
        jobs.removeLast();
        c.appModel()->setJobModel_List(jobs);
        c.checkImportLegacyData();
        QCOMPARE(c.alerts.size(), 1);
    }
};

int main(int argc, char** argv)
{
    // Headless, with two screens of known size.
    const QString config = QDir::temp().filePath(QStringLiteral("tst_launch-screens.json"));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly)) {
        // The numbers must agree with kScreen1 and kScreen2. A device pixel ratio of 1 keeps
        // logical and real pixels the same, so the sizes in the tests can be compared as they
        // stand.
        f.write(R"({"screens": [
            {"name": "one", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
            {"name": "two", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1}]})");
        // Closed before the application is created, so that the whole text is on disk when the
        // platform plugin reads it.
        f.close();
    }
    // Has to be set before QApplication is constructed, because that is when Qt chooses and loads
    // its platform plugin. Set later, it would have no effect on the screens.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestLaunch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launch.moc"
