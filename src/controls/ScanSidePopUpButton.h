// The pop-up of the sides read (ReaderSideType) of an input preset.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class ScanSidePopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 3> sScanSideInfo;

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
