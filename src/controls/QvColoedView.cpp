#include "QvColoedView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

QvColoedView::QvColoedView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
}

QvColoedView::~QvColoedView()
{
    mClickActionBlock = nullptr;
}

void QvColoedView::setColor(std::optional<QColor> color)
{
    mColor = color;
    update();
}

void QvColoedView::setWrapMode(bool wrapMode)
{
    mWrapMode = wrapMode;
    setFocusPolicy(wrapMode ? Qt::StrongFocus : Qt::NoFocus);
}

void QvColoedView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), mColor.value_or(painter.pen().color()));
}

void QvColoedView::mousePressEvent(QMouseEvent* event)
{
    if (!mWrapMode) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (mClickActionBlock) {
        // The block may remove this view; run a copy.
        ClickActionBlock block = mClickActionBlock;
        block();
    }
}

void QvColoedView::mouseMoveEvent(QMouseEvent* event)
{
    if (mWrapMode) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void QvColoedView::enterEvent(QEnterEvent* event)
{
    if (mWrapMode) {
        event->accept();
        return;
    }
    QWidget::enterEvent(event);
}

void QvColoedView::keyPressEvent(QKeyEvent* event)
{
    // Ignored, Tab would reach the window and move the focus on.
    if (mWrapMode && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QvColoedView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Qt cannot refuse a focus change: take the focus back once the change is done. A
    // window losing its activation or a popup keeps its own ways.
    if (!mWrapMode || event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    QPointer<QvColoedView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->mWrapMode && self->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

bool QvColoedView::focusNextPrevChild(bool next)
{
    return mWrapMode ? false : QWidget::focusNextPrevChild(next);
}
