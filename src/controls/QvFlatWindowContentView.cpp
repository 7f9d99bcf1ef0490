/*
 * Paints the face its style asks for and reports mouse traffic to the rest of the program. Enter,
 * move and leave all end in mouseDidMove(), which posts the notification first and then, for a
 * panel with alpha changes switched on, sets the window's opacity. Presses are passed up to the
 * window.
 */
#include "QvFlatWindowContentView.h"

#include "NotificationCenter.h"
#include "QvUI.h"
#include "QvWindow.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

const QString QvFlatWindowContentView::MouseMovedInFlatWindowContentViewDidChange =
    QStringLiteral("MouseMovedInFlatWindowContentViewDidChange");

QvFlatWindowContentView::QvFlatWindowContentView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt delivers movements only while a mouse button is held, and hovering
    // would post nothing between enter and leave.
    setMouseTracking(true);
    setAutoFillBackground(false);
}

void QvFlatWindowContentView::setStyle(int style)
{
    if (mStyle == style)
        return;
    mStyle = style;
    update();
}

// A child may still be under construction when this event arrives, so only its QWidget part is
// used.
void QvFlatWindowContentView::childEvent(QChildEvent* event)
{
    // Qt drops plain mouse movements over a child that does not track the mouse; tracked,
    // the child ignores them and they reach this view.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setMouseTracking(true);
    QWidget::childEvent(event);
}

void QvFlatWindowContentView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // A style other than these two paints nothing.
    if (mStyle == PanelStyle)
        QvUI::drawPanelContentView(painter, rect());
    else if (mStyle == AlertStyle)
        QvUI::drawAlertContentView(painter, rect());
}

void QvFlatWindowContentView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseDidMove(true);
}

void QvFlatWindowContentView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseDidMove(false);
}

void QvFlatWindowContentView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    mouseDidMove(true);
}

void QvFlatWindowContentView::mousePressEvent(QMouseEvent* event)
{
    // The background belongs to the window, which is dragged by it.
    event->ignore();
}

void QvFlatWindowContentView::mouseDidMove(bool isInside)
{
    NotificationCenter::defaultCenter().post(MouseMovedInFlatWindowContentViewDidChange, this);
    if (mStyle != PanelStyle || !mIsChangeAlpha)
        return;
    // The view may also sit in a window that is no QvWindow or is not flat; the opacity of such a
    // window is left alone.
    auto* flat = qobject_cast<QvWindow*>(window());
    if (flat && flat->isFlatWindow())
        flat->setWindowOpacity(isInside ? 1.0 : flat->baseAlpha());
}
