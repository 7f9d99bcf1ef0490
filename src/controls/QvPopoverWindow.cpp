/*
 * Opens a balloon window beside an anchor and closes it once the settings check passes.
 * showPopoverWindow() turns the anchor into screen coordinates, lets placement() pick the frame,
 * arrow side and arrow value, stores them and starts the modal session. The content view reads
 * side and value back from this window, so updateShape() has to follow a change of them. Losing
 * the activation and pressing Escape both lead to resignKeyWindow(), while closeWithoutCheck()
 * skips the check; mIsOpen keeps a session from being ended twice.
 */
#include "QvPopoverWindow.h"

#include "QV_Message.h"
#include "QvApplicationDelegate.h"
#include "QvPopoverWindowContentView.h"
#include "QvUI.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPathStroker>
#include <QPointer>
#include <QRegion>
#include <QScopedValueRollback>
#include <QScreen>

#include <algorithm>

namespace {

// Twice the content view's kArrowLimit, 15 for either end: a window 100 high has a body of 79 and
// an arrow range of 49.
constexpr qreal kArrowRangeMargin = 30.0;

int oppositeEdge(int edge)
{
    switch (edge) {
    case QvPopoverWindow::EdgeLeft: return QvPopoverWindow::EdgeRight;
    case QvPopoverWindow::EdgeRight: return QvPopoverWindow::EdgeLeft;
    case QvPopoverWindow::EdgeTop: return QvPopoverWindow::EdgeBottom;
    case QvPopoverWindow::EdgeBottom: return QvPopoverWindow::EdgeTop;
    default: return edge;
    }
}

// Keeps f inside v, left and bottom edges first (y up).
void fitInside(QRectF& f, const QRectF& v)
{
    // The right and top checks run last and win when f is larger than v: with v from 0 to 100 and
    // f 120 wide, f ends at x = -20.
    if (f.x() < v.x())
        f.moveLeft(v.x());
    if (f.y() < v.y())
        f.moveTop(v.y());
    if (f.x() + f.width() > v.x() + v.width())
        f.moveLeft(v.x() + v.width() - f.width());
    if (f.y() + f.height() > v.y() + v.height())
        f.moveTop(v.y() + v.height() - f.height());
}

qreal limited(qreal value, qreal max)
{
    // std::clamp needs ordered bounds, and max can be negative: a window at the minimum size of 50
    // has a body of 29 and a range of -1.
    return std::clamp(value, 0.0, std::max(0.0, max));
}

// The visible area for an anchor: the screen the anchor is on, else the popover's own.
QRectF visibleArea(const QRectF& anchor, const QWidget* popover)
{
    QScreen* screen = QGuiApplication::screenAt(anchor.center().toPoint());
    if (!screen)
        screen = popover->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

}  // namespace

QvPopoverWindow::QvPopoverWindow(QWidget* parent)
    : QvWindow(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , mContentView(new QvPopoverWindowContentView(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(int(kMinimumSize), int(kMinimumSize));
    mContentView->setGeometry(rect());
}

QvPopoverWindow::~QvPopoverWindow() = default;

void QvPopoverWindow::setRectEdge(int rectEdge)
{
    mRectEdge = rectEdge;
    updateShape();
}

void QvPopoverWindow::setValueFromCorner(qreal valueFromCorner)
{
    mValueFromCorner = valueFromCorner;
    updateShape();
}

// The balloon goes to the requested side of the anchor, so its arrow sits on the opposite edge.
// The value counts from the top for a left arrow, from the bottom for a right one, from the right
// for a top one and from the left for a bottom one.
QvPopoverWindow::Placement QvPopoverWindow::placement(const QRectF& frame, const QRectF& anchor, const QRectF& visible,
                                                      int requestedEdge, qreal valueFromCorner, qreal maxW, qreal maxH)
{
    // The rules are written y-up; the skin's conversion mirrors screen rectangles about 0.
    QRectF F = yUpRect(frame, 0);
    const QRectF A = yUpRect(anchor, 0);
    const QRectF V = yUpRect(visible, 0);
    const qreal w = F.width(), h = F.height();

    qreal valueH = valueFromCorner < 0 ? maxW / 2 : std::min(valueFromCorner, maxW);
    qreal valueV = valueFromCorner < 0 ? maxH / 2 : std::min(valueFromCorner, maxH);
    int edge = oppositeEdge(requestedEdge);

    // Lines the arrow up with the anchor's centre. For EdgeLeft with h = 100, value 24.5 and the
    // centre at 500, y is 500 - 100 + 25 + 24.5 = 449.5; the top is then 549.5, and the arrow 49.5
    // below it is at 500.
    switch (edge) {
    case EdgeRight: F.moveTo(A.x() - w, A.y() + A.height() / 2 - (kPlacementOffset + valueV)); break;
    case EdgeLeft: F.moveTo(A.x() + A.width(), A.y() + A.height() / 2 - h + kPlacementOffset + valueV); break;
    case EdgeBottom: F.moveTo(A.x() + A.width() / 2 - (kPlacementOffset + valueH), A.y() + A.height()); break;
    case EdgeTop: F.moveTo(A.x() + A.width() / 2 - w + kPlacementOffset + valueH, A.y() - h); break;
    default: break;
    }

    const QPointF placed = F.topLeft();
    fitInside(F, V);
    const qreal dx = F.x() - placed.x();
    const qreal dy = F.y() - placed.y();

    // The arrow follows the shift so that it still points at the anchor.
    switch (edge) {
    // Counted from the top, so a frame moved up by 10 needs 10 more: 24.5 becomes 34.5. EdgeRight
    // counts from the bottom and comes out as valueV - dy.
    case EdgeLeft: valueV = limited(valueV + dy, maxH); break;
    case EdgeRight: valueV = limited(maxH - (maxH - valueV + dy), maxH); break;
    case EdgeTop: valueH = limited(valueH + dx, maxW); break;
    case EdgeBottom: valueH = limited(maxW - (maxW - valueH + dx), maxW); break;
    default: break;
    }

    // Pushed back onto the anchor (or the anchor is off screen): open on its other side.
    if (F.intersects(A) || !A.intersects(V)) {
        if (edge == EdgeLeft && dx < 0) {
            F.moveLeft(A.x() - w);
            // The opposite edge counts from the opposite corner, so the value is mirrored within
            // the range: 10 of 49 becomes 39.
            valueV = maxH - valueV;
            edge = EdgeRight;
        } else if (edge == EdgeRight && dx > 0) {
            F.moveLeft(A.x() + A.width());
            valueV = maxH - valueV;
            edge = EdgeLeft;
        } else if (edge == EdgeTop && dy > 0) {
            F.moveTop(A.y() + A.height());
            valueH = maxW - valueH;
            edge = EdgeBottom;
        } else if (edge == EdgeBottom && dy < 0) {
            F.moveTop(A.y() - h);
            valueH = maxW - valueH;
            edge = EdgeTop;
        }
    }
    fitInside(F, V);

    Placement result;
    result.frame = yUpRect(F, 0);
    result.rectEdge = edge;
    result.valueFromCorner = (edge == EdgeLeft || edge == EdgeRight) ? valueV : valueH;
    return result;
}

void QvPopoverWindow::showPopoverWindow(QvWindow* parentWindow, const QRectF& bounds, QWidget* view, int rectEdge,
                                        qreal valueFromCorner, CompleteBlock completeBlock)
{
    QRectF anchor;
    if (view) {
        const QRectF viewBounds(view->rect());
        anchor = bounds.intersected(viewBounds);
        // Empty bounds, or bounds that miss the view, make the whole view the anchor.
        if (anchor.isEmpty())
            anchor = viewBounds;
        // Qt maps in logical points on every screen: nothing to scale back.
        anchor = QRectF(view->mapToGlobal(anchor.topLeft()), anchor.size());
    }
    // The balloon fills the window; a hidden window has not laid it out yet.
    mContentView->setGeometry(rect());
    const QRectF body = mContentView->insetFrame();
    const qreal maxW = body.width() - kArrowRangeMargin;
    const qreal maxH = body.height() - kArrowRangeMargin;

    const Placement placed = placement(QRectF(geometry()), anchor, visibleArea(anchor, this), rectEdge,
                                       valueFromCorner, maxW, maxH);
    setGeometry(placed.frame.toRect());
    mRectEdge = placed.rectEdge;
    mValueFromCorner = placed.valueFromCorner;
    // Placement moves the frame without resizing it, so a resize event can't be relied on to
    // redraw the arrow.
    updateShape();
    setIsValidClose(true);
    mIsOpen = true;
    beginModalWindow(this, parentWindow, true, QRect(), std::move(completeBlock));
}

void QvPopoverWindow::resignKeyWindow()
{
    // An alert over the popover (the check's own among them) holds it open meanwhile.
    if (!mIsOpen || mIsCheckingClose || !isValidClose() || QV_Message::isDisplayedMessageNow())
        return;
    {
        // Blocks re-entry while the check runs, since an alert can deactivate this window; the
        // flag is restored on both ways out of the block.
        QScopedValueRollback<bool> checking(mIsCheckingClose, true);
        QvApplicationDelegate* delegate = QvApplicationDelegate::shared();
        if (delegate && !delegate->checkSettingValue(this, nullptr)) {
            // Taking the focus back from another application would steal the user's.
            if (QGuiApplication::applicationState() == Qt::ApplicationActive && isVisible()) {
                raise();
                activateWindow();
            }
            return;
        }
    }
    // Cleared first, so that a deactivation while the session ends does not start a second close.
    mIsOpen = false;
    endModalWindow(this, true);
}

void QvPopoverWindow::cancelOperation()
{
    resignKeyWindow();
}

void QvPopoverWindow::closeWithoutCheck()
{
    if (!mIsOpen)
        return;
    mIsOpen = false;
    endModalWindow(this, false);
    hide();
    exeWindowCloseCompleteBlock();
}

bool QvPopoverWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && mIsOpen) {
        // After the activation change has settled: the check may show an alert and fade.
        QPointer<QvPopoverWindow> self(this);
        // The focus may be back in this window by the time the call runs, and then the popover
        // stays open.
        QMetaObject::invokeMethod(this, [self] {
            if (self && QGuiApplication::focusWindow() != self->windowHandle())
                self->resignKeyWindow();
        }, Qt::QueuedConnection);
    }
    return QvWindow::event(event);
}

void QvPopoverWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelOperation();
        return;
    }
    QvWindow::keyPressEvent(event);
}

void QvPopoverWindow::resizeEvent(QResizeEvent* event)
{
    QvWindow::resizeEvent(event);
    if (mContentView)
        mContentView->setGeometry(rect());
    updateShape();
}

void QvPopoverWindow::updateShape()
{
    if (!mContentView)
        return;
    mContentView->update();
    // Without a compositor the clear corners would show black: cut the window to the balloon.
    if (isWindowOpacitySupported())
        clearMask();
    else {
        // Side and value are the ones paintEvent() of the content view uses, so mask and drawing
        // coincide.
        const QPainterPath balloon = QvPopoverWindowContentView::balloonPath(
            rect(), mContentView->drawnRectEdge(), mContentView->drawnValueFromCorner());
        QPainterPathStroker outline;
        outline.setWidth(1.0);
        // The pen is centred on the path and half of it lies outside; adding the stroke keeps that
        // half from being cut off.
        setMask(QRegion(balloon.united(outline.createStroke(balloon)).toFillPolygon().toPolygon()));
    }
}
