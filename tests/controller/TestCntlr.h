// A controller whose neighbours are stand-ins: alerts answered from a script, hooks
// recorded in call order, no page writers, no agent, the end of the event loop and the
// relaunch only noted.
#pragma once

#include "AppMainCntlr.h"
#include "Bundle.h"
#include "QV_Message.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

struct AlertCall {
    QString title, msg, localizedMsg, btn1, btn2, btn3;
    int style = 0;
    int defBtn = 0;
    bool isUseQvAlert = false;
    QPointer<QWidget> overWindow;
};

class TestCntlr : public AppMainCntlr {
public:
    // The workers call the overrides below: they end before this part goes.
    ~TestCntlr() override { waitForWorkerThreads(10000); }

    // Alerts: answered in order from answers (then defaultAnswer), or, with realAlerts, shown
    // and run as the application runs them.
    QList<int> answers;
    int defaultAnswer = QV_Message::kButton1;
    QList<AlertCall> alerts;
    bool realAlerts = false;

    // Hook log, in call order; thread-safe for the hooks that run on workers.
    mutable std::mutex logLock;
    QStringList log;
    void note(const QString& s) const
    {
        std::lock_guard<std::mutex> g(logLock);
        const_cast<QStringList&>(log) << s;
    }
    QStringList calls() const
    {
        std::lock_guard<std::mutex> g(logLock);
        return log;
    }
    int count(const QString& s) const { return calls().count(s); }
    void clearLog()
    {
        std::lock_guard<std::mutex> g(logLock);
        log.clear();
    }

    // Through the whole launch, then (with a state) into that state with a working copy of
    // job and pages page records; the log and the alerts start empty.
    void launchInState(int state = 0, int pages = 0, const JobModelPtr& job = nullptr)
    {
        init();
        loadMainNib();
        awakeFromNib();
        applicationWillFinishLaunching();
        applicationDidFinishLaunching();
        if (state != 0) {
            setTmpCopyJobModel_Scan(job);
            initImgInfoArray();
            for (int i = 0; i < pages; ++i)
                addImgInfo(std::make_shared<ImageInfoModel>());
            if (state >= 101 && state <= 104)
                setAppState(100);
            setAppState(state);
            QCOMPARE(appState(), state);
        }
        clearLog();
        alerts.clear();
    }

    // Device controller stand-ins.
    std::atomic<bool> runningScanThread{false};
    std::atomic<bool> sentCancelToDS{false};
    std::atomic<int> cancelDriverCalls{0};
    std::atomic<bool> cancelDriverOnMainThread{true};
    // What the driver does when it is told to cancel (main thread).
    std::function<void()> onCancelDriver;

    // Plug-in stand-ins: the loaded plug-ins and the settings identifiers they hold.
    QStringList loadedPlugins;
    QStringList pluginSettings;  // "plugin/id"
    int nextPluginID = 1;

    // Which thread ran the output thread and the page writers.
    std::atomic<bool> readImgFilesOffMain{false};
    std::atomic<int> pageWriters{0};

    int exitCalls = 0;
    int relaunchCalls = 0;

    bool isRunningScanThread() const override { return runningScanThread; }
    bool wasSentCancelToDSOnCntlr() const override { return sentCancelToDS; }
    void cancelDriver(bool isCancel) override
    {
        if (isCancel) {
            ++cancelDriverCalls;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                cancelDriverOnMainThread = false;
            if (onCancelDriver)
                onCancelDriver();
        }
    }

    bool isLoadedPlugin(const QString& pluginID) const override { return loadedPlugins.contains(pluginID); }
    int createIDWithPlugin(const QString& pluginID, QString* newID) override
    {
        *newID = QStringLiteral("id%1").arg(nextPluginID++);
        pluginSettings << pluginID + QLatin1Char('/') + *newID;
        note(QStringLiteral("createID"));
        return 0;
    }
    int copyIDWithPlugin(const QString& pluginID, const QString& fromID, QString* newID) override
    {
        if (!pluginSettings.contains(pluginID + QLatin1Char('/') + fromID))
            return -1;
        *newID = QStringLiteral("id%1").arg(nextPluginID++);
        pluginSettings << pluginID + QLatin1Char('/') + *newID;
        note(QStringLiteral("copyID"));
        return 0;
    }
    int deleteIDWithPlugin(const QString& pluginID, const QString& settingsID) override
    {
        note(QStringLiteral("deleteID"));
        return pluginSettings.removeAll(pluginID + QLatin1Char('/') + settingsID) ? 0 : -1;
    }
    QString valueForPluginIDWithType(const QString& pluginID, int type) override
    {
        return type == 1 ? pluginID + QStringLiteral(" title") : QString();
    }
    void connectOrDisconnectForAllPlugin(bool isConnect) override
    {
        note(isConnect ? QStringLiteral("connectPlugins") : QStringLiteral("disconnectPlugins"));
    }

