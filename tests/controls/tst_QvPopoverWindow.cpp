/*
 * Tests a popover that opens beside an anchor with an arrow pointing at it, in three layers: the
 * placement arithmetic, the drawing of the balloon, and the life of a shown popover over a main
 * window. Placement and drawing are compared with worked coordinates. The life tests share a test
 * delegate, made anew for each data row, whose answer decides whether the popover may close and
 * whose counter shows whether it was asked. Where the focus matters they first wait until the
 * popover has it, because losing it starts a check just as Escape does.
 */
#include "AlertDriver.h"

#include "QV_Message.h"

#include "QvApplicationDelegate.h"
#include "QvPopoverWindow.h"
#include "QvPopoverWindowContentView.h"
#include "QvWindow.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace alertdriver;

namespace {

// The application delegate's settings check, with an answer the test sets.
struct CheckDelegate : QvApplicationDelegate {
    bool valid = true;
    int checks = 0;
    // Kept only to be compared by address; it is not owned and not dereferenced.
    QObject* lastSender = nullptr;
    bool isVisibleSettingWindow() const override { return false; }
    void setStateInfoStrForProcWinForPfm(const QVariantList&) override {}
    bool checkSettingValue(QObject* sender, const PanelModelPtr& panelModel) override
    {
        ++checks;
        lastSender = sender;
        // A check that carries a panel model is answered with no, so the tests that expect a close
        // also prove that the popover passes a null model.
        return valid && !panelModel;
    }
};

// The anchor button covers (40, 40) to (150, 150) of the 600 x 400 window, which leaves (500, 350)
// free for clicks that must miss it.
struct MainWindow : QvWindow {
    QPushButton* panel;
    MainWindow()
        : panel(new QPushButton(QStringLiteral("panel"), this))
    {
        resize(600, 400);
        panel->setGeometry(40, 40, 110, 110);
    }
};

// A 300 x 200 popover: usable arrow ranges 249 x 149.
constexpr qreal kW = 300, kH = 200, kMaxW = kW - 21 - 30, kMaxH = kH - 21 - 30;
// A fixed screen keeps the expected placements independent of the machine that runs the tests.
const QRectF kScreen(0, 0, 1600, 1000);

// The click is sent to the native window, so Qt itself finds the receiver under the point. The
// window must have been shown before, as windowHandle() is null until the native window exists.
void clickAt(QWidget* window, QPoint pos)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

}  // namespace

class tst_QvPopoverWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void placement_data();
    void placement();
    void arrowKeepsItsHeightWhenTurned();
    void showPlacesBesideAnchorOnTheScreen();

    void balloonArrow_data();
    void balloonArrow();
    void balloonPaintsWhiteBodyAndClearCorners();
    void contentViewHoldsAnyView();

    void escapeClosesOnlyWithValidSettings_data();
    void escapeClosesOnlyWithValidSettings();
    void shieldClickClosesOnlyWithoutItsDialog();
    void failedCheckTakesKeyBack();
    void heldWhileAnAlertRuns();

private:
    // Owned here; the shared pointer of the application delegate only borrows it between init()
    // and cleanup().
    std::unique_ptr<CheckDelegate> mDelegate;
};

void tst_QvPopoverWindow::initTestCase()
{
    quietOffscreenPlatform();
}

// Qt Test calls this before each test function and each data row, so every row starts with valid
// true and checks at 0.
void tst_QvPopoverWindow::init()
{
    mDelegate = std::make_unique<CheckDelegate>();
    QvApplicationDelegate::setShared(mDelegate.get());
}

void tst_QvPopoverWindow::cleanup()
{
    // The shared pointer is cleared first, so it does not point at a deleted delegate in between.
    QvApplicationDelegate::setShared(nullptr);
    mDelegate.reset();
}

