/*
 * Stacks two auto-repeating arrow buttons in a fixed 18 by 24 box and turns a click into a clamped
 * step of one, announced by a signal.
 */
#include "FileOptionStepper.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

FileOptionStepper::FileOptionStepper(QWidget* parent)
    : QWidget(parent)
{
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        b->setFocusPolicy(Qt::NoFocus);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(up);
    column->addWidget(down);
    setFixedSize(18, 24);
    connect(up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void FileOptionStepper::setIntValue(int value)
{
    mValue = std::clamp(double(value), mMinValue, mMaxValue);
}

void FileOptionStepper::stepBy(int steps)
{
    // At a bound the clamp holds the value, say 59 + 1 back to 59, yet stepped() is still emitted.
    setIntValue(intValue() + steps);
    emit stepped();
}
