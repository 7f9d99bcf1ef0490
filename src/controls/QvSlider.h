// The horizontal slider of the flat skin, 28 high. A plain arrow key moves it by its
// alternate increment, as Option plus arrow would; with Shift, Caps Lock or Alt the key
// keeps its own meaning.
#pragma once

#include "QvSliderCell.h"

#include <QWidget>

#include <memory>

class QvSlider : public QWidget {
    Q_OBJECT
public:
    explicit QvSlider(QWidget* parent = nullptr);
    ~QvSlider() override;

    QvSliderCell* cell() const { return mCell.get(); }
    void setCell(std::unique_ptr<QvSliderCell> cell);

    double minValue() const { return mMinValue; }
    double maxValue() const { return mMaxValue; }
    double doubleValue() const { return mValue; }
    double altIncrementValue() const { return mAltIncrementValue; }
    void setMinValue(double value);
    void setMaxValue(double value);
    void setDoubleValue(double value);
    void setAltIncrementValue(double value) { mAltIncrementValue = value; }

    // While the mouse tracks the knob.
    bool isHighlighted() const { return mIsHighlighted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double valueAtKnobX(double x) const;
    void moveBy(double delta);

    std::unique_ptr<QvSliderCell> mCell;
    double mMinValue = 0.0;
    double mMaxValue = 1.0;
    double mValue = 0.0;
    double mAltIncrementValue = 0.0;
    bool mIsHighlighted = false;
    double mDragOffset = 0.0;
};
