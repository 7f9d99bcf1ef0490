/*
 * Gathers the application's settings into one dictionary for a backup, and reads such a file back
 * only if its whole content passes a check. Reading goes from the file's size through the parser
 * to checkBackupDictionary, which looks at the version, then the preset lists, the single values
 * and last the archived plug-in store. The preset checks compare each preset with one written from
 * a default model, then test ranges, texts and paths. A refusal comes back as an error key;
 * nothing is applied to the models here, so a refused file leaves the settings as they were.
 */
#include "SettingsBackupFile.h"

#include "FileOptionSettingCntlr.h"

#include <Archiver.h>
#include <InputModel.h>
#include <JobModel.h>
#include <OutputModel.h>
#include <PlistValue.h>
#include <PropertyList.h>
#include <QV_Func.h>
#include <VynUtilsMethod.h>
#include <WholeModel.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

const QString SettingsBackupFile::PluginsKey = QStringLiteral("Plugins");
// Given for a version that is missing, malformed or not the current one; the other refusals give
// the key below.
const QString SettingsBackupFile::ErrNotGetSetting = QStringLiteral("Err_NotGetSetting");
const QString SettingsBackupFile::ErrNotSettingsBackupFile = QStringLiteral("Err_NotSettingsBackupFile");

namespace {

// The limits of the setting popover's title and file-name fields.
constexpr int kMaxTitleLength = 40;
constexpr int kMaxFreeNameLength = 64;
// Applied to texts as well as data: bytes for data, UTF-16 units for a text.
constexpr int kMaxDataBytes = 64 * 1024;
constexpr int kMaxJobOutputs = 3;
// The file-name dialog's widest counter.
const qint64 kMaxStartNum = VynUtilsMethod::maxDigNumForFileWrite(OutputModel::DigitTypeCount);

using plist::Kind;

// What our own writer puts into one preset of each kind: its keys and their kinds.
QVariantMap referenceInputDict()
{
    // The default model goes through the real writer, so a key added there becomes part of the
    // check without a change here. The same holds for the output and job references below.
    return InputModel::dictListFromModelList({std::make_shared<InputModel>()}).value(0).toMap();
}

QVariantMap referenceOutputDict()
{
    return OutputModel::dictListFromModelList({std::make_shared<OutputModel>()}).value(0).toMap();
}

QVariantMap referenceJobDict()
{
    return JobModel::dictListFromModelList({std::make_shared<JobModel>()}).value(0).toMap();
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Both ends are included. A value that does not convert to an integer fails, so a range test also
// demands that the key is there.
bool isWithin(const QVariant& v, qint64 low, qint64 high)
{
    const std::optional<qint64> n = plist::toInt(v);
    return n && *n >= low && *n <= high;
}

// An icon is a resource of ours by bare name, or a file by absolute path.
bool isAcceptableIconPath(const QString& path)
{
    if (path.isEmpty())
        return true;
    if (hasControlCharacter(path))
        return false;
    if (!path.contains(QLatin1Char('/')))
        return true;
    // The path must already be in its clean form: "/a/../b", "/a//b" and "/a/" are all refused.
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path;
}

// The folder check's refusals that do not need the folder to exist on this machine.
bool isAcceptableSaveFolder(const QString& path)
{
    if (path.isEmpty() || hasControlCharacter(path) || !path.startsWith(QLatin1Char('/')))
        return false;
    const QString clean = QDir::cleanPath(path);
    // The literal is tested too because tempPath follows the environment and may name another
    // folder. Both are compared whole, so this test concerns the folder itself and not those below
    // it.
    if (clean == QDir::cleanPath(QDir::tempPath()) || clean == QLatin1String("/tmp"))
        return false;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A hidden folder at any level refuses the path: "/home/u/.config/x" fails on ".config".
    // Cleaning comes first, so "/home/u/a/../b" is judged as "/home/u/b" and its ".." does not
    // count as a hidden part.
    if (std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p.startsWith(QLatin1Char('.')); }))
        return false;
    return !QV_Func::isLibraryDirectory(clean);
}

