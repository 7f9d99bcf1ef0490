// The application's side of the output plug-ins: loads the <Name>.plugin folders of the
// bundle's PlugIns folder, keeps AppModel's PluginInfoList with each plug-in's valid
// switch, answers lookups, keeps the per-plug-in editing copies of output presets, turns
// outputs of invalid or missing plug-ins into file outputs and backs up "Plugins".
// The application controller owns one and calls it on the main thread only.
#pragma once

#include "VynPluginProtocol.h"

#include <AppModel.h>
#include <JobModel.h>
#include <OutputModel.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

using VynPluginPtr = std::shared_ptr<VynPluginProtocol>;

class VynPluginHost {
public:
    // What a valid switch changes in the menus: the output-type pop-up item tagged with
    // index, the new-output menu items titled title, and the new-job menu items whose
    // title is one of jobTitles (the bundle's job presets that use the plug-in).
    struct PluginMenuItems {
        QString pluginID;
        int index = -1;
        QString title;
        QStringList jobTitles;
    };
    // The views the host updates; the controller fills them in. An empty one is skipped.
    struct ViewHooks {
        // remakeMenuList of the output-type pop-up (tag 2202) with the identifiers.
        std::function<void(const QStringList& pluginIDs)> remakeOutputTypeMenu;
        // addOtherMenu of the file-format pop-up (tag 2210): a plug-in's FileFormatTypes.
        std::function<void(const QList<qint32>& fileFormatTypes, const QString& pluginID)> addFileFormatMenu;
        std::function<void(const PluginMenuItems& items, bool isValid)> setPluginMenuItemsEnabled;
        // Render the panel images of the three preset lists again and reload the browsers.
        std::function<void()> reloadPresetPanels;
    };

    // Keys of the editing entries (OutputModel::tmpEditingPluginInfoList) and the
    // identifier of file output there.
    static const QString Plugin_Def_OutputModel_Key;  // "Plugin_Def_OutputModel_Key"
    static const QString Plugin_Mod_OutputModel_Key;  // "Plugin_Mod_OutputModel_Key"
    static const QString FileOutputEditingID;         // "-1"
    // The user-defaults entry the plug-ins keep their settings in.
    static const QString PluginsKey;                  // "Plugins"

    VynPluginHost();
    ~VynPluginHost();
    VynPluginHost(const VynPluginHost&) = delete;
    VynPluginHost& operator=(const VynPluginHost&) = delete;

    void setAppModel(const AppModelPtr& appModel) { mAppModel = appModel; }
    AppModelPtr appModel() const { return mAppModel; }
    void setViewHooks(const ViewHooks& hooks) { mHooks = hooks; }

    // ---- Loading ----
    // Rebuilds PluginInfoList from the PlugIns folder: every plug-in that loads is created
    // and connected, keeping a saved valid flag; one that does not load is left out.
    void setupPluginInfoList();
    // Start-up: fills the plug-in menus, applies the valid flags, falls back outputs.
    void checkPluginAndSetup();

    // ---- Lookups (none for unknown identifiers, positions outside, a missing list) ----
    std::optional<QVariantMap> pluginSubInfoWithPluginID(const QString& pluginID) const;
    QStringList pluginIDList() const;
    int countOfPluginInfoList() const;
    QString pluginIDAtIndex(int index) const;  // null string for none
    VynPluginPtr pluginObjectAtIndex(int index) const;
    int indexOfPluginInfoListByPluginID(const QString& pluginID) const;
    VynPluginPtr pluginObjectByID(const QString& pluginID) const;
    // A QString for PluginInfoType 0-4 (invalid when the plug-in answers none), a bool for
    // 5-10, an invalid QVariant for another type or an identifier without a plug-in.
    QVariant valueForPluginIDWithType(const QString& pluginID, int type) const;

    // ---- Valid switch and fall-back to file output ----
    void switchIsValidInPluginInfoList(const QString& pluginID, bool isValid);
    void checkAllOutputModelByPlugin();

    // ---- File formats ----
    // Of "pdf", "tiff", "jpg", "png", those the plug-in takes; all four for an identifier
    // without a plug-in; none when it takes none.
    std::optional<QStringList> supportedFileTypeList(const QString& pluginID) const;
    // The same as FileFormatTypes ("pdf" 0, "tiff" 1, "jpg" 2, "png" 3).
    std::optional<QList<qint32>> supportedFileTypeValueList(const QString& pluginID) const;

    // ---- Editing copies (the setting popover) ----
    void setupEditingPluginInfoList(const QList<OutputModelPtr>& outputModels) const;
    // Sends deleteID for the settings identifiers the closed popover made and no output
    // uses any more (the presets, every job's outputs and workingJob's), then drops the
    // editing copies. workingJob is the controller's tmpCopyJobModel_Scan, or null.
    void deleteDisusedPluginID(const QList<OutputModelPtr>& outputModels, const JobModelPtr& workingJob) const;
    // pluginID "-1" for file output.
    static OutputModelPtr pluginDefData(const OutputModelPtr& outputModel, const QString& pluginID);
    static OutputModelPtr pluginModData(const OutputModelPtr& outputModel, const QString& pluginID);
    static void clearExceptTargetFileFormatType(const QList<OutputModelPtr>& outputModels);

    // ---- Connection and the settings store ----
    void connectOrDisconnectForAllPlugin(bool isConnect) const;
    // The "Plugins" entry archived, after every plug-in has stored its settings; none
    // without a plug-in list or without the entry.
    std::optional<QByteArray> pluginsData() const;
    // Replaces "Plugins" by the archived dictionary (kept as it is when data is none or no
    // dictionary), with every plug-in disconnected meanwhile; then falls back outputs.
    void loadPluginsData(const std::optional<QByteArray>& data);

    // ---- Delivery ----
    // Hands the delivered files of an output to its plug-in (fileDelete YES). Throws
    // "Err_NotFoundFile" for no files, "Err_UnknownError" when the plug-in is not loaded
    // or throws, and VynPluginException ("Err_NotPossibleContinue" with the code) for a
    // non-zero answer. The caller marks the plug-in window as shown around the call.
    void executeOperationWithPluginID(const QString& pluginID, const QString& settingsID,
                                      const QStringList& fileList, QWidget* parentWindow) const;

    // The localized titles of the bundle's job presets ("Preset_JobList") that have an
    // output of the plug-in.
    static QStringList bundleJobTitlesUsingPlugin(const QString& pluginID);

private:
    QVariantList infoList() const;

    AppModelPtr mAppModel;
    ViewHooks mHooks;
};
