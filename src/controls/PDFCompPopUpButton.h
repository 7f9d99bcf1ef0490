// The pop-up of the PDF compressions (CompType).
#pragma once

#include "QvPopUpButton.h"

#include <array>

class PDFCompPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 2> sPDFCompPopInfo;

    using QvPopUpButton::QvPopUpButton;
    void awakeFromNib() override;
};
