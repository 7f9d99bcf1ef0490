/*
 * Turns a legacy settings dictionary into a result with up to three keys: two flags and a list of
 * jobs. importLegacyJobModel decodes the old job list and hands each titled job to convertJob,
 * which starts from a blank job supplied by the caller and overwrites what the old job has values
 * for. Scan settings go into the blank's first input dictionary and output settings into its first
 * output dictionary. A structural error, such as settings that are not a dictionary, throws
 * VynException and costs that one job; a missing value leaves the blank's in place.
 */
#include "ImportLegacyDataCntlr.h"

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "WholeModel.h"

#include <PlistValue.h>
#include <VynException.h>
#include <VynUtilsMethod.h>

#include <QVariantList>

// These three are the keys of the returned dictionary. The import reports an error unless all of
// them are filled.
const QString ImportLegacyDataCntlr::Imported_IsVYNResidingKey = QStringLiteral("Imported_IsVYNResidingKey");
const QString ImportLegacyDataCntlr::Imported_IsShowPlugInScanKey = QStringLiteral("Imported_IsShowPlugInScanKey");
const QString ImportLegacyDataCntlr::Imported_JobModel_DictListKey = QStringLiteral("Imported_JobModel_DictListKey");
// Old jobs of the mail, printer and application kinds carry just a number; these identifiers are
// what convertJob stores for them.
const QString ImportLegacyDataCntlr::MailPluginID = QStringLiteral("Fetra2Mail.plugin");
const QString ImportLegacyDataCntlr::PrinterPluginID = QStringLiteral("Fetra2Printer.plugin");
const QString ImportLegacyDataCntlr::AppPluginID = QStringLiteral("Fetra2App.plugin");