// The kinds of one preset against the reference: numbers and flags must be there, texts
// and data may be left out; no key holds a container unless the reference has one there.
bool hasReferenceKinds(const QVariantMap& preset, const QVariantMap& reference, const QStringList& nestedKeys)
{
    // First pass: what the reference holds must be in the preset with a fitting kind. Keys in
    // nestedKeys are skipped in both passes and must be checked by the caller.
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        if (nestedKeys.contains(it.key()))
            continue;
        const Kind want = plist::kindOf(it.value());
        const auto found = preset.constFind(it.key());
        if (found == preset.cend()) {
            if (want == Kind::String || want == Kind::Data)
                continue;
            return false;
        }
        const Kind got = plist::kindOf(found.value());
        // A whole number is good enough where a real is wanted, so 2 passes for 1.5. The reverse
        // is refused: 2.0 does not pass for an integer.
        if (want == Kind::Real ? !(got == Kind::Real || got == Kind::Integer) : got != want)
            return false;
    }
    // Second pass, over the preset's own keys, which may include some the reference lacks. Those
    // pass as long as they are plain and within the size limit; outside nestedKeys a container is
    // refused even under a key the reference knows.
    for (auto it = preset.cbegin(); it != preset.cend(); ++it) {
        if (nestedKeys.contains(it.key()))
            continue;
        const Kind got = plist::kindOf(it.value());
        if (got == Kind::Array || got == Kind::Dict || got == Kind::None)
            return false;
        if (got == Kind::Data && it.value().toByteArray().size() > kMaxDataBytes)
            return false;
        if (got == Kind::String && it.value().toString().size() > kMaxDataBytes)
            return false;
    }
    return true;
}

bool hasAcceptableTitleRecord(const QVariantMap& preset)
{
    // A missing title or icon path reads as an empty text and passes; the kinds were tested by
    // hasReferenceKinds before.
    const QString title = preset.value(WholeModel::TitleKey).toString();
    if (title.size() > kMaxTitleLength || hasControlCharacter(title))
        return false;
    return isAcceptableIconPath(preset.value(WholeModel::IconPathKey).toString())
        && isAcceptableIconPath(preset.value(WholeModel::AlternateIconPathKey).toString());
}

bool isAcceptableInput(const QVariant& value)
{
    // Built on the first call and kept, so a long list does not run the writer again for each
    // preset.
    static const QVariantMap reference = referenceInputDict();
    if (plist::kindOf(value) != Kind::Dict)
        return false;
    const QVariantMap preset = value.toMap();
    return hasReferenceKinds(preset, reference, {}) && hasAcceptableTitleRecord(preset);
}

