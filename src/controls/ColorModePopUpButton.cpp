/*
 * Fills the pop-up from a fixed table of text keys and tags, leaving out the photo rows when the
 * device lacks that capability.
 */
#include "ColorModePopUpButton.h"

#include "Bundle.h"
#include "DeviceType.h"

const std::array<ColorModePopUpButton::Row, 6> ColorModePopUpButton::sColorModeInfo = {{
    {"Color_ColBWDetector", 0, false},
    {"Color_Color", 1, false},
    {"Color_Color_Photo", 2, true},
    {"Color_Gray", 3, false},
    {"Color_Gray_Photo", 4, true},
    {"Color_BW", 5, false},
}};

void ColorModePopUpButton::awakeFromNib()
{
    fillMenu(DeviceType::isSupportedCAP(DeviceType::CCAP_QVI_PHOTOMODE));
}

void ColorModePopUpButton::fillMenu(bool isSupportedPhotoMode)
{
    clear();
    for (const Row& row : sColorModeInfo)
        if (!row.isPhotoMode || isSupportedPhotoMode)
            addItemWithTag(VynLocalizedString(QString::fromLatin1(row.key)), row.tag);
}
