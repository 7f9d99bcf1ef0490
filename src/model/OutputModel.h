// An output preset: what happens to the scanned pages. Either files are written (naming
// rule, format and options, destination folder) or the pages go to an output plug-in.
#pragma once

#include "PanelModel.h"
#include "WholeModel.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class OutputModel;
using OutputModelPtr = std::shared_ptr<OutputModel>;

class OutputModel : public PanelModel {
public:
    // FileFormatType
    enum : qint32 { FileFormat_PDF = 0, FileFormat_TIFF = 1, FileFormat_JPEG = 2, FileFormat_PNG = 3 };
    // SaveType: every code other than 0, 1 and 2 means the custom folder; 4 is only the
    // pop-up's choose-a-folder item and is never stored.
    enum : qint32 { FileSave_Picture = 0, FileSave_Document = 1, FileSave_Desktop = 2, FileSave_Custom = 3,
                    FileSave_Action = 4 };
    static bool isCustomSaveType(qint32 saveType)
    {
        return saveType != FileSave_Picture && saveType != FileSave_Document && saveType != FileSave_Desktop;
    }
    // DateTimeType
    enum : qint32 { DateTime_YYYYMMDD = 0, DateTime_MMDDYYYY = 1, DateTime_DDMMYYYY = 2,
                    DateTime_Jap_YYYYMMDD = 3 };
    // DigitType: 0 to 5, a counter of 1 to 6 digits.
    static constexpr qint32 DigitTypeCount = 6;
    // MultiType: 0 all pages in one file; any other value splits every multiPageNum pages.
    enum : qint32 { Multi_AllPage = 0, Multi_PartPage = 1 };
    // CompType
    enum : qint32 { Compress_Non = 0, Compress_High = 1 };
    // OCRLangType: 0 to 12, see ocrLangLabelKey().
    static constexpr qint32 OCRLangTypeCount = 13;

    OutputModel();

    std::shared_ptr<PanelModel> copyWithZone() const override;
    // The same copy with its own type.
    OutputModelPtr copyOutputModel() const;
    std::shared_ptr<WholeModel> wholeModel() const override { return output_WholeModel(); }
    QImage dispIcon() const override;

    // A preset read from an output preset dictionary; nullptr reads the user defaults.
    // Missing keys and values of the wrong kind keep the initial values.
    static OutputModelPtr initWithOutputModelDict(const QVariantMap* dict);
    // Writes the preset into dict; nullptr writes it into the user defaults.
    void saveOutputModel(QVariantMap* dict) const;
    // One preset per element, in order; a value that is not a list gives an empty list,
    // an element that is not a dictionary a preset with the initial values.
    static QList<OutputModelPtr> modelListFromDictList(const QVariant& dictList);
    static QVariantList dictListFromModelList(const QList<OutputModelPtr>& models);

    // Copies the settings (plug-in, naming, format and options, folder) from src into
    // dst; dst keeps its title record, selection, panel size, image and run-time fields.
    static void copydataOutputModel(const OutputModel* src, OutputModel* dst);

    static qint32 defaultDateTimeType();
    static qint32 defaultOCRLangType();

    // The preset hands its pages to an output plug-in.
    bool isValidPlugin() const;
    // Localized label of fileFormatType; empty for a code outside the set.
    QString dispFileFormatType() const;
    // Badge image of fileFormatType; a null image for a code outside the set.
    QImage dispFileFormatImage() const;

