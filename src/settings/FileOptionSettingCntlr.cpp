// The file-option dialog: one PDF/TIFF panel in a full and a short form, and the
// compression panel, which serves a PDF output from over that panel or a JPEG one alone.
#include "FileOptionSettingCntlr.h"

#include "Bundle.h"
#include "FileOptionStepper.h"
#include "PDFCompPopUpButton.h"
#include "PDFOCRLangPopUpButton.h"
#include "QV_FTextField.h"
#include "QV_Func.h"
#include "QvButton.h"
#include "QvSlider.h"
#include "SettingDialogParts.h"
#include "VynUtilsMethod.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The one shared instance. It is created on first request and set back to null by
// terminateFileOptionSettingCntlr, so a later request builds a fresh controller.
FileOptionSettingCntlr* sSharedFileOptionSettingCntlr = nullptr;

constexpr unsigned kCentreInParent = 0xFF00;
constexpr int kInitialPdfTiffWidth = 400;
constexpr int kInitialCompWidth = 360;
constexpr int kPageCountFieldWidth = 56;
constexpr int kPopUpWidth = 170;
constexpr int kSliderWidth = 240;
constexpr int kCompRateMin = 1;
constexpr int kCompRateMax = 5;
// Used twice as the fallback: for a stored compression code the pop-up does not offer, and on OK
// when the pop-up has no selection. Showing and writing therefore agree.
constexpr qint32 kDefaultCompItem = OutputModel::Compress_Non;

// Takes 64 bits so that a large number is clamped before it is narrowed to qint32. An empty field
// parses as 0 and comes out as 1.
qint32 clampedPageCount(qint64 value)
{
    return qint32(std::clamp<qint64>(value, 1, FileOptionSettingCntlr::kMaxPageCount));
}

}  // namespace

FileOptionSettingCntlr* FileOptionSettingCntlr::sharedFileOptionSettingCntlr()
{
    // The constructor builds both panels, so the first call pays for all the widgets; later calls
    // return the same object with whatever state the last dialog left in it.
    if (!sSharedFileOptionSettingCntlr)
        sSharedFileOptionSettingCntlr = new FileOptionSettingCntlr;
    return sSharedFileOptionSettingCntlr;
}

void FileOptionSettingCntlr::terminateFileOptionSettingCntlr()
{
    // The shared pointer is cleared before the delete so that it never points at a destroyed
    // object. The caller's own pointer is dead once this returns.
    if (sSharedFileOptionSettingCntlr == this)
        sSharedFileOptionSettingCntlr = nullptr;
    delete this;
}

FileOptionSettingCntlr::FileOptionSettingCntlr()
{
    awakeFromNib();
    mTmpFileOptionOutputModel = nullptr;
    // The middle of the slider range 1 to 5. It only fills the gap until a PDF preset is opened,
    // when initFileOptionCntlr loads that preset's own level.
    mTmpCompRate_PDF = 3;
}

FileOptionSettingCntlr::~FileOptionSettingCntlr()
{
    // The compression panel goes first because it can be modal over the PDF panel; the upper one
    // has to end before the one beneath it is deleted.
    for (QvWindow* panel : {mCompSettingPanel.data(), mPdfTiffSettingPanel.data()}) {
        if (panel) {
            QvWindow::endModalWindow(panel, false);
            delete panel;
        }
    }
}

void FileOptionSettingCntlr::awakeFromNib()
{
    buildPdfTiffPanel();
    buildCompPanel();
}

