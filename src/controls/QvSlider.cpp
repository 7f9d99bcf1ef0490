/*
 * Holds a value within a range and lets arrow keys and the mouse change it. Changes go through
 * setDoubleValue, which clamps, repaints and emits valueChanged only when the value differs. A
 * press stores where the knob was grabbed, moves turn the mouse position back into a value until
 * the release, and the cell supplies the knob's rectangle and the drawing.
 */
#include "QvSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
// Caps Lock is no Qt modifier; X11 and xkb both carry it in this bit of the native state.
constexpr quint32 kNativeLockMask = 0x2;
// The step of an arrow key that keeps its own meaning: a twentieth of the range.
constexpr double kPlainStepDivisor = 20.0;
}  // namespace

QvSlider::QvSlider(QWidget* parent)
    : QWidget(parent)
    , mCell(std::make_unique<QvSliderCell>())
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(QvSliderCell::kKnobSize);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QvSlider::~QvSlider() = default;

void QvSlider::setCell(std::unique_ptr<QvSliderCell> cell)
{
    // A null cell is refused because painting and mouse presses use mCell unchecked. Replacing it
    // destroys the old cell, so pointers got from cell() end here.
    if (!cell)
        return;
    mCell = std::move(cell);
    update();
}

void QvSlider::setMinValue(double value)
{
    mMinValue = value;
    // Clamping again may move the value and emit valueChanged. With the default range of 0 to 1, a
    // value of 5 set before the maximum is raised is cut to 1.
    setDoubleValue(mValue);
    update();
}

void QvSlider::setMaxValue(double value)
{
    mMaxValue = value;
    setDoubleValue(mValue);
    update();
}

void QvSlider::setDoubleValue(double value)
{
    // An inverted range, as can arise between setting the two limits, yields the minimum;
    // std::clamp needs its bounds in order.
    const double clamped = mMaxValue >= mMinValue ? std::clamp(value, mMinValue, mMaxValue) : mMinValue;
    if (clamped == mValue)
        return;
    mValue = clamped;
    update();
    emit valueChanged(mValue);
}

QSize QvSlider::sizeHint() const
{
    return QSize(160, QvSliderCell::kKnobSize);
}

QSize QvSlider::minimumSizeHint() const
{
    return QvSliderCell::cellSizeForBounds(QRectF()).toSize();
}

void QvSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    mCell->drawWithFrame(painter, rect(), *this);
}

void QvSlider::moveBy(double delta)
{
    setDoubleValue(mValue + delta);
}

void QvSlider::keyPressEvent(QKeyEvent* event)
{
    int direction = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        direction = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        direction = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    const bool keepsItsMeaning = (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
                                 || (event->nativeModifiers() & kNativeLockMask);
    // With a range of 0 to 100 and an alternate increment of 1, a bare arrow or Alt plus arrow
    // moves by 1 and Shift plus arrow by 5. Without a positive increment they all move by 5.
    const bool isAlternate = !keepsItsMeaning || (event->modifiers() & Qt::AltModifier);
    const double plainStep = (mMaxValue - mMinValue) / kPlainStepDivisor;
    const double step = isAlternate && mAltIncrementValue > 0.0 ? mAltIncrementValue : plainStep;
    moveBy(direction * step);
    event->accept();
}

double QvSlider::valueAtKnobX(double x) const
{
    const double travel = width() - QvSliderCell::kKnobSize;
    if (travel <= 0.0)
        return mMinValue;
    // x is the knob's left edge: at width 128 the travel is 100, so x = 25 in a range of 0 to 1
    // gives 0.25.
    return mMinValue + (mMaxValue - mMinValue) * std::clamp(x, 0.0, travel) / travel;
}

void QvSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF knob = mCell->knobRectFlipped(*this);
    const double x = event->position().x();
    // A press beside the knob brings the knob's centre under the mouse.
    mDragOffset = knob.left() <= x && x < knob.right() ? x - knob.left() : QvSliderCell::kKnobSize / 2.0;
    mIsHighlighted = true;
    setDoubleValue(valueAtKnobX(x - mDragOffset));
    update();
    event->accept();
}

void QvSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!mIsHighlighted) {
        event->ignore();
        return;
    }
    setDoubleValue(valueAtKnobX(event->position().x() - mDragOffset));
    event->accept();
}

void QvSlider::mouseReleaseEvent(QMouseEvent* event)
{
    mIsHighlighted = false;
    update();
    event->accept();
}
