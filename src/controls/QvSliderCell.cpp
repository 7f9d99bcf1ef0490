/*
 * Turns a slider's state into a knob position and drawing flags, then has QvUI paint the bar and
 * the knob. The cell keeps no pointer to its slider; the view is passed in where it is needed, and
 * only the style is stored here.
 */
#include "QvSliderCell.h"

#include "QvSlider.h"

#include <cmath>

QSizeF QvSliderCell::cellSizeForBounds(const QRectF& bounds)
{
    return QSizeF(qMax(bounds.width(), qreal(kKnobSize)), qMax(bounds.height(), qreal(kKnobSize)));
}

QRectF QvSliderCell::knobRectFlipped(const QvSlider& view) const
{
    const double span = view.maxValue() - view.minValue();
    const int travel = view.width() - kKnobSize;
    // Without a span or room to travel the knob rests at the left end.
    double x = 0.0;
    // Positions are whole pixels: width 188 leaves 160 of travel, so 0.5 in a range of 0 to 1 puts
    // the left edge at 80.
    if (span > 0.0 && travel > 0)
        x = std::round((view.doubleValue() - view.minValue()) * travel / span);
    return QRectF(x, 0, kKnobSize, kKnobSize);
}

QvUIDrawFlags QvSliderCell::drawFlags(const QvSlider& view) const
{
    // Widgets measure y downward: the control view is always flipped.
    QvUIDrawFlags flags = QvUIDraw::Flipped | QvUIDraw::style(quint32(mStyle.value_or(0)));
    if (view.isHighlighted())
        flags |= QvUIDraw::Pressed;
    if (!view.isEnabled())
        flags |= QvUIDraw::Disabled;
    if (view.hasFocus() && view.window()->isActiveWindow())
        flags |= QvUIDraw::Focused;
    return flags;
}

void QvSliderCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QvSlider& view)
{
    // The flags are taken once so that both parts show the same state; the bar comes first because
    // the knob lies over it.
    const QvUIDrawFlags flags = drawFlags(view);
    drawBarInside(painter, frame, flags);
    drawKnob(painter, knobRectFlipped(view), flags);
}

void QvSliderCell::drawBarInside(QPainter& painter, const QRectF& frame, QvUIDrawFlags flags)
{
    QvUI::drawSliderBarWithFrame(painter, frame, flags);
}

void QvSliderCell::drawKnob(QPainter& painter, const QRectF& frame, QvUIDrawFlags flags)
{
    QvUI::drawSliderKnobWithFrame(painter, frame, flags);
}