void FileOptionSettingCntlr::buildPdfTiffPanel()
{
    QvWindow* panel = settingdialog::makePanel(QStringLiteral("PDF_WindowTitle"));
    mPdfTiffSettingPanel = panel;
    const auto tagged = [](QWidget* w, int tag) { VynUtilsMethod::setViewTag(w, tag); };

    mMultiTitle = new QLabel(VynLocalizedString(QStringLiteral("Multi_PDF_Title")), panel);
    mAllPageRadio = new QRadioButton(VynLocalizedString(QStringLiteral("Multi_AllPage")), panel);
    mPartPageRadio = new QRadioButton(VynLocalizedString(QStringLiteral("Multi_PartPage")), panel);
    // The rows are set by code only; two plain buttons keep "neither" possible.
    mAllPageRadio->setAutoExclusive(false);
    mPartPageRadio->setAutoExclusive(false);
    mPageCountField = new QV_FTextField(panel);
    mPageCountField->setValidCharsInString(QStringLiteral("1234567890"));
    mPageCountField->setValidLength(4);
    mPageCountField->setFixedWidth(kPageCountFieldWidth);
    mPageCountField->setAlignment(Qt::AlignRight);
    mPageCountStepper = new FileOptionStepper(panel);
    // The same limits as clampedPageCount, so stepping and typing reach the same range of page
    // counts.
    mPageCountStepper->setMinValue(1.0);
    mPageCountStepper->setMaxValue(double(kMaxPageCount));
    // Starts on "all pages". With auto-exclusion off, nothing else would check one of the two
    // buttons before a preset is loaded.
    selectCellAtRowMultiRdBtn(0);

    // Everything that only a PDF has lives in this one container, so a single setVisible call
    // switches the panel between its full and short forms. A new PDF-only control belongs in here,
    // or it would also appear for TIFF.
    mPdfPart = new QWidget(panel);
    mSeparate_PdfTiff = new QFrame(mPdfPart);
    mSeparate_PdfTiff->setFrameShape(QFrame::HLine);
    mSeparate_PdfTiff->setFrameShadow(QFrame::Sunken);
    mPDFACheck = new QCheckBox(VynLocalizedString(QStringLiteral("PDFType_Title")), mPdfPart);
    mCompCaption = new QLabel(VynLocalizedString(QStringLiteral("Compress_Title")), mPdfPart);
    mCompPopUp = new PDFCompPopUpButton(mPdfPart);
    mCompPopUp->awakeFromNib();
    mCompPopUp->setFixedWidth(kPopUpWidth);
    mCompDetailButton = settingdialog::makePushButton(QStringLiteral("Compress_DetailBtn"), CompDetailTag, mPdfPart, false);
    mOCRCheck = new QCheckBox(VynLocalizedString(QStringLiteral("OCRLang_AddBtn")), mPdfPart);
    mOCRLangPopUp = new PDFOCRLangPopUpButton(mPdfPart);
    mOCRLangPopUp->awakeFromNib();
    mOCRLangPopUp->setFixedWidth(kPopUpWidth);

    mPdfTiffCancelButton = settingdialog::makePushButton(QStringLiteral("Cancel"), PdfTiffCancelTag, panel, false);
    mPdfTiffOKButton = settingdialog::makePushButton(QStringLiteral("OK"), PdfTiffOKTag, panel, true);
    tagged(mMultiTitle, MultiTitleTag);
    tagged(mAllPageRadio, AllPageRadioTag);
    tagged(mPartPageRadio, PartPageRadioTag);
    tagged(mPageCountField, PageCountFieldTag);
    tagged(mPageCountStepper, PageCountStepperTag);
    tagged(mPDFACheck, PDFACheckTag);
    tagged(mCompCaption, CompCaptionTag);
    tagged(mCompPopUp, CompPopUpTag);
    tagged(mOCRCheck, OCRCheckTag);
    tagged(mOCRLangPopUp, OCRLangPopUpTag);

    auto* splitRow = new QHBoxLayout;
    splitRow->addSpacing(16);
    splitRow->addWidget(mPartPageRadio);
    splitRow->addWidget(mPageCountField);
    splitRow->addWidget(mPageCountStepper);
    splitRow->addStretch(1);
    auto* compRow = new QHBoxLayout;
    compRow->addSpacing(16);
    compRow->addWidget(mCompPopUp);
    compRow->addWidget(mCompDetailButton);
    compRow->addStretch(1);
    auto* ocrRow = new QHBoxLayout;
    ocrRow->addSpacing(16);
    ocrRow->addWidget(mOCRLangPopUp);
    ocrRow->addStretch(1);
    auto* pdfColumn = new QVBoxLayout(mPdfPart);
    pdfColumn->setContentsMargins(0, 0, 0, 0);
    pdfColumn->setSpacing(8);
    pdfColumn->addWidget(mSeparate_PdfTiff);
    pdfColumn->addWidget(mPDFACheck);
    pdfColumn->addWidget(mCompCaption);
    pdfColumn->addLayout(compRow);
    pdfColumn->addWidget(mOCRCheck);
    pdfColumn->addLayout(ocrRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mPdfTiffCancelButton);
    buttons->addWidget(mPdfTiffOKButton);
    auto* content = new QVBoxLayout(panel);
    content->setContentsMargins(20, 16, 20, 14);
    content->setSpacing(8);
    content->addWidget(mMultiTitle);
    auto* allRow = new QHBoxLayout;
    allRow->addSpacing(16);
    allRow->addWidget(mAllPageRadio);
    content->addLayout(allRow);
    content->addLayout(splitRow);
    content->addWidget(mPdfPart);
    content->addStretch(1);
    content->addSpacing(6);
    content->addLayout(buttons);

    // The handlers hang on clicked and textEdited, which Qt emits for user actions but not for
    // setChecked or setText. Loading a preset into the controls therefore does not run them.
    connect(mAllPageRadio, &QAbstractButton::clicked, this, [this] { changeMultiRdBtn(mAllPageRadio); });
    connect(mPartPageRadio, &QAbstractButton::clicked, this, [this] { changeMultiRdBtn(mPartPageRadio); });
    connect(mPageCountStepper, &FileOptionStepper::stepped, this, [this] { changeMultiValue(mPageCountStepper); });
    connect(mPageCountField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(mPageCountField); });
    connect(mPDFACheck, &QAbstractButton::clicked, this, [this] { changePDFType(mPDFACheck); });
    connect(mOCRCheck, &QAbstractButton::clicked, this, [this] { changeAddOCR(mOCRCheck); });
    connect(mCompDetailButton, &QAbstractButton::clicked, this, [this] { runModalCompSetting(mCompDetailButton); });
    connect(mPdfTiffCancelButton, &QAbstractButton::clicked, this, [this] { closePdfTiffSetting(mPdfTiffCancelButton); });
    connect(mPdfTiffOKButton, &QAbstractButton::clicked, this, [this] { closePdfTiffSetting(mPdfTiffOKButton); });
    settingdialog::setCancelAndDefaultButtons(panel, mPdfTiffCancelButton, mPdfTiffOKButton);

    // Styles are applied before measuring, so the size hint reflects the final fonts. The PDF part
    // is still part of the layout here, which makes this the size of the full form.
    panel->ensurePolished();
    const QSize hint = panel->sizeHint();
    panel->resize(std::max(kInitialPdfTiffWidth, hint.width()), hint.height());
    panel->layout()->activate();
    mInitPdfWinRc = panel->geometry();
    // The short form drops the PDF part from its separator down.
    const int d = mPdfPart->sizeHint().height() + content->spacing();
    // Example: with a PDF part 180 high and the column spacing of 8, d is 188, so a full form of
    // 400 by 360 gives a short form of 400 by 172. The one spacing goes too, since a hidden widget
    // takes up no gap in the layout.
    mInitTiffWinRc = QRect(mInitPdfWinRc.topLeft(), QSize(mInitPdfWinRc.width(), mInitPdfWinRc.height() - d));
}

