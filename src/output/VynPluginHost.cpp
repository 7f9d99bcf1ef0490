/*
 * Loads output plug-ins from the installed folder, keeps them in the app model's info list and
 * hands finished files to them. That list is the shared state: each entry maps one plug-in ID to
 * its valid flag and live object. setupPluginInfoList fills it first; checkPluginAndSetup then
 * builds the menus and clears IDs that no longer apply. Calls to plug-in functions run inside
 * guarded, which turns an exception into a fallback value. For editing, setupEditingPluginInfoList
 * attaches working copies to the outputs, and deleteDisusedPluginID removes them afterwards.
 */
#include "VynPluginHost.h"

#include "VynPluginException.h"

#include <Bundle.h>
#include <PlistValue.h>
#include <UserDefaults.h>
#include <VynException.h>
#include <VynUtilsMethod.h>
#include <WholeModel.h>

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

// The two keys of an editing entry: a model with default values, and a copy of it to work on.
const QString VynPluginHost::Plugin_Def_OutputModel_Key = QStringLiteral("Plugin_Def_OutputModel_Key");
const QString VynPluginHost::Plugin_Mod_OutputModel_Key = QStringLiteral("Plugin_Mod_OutputModel_Key");
// The key of the editing entry for an output without a plug-in; clearExceptTargetFileFormatType
// uses it when the plug-in ID is empty.
const QString VynPluginHost::FileOutputEditingID = QStringLiteral("-1");
const QString VynPluginHost::PluginsKey = QStringLiteral("Plugins");

namespace {

const QString kPluginExtension = QStringLiteral(".plugin");

// Plug-in code is not ours: whatever it throws stays on its side of the seam.
template <class Fn, class R>
R guarded(Fn&& fn, R fallback)
{
    // Choose a fallback the caller can tell from a real answer, such as an empty optional where
    // every number is a possible result. Functions without a result are wrapped in a lambda that
    // returns true.
    try {
        return fn();
    } catch (...) {
        return fallback;
    }
}

QVariantMap pluginsStore()
{
    // A missing value or one that is not a dictionary counts as an empty store, so callers can
    // look up and insert without a test.
    const QVariant store = UserDefaults::standard().objectForKey(VynPluginHost::PluginsKey);
    return plist::kindOf(store) == plist::Kind::Dict ? store.toMap() : QVariantMap();
}

// Gives a plug-in its own part of the settings store, found by its ID. It caches nothing: each
// read goes to UserDefaults, so settings replaced by loadPluginsData are seen by the next call.
class PluginServices : public VynPluginHostServices {
public:
    PluginServices(const QString& pluginID, const QString& bundlePath) : mID(pluginID), mPath(bundlePath) {}

