/*
 * Holds the application's settings: the input, output and job presets, the panel sizes and the
 * plug-in list, and moves them between memory, a property-list dictionary and the user defaults.
 * Reading prefers stored presets and falls back to those bundled with the application, leaving out
 * the ones whose plug-in is not installed. A fallback that could not be read is remembered, so
 * that saving does not put an empty list in its place. The lists and these marks are shared under
 * one mutex, which the accessors take themselves. The version check at the end empties outdated
 * defaults and belongs before the first read of them.
 */
#include "AppModel.h"

#include <Bundle.h>
#include <PlistValue.h>
#include <PropertyList.h>
#include <UserDefaults.h>
#include <VynUtilsMethod.h>

#include <atomic>

// Most of these strings are keys in saved settings, so changing one makes the values already
// stored under it unreachable. The Preset_ names are resource files in the bundle instead.
const QString AppModel::MainTopDispTypeKey = QStringLiteral("App_MainTopDispTypeKey");
const QString AppModel::InputModel_DictListKey = QStringLiteral("App_InputModel_DictListKey");
const QString AppModel::OutputModel_DictListKey = QStringLiteral("App_OutputModel_DictListKey");
const QString AppModel::JobModel_DictListKey = QStringLiteral("App_JobModel_DictListKey");
const QString AppModel::Input_PanelSizeTypeKey = QStringLiteral("App_Input_PanelSizeTypeKey");
const QString AppModel::Output_PanelSizeTypeKey = QStringLiteral("App_Output_PanelSizeTypeKey");
const QString AppModel::Job_PanelSizeTypeKey = QStringLiteral("App_Job_PanelSizeTypeKey");
const QString AppModel::PluginInfoListKey = QStringLiteral("App_pluginInfoListKey");
const QString AppModel::Plugin_IsValid_Key = QStringLiteral("Plugin_IsValid_Key");
const QString AppModel::Plugin_Object_Key = QStringLiteral("Plugin_Object_Key");
const QString AppModel::FileVerKey = QStringLiteral("FileVerKey");
const QString AppModel::CurrentFileVersionInfoKey = QStringLiteral("QVCurrentFileVersion");
const QString AppModel::Preset_InputList = QStringLiteral("Preset_InputList");
const QString AppModel::Preset_OutputList = QStringLiteral("Preset_OutputList");
const QString AppModel::Preset_JobList = QStringLiteral("Preset_JobList");
const QString AppModel::PresetListType = QStringLiteral("plist");

namespace {

// Keeps the low 32 bits and drops the rest without clamping: 4294967297 becomes 1, and 4294967295
// becomes -1.
qint32 low32(qint64 v)
{
    return static_cast<qint32>(static_cast<quint32>(v));
}

// An output dictionary that names a plug-in which is not installed.
bool namesMissingPlugin(const QVariant& output, const QStringList& pluginNames)
{
    // What is not a dictionary names no plug-in, so it is not counted as missing here; the same
    // goes for an output with an empty plug-in ID.
    if (plist::kindOf(output) != plist::Kind::Dict)
        return false;
    const QString id = plist::readString(output.toMap(), OutputModel::PluginIDKey);
    return !id.isEmpty() && !pluginNames.contains(id, Qt::CaseSensitive);
}

// The single key of a plug-in list entry, or a null string when the entry is not a
// dictionary with exactly one key.
QString singleKey(const QVariant& entry)
{
    if (plist::kindOf(entry) != plist::Kind::Dict)
        return QString();
    const QVariantMap map = entry.toMap();
    // Callers test for the null string with isNull(), which tells a malformed entry from a key
    // that is merely empty.
    return map.size() == 1 ? map.firstKey() : QString();
}

// A list stored with more presets than a list may hold (edited by hand, or written by a
// version without the limit) keeps its first ones.
QVariantList atMostMaxPresets(const QVariantList& list)
{
    return list.size() > AppModel::kMaxPresetCount ? list.mid(0, AppModel::kMaxPresetCount) : list;
}

// Process-wide state: the first is set once the defaults have been checked and is never reset
// here, the second caches the version, with 0 meaning not known yet.
std::atomic<bool> sIsCheckDiff{false};
std::atomic<quint32> sFileVersion{0};

}  // namespace