void FileOptionSettingCntlr::buildCompPanel()
{
    // This title is only a start value; initFileOptionCntlr replaces it with the JPEG or the PDF
    // wording at each opening of such a preset.
    QvWindow* panel = settingdialog::makePanel(QStringLiteral("Comp_WindowTitle"));
    mCompSettingPanel = panel;
    mCompLevelCaption = new QLabel(VynLocalizedString(QStringLiteral("Compress_String")), panel);
    VynUtilsMethod::setViewTag(mCompLevelCaption, CompCaptionLevelTag);
    mCompSlider = new QvSlider(panel);
    mCompSlider->setMinValue(kCompRateMin);
    mCompSlider->setMaxValue(kCompRateMax);
    mCompSlider->setAltIncrementValue(1);
    mCompSlider->setFixedWidth(kSliderWidth);
    VynUtilsMethod::setViewTag(mCompSlider, CompSliderTag);
    // Level 1 is the best quality; the slider runs from it to level 5.
    const char* markKeys[3] = {"Compress_5_String", "Compress_3_String", "Compress_1_String"};
    // Runs parallel to markKeys: index 0 is the mark for level 5, index 2 the mark for level 1.
    // The layout below and any use of mCompMarks depend on this descending order.
    const int markTags[3] = {CompMark5Tag, CompMark3Tag, CompMark1Tag};
    for (int i = 0; i < 3; ++i) {
        mCompMarks[i] = new QLabel(VynLocalizedString(QString::fromLatin1(markKeys[i])), panel);
        VynUtilsMethod::setViewTag(mCompMarks[i], markTags[i]);
        QFont small = mCompMarks[i]->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        mCompMarks[i]->setFont(small);
    }
    mCompCancelButton = settingdialog::makePushButton(QStringLiteral("Cancel"), CompCancelTag, panel, false);
    mCompOKButton = settingdialog::makePushButton(QStringLiteral("OK"), CompOKTag, panel, true);

    // Whole levels only: a drag ends on the nearest one.
    connect(mCompSlider, &QvSlider::valueChanged, this, [this](double value) {
        // A value of 2.6 becomes 3 and is written back to the slider. Should that emit
        // valueChanged again, the second pass finds level equal to value and stops, so the
        // comparison is what prevents an endless loop.
        const double level = std::round(value);
        if (level != value)
            mCompSlider->setDoubleValue(level);
    });
    connect(mCompCancelButton, &QAbstractButton::clicked, this, [this] { closeCompSetting(mCompCancelButton); });
    connect(mCompOKButton, &QAbstractButton::clicked, this, [this] { closeCompSetting(mCompOKButton); });
    settingdialog::setCancelAndDefaultButtons(panel, mCompCancelButton, mCompOKButton);

    auto* marks = new QHBoxLayout;
    marks->setContentsMargins(0, 0, 0, 0);
    // Added in reverse index order, because the array starts with level 5 while the slider has
    // level 1 at its left end.
    marks->addWidget(mCompMarks[2]);
    marks->addStretch(1);
    marks->addWidget(mCompMarks[1]);
    marks->addStretch(1);
    marks->addWidget(mCompMarks[0]);
    auto* sliderColumn = new QVBoxLayout;
    sliderColumn->setSpacing(2);
    sliderColumn->addWidget(mCompSlider);
    sliderColumn->addLayout(marks);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addSpacing(16);
    sliderRow->addLayout(sliderColumn);
    sliderRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mCompCancelButton);
    buttons->addWidget(mCompOKButton);
    auto* content = new QVBoxLayout(panel);
    content->setContentsMargins(20, 16, 20, 14);
    content->setSpacing(8);
    content->addWidget(mCompLevelCaption);
    content->addLayout(sliderRow);
    content->addSpacing(6);
    content->addLayout(buttons);

    panel->ensurePolished();
    const QSize hint = panel->sizeHint();
    panel->resize(std::max(kInitialCompWidth, hint.width()), hint.height());
}

