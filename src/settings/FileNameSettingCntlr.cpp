// The file-name dialog: the naming options of one output preset, with a live preview.
#include "FileNameSettingCntlr.h"

#include "Bundle.h"
#include "FileNameDateTimePopUpButton.h"
#include "FileNameNumberPopUpButton.h"
#include "QV_FTextField.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "QvButton.h"
#include "QvWindow.h"
#include "SettingDialogParts.h"
#include "VynException.h"
#include "VynUtilsMethod.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Runs the modal dialog that edits the date, time and counter options of one output preset. The
// caller's preset is held from runModalFileNameSetting until the dialog closes. Each edit adjusts
// the controls and rebuilds the preview from a copy, so the preset itself changes only when OK has
// passed checkFileNameSetting; Cancel just lets go of it. The digit pop-up's index plus one is
// taken as the number of digits, so the order of its items matters. The name rules are also
// offered for a stored output, through checkFileNameOfOutput.
FileNameSettingCntlr* sSharedFileNameSettingCntlr = nullptr;

constexpr unsigned kCentreInParent = 0xFF00;
constexpr int kInitialWidth = 380;
constexpr int kPopUpWidth = 150;
constexpr int kDigitPopUpWidth = 110;
constexpr int kStartNumFieldWidth = 70;
// The pop-ups' items when a stored code is not among them.
constexpr qint32 kDefaultDateTimeItem = OutputModel::DateTime_YYYYMMDD;
// Tags count from zero like the digit type in counterText, so this item stands for three digits.
constexpr qint32 kDefaultDigitItem = 2;

// Tries the stored code, then the default, then the first item. An empty pop-up ends with index
// -1, no selection, which the readers of selectedTag cover with their own default.
void selectItemOrDefault(QvPopUpButton* popUp, qint32 tag, qint32 defaultTag)
{
    if (!popUp->selectItemWithTag(tag) && !popUp->selectItemWithTag(defaultTag))
        popUp->setCurrentIndex(popUp->count() > 0 ? 0 : -1);
}

// Pads without regard to a sign, which is enough for changeDigit, whose values start at 1: 7 at
// length 3 becomes 007.
QString zeroPadded(qint64 value, int length)
{
    const QString digits = QString::number(value);
    return digits.size() < length ? QString(length - digits.size(), QLatin1Char('0')) + digits : digits;
}

}  // namespace

// The instance is made on the first call and made anew after a termination. The pointer has no
// lock: call this on the GUI thread, which the widgets need anyway.
FileNameSettingCntlr* FileNameSettingCntlr::sharedFileNameSettingCntlr()
{
    if (!sSharedFileNameSettingCntlr)
        sSharedFileNameSettingCntlr = new FileNameSettingCntlr;
    return sSharedFileNameSettingCntlr;
}

// The object deletes itself, so the caller must not use its pointer afterwards. The shared pointer
// is cleared first, so that a later request builds a new dialog.
void FileNameSettingCntlr::terminateFileNameSettingCntlr()
{
    if (sSharedFileNameSettingCntlr == this)
        sSharedFileNameSettingCntlr = nullptr;
    delete this;
}

FileNameSettingCntlr::FileNameSettingCntlr()
{
    awakeFromNib();
    mTmpFileNameOutputModel = nullptr;
}

FileNameSettingCntlr::~FileNameSettingCntlr()
{
    if (mFileNameSettingPanel) {
        // The modal session is ended before its window goes; the labels, buttons and fields are
        // children of the panel and are deleted with it.
        QvWindow::endModalWindow(mFileNameSettingPanel, false);
        delete mFileNameSettingPanel.data();
    }
}