namespace {

const QString kPrefsIsVYNResiding = QStringLiteral("PrefsIsVYNResidingKey");
const QString kPrefsIsShowPlugInScan = QStringLiteral("PrefsIsShowPlugInScanKey");
const QString kMainJobList = QStringLiteral("MainJobJLMdlKey");

const QString kJobTitle = QStringLiteral("JLMdlJList_TitleKey");
const QString kJobScanSetting = QStringLiteral("JLMdlJList_ScanSettingMdlKey");
const QString kJobFunctionType = QStringLiteral("JLMdlJList_FunctionTypeKey");
const QString kJobPluginID = QStringLiteral("JLMdlJList_PluginIDKey");
const QString kJobFuncSetting = QStringLiteral("JLMdlJList_FuncSettingMdlKey");
const QString kJobIsConfirmOutput = QStringLiteral("JLMdlJList_IsConfirmOutputKey");
const QString kJobIsContinueScan = QStringLiteral("JLMdlJList_IsContinueScanKey");
const QString kJobScanBtnStatus = QStringLiteral("JLMdlJList_ScanBtnStatusKey");

// This pair breaks the naming rule used for the other capabilities: the new key has "CCAP_" twice,
// the old one once. Deriving the old key would give "ScnCCAP_CCAP_QVI_SKEWDETECTKey", which is not
// the name looked up here.
const QString kOldSkewDetectKey = QStringLiteral("ScnCCAP_QVI_SKEWDETECTKey");
const QString kNewSkewDetectKey = QStringLiteral("Input_CCAP_CCAP_QVI_SKEWDETECTKey");

// Old output kinds and the digit their settings keys end in.
enum FunctionType { Func_File = 0, Func_Mail = 1, Func_Printer = 2, Func_App = 3, Func_Plugin = 4 };

// Owns the shared instance. Pointers handed out by sharedImportLegacyDataCntlr() dangle once
// terminateImportLegacyDataCntlr() has run.
std::unique_ptr<ImportLegacyDataCntlr> sShared;

// A conversion step met a value it cannot use: the job is given up.
[[noreturn]] void failJob()
{
    // Caught in the job loop of importLegacyJobModel, which records the error and goes on with the
    // next job.
    throw VynException(QString());
}

// A present value must be a dictionary.
std::optional<QVariantMap> dictIfPresent(const QVariantMap& d, const QString& key)
{
    const auto it = d.constFind(key);
    if (it == d.constEnd())
        return std::nullopt;
    // Missing and wrong are told apart here: a missing key returns nothing and its settings are
    // skipped, while a value of another kind gives up the whole job.
    if (plist::kindOf(*it) != plist::Kind::Dict)
        failJob();
    return it->toMap();
}

std::optional<qint64> intIfPresent(const QVariantMap& d, const QString& key)
{
    const auto it = d.constFind(key);
    // Unlike dictIfPresent, a value that cannot be read as a number is treated like a missing key,
    // so the blank job's value survives and no error is raised.
    return it == d.constEnd() ? std::nullopt : plist::toInt(*it);
}

std::optional<bool> boolIfPresent(const QVariantMap& d, const QString& key)
{
    const auto it = d.constFind(key);
    return it == d.constEnd() ? std::nullopt : plist::toBool(*it);
}

std::optional<QString> stringIfPresent(const QVariantMap& d, const QString& key)
{
    const auto it = d.constFind(key);
    // Numbers and other kinds are not turned into text; they count as missing.
    if (it == d.constEnd() || plist::kindOf(*it) != plist::Kind::String)
        return std::nullopt;
    return it->toString().isNull() ? QStringLiteral("") : it->toString();
}

// The value of an old capability key converted to its field's type; none when the key
// is missing or holds something that is not of that kind.
std::optional<QVariant> capabilityValue(const QVariantMap& d, const QString& key, inputfield::Kind kind)
{
    const auto it = d.constFind(key);
    if (it == d.constEnd())
        return std::nullopt;
    using inputfield::Kind;
    if (kind == Kind::Data) {
        // Raw bytes are passed on unchanged, and nothing but a data value is accepted for them.
        if (plist::kindOf(*it) != plist::Kind::Data)
            return std::nullopt;
        return *it;
    }
    if (kind == Kind::Float) {
        const auto v = plist::toReal(*it);
        if (!v)
            return std::nullopt;
        // Narrowed to single precision before it is stored, so the saved number is the one a float
        // field can hold.
        return plist::realValue(static_cast<float>(*v));
    }
    const auto v = plist::toInt(*it);
    if (!v)
        return std::nullopt;
    // Integers are cut to the width of the field, not clamped. For a stored 65535, Int16 gives -1
    // and UInt16 gives 65535; for 70000, UInt16 gives 4464. Going through the unsigned type first
    // keeps the low bits as they are.
    switch (kind) {
    case Kind::Int16: return plist::intValue(static_cast<qint16>(static_cast<quint16>(*v)));
    case Kind::UInt16: return plist::intValue(static_cast<quint16>(*v));
    case Kind::UInt32: return plist::intValue(static_cast<quint32>(*v));
    case Kind::Bool: return plist::boolValue(*v != 0);
    default: return plist::intValue(static_cast<qint32>(static_cast<quint32>(*v)));
    }
}

// The first dictionary of a list inside the job, taken out to be filled.
QVariantMap firstDictOf(const QVariantMap& job, const QString& listKey)
{
    // The blank job must offer a list whose first entry is a dictionary; otherwise there is
    // nowhere to put the converted settings. The result is a copy, so changes reach the job only
    // through putFirstDictOf.
    const auto list = plist::readArray(job, listKey);
    if (!list || list->isEmpty() || plist::kindOf(list->first()) != plist::Kind::Dict)
        failJob();
    return list->first().toMap();
}

void putFirstDictOf(QVariantMap& job, const QString& listKey, const QVariantMap& dict)
{
    // Works on a copy of the list and writes it back whole. Entries after the first are kept as
    // the blank had them.
    QVariantList list = plist::readArray(job, listKey).value_or(QVariantList());
    if (list.isEmpty())
        failJob();
    list[0] = dict;
    ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&job, list, listKey);
}