qint32 FileOptionSettingCntlr::formatType() const
{
    // Without a preset the result is -1, which the callers here treat as a format they do not
    // handle.
    return mTmpFileOptionOutputModel ? mTmpFileOptionOutputModel->fileFormatType() : -1;
}

void FileOptionSettingCntlr::runModalFileOptionSetting(QvWindow* parentWindow, const OutputModelPtr& outputModel)
{
    if (!parentWindow || !outputModel)
        return;
    // The preset has to be set first, since formatType and both init methods read it from the
    // member. It stays there while the panel is open and is released by the close methods.
    setTmpFileOptionOutputModel(outputModel);
    // Size first, then contents, then the layout adjustment in the switch: that last step measures
    // the title text, which differs between PDF and TIFF, so it must see the text already set.
    initFileOptionWindow();
    initFileOptionCntlr();
    QvWindow* panel = nullptr;
    switch (formatType()) {
    case OutputModel::FileFormat_PDF:
        panel = mPdfTiffSettingPanel;
        adjustLayoutInPDF();
        break;
    case OutputModel::FileFormat_TIFF:
        panel = mPdfTiffSettingPanel;
        adjustLayoutInTIFF();
        break;
    case OutputModel::FileFormat_JPEG:
        panel = mCompSettingPanel;
        adjustLayoutInComp();
        break;
    default:
        // Nothing opens, so nothing holds the preset.
        setTmpFileOptionOutputModel(nullptr);
        return;
    }
    // Comes after the widening, because centring over the parent needs the panel's final size.
    QV_Func::windowPositionAdjustment(panel, parentWindow, kCentreInParent);
    // The end handler runs later, when the parent may already be destroyed; the QPointer then
    // reads null and the handler does nothing, where a raw pointer would dangle.
    QPointer<QvWindow> parent = parentWindow;
    QvWindow::beginModalWindow(panel, parentWindow, true, QRect(), [parent] {
        if (parent) {
            parent->raise();
            parent->activateWindow();
        }
    });
}

