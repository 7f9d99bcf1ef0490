// The page preview as a scroll area: where the page and the trim rectangle lie, zoom about
// the middle and by Ctrl+wheel, hand scrolling through the scroll bars, the knob, move and
// straighten drags with their limits, and no drag without a page to measure against.
#include "ViewsFixture.h"

#include "NotificationCenter.h"
#include "PreviewBaseView.h"

#include <QScrollBar>
#include <QtTest>

#include <cmath>

using namespace viewsfixture;

namespace {

// A shown view of 446 x 446 (a 400 x 400 area inside the margin) with a page image whose
// zoom 1.0 size is fit.
struct Shown {
    // With the default fit the page fills the area exactly, so 4 points of mouse travel are 0.01
    // of the page. The default real size of 1000 pixels a side puts the least trim at 60 / 1000 =
    // 0.06.
    explicit Shown(const QSizeF& fit = QSizeF(400, 400), const QSizeF& real = QSizeF(1000, 1000))
    {
        view.resize(446, 446);
        view.setPreviewImage(whitePage(400, 400));
        view.setSrcFitImageSize(fit);
        view.setRealImageSize(real);
        view.show();
        // QVERIFY returns from the function it stands in, here the constructor. A window that is
        // not exposed in time marks the test as failed, but the calling test body still runs on.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    // Sends press, moves and release in viewport coordinates, one move event for each step, which
    // lets straightenDrag() count posts per step. The release comes at the last step, or at the
    // press point if there are no steps.
    void drag(const QPoint& from, const QList<QPoint>& steps)
    {
        QWidget* vp = view.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        for (const QPoint& p : steps)
            QTest::mouseMove(vp, p);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, steps.isEmpty() ? from : steps.last());
    }
    void wheel(double notches, Qt::KeyboardModifiers mods)
    {
        const QPoint at(200, 200);
        // Qt counts 120 units of angle delta to one wheel notch, positive for up, so -1.0 notches
        // become -120. The pixel delta stays null, which makes this a plain mouse wheel and not a
        // touchpad.
        QWheelEvent e(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, int(notches * 120)), Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        // sendEvent() delivers at once, so the zoom and its notification are complete when wheel()
        // returns.
        QApplication::sendEvent(view.viewport(), &e);
    }
    PreviewBaseView view;
};

bool near(const QRectF& a, const QRectF& b)
{
    // The tolerance is absolute, which suits expected values of 0. It is far below one point of
    // mouse travel, 1 / 400 = 0.0025 of the page, so a drag off by a point still fails.
    const auto eq = [](double x, double y) { return std::abs(x - y) < 1e-6; };
    return eq(a.x(), b.x()) && eq(a.y(), b.y()) && eq(a.width(), b.width()) && eq(a.height(), b.height());
}

}  // namespace