void convertScanSettings(const QVariantMap& scan, QVariantMap& input)
{
    using Cntlr = ImportLegacyDataCntlr;
    // Full-auto mode overrides the individual settings below, but only where the old key is
    // present: an absent key is still left to the blank job. Without the flag itself, the mode
    // counts as off.
    const bool fullAuto = boolIfPresent(scan, QStringLiteral("ScnMdlIsFullAutoModeKey")).value_or(false);

    if (const auto v = intIfPresent(scan, QStringLiteral("ScnMdlScnStColTypeKey"))) {
        qint32 color = static_cast<qint32>(*v);
        // The color codes were renumbered: 2 becomes 3 and 3 becomes 5, others stay. The else-if
        // chain matters, since separate tests would carry an old 2 on through 3 to 5.
        if (fullAuto)
            color = 0;
        else if (color == 2)
            color = 3;
        else if (color == 3)
            color = 5;
        Cntlr::setObjectIfContainsKeyOnDict(&input, plist::intValue(color), QStringLiteral("Input_ScnStColorTypeKey"));
    }
    const struct {
        const char* oldKey;
        const char* newKey;
    } plainCodes[] = {
        {"ScnMdlScnStPapSizeTypeKey", "Input_ScnStPaperSizeTypeKey"},
        {"ScnMdlScnStResTypeKey", "Input_ScnStResolutionTypeKey"},
        {"ScnMdlScnStReaderSideTypeKey", "Input_ScnStReaderSideTypeKey"},
    };
    // These three codes have the same numbering on both sides, so they are copied as they are, or
    // set to 0 in full-auto mode.
    for (const auto& code : plainCodes) {
        if (const auto v = intIfPresent(scan, QString::fromLatin1(code.oldKey))) {
            const qint32 value = fullAuto ? 0 : static_cast<qint32>(*v);
            Cntlr::setObjectIfContainsKeyOnDict(&input, plist::intValue(value), QString::fromLatin1(code.newKey));
        }
    }
    if (const auto v = boolIfPresent(scan, QStringLiteral("ScnMdlIsRevisionSlopeKey"))) {
        // The old yes/no flag becomes a type code, 1 for on; full-auto mode turns it on whatever
        // the flag says.
        const qint32 skew = (fullAuto || *v) ? 1 : 0;
        Cntlr::setObjectIfContainsKeyOnDict(&input, plist::intValue(skew), QStringLiteral("Input_ScnStSkewTypeKey"));
    }
    if (const auto v = boolIfPresent(scan, QStringLiteral("ScnMdlIsRecCharDirKey"))) {
        Cntlr::setObjectIfContainsKeyOnDict(&input, plist::boolValue(fullAuto || *v),
                                            QStringLiteral("Input_IsRecCharDirKey"));
    }
    if (const auto v = boolIfPresent(scan, QStringLiteral("ScnMdlIsUseDriverSettingKey"))) {
        // The opposite of the two settings above: full-auto mode forces this one off.
        Cntlr::setObjectIfContainsKeyOnDict(&input, plist::boolValue(!fullAuto && *v),
                                            QStringLiteral("Input_IsUseDriverSettingKey"));
    }

    // The capability values: the old key is "Scn" and the new key's part after "Input_".
    for (const InputModel::FieldInfo& field : InputModel::capabilityFieldTable()) {
        // mid(6) drops the six characters of "Input_", so a field key "Input_XKey" is looked up as
        // "ScnXKey". The field's kind then decides how the old value is converted.
        const QString newKey = QString::fromLatin1(field.key);
        const QString oldKey = newKey == kNewSkewDetectKey ? kOldSkewDetectKey
                                                           : QStringLiteral("Scn") + newKey.mid(6);
        if (const auto value = capabilityValue(scan, oldKey, field.kind))
            Cntlr::setObjectIfContainsKeyOnDict(&input, *value, newKey);
    }
}

