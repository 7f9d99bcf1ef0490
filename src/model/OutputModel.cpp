/*
 * Holds the settings of one output preset, converts them to and from a QVariantMap, copies them
 * between presets and maps their numeric codes to label keys, image names and quality values. A
 * new preset starts with defaults, two of them chosen by locale, and readFrom then overlays the
 * values it finds. Codes are stored without a range check and judged where they are used: table
 * lookups answer an empty string, validDigitType and validDateTimeType a replacement. Strings,
 * lists and the title pointer go through accessors that take mLock, which is not recursive, so it
 * must not be held while calling them; numbers and flags are accessed without it.
 */
#include "OutputModel.h"

#include "PresetList.h"

#include <Bundle.h>
#include <PlistValue.h>
#include <QV_Func.h>
#include <UserDefaults.h>
#include <VynUtilsMethod.h>

#include <QDir>

// Both readFrom and writeTo use these constants, so the two directions agree; a changed string
// would leave values stored under the old key unread.
const QString OutputModel::IsSelectedKey = QStringLiteral("Output_IsSelectedKey");
const QString OutputModel::PluginIDKey = QStringLiteral("Output_PluginIDKey");
const QString OutputModel::PluginGUIDKey = QStringLiteral("Output_PluginGUIDKey");
const QString OutputModel::FreeFileNameKey = QStringLiteral("Output_FreeFileNameKey");
const QString OutputModel::IsUseFNSettingKey = QStringLiteral("Output_IsUseFNSettingKey");
const QString OutputModel::IsAddDateTimeKey = QStringLiteral("Output_IsAddDateTimeKey");
const QString OutputModel::DateTimeTypeKey = QStringLiteral("Output_DateTimeTypeKey");
const QString OutputModel::IsAddNumberKey = QStringLiteral("Output_IsAddNumberKey");
const QString OutputModel::DigitTypeKey = QStringLiteral("Output_DigitTypeKey");
const QString OutputModel::StartNumKey = QStringLiteral("Output_StartNumKey");
const QString OutputModel::FileFormatTypeKey = QStringLiteral("Output_FileFormatTypeKey");
const QString OutputModel::FileOp_MultiType_PDFKey = QStringLiteral("Output_FileOp_MultiType_PDFKey");
const QString OutputModel::MultiPageNum_PDFKey = QStringLiteral("Output_MultiPageNum_PDFKey");
const QString OutputModel::IsPDFAKey = QStringLiteral("Output_IsPDFAKey");
const QString OutputModel::FileOp_CompTypeKey = QStringLiteral("Output_FileOp_CompTypeKey");
const QString OutputModel::CompRate_PDFKey = QStringLiteral("Output_CompRate_PDFKey");
const QString OutputModel::IsAddOCRKey = QStringLiteral("Output_IsAddOCRKey");
const QString OutputModel::FileOp_OCRLangTypeKey = QStringLiteral("Output_FileOp_OCRLangTypeKey");
const QString OutputModel::FileOp_MultiType_TIFFKey = QStringLiteral("Output_FileOp_MultiType_TIFFKey");
const QString OutputModel::MultiPageNum_TIFFKey = QStringLiteral("Output_MultiPageNum_TIFFKey");
const QString OutputModel::CompRate_JPEGKey = QStringLiteral("Output_CompRate_JPEGKey");
const QString OutputModel::SaveTypeKey = QStringLiteral("Output_SaveTypeKey");
const QString OutputModel::FileSavePathKey = QStringLiteral("Output_FileSavePathKey");