void FileOptionSettingCntlr::initFileOptionWindow()
{
    // A JPEG preset leaves here, as it uses only the compression panel.
    const qint32 format = formatType();
    if (format != OutputModel::FileFormat_PDF && format != OutputModel::FileFormat_TIFF)
        return;
    const bool isPDF = format == OutputModel::FileFormat_PDF;
    mPdfPart->setVisible(isPDF);
    const QRect frame = isPDF ? mInitPdfWinRc : mInitTiffWinRc;
    // A minimum size still set on the panel would keep resize from shrinking it. Going back to the
    // measured start size at each opening also stops a widened or long form from carrying over to
    // the next preset.
    mPdfTiffSettingPanel->setMinimumSize(0, 0);
    mPdfTiffSettingPanel->resize(frame.size());
}

void FileOptionSettingCntlr::initFileOptionCntlr()
{
    const OutputModelPtr model = mTmpFileOptionOutputModel;
    if (!model)
        return;
    switch (model->fileFormatType()) {
    case OutputModel::FileFormat_JPEG:
        mCompSettingPanel->setWindowTitle(VynLocalizedString(QStringLiteral("JPEG_WindowTitle")));
        // For JPEG the slider itself holds the level being edited; there is no intermediate copy
        // as there is for PDF.
        mCompSlider->setDoubleValue(model->compRate_JPEG());
        break;
    case OutputModel::FileFormat_PDF:
        mPdfTiffSettingPanel->setWindowTitle(VynLocalizedString(QStringLiteral("PDF_WindowTitle")));
        mCompSettingPanel->setWindowTitle(VynLocalizedString(QStringLiteral("Comp_WindowTitle")));
        mMultiTitle->setText(VynLocalizedString(QStringLiteral("Multi_PDF_Title")));
        // The stored type doubles as the row number: 0 is all pages, 1 is a split by page count.
        selectCellAtRowMultiRdBtn(model->fileOp_MultiType_PDF());
        // Set directly and not through changeMultiValue, which would select the split row and so
        // override a stored choice of all pages.
        mPageCountField->setText(QString::number(model->multiPageNum_PDF()));
        mPageCountStepper->setIntValue(model->multiPageNum_PDF());
        // Must come before the language list is rebuilt below, because the rebuild reads this
        // check box, not the preset.
        mPDFACheck->setChecked(model->isPDFA());
        // A code the pop-up does not offer shows its default item; OK writes what is shown.
        if (!mCompPopUp->selectItemWithTag(model->fileOp_CompType()))
            mCompPopUp->selectItemWithTag(kDefaultCompItem);
        // The working copy of the PDF level. The compression panel changes only this copy, and OK
        // on the PDF panel writes it to the preset, so cancelling the PDF panel also discards a
        // level accepted in the compression panel.
        mTmpCompRate_PDF = model->compRate_PDF();
        mCompSlider->setDoubleValue(mTmpCompRate_PDF);
        mOCRCheck->setChecked(model->isAddOCR());
        // The list is rebuilt under this preset's OCR state, not the last opening's: a
        // preset without OCR must neither raise the PDF/A alert nor lose its language.
        mOCRLangPopUp->setEnabled(model->isAddOCR());
        updateOCRLangCntlrWithOCRLangType(model->fileOp_OCRLangType());
        // Has to follow the call above: with OCR on it rebuilds the list from the pop-up's current
        // selection, which until then would be the language of the previous opening.
        updateOCRCntlr(model->isAddOCR());
        break;
    case OutputModel::FileFormat_TIFF:
        mPdfTiffSettingPanel->setWindowTitle(VynLocalizedString(QStringLiteral("TIFF_WindowTitle")));
        mMultiTitle->setText(VynLocalizedString(QStringLiteral("Multi_TIFF_Title")));
        selectCellAtRowMultiRdBtn(model->fileOp_MultiType_TIFF());
        mPageCountField->setText(QString::number(model->multiPageNum_TIFF()));
        mPageCountStepper->setIntValue(model->multiPageNum_TIFF());
        break;
    default:
        break;
    }
}