void convertOutputSettings(const QVariantMap& func, qint64 kind, QVariantMap& output)
{
    using Cntlr = ImportLegacyDataCntlr;
    // Any code other than mail, application and plug-in counts as file output, unknown numbers
    // included. The caller does not pass the printer kind.
    const bool isFile = kind != Func_Mail && kind != Func_App && kind != Func_Plugin;
    // The digit is not the kind's own code: application is kind 3 but its keys end in 2, and
    // plug-in is kind 4 with digit 3. For an application job the start number is therefore read
    // from "FncMdlStartNumKey2".
    const int digit = kind == Func_Mail ? 1 : kind == Func_App ? 2 : kind == Func_Plugin ? 3 : 0;
    auto oldKey = [digit](const char* name) { return QString::fromLatin1(name) + QString::number(digit); };

    enum Conv { Text, Flag, Code, DateTime };
    const struct {
        const char* oldName;
        const QString& newKey;
        Conv conv;
        bool fileOnly;
    } table[] = {
        {"FncMdlPartFileNameKey", OutputModel::FreeFileNameKey, Text, false},
        {"FncMdlIsAddDateTimeKey", OutputModel::IsAddDateTimeKey, Flag, false},
        {"FncMdlDateTimeTypeKey", OutputModel::DateTimeTypeKey, DateTime, false},
        {"FncMdlIsAddNumberKey", OutputModel::IsAddNumberKey, Flag, false},
        {"FncMdlDigitTypeKey", OutputModel::DigitTypeKey, Code, false},
        {"FncMdlStartNumKey", OutputModel::StartNumKey, Code, false},
        {"FncMdlFileFormatTypeKey", OutputModel::FileFormatTypeKey, Code, false},
        {"FncMdlFF_MultiType_PDFKey", OutputModel::FileOp_MultiType_PDFKey, Code, false},
        {"FncMdlMultiPageNum_PDFKey", OutputModel::MultiPageNum_PDFKey, Code, false},
        {"FncMdlIsPDFAKey", OutputModel::IsPDFAKey, Flag, false},
        {"FncMdlFF_CompTypeKey", OutputModel::FileOp_CompTypeKey, Code, false},
        {"FncMdlCompRate_PDFKey", OutputModel::CompRate_PDFKey, Code, false},
        {"FncMdlIsAddOCRKey", OutputModel::IsAddOCRKey, Flag, false},
        {"FncMdlFF_OCRLangTypeKey", OutputModel::FileOp_OCRLangTypeKey, Code, false},
        {"FncMdlFF_MultiType_TIFFKey", OutputModel::FileOp_MultiType_TIFFKey, Code, false},
        {"FncMdlMultiPageNum_TIFFKey", OutputModel::MultiPageNum_TIFFKey, Code, false},
        {"FncMdlCompRate_JPEGKey", OutputModel::CompRate_JPEGKey, Code, false},
        {"FncMdlSaveTypeKey", OutputModel::SaveTypeKey, Code, true},
        {"FncMdlFileSavePathKey", OutputModel::FileSavePathKey, Text, true},
    };
    for (const auto& row : table) {
        // The save type and the folder path are carried over for file output alone; other kinds
        // keep the blank's values.
        if (row.fileOnly && !isFile)
            continue;
        const QString key = oldKey(row.oldName);
        // Stays invalid when the old value is missing or unusable. The isValid() test below then
        // skips the row; passing an invalid value on would throw and lose the whole job.
        QVariant value;
        switch (row.conv) {
        case Text:
            if (const auto v = stringIfPresent(func, key))
                value = *v;
            break;
        case Flag:
            if (const auto v = boolIfPresent(func, key))
                value = plist::boolValue(*v);
            break;
        case Code:
            if (const auto v = intIfPresent(func, key))
                value = plist::intValue(static_cast<qint32>(static_cast<quint32>(*v)));
            break;
        case DateTime:
            if (const auto v = intIfPresent(func, key)) {
                qint32 type = static_cast<qint32>(static_cast<quint32>(*v));
                // The localized year-month-day form exists only under Japanese.
                if (type == OutputModel::DateTime_Jap_YYYYMMDD && !VynUtilsMethod::isEqualToLocaleStr(QStringLiteral("ja")))
                    type = OutputModel::DateTime_YYYYMMDD;
                value = plist::intValue(type);
            }
            break;
        }
        if (value.isValid())
            Cntlr::setObjectIfContainsKeyOnDict(&output, value, row.newKey);
    }
}

}  // namespace