// "requested" is the side of the anchor to open on, "edge" the side of the popover that carries
// the arrow: 0 left, 2 top, 4 right, 6 bottom. A popover opened to the right (4) therefore has its
// arrow on the left (0). The arrow's centre lies 10.5 + value + 15 from the corner where the value
// starts.
void tst_QvPopoverWindow::placement_data()
{
    QTest::addColumn<QRectF>("anchor");
    QTest::addColumn<int>("requested");
    QTest::addColumn<qreal>("value");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<int>("edge");
    QTest::addColumn<qreal>("placedValue");

    // Right of an anchor at the right edge: pushed left onto it, so it turns left.
    QTest::newRow("right at the right edge turns left")
        << QRectF(1550, 400, 40, 40) << 4 << 20.0 << QRectF(1250, 375, kW, kH) << 4 << kMaxH - 20;
    // Below an anchor near the bottom: pushed up onto it, so it opens above.
    QTest::newRow("below near the bottom turns above")
        << QRectF(700, 900, 40, 40) << 6 << -1.0 << QRectF(569.5, 700, kW, kH) << 6 << kMaxW / 2;
    // The middle of the range is 149 / 2 = 74.5, so the arrow is at 320.5 + 10.5 + 74.5 + 15 =
    // 420.5, beside the anchor's middle at 420.
    QTest::newRow("negative value points at the middle")
        << QRectF(400, 400, 40, 40) << 4 << -1.0 << QRectF(440, 320.5, kW, kH) << 0 << kMaxH / 2;
    // On the top side the value runs from the right: 1094 - 10.5 - 249 - 15 = 819.5, at the
    // anchor's middle of 820.
    QTest::newRow("value beyond the range is limited")
        << QRectF(800, 300, 40, 40) << 6 << 1000.0 << QRectF(794, 340, kW, kH) << 2 << kMaxW;
    // Value 0 alone would put the frame at x = -265. The shift of 265 onto the screen is added to
    // the value, which then stops at the limit of 249, so the arrow ends at 25.5 and no longer
    // quite reaches the anchor.
    QTest::newRow("shift re-aims the arrow within the range")
        << QRectF(0, 300, 20, 20) << 6 << 0.0 << QRectF(0, 320, kW, kH) << 2 << kMaxW;
    QTest::newRow("left of an anchor at the left edge turns right")
        << QRectF(10, 400, 40, 40) << 0 << 20.0 << QRectF(50, 265, kW, kH) << 0 << kMaxH - 20;
    // Turning gives x = 1700 - 300 = 1400, still 100 too far right, so the frame is moved to 1300
    // after the turn.
    QTest::newRow("anchor off the screen turns and is kept on it")
        << QRectF(1700, 400, 40, 40) << 4 << 20.0 << QRectF(1300, 375, kW, kH) << 4 << kMaxH - 20;
    // Without a side the anchor is ignored: the start frame at (1400, -50) moves only as far as
    // the screen demands, and edge and value come back unchanged.
    QTest::newRow("no side code: only kept on the screen")
        << QRectF(400, 400, 40, 40) << 3 << 20.0 << QRectF(1300, 0, kW, kH) << 3 << 20.0;
}

void tst_QvPopoverWindow::placement()
{
    QFETCH(QRectF, anchor);
    QFETCH(int, requested);
    QFETCH(qreal, value);
    QFETCH(QRectF, frame);
    QFETCH(int, edge);
    QFETCH(qreal, placedValue);

    // For the rows with a side only the size of this start frame counts; its position, partly off
    // the screen, matters for the row without one.
    const QvPopoverWindow::Placement placed = QvPopoverWindow::placement(QRectF(1400, -50, kW, kH), anchor, kScreen,
                                                                         requested, value, kMaxW, kMaxH);
    QCOMPARE(placed.frame, frame);
    QCOMPARE(placed.rectEdge, edge);
    QCOMPARE(placed.valueFromCorner, placedValue);
    QVERIFY(kScreen.contains(placed.frame));
}

void tst_QvPopoverWindow::arrowKeepsItsHeightWhenTurned()
{
    // The arrow's centre on screen, before and after the turn, for an anchor at the right edge.
    const QRectF anchor(1550, 400, 40, 40);
    // A turn swaps the end the value is counted from, so 20 must become 149 - 20 = 129. With the
    // frame from y = 375 to 575 both sums agree: 375 + 10.5 + 20 + 15 and 575 - 10.5 - 129 - 15
    // are 420.5.
    const auto arrowY = [](const QvPopoverWindow::Placement& p) {
        if (p.rectEdge == QvPopoverWindow::EdgeLeft)  // measured from the top, down
            return p.frame.top() + 10.5 + p.valueFromCorner + 15;
        return p.frame.bottom() - 10.5 - p.valueFromCorner - 15;  // right: from the bottom, up
    };
    const auto unturned = QvPopoverWindow::placement(QRectF(0, 0, kW, kH), QRectF(400, 400, 40, 40), kScreen, 4, 20,
                                                     kMaxW, kMaxH);
    const auto turned = QvPopoverWindow::placement(QRectF(0, 0, kW, kH), anchor, kScreen, 4, 20, kMaxW, kMaxH);
    QCOMPARE(unturned.rectEdge, int(QvPopoverWindow::EdgeLeft));
    QCOMPARE(turned.rectEdge, int(QvPopoverWindow::EdgeRight));
    QCOMPARE(arrowY(unturned), 420.5);
    QCOMPARE(arrowY(turned), 420.5);
    QVERIFY(turned.frame.right() <= anchor.left());
}