void FileNameSettingCntlr::awakeFromNib()
{
    QvWindow* panel = settingdialog::makePanel(QStringLiteral("FileName_WindowTitle"));
    mFileNameSettingPanel = panel;
    const auto tagged = [](QWidget* w, int tag) {
        VynUtilsMethod::setViewTag(w, tag);
        return w;
    };

    mTitleLabel = new QLabel(VynLocalizedString(QStringLiteral("FileName_Title")), panel);
    mPreviewLabel = new QLabel(panel);
    mPreviewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont previewFont = mPreviewLabel->font();
    previewFont.setBold(true);
    mPreviewLabel->setFont(previewFont);
    mDateTimeCheck = new QCheckBox(VynLocalizedString(QStringLiteral("DateTime_CheckBtn")), panel);
    mDateTimePopUp = new FileNameDateTimePopUpButton(panel);
    mDateTimePopUp->awakeFromNib();
    mDateTimePopUp->setFixedWidth(kPopUpWidth);
    mNumberCheck = new QCheckBox(VynLocalizedString(QStringLiteral("NumberAdd_CheckBtn")), panel);
    mDigitPopUp = new FileNameNumberPopUpButton(panel);
    mDigitPopUp->awakeFromNib();
    mDigitPopUp->setFixedWidth(kDigitPopUpWidth);
    mStartNumField = new QV_FTextField(panel);
    // The number is read with toInt and toLongLong, which answer 0 for text that holds anything
    // but a number.
    mStartNumField->setValidCharsInString(QStringLiteral("1234567890"));
    mStartNumField->setFixedWidth(kStartNumFieldWidth);
    mStartNumField->setAlignment(Qt::AlignRight);
    mNumberCaption = new QLabel(VynLocalizedString(QStringLiteral("NumberAdd_SubStr")), panel);
    mCancelButton = settingdialog::makePushButton(QStringLiteral("Cancel"), CancelTag, panel, false);
    mOKButton = settingdialog::makePushButton(QStringLiteral("OK"), OKTag, panel, true);
    tagged(mTitleLabel, TitleTag);
    tagged(mPreviewLabel, PreviewTag);
    tagged(mDateTimeCheck, DateTimeCheckTag);
    tagged(mDateTimePopUp, DateTimePopUpTag);
    tagged(mNumberCheck, NumberCheckTag);
    tagged(mDigitPopUp, DigitPopUpTag);
    tagged(mStartNumField, StartNumFieldTag);
    tagged(mNumberCaption, NumberCaptionTag);

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(mDateTimeCheck);
    dateRow->addStretch(1);
    dateRow->addWidget(mDateTimePopUp);
    auto* numberRow = new QHBoxLayout;
    numberRow->addSpacing(20);
    numberRow->addWidget(mNumberCaption);
    numberRow->addStretch(1);
    numberRow->addWidget(mDigitPopUp);
    numberRow->addWidget(mStartNumField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mOKButton);
    // Made with the panel as parent, this layout becomes the panel's own; the rows added to it
    // below pass into its ownership.
    auto* content = new QVBoxLayout(panel);
    content->setContentsMargins(20, 16, 20, 14);
    content->setSpacing(8);
    content->addWidget(mTitleLabel);
    content->addWidget(mPreviewLabel);
    content->addSpacing(4);
    content->addLayout(dateRow);
    content->addWidget(mNumberCheck);
    content->addLayout(numberRow);
    content->addSpacing(8);
    content->addLayout(buttons);

    // clicked, activated and textEdited come only from the user, not from setChecked,
    // setCurrentIndex or setText. So initFileNameCntlr can fill the controls, and changeDigit can
    // rewrite the field, without calling these handlers again.
    connect(mDateTimeCheck, &QCheckBox::clicked, this, [this] { changeFileNameSetting(mDateTimeCheck); });
    connect(mNumberCheck, &QCheckBox::clicked, this, [this] { changeFileNameSetting(mNumberCheck); });
    connect(mDateTimePopUp, &QComboBox::activated, this, [this] { changeFileNameSetting(mDateTimePopUp); });
    connect(mDigitPopUp, &QComboBox::activated, this, [this] { changeFileNameSetting(mDigitPopUp); });
    connect(mCancelButton, &QAbstractButton::clicked, this, [this] { closeFileNameSetting(mCancelButton); });
    connect(mOKButton, &QAbstractButton::clicked, this, [this] { closeFileNameSetting(mOKButton); });
    connect(mStartNumField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(mStartNumField); });
    // Qt emits this on Return or when the field loses the focus, so the text is tidied only once
    // typing is over.
    connect(mStartNumField, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(mStartNumField); });

    settingdialog::setCancelAndDefaultButtons(panel, mCancelButton, mOKButton);

    // The style and its fonts must be applied before the size hint is asked for, or the hint could
    // be measured with other fonts.
    panel->ensurePolished();
    const QSize hint = panel->sizeHint();
    // The initial width is a lower bound: a hint of 300 gives 380, a hint of 420 stays 420.
    panel->resize(std::max(kInitialWidth, hint.width()), hint.height());
    adjustLayoutInFileName();
}