    QVariantMap pluginSettings() const override
    {
        const QVariant own = pluginsStore().value(mID);
        return plist::kindOf(own) == plist::Kind::Dict ? own.toMap() : QVariantMap();
    }
    void setPluginSettings(const QVariantMap& settings) override
    {
        // The store is a single value, so it is read, changed and written back whole; the settings
        // of the other plug-ins travel along unchanged.
        QVariantMap store = pluginsStore();
        store.insert(mID, settings);
        UserDefaults::standard().setObject(VynPluginHost::PluginsKey, store);
    }
    QString pluginID() const override { return mID; }
    QString bundlePath() const override { return mPath; }

private:
    QString mID;
    QString mPath;
};

// One created plug-in object with the services it was given; the object goes first.
struct LoadedPlugin {
    // The plug-in gets this as a raw pointer when it is created, so the services must outlive the
    // object.
    std::unique_ptr<PluginServices> services;
    std::unique_ptr<VynPluginProtocol> object;
    ~LoadedPlugin() { object.reset(); }
};

// <folder>/<Name>.plugin/Contents/bin/<Name>.so, created and connected; null when any
// step fails. The library is never closed: a plug-in's code may have left pointers to
// itself in Qt (meta-objects, resources), so it stays mapped for the process.
VynPluginPtr loadPlugin(const QString& folder, const QString& name)
{
    // Cuts the extension by its length: "Mail.plugin" gives "Mail", and the library is then
    // Mail.plugin/Contents/bin/Mail.so.
    const QString stem = name.left(name.size() - kPluginExtension.size());
    const QString bundlePath = folder + QLatin1Char('/') + name;
    const QString libraryPath = bundlePath + QStringLiteral("/Contents/bin/") + stem + QStringLiteral(".so");
    if (stem.isEmpty() || !QFileInfo(bundlePath).isDir() || !QFileInfo(libraryPath).isFile())
        return {};
    // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a
    // later call. RTLD_LOCAL keeps its symbols from being used to resolve those of libraries
    // loaded later, so plug-ins may export the same names.
    void* handle = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {};
    const auto version = reinterpret_cast<VynPluginInterfaceVersionFunc>(::dlsym(handle, kVynPluginInterfaceVersionSymbol));
    const auto create = reinterpret_cast<VynPluginCreateFunc>(::dlsym(handle, kVynPluginCreateSymbol));
    if (!version || !create)
        return {};
    // Checked before an object is created, because calling virtual methods across different
    // interface versions would be undefined. The fallback -1 makes a version function that throws
    // count as a mismatch.
    if (guarded([&] { return version(); }, -1) != VYN_PLUGIN_INTERFACE_VERSION)
        return {};

    auto loaded = std::make_shared<LoadedPlugin>();
    loaded->services = std::make_unique<PluginServices>(name, bundlePath);
    loaded->object.reset(guarded([&] { return create(loaded->services.get()); }, static_cast<VynPluginProtocol*>(nullptr)));
    if (!loaded->object)
        return {};
    // When connect throws, leaving here destroys the object and then its services, and the plug-in
    // is treated as not loaded.
    if (!guarded([&] { loaded->object->connect(); return true; }, false))
        return {};
    // Points at the plug-in object but shares ownership of the whole LoadedPlugin, so the services
    // live until the last copy of this pointer is gone.
    return VynPluginPtr(loaded, loaded->object.get());
}

// The identifier of an entry that has exactly one key, else a null string.
QString singleKey(const QVariant& entry)
{
    if (plist::kindOf(entry) != plist::Kind::Dict)
        return QString();
    const QVariantMap map = entry.toMap();
    // Entries with no key or with several are malformed. The null string marks them, and callers
    // skip them by testing isNull or by comparing with a real ID.
    return map.size() == 1 ? map.firstKey() : QString();
}

std::optional<QVariantMap> infoOf(const QVariant& entry)
{
    // The map returned is a copy. Whoever changes it must put it back into the list, as
    // switchIsValidInPluginInfoList does.
    const QString id = singleKey(entry);
    if (id.isNull())
        return std::nullopt;
    const QVariant info = entry.toMap().value(id);
    if (plist::kindOf(info) != plist::Kind::Dict)
        return std::nullopt;
    return info.toMap();
}

VynPluginPtr objectOf(const QVariantMap& info)
{
    // Gives a null pointer when the key is missing or holds something else, since QVariant then
    // returns a default value.
    return info.value(AppModel::Plugin_Object_Key).value<VynPluginPtr>();
}

// Gathers the outputs of the app, of each of its jobs and of the job being edited, if there is
// one. Null outputs and duplicates are passed on, so callers test each pointer.
QList<OutputModelPtr> outputsInUse(const AppModelPtr& appModel, const JobModelPtr& workingJob)
{
    QList<OutputModelPtr> outputs;
    if (appModel) {
        outputs = appModel->outputModel_List();
        for (const JobModelPtr& job : appModel->jobModel_List()) {
            if (job)
                outputs += job->jobOutputModel_List();
        }
    }
    if (workingJob)
        outputs += workingJob->jobOutputModel_List();
    return outputs;
}

OutputModelPtr editingCopy(const OutputModelPtr& outputModel, const QString& pluginID, const QString& key)
{
    if (!outputModel || pluginID.isEmpty())
        return nullptr;
    // The first entry with this ID decides, even if its info is unusable; the result is then null.
    for (const QVariant& entry : outputModel->tmpEditingPluginInfoList()) {
        if (singleKey(entry) != pluginID)
            continue;
        const auto info = infoOf(entry);
        return info ? info->value(key).value<OutputModelPtr>() : nullptr;
    }
    return nullptr;
}

const QStringList& allFileTypes()
{
    // The order matters: the position in this list is used as the file format value, so "pdf" is 0
    // and "tiff" is 1. A new type must be placed where its format value says.
    static const QStringList types{QStringLiteral("pdf"), QStringLiteral("tiff"), QStringLiteral("jpg"),
                                   QStringLiteral("png")};
    return types;
}

qint32 fileFormatTypeOfExtension(const QString& extension)
{
    // An extension that is not in the list falls back to PDF.
    const qsizetype i = allFileTypes().indexOf(extension);
    return i < 0 ? OutputModel::FileFormat_PDF : static_cast<qint32>(i);
}

}  // namespace