void tst_QvPopoverWindow::showPlacesBesideAnchorOnTheScreen()
{
    // Small enough for the offscreen screen also at scale 2 (400 x 300 points).
    MainWindow main;
    main.resize(250, 200);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last column inside, hence the + 1 to make the window's edge meet the
    // screen's.
    main.move(screen.right() - main.width() + 1, screen.top() + 40);
    main.show();
    main.panel->move(main.width() - main.panel->width(), 40);  // at the screen's right edge
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QvPopoverWindow popover;
    popover.resize(160, 120);
    int closed = 0;
    // The 160 wide popover has no room right of the panel, so the request for the right side has
    // to end on the left.
    popover.showPopoverWindow(&main, QRectF(0, 0, 110, 110), main.panel, QvPopoverWindow::EdgeRight, 20.0,
                              [&closed] { ++closed; });
    QVERIFY(popover.isVisible());
    QCOMPARE(popover.size(), QSize(160, 120));
    QVERIFY(screen.contains(popover.geometry()));
    // Turned to the panel's left, the arrow on its right side, all in screen points.
    const QRect anchor(main.panel->mapToGlobal(QPoint(0, 0)), main.panel->size());
    QCOMPARE(popover.rectEdge(), int(QvPopoverWindow::EdgeRight));
    QCOMPARE(popover.geometry().right() + 1, anchor.left());
    QVERIFY(popover.isValidClose());
    QCOMPARE(QvWindow::behindWindow(&popover), &main);
    QVERIFY(QvWindow::shieldWindow(&main));
    QCOMPARE(closed, 0);
}

void tst_QvPopoverWindow::balloonArrow_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<qreal>("value");
    QTest::addColumn<QPointF>("apex");

    // Bounds 200 x 100: body x 10.5 to 189.5, y 10.5 to 89.5 (y down).
    QTest::newRow("left, value 30 down from the top-left") << 0 << 30.0 << QPointF(0.5, 40.5);
    QTest::newRow("top, value 30 left from the top-right") << 2 << 30.0 << QPointF(159.5, 0.5);
    QTest::newRow("right, value 30 up from the bottom-right") << 4 << 30.0 << QPointF(199.5, 59.5);
    QTest::newRow("bottom, value 30 right from the bottom-left") << 6 << 30.0 << QPointF(40.5, 99.5);
    QTest::newRow("value 0 ends 15 from the corner") << 4 << 0.0 << QPointF(199.5, 74.5);
    QTest::newRow("value beyond the side ends 15 from the other end") << 6 << 1000.0 << QPointF(174.5, 99.5);
    QTest::newRow("corner code 3 is drawn as the right side") << 3 << 30.0 << QPointF(199.5, 59.5);
    QTest::newRow("corner code 7 is drawn as the left side") << 7 << 30.0 << QPointF(0.5, 40.5);
}

void tst_QvPopoverWindow::balloonArrow()
{
    QFETCH(int, edge);
    QFETCH(qreal, value);
    QFETCH(QPointF, apex);

    // Here the value leads straight to the arrow's tip, kept 15 from either end of the side. On
    // the right side, value 0 gives 89.5 - 15 = 74.5 and value 30 gives 89.5 - 30 = 59.5.
    const QPainterPath path = QvPopoverWindowContentView::balloonPath(QRectF(0, 0, 200, 100), edge, value);
    QVERIFY(path.elementCount() > 3);
    // The tip has to be the second element of the path; a change in the order of drawing breaks
    // this check.
    QCOMPARE(QPointF(path.elementAt(1)), apex);
    // One closed outline that stays inside the view.
    QVERIFY(QRectF(0, 0, 200, 100).contains(path.boundingRect()));
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(path.elementAt(path.elementCount() - 1)));
}

