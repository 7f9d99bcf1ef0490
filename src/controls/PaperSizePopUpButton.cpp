/*
 * Clears the pop-up and fills it from a fixed table whose tags run from 0 to 7 in row order.
 */
#include "PaperSizePopUpButton.h"

const std::array<QvPopUpRow, 8> PaperSizePopUpButton::sPaperSizeInfo = {{
    {"PaperSize_Auto", 0},
    {"PaperSize_A4", 1},
    {"PaperSize_A5", 2},
    {"PaperSize_A6", 3},
    {"PaperSize_B5", 4},
    {"PaperSize_B6", 5},
    {"PaperSize_Legal", 6},
    {"PaperSize_Letter", 7},
}};

void PaperSizePopUpButton::awakeFromNib()
{
    clear();
    addItemsWithTable(sPaperSizeInfo.data(), int(sPaperSizeInfo.size()));
}
