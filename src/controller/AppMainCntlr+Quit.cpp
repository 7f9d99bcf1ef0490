// Quitting: when it is refused or must be confirmed, auto-quit, the Close command and the
// ordered teardown. Qt has no should-terminate step, so every trigger goes through
// terminate(): the Quit command, the main window's close button, the agent's quit event,
// auto-quit and the preferences' initialize.
#include "AppMainCntlr.h"

#include "AppModel.h"
#include "Bundle.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "Processes.h"
#include "QV_Message.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>

bool AppMainCntlr::isQuitApp()
{
    return sIsQuitApp;
}

void AppMainCntlr::setIsQuitApp(bool isQuitApp)
{
    sIsQuitApp = isQuitApp;
}

bool AppMainCntlr::terminate()
{
    if (mIsTerminating)
        return true;
    if (!applicationShouldTerminate())
        return false;
    mIsTerminating = true;
    applicationWillTerminate();
    exitApplication();
    return true;
}

void AppMainCntlr::exitApplication()
{
    QCoreApplication::quit();
}

void AppMainCntlr::terminateVyn(QObject* sender)
{
    Q_UNUSED(sender);
    terminate();
}

void AppMainCntlr::performTerminate()
{
    QPointer<AppMainCntlr> self(this);
    perform::after(this, QStringLiteral("performTerminate"), 0, [self] {
        if (self)
            self->terminate();
    }, perform::AllModes);
}

bool AppMainCntlr::applicationShouldTerminate()
{
    if (isValidAppTerminate())
        return true;
    mIsTerminateByInitInPrefs = false;
    return false;
}

bool AppMainCntlr::windowShouldClose(QWidget* window)
{
    if (!isValidAppTerminate())
        return false;
    if (window && window == _MainWindow.data())
        performTerminate();
    return true;
}

bool AppMainCntlr::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && _MainWindow && watched == _MainWindow.data() && !mIsTerminating) {
        // The window stays until the quit goes ahead; a refused quit leaves it open. A
        // shielded window takes no clicks, its close button included.
        event->ignore();
        if (!(event->spontaneous() && QvWindow::shieldWindow(_MainWindow)))
            windowShouldClose(_MainWindow);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool AppMainCntlr::isValidAppTerminate()
{
    if (isModalWindow())
        return false;
    if (isRunningScanThread()) {
        checkAndShowScanningOrProcessingMsg();
        return false;
    }
    const int state = appState();
    if (state < AppState::ScanStarted || state > AppState::OutputDeliver)
        return true;
    if (state != AppState::ScanFinished && state != AppState::ScanCancelled) {
        checkAndShowScanningOrProcessingMsg();
        return false;
    }
    if (sIsQuitApp)
        return true;
    const QString key = countOfImgInfoDict() > 0 ? QStringLiteral("Cnfm_ScanCancelToMainYesOrNo")
                                                 : QStringLiteral("Cnfm_QuitAppYesOrNo");
    const int answer = showAlertPanel(QStringLiteral("Confirm"), QString(), VynLocalizedString(key),
                                      QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), 1, 0, true);
    // Only OK is consent: Cancel, and an alert that could not be shown, keep everything.
    if (answer != QV_Message::kButton1)
        return false;
    releaseImgInfoArray(true);
    VynUtilsMethod::removeTmpFolder();
    sIsQuitApp = true;
    return true;
}

void AppMainCntlr::checkAndShowScanningOrProcessingMsg()
{
    const int state = appState();
    QString key;
    if (state >= AppState::ScanStarted && state <= AppState::ScanEndWriting)
        key = QStringLiteral("Err_NotQuitAppInScanning");
    else if (state >= AppState::OutputStarted && state <= AppState::OutputDeliver)
        key = QStringLiteral("Err_NotQuitAppInProcessing");
    else
        return;
    showAlertPanel(QStringLiteral("Error"), key, QString(), QStringLiteral("OK"), QString(), QString(), 2, 0, true);
}

bool AppMainCntlr::isModalWindow() const
{
    if (QApplication::activeModalWidget())
        return true;
    // Dialogs are window-modal over a shield, never sheets: nothing stands for a sheet.
    if (isVisibleSettingWindow())
        return true;
    if (isVisibleSettingDialog())
        return true;
    for (QWidget* w : {mZKMainWin.data(), mZKSubWin.data()})
        if (w && (w->isVisible() || w->isMinimized()))
            return true;
    return mIsShowedPluginWin;
}