AppModel::AppModel() = default;

// A given dictionary is read in place of the user defaults, not on top of them: keys it lacks fall
// back to member defaults and bundled presets. Only the null case also selects a bundled preset.
std::shared_ptr<AppModel> AppModel::initWithAppModelDict(const QVariantMap* dict)
{
    auto model = std::make_shared<AppModel>();
    if (dict)
        model->readFrom(*dict, false);
    else
        model->readFrom(UserDefaults::standard().dictionaryRepresentation(), true);
    return model;
}

void AppModel::readFrom(const QVariantMap& source, bool isFromDefaults)
{
    // The member's present value is the fallback, so a missing key leaves it as it was. The panel
    // sizes below work the same way.
    mMainTopDispType = low32(plist::readInt(source, MainTopDispTypeKey, mMainTopDispType));
    const QStringList pluginNames = VynUtilsMethod::pluginNameList();

    // A stored array wins even when it is empty, so a user who deleted all presets does not get
    // the bundled ones back.
    if (const auto stored = plist::readArray(source, InputModel_DictListKey)) {
        setInputModel_List(InputModel::modelListFromDictList(atMostMaxPresets(*stored)));
    } else {
        const auto bundled = readBundlePresetList(Preset_InputList);
        QList<InputModelPtr> inputs = InputModel::modelListFromDictList(bundled.value_or(QVariantList()));
        PanelModel::loadLocalizedTitle(inputs);
        // On a start without stored presets the last bundled input is selected, so that the list
        // does not open without a selection.
        if (isFromDefaults && !inputs.isEmpty())
            inputs.last()->setIsSelected(true);
        setInputModel_List(inputs);
        // The mark is set after the setter because the setter clears it. The lock too must come
        // after, since the setter takes the same non-recursive mutex and would deadlock inside it.
        std::lock_guard<std::mutex> guard(mLock);
        mIsInputListFromBrokenBundle = !bundled;
    }

    if (const auto stored = plist::readArray(source, OutputModel_DictListKey)) {
        setOutputModel_List(OutputModel::modelListFromDictList(atMostMaxPresets(*stored)));
    } else {
        const auto bundled = readBundlePresetList(Preset_OutputList);
        // Filtering works on the raw dictionaries, before models are made, so no model is built
        // for a plug-in that is absent. Stored outputs above are not filtered.
        QList<OutputModelPtr> outputs = OutputModel::modelListFromDictList(
            outputDictListWithInstalledPlugins(bundled.value_or(QVariantList()), pluginNames));
        PanelModel::loadLocalizedTitle(outputs);
        if (isFromDefaults && !outputs.isEmpty())
            outputs.last()->setIsSelected(true);
        setOutputModel_List(outputs);
        std::lock_guard<std::mutex> guard(mLock);
        mIsOutputListFromBrokenBundle = !bundled;
    }

    if (const auto stored = plist::readArray(source, JobModel_DictListKey)) {
        setJobModel_List(JobModel::modelListFromDictList(atMostMaxPresets(*stored)));
    } else {
        const auto bundled = readBundlePresetList(Preset_JobList);
        // Jobs follow the same path as outputs, but none of them is selected afterwards.
        QList<JobModelPtr> jobs = JobModel::modelListFromDictList(
            jobDictListWithInstalledPlugins(bundled.value_or(QVariantList()), pluginNames));
        PanelModel::loadLocalizedTitle(jobs);
        setJobModel_List(jobs);
        std::lock_guard<std::mutex> guard(mLock);
        mIsJobListFromBrokenBundle = !bundled;
    }

    mInput_PanelSizeType = low32(plist::readInt(source, Input_PanelSizeTypeKey, mInput_PanelSizeType));
    mOutput_PanelSizeType = low32(plist::readInt(source, Output_PanelSizeTypeKey, mOutput_PanelSizeType));
    mJob_PanelSizeType = low32(plist::readInt(source, Job_PanelSizeTypeKey, mJob_PanelSizeType));

    if (const auto stored = plist::readArray(source, PluginInfoListKey))
        setPluginInfoList(*stored);
}