    // Label keys and image names of the code sets; empty outside their sets.
    static QString fileFormatLabelKey(qint32 fileFormatType);
    static QString fileFormatImageName(qint32 fileFormatType);
    static QString saveTypeLabelKey(qint32 saveType);
    static QString dateTimeLabelKey(qint32 dateTimeType);
    static QString digitLabelKey(qint32 digitType);
    static QString multiLabelKey(qint32 multiType);
    static QString compLabelKey(qint32 compType);
    static QString ocrLangLabelKey(qint32 ocrLangType);
    // A code read from storage may lie outside its set; where it builds text or sizes
    // (file names, counter widths) it counts as the initial value: digit type 2, the
    // language's date-time type.
    static qint32 validDigitType(qint32 digitType);
    static qint32 validDateTimeType(qint32 dateTimeType);
    // PDF image quality (100, 75, 50, 25, else 1) and JPEG compression factor
    // (1.0, 0.8, 0.6, 0.4, else 0.2) of a compression level.
    static qint32 pdfImageQuality(qint32 compRate);
    static float jpegCompressionFactor(qint32 compRate);

    std::shared_ptr<WholeModel> output_WholeModel() const;
    void setOutput_WholeModel(const std::shared_ptr<WholeModel>& whole);

    QString pluginID() const;
    void setPluginID(const QString& id);
    QString pluginGUID() const;
    void setPluginGUID(const QString& guid);
    QString freeFileName() const;
    void setFreeFileName(const QString& name);

    bool isUseFNSetting() const { return mIsUseFNSetting; }
    void setIsUseFNSetting(bool v) { mIsUseFNSetting = v; }
    bool isAddDateTime() const { return mIsAddDateTime; }
    void setIsAddDateTime(bool v) { mIsAddDateTime = v; }
    qint32 dateTimeType() const { return mDateTimeType; }
    void setDateTimeType(qint32 v) { mDateTimeType = v; }
    bool isAddNumber() const { return mIsAddNumber; }
    void setIsAddNumber(bool v) { mIsAddNumber = v; }
    qint32 digitType() const { return mDigitType; }
    void setDigitType(qint32 v) { mDigitType = v; }
    qint32 startNum() const { return mStartNum; }
    void setStartNum(qint32 v) { mStartNum = v; }
    qint32 fileFormatType() const { return mFileFormatType; }
    void setFileFormatType(qint32 v) { mFileFormatType = v; }
    qint32 fileOp_MultiType_PDF() const { return mFileOp_MultiType_PDF; }
    void setFileOp_MultiType_PDF(qint32 v) { mFileOp_MultiType_PDF = v; }
    qint32 multiPageNum_PDF() const { return mMultiPageNum_PDF; }
    void setMultiPageNum_PDF(qint32 v) { mMultiPageNum_PDF = v; }
    bool isPDFA() const { return mIsPDFA; }
    void setIsPDFA(bool v) { mIsPDFA = v; }
    qint32 fileOp_CompType() const { return mFileOp_CompType; }
    void setFileOp_CompType(qint32 v) { mFileOp_CompType = v; }
    qint32 compRate_PDF() const { return mCompRate_PDF; }
    void setCompRate_PDF(qint32 v) { mCompRate_PDF = v; }
    bool isAddOCR() const { return mIsAddOCR; }
    void setIsAddOCR(bool v) { mIsAddOCR = v; }
    qint32 fileOp_OCRLangType() const { return mFileOp_OCRLangType; }
    void setFileOp_OCRLangType(qint32 v) { mFileOp_OCRLangType = v; }
    qint32 fileOp_MultiType_TIFF() const { return mFileOp_MultiType_TIFF; }
    void setFileOp_MultiType_TIFF(qint32 v) { mFileOp_MultiType_TIFF = v; }
    qint32 multiPageNum_TIFF() const { return mMultiPageNum_TIFF; }
    void setMultiPageNum_TIFF(qint32 v) { mMultiPageNum_TIFF = v; }
    qint32 compRate_JPEG() const { return mCompRate_JPEG; }
    void setCompRate_JPEG(qint32 v) { mCompRate_JPEG = v; }
    qint32 saveType() const { return mSaveType; }
    void setSaveType(qint32 v) { mSaveType = v; }

    // The custom destination folder. The setter keeps the string as given; the getter
    // answers a null string when none or an empty one is stored, else the stored string
    // with a leading tilde expanded. Saving, copying and delivery go through the getter.
    QString fileSavePath() const;
    void setFileSavePath(const QString& path);

