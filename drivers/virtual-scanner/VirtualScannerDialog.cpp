/*
 * Shows a capability table to the user and collects changes to four of its settings. The
 * constructor keeps a copy of the table, presets the input controls from it and lists the values
 * in a read-only grid below them. User choices live in the controls alone; edited() compares them
 * with the stored copy and returns a new table holding the differences. Because edited() reads the
 * controls whatever button closed the dialog, a caller that wants Cancel to mean no change has to
 * look at the dialog result first.
 */
#include "VirtualScannerDialog.h"

#include "ScannerDriverCodes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// findData() returns -1 for a value that is not in the list, and index -1 would leave the box
// blank, so the first entry is chosen instead.
void selectData(QComboBox* box, int value)
{
    const int i = box->findData(value);
    box->setCurrentIndex(i >= 0 ? i : 0);
}
}  // namespace

VirtualScannerDialog::VirtualScannerDialog(const CapabilityTable& values, QWidget* parent)
    : QDialog(parent), mValues(values)
{
    setObjectName(QStringLiteral("VirtualScannerDialog"));
    setWindowTitle(QStringLiteral("Vynalis Virtual Scanner"));

    mColourMode = new QComboBox(this);
    mColourMode->setObjectName(QStringLiteral("colourMode"));
    mColourMode->addItem(QStringLiteral("Colour"), int(TWPT_RGB));
    mColourMode->addItem(QStringLiteral("Grey"), int(TWPT_GRAY));
    mColourMode->addItem(QStringLiteral("Black and white"), int(TWPT_BW));
    selectData(mColourMode, mValues.intValue(ICAP_PIXELTYPE));

    mResolution = new QComboBox(this);
    mResolution->setObjectName(QStringLiteral("resolution"));
    for (int dpi : {150, 200, 300, 400, 600})
        mResolution->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    // Adding 0.5 before the cut to int rounds a positive fraction to the nearest whole number:
    // 299.98 becomes 300, not 299. edited() rounds the same way, so an untouched box compares
    // equal.
    const int dpi = int(mValues.fix32Value(ICAP_XRESOLUTION) + 0.5);
    // A resolution outside the list, such as 240, is appended after 600. Without this,
    // selectData() would show 150 and edited() would take that for a choice of the user.
    if (mResolution->findData(dpi) < 0)
        mResolution->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    selectData(mResolution, dpi);

    mPaperSize = new QComboBox(this);
    mPaperSize->setObjectName(QStringLiteral("paperSize"));
    const std::pair<const char*, int> papers[] = {{"A4", QVPaper_A4}, {"A5", QVPaper_A5}, {"A6", QVPaper_A6},
                                                  {"B5", QVPaper_B5}, {"B6", QVPaper_B6},
                                                  {"Legal", QVPaper_Legal}, {"Letter", QVPaper_Letter}};
    for (const auto& p : papers)
        mPaperSize->addItem(QString::fromLatin1(p.first), p.second);
    selectData(mPaperSize, mValues.intValue(CCAP_QVIM_PAPERSIZE));

    mDuplex = new QCheckBox(QStringLiteral("Scan both sides"), this);
    mDuplex->setObjectName(QStringLiteral("duplex"));
    mDuplex->setChecked(mValues.intValue(CAP_DUPLEXENABLED) != 0);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Colour mode:"), mColourMode);
    form->addRow(QStringLiteral("Resolution:"), mResolution);
    form->addRow(QStringLiteral("Paper size:"), mPaperSize);
    form->addRow(QString(), mDuplex);

    mTable = new QTableWidget(this);
    mTable->setObjectName(QStringLiteral("values"));
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fillTable();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Values set by the application:"), this));
    layout->addWidget(mTable, 1);
    layout->addWidget(buttons);
    resize(640, 520);
}

// Runs once, from the constructor, after mTable exists. It reads mValues, so the grid keeps
// showing the values the dialog was opened with while the user works the controls.
void VirtualScannerDialog::fillTable()
{
    const auto& caps = CapabilityTable::all();
    mTable->setColumnCount(4);
    mTable->setHorizontalHeaderLabels(
        {QStringLiteral("Capability"), QStringLiteral("Code"), QStringLiteral("Front"), QStringLiteral("Back")});
    // The cells have to exist before setItem() can fill them, so both counts are set ahead of the
    // loop.
    mTable->setRowCount(int(caps.size()));
    int row = 0;
    for (const CapabilityInfo& c : caps) {
        mTable->setItem(row, 0, new QTableWidgetItem(QString::fromLatin1(c.name)));
        // Pads the code with zeros to four hex digits: 257 is shown as 0x0101.
        mTable->setItem(row, 1, new QTableWidgetItem(QStringLiteral("0x%1").arg(c.cap, 4, 16, QLatin1Char('0'))));
        mTable->setItem(row, 2, new QTableWidgetItem(
                                    CapabilityTable::describe(c.itemType, mValues.current(c.cap, QVSide_Front))));
        // A capability without separate sides gets an empty Back cell, so its one value is not
        // mistaken for two settings.
        mTable->setItem(row, 3, new QTableWidgetItem(
                                    c.perSide ? CapabilityTable::describe(c.itemType, mValues.current(c.cap, QVSide_Back))
                                              : QString()));
        ++row;
    }
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->resizeColumnsToContents();
}

// Starts from a copy and writes a setting where the control differs from the stored value; entries
// that are not written keep what the application put there.
CapabilityTable VirtualScannerDialog::edited() const
{
    CapabilityTable t = mValues;
    const int pixelType = mColourMode->currentData().toInt();
    if (pixelType != t.intValue(ICAP_PIXELTYPE))
        t.set(ICAP_PIXELTYPE, QVSide_Front, CapabilityTable::word(TW_UINT32(pixelType)));
    const int dpi = mResolution->currentData().toInt();
    // The box was preset from the horizontal value, but both axes are tested. A table with 300 by
    // 600 therefore comes back as 300 by 300 even if the user leaves the box alone.
    if (dpi != int(t.fix32Value(ICAP_XRESOLUTION) + 0.5) || dpi != int(t.fix32Value(ICAP_YRESOLUTION) + 0.5)) {
        t.set(ICAP_XRESOLUTION, QVSide_Front, CapabilityTable::fix32(dpi));
        t.set(ICAP_YRESOLUTION, QVSide_Front, CapabilityTable::fix32(dpi));
        // Written together with the two resolutions; when they already match the box, this entry
        // keeps its value too.
        t.set(CCAP_QVI_AUTORESOLUTION, QVSide_Front, CapabilityTable::word(0));
    }
    const int paper = mPaperSize->currentData().toInt();
    if (paper != t.intValue(CCAP_QVIM_PAPERSIZE)) {
        t.set(CCAP_QVIM_PAPERSIZE, QVSide_Front, CapabilityTable::word(TW_UINT32(paper)));
        t.set(CCAP_QVI_DETECTPAGESIZE, QVSide_Front, CapabilityTable::word(0));
    }
    const bool duplex = mDuplex->isChecked();
    // Both sides are compared as yes or no, so a stored non-zero value other than 1 counts as
    // ticked and is not rewritten.
    if (duplex != (t.intValue(CAP_DUPLEXENABLED) != 0))
        t.set(CAP_DUPLEXENABLED, QVSide_Front, CapabilityTable::word(duplex ? 1 : 0));
    return t;
}
