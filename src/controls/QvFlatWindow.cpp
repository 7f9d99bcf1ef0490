/*
 * Runs a frameless window that provides its own outline and dragging. The opacity support found at
 * construction decides between a translucent background and a mask, and a masked window is cut
 * again at each resize. Press, move and release share the drag flag and the grab offset.
 */
#include "QvFlatWindow.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

QvFlatWindow::QvFlatWindow(QWidget* parent, Qt::WindowFlags flags)
    : QvWindow(parent, flags | Qt::FramelessWindowHint)
{
    setupTransparency(QvWindow::isWindowOpacitySupported());
}

void QvFlatWindow::setupTransparency(bool isOpacitySupported)
{
    mIsShapedByMask = !isOpacitySupported;
    setAttribute(Qt::WA_TranslucentBackground, isOpacitySupported);
    setAttribute(Qt::WA_NoSystemBackground, isOpacitySupported);
    // The mask is cleared in the other case, so that a cut from an earlier call does not stay on a
    // translucent window.
    if (mIsShapedByMask)
        setMask(faceRegion(size()));
    else
        clearMask();
}

QRegion QvFlatWindow::faceRegion(const QSize& size)
{
    if (size.isEmpty())
        return QRegion();
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void QvFlatWindow::resizeEvent(QResizeEvent* event)
{
    QvWindow::resizeEvent(event);
    if (mIsShapedByMask)
        setMask(faceRegion(size()));
}

void QvFlatWindow::mousePressEvent(QMouseEvent* event)
{
    // No title bar: a press that no control took moves the window.
    if (event->button() == Qt::LeftButton) {
        mIsDragging = true;
        // The offset keeps the grabbed point under the pointer: window at (100, 50), press at
        // (130, 70), offset (30, 20); a pointer at (140, 75) then puts the window at (110, 55).
        mDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QvWindow::mousePressEvent(event);
}

void QvFlatWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (mIsDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - mDragOffset);
        event->accept();
        return;
    }
    QvWindow::mouseMoveEvent(event);
}

void QvFlatWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mIsDragging = false;
    QvWindow::mouseReleaseEvent(event);
}