namespace {

// A stored string, never null when the key holds a string (an empty one included), so
// that "present but empty" survives a save.
void readText(const QVariantMap& dict, const QString& key, QString& field)
{
    // An absent key or a value of another kind leaves field untouched, so a caller can pass in a
    // fallback, or a null string to learn whether anything was read.
    const auto it = dict.constFind(key);
    if (it != dict.constEnd() && plist::kindOf(*it) == plist::Kind::String)
        field = it->toString().isNull() ? QStringLiteral("") : it->toString();
}

// The current field value is the fallback. If readInt yields 4294967297 (2^32 + 1), the field
// becomes 1. The range of the code is not checked, so an unknown one is kept and written back on
// the next save.
void readCode(const QVariantMap& dict, const QString& key, qint32& field)
{
    // The low 32 bits, as a 32-bit field takes a wider number.
    field = static_cast<qint32>(static_cast<quint32>(plist::readInt(dict, key, field)));
}

void readFlag(const QVariantMap& dict, const QString& key, bool& field)
{
    field = plist::readBool(dict, key, field);
}

// "~" becomes the home folder and "~/Scans" the home folder plus "/Scans", because mid(1) keeps
// the slash. A form such as "~name/Scans" matches neither test and comes back unchanged.
QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

}  // namespace

// The three texts start empty but not null, so writeTo stores their keys even for an untouched
// preset. The date-time type and OCR language set here replace the header's 0 and 2 with values
// that suit the locale.
OutputModel::OutputModel()
    : mOutput_WholeModel(std::make_shared<WholeModel>()),
      mPluginID(QStringLiteral("")),
      mPluginGUID(QStringLiteral("")),
      mFreeFileName(QStringLiteral("")),
      mFileSavePath(QV_Func::defaultDesktopPath()),
      mDateTimeType(defaultDateTimeType()),
      mFileOp_OCRLangType(defaultOCRLangType())
{
}

std::shared_ptr<PanelModel> OutputModel::copyWithZone() const
{
    return copyOutputModel();
}

OutputModelPtr OutputModel::copyOutputModel() const
{
    auto copy = std::make_shared<OutputModel>();
    copy->setOutput_WholeModel(output_WholeModel()->copyWithZone());
    // Selection and run-time fields are not among the settings, so the copy keeps the ones a new
    // preset starts with.
    copy->copySettingsFrom(*this);
    return copy;
}

void OutputModel::copydataOutputModel(const OutputModel* src, OutputModel* dst)
{
    // Copying a preset onto itself would not be neutral: fileSavePath() returns the expanded path,
    // so a stored "~/Scans" would be replaced by its full form.
    if (!src || !dst || src == dst)
        return;
    dst->copySettingsFrom(*src);
}

void OutputModel::copySettingsFrom(const OutputModel& src)
{
    // The getter releases the source's lock before the setter takes the target's, so two presets
    // copied into each other at the same time cannot deadlock.
    setPluginID(src.pluginID());
    setPluginGUID(src.pluginGUID());
    setFreeFileName(src.freeFileName());
    mIsUseFNSetting = src.mIsUseFNSetting;
    mIsAddDateTime = src.mIsAddDateTime;
    mDateTimeType = src.mDateTimeType;
    mIsAddNumber = src.mIsAddNumber;
    mDigitType = src.mDigitType;
    mStartNum = src.mStartNum;
    mFileFormatType = src.mFileFormatType;
    mFileOp_MultiType_PDF = src.mFileOp_MultiType_PDF;
    mMultiPageNum_PDF = src.mMultiPageNum_PDF;
    mIsPDFA = src.mIsPDFA;
    mFileOp_CompType = src.mFileOp_CompType;
    mCompRate_PDF = src.mCompRate_PDF;
    mIsAddOCR = src.mIsAddOCR;
    mFileOp_OCRLangType = src.mFileOp_OCRLangType;
    mFileOp_MultiType_TIFF = src.mFileOp_MultiType_TIFF;
    mMultiPageNum_TIFF = src.mMultiPageNum_TIFF;
    mCompRate_JPEG = src.mCompRate_JPEG;
    mSaveType = src.mSaveType;
    // The expanded folder, or none when the source has none (replacing the Desktop).
    setFileSavePath(src.fileSavePath());
}

OutputModelPtr OutputModel::initWithOutputModelDict(const QVariantMap* dict)
{
    auto model = std::make_shared<OutputModel>();
    if (dict)
        model->readFrom(*dict, dict);
    else
        model->readFrom(UserDefaults::standard().dictionaryRepresentation(), nullptr);
    return model;
}

