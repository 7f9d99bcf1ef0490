/*
 * Paints a bordered panel and turns mouse events into window movement, notifications and opacity
 * changes. Enter, leave and move events all end in mouseDidMove, which posts the notification and
 * then may set the window's opacity. A left press stores the drag state that later moves read.
 */
#include "FlatContentView.h"

#include "NotificationCenter.h"
#include "QvWindow.h"
#include "ViewsLook.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

const QString FlatContentView::MouseMovedInFlatWindowContentViewDidChange =
    QStringLiteral("MouseMovedInFlatWindowContentViewDidChange");

FlatContentView::FlatContentView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAutoFillBackground(false);
}

void FlatContentView::childEvent(QChildEvent* event)
{
    // Qt drops plain mouse movements over a child that does not track the mouse; tracked,
    // the child ignores them and they reach this view.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setMouseTracking(true);
    QWidget::childEvent(event);
}

void FlatContentView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), ViewsLook::panelFaceColor());
    painter.setPen(ViewsLook::panelBorderColor());
    // A one-pixel pen draws the right and bottom edges at x + width and y + height, so without the
    // -1 they would fall outside the view.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FlatContentView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseDidMove(true);
}

void FlatContentView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseDidMove(false);
}

void FlatContentView::mouseMoveEvent(QMouseEvent* event)
{
    // The button test keeps the window still if a release never arrived and mIsDragging stayed
    // set.
    if (mIsDragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - mDragOffset);
    QWidget::mouseMoveEvent(event);
    mouseDidMove(true);
}

void FlatContentView::mousePressEvent(QMouseEvent* event)
{
    // The window has no title bar: it is moved by its background.
    if (event->button() == Qt::LeftButton) {
        mIsDragging = true;
        // The grab point within the window frame: a press at (130, 90) on a window at (100, 50)
        // gives (30, 40), and moving to (150, 95) puts the window at (120, 55).
        mDragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FlatContentView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mIsDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void FlatContentView::mouseDidMove(bool isInside)
{
    // Posted before the alpha check, so observers hear of movements with mIsChangeAlpha off too.
    NotificationCenter::defaultCenter().post(MouseMovedInFlatWindowContentViewDidChange, this);
    if (!mIsChangeAlpha)
        return;
    auto* flat = qobject_cast<QvWindow*>(window());
    if (flat && flat->isFlatWindow())
        flat->setWindowOpacity(isInside ? 1.0 : flat->baseAlpha());
}