VynPluginHost::VynPluginHost() = default;
VynPluginHost::~VynPluginHost() = default;

QVariantList VynPluginHost::infoList() const
{
    // Without an app model the list is empty, so the lookups built on it find nothing and need no
    // test of their own.
    return mAppModel ? mAppModel->pluginInfoList() : QVariantList();
}

// ---- Loading ----

void VynPluginHost::setupPluginInfoList()
{
    if (!mAppModel)
        return;
    const QString folder = VynUtilsMethod::installedPluginPath();
    QVariantList fresh;
    for (const QString& name : VynUtilsMethod::pluginNameList()) {
        const VynPluginPtr object = loadPlugin(folder, name);
        // A plug-in that fails to load gets no entry. It is then missing from the menus, and
        // checkAllOutputModelByPlugin treats its ID as not installed.
        if (!object)
            continue;
        QVariantMap info{{AppModel::Plugin_IsValid_Key, plist::boolValue(true)}};
        // Takes over the entry from the list still in place, so a plug-in switched off stays off
        // after loading again. A flag that cannot be read counts as valid.
        if (const auto saved = pluginSubInfoWithPluginID(name); saved && saved->contains(AppModel::Plugin_IsValid_Key)) {
            info = *saved;
            const bool flag = plist::toBool(saved->value(AppModel::Plugin_IsValid_Key)).value_or(true);
            info.insert(AppModel::Plugin_IsValid_Key, plist::boolValue(flag));
        }
        // Must come after the saved info is copied, or the old object would replace the new one.
        info.insert(AppModel::Plugin_Object_Key, QVariant::fromValue(object));
        fresh.append(QVariantMap{{name, info}});
    }
    // Set only after the loop, because the loop reads the saved flags from the old list.
    mAppModel->setPluginInfoList(fresh);
}

void VynPluginHost::checkPluginAndSetup()
{
    // Expects setupPluginInfoList to have run. The menu is rebuilt first, as the loop below
    // enables its items and adds formats to it.
    const QStringList ids = pluginIDList();
    if (mHooks.remakeOutputTypeMenu)
        mHooks.remakeOutputTypeMenu(ids);
    for (const QString& id : ids) {
        const auto info = pluginSubInfoWithPluginID(id);
        const bool isValid = info ? plist::toBool(info->value(AppModel::Plugin_IsValid_Key)).value_or(true) : true;
        // Called even when the flag does not change, so that the new menu items get the matching
        // state.
        switchIsValidInPluginInfoList(id, isValid);
        if (const auto types = supportedFileTypeValueList(id); types && mHooks.addFileFormatMenu)
            mHooks.addFileFormatMenu(*types, id);
    }
    // Comes last, when every flag has been written back, since it decides by those flags.
    checkAllOutputModelByPlugin();
}

// ---- Lookups ----

std::optional<QVariantMap> VynPluginHost::pluginSubInfoWithPluginID(const QString& pluginID) const
{
    for (const QVariant& entry : infoList()) {
        // Malformed entries have a null key, so without the second test a null ID would match
        // them.
        if (singleKey(entry) == pluginID && !pluginID.isNull()) {
            if (const auto info = infoOf(entry))
                return info;
        }
    }
    return std::nullopt;
}

QStringList VynPluginHost::pluginIDList() const
{
    QStringList ids;
    for (const QVariant& entry : infoList()) {
        const QString id = singleKey(entry);
        if (!id.isNull())
            ids << id;
    }
    return ids;
}