void AppModel::writeTo(QVariantMap& dict) const
{
    dict.insert(MainTopDispTypeKey, plist::intValue(mMainTopDispType));
    // A list whose bundled presets could not be read is left out, and its key in dict stays
    // untouched. Writing the empty list would make the next read take it as stored and never try
    // the bundle again.
    const QStringList broken = brokenBundlePresetLists();
    if (!broken.contains(Preset_InputList))
        dict.insert(InputModel_DictListKey, InputModel::dictListFromModelList(inputModel_List()));
    if (!broken.contains(Preset_OutputList))
        dict.insert(OutputModel_DictListKey, OutputModel::dictListFromModelList(outputModel_List()));
    if (!broken.contains(Preset_JobList))
        dict.insert(JobModel_DictListKey, JobModel::dictListFromModelList(jobModel_List()));
    dict.insert(Input_PanelSizeTypeKey, plist::intValue(mInput_PanelSizeType));
    dict.insert(Output_PanelSizeTypeKey, plist::intValue(mOutput_PanelSizeType));
    dict.insert(Job_PanelSizeTypeKey, plist::intValue(mJob_PanelSizeType));
    dict.insert(PluginInfoListKey, persistentPluginInfoList(pluginInfoList()));
}

void AppModel::saveAppModel(QVariantMap* dict) const
{
    if (dict) {
        writeTo(*dict);
        return;
    }
    // All values are collected first and handed to the defaults in one call.
    QVariantMap values;
    writeTo(values);
    UserDefaults::standard().setObjects(values);
}

// Reduces each entry to its ID and valid flag. Anything else in the entry, such as a value under
// Plugin_Object_Key, is left out, and malformed entries are skipped without stopping the rest.
QVariantList AppModel::persistentPluginInfoList(const QVariantList& pluginInfoList)
{
    QVariantList saved;
    for (const QVariant& entry : pluginInfoList) {
        const QString id = singleKey(entry);
        if (id.isNull())
            continue;
        const QVariant info = entry.toMap().value(id);
        if (plist::kindOf(info) != plist::Kind::Dict)
            continue;
        const auto flag = plist::toBool(info.toMap().value(Plugin_IsValid_Key));
        if (!flag)
            continue;  // no valid flag (or one of the wrong kind): not saved
        saved.append(QVariantMap{{id, QVariantMap{{Plugin_IsValid_Key, plist::boolValue(*flag)}}}});
    }
    return saved;
}