void tst_QvPopoverWindow::balloonPaintsWhiteBodyAndClearCorners()
{
    QvPopoverWindowContentView view;
    view.resize(200, 100);
    view.setRectEdge(QvPopoverWindow::EdgeRight);
    // Value 0 is limited to 15, so the tip is at (199.5, 74.5), which is why column 195 is sampled
    // at row 74 for the arrow and at row 30 for the gap.
    view.setValueFromCorner(0);
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(image.pixelColor(100, 50), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(image.pixelColor(2, 2).alpha(), 0);        // outside the body
    QVERIFY(image.pixelColor(11, 11).alpha() < 16);     // cut by the rounded corner
    QCOMPARE(image.pixelColor(195, 74), QColor(0xFF, 0xFF, 0xFF));  // inside the arrow
    QCOMPARE(image.pixelColor(195, 30).alpha(), 0);     // beside it
    const QColor outline = image.pixelColor(100, 10);   // the top outline, 1 wide at 10.5
    QVERIFY(outline.red() < 0xC0 && qAbs(outline.red() - outline.blue()) < 4);

    // In a popover window the window's value counts, 15 further along: value 0 there ends
    // where the lone view's 0 does, 15 from the corner.
    QvPopoverWindow popover;
    popover.resize(200, 100);
    popover.setRectEdge(QvPopoverWindow::EdgeRight);
    popover.setValueFromCorner(0);
    QCOMPARE(popover.contentView()->drawnValueFromCorner(), 15.0);
    QCOMPARE(popover.contentView()->drawnRectEdge(), int(QvPopoverWindow::EdgeRight));
    view.setValueFromCorner(15);
    QImage fromWindow(200, 100, QImage::Format_ARGB32_Premultiplied);
    fromWindow.fill(Qt::transparent);
    popover.contentView()->render(&fromWindow, QPoint(), QRegion(), QWidget::RenderFlags());
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Whole images are compared, so the view inside the window must match the lone view in every
    // pixel, not just in its reported value.
    QCOMPARE(fromWindow, image);
}

void tst_QvPopoverWindow::contentViewHoldsAnyView()
{
    QvPopoverWindow popover;
    popover.resize(300, 200);
    popover.show();
    auto* content = new QPushButton(QStringLiteral("content"));
    // The content view becomes the button's parent, so Qt deletes the button and the test must
    // not.
    popover.contentView()->setView(content);
    QCOMPARE(content->parentWidget(), popover.contentView());
    // The content is inset by 11 on each side: 300 - 22 = 278 and 200 - 22 = 178. It has to follow
    // when the window is resized.
    QCOMPARE(content->geometry(), QRect(11, 11, 278, 178));
    popover.resize(400, 250);
    QCOMPARE(popover.contentView()->geometry(), QRect(0, 0, 400, 250));
    QCOMPARE(content->geometry(), QRect(11, 11, 378, 228));
}

void tst_QvPopoverWindow::escapeClosesOnlyWithValidSettings_data()
{
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid settings close") << true;
    QTest::newRow("invalid settings keep it open") << false;
}

void tst_QvPopoverWindow::escapeClosesOnlyWithValidSettings()
{
    QFETCH(bool, valid);
    mDelegate->valid = valid;
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QvPopoverWindow popover;
    popover.resize(int(kW), int(kH));
    int closed = 0;
    popover.showPopoverWindow(&main, main.panel->rect(), main.panel, QvPopoverWindow::EdgeRight, 20.0,
                              [&closed] { ++closed; });
    QTRY_COMPARE(QGuiApplication::focusWindow(), popover.windowHandle());
    // Showing and focusing may already have asked, so only the difference made by the key is
    // tested.
    const int checksBefore = mDelegate->checks;

    QTest::keyClick(&popover, Qt::Key_Escape);
    QCOMPARE(mDelegate->checks, checksBefore + 1);
    QCOMPARE(mDelegate->lastSender, &popover);
    if (valid) {
        QTRY_COMPARE(closed, 1);
        QVERIFY(!popover.isVisible());
        QVERIFY(!QvWindow::shieldWindow(&main));
        // A closed popover asks nothing more.
        popover.resignKeyWindow();
        QCOMPARE(mDelegate->checks, checksBefore + 1);
    } else {
        // Waits longer than a fade lasts, so that a close started by mistake would have finished
        // and be seen.
        QTest::qWait(QvWindow::kFadeDurationMs + 100);
        QCOMPARE(closed, 0);
        QVERIFY(popover.isVisible());
        QCOMPARE(QvWindow::behindWindow(&popover), &main);
        QVERIFY(popover.isValidClose());
    }
    QCOMPARE(closed, valid ? 1 : 0);
}

void tst_QvPopoverWindow::shieldClickClosesOnlyWithoutItsDialog()
{
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QvPopoverWindow popover;
    popover.resize(int(kW), int(kH));
    popover.showPopoverWindow(&main, main.panel->rect(), main.panel, QvPopoverWindow::EdgeRight, 20.0, {});
    auto dialog = std::make_unique<QvWindow>(nullptr, Qt::Dialog);
    dialog->resize(200, 100);
    // While the dialog is modal over the popover, isValidClose() is false, and that is what holds
    // the popover open below.
    QvWindow::beginModalWindow(dialog.get(), &popover, false);

    // The file-name dialog over the popover holds it: a click into the main window does not close it.
    clickAt(&main, QPoint(500, 350));
    QTest::qWait(50);
    QVERIFY(popover.isVisible());
    QVERIFY(!popover.isValidClose());
    QCOMPARE(QvWindow::behindWindow(&popover), &main);

    // Ended without its fade, the dialog still gives the permission back.
    QvWindow::endModalWindow(dialog.get(), false);
    dialog->hide();
    QVERIFY(popover.isValidClose());
    // Taken only after the dialog has ended, so the increase must come from the second click.
    const int checksBefore = mDelegate->checks;
    clickAt(&main, QPoint(500, 350));
    QVERIFY(mDelegate->checks > checksBefore);
    QTRY_VERIFY(!popover.isVisible());
    QVERIFY(!QvWindow::shieldWindow(&main));
}

void tst_QvPopoverWindow::failedCheckTakesKeyBack()
{
    // Set before the popover opens, so there is no moment at which a loss of focus could close it.
    mDelegate->valid = false;
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QvPopoverWindow popover;
    popover.resize(int(kW), int(kH));
    popover.showPopoverWindow(&main, main.panel->rect(), main.panel, QvPopoverWindow::EdgeRight, 20.0, {});
    QTRY_COMPARE(QGuiApplication::focusWindow(), popover.windowHandle());
    QTest::qWait(100);  // the fade's end handling, which makes it key, has run

    // Another window of the application takes the focus: the popover checks, fails and takes it back.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QTRY_VERIFY(mDelegate->checks > 0);

    QTRY_COMPARE(QGuiApplication::focusWindow(), popover.windowHandle());
    QVERIFY(popover.isVisible());
}

void tst_QvPopoverWindow::heldWhileAnAlertRuns()
{
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QvPopoverWindow popover;
    popover.resize(int(kW), int(kH));
    int closed = 0;
    popover.showPopoverWindow(&main, main.panel->rect(), main.panel, QvPopoverWindow::EdgeBottom, -1,
                              [&closed] { ++closed; });
    QTRY_COMPARE(QGuiApplication::focusWindow(), popover.windowHandle());

    // An alert over the popover (one of a scan, say) takes the focus: no check, no close.
    int checksDuringAlert = -1;
    // The handler runs while showPanel() is waiting and dismisses the alert, so the call can
    // return. The count starts at -1, so a 0 afterwards also proves that the handler ran.
    onAlert([&](VynAlert* alert) {
        QTest::qWait(50);
        // Reports the loss of the key directly as well, so the test does not hang on whether the
        // platform moved the focus.
        popover.resignKeyWindow();
        checksDuringAlert = mDelegate->checks;
        alert->dismiss();
    });
    QV_Message::showPanel(QStringLiteral("Error"), QStringLiteral("Err_UnknownError"), QString(),
                          QStringLiteral("OK"), QString(), QString(), 2, 0, true);
    QCOMPARE(checksDuringAlert, 0);
    QVERIFY(popover.isVisible());
    QCOMPARE(closed, 0);

    // After it the popover closes as before.
    popover.resignKeyWindow();
    // Exactly one check in the whole test: the alert left none behind to be made up for later.
    QCOMPARE(mDelegate->checks, 1);
    QTRY_COMPARE(closed, 1);
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code has to be
// included below.
QTEST_MAIN(tst_QvPopoverWindow)
#include "tst_QvPopoverWindow.moc"