int VynPluginHost::countOfPluginInfoList() const
{
    // Malformed entries are counted too, which keeps the indexes equal to positions in the list.
    // pluginIDList leaves them out, so its positions can differ from these indexes.
    return static_cast<int>(infoList().size());
}

QString VynPluginHost::pluginIDAtIndex(int index) const
{
    const QVariantList list = infoList();
    return (index >= 0 && index < list.size()) ? singleKey(list.at(index)) : QString();
}

VynPluginPtr VynPluginHost::pluginObjectAtIndex(int index) const
{
    const QVariantList list = infoList();
    if (index < 0 || index >= list.size())
        return nullptr;
    const auto info = infoOf(list.at(index));
    return info ? objectOf(*info) : nullptr;
}

int VynPluginHost::indexOfPluginInfoListByPluginID(const QString& pluginID) const
{
    if (pluginID.isNull())
        return -1;
    const QVariantList list = infoList();
    for (int i = 0; i < list.size(); ++i) {
        if (singleKey(list.at(i)) == pluginID)
            return i;
    }
    return -1;
}

VynPluginPtr VynPluginHost::pluginObjectByID(const QString& pluginID) const
{
    if (pluginID.isEmpty())
        return nullptr;
    const auto info = pluginSubInfoWithPluginID(pluginID);
    return info ? objectOf(*info) : nullptr;
}

QVariant VynPluginHost::valueForPluginIDWithType(const QString& pluginID, int type) const
{
    // Relies on the order of the enum: the text kinds up to PluginInfo_Icon come first, then the
    // yes-or-no kinds up to PluginInfo_ShowFileTypeSetting. A new kind has to go into the right
    // group and get its own case, or the default branch answers for it.
    if (type < PluginInfo_Name || type > PluginInfo_ShowFileTypeSetting)
        return QVariant();
    const VynPluginPtr plugin = pluginObjectByID(pluginID);
    if (!plugin)
        return QVariant();
    VynPluginProtocol* p = plugin.get();
    if (type <= PluginInfo_Icon) {
        const QString text = guarded(
            [&] {
                switch (type) {
                case PluginInfo_Name: return p->getName();
                case PluginInfo_Title: return p->getTitle();
                case PluginInfo_Description: return p->getDescription();
                case PluginInfo_Version: return p->getVersion();
                default: return p->getIcon();
                }
            },
            QString());
        // Copies the characters, so the result does not share memory with the plug-in's string. A
        // null string, also the fallback after an exception, becomes an invalid QVariant.
        return text.isNull() ? QVariant() : QVariant(QString(text.constData(), text.size()));
    }
    const auto flag = guarded(
        [&]() -> std::optional<bool> {
            switch (type) {
            case PluginInfo_ShowSettingButton: return p->getShowSettingButton();
            case PluginInfo_ShowCommonSettingButton: return p->getShowCommonSettingButton();
            case PluginInfo_IsExecutable: return p->getIsExecutable();
            case PluginInfo_ShowSettingSummary: return p->getShowSettingSummary();
            case PluginInfo_ShowFileNameSetting: return p->getShowFileNameSetting();
            default: return p->getShowFileTypeSetting();
            }
        },
        std::optional<bool>());
    // No answer gives an invalid QVariant, which callers can tell from a plain false.
    return flag ? plist::boolValue(*flag) : QVariant();
}

// ---- Valid switch and fall-back ----

void VynPluginHost::switchIsValidInPluginInfoList(const QString& pluginID, bool isValid)
{
    // The menus are told even when the plug-in has no entry; the index is then -1 and the title
    // empty.
    if (mHooks.setPluginMenuItemsEnabled) {
        PluginMenuItems items;
        items.pluginID = pluginID;
        items.index = indexOfPluginInfoListByPluginID(pluginID);
        items.title = valueForPluginIDWithType(pluginID, PluginInfo_Title).toString();
        items.jobTitles = bundleJobTitlesUsingPlugin(pluginID);
        mHooks.setPluginMenuItemsEnabled(items, isValid);
    }
    if (!mAppModel || pluginID.isNull())
        return;
    // This is a copy, so the changed entry takes effect only through setPluginInfoList below. Only
    // the first usable entry with this ID is changed.
    QVariantList list = mAppModel->pluginInfoList();
    for (QVariant& entry : list) {
        if (singleKey(entry) != pluginID)
            continue;
        auto info = infoOf(entry);
        if (!info)
            continue;
        info->insert(AppModel::Plugin_IsValid_Key, plist::boolValue(isValid));
        entry = QVariantMap{{pluginID, *info}};
        mAppModel->setPluginInfoList(list);
        return;
    }
}