// Takes over the restored presets and sizes whole, but of the plug-ins only the valid flags. The
// live plug-in list decides which plug-ins exist: one known only to the restored model is ignored,
// and one known only to the live model keeps its flag. The preset lists hold pointers, so both
// models refer to the same preset objects afterwards.
void AppModel::loadDataByRestore(const AppModel* restored, AppModel* live)
{
    if (!restored || !live || restored == live)
        return;
    live->mMainTopDispType = restored->mMainTopDispType;
    live->setInputModel_List(restored->inputModel_List());
    live->setOutputModel_List(restored->outputModel_List());
    live->setJobModel_List(restored->jobModel_List());
    live->mInput_PanelSizeType = restored->mInput_PanelSizeType;
    live->mOutput_PanelSizeType = restored->mOutput_PanelSizeType;
    live->mJob_PanelSizeType = restored->mJob_PanelSizeType;

    const QVariantList restoredPlugins = restored->pluginInfoList();
    QVariantList livePlugins = live->pluginInfoList();
    // The loop edits a copy of the list through references; the live model sees the changes only
    // when the copy is set at the end.
    for (QVariant& entry : livePlugins) {
        const QString id = singleKey(entry);
        if (id.isNull())
            continue;
        QVariantMap entryMap = entry.toMap();
        const QVariant infoValue = entryMap.value(id);
        if (plist::kindOf(infoValue) != plist::Kind::Dict)
            continue;
        QVariantMap info = infoValue.toMap();
        if (!info.contains(Plugin_IsValid_Key))
            continue;
        for (const QVariant& saved : restoredPlugins) {
            if (plist::kindOf(saved) != plist::Kind::Dict || !saved.toMap().contains(id))
                continue;
            const QVariant value = saved.toMap().value(id);
            bool flag = true;  // a saved entry without a flag makes the plug-in valid
            if (plist::kindOf(value) == plist::Kind::Dict)
                flag = plist::readBool(value.toMap(), Plugin_IsValid_Key, true);
            // Only the flag is replaced, the other values of the live entry survive: a live
            // {valid: true, object: X} with a saved {valid: false} becomes {valid: false, object:
            // X}. The first saved entry with the ID decides.
            info.insert(Plugin_IsValid_Key, plist::boolValue(flag));
            entryMap.insert(id, info);
            entry = entryMap;
            break;
        }
    }
    live->setPluginInfoList(livePlugins);
}

// For callers that need not tell an unreadable list from an empty one.
QVariantList AppModel::bundlePresetList(const QString& name)
{
    return readBundlePresetList(name).value_or(QVariantList());
}

// No value means the resource is absent, unreadable, not an array, or empty. An empty bundled list
// counts as broken, so a returned list has at least one entry.
std::optional<QVariantList> AppModel::readBundlePresetList(const QString& name)
{
    const QString path = Bundle::main().pathForResource(name, PresetListType);
    if (path.isEmpty())
        return std::nullopt;
    const auto value = plist::readFile(path);
    if (!value || plist::kindOf(*value) != plist::Kind::Array || value->toList().isEmpty())
        return std::nullopt;
    return value->toList();
}

QStringList AppModel::brokenBundlePresetLists() const
{
    // One lock covers all three marks, so the names describe a single moment.
    std::lock_guard<std::mutex> guard(mLock);
    QStringList names;
    if (mIsInputListFromBrokenBundle)
        names << Preset_InputList;
    if (mIsOutputListFromBrokenBundle)
        names << Preset_OutputList;
    if (mIsJobListFromBrokenBundle)
        names << Preset_JobList;
    return names;
}

QVariantList AppModel::outputDictListWithInstalledPlugins(const QVariantList& outputDicts,
                                                          const QStringList& pluginNames)
{
    QVariantList kept = outputDicts;
    // Going from the back, a removal shifts only entries that were already checked.
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        if (namesMissingPlugin(kept.at(i), pluginNames))
            kept.removeAt(i);
    }
    return kept;
}

// Keeps a job when at least one of its outputs is usable, and keeps it unchanged: with one
// installed and one missing plug-in it still lists both outputs, with only the missing one it
// goes. A job that is not a dictionary or has no outputs goes too.
QVariantList AppModel::jobDictListWithInstalledPlugins(const QVariantList& jobDicts, const QStringList& pluginNames)
{
    QVariantList kept = jobDicts;
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const QVariant& job = kept.at(i);
        QVariantList usable;
        if (plist::kindOf(job) == plist::Kind::Dict) {
            usable = outputDictListWithInstalledPlugins(
                plist::readArray(job.toMap(), JobModel::JobOutputModel_DictListKey).value_or(QVariantList()),
                pluginNames);
        }
        // The reference job points into kept and is not valid after the removal, so nothing may
        // use it past this line.
        if (usable.isEmpty())
            kept.removeAt(i);
    }
    return kept;
}

