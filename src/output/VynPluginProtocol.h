// The seam between the application and an output plug-in: the interface a plug-in object
// answers, the services the host lends it, and the two C functions its library exports.
//
// A plug-in is a folder <Name>.plugin in the application bundle's PlugIns folder:
//   <Name>.plugin/Contents/bin/<Name>.so   the shared library (exports the functions below)
//   <Name>.plugin/Contents/Resources/      anything of its own (icons, texts)
// The library is built against the same Qt as the application: strings, lists and
// windows cross the seam as Qt types. The host calls a plug-in object on the main thread
// only. The library's code stays loaded for the life of the process.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

class QWidget;

// Raised whenever anything below changes in a way that breaks a built plug-in; the host
// skips a library that answers another number.
#define VYN_PLUGIN_INTERFACE_VERSION 1

// What the host asks of a plug-in through valueForPluginIDWithType (PluginInfoType).
enum PluginInfoType : int {
    PluginInfo_Name = 0,
    PluginInfo_Title = 1,
    PluginInfo_Description = 2,
    PluginInfo_Version = 3,
    PluginInfo_Icon = 4,
    PluginInfo_ShowSettingButton = 5,
    PluginInfo_ShowCommonSettingButton = 6,
    PluginInfo_IsExecutable = 7,
    PluginInfo_ShowSettingSummary = 8,
    PluginInfo_ShowFileNameSetting = 9,
    PluginInfo_ShowFileTypeSetting = 10,
};

// Lent by the host to one plug-in object for its whole life.
class VynPluginHostServices {
public:
    virtual ~VynPluginHostServices() = default;
    // The plug-in's own dictionary inside the application's "Plugins" settings store,
    // kept under its identifier ("<Name>.plugin"); property-list values only. A plug-in
    // writes it at the latest when disconnect is sent and reads it again on connect.
    virtual QVariantMap pluginSettings() const = 0;
    virtual void setPluginSettings(const QVariantMap& settings) = 0;
    // The plug-in's identifier and the absolute path of its <Name>.plugin folder.
    virtual QString pluginID() const = 0;
    virtual QString bundlePath() const = 0;
};

// Result codes are signed 32-bit, 0 meaning success. A string answer of "none" is a null
// QString. Out-parameters are never null.
class VynPluginProtocol {
public:
    virtual ~VynPluginProtocol() = default;

    // Sent right after creation and again after every disconnect that is not at quit.
    virtual void connect() = 0;
    // Sent at quit and before a backup or restore of "Plugins": on return the plug-in's
    // settings are in its pluginSettings().
    virtual void disconnect() = 0;

    virtual QString getName() = 0;
    virtual QString getTitle() = 0;
    virtual QString getDescription() = 0;
    virtual QString getVersion() = 0;
    // Absolute path of an image file.
    virtual QString getIcon() = 0;
    virtual bool getShowSettingButton() = 0;
    virtual bool getShowCommonSettingButton() = 0;
    virtual bool getIsExecutable() = 0;
    virtual bool getShowSettingSummary() = 0;
    virtual bool getShowFileNameSetting() = 0;
    virtual bool getShowFileTypeSetting() = 0;

    // extension is "pdf", "tiff", "jpg" or "png"; *enabled says whether the plug-in takes it.
    virtual qint32 isSupportedFileType(const QString& extension, bool* enabled) = 0;
    // Settings identifiers: one per output preset that uses the plug-in.
    virtual qint32 createID(QString* newID) = 0;
    virtual qint32 copyID(const QString& settingsID, QString* to) = 0;
    virtual qint32 deleteID(const QString& settingsID) = 0;
    virtual qint32 showSettingWithID(const QString& settingsID, QWidget* parentWindow) = 0;
    virtual qint32 showSettingSummaryWithID(const QString& settingsID, QString* summary) = 0;
    virtual qint32 showCommonSettingWithParentWindow(QWidget* parentWindow) = 0;
    // The link the complete window may show after a delivery.
    virtual qint32 isSupportLinkButton(const QString& settingsID, bool* enabled) = 0;
    virtual qint32 copyLinkLable(const QString& settingsID, QString* label) = 0;
    virtual qint32 clickedLinkLabel(const QString& settingsID) = 0;
    // Takes the output's files over; with fileDelete the plug-in removes or moves them.
    virtual qint32 executeOperationWithID(const QString& settingsID, const QStringList& fileList, bool fileDelete,
                                          QWidget* parentWindow) = 0;
};

// The two functions a plug-in library exports, looked up by these names.
//   int VynPluginInterfaceVersion(void);   answers VYN_PLUGIN_INTERFACE_VERSION
//   VynPluginProtocol* VynPluginCreate(VynPluginHostServices* host);
// VynPluginCreate answers a new object (the host deletes it) or null, and may throw; both
// skip the plug-in. The host outlives every object it was given to.
inline constexpr char kVynPluginInterfaceVersionSymbol[] = "VynPluginInterfaceVersion";
inline constexpr char kVynPluginCreateSymbol[] = "VynPluginCreate";
using VynPluginInterfaceVersionFunc = int (*)();
using VynPluginCreateFunc = VynPluginProtocol* (*)(VynPluginHostServices*);

#define VYN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Defines both exported functions for a plug-in class constructed from the host services.
#define VYN_DECLARE_PLUGIN(PluginClass)                                                          \
    VYN_PLUGIN_EXPORT int VynPluginInterfaceVersion() { return VYN_PLUGIN_INTERFACE_VERSION; } \
    VYN_PLUGIN_EXPORT VynPluginProtocol* VynPluginCreate(VynPluginHostServices* host)           \
    {                                                                                             \
        return new PluginClass(host);                                                            \
    }