void FileNameSettingCntlr::adjustLayoutInFileName()
{
    using settingdialog::frameWidth;
    using settingdialog::textWidth;
    // Each figure is the width one row needs: its text and controls plus a fixed allowance for
    // what surrounds them. A longer translation raises its row's figure; a new row needs an entry
    // of its own.
    settingdialog::widenWindow(mFileNameSettingPanel, {
        textWidth(mTitleLabel) + 50.0,
        textWidth(mDateTimeCheck) + frameWidth(mDateTimePopUp) + 78.0,
        textWidth(mNumberCheck) + 70.0,
        textWidth(mNumberCaption) + frameWidth(mDigitPopUp) + frameWidth(mStartNumField) + 78.0,
        frameWidth(mCancelButton) + frameWidth(mOKButton) + 52.0,
    });
}

// Does nothing when the parent, preset or panel is absent. The preset must be set before
// initFileNameCntlr, which reads it to fill the controls. It is the caller's own object, not a
// copy, so OK changes it directly.
void FileNameSettingCntlr::runModalFileNameSetting(QvWindow* parentWindow, const OutputModelPtr& outputModel)
{
    if (!parentWindow || !outputModel || !mFileNameSettingPanel)
        return;
    setTmpFileNameOutputModel(outputModel);
    initFileNameCntlr();
    QV_Func::windowPositionAdjustment(mFileNameSettingPanel, parentWindow, kCentreInParent);
    // The parent may be destroyed before the callback runs; the guarded pointer is then null and
    // the callback leaves it alone.
    QPointer<QvWindow> parent = parentWindow;
    QvWindow::beginModalWindow(mFileNameSettingPanel, parentWindow, true, QRect(), [parent] {
        if (parent) {
            parent->raise();
            parent->activateWindow();
        }
    });
}

void FileNameSettingCntlr::initFileNameCntlr()
{
    const OutputModelPtr model = mTmpFileNameOutputModel;
    if (!model)
        return;
    mPreviewLabel->setText(QString());
    mDateTimeCheck->setChecked(model->isAddDateTime());
    // A code the pop-up does not offer (another localization's, or a restored one) shows
    // the default item; OK writes what is shown.
    selectItemOrDefault(mDateTimePopUp, model->dateTimeType(), kDefaultDateTimeItem);
    mNumberCheck->setChecked(model->isAddNumber());
    selectItemOrDefault(mDigitPopUp, model->digitType(), kDefaultDigitItem);
    mStartNumField->setText(QString::number(model->startNum()));
    // The length follows the item chosen just above, not the stored code: index 2 allows three
    // characters.
    mStartNumField->setValidLength(mDigitPopUp->currentIndex() + 1);
    // Both updates read the controls, so they come after all of them are filled.
    updateFileNameCntlr();
    updateFileNameDisplay();
}

// Switched-off controls are disabled but keep their values, and OK stores those too, so a format
// survives its check box being cleared.
void FileNameSettingCntlr::updateFileNameCntlr()
{
    mDateTimePopUp->setEnabled(mDateTimeCheck->isChecked());
    const bool isNumber = mNumberCheck->isChecked();
    mDigitPopUp->setEnabled(isNumber);
    mStartNumField->setEnabled(isNumber);
    VynUtilsMethod::setEnabledForText(isNumber, mNumberCaption);
}