bool AppMainCntlr::isOpenZKWin() const
{
    return mZKMainWin || mZKSubWin;
}

void AppMainCntlr::performCloseVyn(QObject* sender)
{
    if (!sender)
        return;
    for (QWidget* w : {static_cast<QWidget*>(_MainWindow.data()), aboutWindow(), prefsPanel()}) {
        if (w && w->isVisible() && w->isActiveWindow() && !w->isMinimized()) {
            w->close();
            return;
        }
    }
}

void AppMainCntlr::setIsAutoCloseApp(bool isAutoCloseApp)
{
    mIsAutoCloseApp = isAutoCloseApp;
    if (!isAutoCloseApp && mainWindowAlpha() != 1.0)
        setMainWindowAlpha(1.0);
}

void AppMainCntlr::terminateByAutoClose()
{
    if (appState() != AppState::MainTop || !mIsAutoCloseApp)
        return;
    if (!isModalWindow())
        terminateVyn(nullptr);
    setIsAutoCloseApp(false);
}

void AppMainCntlr::applicationWillTerminate()
{
    if (mHasWillTerminateRun)
        return;
    mHasWillTerminateRun = true;
    mIsTerminating = true;
    UserDefaults& defaults = UserDefaults::standard();

    // 1. Window geometry.
    if (_MainWindow)
        defaults.setObject(MainWindowFrameKey, stringFromRect(_MainWindow->geometry()));
    defaults.setObject(Step1SplitSubView_H_Key, step1SplitSubViewHeight());
    if (mScanThumbnailView_W == 0.0f)
        mScanThumbnailView_W = float(thumbnailSplitSubViewWidth());
    defaults.setObject(ThumbnailSplitSubView_W_Key, double(mScanThumbnailView_W));

    // 2. The agent's copy of our state.
    saveAppSettingForLogin();

    // 3. Pages: written output files stay, the temporary tree goes.
    releaseImgInfoArray(false);
    VynUtilsMethod::removeTmpFolder();
    VynUtilsMethod::removeDisusedTmpFolders(true);

    // 4. What the controller holds.
    releaseAtQuit();

    // 5. Plug-ins.
    connectOrDisconnectForAllPlugin(false);

    // 6. Presets.
    if (const AppModelPtr model = appModel())
        model->saveAppModel(nullptr);
    setAppModel(nullptr);

    // 7. The settings controllers (the preferences controller saves the preferences).
    terminateSettingCntlrs();

    // 8. The rest, and the observers.
    delete mCornerView.data();
    delete mDarkShieldView.data();
    for (const QPointer<QWidget>& balloon : mBalloons)
        delete balloon.data();
    mBalloons.clear();
    clearIconCache();
    NotificationCenter::defaultCenter().removeObserver(this);

    // 9. The settings version, last, so that it matches everything saved above.
    AppModel::saveFileVersionToFile(nullptr);

    // 10. After the preferences' initialize: empty settings and a fresh start.
    if (mIsTerminateByInitInPrefs) {
        defaults.removePersistentDomain();
        relaunchApplication();
    }
    defaults.synchronize();
}

void AppMainCntlr::releaseAtQuit()
{
    setTargetDescForAE(QString());
    mPreImageModel_List.clear();
    setEditImageInfoModel(nullptr);
    setPreImagePanelModel(nullptr);
    setRevertPreviewImage(QImage());
    setRevertPreThumbImage(QImage());
    setTmpPanelModel_Setting(nullptr);
    setTmpCopyInputModel_Setting(nullptr);
    setTmpCopyJobModel_Scan(nullptr);
    setTmpJobModel_Complete(nullptr);
    mInput_PanelMenu.reset();
    mInput_BackMenu.reset();
    mOutput_PanelMenu.reset();
    mOutput_BackMenu.reset();
    mJob_PanelMenu.reset();
    mJob_BackMenu.reset();
    mScanPanelMenu.reset();
}

void AppMainCntlr::relaunchApplication()
{
    const QString tool = Bundle::main().pathForResource(QStringLiteral("RelaunchVYN"), QString());
    if (tool.isEmpty())
        return;
    processes::startDetached(tool, {Bundle::main().bundlePath()});
}
