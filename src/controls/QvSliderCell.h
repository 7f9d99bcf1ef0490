// What a QvSlider looks like: the bar over the whole frame and the 28 x 28 knob, both
// drawn by the painter in the colour row of the cell's style.
#pragma once

#include "QvUI.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;
class QvSlider;

class QvSliderCell {
public:
    static constexpr int kKnobSize = 28;

    virtual ~QvSliderCell() = default;

    std::optional<int> style() const { return mStyle; }
    void setStyle(std::optional<int> style) { mStyle = style; }

    static QSizeF cellSizeForBounds(const QRectF& bounds);
    QRectF knobRectFlipped(const QvSlider& view) const;
    QvUIDrawFlags drawFlags(const QvSlider& view) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, const QvSlider& view);

protected:
    virtual void drawBarInside(QPainter& painter, const QRectF& frame, QvUIDrawFlags flags);
    virtual void drawKnob(QPainter& painter, const QRectF& frame, QvUIDrawFlags flags);

private:
    std::optional<int> mStyle;
};
