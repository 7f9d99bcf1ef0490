// Quitting: when it is refused or must be confirmed, auto-quit, the Close command and the
// ordered teardown. Qt has no should-terminate step, so every trigger goes through
// terminate(): the Quit command, the main window's close button, the agent's quit event,
// auto-quit, the preferences' initialize and the session's end, which asks no questions.
#include "AppMainCntlr.h"

#include "QvPopoverWindow.h"

#include "AEEndpoint.h"
#include "AppModel.h"
#include "Bundle.h"
#include "ErrorDetail.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "Processes.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "QvPopoverWindow.h"
#include "QvWindow.h"
#include "TerminationSignals.h"
#include "UserDefaults.h"
#include "VynAlert.h"
#include "VynDeviceCntlr.h"
#include "VynOutputCntlr.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QSplitter>
#include <QThread>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <cstdio>
#include <limits>

namespace {

const QString kTerminateBySessionStep = QStringLiteral("terminateBySession");
const QString kEndModalLoopsStep = QStringLiteral("endModalLoopsForQuit");
// How often the session's end looks again for loops to end, and for the launch to finish.
constexpr int kSessionEndRecheckMs = 50;

// Runs the main loop, user input aside, while busy holds, for at most timeoutMs.
void runLoopWhile(const std::function<bool()>& busy, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (busy() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        QThread::msleep(1);
    }
}

// A quit that is not ours comes from the session manager, at the end of the session. The
// application's own handling would close the windows and give up at the main window's
// refusal; it goes to the quit without questions instead. It sees every event of the
// application, so it looks at nothing else.
class SessionQuitFilter : public QObject {
public:
    explicit SessionQuitFilter(AppMainCntlr* cntlr) : QObject(cntlr), mCntlr(cntlr) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || mCntlr->isTerminating())
            return false;
        mCntlr->terminateBySession();
        return true;
    }

private:
    AppMainCntlr* mCntlr;
};

}  // namespace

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
    // The session's end quits from the main loop: quitting inside an alert, a menu or a fade
    // would free what they still use once they return. The outputs the user asked for come
    // first, however long they take, with the scan that feeds them; a further signal still
    // ends the program at once.
    if (mIsTerminateBySession
        && (!mIsInitialized || perform::isModalLoopOpen() || isOutputRunUnderWay() || isScanForOutputUnderWay())) {
        performTerminateBySession();
        return true;
    }
    if (mIsTerminateBySession && retryFailedOutputAtSessionEnd()) {
        performTerminateBySession();
        return true;
    }
    if (!applicationShouldTerminate())
        return false;
    mIsTerminating = true;
    applicationWillTerminate();
    // The user asked for this quit and is there to read why the session is lost; at the
    // session's end nobody is.
    if (!mIsTerminateBySession)
        showSettingsNotSavedAtQuit();
    exitApplication();
    return true;
}

bool AppMainCntlr::retryFailedOutputAtSessionEnd()
{
    // The pages on the scan screen after a failed output are what the user asked to save:
    // the output is tried once more (the folder may have room again), and what still fails
    // is kept for the next start.
    if (!mIsFailedOutputToRetry)
        return false;
    resetByOutputError();
    if (appState() != AppState::ScanCancelled || !mIsErrInFinalOutput.load() || countOfImgInfoDict() == 0
        || isRunningScanThread())
        return false;
    mIsFailedOutputToRetry = false;
    const QString line = QStringLiteral("%1: quit at log-out or on a signal: the job's output that failed is tried "
                                        "once more\n")
                             .arg(VynUtilsMethod::appName());
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    executeFunction(nullptr);
    return isOutputRunUnderWay();
}

void AppMainCntlr::showSettingsNotSavedAtQuit()
{
    if (!mIsSettingsNotSavedAtQuit)
        return;
    // Everything has been let go: the alert stands alone, and nothing the agent or a window
    // asks for meanwhile is acted on.
    delete mAEEndpoint;
    mAEEndpoint = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->hide();
    // As the restore says it: the folder's own state names the usual causes, and a limit
    // that only the write met is said in the system's words.
    const QString folder = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
    QString cause = errordetail::causeOfFolder(folder);
    if (cause.isEmpty())
        cause = mSettingsSaveError;
    const QString key = QStringLiteral("Err_SettingsNotSavedAtQuit");
    mIsShowingSettingsNotSaved = true;
    showAlertPanel(QStringLiteral("Error"), key, errordetail::messageText(key, errordetail::info(folder, cause)),
                   QStringLiteral("OK"), QString(), QString(), 2, 0, true);
    mIsShowingSettingsNotSaved = false;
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
    if (mIsTerminateBySession) {
        prepareTerminateBySession();
        return true;
    }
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
        // The window stays until the quit goes ahead; a refused quit leaves it open. Its
        // close button asks also while the window is shielded: during a scan the answer
        // is the scan's message, under a setting dialog the quit is refused silently.
        event->ignore();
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
    const int pages = countOfImgInfoDict();
    const int answer = showAlertPanel(QStringLiteral("Confirm"), QString(), VynLocalizedString(key),
                                      QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), 1, 0, true);
    // Only OK is consent: Cancel, and an alert that could not be shown, keep everything.
    if (answer != QV_Message::kButton1)
        return false;
    // The work goes on under the question: the consent covers the pages it was asked
    // about. Once they have gone to the output run, or the run has delivered them, the
    // checks decide anew, so a delivered job's files are never deleted.
    if (appState() != state || countOfImgInfoDict() != pages || isRunningScanThread())
        return isValidAppTerminate();
    releaseImgInfoArray(true);
    VynUtilsMethod::removeTmpFolder();
    sIsQuitApp = true;
    return true;
}