// Returns a copy of the list, so a caller can iterate while another thread sets a new one. The
// preset objects behind the pointers are still shared and not covered by the lock.
QList<InputModelPtr> AppModel::inputModel_List() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mInputModel_List;
}

void AppModel::setInputModel_List(const QList<InputModelPtr>& list)
{
    // Declared before the guard so that it is destroyed after the unlock: the swap leaves the
    // previous list here, and its models are released without holding mLock.
    QList<InputModelPtr> old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mInputModel_List.swap(old);
    // An explicitly set list is worth saving, whatever its origin, so the mark goes in the same
    // locked step.
    mIsInputListFromBrokenBundle = false;
}

QList<OutputModelPtr> AppModel::outputModel_List() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mOutputModel_List;
}

void AppModel::setOutputModel_List(const QList<OutputModelPtr>& list)
{
    // Same order as in setInputModel_List: copy first, then lock and swap, and the old outputs are
    // released after the unlock.
    QList<OutputModelPtr> old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mOutputModel_List.swap(old);
    mIsOutputListFromBrokenBundle = false;
}

QList<JobModelPtr> AppModel::jobModel_List() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mJobModel_List;
}

void AppModel::setJobModel_List(const QList<JobModelPtr>& list)
{
    // Again declared ahead of the guard, to let the old jobs go outside the lock.
    QList<JobModelPtr> old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mJobModel_List.swap(old);
    mIsJobListFromBrokenBundle = false;
}

QVariantList AppModel::pluginInfoList() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mPluginInfoList;
}

void AppModel::setPluginInfoList(const QVariantList& list)
{
    QVariantList old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mPluginInfoList.swap(old);
}

// ---- Settings version ----

quint32 AppModel::currentFileVersion()
{
    const quint32 cached = sFileVersion.load();
    if (cached != 0)
        return cached;
    const auto value = plist::toInt(VynUtilsMethod::objectFromInfoDict(CurrentFileVersionInfoKey));
    const quint32 version = value ? static_cast<quint32>(*value) : 0;
    // A version that could not be read is not cached, so the next call looks it up again.
    if (version != 0)
        sFileVersion.store(version);
    return version;
}

// A null dictionary and a missing key both give 0, which callers cannot tell apart.
quint32 AppModel::loadFileVersionFromFile(const QVariantMap* dict)
{
    if (!dict)
        return 0;
    return static_cast<quint32>(plist::readInt(*dict, FileVerKey, 0));
}

void AppModel::saveFileVersionToFile(QVariantMap* dict)
{
    const QVariant version = plist::intValue(currentFileVersion());
    if (dict)
        dict->insert(FileVerKey, version);
    else
        UserDefaults::standard().setObject(FileVerKey, version);
}

bool AppModel::removeDomainIfVersionDiffers(UserDefaults& defaults, quint32 currentVersion)
{
    // Defaults without a stored version count as different too, so they are emptied just like
    // those of another version.
    const auto stored = plist::toInt(defaults.objectForKey(FileVerKey));
    if (stored && static_cast<quint32>(*stored) == currentVersion)
        return false;
    // Old and new forms of the keys must never mix: everything of the domain goes.
    defaults.removePersistentDomain();
    return true;
}

void AppModel::checkAppPlistIfDiffRemove()
{
    // The exchange lets exactly one call through, even when several threads arrive together. The
    // others return at once, without waiting for the first to finish.
    if (sIsCheckDiff.exchange(true))
        return;
    UserDefaults& defaults = UserDefaults::standard();
    const quint32 version = currentFileVersion();
    // The answer is not needed: the version is attached to later writes whether or not the domain
    // was emptied. The removal has to come first, so that the attached version describes only keys
    // that were kept or written under it.
    removeDomainIfVersionDiffers(defaults, version);
    // From here on the domain holds this version's keys: every write says so, not only
    // the quit's, or a file left by a crash would be taken for a foreign one and emptied.
    defaults.setEntryOfEveryWrite(FileVerKey, plist::intValue(version));
}
