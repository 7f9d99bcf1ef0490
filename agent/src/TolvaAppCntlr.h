// The agent's controller: start-up and shutdown, the button polling and the launch of
// Vynalis, the events with Vynalis, the tray item's menu with the shared settings, and the
// agent's own login item. Everything runs on the main thread.
#pragma once

#include "AppleEvent.h"
#include "TolvaApp_AboutWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class QSystemTrayIcon;
class QTimer;
class SystemPowerWatch;


namespace ae {
class AEEndpoint;
}

namespace desktopopener {
struct Failure;
}

class TolvaAppCntlr : public QObject {
    Q_OBJECT
public:
    // What the controller reaches outside itself; tests replace any of them.
    struct Services {
        // GetZKButtonStatus through the data source binding.
        std::function<qint32(quint32* buttonStatus, quint32* usbLocID)> buttonStatus;
        // Starts Vynalis from its bundle path; *pid is the started process when known.
        std::function<bool(const QString& appPath, qint64* pid)> openApplication;
        std::function<int(const QString& targetBundleId, const ae::AppleEvent& event, ae::AppleEvent* reply,
                          int timeout)>
            sendEvent;
        // Runs the error alert, over overWindow when that is on screen; its result, -2 when
        // none could be shown.
        std::function<int(const QString& message, const QString& informative, QWidget* overWindow)> runAlert;
        // A monotonic clock in milliseconds.
        std::function<qint64()> clockMs;
        // The process running the executable, or 0; whether a pid still runs it.
        std::function<qint64(const QString& exePath)> findProcess;
        std::function<bool(qint64 pid, const QString& exePath)> isProcessRunning;
        // Ends the agent through the application's quit (which runs applicationWillTerminate).
        std::function<void()> terminate;
        // Starts a program by absolute path; opens a folder for the user.
        std::function<bool(const QString& program)> openProgram;
        // failed runs on the main loop with the reason when nothing could show the folder;
        // never once context has gone.
        std::function<void(const QString& folder, QObject* context,
                           std::function<void(const desktopopener::Failure&)> failed)>
            openFolder;
    };
    static Services defaultServices();

    // Tags of the menu items.
    enum MenuTag { LaunchAppTag = 100, VersionInfoTag = 101, CloseAppTag = 102, WiFiAppTag = 103 };
    // How long a launched Vynalis has to send its handshake before polling resumes.
    static constexpr int kHandshakeWaitMs = 30000;
    // The longest pause of the polling that Vynalis may ask for. Its pause covers opening the
    // data source, whose SANE steps each give up after 30 s: a few minutes at the very worst.
    static constexpr int kPauseLimitMs = 5 * 60 * 1000;
    // The longest wait for Vynalis's answer to the settings and About requests.
    static constexpr int kAnswerWaitMs = 5000;
    static constexpr int kPollingIntervalMs = 500;
    static constexpr int kAppWatchIntervalMs = 1000;
    static constexpr int kTrayCheckIntervalMs = 5000;

    explicit TolvaAppCntlr(Services services = defaultServices(), QObject* parent = nullptr);
    ~TolvaAppCntlr() override;

    // ---- Start-up and shutdown ----
    // The whole start-up, in its order; ends by filling the About window.
    void init();
    void awakeFromNib();
    void applicationWillTerminate();
    void setNotification();
    void removeNotification();
    // Vynalis at applicationPath ended (another path: nothing).
    void didTerminateApp(const QString& applicationPath);
    void willPowerOff();
    void sleep();
    void wakeUp();
    bool checkLaunchedMainApp();

    // ---- Polling and launch ----
    void runTimer();
    void terminateTimer();
    bool isTimerRunning() const;
    void checkConnectStatus();
    bool isValidWatchingDeviceBtn() const;
    // requesterPid: the process that asked for a pause, 0 when not known.
    void setIsValidWatchingDeviceBtn(bool valid, qint64 requesterPid = 0);
    void checkScannerAction(qint32 connectStatus, quint32 btnStatus);
    void clearDeviceBtnStatus();
    bool launchMainApp();
    int showAlert();

    // ---- Events ----
    // The bundle identifier that addresses Vynalis, or empty.
    QString getTargetDescriptor() const;
    void setAppleEvent();
    void transConnectInfo(qint32 connectStatus, quint32 btnStatus, qint32 appStatus);
    void transAppDataCheck(bool flag);
    void transAppActiveWindowInfo();
    void transVersionPanelInfo();
    void transScanInfo(qint32 value);
    void transCloseAppInfo();
    void handleCheckStatus(const ae::AppleEvent& event, ae::AppleEvent& reply);
    void handleButtonAction(const ae::AppleEvent& event, ae::AppleEvent& reply);
    void handleChangeValidWatchingDeviceBtn(const ae::AppleEvent& event, ae::AppleEvent& reply);

