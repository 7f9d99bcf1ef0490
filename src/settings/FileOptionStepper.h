// The little up/down stepper beside a number field: an integer value within bounds,
// changed by its two arrows.
#pragma once

#include <QWidget>

class QToolButton;

class FileOptionStepper : public QWidget {
    Q_OBJECT
public:
    explicit FileOptionStepper(QWidget* parent = nullptr);

    double minValue() const { return mMinValue; }
    double maxValue() const { return mMaxValue; }
    void setMinValue(double value) { mMinValue = value; }
    void setMaxValue(double value) { mMaxValue = value; }
    int intValue() const { return int(mValue); }
    // Set by code: kept within the bounds, not announced.
    void setIntValue(int value);

    // Clicks an arrow as the user would.
    void stepBy(int steps);

signals:
    // The user moved the value.
    void stepped();

private:
    double mMinValue = 0.0;
    double mMaxValue = 59.0;
    double mValue = 0.0;
};
