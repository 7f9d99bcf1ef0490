// The top screen's three layouts: the next layout by button, the columns' end frames in
// the content view's own coordinates, the contents shown and hidden, the header buttons,
// the throttle (on an injected clock) and the frame-change notice.
#include "TestCntlr.h"

#include "DrawTypeView.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QSplitter>
#include <QTest>

namespace {

// The main window opens at this width and the content view should fill it, so the expected frames
// are worked out from this one number.
constexpr int kWidth = 1000;

// A controller with its main window on screen, built afresh by each test so that no layout carries
// over from one row to the next.
class TopCntlr : public TestCntlr {
public:
    TopCntlr()
    {
        setAppModel(std::make_shared<AppModel>());
        loadMainNib();
        awakeFromNib();
        mainWindow()->resize(kWidth, 700);
        mainWindow()->show();
        // The content view takes the window's width.
        if (!QTest::qWaitForWindowExposed(mainWindow()))
            qWarning("the main window was not exposed");
        // The address of posts serves only as the observer's identity, and the destructor removes
        // the observer by that same address. The lambda holds this, so the registration must not
        // outlive the object.
        NotificationCenter::defaultCenter().addObserver(
            &posts, QStringLiteral("NSViewFrameDidChangeNotification"), nullptr, [this](const Notification&) { ++posts; });
    }
    ~TopCntlr() override { NotificationCenter::defaultCenter().removeObserver(&posts); }
    MainWindowViews* views() const { return mainWindowViews(); }
    QWidget* top() const { return _Top_ContentView; }
    // Tag 1001 is the button in the steps' header, 1002 the one in the favourites' header.
    QWidget* button(int tag) const { return VynUtilsMethod::itemInViewFromTag(_Top_ContentView, tag); }
    // Frame-change notices counted since the last reset. Building the window and the first layout
    // may post some too, so a test sets it to 0 right before the call it measures.
    int posts = 0;
};

// The time the injected clock reports. It moves only when a test adds to it, so the throttle tests
// don't depend on how fast the machine is.
double gNow = 1000.0;

}  // namespace

