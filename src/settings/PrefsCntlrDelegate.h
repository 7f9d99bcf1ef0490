// What the preferences window asks of the application controller, which sits above it
// and registers itself as the window's delegate at start-up.
#pragma once

#include <AppModel.h>

class QWidget;
class VynPluginHost;

class PrefsCntlrDelegate {
public:
    virtual ~PrefsCntlrDelegate() = default;

    virtual AppModelPtr appModelOfPrefs() const = 0;
    // The plug-in host, or null while there is none.
    virtual VynPluginHost* pluginHostOfPrefs() const = 0;
    // The window the preferences are centred on when they open; null for none.
    virtual QWidget* mainWindowOfPrefs() const = 0;
    // After a restore: valid flags applied, output presets rechecked, browsers redrawn.
    virtual void reloadSettingByPref() = 0;
    virtual void hideVynNavigation() = 0;
    // While set, the application refuses to quit: a plug-in's own window is open.
    virtual void setIsShowedPluginWin(bool isShowed) = 0;
    // Marks the next quit as the initialize; the application clears it when it refuses.
    virtual void setIsTerminateByInitInPrefs(bool isInit) = 0;
    // The application's ordinary quit request.
    virtual void terminateByPrefs(QObject* sender) = 0;
};
