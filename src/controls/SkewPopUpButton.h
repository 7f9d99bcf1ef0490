// The pop-up of the skew corrections (SkewType) of an input preset.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class SkewPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 3> sSkewInfo;

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