void VynPluginHost::checkAllOutputModelByPlugin()
{
    if (!mAppModel)
        return;
    QStringList invalid;
    for (const QVariant& entry : mAppModel->pluginInfoList()) {
        const auto info = infoOf(entry);
        // Only a flag that clearly reads false counts. A missing or unreadable one leaves the
        // plug-in valid, as in checkPluginAndSetup.
        if (info && plist::toBool(info->value(AppModel::Plugin_IsValid_Key)) == std::optional<bool>(false))
            invalid << singleKey(entry);
    }
    const QStringList installed = pluginIDList();
    for (const OutputModelPtr& output : outputsInUse(mAppModel, nullptr)) {
        if (!output)
            continue;
        // The settings identifier stays: the plug-in may be switched valid again later.
        if (invalid.contains(output->pluginID()))
            output->setPluginID(QString(QLatin1String("")));
        // Read again, because the step above may just have emptied it. This second test catches
        // IDs whose plug-in is no longer in the list.
        const QString id = output->pluginID();
        if (!id.isEmpty() && !installed.contains(id))
            output->setPluginID(QString(QLatin1String("")));
    }
    if (mHooks.reloadPresetPanels)
        mHooks.reloadPresetPanels();
}

// ---- File formats ----

std::optional<QStringList> VynPluginHost::supportedFileTypeList(const QString& pluginID) const
{
    QStringList types = allFileTypes();
    // An unknown or empty ID, as for plain file output, gets all types.
    const VynPluginPtr plugin = pluginObjectByID(pluginID);
    if (!plugin)
        return types;
    // Runs from the end, so that removing a type does not shift those still to be asked about.
    for (qsizetype i = types.size() - 1; i >= 0; --i) {
        // Asked afresh for every type: a plug-in that leaves the answer alone for a type
        // does not take it, whatever it said about the type before.
        bool enabled = false;
        // The answer is taken from the flag; the returned code is not looked at.
        guarded([&] { return plugin->isSupportedFileType(types.at(i), &enabled); }, qint32(-1));
        if (!enabled)
            types.removeAt(i);
    }
    // No type left is reported as no value, so a list that is returned always has a first element.
    // setupEditingPluginInfoList depends on that.
    if (types.isEmpty())
        return std::nullopt;
    return types;
}

std::optional<QList<qint32>> VynPluginHost::supportedFileTypeValueList(const QString& pluginID) const
{
    const auto types = supportedFileTypeList(pluginID);
    if (!types)
        return std::nullopt;
    QList<qint32> values;
    for (const QString& t : *types)
        values << fileFormatTypeOfExtension(t);
    return values;
}

// ---- Editing copies ----

void VynPluginHost::setupEditingPluginInfoList(const QList<OutputModelPtr>& outputModels) const
{
    struct Kind {
        QString id;
        qint32 fileFormatType;
    };
    // Built once before the outputs are visited, so each plug-in is asked for its file types once
    // and not once per output. With three plug-ins every output gets four entries, the first for
    // output without a plug-in.
    QList<Kind> kinds{{FileOutputEditingID, OutputModel::FileFormat_PDF}};
    const int count = countOfPluginInfoList();
    for (int i = 0; i < count; ++i) {
        const QString id = pluginIDAtIndex(i);
        if (id.isNull())
            continue;
        const auto types = supportedFileTypeValueList(id);
        // Starts with the first type the plug-in takes: one that accepts only "jpg" and "png"
        // starts with the value 2. If it takes none, PDF is used.
        kinds.append({id, types ? types->first() : OutputModel::FileFormat_PDF});
    }
    for (const OutputModelPtr& output : outputModels) {
        if (!output)
            continue;
        QVariantList entries;
        for (const Kind& kind : kinds) {
            // Created anew for every output and kind, so editing one copy does not show up in
            // another.
            auto def = std::make_shared<OutputModel>();
            def->setFileFormatType(kind.fileFormatType);
            const OutputModelPtr mod = def->copyOutputModel();
            entries.append(QVariantMap{{kind.id, QVariantMap{{Plugin_Def_OutputModel_Key, QVariant::fromValue(def)},
                                                             {Plugin_Mod_OutputModel_Key, QVariant::fromValue(mod)}}}});
        }
        output->setTmpEditingPluginInfoList(entries);
    }
}