// The title record comes from wholeSource or, when that is null, from dict. The call for the user
// defaults passes null, so title and settings are read from the same snapshot.
void OutputModel::readFrom(const QVariantMap& dict, const QVariantMap* wholeSource)
{
    setIsSelected(plist::readBool(dict, IsSelectedKey, isSelected()));
    setOutput_WholeModel(WholeModel::initWithWholeModelDict(wholeSource ? wholeSource : &dict));
    // Texts are read into a local, loaded with the current value as fallback, and then stored
    // through the setter, since their members belong to mLock.
    QString text = pluginID();
    readText(dict, PluginIDKey, text);
    setPluginID(text);
    text = pluginGUID();
    readText(dict, PluginGUIDKey, text);
    setPluginGUID(text);
    text = freeFileName();
    readText(dict, FreeFileNameKey, text);
    setFreeFileName(text);
    // Flags and codes are read straight into their members. No other thread can see the preset
    // yet, because initWithOutputModelDict returns it after readFrom is done.
    readFlag(dict, IsUseFNSettingKey, mIsUseFNSetting);
    readFlag(dict, IsAddDateTimeKey, mIsAddDateTime);
    // Without this key the type picked by the constructor for the user's language stays, not a
    // fixed code.
    readCode(dict, DateTimeTypeKey, mDateTimeType);
    readFlag(dict, IsAddNumberKey, mIsAddNumber);
    readCode(dict, DigitTypeKey, mDigitType);
    readCode(dict, StartNumKey, mStartNum);
    readCode(dict, FileFormatTypeKey, mFileFormatType);
    readCode(dict, FileOp_MultiType_PDFKey, mFileOp_MultiType_PDF);
    readCode(dict, MultiPageNum_PDFKey, mMultiPageNum_PDF);
    readFlag(dict, IsPDFAKey, mIsPDFA);
    readCode(dict, FileOp_CompTypeKey, mFileOp_CompType);
    readCode(dict, CompRate_PDFKey, mCompRate_PDF);
    readFlag(dict, IsAddOCRKey, mIsAddOCR);
    readCode(dict, FileOp_OCRLangTypeKey, mFileOp_OCRLangType);
    readCode(dict, FileOp_MultiType_TIFFKey, mFileOp_MultiType_TIFF);
    readCode(dict, MultiPageNum_TIFFKey, mMultiPageNum_TIFF);
    readCode(dict, CompRate_JPEGKey, mCompRate_JPEG);
    readCode(dict, SaveTypeKey, mSaveType);
    // Starts null instead of with the current folder to mark an absent key. Then the Desktop set
    // by the constructor stays, while a stored empty string replaces it and leaves the preset
    // without a folder.
    text = QString();
    readText(dict, FileSavePathKey, text);
    if (!text.isNull())
        setFileSavePath(text);
}

void OutputModel::writeTo(QVariantMap& dict) const
{
    dict.insert(IsSelectedKey, plist::boolValue(isSelected()));
    // Writes the title into the same map as the settings, where readFrom looks for it. The pointer
    // cannot be null, as setOutput_WholeModel substitutes an empty record.
    output_WholeModel()->saveWholeModel(&dict);
    // A null string writes no key at all, while an empty one is stored as an empty string;
    // readText keeps the same distinction when reading.
    auto putText = [&dict](const QString& key, const QString& value) {
        if (!value.isNull())
            dict.insert(key, value);
    };
    putText(PluginIDKey, pluginID());
    putText(PluginGUIDKey, pluginGUID());
    putText(FreeFileNameKey, freeFileName());
    auto putFlag = [&dict](const QString& key, bool v) { dict.insert(key, plist::boolValue(v)); };
    auto putCode = [&dict](const QString& key, qint32 v) { dict.insert(key, plist::intValue(v)); };
    putFlag(IsUseFNSettingKey, mIsUseFNSetting);
    putFlag(IsAddDateTimeKey, mIsAddDateTime);
    putCode(DateTimeTypeKey, mDateTimeType);
    putFlag(IsAddNumberKey, mIsAddNumber);
    putCode(DigitTypeKey, mDigitType);
    putCode(StartNumKey, mStartNum);
    putCode(FileFormatTypeKey, mFileFormatType);
    putCode(FileOp_MultiType_PDFKey, mFileOp_MultiType_PDF);
    putCode(MultiPageNum_PDFKey, mMultiPageNum_PDF);
    putFlag(IsPDFAKey, mIsPDFA);
    putCode(FileOp_CompTypeKey, mFileOp_CompType);
    putCode(CompRate_PDFKey, mCompRate_PDF);
    putFlag(IsAddOCRKey, mIsAddOCR);
    putCode(FileOp_OCRLangTypeKey, mFileOp_OCRLangType);
    putCode(FileOp_MultiType_TIFFKey, mFileOp_MultiType_TIFF);
    putCode(MultiPageNum_TIFFKey, mMultiPageNum_TIFF);
    putCode(CompRate_JPEGKey, mCompRate_JPEG);
    putCode(SaveTypeKey, mSaveType);
    // The getter supplies the expanded path, so "~/Scans" is saved as a full path. For an empty
    // folder it returns null, and putText leaves the key out.
    putText(FileSavePathKey, fileSavePath());
}