bool isAcceptableOutput(const QVariant& value)
{
    static const QVariantMap reference = referenceOutputDict();
    if (plist::kindOf(value) != Kind::Dict)
        return false;
    const QVariantMap preset = value.toMap();
    if (!hasReferenceKinds(preset, reference, {}) || !hasAcceptableTitleRecord(preset))
        return false;
    // A slash would turn the file name into a path, leading out of the save folder.
    const QString freeName = preset.value(OutputModel::FreeFileNameKey).toString();
    if (freeName.size() > kMaxFreeNameLength || hasControlCharacter(freeName) || freeName.contains(QLatin1Char('/')))
        return false;
    // The enum ranges rely on the first and last named values enclosing the others; a new value
    // outside them is refused until the range is widened here. For the counted types the last
    // valid index is the count less one.
    if (!isWithin(preset.value(OutputModel::FileFormatTypeKey), OutputModel::FileFormat_PDF, OutputModel::FileFormat_PNG)
        || !isWithin(preset.value(OutputModel::DigitTypeKey), 0, OutputModel::DigitTypeCount - 1)
        || !isWithin(preset.value(OutputModel::DateTimeTypeKey), OutputModel::DateTime_YYYYMMDD,
                     OutputModel::DateTime_Jap_YYYYMMDD)
        || !isWithin(preset.value(OutputModel::FileOp_CompTypeKey), OutputModel::Compress_Non, OutputModel::Compress_High)
        || !isWithin(preset.value(OutputModel::FileOp_OCRLangTypeKey), 0, OutputModel::OCRLangTypeCount - 1)
        || !isWithin(preset.value(OutputModel::SaveTypeKey), OutputModel::FileSave_Picture, OutputModel::FileSave_Custom)
        || !isWithin(preset.value(OutputModel::MultiPageNum_PDFKey), 1, FileOptionSettingCntlr::kMaxPageCount)
        || !isWithin(preset.value(OutputModel::MultiPageNum_TIFFKey), 1, FileOptionSettingCntlr::kMaxPageCount)
        || !isWithin(preset.value(OutputModel::StartNumKey), 1, kMaxStartNum))
        return false;
    const auto folder = preset.constFind(OutputModel::FileSavePathKey);
    // The folder matters only for a custom save. With another save type it may be missing and is
    // not judged, and the path need not exist on this machine in either case.
    if (plist::toInt(preset.value(OutputModel::SaveTypeKey)) == OutputModel::FileSave_Custom
        && (folder == preset.cend() || !isAcceptableSaveFolder(folder->toString())))
        return false;
    return true;
}

bool isAcceptableJob(const QVariant& value)
{
    static const QVariantMap reference = referenceJobDict();
    if (plist::kindOf(value) != Kind::Dict)
        return false;
    const QVariantMap preset = value.toMap();
    // These two hold lists of whole presets, which the general check would refuse as containers;
    // they are checked one by one below.
    const QStringList nested = {JobModel::JobInputModel_DictListKey, JobModel::JobOutputModel_DictListKey};
    if (!hasReferenceKinds(preset, reference, nested) || !hasAcceptableTitleRecord(preset))
        return false;
    const QVariant inputs = preset.value(JobModel::JobInputModel_DictListKey);
    const QVariant outputs = preset.value(JobModel::JobOutputModel_DictListKey);
    if (plist::kindOf(inputs) != Kind::Array || plist::kindOf(outputs) != Kind::Array)
        return false;
    const QVariantList inputList = inputs.toList();
    const QVariantList outputList = outputs.toList();
    // A job has exactly one input and one to three outputs. The size test also has to come before
    // first(), which must not be called on an empty list.
    if (inputList.size() != 1 || outputList.isEmpty() || outputList.size() > kMaxJobOutputs)
        return false;
    if (!isAcceptableInput(inputList.first()))
        return false;
    if (!std::all_of(outputList.begin(), outputList.end(), isAcceptableOutput))
        return false;
    const std::optional<qint64> button = plist::toInt(preset.value(JobModel::ScanBtnStatusKey));
    const auto& buttons = JobModel::GetBtnStatusList();
    // The value for no button is accepted by itself; another value must be in the list of buttons.
    return button && (*button == JobModel::ScanBtn_None
                      || std::find(buttons.begin(), buttons.end(), *button) != buttons.end());
}

bool isAcceptablePresetList(const QVariantMap& dict, const QString& key, bool (*isAcceptable)(const QVariant&))
{
    const QVariant list = dict.value(key);
    if (plist::kindOf(list) != Kind::Array)
        return false;
    const QVariantList presets = list.toList();
    // The count is tested first, so an overlong list is refused without walking its presets. An
    // empty list passes, but a missing key does not, as it yields no array.
    return presets.size() <= AppModel::kMaxPresetCount && std::all_of(presets.begin(), presets.end(), isAcceptable);
}