void FileOptionSettingCntlr::selectCellAtRowMultiRdBtn(int row)
{
    // A stored value outside the two rows still checks one button: -1 selects all pages, 7 selects
    // the split.
    row = std::clamp(row, 0, 1);
    mAllPageRadio->setChecked(row == 0);
    mPartPageRadio->setChecked(row == 1);
}

int FileOptionSettingCntlr::selectedRowMultiRdBtn() const
{
    // All pages wins if both buttons are checked, and is also the answer if neither is.
    if (mAllPageRadio->isChecked())
        return 0;
    return mPartPageRadio->isChecked() ? 1 : 0;
}

void FileOptionSettingCntlr::changeMultiRdBtn(QObject* sender)
{
    // Without auto-exclusion, a click on a button that is already checked unchecks it. Setting
    // both buttons again from the sender restores it, so one row stays selected after each click.
    selectCellAtRowMultiRdBtn(sender == mPartPageRadio ? 1 : 0);
}

void FileOptionSettingCntlr::selectChangeRdBtn()
{
    selectCellAtRowMultiRdBtn(1);
}

void FileOptionSettingCntlr::controlTextDidChange(QLineEdit* field)
{
    if (field != mPageCountField)
        return;
    // Typing a page count implies that the user wants the split, so that row is selected even if
    // all pages was chosen before.
    selectChangeRdBtn();
    changeMultiValue(field);
}

void FileOptionSettingCntlr::changeMultiValue(QObject* sender)
{
    if (sender == mPageCountField) {
        // The text is normalised at every keystroke: clearing the field turns it into "1" and
        // "0012" into "12".
        const qint32 value = clampedPageCount(mPageCountField->text().toLongLong());
        // Rewritten only if it differs, because setText moves the cursor to the end and would
        // disturb typing in the middle of a number. It emits no textEdited, so this method is not
        // entered again.
        if (mPageCountField->text() != QString::number(value))
            mPageCountField->setText(QString::number(value));
        mPageCountStepper->setIntValue(value);
    } else if (sender == mPageCountStepper) {
        // The stepper's value takes the same clamp before it reaches the field, which keeps the
        // two controls showing the same number.
        const qint32 value = clampedPageCount(mPageCountStepper->intValue());
        mPageCountStepper->setIntValue(value);
        mPageCountField->setText(QString::number(value));
    }
    selectChangeRdBtn();
}

