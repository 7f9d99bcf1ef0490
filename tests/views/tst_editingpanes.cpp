// The editing area's layout: panes opened and closed by frames, the area slid in and out at
// the screen's edge, with and without animation, the animation's frames read from a stepped
// clock, and its nested loop surviving the views going away underneath it.
#include "ViewsFixture.h"

#include "EditingPanes.h"
#include "Perform.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace viewsfixture;

namespace {

// Each read of the time is one step later, so a 0.2 s animation takes four frames of 50 ms.
class SteppedClock : public ViewAnimationClock {
public:
    qint64 nowMs() override
    {
        // The value is returned before the step, so the read that starts an animation gives t and
        // the first frame's read gives t + 50. A 200 ms animation thus has frames at 50, 100, 150
        // and 200 ms.
        const qint64 t = mNow;
        mNow += kStepMs;
        return t;
    }
    // With no wait between frames, the tests run on the stepped time alone and not on the
    // machine's speed.
    int frameIntervalMs() const override { return 0; }
    // The hook where tests look into a running animation. The count goes up before the callback
    // runs, so it includes the frame being looked at.
    void frameDone(qint64 elapsedMs) override
    {
        ++frames;
        if (onFrame)
            onFrame(elapsedMs);
    }
    static constexpr int kStepMs = 50;
    int frames = 0;
    std::function<void(qint64)> onFrame;

private:
    // It keeps rising from one test to the next, because all tests share one clock. Only
    // differences between reads matter, so the start value has no effect on results.
    qint64 mNow = 1000;
};

constexpr int kScreenWidth = 1000;
constexpr int kScreenHeight = 700;
constexpr int kRowHeight = 44;
constexpr int kClosedPane = 37;  // header 36 and the bottom line

// The scan screen as the window places it: preview header and split view across, the
// editing area's header as a strip at the right edge, the area itself beyond the edge.
struct Screen {
    // Declared before panes, so when a Screen is destroyed panes goes first and the widget tree
    // after it. One test resets this pointer alone, to take the widgets away while panes lives on.
    std::unique_ptr<QWidget> scan = std::make_unique<QWidget>();
    EditingPanes panes;
    // These three point to widgets that are destroyed with scan, and they dangle once scan is
    // reset.
    QWidget* previewHeader = nullptr;
    QWidget* split = nullptr;
    QWidget* area = nullptr;

