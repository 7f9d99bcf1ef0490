// The pop-up of the paper sizes (PaperSizeType) of an input preset.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class PaperSizePopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 8> sPaperSizeInfo;

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