void OutputModel::saveOutputModel(QVariantMap* dict) const
{
    if (dict) {
        writeTo(*dict);
        return;
    }
    // Collected in a local map so that the defaults are updated by one setObjects call.
    QVariantMap values;
    writeTo(values);
    UserDefaults::standard().setObjects(values);
}

QList<OutputModelPtr> OutputModel::modelListFromDictList(const QVariant& dictList)
{
    return presetlist::modelsFromDicts<OutputModel>(dictList, [](const QVariantMap* d) { return initWithOutputModelDict(d); });
}

QVariantList OutputModel::dictListFromModelList(const QList<OutputModelPtr>& models)
{
    // The element's map must be passed on: with a null d, saveOutputModel would write to the user
    // defaults.
    return presetlist::dictsFromModels<OutputModel>(models, [](const OutputModel& m, QVariantMap* d) { m.saveOutputModel(d); });
}

// Tests the languages in turn and returns at the first match. Chinese and Korean share
// DateTime_YYYYMMDD, and a language that matches none of the tests gets DateTime_DDMMYYYY.
qint32 OutputModel::defaultDateTimeType()
{
    if (VynUtilsMethod::isEqualToLocaleStr(QStringLiteral("ja")))
        return DateTime_Jap_YYYYMMDD;
    if (VynUtilsMethod::isEqualToLocaleStr(QStringLiteral("en")))
        return DateTime_MMDDYYYY;
    for (const char* lang : {"zh-Hans", "zh-Hant", "ko"}) {
        if (VynUtilsMethod::isEqualToLocaleStr(QString::fromLatin1(lang)))
            return DateTime_YYYYMMDD;
    }
    return DateTime_DDMMYYYY;
}

// The types are indexes into the table of ocrLangLabelKey: "de" gives 5, which is "OCRLang_Deu"
// there. Type 1, "OCRLang_Jap", is not offered as a default, since "ja" gives 0, "OCRLang_JE".
// Korean has no entry of its own and shares 2, "OCRLang_Eng", which is also the result when
// nothing matches.
qint32 OutputModel::defaultOCRLangType()
{
    struct OCRParam {
        qint32 type;
        const char* lang;
    };
    static constexpr OCRParam sOCRParam[] = {
        {0, "ja"}, {2, "en"}, {3, "es"}, {4, "fr"}, {5, "de"}, {6, "it"}, {7, "nl"},
        {2, "ko"}, {8, "zh-Hans"}, {9, "zh-Hant"}, {10, "pt"}, {11, "ru"}, {12, "tr"},
    };
    for (const OCRParam& p : sOCRParam) {
        if (VynUtilsMethod::isEqualToLocaleStr(QString::fromLatin1(p.lang)))
            return p.type;
    }
    return 2;
}

// The plug-in ID alone decides; the GUID is not consulted. A new preset has an empty ID and
// therefore writes files.
bool OutputModel::isValidPlugin() const
{
    return !pluginID().isEmpty();
}

QImage OutputModel::dispIcon() const
{
    // Holding the pointer in a local makes the flag and the path come from one record, even if
    // another thread sets a new one in between.
    const auto whole = output_WholeModel();
    return WholeModel::iconImageWithPath(whole->useAlternateIcon() ? whole->alternateIconPath()
                                                                   : whole->iconPath());
}