    void initWriteFilePathArray(bool all) override { note(all ? "initWriteFiles(all)" : "initWriteFiles(current)"); }
    void releaseWriteFilePathArray(bool del, bool all) override
    {
        note(QStringLiteral("releaseWriteFiles(%1,%2)").arg(del ? "delete" : "keep", all ? "all" : "current"));
    }
    QString remakeTmpDirForSendPlugin() override
    {
        note(QStringLiteral("remakeTmpDir"));
        return QString();
    }
    void readImgFileForJobScn(int index, const ImageInfoModelPtr&) override
    {
        ++pageWriters;
        // No writer here: the page gives up its turn so that later pages are not held.
        readWriteFileLock().skip(index);
    }
    void readImgFiles() override
    {
        readImgFilesOffMain = QThread::currentThread() != QCoreApplication::instance()->thread();
        note(QStringLiteral("readImgFiles"));
    }
    void maybeSendFileToPlugin() override { note(QStringLiteral("maybeSendFileToPlugin")); }
    void finishScan(QObject* sender) override
    {
        note(sender ? QStringLiteral("finishScan(button)") : QStringLiteral("finishScan"));
    }
    void cancelToMain(QObject*) override { note(QStringLiteral("cancelToMain")); }
    void updateUIByAppState() override
    {
        note(QStringLiteral("updateUI %1").arg(appState()));
        AppMainCntlr::updateUIByAppState();
    }
    void endProcWindow() override { note(QStringLiteral("endProcWindow")); }
    void startCompleteWindowByPerform() override { note(QStringLiteral("startCompleteWindow")); }
    void displayOfPreview(int index, const ImageInfoModelPtr&) override
    {
        note(QStringLiteral("displayOfPreview %1").arg(index));
    }
    void renewTempArrayOfPre() override
    {
        note(QStringLiteral("renewTempArrayOfPre"));
        AppMainCntlr::renewTempArrayOfPre();
    }
    void terminateSettingCntlrs() override
    {
        note(QStringLiteral("terminateSettingCntlrs"));
        AppMainCntlr::terminateSettingCntlrs();
    }
    void clearIconCache() override { note(QStringLiteral("clearIconCache")); }
    bool isNavigationShown = true;  // what the navigation window answers
    bool showVynNavigation() override
    {
        note(QStringLiteral("showVynNavigation"));
        return isNavigationShown;
    }
    // No agent is started from the test bundle.
    bool launchTaskApp(const QString&) override
    {
        note(QStringLiteral("launchTaskApp"));
        return false;
    }
    void scanFromTolvaDeviceBtn(int connectStatus, quint32 btnStatus, bool isLaunchApp) override
    {
        note(QStringLiteral("scanFromTolvaDeviceBtn %1").arg(btnStatus));
        AppMainCntlr::scanFromTolvaDeviceBtn(connectStatus, btnStatus, isLaunchApp);
    }

    // Test hand-ins for protected parts.
    void setSettingWindow(QvWindow* w) { _SettingWindow = w; }
    void setScanContentView(QWidget* w) { _Scan_ContentView = w; }

protected:
    int showAlertPanel(const QString& title, const QString& msg, const QString& localizedMsg, const QString& btn1,
                       const QString& btn2, const QString& btn3, int style, int defBtnType, bool isUseQvAlert,
                       QWidget* overWindow) override
    {
        alerts << AlertCall{title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType, isUseQvAlert, overWindow};
        note(QStringLiteral("alert ") + (msg.isEmpty() ? localizedMsg : msg));
        if (realAlerts)
            return AppMainCntlr::showAlertPanel(title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType,
                                                isUseQvAlert, overWindow);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    void exitApplication() override
    {
        ++exitCalls;
        note(QStringLiteral("exit"));
    }
    void relaunchApplication() override
    {
        ++relaunchCalls;
        note(QStringLiteral("relaunch"));
    }
};

// The animation and popover throttles on a clock of the test's own, started afresh and
// handed back at the end: no earlier test's animation holds them back, and a slow machine
// cannot stretch two clicks apart.
struct ThrottleClockScope {
    double now = 1000.0;
    ThrottleClockScope() { AppMainCntlr::setAnimationClock([this] { return now; }); }
    ~ThrottleClockScope() { AppMainCntlr::setAnimationClock({}); }
    ThrottleClockScope(const ThrottleClockScope&) = delete;
    ThrottleClockScope& operator=(const ThrottleClockScope&) = delete;
};

inline void useTestBundle()
{
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}