void VynPluginHost::deleteDisusedPluginID(const QList<OutputModelPtr>& outputModels, const JobModelPtr& workingJob) const
{
    for (const OutputModelPtr& output : outputModels) {
        if (!output)
            continue;
        for (const QVariant& entry : output->tmpEditingPluginInfoList()) {
            const auto info = infoOf(entry);
            // Only the working copies are examined; the default ones are skipped.
            const OutputModelPtr work = info ? info->value(Plugin_Mod_OutputModel_Key).value<OutputModelPtr>() : nullptr;
            if (!work)
                continue;
            const QString id = work->pluginID();
            const QString guid = work->pluginGUID();
            if (id.isEmpty() || guid.isEmpty())
                continue;
            bool inUse = false;
            // In use means that an output holds both the same plug-in ID and the same settings ID
            // at this moment. Settings that are to survive must therefore be stored in the app
            // model or the working job before this call, or the plug-in is told to delete them.
            for (const OutputModelPtr& used : outputsInUse(mAppModel, workingJob)) {
                if (used && used->pluginID() == id && used->pluginGUID() == guid) {
                    inUse = true;
                    break;
                }
            }
            if (inUse)
                continue;
            // The result is ignored, so a plug-in that fails to delete does not stop the cleanup
            // of the rest.
            if (const VynPluginPtr plugin = pluginObjectByID(id))
                guarded([&] { return plugin->deleteID(guid); }, qint32(-1));
        }
        // Drops all editing copies of this output; pluginDefData and pluginModData return null for
        // it from now on.
        output->setTmpEditingPluginInfoList(QVariantList());
    }
}

OutputModelPtr VynPluginHost::pluginDefData(const OutputModelPtr& outputModel, const QString& pluginID)
{
    return editingCopy(outputModel, pluginID, Plugin_Def_OutputModel_Key);
}

OutputModelPtr VynPluginHost::pluginModData(const OutputModelPtr& outputModel, const QString& pluginID)
{
    return editingCopy(outputModel, pluginID, Plugin_Mod_OutputModel_Key);
}

void VynPluginHost::clearExceptTargetFileFormatType(const QList<OutputModelPtr>& outputModels)
{
    for (const OutputModelPtr& p : outputModels) {
        if (!p)
            continue;
        const QString id = p->pluginID().isEmpty() ? FileOutputEditingID : p->pluginID();
        // The default values come from the editing entries, so this must run between
        // setupEditingPluginInfoList and deleteDisusedPluginID. Without an entry the output stays
        // as it is.
        const OutputModelPtr d = pluginDefData(p, id);
        if (!d)
            continue;
        const qint32 format = p->fileFormatType();
        // Each block resets the options of one format unless it is the chosen one. For JPEG the
        // PDF and TIFF options go back to their defaults and the JPEG rate is kept; for PNG all
        // three groups are reset.
        if (format != OutputModel::FileFormat_PDF) {
            p->setFileOp_MultiType_PDF(d->fileOp_MultiType_PDF());
            p->setMultiPageNum_PDF(d->multiPageNum_PDF());
            p->setIsPDFA(d->isPDFA());
            p->setFileOp_CompType(d->fileOp_CompType());
            p->setCompRate_PDF(d->compRate_PDF());
            p->setIsAddOCR(d->isAddOCR());
            p->setFileOp_OCRLangType(d->fileOp_OCRLangType());
        }
        if (format != OutputModel::FileFormat_TIFF) {
            p->setFileOp_MultiType_TIFF(d->fileOp_MultiType_TIFF());
            p->setMultiPageNum_TIFF(d->multiPageNum_TIFF());
        }
        if (format != OutputModel::FileFormat_JPEG)
            p->setCompRate_JPEG(d->compRate_JPEG());
    }
}