    Screen()
    {
        scan->resize(kScreenWidth, kScreenHeight);
        previewHeader = new QWidget(scan.get());
        // panes is not handed this widget or split, only their parent scan, so the object names
        // are what tells the two apart from other children.
        previewHeader->setObjectName(QStringLiteral("Scan_Preview_HeaderView"));
        previewHeader->setGeometry(0, 0, kScreenWidth - 42, kRowHeight);
        split = new QWidget(scan.get());
        split->setObjectName(QStringLiteral("Scan_SplitView"));
        split->setGeometry(0, kRowHeight, kScreenWidth, kScreenHeight - kRowHeight);
        // The area has to be built before the header and the area are placed below, since both
        // placements use what build made.
        area = panes.build(scan.get());
        panes.headerView()->setGeometry(kScreenWidth - 42, 0, 42, kRowHeight);
        // x = 1000 is the first column past the right edge. The area keeps the width it was built
        // with, which the slide tests expect to be 280.
        area->setGeometry(kScreenWidth, kRowHeight, area->width(), kScreenHeight - kRowHeight);
        panes.initEditImageView();
    }
    QAbstractButton* button(int pane) const { return panes.paneButton(pane); }
    // Looks the view up by name under scan at each call, so it needs scan alive and gives null
    // when no child has the name. The array order is the pane index: 0 processing, 1 transform, 2
    // rotate.
    QWidget* content(int pane) const
    {
        static const char* const names[] = {"Image_Proc_ContentView", "Image_Transform_ContentView",
                                            "Image_Rotate_ContentView"};
        return scan->findChild<QWidget*>(QString::fromLatin1(names[pane]));
    }
    QWidget* headerBack(int pane) const
    {
        static const char* const names[] = {"Image_Proc_Header_BackView", "Image_Transform_Header_BackView",
                                            "Image_Rotate_Header_BackView"};
        return scan->findChild<QWidget*>(QString::fromLatin1(names[pane]));
    }
    // Works for a closed pane too, because a hidden content view keeps its height. A content 200
    // high gives an open pane of 237.
    int openHeight(int pane) const { return content(pane)->height() + kClosedPane; }
    // The pane's button clicked: it flips, then the panes follow it.
    bool click(int pane, bool isAnime)
    {
        // setChecked does not emit clicked(), so the explicit call below stands in for the click
        // and passes the button as its sender.
        button(pane)->setChecked(!button(pane)->isChecked());
        // The result says whether there was anything to do. Nothing of this Screen may be touched
        // after the call returns, because one test destroys the Screen from a frame callback while
        // this function is still on the stack.
        return panes.updateEditImageViews(button(pane), isAnime);
    }
    QList<int> heights() const
    {
        QList<int> h;
        for (int i = 0; i < EditingPanes::kPaneCount; ++i)
            h << panes.shrinkView(i)->height();
        return h;
    }
    QList<QRect> frames() const
    {
        QList<QRect> f;
        for (int i = 0; i < EditingPanes::kPaneCount; ++i)
            f << panes.shrinkView(i)->geometry();
        return f;
    }
    // Stacked from the top of the holder: only the open pane is more than its header.
    QList<QRect> stackedFrames(int openPane) const
    {
        // Taken from the holder, so the comparison also checks that each pane spans its full
        // width.
        const int width = panes.shrinkView(0)->parentWidget()->width();
        QList<QRect> f;
        int y = 0;
        for (int i = 0; i < EditingPanes::kPaneCount; ++i) {
            // An openPane of -1 matches no index, which leaves three closed panes at y 0, 37 and
            // 74. With pane 0 open and 237 high, the others start at 237 and 274.
            const int h = i == openPane ? openHeight(i) : kClosedPane;
            f << QRect(0, y, width, h);
            y += h;
        }
        return f;
    }
    // Gives the first open pane, or -1 for none, in the same form as the data rows. A second open
    // pane would not show here; the comparison with stackedFrames catches that.
    int openPane() const
    {
        for (int i = 0; i < EditingPanes::kPaneCount; ++i)
            if (panes.isPaneOpen(i))
                return i;
        return -1;
    }
};

double opacityOf(const QWidget* view)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    // Without an effect the view is either fully there or hidden. isHidden() is used because
    // isVisible() is false for every child as long as scan itself has not been shown.
    return effect ? effect->opacity() : (view->isHidden() ? 0.0 : 1.0);
}

}  // namespace

class tst_EditingPanes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useBuiltBundle();
        // The test keeps its own reference to the clock that ViewAnimation reads, so it can count
        // frames and set the callback while an animation runs.
        mClock = std::make_shared<SteppedClock>();
        ViewAnimation::setClock(mClock);
    }
    // Runs before each test function and each data row. The last callback captured locals of a
    // finished test by reference, so it must be gone before another frame is drawn.
    void init() { mClock->onFrame = nullptr; }
    void cleanupTestCase() { ViewAnimation::setClock(nullptr); }

    // Qt Test runs the slots in the order they are declared, which is what keeps the quit test at
    // the end.
    void startsWithEveryPaneClosedAtTheTop();
    void paneOpensAndCloses_data();
    void paneOpensAndCloses();
    void switchingPanesRunsItsThreeStepsInOrder();
    void areaSlidesInAndOut_data();
    void areaSlidesInAndOut();
    void areaMidway();
    void loopHoldsDefaultModeSteps();
    void animationSurvivesItsViewsGoing_data();
    void animationSurvivesItsViewsGoing();
    // Last: a quit leaves the thread's later loops ending at once.
    void aQuitEndsTheAnimationAtItsEnd();

private:
    std::shared_ptr<SteppedClock> mClock;
};

