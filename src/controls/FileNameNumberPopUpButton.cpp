/*
 * Fills the pop-up from a fixed table in which each tag is one less than its digit count: tag 2 is
 * three digits.
 */
#include "FileNameNumberPopUpButton.h"

const std::array<QvPopUpRow, 6> FileNameNumberPopUpButton::sFileNameNumberInfo = {{
    {"NumberAdd_1digit", 0},
    {"NumberAdd_2digit", 1},
    {"NumberAdd_3digit", 2},
    {"NumberAdd_4digit", 3},
    {"NumberAdd_5digit", 4},
    {"NumberAdd_6digit", 5},
}};

void FileNameNumberPopUpButton::awakeFromNib()
{
    clear();
    addItemsWithTable(sFileNameNumberInfo.data(), int(sFileNameNumberInfo.size()));
}
