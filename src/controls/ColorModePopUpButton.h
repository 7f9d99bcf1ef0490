// The pop-up of the colour modes (ColorModeType) of an input preset; the photo modes
// only where the device understands the photo-mode capability.
#pragma once

#include "QvPopUpButton.h"

#include <array>

class ColorModePopUpButton : public QvPopUpButton {
    Q_OBJECT
public:
    struct Row {
        const char* key;
        qint32 tag;
        bool isPhotoMode;
    };
    static const std::array<Row, 6> sColorModeInfo;

    using QvPopUpButton::QvPopUpButton;
    // Asks the build's device type once.
    void awakeFromNib() override;
    void fillMenu(bool isSupportedPhotoMode);
};