bool ImportLegacyDataCntlr::isLegacyDeviceType(qint32 deviceType)
{
    // In DeviceType's numbering these are Zarn and Tibbet; an undetermined type, 5, gives false.
    return deviceType == 3 || deviceType == 4;
}

ImportLegacyDataCntlr* ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()
{
    if (!sShared)
        sShared = std::make_unique<ImportLegacyDataCntlr>();
    return sShared.get();
}

void ImportLegacyDataCntlr::terminateImportLegacyDataCntlr()
{
    sShared.reset();
}

void ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(QVariantMap* dict, const QVariant& obj, const QString& key)
{
    // Despite the name, the key need not exist yet: insert adds it or replaces its value. A null
    // dictionary, an invalid value or an empty key throws, so callers test optional values first.
    if (!dict || !obj.isValid() || key.isEmpty())
        throw VynException(QString());
    dict->insert(key, obj);
}

QVariantMap ImportLegacyDataCntlr::importLegacyJobModel(const QVariantMap* legacyDict,
                                                        const CreateBlankJobBlock& createBlankJobBlock,
                                                        bool* pIsInErr)
{
    QVariantMap result;
    bool isInErr = false;

    // With a null dictionary both this block and the job list are skipped; the result is empty and
    // the check at the end reports the error.
    if (legacyDict) {
        try {
            if (const auto v = boolIfPresent(*legacyDict, kPrefsIsVYNResiding))
                setObjectIfContainsKeyOnDict(&result, plist::boolValue(*v), Imported_IsVYNResidingKey);
            if (const auto v = boolIfPresent(*legacyDict, kPrefsIsShowPlugInScan))
                setObjectIfContainsKeyOnDict(&result, plist::boolValue(*v), Imported_IsShowPlugInScanKey);
        } catch (const VynException&) {
            isInErr = true;
        }
    }

    QVariantList jobs;
    std::optional<QVariantMap> oldJobs;
    if (legacyDict) {
        const auto it = legacyDict->constFind(kMainJobList);
        // The old job list is stored as encoded data, not as a plain dictionary. If it is of
        // another kind or does not decode to a dictionary, oldJobs stays empty and the missing
        // list is reported at the end.
        if (it != legacyDict->constEnd() && plist::kindOf(*it) == plist::Kind::Data) {
            const auto decoded = VynUtilsMethod::decodeDataToDict(it->toByteArray());
            if (decoded && plist::kindOf(*decoded) == plist::Kind::Dict)
                oldJobs = decoded->toMap();
        }
    }
    if (oldJobs) {
        // The entries under 0 and 1 are not jobs of the user's and are never read.
        const qsizetype count = oldJobs->size();
        // Jobs are keyed by their number as text. With 5 entries the keys "2", "3" and "4" are
        // looked up, in that order; iterating the map itself would put "10" before "2". A gap in
        // the numbering is passed over without an error.
        for (qsizetype i = 2; i < count; ++i) {
            const auto it = oldJobs->constFind(QString::number(i));
            if (it == oldJobs->constEnd())
                continue;
            // The try block sits inside the loop so that one unusable job does not stop those
            // after it.
            try {
                if (plist::kindOf(*it) != plist::Kind::Dict)
                    failJob();
                const QVariantMap oldJob = it->toMap();
                const auto title = oldJob.constFind(kJobTitle);
                // A job with no title or an empty one is skipped silently, whereas a title that is
                // not a string counts as an error.
                if (title == oldJob.constEnd())
                    continue;
                if (plist::kindOf(*title) != plist::Kind::String)
                    failJob();
                if (title->toString().isEmpty())
                    continue;
                jobs.append(convertJob(oldJob, title->toString(), createBlankJobBlock));
            } catch (const VynException&) {
                isInErr = true;  // this job is given up; the next one is converted
            }
        }
    }
    // An empty list is not stored, so the check below also reports an import that yielded no job.
    if (!jobs.isEmpty())
        result.insert(Imported_JobModel_DictListKey, jobs);

    // An error does not discard the result: whatever was converted is still returned, and the
    // caller learns through pIsInErr that it is incomplete. Pass nullptr when that is of no
    // interest.
    if (!result.contains(Imported_IsVYNResidingKey) || !result.contains(Imported_IsShowPlugInScanKey)
        || !result.contains(Imported_JobModel_DictListKey))
        isInErr = true;
    if (pIsInErr)
        *pIsInErr = isInErr;
    return result;
}

