// The root of everything the user keeps: the three preset lists, the browsers' panel
// sizes, the top-screen layout and the plug-ins' valid flags; the settings-version gate.
#pragma once

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class UserDefaults;

class AppModel {
public:
    AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The record read from the "App_" keys of dict; nullptr reads the user defaults.
    // A preset list that is missing (or not a list) is filled from the bundle's list of
    // that kind, titles localized, without the outputs and jobs of plug-ins that are not
    // installed; on a first run from the user defaults the last input and the last
    // output are selected.
    static std::shared_ptr<AppModel> initWithAppModelDict(const QVariantMap* dict);
    // Writes the eight keys into dict; nullptr writes them into the user defaults.
    void saveAppModel(QVariantMap* dict) const;
    // Merges a restored record into the live one: layout, lists and sizes are taken,
    // and the restored valid flags are set on the installed plug-ins.
    static void loadDataByRestore(const AppModel* restored, AppModel* live);

    // ---- Settings version ----
    // Empties the application's defaults domain when its "FileVerKey" is missing or is
    // not the bundle's QVCurrentFileVersion. Checks once per process; call it before
    // anything reads the user defaults. Every later write of the domain carries the
    // version.
    static void checkAppPlistIfDiffRemove();
    // The check itself, on a given domain and version; true when the domain was emptied.
    static bool removeDomainIfVersionDiffers(UserDefaults& defaults, quint32 currentVersion);
    // Stores currentFileVersion() under "FileVerKey"; nullptr stores it in the user defaults.
    static void saveFileVersionToFile(QVariantMap* dict);
    // The version stored under "FileVerKey"; 0 for none, a missing key or a wrong kind.
    static quint32 loadFileVersionFromFile(const QVariantMap* dict);
    // QVCurrentFileVersion of the main bundle's Info.plist, 0 when missing; a non-zero
    // value is kept for the life of the process.
    static quint32 currentFileVersion();

    // ---- Bundle preset lists ----
    // The array of the bundle resource <name>.plist; empty when missing or unreadable.
    static QVariantList bundlePresetList(const QString& name);
    // The same, or nothing when the bundle's list is missing, unreadable, not a list or
    // empty: an installation fault, since the bundle always ships presets.
    static std::optional<QVariantList> readBundlePresetList(const QString& name);

    // The bundle lists (Preset_InputList, ...) that could not be read when this record was
    // loaded and whose preset list has not been set since. Such a list is not saved, so the
    // next start reads the bundle again.
    QStringList brokenBundlePresetLists() const;
    // The output dictionaries without those naming a plug-in that is not installed.
    static QVariantList outputDictListWithInstalledPlugins(const QVariantList& outputDicts,
                                                           const QStringList& pluginNames);
    // The job dictionaries without those left with no output once the outputs of missing
    // plug-ins are set aside; a kept job keeps all of its outputs.
    static QVariantList jobDictListWithInstalledPlugins(const QVariantList& jobDicts,
                                                        const QStringList& pluginNames);
    // The saved form of a plug-in list: {identifier: {"Plugin_IsValid_Key": flag}} for
    // each single-key entry that has a valid flag.
    static QVariantList persistentPluginInfoList(const QVariantList& pluginInfoList);

    qint32 mainTopDispType() const { return mMainTopDispType; }
    void setMainTopDispType(qint32 v) { mMainTopDispType = v; }

    QList<InputModelPtr> inputModel_List() const;
    void setInputModel_List(const QList<InputModelPtr>& list);
    QList<OutputModelPtr> outputModel_List() const;
    void setOutputModel_List(const QList<OutputModelPtr>& list);
    QList<JobModelPtr> jobModel_List() const;
    void setJobModel_List(const QList<JobModelPtr>& list);

    qint32 input_PanelSizeType() const { return mInput_PanelSizeType; }
    void setInput_PanelSizeType(qint32 v) { mInput_PanelSizeType = v; }
    qint32 output_PanelSizeType() const { return mOutput_PanelSizeType; }
    void setOutput_PanelSizeType(qint32 v) { mOutput_PanelSizeType = v; }
    qint32 job_PanelSizeType() const { return mJob_PanelSizeType; }
    void setJob_PanelSizeType(qint32 v) { mJob_PanelSizeType = v; }

    // PluginInfoList: single-key dictionaries, identifier -> {"Plugin_IsValid_Key",
    // "Plugin_Object_Key"}; the saved form until the plug-in host rebuilds it.
    QVariantList pluginInfoList() const;
    void setPluginInfoList(const QVariantList& list);

    // Presets a list holds at most, also when loading a list stored with more.
    static constexpr int kMaxPresetCount = 99;

    static const QString MainTopDispTypeKey;        // "App_MainTopDispTypeKey"
    static const QString InputModel_DictListKey;    // "App_InputModel_DictListKey"
    static const QString OutputModel_DictListKey;   // "App_OutputModel_DictListKey"
    static const QString JobModel_DictListKey;      // "App_JobModel_DictListKey"
    static const QString Input_PanelSizeTypeKey;    // "App_Input_PanelSizeTypeKey"
    static const QString Output_PanelSizeTypeKey;   // "App_Output_PanelSizeTypeKey"
    static const QString Job_PanelSizeTypeKey;      // "App_Job_PanelSizeTypeKey"
    static const QString PluginInfoListKey;         // "App_pluginInfoListKey"
    static const QString Plugin_IsValid_Key;        // "Plugin_IsValid_Key"
    static const QString Plugin_Object_Key;         // "Plugin_Object_Key"
    static const QString FileVerKey;                // "FileVerKey"
    static const QString CurrentFileVersionInfoKey; // "QVCurrentFileVersion"
    static const QString Preset_InputList;          // "Preset_InputList"
    static const QString Preset_OutputList;         // "Preset_OutputList"
    static const QString Preset_JobList;            // "Preset_JobList"
    static const QString PresetListType;            // "plist"

private:
    void readFrom(const QVariantMap& source, bool isFromDefaults);
    void writeTo(QVariantMap& dict) const;

    qint32 mMainTopDispType = 0;
    mutable std::mutex mLock;  // the lists
    QList<InputModelPtr> mInputModel_List;
    QList<OutputModelPtr> mOutputModel_List;
    QList<JobModelPtr> mJobModel_List;
    qint32 mInput_PanelSizeType = 1;
    qint32 mOutput_PanelSizeType = 1;
    qint32 mJob_PanelSizeType = 1;
    QVariantList mPluginInfoList;
    bool mIsInputListFromBrokenBundle = false;   // under mLock, as the lists
    bool mIsOutputListFromBrokenBundle = false;
    bool mIsJobListFromBrokenBundle = false;
};

using AppModelPtr = std::shared_ptr<AppModel>;