QString OutputModel::dispFileFormatType() const
{
    // An unknown code gives an empty key, which is answered directly so that no localization
    // lookup is made for it.
    const QString key = fileFormatLabelKey(mFileFormatType);
    return key.isEmpty() ? QString(QStringLiteral("")) : VynLocalizedString(key);
}

QImage OutputModel::dispFileFormatImage() const
{
    const QString name = fileFormatImageName(mFileFormatType);
    return name.isEmpty() ? QImage() : WholeModel::namedImage(name);
}

namespace {
// Returns a null string for a code below 0 or from count upwards. count must not exceed the
// table's length, because the pointer carries no size to check against.
QString fromTable(const char* const* table, int count, qint32 code)
{
    return (code >= 0 && code < count) ? QString::fromLatin1(table[code]) : QString();
}
}  // namespace

// The table follows the order of the FileFormat codes, so 2 (FileFormat_JPEG) picks
// "FileFormat_JPEG". A new format needs its entry at the same position here and in
// fileFormatImageName, and a higher count in both.
QString OutputModel::fileFormatLabelKey(qint32 fileFormatType)
{
    static const char* const k[] = {"FileFormat_PDF", "FileFormat_TIFF", "FileFormat_JPEG", "FileFormat_PNG"};
    return fromTable(k, 4, fileFormatType);
}

QString OutputModel::fileFormatImageName(qint32 fileFormatType)
{
    static const char* const k[] = {"panel_pdf.png", "panel_tiff.png", "panel_jpeg.png", "panel_png.png"};
    return fromTable(k, 4, fileFormatType);
}

QString OutputModel::saveTypeLabelKey(qint32 saveType)
{
    // The custom folder (3 and any unknown code) shows the folder itself, not a key.
    static const char* const k[] = {"FileSave_Picture", "FileSave_Document", "FileSave_Desktop"};
    // Code 4 is handled apart because 3 has no label: extending the table to 4 would need an entry
    // for 3 as well.
    if (saveType == FileSave_Action)
        return QStringLiteral("FileSave_Action");
    return fromTable(k, 3, saveType);
}

QString OutputModel::dateTimeLabelKey(qint32 dateTimeType)
{
    static const char* const k[] = {"DateTime_YYYYMMDD", "DateTime_MMDDYYYY", "DateTime_DDMMYYYY",
                                    "DateTime_Jap_YYYYMMDD"};
    return fromTable(k, 4, dateTimeType);
}

// The label shows one digit more than the code: 0 is "NumberAdd_1digit" and the initial code 2 is
// "NumberAdd_3digit".
QString OutputModel::digitLabelKey(qint32 digitType)
{
    static const char* const k[] = {"NumberAdd_1digit", "NumberAdd_2digit", "NumberAdd_3digit",
                                    "NumberAdd_4digit", "NumberAdd_5digit", "NumberAdd_6digit"};
    return fromTable(k, DigitTypeCount, digitType);
}

// Unlike the table lookups this has no empty result: codes such as 1, 7 or -1 all give
// "Multi_PartPage", in line with the rule that a nonzero value splits the pages.
QString OutputModel::multiLabelKey(qint32 multiType)
{
    return multiType == Multi_AllPage ? QStringLiteral("Multi_AllPage") : QStringLiteral("Multi_PartPage");
}

QString OutputModel::compLabelKey(qint32 compType)
{
    static const char* const k[] = {"Compress_Non", "Compress_High"};
    return fromTable(k, 2, compType);
}

// The position in the table is the stored code, so reordering entries would relabel saved presets
// and break the match with defaultOCRLangType.
QString OutputModel::ocrLangLabelKey(qint32 ocrLangType)
{
    static const char* const k[] = {"OCRLang_JE", "OCRLang_Jap", "OCRLang_Eng", "OCRLang_Spa", "OCRLang_Fre",
                                    "OCRLang_Deu", "OCRLang_Ity", "OCRLang_Ned", "OCRLang_zhCn",
                                    "OCRLang_zhTW", "OCRLang_Pt", "OCRLang_Ru", "OCRLang_Tr"};
    return fromTable(k, OCRLangTypeCount, ocrLangType);
}

