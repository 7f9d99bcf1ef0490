/*
 * Builds a menu of one unassigned row followed by either a single start-button row or nine
 * numbered job rows, chosen by device type, with the tags taken from one table.
 */
#include "ScanBtnStatusPopUpButton.h"

#include "Bundle.h"
#include "DeviceType.h"
#include "LocalizedFormat.h"

// Entry 0 tags the unassigned row; entry n above it is 1 << (n - 1), so job row 4 carries 8.
const std::array<qint32, 10> ScanBtnStatusPopUpButton::sScanBtnStatusInfo = {{-1, 1, 2, 4, 8, 16, 32, 64, 128, 256}};

void ScanBtnStatusPopUpButton::awakeFromNib()
{
    const qint32 type = DeviceType::curDeviceType();
    fillMenu(type == DeviceType::Zarn || type == DeviceType::Tibbet);
}

void ScanBtnStatusPopUpButton::fillMenu(bool isSupportedMultiDeviceBtns)
{
    clear();
    addItemWithTag(VynLocalizedString(QStringLiteral("NotAllocBtn")), sScanBtnStatusInfo[0]);
    if (!isSupportedMultiDeviceBtns) {
        // Same tag as job row 1 in the longer menu.
        addItemWithTag(VynLocalizedString(QStringLiteral("StartButton")), sScanBtnStatusInfo[1]);
        return;
    }
    // The row number goes into the title by our own substitution, never by printf.
    for (int row = 1; row < int(sScanBtnStatusInfo.size()); ++row)
        addItemWithTag(LocalizedFormat::localized(QStringLiteral("PanelMenu_JobNum_Format"), {QString::number(row)}),
                       sScanBtnStatusInfo[size_t(row)]);
}
