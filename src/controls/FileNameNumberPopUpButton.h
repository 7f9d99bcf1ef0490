// The pop-up of the digits of the file-name number (DigitType).
#pragma once

#include "QvPopUpButton.h"

#include <array>

class FileNameNumberPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 6> sFileNameNumberInfo;

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