void FileOptionSettingCntlr::changePDFType(QObject*)
{
    // The languages on offer depend on PDF/A, so the list is rebuilt for the new state. The
    // selected language is passed along and kept if the new list has it; otherwise English is
    // selected.
    updateOCRLangCntlr();
}

void FileOptionSettingCntlr::changeAddOCR(QObject*)
{
    updateOCRCntlr(mOCRCheck->isChecked());
}

void FileOptionSettingCntlr::updateOCRCntlr(bool isAddOCR)
{
    mOCRLangPopUp->setEnabled(isAddOCR);
    // Switching OCR off leaves the list and its selection alone, so the language is still there
    // when OCR is switched on again.
    if (isAddOCR)
        updateOCRLangCntlr();
}

void FileOptionSettingCntlr::updateOCRLangCntlr()
{
    updateOCRLangCntlrWithOCRLangType(mOCRLangPopUp->selectedTag().value_or(PDFOCRLangPopUpButton::kEnglish));
}

void FileOptionSettingCntlr::updateOCRLangCntlrWithOCRLangType(qint32 ocrLangType)
{
    // Takes PDF/A from the check box, which may differ from the preset until OK is pressed.
    mOCRLangPopUp->remakeMenuList(mPDFACheck->isChecked(), ocrLangType);
    // A stored code outside the list shows the pop-up's default, English.
    if (!mOCRLangPopUp->selectedTag())
        mOCRLangPopUp->selectItemWithTag(PDFOCRLangPopUpButton::kEnglish);
}

void FileOptionSettingCntlr::runModalCompSetting(QObject*)
{
    // Reset from the working copy, since a cancelled drag leaves the slider where it was. Example:
    // with 3 held, a drag to 5 and Cancel, the next opening shows 3 again.
    mCompSlider->setDoubleValue(mTmpCompRate_PDF);
    adjustLayoutInComp();
    QV_Func::windowPositionAdjustment(mCompSettingPanel, mPdfTiffSettingPanel, kCentreInParent);
    QvWindow::beginModalWindow(mCompSettingPanel, mPdfTiffSettingPanel, true);
}

void FileOptionSettingCntlr::endModal(QvWindow* panel)
{
    // Focus is taken away while the panel is still open, so whatever a control does on losing
    // focus happens before the modal state ends. The panel must not be null.
    if (QWidget* focus = panel->focusWidget())
        focus->clearFocus();
    QvWindow::endModalWindow(panel);
}

void FileOptionSettingCntlr::closeCompSetting(QObject* sender)
{
    // Read before the preset is released; afterwards formatType would give -1 and the JPEG branch
    // could not be recognised.
    const qint32 format = formatType();
    if (sender == mCompOKButton) {
        const qint32 level = qint32(std::lround(mCompSlider->doubleValue()));
        if (format == OutputModel::FileFormat_PDF) {
            // For PDF, OK only updates the working copy and returns to the PDF panel. The preset
            // stays set, because that panel is still editing it.
            mTmpCompRate_PDF = level;
            endModal(mCompSettingPanel);
            return;
        }
        if (format == OutputModel::FileFormat_JPEG && mTmpFileOptionOutputModel)
            mTmpFileOptionOutputModel->setCompRate_JPEG(level);
    } else if (sender != mCompCancelButton) {
        return;
    }
    // Reached for PDF on Cancel: the level held so far remains, and so does the preset for the
    // panel beneath.
    if (format != OutputModel::FileFormat_JPEG) {
        endModal(mCompSettingPanel);
        return;
    }
    // For JPEG this panel stands alone, so closing it ends the whole dialog. The preset is
    // released first, so code that runs as the panel closes already finds none.
    setTmpFileOptionOutputModel(nullptr);
    endModal(mCompSettingPanel);
}