    // Run time only: never saved, never copied.
    QVariantList tmpEditingPluginInfoList() const;
    void setTmpEditingPluginInfoList(const QVariantList& list);
    QString tmpDirForSendPlugin() const;
    void setTmpDirForSendPlugin(const QString& path);
    QStringList writeFilePathArray() const;
    void setWriteFilePathArray(const QStringList& paths);

    // Keys of the dictionary form (beside the five "Whole_" keys).
    static const QString IsSelectedKey;              // "Output_IsSelectedKey"
    static const QString PluginIDKey;                // "Output_PluginIDKey"
    static const QString PluginGUIDKey;              // "Output_PluginGUIDKey"
    static const QString FreeFileNameKey;            // "Output_FreeFileNameKey"
    static const QString IsUseFNSettingKey;          // "Output_IsUseFNSettingKey"
    static const QString IsAddDateTimeKey;           // "Output_IsAddDateTimeKey"
    static const QString DateTimeTypeKey;            // "Output_DateTimeTypeKey"
    static const QString IsAddNumberKey;             // "Output_IsAddNumberKey"
    static const QString DigitTypeKey;               // "Output_DigitTypeKey"
    static const QString StartNumKey;                // "Output_StartNumKey"
    static const QString FileFormatTypeKey;          // "Output_FileFormatTypeKey"
    static const QString FileOp_MultiType_PDFKey;    // "Output_FileOp_MultiType_PDFKey"
    static const QString MultiPageNum_PDFKey;        // "Output_MultiPageNum_PDFKey"
    static const QString IsPDFAKey;                  // "Output_IsPDFAKey"
    static const QString FileOp_CompTypeKey;         // "Output_FileOp_CompTypeKey"
    static const QString CompRate_PDFKey;            // "Output_CompRate_PDFKey"
    static const QString IsAddOCRKey;                // "Output_IsAddOCRKey"
    static const QString FileOp_OCRLangTypeKey;      // "Output_FileOp_OCRLangTypeKey"
    static const QString FileOp_MultiType_TIFFKey;   // "Output_FileOp_MultiType_TIFFKey"
    static const QString MultiPageNum_TIFFKey;       // "Output_MultiPageNum_TIFFKey"
    static const QString CompRate_JPEGKey;           // "Output_CompRate_JPEGKey"
    static const QString SaveTypeKey;                // "Output_SaveTypeKey"
    static const QString FileSavePathKey;            // "Output_FileSavePathKey"

private:
    void readFrom(const QVariantMap& dict, const QVariantMap* wholeSource);
    void writeTo(QVariantMap& dict) const;
    void copySettingsFrom(const OutputModel& src);

    mutable std::mutex mLock;  // the reference fields below
    std::shared_ptr<WholeModel> mOutput_WholeModel;
    QString mPluginID;
    QString mPluginGUID;
    QString mFreeFileName;
    QString mFileSavePath;
    QVariantList mTmpEditingPluginInfoList;
    QString mTmpDirForSendPlugin;
    QStringList mWriteFilePathArray;

    bool mIsUseFNSetting = true;
    bool mIsAddDateTime = true;
    qint32 mDateTimeType = 0;
    bool mIsAddNumber = false;
    qint32 mDigitType = 2;
    qint32 mStartNum = 1;
    qint32 mFileFormatType = FileFormat_PDF;
    qint32 mFileOp_MultiType_PDF = Multi_AllPage;
    qint32 mMultiPageNum_PDF = 1;
    bool mIsPDFA = false;
    qint32 mFileOp_CompType = Compress_Non;
    qint32 mCompRate_PDF = 3;
    bool mIsAddOCR = true;
    qint32 mFileOp_OCRLangType = 2;
    qint32 mFileOp_MultiType_TIFF = Multi_AllPage;
    qint32 mMultiPageNum_TIFF = 1;
    qint32 mCompRate_JPEG = 3;
    qint32 mSaveType = FileSave_Picture;
};
