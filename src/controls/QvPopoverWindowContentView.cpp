/*
 * Draws the balloon and keeps one content widget laid out over its body. paintEvent() asks
 * drawnRectEdge() and drawnValueFromCorner() for the arrow, which come from the popover window
 * when this is its content view and from the own fields otherwise. balloonPath() turns them into
 * the outline; being static, it also serves the popover window for its mask.
 */
#include "QvPopoverWindowContentView.h"

#include "QvPopoverWindow.h"
#include "QvUI.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr qreal kRadius = 5.0;
constexpr qreal kCurveHandle = 2.765;  // a quarter arc of radius 5 as one cubic
// Together with kRadius this makes 15, the value of kArrowLimit: an arrow at its limit starts
// exactly where the corner arc ends.
constexpr qreal kArrowHalfBase = 10.0;
// The body inset of 10.5 leaves the tip 0.5 inside the bounds, room for half of the outline's
// width.
constexpr qreal kArrowHeight = 10.0;
constexpr quint32 kFillColor = 0xFFFFFF;
constexpr quint32 kOutlineColor = 0x959595;

// 0 to 7; an odd code is drawn as the side after it.
int drawnSide(int rectEdge)
{
    // The second modulo brings negative codes into range: -1 becomes 7, which is odd and is drawn
    // as side 0.
    const int edge = ((rectEdge % 8) + 8) % 8;
    return (edge % 2 == 0) ? edge : (edge + 1) % 8;
}

}  // namespace

QvPopoverWindowContentView::QvPopoverWindowContentView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF QvPopoverWindowContentView::insetFrame() const
{
    return QRectF(rect()).adjusted(kBodyInset, kBodyInset, -kBodyInset, -kBodyInset);
}

void QvPopoverWindowContentView::setRectEdge(int rectEdge)
{
    mRectEdge = rectEdge;
    update();
}

void QvPopoverWindowContentView::setValueFromCorner(qreal valueFromCorner)
{
    mValueFromCorner = valueFromCorner;
    update();
}

void QvPopoverWindowContentView::setView(QWidget* view)
{
    if (mView == view)
        return;
    // The previous view is only hidden; it stays a child of this widget.
    if (mView)
        mView->hide();
    mView = view;
    if (!view)
        return;
    view->setParent(this);
    // The extra 0.5 keeps the content off the inner half of the outline and lands on whole points:
    // a width of 200 gives x = 11 and a width of 178.
    view->setGeometry(insetFrame().adjusted(0.5, 0.5, -0.5, -0.5).toAlignedRect());
    // setParent() hides a widget, so it has to be shown again.
    view->show();
}

int QvPopoverWindowContentView::drawnRectEdge() const
{
    if (auto* popover = qobject_cast<QvPopoverWindow*>(window()); popover && popover->contentView() == this)
        return popover->rectEdge();
    return mRectEdge;
}

qreal QvPopoverWindowContentView::drawnValueFromCorner() const
{
    // The popover counts from the nearest allowed arrow position, the path from the body's corner;
    // kArrowLimit is the difference.
    if (auto* popover = qobject_cast<QvPopoverWindow*>(window()); popover && popover->contentView() == this)
        return popover->valueFromCorner() + kArrowLimit;
    return mValueFromCorner;
}

