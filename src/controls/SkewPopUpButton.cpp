/*
 * Refills the menu from a fixed table of skew choices numbered 0 to 2.
 */
#include "SkewPopUpButton.h"

const std::array<QvPopUpRow, 3> SkewPopUpButton::sSkewInfo = {{
    {"Skew_Off", 0},
    {"Skew_Paper", 1},
    {"Skew_Contents", 2},
}};

void SkewPopUpButton::awakeFromNib()
{
    clear();
    addItemsWithTable(sSkewInfo.data(), int(sSkewInfo.size()));
}