bool isAcceptablePluginInfoList(const QVariant& value)
{
    if (plist::kindOf(value) != Kind::Array)
        return false;
    const QVariantList list = value.toList();
    // Each entry is a dictionary of one key whose value is again a dictionary, holding just the
    // valid flag, as in {"a": {flag: true}}. The size test must precede first(), which needs a
    // non-empty map.
    return std::all_of(list.begin(), list.end(), [](const QVariant& entry) {
        if (plist::kindOf(entry) != Kind::Dict || entry.toMap().size() != 1)
            return false;
        const QVariant info = entry.toMap().first();
        if (plist::kindOf(info) != Kind::Dict)
            return false;
        const QVariantMap infoMap = info.toMap();
        return infoMap.size() == 1 && plist::kindOf(infoMap.value(AppModel::Plugin_IsValid_Key)) == Kind::Bool;
    });
}

bool isPlainValue(const QVariant& v, int depth)
{
    // The outermost value has depth 0, so a value 32 containers down still passes and one at 33 is
    // refused. This bounds the recursion for a deeply nested store.
    if (depth > 32)
        return false;
    switch (plist::kindOf(v)) {
    case Kind::None: return false;
    case Kind::Array: {
        const QVariantList list = v.toList();
        return std::all_of(list.begin(), list.end(), [depth](const QVariant& e) { return isPlainValue(e, depth + 1); });
    }
    case Kind::Dict: {
        const QVariantMap map = v.toMap();
        return std::all_of(map.begin(), map.end(), [depth](const QVariant& e) { return isPlainValue(e, depth + 1); });
    }
    default: return true;
    }
}

// The keys and values v holds, itself included, counted up to just past cap.
qint64 valuesIn(const QVariant& v, qint64 cap)
{
    // For {a: 1, b: [2, 3]} the count is 7: the dictionary, two keys, the array and three numbers.
    // Each recursive call gets only what is left of the cap, so a huge tree is abandoned soon
    // after the limit is passed.
    qint64 n = 1;
    if (plist::kindOf(v) == Kind::Array) {
        const QVariantList list = v.toList();
        for (auto it = list.cbegin(); it != list.cend() && n <= cap; ++it)
            n += valuesIn(*it, cap - n);
    } else if (plist::kindOf(v) == Kind::Dict) {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend() && n <= cap; ++it)
            n += 1 + valuesIn(*it, cap - n);
    }
    return n;
}

}  // namespace

QVariantMap SettingsBackupFile::backupDictionary(const AppModel& appModel, const PrefsModel& prefsModel,
                                                 const std::optional<QByteArray>& pluginsData)
{
    QVariantMap dict;
    AppModel::saveFileVersionToFile(&dict);
    appModel.saveAppModel(&dict);
    prefsModel.savePrefsModel(&dict);
    // Without a value the key is left out altogether, which the check accepts. An empty byte array
    // is still written, and then has to decode like other data.
    if (pluginsData)
        dict.insert(PluginsKey, *pluginsData);
    return dict;
}

std::optional<QVariantMap> SettingsBackupFile::readBackupFile(const QString& path, QString* errorKey)
{
    auto refuse = [errorKey](const QString& key) -> std::optional<QVariantMap> {
        if (errorKey)
            *errorKey = key;
        return std::nullopt;
    };
    const QFileInfo info(path);
    // isFile is false for a missing path and for a folder. The size is tested before a byte is
    // read, and the reader is given the same limit again.
    if (!info.isFile() || info.size() > kMaxFileBytes)
        return refuse(ErrNotSettingsBackupFile);
    const std::optional<QVariant> value = plist::readFile(path, nullptr, kMaxFileBytes, kMaxValues);
    if (!value || plist::kindOf(*value) != Kind::Dict)
        return refuse(ErrNotSettingsBackupFile);
    const QVariantMap dict = value->toMap();
    const QString key = checkBackupDictionary(dict);
    if (!key.isEmpty())
        return refuse(key);
    // Cleared on success, so that a key from an earlier attempt does not linger in the caller's
    // string.
    if (errorKey)
        errorKey->clear();
    return dict;
}

