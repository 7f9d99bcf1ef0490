// A typing-filter field framed by one point in a settable colour, orange while edited;
// without a colour the frame takes the window's background and vanishes.
#pragma once

#include "QV_FTextField.h"

#include <QColor>

#include <optional>

class QvTextField : public QV_FTextField {
    Q_OBJECT
public:
    explicit QvTextField(QWidget* parent = nullptr);

    std::optional<QColor> frameColor() const { return mFrameColor; }
    void setFrameColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<QColor> mFrameColor;
};
