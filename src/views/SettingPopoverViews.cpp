/*
 * Builds the widgets of the setting popover by hand at fixed pixel positions. build() makes each
 * section hidden, then its header and rows, and keeps the rows in a list per section as well as in
 * the widget tree. Controls go through place(), which parents, sizes and tags them and adds them
 * to mControls; their user signals are then forwarded as settingAction, textTyped or textEnded
 * with the control as sender. build() appends to these lists without clearing them, so it is to
 * run once per object. No row gets a position here, only a size.
 */
#include "SettingPopoverViews.h"

#include "Bundle.h"
#include "ColorModePopUpButton.h"
#include "ElidedLabel.h"
#include "FileFormatPopUpButton.h"
#include "FileSavePopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "PaperSizePopUpButton.h"
#include "QvSegmentedControl.h"
#include "QvSettingGridView.h"
#include "QvTextField.h"
#include "QvTitleTextFieldCell.h"
#include "ResolutionPopUpButton.h"
#include "ScanBtnStatusPopUpButton.h"
#include "ScanSidePopUpButton.h"
#include "SkewPopUpButton.h"
#include "VynUtilsMethod.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

namespace {

// Two columns in a 384 wide row: the label spans 10 to 150, the control 155 to 374, which leaves a
// margin of 10 on the right.
constexpr int kLabelX = 10;
constexpr int kLabelWidth = 140;
constexpr int kControlX = 155;
constexpr int kControlWidth = 219;
const QString kNoLineBreaks = QStringLiteral("\r\n");

}  // namespace

SettingPopoverViews::SettingPopoverViews(QObject* parent)
    : QObject(parent)
{
}

// Relies on makeHeader() creating the title as the header's first direct child. A null or
// childless header, or a first child of another type, gives null.
QvTitleTextFieldCell* SettingPopoverViews::headerTitle(QWidget* header)
{
    if (!header)
        return nullptr;
    const QList<QWidget*> children = header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : qobject_cast<QvTitleTextFieldCell*>(children.first());
}

QWidget* SettingPopoverViews::makeSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->resize(kRowWidth, kRowHeight);
    // A child hidden explicitly stays hidden when its parent is shown, so a section appears only
    // once it is shown itself.
    section->hide();
    return section;
}

QWidget* SettingPopoverViews::makeHeader(const char* key, int tag, QWidget* section)
{
    auto* header = new QWidget(section);
    header->resize(kRowWidth, kHeaderHeight);
    auto* title = new QvTitleTextFieldCell(header);
    title->setText(VynLocalizedString(QString::fromLatin1(key)));
    title->setGeometry(0, 0, kRowWidth, kHeaderHeight);
    // The tag goes on the title, not on the header around it, so a lookup by tag yields the widget
    // that holds the text.
    VynUtilsMethod::setViewTag(title, tag);
    return header;
}

QWidget* SettingPopoverViews::makeRow(const char* key, int labelTag, QWidget* section)
{
    auto* row = new QvSettingGridView(section);
    row->resize(kRowWidth, kRowHeight);
    auto* label = new QLabel(VynLocalizedString(QString::fromLatin1(key)), row);
    // The label is 20 high with 5 above it. It keeps this first-line place in rows that are made
    // taller later.
    label->setGeometry(kLabelX, 5, kLabelWidth, kRowHeight - 10);
    VynUtilsMethod::setViewTag(label, labelTag);
    return row;
}

// Gives the row ownership of the control; mControls only points to it. The concrete type is
// returned so that callers can go on configuring the control.
template <class T>
T* SettingPopoverViews::place(T* control, int tag, QWidget* row, int x, int width)
{
    // Must come before the geometry, because setParent() moves a widget to the new parent's
    // origin.
    control->setParent(row);
    control->setGeometry(x, 3, width, kRowHeight - 6);
    VynUtilsMethod::setViewTag(control, tag);
    mControls << control;
    return control;
}

QWidget* SettingPopoverViews::makeCheckBox(int tag, QWidget* row, int x, int width, const char* key)
{
    auto* box = place(new QCheckBox(VynLocalizedString(QString::fromLatin1(key))), tag, row, x, width);
    // clicked comes from the user's click and not from setChecked(), so setting the box from code
    // raises no action.
    connect(box, &QCheckBox::clicked, this, [this, box] { emit settingAction(box); });
    return box;
}

QWidget* SettingPopoverViews::makeButton(const char* key, int tag, QWidget* row, int x, int width)
{
    auto* button = place(new QPushButton(VynLocalizedString(QString::fromLatin1(key))), tag, row, x, width);
    // In a dialog, Return could otherwise press this button while the user is typing in a field.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, button] { emit settingAction(button); });
    return button;
}