void AppMainCntlr::checkAndShowScanningOrProcessingMsg()
{
    const int state = appState();
    QString key;
    ScanQuestion question = ScanQuestion::None;
    if (state >= AppState::ScanStarted && state <= AppState::ScanEndWriting) {
        key = QStringLiteral("Err_NotQuitAppInScanning");
        question = ScanQuestion::QuitWhileScanning;
    } else if (state >= AppState::OutputStarted && state <= AppState::OutputDeliver) {
        key = QStringLiteral("Err_NotQuitAppInProcessing");
        question = ScanQuestion::QuitWhileProcessing;
    } else {
        return;
    }
    // The refusal holds only as long as the work it names: it goes when that has ended.
    showScanQuestion(question, QStringLiteral("Error"), key, QString(), QStringLiteral("OK"), QString(), 2);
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
    storeWindowFrame();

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
    mIsSettingsNotSavedAtQuit = !defaults.synchronize(&mSettingsSaveError);
}

void AppMainCntlr::storeWindowFrame()
{
    // A run kept hidden laid its window out off screen, in sizes nobody chose: what the
    // user left last time stays.
    if (!mIsMainWindowEverShown)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    if (_MainWindow) {
        // Maximised: its normal frame, which it takes back when it leaves that state.
        defaults.setObject(MainWindowFrameKey, stringFromRect(mainWindowNormalFrame()));
        defaults.setObject(MainWindowIsMaximizedKey, _MainWindow->isMaximized());
    }
    // The pane as it shows: a window made smaller than the fitted panes squeezes it.
    const QSplitter* split = mViews ? mViews->stepSplitView() : nullptr;
    const int shown = split && split->count() > 1 ? split->sizes().value(0) : 0;
    defaults.setObject(Step1SplitSubView_H_Key, shown > 0 ? double(shown) : step1SplitSubViewHeight());
    defaults.setObject(Step1SplitSubView_IsFitKey, mIsStep1PaneFitted);
    if (mScanThumbnailView_W == 0.0f)
        mScanThumbnailView_W = float(thumbnailSplitSubViewWidth());
    defaults.setObject(ThumbnailSplitSubView_W_Key, double(mScanThumbnailView_W));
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

// ---- The session's end ---------------------------------------------------------------------

void AppMainCntlr::watchSessionEnd()
{
    if (TerminationSignals* watch = TerminationSignals::instance())
        connect(watch, &TerminationSignals::terminationRequested, this, &AppMainCntlr::terminateBySession,
                Qt::UniqueConnection);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new SessionQuitFilter(this));
#if QT_CONFIG(sessionmanager)
    // The manager may end the session after this without a word, or not at all.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { commitSessionData(); },
                Qt::DirectConnection);
#endif
}

void AppMainCntlr::terminateBySession(int signalNumber)
{
    // Asked again while the outputs are still being written or delivered: whoever asks
    // cannot wait. Files in the destination are whole or not there at all.
    if (signalNumber != 0 && mIsTerminateBySession && !mIsTerminating
        && (isOutputRunUnderWay() || isScanForOutputUnderWay()))
        TerminationSignals::endAtOnce(signalNumber);
    // The quit's last word waits for a reader who is leaving: it goes, and the quit ends.
    if (mIsShowingSettingsNotSaved) {
        QV_Message::dismissOpenPanel();
        return;
    }
    if (mIsTerminating || mIsTerminateBySession)
        return;
    mIsTerminateBySession = true;
    // Only an output that failed before: one that fails from here on was the session's try.
    const int state = appState();
    mIsFailedOutputToRetry = (state == AppState::ScanCancelled && mIsErrInFinalOutput.load())
                             || state == AppState::OutputError || state == AppState::DeliveryFailed
                             || (mOutputCntlr && mOutputCntlr->isShowingDeliveryFailure());
    if (mOutputCntlr)
        mOutputCntlr->setKeepsUndeliveredFiles(true);
    endModalLoopsForQuit();
    endScanForOutputAtSheetInHand();
    performTerminateBySession();
}

