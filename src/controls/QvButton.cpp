/*
 * Keeps the roll-over state in step with the mouse and repaints on each update. Entering sets it;
 * leaving, or a move or resize of the button or of a view around it, clears it until the next
 * enter event. To notice the surrounding views, the button filters the events of its whole parent
 * chain.
 */
#include "QvButton.h"

#include <QHelpEvent>
#include <QToolTip>

QvButton::QvButton(QWidget* parent)
    : QvCellButton(parent)
{
    setAttribute(Qt::WA_Hover);
    watchAncestors();
}

void QvButton::setIsRollOverState(bool isRollOverState)
{
    mIsRollOverState = isRollOverState;
    update();
}

void QvButton::watchAncestors()
{
    // Filters on the old chain go first, so that a former ancestor no longer reports here. The
    // guarded pointers skip ancestors already destroyed.
    for (const QPointer<QWidget>& ancestor : std::as_const(mWatchedAncestors))
        if (ancestor)
            ancestor->removeEventFilter(this);
    mWatchedAncestors.clear();
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        mWatchedAncestors << ancestor;
    }
}

bool QvButton::eventFilter(QObject* watched, QEvent* event)
{
    // A view around the button that changes its frame may have moved the button away
    // from under the mouse. Moving a whole window changes no view's frame.
    auto* view = qobject_cast<QWidget*>(watched);
    const bool frameChanged = event->type() == QEvent::Resize || (event->type() == QEvent::Move && view && !view->isWindow());
    if (frameChanged && mIsRollOverState)
        setIsRollOverState(false);
    return QvCellButton::eventFilter(watched, event);
}

bool QvButton::event(QEvent* event)
{
    switch (event->type()) {
    // A new parent means a new chain to watch.
    case QEvent::ParentChange: watchAncestors(); break;
    case QEvent::ToolTip: {
        const QString tip = cell() ? cell()->toolTipString() : QString();
        // Without a cell tip the event goes on to the base class.
        if (tip.isEmpty())
            break;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this, rect());
        return true;
    }
    default: break;
    }
    return QvCellButton::event(event);
}

void QvButton::enterEvent(QEnterEvent* event)
{
    QvCellButton::enterEvent(event);
    setIsRollOverState(true);
}

void QvButton::leaveEvent(QEvent* event)
{
    QvCellButton::leaveEvent(event);
    setIsRollOverState(false);
}

void QvButton::moveEvent(QMoveEvent* event)
{
    QvCellButton::moveEvent(event);
    setIsRollOverState(false);
}

void QvButton::resizeEvent(QResizeEvent* event)
{
    QvCellButton::resizeEvent(event);
    setIsRollOverState(false);
}