class TestTopLayout : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. The step of 10 puts each
    // row well past the throttle of an animated change made in the row before.
    void init()
    {
        AppMainCntlr::setAnimationClock([] { return gNow; });
        gNow += 10.0;
    }
    // The clock is set through a static function and not per controller, so it is given back once
    // the last test is done.
    void cleanupTestCase() { AppMainCntlr::setAnimationClock({}); }

    // The layouts are 0 for the steps alone, 1 for both columns and 2 for the favourites alone.
    // The step button goes one down and the favourites button one up, stopping at 0 and 2.
    void buttonsChooseTheNextLayout_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("next");
        QTest::newRow("steps, step button: same") << 0 << 1001 << 0;
        QTest::newRow("steps, favourites button") << 0 << 1002 << 1;
        QTest::newRow("both, step button") << 1 << 1001 << 0;
        QTest::newRow("both, favourites button") << 1 << 1002 << 2;
        QTest::newRow("favourites, step button") << 2 << 1001 << 1;
        QTest::newRow("favourites, favourites button: same") << 2 << 1002 << 2;
    }
    void buttonsChooseTheNextLayout()
    {
        QFETCH(int, stored);
        QFETCH(int, tag);
        QFETCH(int, next);
        TopCntlr c;
        const int cw = c.top()->width();
        QCOMPARE(cw, kWidth);
        c.appModel()->setMainTopDispType(stored);
        c.updateMainTopDisplay(nullptr, false);
        // Taken after the stored layout is in place, so that the row going from 0 to 0 can check
        // that the column stays where it was.
        const QRect favBefore = MainWindowViews::frameOf(c.views()->favoritScanBaseView());
        c.posts = 0;
        c.updateMainTopDisplay(c.button(tag), true);
        QCOMPARE(c.appModel()->mainTopDispType(), next);
        // One notice is expected per call, also in the two rows where the layout stays the same.
        QCOMPARE(c.posts, 1);
        const QRect stepBase = MainWindowViews::frameOf(c.views()->stepScanBaseView());
        const QRect favBase = MainWindowViews::frameOf(c.views()->favoritScanBaseView());
        const QRect favHeader = MainWindowViews::frameOf(c.views()->favoritHeaderView());
        const QRect stepHeader = MainWindowViews::frameOf(c.views()->stepHeaderView());
        switch (next) {
        case 0:
            QCOMPARE(stepBase.x(), 0);
            QCOMPARE(stepBase.width(), cw);
            // The favourites' header starts at 1000 - 44 = 956, which leaves a 44-point tab in
            // view.
            QCOMPARE(favHeader.x(), cw - 44);
            // A real change to layout 0 parks the favourites at the right edge, x = 1000. Pressing
            // the step button while already in layout 0 must not move them.
            QCOMPARE(favBase.x(), next == stored ? favBefore.x() : cw);
            break;
        case 1:
            // With both columns the favourites start at 1000 - 336 = 664, where the steps end. The
            // y and height come from the frame itself, so only x and width are tested.
            QCOMPARE(favBase, QRect(cw - 336, favBase.y(), 336, favBase.height()));
            QCOMPARE(stepBase.width(), cw - 336);
            QCOMPARE(stepHeader.width(), cw - 336);
            break;
        default:
            QCOMPARE(favBase.x(), 0);
            QCOMPARE(favBase.width(), cw);
            // QRect::right() is x + width - 1, so adding 1 gives the outer edge: the header still
            // reaches 44 points into view while the column's body ends at 0, just outside.
            QCOMPARE(stepHeader.right() + 1, 44);
            QCOMPARE(stepBase.right() + 1, 0);
            break;
        }
        QCOMPARE(c.views()->stepScanSubView()->isHidden(), next == 2);
        QCOMPARE(c.views()->favoritScanSubView()->isHidden(), next == 0);
        // The button that would change nothing is disabled. The rows marked "same" still work
        // because they pass the button as sender and don't click it.
        QCOMPARE(c.button(1001)->isEnabled(), next != 0);
        QCOMPARE(c.button(1002)->isEnabled(), next != 2);
    }

    void favouritesWidthFollowsTheJobPanelSize_data()
    {
        QTest::addColumn<int>("sizeType");
        QTest::addColumn<int>("width");
        QTest::newRow("small") << 0 << 266;
        QTest::newRow("medium") << 1 << 336;
        QTest::newRow("large") << 2 << 410;
        // A size type that isn't one of the three gives width 0, so the steps take the full 1000.
        QTest::newRow("outside the sizes") << 7 << 0;
    }
    void favouritesWidthFollowsTheJobPanelSize()
    {
        QFETCH(int, sizeType);
        QFETCH(int, width);
        TopCntlr c;
        c.appModel()->setJob_PanelSizeType(sizeType);
        c.appModel()->setMainTopDispType(1);
        c.updateMainTopDisplay(nullptr, false);
        QCOMPARE(MainWindowViews::frameOf(c.views()->favoritScanBaseView()).width(), width);
        QCOMPARE(MainWindowViews::frameOf(c.views()->stepScanBaseView()).width(), kWidth - width);
        // The favourites column keeps its width as the window grows; the steps take the rest.
        c.mainWindow()->resize(kWidth + 200, 700);
        // The new width reaches the content view through the event loop, so this waits for it
        // before the columns are read. For the medium size the steps then get 1200 - 336 = 864.
        QTRY_COMPARE(c.top()->width(), kWidth + 200);
        QCOMPARE(MainWindowViews::frameOf(c.views()->favoritScanBaseView()).width(), width);
        QCOMPARE(MainWindowViews::frameOf(c.views()->stepScanBaseView()).width(), kWidth + 200 - width);
    }

    void aSecondAnimatedChangeWithinTheThrottleIsDropped()
    {
        TopCntlr c;
        c.appModel()->setMainTopDispType(1);
        c.updateMainTopDisplay(nullptr, false);
        // Goes through at the same clock time as the call before it, since a change without
        // animation doesn't start the throttle.
        c.updateMainTopDisplay(c.button(1002), true);
        QCOMPARE(c.appModel()->mainTopDispType(), 2);
        c.posts = 0;
        // At 0.5 after the accepted change the press is dropped whole, with neither a new layout
        // nor a notice.
        gNow += 0.5;
        c.updateMainTopDisplay(c.button(1001), true);
        QCOMPARE(c.appModel()->mainTopDispType(), 2);
        QCOMPARE(c.posts, 0);
        // Now 0.8 after the accepted change but only 0.3 after the dropped one. The press counts,
        // which shows that a dropped press doesn't start the wait again.
        gNow += 0.3;
        c.updateMainTopDisplay(c.button(1001), true);
        QCOMPARE(c.appModel()->mainTopDispType(), 1);
    }

    void withoutSenderThePreviousLayoutIsReadFromTheContents()
    {
        TopCntlr c;
        c.appModel()->setMainTopDispType(1);
        // The model already says 1 while neither content is shown, so the stored layout and the
        // visible state disagree on purpose.
        c.views()->stepScanSubView()->hide();
        c.views()->favoritScanSubView()->hide();
        c.updateMainTopDisplay(nullptr, false);
        // Both hidden count as layout 1: only the favourites come back.
        QVERIFY(c.views()->stepScanSubView()->isHidden());
        QVERIFY(!c.views()->favoritScanSubView()->isHidden());
    }

    void paneSizesAreRestoredWithinTheirLimits_data()
    {
        QTest::addColumn<QVariant>("storedStep1");
        QTest::addColumn<QVariant>("storedThumbnails");
        QTest::addColumn<int>("step1");
        QTest::addColumn<int>("thumbnails");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << 214 << 186;
        QTest::newRow("as stored") << QVariant(240.0) << QVariant(300.0) << 240 << 300;
        // The thumbnails' width is held between 97 and 414: a stored 50 comes back as 97 and a
        // stored 900 as 414.
        QTest::newRow("thumbnails too narrow") << QVariant(214.0) << QVariant(50.0) << 214 << 97;
        QTest::newRow("thumbnails too wide") << QVariant(214.0) << QVariant(900.0) << 214 << 414;
    }
    void paneSizesAreRestoredWithinTheirLimits()
    {
        QFETCH(QVariant, storedStep1);
        QFETCH(QVariant, storedThumbnails);
        QFETCH(int, step1);
        QFETCH(int, thumbnails);
        // The defaults are shared by all rows, so they are cleared first and then filled before
        // the controller is built.
        UserDefaults::standard().removePersistentDomain();
        UserDefaults::standard().setObject(AppMainCntlr::Step1SplitSubView_H_Key, storedStep1);
        UserDefaults::standard().setObject(AppMainCntlr::ThumbnailSplitSubView_W_Key, storedThumbnails);
        TopCntlr c;
        c.showMainWindow();
        // QCOMPARE needs the same type on both sides, hence the conversion of the whole numbers
        // from the table.
        QCOMPARE(c.step1SplitSubViewHeight(), double(step1));
        QCOMPARE(c.thumbnailSplitSubViewWidth(), double(thumbnails));
        // The step panes show it; the thumbnails' pane once the scan screen is in.
        QTRY_COMPARE(c.views()->stepSplitView()->sizes().value(0), step1);
        c.views()->transitionViewToScanning(c.views()->topContentView()->parentWidget());
        QTRY_COMPARE(c.views()->thumbnailSplitSubView()->width(), thumbnails);
        UserDefaults::standard().removePersistentDomain();
    }

    void aCollapsedColumnKeepsItsTabWhenLaidOutSmall_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("favourites alone: the steps' tab") << 2;
        QTest::newRow("steps alone: the favourites' tab") << 0;
    }
    void aCollapsedColumnKeepsItsTabWhenLaidOutSmall()
    {
        QFETCH(int, layout);
        TopCntlr c;
        // Laid out while the content view is narrower than a column, as at launch.
        c.top()->resize(100, 300);
        c.appModel()->setMainTopDispType(layout);
        c.updateMainTopDisplay(nullptr, false);
        // The window is already 1000 wide, and resizing it to the same size would do nothing and
        // leave the content view at 100. The extra 20 forces a real resize.
        c.mainWindow()->resize(kWidth + 20, 700);
        QTRY_COMPARE(c.top()->width(), kWidth + 20);
        QWidget* tab = layout == 2 ? c.views()->stepHeaderView() : c.views()->favoritHeaderView();
        // Clipped to the content view, so that only the part of the header a user can see is
        // measured.
        const QRect shown = tab->geometry().intersected(c.top()->rect());
        QCOMPARE(shown.width(), 44);
        QCOMPARE(shown.x(), layout == 2 ? 0 : kWidth + 20 - 44);
    }

    void aCollapsedColumnsTabShowsItsButtonAtOnce_data()
    {
        QTest::addColumn<int>("tag");     // the header button the user clicks in layout 1
        QTest::addColumn<int>("layout");  // the layout it leads to
        QTest::newRow("Jobs widened: the steps' tab at the left edge") << 1002 << 2;
        QTest::newRow("steps widened: the Jobs tab at the right edge") << 1001 << 0;
    }
    // The user collapses a column by its header's button: the moment the column has slid
    // out, its 44-point tab shows the header's button, drawn, and a click on the tab brings
    // the column back.
    void aCollapsedColumnsTabShowsItsButtonAtOnce()
    {
        QFETCH(int, tag);
        QFETCH(int, layout);
        TopCntlr c;
        c.appModel()->setMainTopDispType(1);
        c.updateMainTopDisplay(nullptr, false);
        // Lets the pending events of layout 1 run first, so that what is checked later comes from
        // the click.
        QCoreApplication::processEvents();
        QTest::mouseClick(c.button(tag), Qt::LeftButton);
        QCOMPARE(c.appModel()->mainTopDispType(), layout);

        const bool atLeft = layout == 2;
        QWidget* header = atLeft ? c.views()->stepHeaderView() : c.views()->favoritHeaderView();
        // The button in the remaining tab is the opposite of the one clicked: after 1002 the
        // steps' tab is left, with 1001 in it.
        QWidget* button = c.button(atLeft ? 1001 : 1002);
        QWidget* top = c.top();
        const QRect tab(atLeft ? 0 : top->width() - 44, 0, 44, 44);
        // Both corners are mapped into the content view, so the comparison holds however deep the
        // header is nested.
        QCOMPARE(QRect(header->mapTo(top, QPoint(0, 0)), header->size()).intersected(top->rect()), tab);
        QVERIFY(button->isVisible() && button->isEnabled());
        const QRect shown(button->mapTo(top, QPoint(0, 0)), button->size());
        QVERIFY2(tab.contains(shown), qPrintable(QStringLiteral("the button at %1,%2 %3x%4")
                                                      .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        // Drawn now, without waiting for a later repaint: the light arrow on the dark tab.
        const QImage shot = c.mainWindow()->grab().toImage().copy(QRect(top->mapTo(c.mainWindow(), tab.topLeft()), tab.size()));
        // Counts pixels with a grey value above 170. The tab has 44 x 44 = 1936 points, and an
        // empty dark tab would stay below the 60 asked for.
        int light = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                light += qGray(shot.pixel(x, y)) > 170 ? 1 : 0;
        QVERIFY2(light > 60, qPrintable(QStringLiteral("%1 light pixels in the tab").arg(light)));

        // Past the throttle, as a user's next click comes.
        gNow += 10.0;
        // Sent to the window and not to the button, so Qt finds the widget under the point itself.
        // Anything lying over the button would take the click and fail the test.
        QTest::mouseClick(c.mainWindow()->windowHandle(), Qt::LeftButton, {},
                          top->mapTo(c.mainWindow(), tab.center()));
        QCOMPARE(c.appModel()->mainTopDispType(), 1);
        QVERIFY(c.views()->stepScanSubView()->isVisible() && c.views()->favoritScanSubView()->isVisible());
    }

    void onlyTheMainScreenChangesLayout()
    {
        TopCntlr c;
        c.appModel()->setMainTopDispType(1);
        c.updateMainTopDisplay(nullptr, false);
        c.setAppState(AppState::ScanStarted);
        c.posts = 0;
        // Not animated, so the throttle can't be what stops it. On the main screen this button
        // would lead from 1 to 2.
        c.updateMainTopDisplay(c.button(1002), false);
        QCOMPARE(c.appModel()->mainTopDispType(), 1);
        QCOMPARE(c.posts, 0);
    }
};

// Creates a full QApplication, which the widgets and the simulated clicks need.
QTEST_MAIN(TestTopLayout)
#include "tst_toplayout.moc"
