/*
 * Lets the base field paint itself, then draws a frame over it whose colour comes from the focus,
 * the set colour or the window's palette, in that order. Focus changes repaint the field because
 * they change that colour.
 */
#include "QvTextField.h"

#include "QvUI.h"

#include <QPainter>

QvTextField::QvTextField(QWidget* parent)
    : QV_FTextField(parent)
{
    // The one-point frame is ours; the style draws only the text and its panel.
    setFrame(false);
    setTextMargins(1, 1, 1, 1);
}

void QvTextField::setFrameColor(std::optional<QColor> color)
{
    mFrameColor = color;
    update();
}

void QvTextField::paintEvent(QPaintEvent* event)
{
    QV_FTextField::paintEvent(event);
    QColor color;
    if (hasFocus())
        color = QvUI::colorWithDeviceRGB(QvUI::kFocusColor);
    else if (mFrameColor)
        color = *mFrameColor;
    else
        color = window()->palette().color(QPalette::Window);
    QPainter painter(this);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a point inwards, so the 1 wide line fills the outermost pixels instead of straddling
    // the edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void QvTextField::focusInEvent(QFocusEvent* event)
{
    QV_FTextField::focusInEvent(event);
    update();
}

void QvTextField::focusOutEvent(QFocusEvent* event)
{
    QV_FTextField::focusOutEvent(event);
    update();
}