void tst_EditingPanes::startsWithEveryPaneClosedAtTheTop()
{
    Screen s;
    QCOMPARE(s.frames(), s.stackedFrames(-1));
    QCOMPARE(s.panes.shrinkView(0)->parentWidget()->objectName(), QStringLiteral("Scan_ImageProc_SubView"));
    QCOMPARE(s.panes.shrinkView(0)->parentWidget()->y(), 0);
    for (int i = 0; i < EditingPanes::kPaneCount; ++i) {
        QVERIFY(s.content(i)->isHidden());
        QVERIFY(s.headerBack(i)->isHidden());
        QVERIFY(!s.button(i)->isChecked());
        // Hidden contents already need their real height, since openHeight and the resize step
        // depend on it.
        QVERIFY(s.content(i)->height() > 0);
    }
    // Called again, nothing is added twice.
    s.panes.initEditImageView();
    // The holder's direct children are the three panes and nothing else.
    QCOMPARE(s.panes.shrinkView(0)->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
}

void tst_EditingPanes::paneOpensAndCloses_data()
{
    QTest::addColumn<bool>("isAnime");
    QTest::addColumn<int>("openBefore");  // -1: none
    QTest::addColumn<int>("tag");         // 0: no sender; 4400: a button of no pane
    QTest::addColumn<int>("openAfter");
    QTest::addColumn<bool>("isDone");  // the call had something to do
    // Each case runs with and without animation and must end in the same state; only the number of
    // frames may differ.
    for (bool isAnime : {false, true}) {
        const char* how = isAnime ? "animated" : "at once";
        QTest::addRow("open processing, %s", how) << isAnime << -1 << 4100 << 0 << true;
        QTest::addRow("open straighten and trim, %s", how) << isAnime << -1 << 4200 << 1 << true;
        QTest::addRow("open rotate, %s", how) << isAnime << -1 << 4300 << 2 << true;
        QTest::addRow("rotate while processing is open, %s", how) << isAnime << 0 << 4300 << 2 << true;
        QTest::addRow("the open pane's own button closes it, %s", how) << isAnime << 1 << 4200 << -1 << true;
        QTest::addRow("no sender closes the open pane, %s", how) << isAnime << 2 << 0 << -1 << true;
        QTest::addRow("no sender with every pane closed does nothing, %s", how) << isAnime << -1 << 0 << -1 << false;
        QTest::addRow("a tag of no pane acts as none, %s", how) << isAnime << 0 << 4400 << -1 << true;
        QTest::addRow("a tag of no pane with none open, %s", how) << isAnime << -1 << 4400 << -1 << false;
    }
}

void tst_EditingPanes::paneOpensAndCloses()
{
    QFETCH(int, openBefore);
    QFETCH(int, tag);
    QFETCH(int, openAfter);
    QFETCH(bool, isDone);
    QFETCH(bool, isAnime);
    Screen s;
    // The starting pane is opened without animation, and the line below confirms that state before
    // the call under test.
    if (openBefore >= 0)
        QVERIFY(s.click(openBefore, false));
    QCOMPARE(s.frames(), s.stackedFrames(openBefore));

    // The count runs on across tests, so it is cleared right before the call that is measured.
    mClock->frames = 0;
    bool done = false;
    if (tag == 0) {
        done = s.panes.updateEditImageViews(nullptr, isAnime);
    } else if (tag == 4400) {
        QWidget stranger;
        // A plain widget with a tag that belongs to no pane: the call has to treat it like a
        // missing sender and close what is open.
        VynUtilsMethod::setViewTag(&stranger, tag);
        done = s.panes.updateEditImageViews(&stranger, isAnime);
    } else {
        // Turns the tag into a pane index: 4100 / 100 - 41 = 0 and 4300 / 100 - 41 = 2.
        done = s.click(tag / 100 - 41, isAnime);
    }
    QCOMPARE(done, isDone);
    // A call that has nothing to do must not draw a single frame, even when animation is asked
    // for.
    QCOMPARE(mClock->frames > 0, isAnime && isDone);
    QCOMPARE(s.openPane(), openAfter);
    QCOMPARE(s.frames(), s.stackedFrames(openAfter));
    for (int i = 0; i < EditingPanes::kPaneCount; ++i) {
        // No sender means no button was flipped by the test, so the update itself has to uncheck
        // the button of the pane it closes.
        QCOMPARE(s.button(i)->isChecked(), i == openAfter);
        QCOMPARE(s.content(i)->isHidden(), i != openAfter);
        QCOMPARE(s.headerBack(i)->isHidden(), i != openAfter);
        // The opacity effect exists only while a fade runs; one left behind would keep the content
        // drawing through it.
        QVERIFY(!s.content(i)->graphicsEffect());
    }
}

void tst_EditingPanes::switchingPanesRunsItsThreeStepsInOrder()
{
    Screen s;
    QVERIFY(s.click(0, false));
    // Measured before the switch, as the expected heights for the frames recorded below.
    const int processingOpen = s.openHeight(0);
    const int rotateOpen = s.openHeight(2);
    struct Frame {
        qint64 elapsed;
        QList<int> heights;
        double processing, rotate;  // the contents' opacity
        bool isProcessingOn, isRotateOn;
    };
    QList<Frame> seen;
    mClock->onFrame = [&](qint64 elapsed) {
        seen << Frame{elapsed, s.heights(), opacityOf(s.content(0)), opacityOf(s.content(2)), s.button(0)->isChecked(),
                      s.button(2)->isChecked()};
    };
    QVERIFY(s.click(2, true));
    // Three animations of four frames: fade out, resize, fade in.
    QCOMPARE(seen.size(), 12);
    // The buttons show the final choice from the first frame on, ahead of the panes themselves.
    for (const Frame& f : seen) {
        QVERIFY(!f.isProcessingOn);
        QVERIFY(f.isRotateOn);
    }
    // Midway through each.
    const Frame& fadeOut = seen.at(1);
    QCOMPARE(fadeOut.elapsed, 100);
    QCOMPARE(fadeOut.heights, (QList<int>{processingOpen, kClosedPane, kClosedPane}));
    QVERIFY(qAbs(fadeOut.processing - 0.5) < 0.01);
    QCOMPARE(fadeOut.rotate, 0.0);
    // Index 5 is the second frame of the second animation, 100 of 200 ms. Both panes change in the
    // same step: if processing is 237 open, it stands at (37 + 237) / 2 = 137. One pixel is
    // allowed for rounding.
    const Frame& resize = seen.at(5);
    QCOMPARE(resize.processing, 0.0);
    QVERIFY(qAbs(resize.heights.at(0) - (kClosedPane + processingOpen) / 2) <= 1);
    QCOMPARE(resize.heights.at(1), kClosedPane);
    QVERIFY(qAbs(resize.heights.at(2) - (kClosedPane + rotateOpen) / 2) <= 1);
    // Index 9 is the second frame of the third animation. The heights are already final and only
    // the opacity still changes.
    const Frame& fadeIn = seen.at(9);
    QCOMPARE(fadeIn.heights, (QList<int>{kClosedPane, kClosedPane, rotateOpen}));
    QVERIFY(qAbs(fadeIn.rotate - 0.5) < 0.01);
    // The ends.
    QCOMPARE(seen.at(3).processing, 0.0);
    QCOMPARE(seen.at(7).heights, (QList<int>{kClosedPane, kClosedPane, rotateOpen}));
    QCOMPARE(seen.at(11).rotate, 1.0);
    QCOMPARE(s.frames(), s.stackedFrames(2));
}

void tst_EditingPanes::areaSlidesInAndOut_data()
{
    QTest::addColumn<bool>("isAnime");
    QTest::addColumn<bool>("isShow");
    QTest::addColumn<int>("strip");
    QTest::addColumn<QRect>("previewHeader");
    QTest::addColumn<QRect>("header");
    QTest::addColumn<QRect>("split");
    QTest::addColumn<QRect>("area");
    const int w = kScreenWidth;
    const int a = 280;
    const int h = kScreenHeight - kRowHeight;
    for (bool isAnime : {false, true}) {
        const char* how = isAnime ? "animated" : "at once";
        // With the area at 280, the preview header and the split view shrink to 720, and the
        // area's header widens from the 42 strip to sit above the area at x = 720.
        QTest::addRow("shown, %s", how) << isAnime << true << 42 << QRect(0, 0, w - a, kRowHeight)
                                        << QRect(w - a, 0, a, kRowHeight) << QRect(0, kRowHeight, w - a, h)
                                        << QRect(w - a, kRowHeight, a, h);
        QTest::addRow("hidden, page editing off: a strip stays, %s", how)
            << isAnime << false << 42 << QRect(0, 0, w - 42, kRowHeight) << QRect(w - 42, 0, 42, kRowHeight)
            << QRect(0, kRowHeight, w, h) << QRect(w, kRowHeight, a, h);
        // With a strip of 0 the header keeps its width of 42 and moves to x = 1000, just out of
        // sight.
        QTest::addRow("hidden, page editing on: the header leaves, %s", how)
            << isAnime << false << 0 << QRect(0, 0, w, kRowHeight) << QRect(w, 0, 42, kRowHeight)
            << QRect(0, kRowHeight, w, h) << QRect(w, kRowHeight, a, h);
    }
}

void tst_EditingPanes::areaSlidesInAndOut()
{
    QFETCH(bool, isShow);
    QFETCH(int, strip);
    QFETCH(QRect, previewHeader);
    QFETCH(QRect, header);
    QFETCH(QRect, split);
    QFETCH(QRect, area);
    QFETCH(bool, isAnime);
    Screen s;
    // The hide rows first bring the area in without animation, so that hiding starts from the
    // shown layout.
    if (!isShow)
        s.panes.showHideEditImageDisplay(s.scan.get(), true, 42, false);
    mClock->frames = 0;
    s.panes.showHideEditImageDisplay(s.scan.get(), isShow, strip, isAnime);
    QCOMPARE(mClock->frames > 0, isAnime);
    QCOMPARE(s.previewHeader->geometry(), previewHeader);
    QCOMPARE(s.panes.headerView()->geometry(), header);
    QCOMPARE(s.split->geometry(), split);
    QCOMPARE(s.area->geometry(), area);
    QCOMPARE(s.area->isHidden(), !isShow);
    QVERIFY(!s.area->graphicsEffect());
}

void tst_EditingPanes::areaMidway()
{
    Screen s;
    QList<std::pair<qint64, QRect>> area, split;
    QList<double> opacity;
    mClock->onFrame = [&](qint64 elapsed) {
        area.append({elapsed, s.area->geometry()});
        split.append({elapsed, s.split->geometry()});
        opacity << opacityOf(s.area);
    };
    s.panes.showHideEditImageDisplay(s.scan.get(), true, 42, true);
    // Showing fades the area in first, then moves the views.
    QCOMPARE(area.size(), 8);
    // Frame 1 is halfway through the fade, while the area still lies beyond the edge at x = 1000.
    QVERIFY(qAbs(opacity.at(1) - 0.5) < 0.01);
    QCOMPARE(area.at(1).second.x(), kScreenWidth);
    // Elapsed time starts from zero again in the second animation, so index 5 reads 100 ms. Half
    // of 280 is 140, which puts the area's left edge and the split view's width both at 860.
    QCOMPARE(area.at(5).first, 100);
    QCOMPARE(area.at(5).second.x(), kScreenWidth - 140);
    QCOMPARE(split.at(5).second.width(), kScreenWidth - 140);
    QCOMPARE(opacity.at(5), 1.0);

    // Hiding moves the views first, then fades the area out.
    area.clear();
    opacity.clear();
    s.panes.showHideEditImageDisplay(s.scan.get(), false, 42, true);
    QCOMPARE(area.size(), 8);
    // The way back from 720 to 1000 passes 860 at half time, still at full opacity.
    QCOMPARE(area.at(1).second.x(), kScreenWidth - 140);
    QCOMPARE(opacity.at(1), 1.0);
    QCOMPARE(area.at(5).second.x(), kScreenWidth);
    QVERIFY(qAbs(opacity.at(5) - 0.5) < 0.01);
    QVERIFY(s.area->isHidden());
}

void tst_EditingPanes::loopHoldsDefaultModeSteps()
{
    Screen s;
    QStringList ran;
    bool isQueued = false;
    mClock->onFrame = [&](qint64) {
        // A failing check here returns from the lambda only; the test function goes on, with the
        // failure recorded.
        QVERIFY(ViewAnimation::isRunning());
        if (isQueued)
            return;
        // The steps are queued once, on the first frame, so that the animation's nested loop has
        // time to run them before it ends.
        isQueued = true;
        // Both steps have a delay of 0, so the mode alone decides which of them runs inside the
        // loop.
        perform::after(this, 0, [&] { ran << QStringLiteral("default"); });
        perform::after(this, 0, [&] { ran << QStringLiteral("every mode"); }, perform::AllModes);
    };
    QVERIFY(s.click(1, true));
    // Read right after click returns, before control is back in an ordinary event loop: the
    // default-mode step must still be waiting.
    QCOMPARE(ran, QStringList{QStringLiteral("every mode")});
    QVERIFY(!ViewAnimation::isRunning());
    // Spins the event loop until the held step has run. It must come late, not get lost.
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("every mode"), QStringLiteral("default")}));
}