// Answers a copy of the preset with the dialog's current choices, or null when no preset is held.
// The preview and the length check thus see unsaved values without touching the preset.
OutputModelPtr FileNameSettingCntlr::outputModelOfDialog() const
{
    if (!mTmpFileNameOutputModel)
        return nullptr;
    OutputModelPtr copy = mTmpFileNameOutputModel->copyOutputModel();
    copy->setIsAddDateTime(mDateTimeCheck->isChecked());
    // A pop-up without a selection has no tag; the default stands in, as it does when OK stores
    // the choice.
    copy->setDateTimeType(mDateTimePopUp->selectedTag().value_or(kDefaultDateTimeItem));
    copy->setIsAddNumber(mNumberCheck->isChecked());
    copy->setDigitType(mDigitPopUp->selectedTag().value_or(kDefaultDigitItem));
    copy->setStartNum(mStartNumField->text().toInt());
    return copy;
}

void FileNameSettingCntlr::updateFileNameDisplay()
{
    const OutputModelPtr copy = outputModelOfDialog();
    mPreviewLabel->setText(copy ? currentFileName(copy.get()) : QString());
}

void FileNameSettingCntlr::controlTextDidChange(QLineEdit* field)
{
    // The number is brought into range first, so that the preview is built from the corrected
    // text.
    if (field == mStartNumField)
        changeDigit(field);
    updateFileNameCntlr();
    updateFileNameDisplay();
}

void FileNameSettingCntlr::controlTextDidEndEditing(QLineEdit* field)
{
    // Going through a number drops the leading zeros that changeDigit keeps during typing: 007
    // becomes 7.
    if (field == mStartNumField)
        field->setText(QString::number(field->text().toLongLong()));
}

// Holds the typed number between 1 and the largest for the chosen digit count. The text keeps its
// typed length, so zeros typed ahead of a number are not lost: 007 stays, while 000 becomes 001.
void FileNameSettingCntlr::changeDigit(QLineEdit* field)
{
    const qint64 digits = mDigitPopUp->currentIndex() + 1;
    const qint64 maxNum = VynUtilsMethod::maxDigNumForFileWrite(digits);
    qint64 value = field->text().toLongLong();
    // Emptied text reads as 0 and so turns into 1; the field is not left blank after an edit.
    if (value <= 0)
        value = 1;
    else if (value > maxNum)
        value = maxNum;
    const QString text = zeroPadded(value, int(field->text().size()));
    // setText moves the cursor to the end and clears the undo history, so it is called only when
    // the text really differs.
    if (text != field->text())
        field->setText(text);
}

void FileNameSettingCntlr::changeFileNameSetting(QObject* sender)
{
    if (sender == mDigitPopUp) {
        const int digits = mDigitPopUp->currentIndex() + 1;
        // A number too long for the new digit count is replaced by the largest allowed one, as
        // with 1234 after a change to two digits. This comes before the shorter length is set, so
        // the field's own limit does not decide what remains.
        if (QString::number(mStartNumField->text().toLongLong()).size() > digits)
            mStartNumField->setText(QString::number(VynUtilsMethod::maxDigNumForFileWrite(digits)));
        mStartNumField->setValidLength(digits);
    }
    updateFileNameCntlr();
    updateFileNameDisplay();
}

// With an output given, its stored options are checked; with null, the preset held by the dialog
// together with the controls as they stand. The first broken rule throws, and a normal return
// means the name passed.
void FileNameSettingCntlr::checkFileNameSetting(const OutputModel* outputModel) const
{
    if (outputModel) {
        checkFileNameOfOutput(*outputModel);
        return;
    }
    const OutputModel* model = mTmpFileNameOutputModel.get();
    // The naming options count as in use here, whatever the preset's own switch says, because this
    // dialog is where they are set.
    checkFreeName(model ? model->freeFileName() : QString(), false, true, mDateTimeCheck->isChecked(),
                  mNumberCheck->isChecked());
    if (model) {
        const OutputModelPtr dialogModel = outputModelOfDialog();
        // The length is judged on the name built from the dialog's choices, since date, counter
        // and extension add to the free name.
        checkBuiltNameLength(dialogModel ? dialogModel.get() : model);
    }
}