QVariantMap ImportLegacyDataCntlr::convertJob(const QVariantMap& oldJob, const QString& title,
                                              const CreateBlankJobBlock& createBlankJobBlock)
{
    // Asked for anew for each job, so every conversion starts from the defaults the caller
    // supplies. With no callback, or no blank from it, the job is given up.
    std::optional<QVariantMap> blank = createBlankJobBlock ? createBlankJobBlock() : std::nullopt;
    if (!blank)
        failJob();
    QVariantMap job = *blank;
    QVariantMap input = firstDictOf(job, JobModel::JobInputModel_DictListKey);
    QVariantMap output = firstDictOf(job, JobModel::JobOutputModel_DictListKey);

    if (const auto scan = dictIfPresent(oldJob, kJobScanSetting))
        convertScanSettings(*scan, input);

    // Without a readable kind, neither the plug-in identifier nor the output settings are
    // converted, and the blank's output stays as it is.
    if (const auto kind = intIfPresent(oldJob, kJobFunctionType)) {
        switch (*kind) {
        case Func_Mail: setObjectIfContainsKeyOnDict(&output, MailPluginID, OutputModel::PluginIDKey); break;
        case Func_Printer: setObjectIfContainsKeyOnDict(&output, PrinterPluginID, OutputModel::PluginIDKey); break;
        case Func_App: setObjectIfContainsKeyOnDict(&output, AppPluginID, OutputModel::PluginIDKey); break;
        case Func_Plugin:
            // If the identifier is missing, the blank's one remains, yet the output settings are
            // still converted below.
            if (const auto id = stringIfPresent(oldJob, kJobPluginID))
                setObjectIfContainsKeyOnDict(&output, *id, OutputModel::PluginIDKey);
            break;
        default: break;  // file output: no plug-in
        }
        // Printer jobs take over the identifier only; their old settings are not read.
        if (*kind != Func_Printer) {
            if (const auto func = dictIfPresent(oldJob, kJobFuncSetting))
                convertOutputSettings(*func, *kind, output);
        }
    }

    // The old confirm-output flag lives on under IsImageProcessKey; the continue-scan flag and the
    // button status keep their meaning by name.
    if (const auto v = boolIfPresent(oldJob, kJobIsConfirmOutput))
        setObjectIfContainsKeyOnDict(&job, plist::boolValue(*v), JobModel::IsImageProcessKey);
    if (const auto v = boolIfPresent(oldJob, kJobIsContinueScan))
        setObjectIfContainsKeyOnDict(&job, plist::boolValue(*v), JobModel::IsContinueScanKey);
    if (const auto v = intIfPresent(oldJob, kJobScanBtnStatus))
        setObjectIfContainsKeyOnDict(&job, plist::intValue(static_cast<qint32>(static_cast<quint32>(*v))),
                                     JobModel::ScanBtnStatusKey);
    // The title replaces the blank's own; the caller has already made sure that it is not empty.
    setObjectIfContainsKeyOnDict(&job, title, WholeModel::TitleKey);

    // input and output are copies, so without these two calls the converted settings would be
    // lost. They come last, after every change to the copies.
    putFirstDictOf(job, JobModel::JobInputModel_DictListKey, input);
    putFirstDictOf(job, JobModel::JobOutputModel_DictListKey, output);
    return job;
}