void SettingPopoverViews::build(QWidget* parent)
{
    mContent = new QWidget(parent);
    mContent->resize(kRowWidth, kRowHeight);

    const auto popUp = [this](QvPopUpButton* button, int tag, QWidget* row, int x, int width) {
        place(button, tag, row, x, width);
        // Runs when the button already has its row, geometry and tag, but before its signal is
        // connected.
        button->awakeFromNib();
        // Only the user's choice is an action: filling a pop-up from the preset is not.
        connect(button, qOverload<int>(&QComboBox::activated), this, [this, button] { emit settingAction(button); });
        return button;
    };

    // Input section.
    mInput = makeSection(parent);
    // Tags are numbered by section: 21xx here, 22xx output, 23xx title and icon, 24xx options,
    // 2500 the tab control and 20xx the footer. A new control needs an unused number, or a lookup
    // by tag becomes ambiguous.
    mInputRows << makeHeader("InputPanel_Title", 2100, mInput);
    QWidget* row = makeRow("ColorMode_Title", 2101, mInput);
    popUp(new ColorModePopUpButton, 2102, row, kControlX, kControlWidth);
    mInputRows << row;
    row = makeRow("PaperSize_Title", 2103, mInput);
    popUp(new PaperSizePopUpButton, 2104, row, kControlX, kControlWidth);
    mInputRows << row;
    row = makeRow("Resolution_Title", 2105, mInput);
    popUp(new ResolutionPopUpButton, 2106, row, kControlX, kControlWidth);
    mInputRows << row;
    row = makeRow("ReadPage_Title", 2107, mInput);
    popUp(new ScanSidePopUpButton, 2108, row, kControlX, kControlWidth);
    mInputRows << row;
    row = makeRow("SkewType_Title", 2109, mInput);
    popUp(new SkewPopUpButton, 2110, row, kControlX, kControlWidth);
    mInputRows << row;
    row = makeRow("RotateOrientText", 2111, mInput);
    makeCheckBox(2112, row, kControlX, kControlWidth);
    mInputRows << row;
    row = makeRow("UseDriverUI", 2113, mInput);
    makeCheckBox(2114, row, kControlX, 60);
    // The box takes 60 and a gap of 4, so the button starts at 219 and, 155 wide, ends at 374 like
    // the full-width controls.
    makeButton("OpenDriverUIBtn", 2115, row, kControlX + 64, kControlWidth - 64);
    mInputRows << row;

    // Output section.
    mOutput = makeSection(parent);
    mOutputRows << makeHeader("OutputPanel_Title", 2200, mOutput);
    row = makeRow("OutputType_Title", 2201, mOutput);
    // Two lines high: the pop-up and its button on the first, the summary on the second. The
    // pop-up ends at 310 and the button runs from 314 to 374.
    row->resize(kRowWidth, kRowHeight * 2);
    popUp(new OutputTypePopUpButton, 2202, row, kControlX, kControlWidth - 64);
    makeButton("OutputType_DetailBtn", 2203, row, kControlX + kControlWidth - 60, 60);
    // A long summary ends with an ellipsis; the controller gives the whole text as tool tip.
    auto* summary = place(new ElidedLabel, 2204, row, kControlX, kControlWidth);
    // place() puts every control at y 3, so one on the second line is moved afterwards; its size
    // stays.
    summary->move(kControlX, kRowHeight);
    mOutputRows << row;
    row = makeRow("FileName_Title", 2205, mOutput);
    row->resize(kRowWidth, kRowHeight * 2);
    auto* fileName = place(new QvTextField, 2206, row, kControlX, kControlWidth);
    fileName->setInvalidCharsInString(kNoLineBreaks);
    fileName->setValidLength(kFileNameFieldMaxLength);
    // textEdited is emitted for the user's typing only, not for setText(); editingFinished follows
    // on Return or when the field loses focus.
    connect(fileName, &QLineEdit::textEdited, this, [this, fileName] { emit textTyped(fileName); });
    connect(fileName, &QLineEdit::editingFinished, this, [this, fileName] { emit textEnded(fileName); });
    makeCheckBox(2207, row, kControlX, kControlWidth - 64, "FileName_UseSetting")->move(kControlX, kRowHeight);
    makeButton("FileName_DetailBtn", 2208, row, kControlX + kControlWidth - 60, 60)->move(kControlX + kControlWidth - 60, kRowHeight);
    mOutputRows << row;
    row = makeRow("FileFormat_Title", 2209, mOutput);
    popUp(new FileFormatPopUpButton, 2210, row, kControlX, kControlWidth - 64);
    makeButton("FileFormat_DetailBtn", 2211, row, kControlX + kControlWidth - 60, 60);
    mOutputRows << row;
    row = makeRow("FileSave_Title", 2212, mOutput);
    popUp(new FileSavePopUpButton, 2213, row, kControlX, kControlWidth);
    mOutputRows << row;

    // Title and icon section.
    mWhole = makeSection(parent);
    mWholeRows << makeHeader("WholeTab_Title", 2300, mWhole);
    row = makeRow("Whole_Name", 2301, mWhole);
    auto* title = place(new QvTextField, 2302, row, kControlX, kControlWidth);
    title->setInvalidCharsInString(kNoLineBreaks);
    title->setValidLength(kTitleFieldMaxLength);
    connect(title, &QLineEdit::textEdited, this, [this, title] { emit textTyped(title); });
    connect(title, &QLineEdit::editingFinished, this, [this, title] { emit textEnded(title); });
    mWholeRows << row;
    row = makeRow("Whole_Icon", 2303, mWhole);
    row->resize(kRowWidth, 56);
    auto* icon = place(new QLabel, 2304, row, kControlX, 48);
    // Replaces the height of 24 from place() with a 48 square, which leaves 4 above and below in
    // the row of 56.
    icon->setGeometry(kControlX, 4, 48, 48);
    // The picture is stretched to the square, whatever its proportions.
    icon->setScaledContents(true);
    makeCheckBox(2305, row, kControlX + 56, kControlWidth - 56, "Whole_IconCheckBox")->move(kControlX + 56, 3);
    makeButton("Whole_IconSetBtn", 2306, row, kControlX + 56, kControlWidth - 56)->move(kControlX + 56, 28);
    mWholeRows << row;

    // Options section.
    mOption = makeSection(parent);
    mOptionRows << makeHeader("OptionTab_Title", 2400, mOption);
    row = makeRow("EditImageAfterScan", 2401, mOption);
    makeCheckBox(2402, row, kControlX, kControlWidth);
    mOptionRows << row;
    row = makeRow("ValidAddScan", 2403, mOption);
    makeCheckBox(2404, row, kControlX, kControlWidth);
    mOptionRows << row;
    row = makeRow("AllocDevicveBtn", 2405, mOption);
    popUp(new ScanBtnStatusPopUpButton, 2406, row, kControlX, kControlWidth);
    mOptionRows << row;
    row = makeRow("Orderoutput", 2407, mOption);
    row->resize(kRowWidth, 110);
    mOrderTable = place(new QTableWidget(0, 1), 2412, row, kControlX, kControlWidth - 36);
    // The table ends at x 338, and the buttons beside it start at 342.
    mOrderTable->setGeometry(kControlX, 4, kControlWidth - 36, 102);
    mOrderTable->horizontalHeader()->hide();
    mOrderTable->verticalHeader()->hide();
    mOrderTable->horizontalHeader()->setStretchLastSection(true);
    mOrderTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mOrderTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mOrderTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows are not Latin-1, so these titles are decoded as UTF-8 and, unlike the keys
    // elsewhere, are not looked up for translation.
    const char* orderKeys[] = {"+", "-", "\u25b2", "\u25bc"};
    for (int i = 0; i < 4; ++i) {
        auto* button = place(new QPushButton(QString::fromUtf8(orderKeys[i])), 2408 + i, row, 0, 30);
        // The tops are 4, 30, 56 and 82, so the last button ends at 106, level with the table's
        // bottom. The tags run from 2408 for plus to 2411 for the down arrow.
        button->setGeometry(kControlX + kControlWidth - 32, 4 + i * 26, 30, 24);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, button] { emit settingAction(button); });
    }
    mOptionRows << row;

    // Tab strip.
    mTab = makeSection(parent);
    mTab->resize(kRowWidth, 30);
    mTabControl = place(new QvSegmentedControl, 2500, mTab, 0, kRowWidth);
    // The chosen segment is not passed on; a receiver has to read it from the control.
    connect(mTabControl, &QvSegmentedControl::segmentSelected, this, [this] { emit settingAction(mTabControl); });

    // Footer.
    mFooter = new QWidget(parent);
    mFooter->resize(kRowWidth, 32);
    // The footer's buttons fit their titles.
    QWidget* close = makeButton("Panel_Close", 2000, mFooter, 0, 100);
    // The width is settled before the move, since the right-aligned x depends on it: a hint of 130
    // gives x 254, while a hint of 80 is raised to 100 and gives x 284.
    close->resize(std::max(100, close->sizeHint().width()), close->height());
    close->move(kRowWidth - close->width(), close->y());
    QWidget* del = makeButton("PanelMenu_Delete", 2001, mFooter, 0, 100);
    del->resize(std::max(100, del->sizeHint().width()), del->height());
    mFooter->hide();

    // Rows are stacked top-down; each grid row fits its label first.
    const QList<QWidget*> sections{mInput, mOutput, mWhole, mOption};
    for (QWidget* section : sections) {
        // Headers are plain widgets and are skipped. This runs last, when the rows have their
        // final heights and all their controls.
        for (auto* grid : section->findChildren<QvSettingGridView*>(Qt::FindDirectChildrenOnly))
            grid->performLayout();
    }
}
