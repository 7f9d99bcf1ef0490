// The pop-up of the scanner button a job starts from (the job's scanBtnStatus): none or
// the start button, or one of nine job buttons on scanners that have them.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class ScanBtnStatusPopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<qint32, 10> sScanBtnStatusInfo;

    using QvPopUpButton::QvPopUpButton;
    // Asks the build's device type once.
    void awakeFromNib() override;
    void fillMenu(bool isSupportedMultiDeviceBtns);
};
