// The pop-up of the date formats of a file name (DateTimeType); the Japanese era form
// only under the Japanese localization.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class FileNameDateTimePopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    static const std::array<QvPopUpRow, 4> sFileNameDateTimeInfo;

    using QvPopUpButton::QvPopUpButton;
    // Asks the application's localization once.
    void awakeFromNib() override;
    void fillMenu(bool isJapanese);
};
