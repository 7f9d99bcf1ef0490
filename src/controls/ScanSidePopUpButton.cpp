/*
 * Refills the menu from a fixed table pairing each side choice with its number.
 */
#include "ScanSidePopUpButton.h"

const std::array<QvPopUpRow, 3> ScanSidePopUpButton::sScanSideInfo = {{
    {"ReadPage_Skip", 0},
    {"ReadPage_One", 1},
    {"ReadPage_Both", 2},
}};

void ScanSidePopUpButton::awakeFromNib()
{
    clear();
    addItemsWithTable(sScanSideInfo.data(), int(sScanSideInfo.size()));
}