void AppMainCntlr::endScanForOutputAtSheetInHand()
{
    // The button press asked for the job's files: the pages scanned so far become them.
    // Later sheets would keep the session waiting for as long as the feeder holds paper.
    if (!isScanForOutputUnderWay() || appState() >= AppState::ScanEndWriting)
        return;
    if (mDeviceCntlr)
        mDeviceCntlr->endScanAtSheetInHand();
    const QString line = QStringLiteral("%1: quit at log-out or on a signal: the scan was cut short after the sheet "
                                        "in hand; the pages scanned so far are saved as the job's files\n")
                             .arg(VynUtilsMethod::appName());
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void AppMainCntlr::performTerminateBySession()
{
    // Default mode only: held while a loop runs, so it runs once the loops open now have
    // ended. Before the launch has finished no main loop would take the quit; while the
    // outputs run it looks again now and then.
    perform::cancelPrevious(this, kTerminateBySessionStep);
    QPointer<AppMainCntlr> self(this);
    const bool isLookingAgain = !mIsInitialized || isOutputRunUnderWay() || isScanForOutputUnderWay();
    perform::after(this, kTerminateBySessionStep, isLookingAgain ? kSessionEndRecheckMs : 0, [self] {
        if (self)
            self->terminate();
    });
}

void AppMainCntlr::endModalLoopsForQuit()
{
    QV_Message::dismissOpenPanel();
    // Menus, and dialogs that are not our alerts (a plug-in's, a file panel), end as if
    // dismissed; each one ended shows the next one under it.
    for (int i = 0; i < 32; ++i) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* alert = qobject_cast<VynAlert*>(modal))
                alert->dismiss();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        } else {
            break;
        }
    }
    // One that opens while the quit waits (an alert about to run, a plug-in's dialog) ends
    // the same way.
    if (!mIsTerminating && perform::pendingCount(this, kEndModalLoopsStep) == 0) {
        QPointer<AppMainCntlr> self(this);
        perform::after(this, kEndModalLoopsStep, kSessionEndRecheckMs, [self] {
            if (self && !self->mIsTerminating)
                self->endModalLoopsForQuit();
        }, perform::AllModes);
    }
}

void AppMainCntlr::prepareTerminateBySession()
{
    // A delivery whose folder does not answer is left to itself; its files are kept before
    // the temporary folders go.
    if (mOutputCntlr && mOutputCntlr->isDelivering() && !mOutputCntlr->unansweringDeliveryFolder().isEmpty())
        mOutputCntlr->abandonDelivery();
    endProcWindow();
    endCompleteWindow();
    // The edits are in the presets already; the popover's closing steps tidy them (the
    // title trimmed, unused options and plug-in IDs dropped) before they are saved.
    if (auto* popover = qobject_cast<QvPopoverWindow*>(mOwnSettingWindow.data()))
        popover->closeWithoutCheck();

    // A scan still running stops the way the user's cancel stops it.
    if (isRunningScanThread() || isScanningOrWritingState()) {
        mIsScnCancelOnMain = true;
        scanCancelOnMain();
        runLoopWhile([this] { return isRunningScanThread() || readImgFileForJobScnCount() > 0; }, mSessionEndWaitMs);
        // The transfer uses the controller, the device and the source to its last step, a
        // scanner slow to let go among them: nothing is freed under it.
        runLoopWhile([this] { return isRunningScanThread(); }, std::numeric_limits<int>::max());
    }
    // The outputs have run to their end before this, their deliveries with them (terminate
    // waits for them): pages still here did not come to a file.
    if (!isExecuteScnFuncState())
        return;

    // As a confirmed quit does: the pages go, with the files written for them. Those are the
    // current output's; the outputs before it have been delivered and are the user's.
    const int dropped = countOfImgInfoDict();
    mIsWriteFileCancel = true;
    if (const OutputModelPtr output = curOutputModel()) {
        std::lock_guard<std::mutex> g(mWriteFilePathArrayLock);
        for (const QString& file : output->writeFilePathArray())
            if (QV_Func::isExistsFile(file) && !QV_Func::isDirectory(file))
                QV_Func::isRemoveFile(file);
        output->setWriteFilePathArray({});
    }
    releaseImgInfoArray(false);
    VynUtilsMethod::removeTmpFolder();
    sIsQuitApp = true;
    // The pages' file went to the kept deliveries, which said so.
    if (dropped > 0 && !(mOutputCntlr && mOutputCntlr->hasKeptUndeliveredFiles())) {
        // The user's only word of it: nobody was there to be asked.
        const QString pages = dropped == 1 ? QStringLiteral("1 scanned page was")
                                           : QStringLiteral("%1 scanned pages were").arg(dropped);
        const QString line = QStringLiteral("%1: quit at log-out or on a signal: %2 dropped without output\n")
                                 .arg(VynUtilsMethod::appName(), pages);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
}

void AppMainCntlr::commitSessionData()
{
    if (mIsTerminating)
        return;
    storeWindowFrame();
    saveAppSettingForLogin();
    if (const AppModelPtr model = appModel())
        model->saveAppModel(nullptr);
    if (const PrefsModelPtr prefs = prefsModel())
        prefs->savePrefsModel(nullptr);
    AppModel::saveFileVersionToFile(nullptr);
    UserDefaults::standard().synchronize();
}