void tst_EditingPanes::animationSurvivesItsViewsGoing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("the window closed") << QStringLiteral("close");
    QTest::newRow("the window destroyed") << QStringLiteral("window");
    QTest::newRow("the panes' owner destroyed") << QStringLiteral("panes");
}

void tst_EditingPanes::animationSurvivesItsViewsGoing()
{
    QFETCH(QString, what);
    auto s = std::make_unique<Screen>();
    s->scan->show();
    QVERIFY(QTest::qWaitForWindowExposed(s->scan.get()));
    QVERIFY(s->click(0, false));
    // Guarded pointers turn null when their widget is destroyed, so they can be checked after the
    // Screen is gone.
    QPointer<QWidget> scan = s->scan.get();
    QPointer<QWidget> rotate = s->panes.shrinkView(2);
    const int rotateOpen = s->openHeight(2);
    // -1 means the views have not been touched yet. From then on it counts the frames that were
    // still drawn.
    int framesAfter = -1;
    mClock->onFrame = [&](qint64 elapsed) {
        if (framesAfter >= 0) {
            ++framesAfter;
            return;
        }
        // Acts on the second frame, in the middle of the first fade, with two more animations
        // still due.
        if (elapsed < 100)
            return;
        framesAfter = 0;
        if (what == QLatin1String("close"))
            s->scan->close();
        else if (what == QLatin1String("window"))
            s->scan.reset();
        else
            s.reset();
    };
    // When the Screen itself is destroyed the result does not matter. In the other two rows s
    // still exists, so the call has to report true even if its window went away.
    QVERIFY(s->click(2, true) || !s);
    QVERIFY(framesAfter >= 0);
    if (what == QLatin1String("close")) {
        // Closed, not gone: the change runs to its end.
        QVERIFY(scan && scan->isHidden());
        QCOMPARE(rotate->height(), rotateOpen);
        QVERIFY(s->panes.isPaneOpen(2));
    } else {
        // The loop ends on the frame that found every view gone; no later step runs.
        QVERIFY(!scan);
        QVERIFY(!rotate);
        QCOMPARE(framesAfter, 0);
    }
}

void tst_EditingPanes::aQuitEndsTheAnimationAtItsEnd()
{
    Screen s;
    QVERIFY(s.click(0, false));
    bool isQuit = false;
    mClock->onFrame = [&](qint64) {
        // Only the first frame asks to quit. The exit call makes the nested loop return early.
        if (!isQuit) {
            isQuit = true;
            QCoreApplication::exit(0);
        }
    };
    mClock->frames = 0;
    QVERIFY(s.click(2, true));
    // The first step's loop ended on the quit; the later ones did not wait at all.
    QCOMPARE(mClock->frames, 1);
    // Cut short or not, the panes must end in the final layout with the effect removed, not
    // halfway through a step.
    QCOMPARE(s.frames(), s.stackedFrames(2));
    QVERIFY(s.panes.isPaneOpen(2));
    QVERIFY(!s.panes.isPaneOpen(0));
    QVERIFY(!s.content(2)->graphicsEffect());
}

QTEST_MAIN(tst_EditingPanes)
#include "tst_editingpanes.moc"
