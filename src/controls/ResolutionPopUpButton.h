// The pop-up of the resolutions (ResolutionType) of an input preset.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class ResolutionPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 6> sResolutionInfo;

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