QPainterPath QvPopoverWindowContentView::balloonPath(const QRectF& bounds, int rectEdge, qreal value)
{
    // Written y-up, as the balloon's walk is; each point is turned into the view's y-down
    // space by the skin's one conversion.
    const qreal height = bounds.height();
    const qreal X = bounds.x() + kBodyInset, Y = kBodyInset;
    const qreal maxX = bounds.right() - kBodyInset, maxY = height - kBodyInset;
    const auto at = [&](qreal x, qreal y) { return yUpPoint(QPointF(x, y), height) + QPointF(0, bounds.y()); };

    QPainterPath path;
    const int side = drawnSide(rectEdge);
    qreal c = 0;
    switch (side) {
    case 0:
        // Counts from the top. At height 100 the body runs from 10.5 to 89.5, and a popover value
        // of 24.5 arrives as 39.5, so c = 50, the middle. On a body shorter than 30 the limits
        // cross and the outer max wins.
        c = std::max(Y + kArrowLimit, std::min(maxY - kArrowLimit, maxY - value));
        path.moveTo(at(X, c - kArrowHalfBase));
        path.lineTo(at(X - kArrowHeight, c));
        path.lineTo(at(X, c + kArrowHalfBase));
        path.lineTo(at(X, maxY - kRadius));
        break;
    case 2:
        c = std::max(X + kArrowLimit, std::min(maxX - kArrowLimit, maxX - value));
        path.moveTo(at(c - kArrowHalfBase, maxY));
        path.lineTo(at(c, maxY + kArrowHeight));
        path.lineTo(at(c + kArrowHalfBase, maxY));
        path.lineTo(at(maxX - kRadius, maxY));
        break;
    case 4:
        c = std::min(maxY - kArrowLimit, std::max(Y + kArrowLimit, Y + value));
        path.moveTo(at(maxX, c + kArrowHalfBase));
        path.lineTo(at(maxX + kArrowHeight, c));
        path.lineTo(at(maxX, c - kArrowHalfBase));
        path.lineTo(at(maxX, Y + kRadius));
        break;
    default:
        c = std::min(maxX - kArrowLimit, std::max(X + kArrowLimit, X + value));
        path.moveTo(at(c + kArrowHalfBase, Y));
        path.lineTo(at(c, Y - kArrowHeight));
        path.lineTo(at(c - kArrowHalfBase, Y));
        path.lineTo(at(X + kRadius, Y));
        break;
    }

    // The other seven segments, clockwise from where the arrow side ended.
    const auto corner = [&](QPointF from, QPointF cornerPoint, QPointF to) {
        const qreal k = kCurveHandle / kRadius;
        path.cubicTo(at(from.x() + (cornerPoint.x() - from.x()) * k, from.y() + (cornerPoint.y() - from.y()) * k),
                     at(to.x() + (cornerPoint.x() - to.x()) * k, to.y() + (cornerPoint.y() - to.y()) * k),
                     at(to.x(), to.y()));
    };
    // Even codes are sides and odd ones corners, so an arrow on side 6 is followed by 7, 0, 1, 2,
    // 3, 4 and 5.
    for (int step = 1; step < 8; ++step) {
        switch ((side + step) % 8) {
        case 0: path.lineTo(at(X, maxY - kRadius)); break;
        case 1: corner({X, maxY - kRadius}, {X, maxY}, {X + kRadius, maxY}); break;
        case 2: path.lineTo(at(maxX - kRadius, maxY)); break;
        case 3: corner({maxX - kRadius, maxY}, {maxX, maxY}, {maxX, maxY - kRadius}); break;
        case 4: path.lineTo(at(maxX, Y + kRadius)); break;
        case 5: corner({maxX, Y + kRadius}, {maxX, Y}, {maxX - kRadius, Y}); break;
        case 6: path.lineTo(at(X + kRadius, Y)); break;
        default: corner({X + kRadius, Y}, {X, Y}, {X, Y + kRadius}); break;
        }
    }
    // Draws the missing part of the arrow side, from the last corner to the arrow's base where the
    // path began.
    path.closeSubpath();
    return path;
}

void QvPopoverWindowContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = balloonPath(rect(), drawnRectEdge(), drawnValueFromCorner());
    p.setPen(QPen(QvUI::colorWithDeviceRGB(kOutlineColor), 1.0));
    p.setBrush(QvUI::colorWithDeviceRGB(kFillColor));
    p.drawPath(path);
}

void QvPopoverWindowContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (mView)
        mView->setGeometry(insetFrame().adjusted(0.5, 0.5, -0.5, -0.5).toAlignedRect());
}