    // ---- Menu, shared settings and About window ----
    void createDefaultMenuItem();
    void menuNeedsUpdate(QMenu* menu);
    void selectedAction(QAction* item);
    void checkAppDataPlist(bool flag);
    void createCustomMenuItem(const std::optional<QVariantMap>& settings, bool createMenu);
    void openVersionPanel();
    void openLicenceFolder();
    // The alert of a licence folder that was not shown; failure says why, when the desktop
    // had an opener for it.
    void showLicenceAlert(const QString& key, const QString& folder, const desktopopener::Failure* failure = nullptr);

    // ---- Login items ----
    bool checkLoginItem();
    bool deleteJunkLoginItem();
    void loginEntry(const QString& bundlePath, bool addEntry);

    // ---- State, for the program and its tests ----
    bool isResiding() const { return mIsResiding; }
    bool startingAppPlugInScn() const { return mStartingAppPlugInScn; }
    bool modalFlag() const { return mModalFlag; }
    bool openAppStatus() const { return mOpenAppStatus; }
    qint32 connectErr() const { return mConnectErr; }
    quint32 buttonStatus() const { return mButtonStatus; }
    quint32 appState() const { return mAppState; }
    qint32 scanModeNum() const { return mScanModeNum; }
    bool isLaunchPending() const { return mLaunchPending; }
    // The icon table's index shown (0 reachable, 1 not) and its image name.
    int statusIconIndex() const { return mStatusIconIndex; }
    static QString statusIconName(int index);
    QMenu* statusItemMenu() const { return mStatusItemMenu.get(); }
    QSystemTrayIcon* statusItem() const { return mStatusItem; }
    TolvaApp_AboutWindow* versionPanel() const { return mVersionPanel; }
    ae::AEEndpoint* endpoint() const { return mEndpoint; }
    void setHandshakeWaitMs(int ms) { mHandshakeWaitMs = ms; }
    // One turn of the watch over Vynalis's process (normally every kAppWatchIntervalMs).
    void checkMainAppProcess();

private:
    void createStatusItem();
    void setStatusItemImage();
    void updateAppWatch();
    void endOrphanedPause();
    int send(const ae::AppleEvent& event, ae::AppleEvent* reply, int timeout);
    // Says on standard error, once, where and why Vynalis cannot be reached, when that is
    // because no socket can be made for it.
    void sayWhyAppUnreachable();
    QString ownBundleKey(const QString& bundlePath) const;

    Services mServices;

    // The fields of the controller, in their documented order.
    QPointer<TolvaApp_AboutWindow> mVersionPanel;
    std::unique_ptr<QMenu> mStatusItemMenu;
    QSystemTrayIcon* mStatusItem = nullptr;
    bool mIsResiding = true;
    bool mStartingAppPlugInScn = false;
    bool mModalFlag = false;
    // The shared-settings file last said to be unreadable, and why; empty while it reads.
    QString mSaidSettingsFault;
    bool mOpenAppStatus = false;
    qint32 mConnectErr = -1;
    quint32 mButtonStatus = 0;
    quint32 mAppState = 0;
    qint32 mScanModeNum = 0;
    QTimer* mConnectStatusTimer = nullptr;
    QString mTargetAppAed;
    bool mIsValidWatchingDeviceBtn = true;

    // Linux side: the event endpoint, the power watch and the watch over Vynalis's process.
    ae::AEEndpoint* mEndpoint = nullptr;
    SystemPowerWatch* mPowerWatch = nullptr;
    QTimer* mAppWatchTimer = nullptr;
    QTimer* mTrayCheckTimer = nullptr;
    qint64 mAppPid = 0;
    bool mLaunchPending = false;
    qint64 mLaunchStartMs = 0;
    int mHandshakeWaitMs = kHandshakeWaitMs;
    qint64 mPauseRequesterPid = 0;
    qint64 mPauseStartMs = 0;
    bool mSleeping = false;
    bool mInTick = false;
    bool mAlertOpen = false;
    bool mTerminated = false;
    bool mIsAppUnreachableSaid = false;
    int mStatusIconIndex = 1;
};