void FileOptionSettingCntlr::closePdfTiffSetting(QObject* sender)
{
    // A local reference for writing the options, independent of the member that is cleared at the
    // end.
    const OutputModelPtr model = mTmpFileOptionOutputModel;
    if (sender == mPdfTiffOKButton && model) {
        // Edited text was already clamped by changeMultiValue, while an untouched field gives back
        // the number it was loaded with. The count is stored even when all pages is selected, so
        // it is shown again next time.
        const qint32 count = qint32(mPageCountField->text().toLongLong());
        if (model->fileFormatType() == OutputModel::FileFormat_PDF) {
            model->setFileOp_MultiType_PDF(selectedRowMultiRdBtn());
            model->setMultiPageNum_PDF(count);
            model->setIsPDFA(mPDFACheck->isChecked());
            model->setFileOp_CompType(mCompPopUp->selectedTag().value_or(kDefaultCompItem));
            // The level comes from the working copy and not from the slider, which may still stand
            // at a position the user cancelled.
            model->setCompRate_PDF(mTmpCompRate_PDF);
            model->setIsAddOCR(mOCRCheck->isChecked());
            // Written with OCR off as well, so that the chosen language survives until OCR is
            // switched on again.
            model->setFileOp_OCRLangType(mOCRLangPopUp->selectedTag().value_or(PDFOCRLangPopUpButton::kEnglish));
        } else if (model->fileFormatType() == OutputModel::FileFormat_TIFF) {
            model->setFileOp_MultiType_TIFF(selectedRowMultiRdBtn());
            model->setMultiPageNum_TIFF(count);
        }
    } else if (sender != mPdfTiffCancelButton && sender != mPdfTiffOKButton) {
        return;
    }
    setTmpFileOptionOutputModel(nullptr);
    endModal(mPdfTiffSettingPanel);
}

void FileOptionSettingCntlr::adjustLayoutInPDF()
{
    using settingdialog::frameWidth;
    using settingdialog::textWidth;
    // Each entry is the width one row asks for: its measured texts and controls plus a fixed
    // allowance for margins and gaps. Two buttons 90 wide each ask for 90 + 90 + 52 = 232.
    // Measuring at each opening lets longer translations widen the panel.
    settingdialog::widenWindow(mPdfTiffSettingPanel, {
        textWidth(mMultiTitle) + 50.0,
        textWidth(mAllPageRadio) + 70.0,
        textWidth(mPartPageRadio) + frameWidth(mPageCountField) + frameWidth(mPageCountStepper) + 98.0,
        textWidth(mCompCaption) + 50.0,
        textWidth(mOCRCheck) + 70.0,
        frameWidth(mPdfTiffCancelButton) + frameWidth(mPdfTiffOKButton) + 52.0,
    });
}

void FileOptionSettingCntlr::adjustLayoutInTIFF()
{
    using settingdialog::frameWidth;
    using settingdialog::textWidth;
    // Leaves out the rows of the PDF part, which is hidden in this form; their captions would
    // otherwise widen the panel for text nobody sees.
    settingdialog::widenWindow(mPdfTiffSettingPanel, {
        textWidth(mMultiTitle) + 50.0,
        textWidth(mAllPageRadio) + 70.0,
        textWidth(mPartPageRadio) + frameWidth(mPageCountField) + frameWidth(mPageCountStepper) + 98.0,
        frameWidth(mPdfTiffCancelButton) + frameWidth(mPdfTiffOKButton) + 52.0,
    });
}

void FileOptionSettingCntlr::adjustLayoutInComp()
{
    using settingdialog::frameWidth;
    using settingdialog::textWidth;
    // The slider's right edge in panel coordinates. With the slider at x 36 and its fixed width of
    // 240 this is 276, and a mark 40 wide then asks for 40 + 276 + 48 = 364.
    const double sliderRight = mCompSlider->x() + frameWidth(mCompSlider);
    settingdialog::widenWindow(mCompSettingPanel, {
        textWidth(mCompLevelCaption) + 50.0,
        textWidth(mCompMarks[0]) + sliderRight + 48.0,
        textWidth(mCompMarks[1]) + sliderRight + 48.0,
        textWidth(mCompMarks[2]) + sliderRight + 48.0,
        frameWidth(mCompCancelButton) + frameWidth(mCompOKButton) + 52.0,
    });
}