// Uses the output's stored values and nothing of the dialog, so an output can be checked without
// the panel being open.
void FileNameSettingCntlr::checkFileNameOfOutput(const OutputModel& output)
{
    checkFreeName(output.freeFileName(), true, output.isUseFNSetting(), output.isAddDateTime(), output.isAddNumber());
    checkBuiltNameLength(&output);
}

// The order of the rules decides which message the user gets when a name breaks several of them.
void FileNameSettingCntlr::checkFreeName(const QString& rawName, bool isPresetGiven, bool isUseFNSetting,
                                         bool isAddDateTime, bool isAddNumber)
{
    // Spaces alone count as no name, and a missing result of the trimming is treated the same way.
    const QString name = VynUtilsMethod::deleteSpaceHeadAndTail(rawName).value_or(QString());
    // With the naming options off, the free name is the only source of a name, so it may not be
    // empty.
    if (isPresetGiven && !isUseFNSetting && name.isEmpty())
        throw VynException(QStringLiteral("Err_NonFileNameForJobScan"));
    if (VynUtilsMethod::isHeadCharDotInString(name))
        throw VynException(QStringLiteral("Err_HeadCharDotFileName"));
    // A date is enough to name a file, a counter alone is not: an empty free name passes with the
    // date on, and otherwise the message depends on whether the counter is on.
    if (isUseFNSetting && !isAddDateTime && name.isEmpty())
        throw VynException(isAddNumber ? QStringLiteral("Err_NonFileNameOnlyNum") : QStringLiteral("Err_NonFileName"));
    // The untrimmed name is what is stored and written: a tab at its end counts too.
    if ((!name.isEmpty() && !VynUtilsMethod::isValidNameInString(name)) || holdsControlChar(rawName))
        throw VynException(QStringLiteral("Err_InValidFileName"));
}

void FileNameSettingCntlr::checkBuiltNameLength(const OutputModel* output)
{
    // Bytes of the whole built name are counted, so a free name that would fit by itself can still
    // be refused.
    if (output && currentFileName(output).toUtf8().size() > kMaxFileNameBytes)
        throw VynException(QStringLiteral("Err_TooLongFileName"));
}

void FileNameSettingCntlr::closeFileNameSetting(QObject* sender)
{
    if (sender == mOKButton) {
        try {
            // The check runs before anything is stored: a refused name leaves the preset unchanged
            // and the dialog open for correction.
            checkFileNameSetting(nullptr);
        } catch (const VynException& e) {
            QV_Message::showErrorPanel(e);
            return;
        }
        const OutputModelPtr model = mTmpFileNameOutputModel;
        if (model) {
            model->setIsAddDateTime(mDateTimeCheck->isChecked());
            model->setDateTimeType(mDateTimePopUp->selectedTag().value_or(kDefaultDateTimeItem));
            model->setIsAddNumber(mNumberCheck->isChecked());
            model->setDigitType(mDigitPopUp->selectedTag().value_or(kDefaultDigitItem));
            // Edits are held in range as they are typed, but a stored number shown and never
            // edited is not; a 0 becomes 1 here before it is written.
            changeDigit(mStartNumField);
            model->setStartNum(mStartNumField->text().toInt());
        }
    } else if (sender != mCancelButton) {
        // A sender other than the two buttons neither stores nor closes anything.
        return;
    }
    setTmpFileNameOutputModel(nullptr);
    // Taking the focus away can still fire editingFinished. Its handler rewrites only the field's
    // text, so it does no harm that the preset has already been let go.
    if (QWidget* focus = mFileNameSettingPanel->focusWidget())
        focus->clearFocus();
    QvWindow::endModalWindow(mFileNameSettingPanel);
}