// ---- Connection and the settings store ----

void VynPluginHost::connectOrDisconnectForAllPlugin(bool isConnect) const
{
    if (!mAppModel)
        return;
    const int count = countOfPluginInfoList();
    for (int i = 0; i < count; ++i) {
        const VynPluginPtr plugin = pluginObjectAtIndex(i);
        if (!plugin)
            continue;
        // Guarded one by one, so a plug-in that throws does not keep the others from being
        // connected or disconnected.
        guarded(
            [&] {
                if (isConnect)
                    plugin->connect();
                else
                    plugin->disconnect();
                return true;
            },
            false);
    }
}

std::optional<QByteArray> VynPluginHost::pluginsData() const
{
    if (!mAppModel)
        return std::nullopt;
    // Disconnecting and reconnecting before the store is read means that whatever plug-ins save
    // during these calls is part of the data.
    connectOrDisconnectForAllPlugin(false);
    connectOrDisconnectForAllPlugin(true);
    const QVariant store = UserDefaults::standard().objectForKey(PluginsKey);
    if (plist::kindOf(store) != plist::Kind::Dict)
        return std::nullopt;
    return VynUtilsMethod::encodeDictToData(store);
}

void VynPluginHost::loadPluginsData(const std::optional<QByteArray>& data)
{
    // Disconnected before the store is replaced, so that settings saved while disconnecting cannot
    // overwrite the loaded ones.
    connectOrDisconnectForAllPlugin(false);
    if (data) {
        const auto decoded = VynUtilsMethod::decodeDataToDict(*data);
        // Data that cannot be decoded leaves the current store in place; the plug-ins are
        // connected again in either case.
        if (decoded && plist::kindOf(*decoded) == plist::Kind::Dict) {
            UserDefaults& defaults = UserDefaults::standard();
            defaults.setObject(PluginsKey, *decoded);
            defaults.synchronize();
        }
    }
    connectOrDisconnectForAllPlugin(true);
    checkAllOutputModelByPlugin();
}

// ---- Delivery ----

void VynPluginHost::executeOperationWithPluginID(const QString& pluginID, const QString& settingsID,
                                                 const QStringList& fileList, QWidget* parentWindow) const
{
    // Checked before the plug-in is looked up, so an empty list is reported as a missing file even
    // when the plug-in is unknown too.
    if (fileList.isEmpty())
        throw VynException(QStringLiteral("Err_NotFoundFile"));
    const VynPluginPtr plugin = pluginObjectByID(pluginID);
    if (!plugin)
        throw VynException(QStringLiteral("Err_UnknownError"));
    // The empty optional stands for an exception in the plug-in, so it cannot be mistaken for one
    // of its codes. The throws below stay outside guarded, which would swallow them.
    const auto result = guarded(
        [&]() -> std::optional<qint32> {
            return plugin->executeOperationWithID(settingsID, fileList, true, parentWindow);
        },
        std::optional<qint32>());
    if (!result)
        throw VynException(QStringLiteral("Err_UnknownError"));
    // Zero means success; any other code goes to the caller inside the exception, ready for the
    // error alert.
    if (*result != 0)
        throw VynPluginException(*result);
}

QStringList VynPluginHost::bundleJobTitlesUsingPlugin(const QString& pluginID)
{
    QStringList titles;
    if (pluginID.isEmpty())
        return titles;
    // Looks through the preset jobs that come with the app, not the jobs in the app model.
    for (const QVariant& job : AppModel::bundlePresetList(AppModel::Preset_JobList)) {
        if (plist::kindOf(job) != plist::Kind::Dict)
            continue;
        const QVariantMap jobDict = job.toMap();
        const auto outputs = plist::readArray(jobDict, JobModel::JobOutputModel_DictListKey);
        if (!outputs)
            continue;
        for (const QVariant& output : *outputs) {
            if (plist::kindOf(output) == plist::Kind::Dict &&
                plist::readString(output.toMap(), OutputModel::PluginIDKey) == pluginID) {
                titles << VynLocalizedString(plist::readString(jobDict, WholeModel::TitleKey));
                // One matching output is enough: a job with two outputs for this plug-in is listed
                // once.
                break;
            }
        }
    }
    return titles;
}
