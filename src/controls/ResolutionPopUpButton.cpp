/*
 * Refills the menu from a fixed table each time awakeFromNib runs.
 */
#include "ResolutionPopUpButton.h"

// The number is a code, not the resolution itself: Resolution_300 carries 3.
const std::array<QvPopUpRow, 6> ResolutionPopUpButton::sResolutionInfo = {{
    {"Resolution_Auto", 0},
    {"Resolution_150", 1},
    {"Resolution_200", 2},
    {"Resolution_300", 3},
    {"Resolution_400", 4},
    {"Resolution_600", 5},
}};

void ResolutionPopUpButton::awakeFromNib()
{
    clear();
    addItemsWithTable(sResolutionInfo.data(), int(sResolutionInfo.size()));
}
