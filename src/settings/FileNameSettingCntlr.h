// The file-name settings of an output preset: the rule that names every file an output
// writes (free name, date and time, counter, extension), the name check at delivery, and
// the dialog that sets the naming options of one preset.
#pragma once

#include <OutputModel.h>
#include <QvWindow.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class FileNameDateTimePopUpButton;
class FileNameNumberPopUpButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QV_FTextField;
class QvButton;


class FileNameSettingCntlr : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Control tags of the dialog.
    enum : int { TitleTag = 100, PreviewTag = 101, DateTimeCheckTag = 102, DateTimePopUpTag = 103,
                 NumberCheckTag = 104, DigitPopUpTag = 105, StartNumFieldTag = 106, NumberCaptionTag = 107,
                 CancelTag = 108, OKTag = 109 };
    // The longest file name Linux file systems take, in bytes.
    static constexpr int kMaxFileNameBytes = 255;

    static FileNameSettingCntlr* sharedFileNameSettingCntlr();
    void terminateFileNameSettingCntlr();
    QvWindow* fileNameSettingPanel() const { return mFileNameSettingPanel; }

    // Opens the dialog window-modal over parentWindow for outputModel, which it changes only
    // when OK is accepted; nothing without both.
    void runModalFileNameSetting(QvWindow* parentWindow, const OutputModelPtr& outputModel);
    // Throws a VynException named by the first error key that applies to the free name.
    // With no preset it checks the working preset as the dialog's boxes set it.
    void checkFileNameSetting(const OutputModel* outputModel) const;
    // The same check of a preset without the dialog, for presets the dialog never saw
    // (stored or restored settings) at the time they are used.
    static void checkFileNameOfOutput(const OutputModel& output);

    void changeFileNameSetting(QObject* sender);
    void closeFileNameSetting(QObject* sender);
    void controlTextDidChange(QLineEdit* field);
    void controlTextDidEndEditing(QLineEdit* field);

    OutputModelPtr tmpFileNameOutputModel() const { return mTmpFileNameOutputModel; }
    void setTmpFileNameOutputModel(const OutputModelPtr& outputModel) { mTmpFileNameOutputModel = outputModel; }

    // The file name (with extension, without folder) the output's naming fields give now;
    // "" for no preset. The clock is read once, only when the date is added; the default
    // is the local time.
    static QString currentFileName(const OutputModel* outputModel);
    static QString currentFileName(const OutputModel* outputModel, const Clock& clock);

    // A built name is checked again before a file is delivered under it, since the fields
    // may come from stored or restored settings the dialog never saw. Throws
    // "Err_MakeFileNameFailed" for an empty name, "Err_HeadCharDotFileName" for a leading
    // dot (which covers "." and ".."), "Err_InValidFileName" for a character the free-name
    // check refuses (the slash among them) or a control character, "Err_TooLongFileName"
    // for a name longer than a file name can be.
    static void checkFileNameForDelivery(const QString& fileName);

    // The counter "_" + startNum, zero-padded to digitType + 1 digits (a code outside the
    // set counts as its initial value); a longer number is written in full.
    static QString counterText(qint32 digitType, qint32 startNum);
    // The date and time parts for a DateTimeType at the given moment.
    static QString dateText(qint32 dateTimeType, const QDateTime& now);
    static QString timeText(qint32 dateTimeType, const QDateTime& now);
    // A localized format with the placeholders %1, %2, %3 filled by three numbers of the
    // given minimum widths; "%%" is a percent sign, any other text is kept as it stands.
    static QString formatThreeNumbers(const QString& format, const int (&values)[3], const int (&widths)[3]);

private:
    // The free-name part of the check: the five error keys in their order.
    static void checkFreeName(const QString& rawName, bool isPresetGiven, bool isUseFNSetting, bool isAddDateTime,
                              bool isAddNumber);
    static void checkBuiltNameLength(const OutputModel* output);
    // A character below the space or in the C1 block: no file is named with one.
    static bool holdsControlChar(const QString& name);

    FileNameSettingCntlr();
    ~FileNameSettingCntlr() override;

    void awakeFromNib();
    void initFileNameCntlr();
    void updateFileNameCntlr();
    void updateFileNameDisplay();
    void adjustLayoutInFileName();
    void changeDigit(QLineEdit* field);
    // The working preset's copy with the dialog's options.
    OutputModelPtr outputModelOfDialog() const;

    QPointer<QvWindow> mFileNameSettingPanel;
    OutputModelPtr mTmpFileNameOutputModel;

    QLabel* mTitleLabel = nullptr;
    QLabel* mPreviewLabel = nullptr;
    QCheckBox* mDateTimeCheck = nullptr;
    FileNameDateTimePopUpButton* mDateTimePopUp = nullptr;
    QCheckBox* mNumberCheck = nullptr;
    FileNameNumberPopUpButton* mDigitPopUp = nullptr;
    QV_FTextField* mStartNumField = nullptr;
    QLabel* mNumberCaption = nullptr;
    QvButton* mCancelButton = nullptr;
    QvButton* mOKButton = nullptr;
};
