/*
 * Fills the pop-up from a fixed table, one row shorter outside the Japanese localization.
 */
#include "FileNameDateTimePopUpButton.h"

#include "VynUtilsMethod.h"

const std::array<QvPopUpRow, 4> FileNameDateTimePopUpButton::sFileNameDateTimeInfo = {{
    {"DateTime_YYYYMMDD", 0},
    {"DateTime_MMDDYYYY", 1},
    {"DateTime_DDMMYYYY", 2},
    {"DateTime_Jap_YYYYMMDD", 3},
}};

void FileNameDateTimePopUpButton::awakeFromNib()
{
    fillMenu(VynUtilsMethod::isEqualToLocaleStr(QStringLiteral("ja")));
}

void FileNameDateTimePopUpButton::fillMenu(bool isJapanese)
{
    clear();
    // Leaves out the Japanese row by count, 3 rows instead of 4, so that row must stay last in the
    // table.
    const int rows = int(sFileNameDateTimeInfo.size()) - (isJapanese ? 0 : 1);
    addItemsWithTable(sFileNameDateTimeInfo.data(), rows);
}
