/*
 * Emits the action with the label itself, so the receiver can read its output model, before QLabel
 * handles the press.
 */
#include "QvOpenLinkTextField.h"

#include <QMetaMethod>
#include <QMouseEvent>

QvOpenLinkTextField::QvOpenLinkTextField(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void QvOpenLinkTextField::mousePressEvent(QMouseEvent* event)
{
    if (isVisible() && isEnabled() && isSignalConnected(QMetaMethod::fromSignal(&QvOpenLinkTextField::action)))
        emit action(this);
    QLabel::mousePressEvent(event);
}
