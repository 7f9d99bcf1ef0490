/*
 * Clears the pop-up and refills it from a fixed table of keys and tags.
 */
#include "PDFCompPopUpButton.h"

const std::array<QvPopUpRow, 2> PDFCompPopUpButton::sPDFCompPopInfo = {{
    {"Compress_Non", 0},
    {"Compress_High", 1},
}};

void PDFCompPopUpButton::awakeFromNib()
{
    clear();
    addItemsWithTable(sPDFCompPopInfo.data(), int(sPDFCompPopInfo.size()));
}