QString SettingsBackupFile::checkBackupDictionary(const QVariantMap& dict)
{
    // The version first: a backup of another version is named as such, whatever else it holds.
    const QVariant version = dict.value(AppModel::FileVerKey);
    // The range test must come before the cast to 32 bits: 4294967297 would be cut down to 1 and
    // pass for version 1.
    if (plist::kindOf(version) != Kind::Integer || !isWithin(version, 1, UINT32_MAX)
        || quint32(plist::toInt(version).value_or(0)) != AppModel::currentFileVersion())
        return ErrNotGetSetting;

    // All three lists must be present, though each may be empty.
    if (!isAcceptablePresetList(dict, AppModel::InputModel_DictListKey, isAcceptableInput)
        || !isAcceptablePresetList(dict, AppModel::OutputModel_DictListKey, isAcceptableOutput)
        || !isAcceptablePresetList(dict, AppModel::JobModel_DictListKey, isAcceptableJob))
        return ErrNotSettingsBackupFile;
    if (plist::kindOf(dict.value(AppModel::MainTopDispTypeKey)) != Kind::Integer
        || !isWithin(dict.value(AppModel::MainTopDispTypeKey), 0, 2))
        return ErrNotSettingsBackupFile;
    // These sizes and the display type above are required and must be true integers; isWithin
    // alone would leave the kind to what toInt accepts.
    for (const QString& key : {AppModel::Input_PanelSizeTypeKey, AppModel::Output_PanelSizeTypeKey,
                               AppModel::Job_PanelSizeTypeKey}) {
        if (plist::kindOf(dict.value(key)) != Kind::Integer || !isWithin(dict.value(key), 0, 2))
            return ErrNotSettingsBackupFile;
    }
    // The plug-in list may be absent, but if present it must have the full form.
    if (dict.contains(AppModel::PluginInfoListKey) && !isAcceptablePluginInfoList(dict.value(AppModel::PluginInfoListKey)))
        return ErrNotSettingsBackupFile;
    for (const QString& key : {PrefsModel::IsVYNResidingKey, PrefsModel::IsShowPlugInScanKey,
                               PrefsModel::IsHideAppStartFromButtonKey}) {
        if (plist::kindOf(dict.value(key)) != Kind::Bool)
            return ErrNotSettingsBackupFile;
    }
    // Keys of a later edition may be plain values; nothing else may nest.
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        // The four lists named here have been checked in depth above. A container under another
        // key has not, so it refuses the whole file; a new nested setting needs its own check and
        // an exception here.
        const Kind kind = plist::kindOf(it.value());
        if ((kind == Kind::Array || kind == Kind::Dict) && it.key() != AppModel::InputModel_DictListKey
            && it.key() != AppModel::OutputModel_DictListKey && it.key() != AppModel::JobModel_DictListKey
            && it.key() != AppModel::PluginInfoListKey)
            return ErrNotSettingsBackupFile;
    }
    if (dict.contains(PrefsModel::BackupFilePathKey)) {
        const QVariant folder = dict.value(PrefsModel::BackupFilePathKey);
        // Only the form is tested: the folder may be empty or absent from this machine.
        if (plist::kindOf(folder) != Kind::String || hasControlCharacter(folder.toString()))
            return ErrNotSettingsBackupFile;
    }
    if (dict.contains(PluginsKey)) {
        const QVariant data = dict.value(PluginsKey);
        if (plist::kindOf(data) != Kind::Data)
            return ErrNotSettingsBackupFile;
        // The store's values count against the same bound as the file's.
        const qint64 left = kMaxValues - valuesIn(dict, kMaxValues);
        if (left <= 0)
            return ErrNotSettingsBackupFile;
        // Decoded only to be judged; the result is dropped and the dictionary keeps the bytes. The
        // remaining count limits the decoding itself, so an oversized store need not be fully
        // built before it is refused.
        const std::optional<QVariant> store = archiver::decode(data.toByteArray(), left);
        if (!store || plist::kindOf(*store) != Kind::Dict || !isPlainValue(*store, 0))
            return ErrNotSettingsBackupFile;
    }
    // An empty key means that the dictionary passed; readBackupFile tests for just that.
    return QString();
}