// Most cases are tables: a _data slot fills the columns and the slot of the same name fetches them
// by name and type, so a renamed column must be renamed in both. The rows rest on the geometry of
// Shown, whose page lies at (23, 23, 400, 400) by default; changing that view's size means working
// out the expected numbers again.
class tst_PreviewBaseView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useBuiltBundle(); }

    void pageRectangle_data()
    {
        QTest::addColumn<QSizeF>("fit");
        QTest::addColumn<float>("zoom");
        QTest::addColumn<QRectF>("rect");
        // A page smaller than the area is not enlarged at zoom 1.0: (446 - 200) / 2 = 123 and (446
        // - 100) / 2 = 173.
        QTest::newRow("smaller page drawn at its size, centred") << QSizeF(200, 100) << 1.0f << QRectF(123, 173, 200, 100);
        // The taller side decides: 400 / 1600 = 0.25 gives 200 x 400, centred across at (446 -
        // 200) / 2 = 123.
        QTest::newRow("larger page fitted into the margin") << QSizeF(800, 1600) << 1.0f << QRectF(123, 23, 200, 400);
        // The document doubles to 892 but the margin stays 23, leaving 892 - 46 = 846 for the
        // height and 423 for the width. The left side, (892 - 423) / 2 = 234.5, is expected as a
        // whole 235.
        QTest::newRow("zoom 2 fits the doubled document") << QSizeF(800, 1600) << 2.0f << QRectF(235, 23, 423, 846);
        // Here the page's own size is doubled to 400 x 200 and centred in the 892-point document:
        // (892 - 400) / 2 = 246 and (892 - 200) / 2 = 346.
        QTest::newRow("small page at zoom 2 grows twice") << QSizeF(200, 100) << 2.0f << QRectF(246, 346, 400, 200);
    }

    void pageRectangle()
    {
        QFETCH(QSizeF, fit);
        QFETCH(float, zoom);
        QFETCH(QRectF, rect);
        Shown s(fit);
        s.view.setScaleValue(zoom);
        QCOMPARE(s.view.drawImageRc(), rect);
        // A view that never got an image must give null rectangles, not one made from its own
        // size.
        PreviewBaseView empty;
        QCOMPARE(empty.drawImageRc(), QRectF());
        QCOMPARE(empty.drawCropRect(), QRectF());
    }

    void knobUnderPoint_data()
    {
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("knob");
        const QRectF whole(0, 0, 1, 1);
        QTest::newRow("top-left corner") << whole << QPoint(25, 25) << int(PreviewBaseView::TopLeft);
        // The corner is at (423, 423), so knobs also answer 7 points outside the page, in the
        // margin.
        QTest::newRow("bottom-right corner") << whole << QPoint(430, 430) << int(PreviewBaseView::BottomRight);
        QTest::newRow("top edge") << whole << QPoint(200, 16) << int(PreviewBaseView::TopEdge);
        // 9 points outside the edge and 77 below its middle at y = 223: the edge answers along its
        // length, not just at the middle.
        QTest::newRow("left edge") << whole << QPoint(14, 300) << int(PreviewBaseView::LeftEdge);
        QTest::newRow("move square") << whole << QPoint(223, 223) << int(PreviewBaseView::MoveSquare);
        QTest::newRow("inside, on nothing") << whole << QPoint(100, 300) << int(PreviewBaseView::NoKnob);
        // A 40 x 40 trim: its move square covers the corners' inner halves.
        QTest::newRow("move square wins near a corner") << QRectF(0.45, 0.45, 0.1, 0.1) << QPoint(206, 206)
                                                        << int(PreviewBaseView::MoveSquare);
        // The trim starts at 23 + 0.45 * 400 = 203. The point 197 is 6 outside that corner and
        // beyond the move square, while 206 in the row above is 3 inside and belongs to the
        // square.
        QTest::newRow("corner outside the move square") << QRectF(0.45, 0.45, 0.1, 0.1) << QPoint(197, 197)
                                                        << int(PreviewBaseView::TopLeft);
    }

    void knobUnderPoint()
    {
        QFETCH(QRectF, crop);
        QFETCH(QPoint, at);
        QFETCH(int, knob);
        Shown s;
        // The mode has to come before the crop, because entering it resets the crop to the whole
        // page.
        s.view.setIsTransformMode(true);
        s.view.setRatioOfCrop(crop);
        QCOMPARE(s.view.knobUnderPoint(at), knob);
    }

    void zoomKeepsTheMiddle()
    {
        Shown s(QSizeF(800, 800));
        s.view.setScaleValue(2.0f);
        QVERIFY(s.view.isShowScroller());
        const QRectF v = s.view.visibleRect();
        const QSizeF doc = s.view.documentSize();
        QCOMPARE(doc, QSizeF(892, 892));
        // At zoom 2.0 the tolerance of 0.01 is about 9 of the 892 points, which leaves room for
        // scroll bars holding whole numbers.
        QVERIFY(std::abs((v.x() + v.width() / 2) / doc.width() - 0.5) < 0.01);
        // Moved to the right, then zoomed: the same page point stays in the middle.
        s.view.horizontalScrollBar()->setValue(400);
        // The middle is kept as a fraction of the document width, since its position in points
        // changes when the document grows from 892 to 1338 at zoom 3.0.
        const double fx = (s.view.visibleRect().center().x()) / s.view.documentSize().width();
        s.view.setScaleValue(3.0f);
        QVERIFY(std::abs(s.view.visibleRect().center().x() / s.view.documentSize().width() - fx) < 0.01);
        s.view.setScaleValue(1.0f);
        // At 1.0 the document is as large as the view again, so there is nothing left to scroll.
        QVERIFY(!s.view.isShowScroller());
        QCOMPARE(s.view.documentSize(), QSizeF(446, 446));
    }

    void ctrlWheelZooms_data()
    {
        QTest::addColumn<float>("from");
        QTest::addColumn<double>("notches");
        QTest::addColumn<bool>("isCtrl");
        QTest::addColumn<float>("to");
        QTest::addColumn<int>("posts");
        // The zoom is held at its lower limit of 1.0, yet the wheel turn is still posted once: the
        // post follows the turn, not a change of value.
        QTest::newRow("down from 1.0 stays") << 1.0f << -1.0 << true << 1.0f << 1;
        // 3.95 + 0.1 = 4.05 is cut to the upper limit of 4.0.
        QTest::newRow("up from 3.95 stops at 4.0") << 3.95f << 1.0 << true << 4.0f << 1;
        QTest::newRow("a notch is a tenth") << 2.0f << 1.0 << true << 2.1f << 1;
        QTest::newRow("without Ctrl it scrolls") << 2.0f << 1.0 << false << 2.0f << 0;
    }

    void ctrlWheelZooms()
    {
        QFETCH(float, from);
        QFETCH(double, notches);
        QFETCH(bool, isCtrl);
        QFETCH(float, to);
        QFETCH(int, posts);
        Shown s;
        s.view.setScaleValue(from);
        // Listening starts after the starting zoom is set, so only posts caused by the wheel are
        // counted.
        Heard zoom(PreviewBaseView::kScrollWheelDidChange);
        s.wheel(notches, isCtrl ? Qt::ControlModifier : Qt::NoModifier);
        QVERIFY(std::abs(s.view.scaleValue() - to) < 1e-5);
        QCOMPARE(zoom.objects.size(), posts);
        // The row without Ctrl expects no post, and first() must not be called on an empty list.
        if (posts)
            QCOMPARE(zoom.objects.first(), static_cast<const void*>(&s.view));
    }

    void handScrollingMovesTheScrollBars_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<QList<QPoint>>("steps");
        QTest::addColumn<QPoint>("moved");  // of the bars' values
        // The bars move against the hand: 200 - 150 = 50 across and 200 - 170 = 30 down, summed
        // over both steps.
        QTest::newRow("page dragged up and left") << 2.0f << QList<QPoint>{{190, 200}, {150, 170}} << QPoint(50, 30);
        QTest::newRow("page dragged right") << 2.0f << QList<QPoint>{{230, 200}} << QPoint(-30, 0);
        // Each step is 1 point from the one before in both directions and is dropped, not saved
        // up: the last point is 3 below the press and still nothing moves.
        QTest::newRow("steps under 2 points") << 2.0f << QList<QPoint>{{201, 201}, {202, 202}, {201, 203}} << QPoint(0, 0);
        // At zoom 1.0 the document fits the view, so the bars have no range to move in.
        QTest::newRow("at fit nothing moves") << 1.0f << QList<QPoint>{{100, 100}} << QPoint(0, 0);
    }

    void handScrollingMovesTheScrollBars()
    {
        QFETCH(float, zoom);
        QFETCH(QList<QPoint>, steps);
        QFETCH(QPoint, moved);
        Shown s(QSizeF(800, 800));
        // Transform mode stays off here, so the same press and move scroll the page instead of
        // trimming it.
        s.view.setScaleValue(zoom);
        const QPoint before(s.view.horizontalScrollBar()->value(), s.view.verticalScrollBar()->value());
        const QRectF visibleBefore = s.view.visibleRect();
        s.drag(QPoint(200, 200), steps);
        const QPoint after(s.view.horizontalScrollBar()->value(), s.view.verticalScrollBar()->value());
        QCOMPARE(after - before, moved);
        // What is seen is what the bars say.
        QCOMPARE(s.view.visibleRect().topLeft() - visibleBefore.topLeft(), QPointF(moved));
    }

    void trimDrags_data()
    {
        QTest::addColumn<QRectF>("start");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRectF>("crop");
        // Page (23, 23, 400, 400), least trim 60 of 1000 pixels: 0.06.
        const QRectF whole(0, 0, 1, 1);
        // (323 - 23) / 400 = 0.75.
        QTest::newRow("right edge in") << whole << QPoint(423, 200) << QPoint(323, 200) << QRectF(0, 0, 0.75, 1);
        // The right edge at 0.75 stays put and the left one stops at 0.75 - 0.06 = 0.69, so the
        // trim never turns inside out.
        QTest::newRow("left edge past the right stops at the least")
            << QRectF(0, 0, 0.75, 1) << QPoint(23, 200) << QPoint(440, 200) << QRectF(0.69, 0, 0.06, 1);
        QTest::newRow("left edge past the page's edge stops there")
            << QRectF(0.5, 0, 0.5, 1) << QPoint(223, 200) << QPoint(0, 200) << QRectF(0, 0, 1, 1);
        // A corner moves two edges at once: the left one to 100 / 400 = 0.25 and the bottom one to
        // 300 / 400 = 0.75.
        QTest::newRow("bottom-left corner") << whole << QPoint(23, 423) << QPoint(123, 323) << QRectF(0.25, 0, 0.75, 0.75);
        // The move adds 40 / 400 = 0.1 across and takes 20 / 400 = 0.05 off the top; the size is
        // kept.
        QTest::newRow("move within the page") << QRectF(0.25, 0.25, 0.5, 0.5) << QPoint(223, 223) << QPoint(263, 203)
                                              << QRectF(0.35, 0.2, 0.5, 0.5);
        // 0.25 + 200 / 400 = 0.75 would push the trim over the right side, so x stops at 1 - 0.5 =
        // 0.5, and y stops at 0. The trim is held back, not cut smaller.
        QTest::newRow("move stops at the page's edge") << QRectF(0.25, 0.25, 0.5, 0.5) << QPoint(223, 223)
                                                       << QPoint(423, 0) << QRectF(0.5, 0, 0.5, 0.5);
        // The move square wins over the corner here: 10 / 400 = 0.025 is added to x and the width
        // stays 0.1, where a corner drag would have changed it.
        QTest::newRow("a press in the move square by a corner moves")
            << QRectF(0.45, 0.45, 0.1, 0.1) << QPoint(206, 206) << QPoint(216, 206) << QRectF(0.475, 0.45, 0.1, 0.1);
    }

    void trimDrags()
    {
        QFETCH(QRectF, start);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRectF, crop);
        Shown s;
        s.view.setIsTransformMode(true);
        s.view.setRatioOfCrop(start);
        Heard heard(PreviewBaseView::kRatioOfCropDidChange);
        s.drag(from, {to});
        QVERIFY2(near(s.view.ratioOfCrop(), crop), qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                                  .arg(s.view.ratioOfCrop().x())
                                                                  .arg(s.view.ratioOfCrop().y())
                                                                  .arg(s.view.ratioOfCrop().width())
                                                                  .arg(s.view.ratioOfCrop().height())));
        QVERIFY(!heard.objects.isEmpty());
        // Mouse tracking must be off again once the button is released, whichever knob was
        // dragged.
        QVERIFY(!s.view.mouseTracking());
    }

    void straightenDrag_data()
    {
        QTest::addColumn<QList<int>>("xSteps");
        QTest::addColumn<float>("degree");
        // Ten points make one degree, so 150 points would be 15; the turn is held at 10.
        QTest::newRow("150 points right ends at 10") << QList<int>{50, 100, 150} << 10.0f;
        QTest::newRow("30 points left") << QList<int>{-10, -30} << -3.0f;
        // The degree follows the distance from the press point, so 40 points out gives 4 degrees
        // and coming back gives 0.
        QTest::newRow("there and back") << QList<int>{40, 0} << 0.0f;
    }

    void straightenDrag()
    {
        QFETCH(QList<int>, xSteps);
        QFETCH(float, degree);
        Shown s;
        s.view.setIsTransformMode(true);
        const QPoint grip = s.view.drawSkewRect().center().toPoint();
        QVERIFY(!s.view.drawSkewRect().isEmpty());
        // The grip must not lie on a trim knob, or the press would start a trim and not a turn.
        QCOMPARE(s.view.knobUnderPoint(grip), int(PreviewBaseView::NoKnob));
        QList<QPoint> steps;
        // The 30 points down are there to be ignored: only the distance across counts.
        for (int dx : xSteps)
            steps << grip + QPoint(dx, 30);
        Heard heard(PreviewBaseView::kDegreeForRotateDidChange);
        s.drag(grip, steps);
        QVERIFY(std::abs(s.view.degreeForRotate() - degree) < 1e-4);
        // One post for each move and none for press or release. The step from 100 to 150 points
        // posts too, although the degree is already at its limit of 10.
        QCOMPARE(heard.objects.size(), xSteps.size());
        QCOMPARE(s.view.ratioOfCrop(), QRectF(0, 0, 1, 1));
    }

    void noDragWithoutAPage_data()
    {
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<QSizeF>("fit");
        QTest::addColumn<QSizeF>("real");
        QTest::newRow("no image") << false << QSizeF(400, 400) << QSizeF(0, 0);
        QTest::newRow("a page of zero pixels") << true << QSizeF(0, 0) << QSizeF(0, 0);
        // One side alone at zero must be enough to refuse the drag, even with a sound height.
        QTest::newRow("zero wide") << true << QSizeF(0, 400) << QSizeF(0, 1000);
    }

    void noDragWithoutAPage()
    {
        QFETCH(bool, hasImage);
        QFETCH(QSizeF, fit);
        QFETCH(QSizeF, real);
        Shown s(fit, real);
        // Shown has already set a page, so the null image takes it away again while the fit size
        // remains.
        if (!hasImage)
            s.view.setPreviewImage(QImage());
        s.view.setIsTransformMode(true);
        const QSizeF least = s.view.ratioOfCropMinSize();
        // Dividing by a side of zero pixels would give infinity or NaN; the least trim has to stay
        // finite and between 0.01 and 1.0 even then.
        QVERIFY(std::isfinite(least.width()) && std::isfinite(least.height()));
        QVERIFY(least.width() >= 0.01 && least.width() <= 1.0);
        QVERIFY(least.height() >= 0.01 && least.height() <= 1.0);
        Heard crop(PreviewBaseView::kRatioOfCropDidChange);
        Heard turn(PreviewBaseView::kDegreeForRotateDidChange);
        // The points are where the top-left corner, the move square and the right edge would lie
        // on the default page, then the straighten grip and one more point inside the page area.
        for (const QPoint& at : {QPoint(23, 23), QPoint(223, 223), QPoint(423, 223),
                                 s.view.drawSkewRect().center().toPoint(), QPoint(223, 128)}) {
            QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, at);
            // Checked between press and move, so a drag that starts and is only dropped later also
            // fails.
            QVERIFY(!s.view.mouseTracking());
            QTest::mouseMove(s.view.viewport(), at + QPoint(60, 60));
            QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, at + QPoint(60, 60));
        }
        QVERIFY(crop.objects.isEmpty());
        QVERIFY(turn.objects.isEmpty());
        QCOMPARE(s.view.ratioOfCrop(), QRectF(0, 0, 1, 1));
        QCOMPARE(s.view.degreeForRotate(), 0.0f);
    }

    void transformModeStartsFromTheWholePage()
    {
        Shown s;
        s.view.setIsTransformMode(true);
        s.view.setRatioOfCrop(QRectF(0.2, 0.2, 0.3, 0.3));
        s.view.setDegreeForRotate(4.0f);
        s.view.setIsTransformMode(false);
        // Leaving and entering again must not bring back the earlier trim and turn.
        s.view.setIsTransformMode(true);
        QCOMPARE(s.view.ratioOfCrop(), QRectF(0, 0, 1, 1));
        QCOMPARE(s.view.degreeForRotate(), 0.0f);
        // With the whole page as the crop, the trim rectangle and the drawn page coincide.
        QCOMPARE(s.view.drawCropRect(), s.view.drawImageRc());
        // A new image while the mode is on keeps the zoom.
        s.view.setScaleValue(2.0f);
        s.view.setPreviewImage(whitePage(300, 300));
        QCOMPARE(s.view.scaleValue(), 2.0f);
    }
};

// The test needs a platform that can expose a window, since Shown waits for one; the .moc include
// below serves the Q_OBJECT class in this .cpp file.
QTEST_MAIN(tst_PreviewBaseView)
#include "tst_previewbaseview.moc"
