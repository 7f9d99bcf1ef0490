/*
 * Shows its text underlined in the palette's link colour and emits clicked with itself when a left
 * press is followed by a left release inside its bounds.
 */
#include "CompleteLinkField.h"

#include <QMouseEvent>

CompleteLinkField::CompleteLinkField(QWidget* parent)
    : ElidedLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
    setPalette(pal);
}

void CompleteLinkField::setLinkText(const QString& text)
{
    setText(text);
    setToolTip(text);
}

void CompleteLinkField::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button meanwhile overwrites this, so the left release that follows is no
    // click.
    mIsPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CompleteLinkField::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = mIsPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    mIsPressed = false;
    event->accept();
    if (click)
        emit clicked(this);
}