// Codes 0 to 5 pass; 6 or -1 becomes 2, a three-digit counter.
qint32 OutputModel::validDigitType(qint32 digitType)
{
    return (digitType >= 0 && digitType < DigitTypeCount) ? digitType : 2;
}

// Codes 0 to 3 pass. For others the replacement depends on the current locale, so the same stored
// code can give different formats on two systems.
qint32 OutputModel::validDateTimeType(qint32 dateTimeType)
{
    return (dateTimeType >= DateTime_YYYYMMDD && dateTimeType <= DateTime_Jap_YYYYMMDD) ? dateTimeType
                                                                                       : defaultDateTimeType();
}

// A higher level means lower quality: the initial level 3 gives 50. Levels outside 1 to 4,
// including 0 and negative ones, fall to 1, so 0 does not mean best quality.
qint32 OutputModel::pdfImageQuality(qint32 compRate)
{
    switch (compRate) {
    case 1: return 100;
    case 2: return 75;
    case 3: return 50;
    case 4: return 25;
    default: return 1;
    }
}

// Runs in the same direction as pdfImageQuality but on its own scale: the initial level 3 gives
// 0.6, and 0, 5 or a negative level gives 0.2.
float OutputModel::jpegCompressionFactor(qint32 compRate)
{
    switch (compRate) {
    case 1: return 1.0f;
    case 2: return 0.8f;
    case 3: return 0.6f;
    case 4: return 0.4f;
    default: return 0.2f;
    }
}

// The lock covers the copying of the pointer, not the record behind it: callers share that record
// with the preset, and a change made through it shows up here.
std::shared_ptr<WholeModel> OutputModel::output_WholeModel() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mOutput_WholeModel;
}

void OutputModel::setOutput_WholeModel(const std::shared_ptr<WholeModel>& whole)
{
    // A preset always owns a title record.
    std::shared_ptr<WholeModel> keep = whole ? whole : std::make_shared<WholeModel>();
    // keep was declared earlier and so is destroyed after this guard; the old record it holds
    // after the swap is released outside the lock.
    std::lock_guard<std::mutex> guard(mLock);
    mOutput_WholeModel.swap(keep);
}

// Generates a getter and setter pair that locks around one member. The getter returns by value, so
// the caller's string or list stays unaffected by a later set. Type must not contain a bare comma,
// as in a two-parameter template, because the preprocessor would split it into two arguments.
#define VYN_LOCKED_ACCESSORS(Type, getter, setter, member) \
    Type OutputModel::getter() const \
    { \
        std::lock_guard<std::mutex> guard(mLock); \
        return member; \
    } \
    void OutputModel::setter(const Type& value) \
    { \
        std::lock_guard<std::mutex> guard(mLock); \
        member = value; \
    }

VYN_LOCKED_ACCESSORS(QString, pluginID, setPluginID, mPluginID)
VYN_LOCKED_ACCESSORS(QString, pluginGUID, setPluginGUID, mPluginGUID)
VYN_LOCKED_ACCESSORS(QString, freeFileName, setFreeFileName, mFreeFileName)
VYN_LOCKED_ACCESSORS(QVariantList, tmpEditingPluginInfoList, setTmpEditingPluginInfoList,
                     mTmpEditingPluginInfoList)
VYN_LOCKED_ACCESSORS(QString, tmpDirForSendPlugin, setTmpDirForSendPlugin, mTmpDirForSendPlugin)
VYN_LOCKED_ACCESSORS(QStringList, writeFilePathArray, setWriteFilePathArray, mWriteFilePathArray)

#undef VYN_LOCKED_ACCESSORS

QString OutputModel::fileSavePath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Null and empty both come out as null, which gives callers one test for "no folder" and makes
    // putText skip the key.
    if (mFileSavePath.isEmpty())
        return QString();
    return expandTilde(mFileSavePath);
}

// The tilde is left in place and expanded at each read, so no path is resolved here and an empty
// string simply clears the folder.
void OutputModel::setFileSavePath(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mFileSavePath = path;
}
