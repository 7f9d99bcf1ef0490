// The application's side of the link with the button agent: starting the agent from the
// bundle, the start-up handshake, pausing its button polling around opening the data
// source, the events the agent sends, scans started by a scanner button, and the shared
// settings (AppSettingForLogin) that the agent reads from the user defaults and its file.
#include "AppMainCntlr.h"

#include "AEEndpoint.h"
#include "AEListenerWatch.h"
#include "AppleEvent.h"
#include "Bundle.h"
#include "DeviceType.h"
#include "ErrorDetail.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "ProcessWindow.h"
#include "PlistValue.h"
#include "Processes.h"
#include "PropertyList.h"
#include "QV_Func.h"
#include "SharedSettings.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include <cstdio>

namespace {

using ae::fourCC;

const ae::FourCC kAgentEventClass = fourCC("evQP");  // to the agent
const ae::FourCC kAppEventClass = fourCC("mqZK");    // from the agent
const ae::FourCC kCheckStatus = fourCC("CkSt");
const ae::FourCC kWatchTimer = fourCC("Timr");
const ae::FourCC kConnect = fourCC("Cnct");
const ae::FourCC kAppData = fourCC("Data");
const ae::FourCC kActiveWindow = fourCC("actW");
const ae::FourCC kVersionPanel = fourCC("verI");
const ae::FourCC kCoreClass = fourCC("aevt");
const ae::FourCC kQuit = fourCC("quit");
const ae::FourCC keyParm = fourCC("Parm");
const ae::FourCC keyPmSt = fourCC("PmSt");
const ae::FourCC keyPmLa = fourCC("PmLa");
const ae::FourCC keyRtrn = fourCC("Rtrn");

const QString kLaunchTypeKey = QStringLiteral("VYNCom_LaunchType");
const QString kDataForScanKey = QStringLiteral("VYNCom_DataForScan");
const QString kClickCellIndexKey = QStringLiteral("ClickCellIndexKey");

// A pause or resume request must not hold the scan up for long when the agent hangs.
constexpr int kWatchTimerSendMs = 3000;

constexpr int kScanMoreButtonTag = 4040;
constexpr quint32 kMaxJobPosition = 99;

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

void AppMainCntlr::setAppleEvent()
{
    const QString path = VynUtilsMethod::targetAppPath();
    if (path.isEmpty())
        return;
    if (!launchTaskApp(path))
        return;
    // Our end is open before the handshake, so that nothing the agent sends right after
    // its answer is lost.
    if (!mAEEndpoint) {
        mAEEndpoint = new ae::AEEndpoint(this);
        if (!mAEEndpoint->listen(Bundle::main().bundleIdentifier())) {
            delete mAEEndpoint;
            mAEEndpoint = nullptr;
            return;
        }
    }
    sendAEToTolvaApp(path);
    if (targetDescForAE().isEmpty()) {
        // No answer: the application runs without the link.
        delete mAEEndpoint;
        mAEEndpoint = nullptr;
        return;
    }
    installAgentHandlers();
}

void AppMainCntlr::installAgentHandlers()
{
    if (!mAEEndpoint)
        return;
    mAEEndpoint->installHandler(kAppEventClass, kConnect,
                                [this](const ae::AppleEvent& e, ae::AppleEvent& r) { handleConnectInfo(e, r); });
    mAEEndpoint->installHandler(kAppEventClass, kAppData,
                                [this](const ae::AppleEvent& e, ae::AppleEvent& r) { handleAppDataCheck(e, r); });
    mAEEndpoint->installHandler(kAppEventClass, kActiveWindow,
                                [this](const ae::AppleEvent& e, ae::AppleEvent& r) { handleAppActiveWindow(e, r); });
    mAEEndpoint->installHandler(kAppEventClass, kVersionPanel,
                                [this](const ae::AppleEvent& e, ae::AppleEvent& r) { handleVersionPanel(e, r); });
    // The agent's quit event goes through the usual quit checks, once this event is done.
    mAEEndpoint->installHandler(kCoreClass, kQuit, [this](const ae::AppleEvent&, ae::AppleEvent&) { performTerminate(); });
}

bool AppMainCntlr::launchTaskApp(const QString& path)
{
    if (!QV_Func::isExistsFile(path))
        return false;
    if (VynUtilsMethod::isLaunchedApp(path))
        return true;
    const QFileInfo executable(Bundle(path).executablePath());
    if (!executable.isAbsolute() || !executable.isFile() || !executable.isExecutable())
        return false;
    // The agent outlives us: it must not hold our standard channels open (a terminal or
    // a pipe that someone waits on to close).
    QProcess agent;
    agent.setProgram(executable.absoluteFilePath());
    agent.setStandardInputFile(QProcess::nullDevice());
    agent.setStandardOutputFile(QProcess::nullDevice());
    agent.setStandardErrorFile(QProcess::nullDevice());
    mTaskAppPid = 0;
    mIsTaskAppStartedNow = agent.startDetached(&mTaskAppPid);
    return mIsTaskAppStartedNow;
}

void AppMainCntlr::sendAEToTolvaApp(const QString& path)
{
    const QString agentID = Bundle(path).bundleIdentifier();
    if (agentID.isEmpty())
        return;
    setTargetDescForAE(agentID);

    ae::AppleEvent request(kAgentEventClass, kCheckStatus);
    request.setSendMode(ae::kCanInteract | ae::kWaitReply);
    ae::AppleEvent reply;
    // A freshly started agent opens its end a moment after it starts: until then there is
    // nobody to connect to, and the handshake tries again within its one wait, as soon as
    // the end comes into place. A running agent without an end on this session's link
    // belongs to another session (or is just opening it): a short wait, so the window never
    // waits for someone else's agent.
    const bool isOnThisLink = mIsTaskAppStartedNow || QFileInfo::exists(ae::AEEndpoint::socketPathFor(agentID));
    QDeadlineTimer deadline(isOnThisLink ? kAgentAnswerWaitMs : kOtherSessionAgentWaitMs);
    int error = ae::procNotFound;
    // The agent started here that has ended (a broken install) will never open its end:
    // its end wakes the wait too.
    const bool isWatchedStart = mIsTaskAppStartedNow && mTaskAppPid > 0;
    const auto isStartedAgentGone = [this, isWatchedStart] {
        return isWatchedStart && !processes::isRunning(mTaskAppPid);
    };
    // Before the first attempt, so that an end opened right after it is not missed.
    ae::ListenerWatch watch(agentID, isWatchedStart ? mTaskAppPid : 0);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        error = ae::AEEndpoint::send(agentID, request, &reply, int(std::max<qint64>(1, left)));
        if (error != ae::procNotFound || isStartedAgentGone() || !watch.waitForChange(deadline))
            break;
    }
    if (error != ae::noErr) {
        setTargetDescForAE(QString());
        return;
    }

    const std::optional<QVariant> answer = plist::fromData(reply.dataParam(keyRtrn));
    if (!answer || plist::kindOf(*answer) != plist::Kind::Dict)
        return;
    const QVariantMap dict = answer->toMap();
    mLaunchType = 0;
    mConnectStatus = 0;
    mBtnStatus = 0;
    if (const std::optional<qint64> type = plist::toInt(dict.value(kLaunchTypeKey)))
        mLaunchType = int(*type);
    if (const std::optional<qint64> data = plist::toInt(dict.value(kDataForScanKey))) {
        if (mLaunchType == 0)
            mConnectStatus = int(*data);
        else if (mLaunchType == 2)
            mBtnStatus = quint32(*data);
    }
}

void AppMainCntlr::sendChangeValidWatchingDeviceBtn(bool isValid)
{
    const QString agentID = targetDescForAE();
    if (agentID.isEmpty())
        return;
    ae::AppleEvent request(kAgentEventClass, kWatchTimer);
    request.setSendMode(ae::kCanInteract | ae::kNoReply);
    request.setInt32(keyParm, isValid ? 1 : 0);
    ae::AEEndpoint::send(agentID, request, nullptr, kWatchTimerSendMs);
}

// ---- Events from the agent ---------------------------------------------------------------------

void AppMainCntlr::handleConnectInfo(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    Q_UNUSED(reply);
    // 16-bit and 32-bit senders both come out as a signed 32-bit status.
    const qint32 connect = event.int32Param(keyParm).value_or(0);
    const quint32 buttons = quint32(event.int32Param(keyPmSt).value_or(0));
    const bool isLaunched = event.int32Param(keyPmLa).value_or(0) >= 1;
    scanFromTolvaDeviceBtn(connect, buttons, isLaunched);
}

void AppMainCntlr::handleAppDataCheck(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    Q_UNUSED(event);
    saveAppSettingForLogin();
    reply.setInt32(keyRtrn, 1);
}

void AppMainCntlr::handleAppActiveWindow(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    Q_UNUSED(reply);
    if (event.int32Param(keyParm).value_or(0) <= 0 || !_MainWindow)
        return;
    if (_MainWindow->isMinimized())
        _MainWindow->showNormal();
    _MainWindow->show();
    _MainWindow->raise();
    _MainWindow->activateWindow();
}

void AppMainCntlr::handleVersionPanel(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    Q_UNUSED(reply);
    // The agent's menu asks as the About item does, and gets what the item would.
    if (event.int32Param(keyParm).value_or(0) > 0 && isValidShowVynAbout())
        showVynAbout(nullptr);
}

// ---- Scans started by a scanner button ---------------------------------------------------------

void AppMainCntlr::scanFromTolvaDeviceBtn(int connectStatus, quint32 btnStatus, bool isLaunchApp)
{
    Q_UNUSED(isLaunchApp);
    mConnectStatus = connectStatus;
    const int state = appState();
    if (connectStatus != 0 && (state == AppState::ScanFinished || state == AppState::ScanCancelled))
        setShadingData(QByteArray());
    if (connectStatus != 0 || btnStatus == 0)
        return;
    // The quit has begun: a scan now would hold it for as long as the feeder holds paper.
    if (mIsTerminateBySession || mIsTerminating) {
        mHeldDeviceBtnStatus.reset();
        const QString line = QStringLiteral("%1: %2: a press of the scanner's button started no scan\n")
                                 .arg(VynUtilsMethod::appName(),
                                      mIsTerminateBySession ? QStringLiteral("quit at log-out or on a signal")
                                                            : QStringLiteral("quitting"));
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        return;
    }
    // The scanner tells of each press once: one the application cannot take yet, though it
    // will by itself in a moment (a plug-in's window of the delivery open or not), waits for it.
    if (isDeviceBtnHeldByState()) {
        holdScanByDviceBtn(btnStatus);
        return;
    }
    if (isModalWindow())
        return;
    if (!isValidScanByDviceBtn()) {
        sayDeviceBtnNotTaken(QStringLiteral("ScanState_BtnDuringScan"));
        return;
    }
    const bool isSeveralButtons = deviceType() == DeviceType::Ostrel && btnStatus > 0xFFFF;
    const qint32 button = qint32(btnStatus & 0xFFF);
    if (state == AppState::ScanFinished || state == AppState::ScanCancelled) {
        // After a scan a press scans more pages into the job, when the job takes more.
        if (button != 0 || isSeveralButtons) {
            QWidget* scanMore = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kScanMoreButtonTag);
            if (scanMore && scanMore->isEnabled())
                againExeScan(scanMore);
            else
                sayDeviceBtnNotTaken(QStringLiteral("ScanState_BtnPagesWait"));
        }
        return;
    }
    const AppModelPtr model = appModel();
    if (!model)
        return;
    const QList<JobModelPtr> jobs = model->jobModel_List();
    for (int i = 0; i < jobs.size(); ++i) {
        const JobModelPtr& job = jobs.at(i);
        if (!job)
            continue;
        const bool matches = isSeveralButtons ? job->scanBtnStatus() != JobModel::ScanBtn_None
                                              : job->scanBtnStatus() == button;
        if (matches) {
            exeJobScanByLogin(quint32(i));
            return;
        }
    }
}

bool AppMainCntlr::isValidScanByDviceBtn() const
{
    if (isModalWindow())
        return false;
    const int state = appState();
    return state == AppState::MainTop || state == AppState::ScanFinished || state == AppState::ScanCancelled
           || state > AppState::OutputDeliver;
}

bool AppMainCntlr::isDeviceBtnHeldByState() const
{
    const int state = appState();
    // From 203 on the run ends within the state change itself.
    if (state >= AppState::OutputStarted && state <= AppState::OutputDeliver)
        return true;
    // A scan that has ended and goes on to its outputs by itself.
    if (state != AppState::ScanEndWriting && state != AppState::ScanFinished)
        return false;
    if (mIsScnCancelOnMain.load() || mIsWriteFileCancel.load() || mIsErrInFinalOutput.load() || isCancelDriver()
        || countOfImgInfoDict() == 0)
        return false;
    const JobModelPtr job = tmpCopyJobModel_Scan();
    return job && !job->isImageProcess() && !job->isContinueScan();
}

void AppMainCntlr::holdScanByDviceBtn(quint32 btnStatus)
{
    // The later press is the user's latest word: it takes the place of one held before.
    mHeldDeviceBtnStatus = btnStatus;
    if (mProcessWindow && mProcessWindow->isShowProcWindow() && mProcessWindow->isVisible())
        mProcessWindow->setStateInfoStrForProcWin(std::nullopt, VynLocalizedString(QStringLiteral("ScanState_BtnHeld")));
    const QString line = QStringLiteral("%1: the scanner's button was pressed while a job ends: its job starts once "
                                        "that one is done\n")
                             .arg(VynUtilsMethod::appName());
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void AppMainCntlr::goOnWithHeldScanByDviceBtn()
{
    if (!mHeldDeviceBtnStatus)
        return;
    const QString step = QStringLiteral("heldScanByDviceBtn");
    if (appState() == AppState::MainTop) {
        // Once the state change that came back to the main screen has run to its end.
        perform::cancelPrevious(this, step);
        QPointer<AppMainCntlr> self(this);
        perform::after(this, step, 0, [self] {
            if (!self || !self->mHeldDeviceBtnStatus)
                return;
            if (self->appState() != AppState::MainTop) {
                self->goOnWithHeldScanByDviceBtn();
                return;
            }
            const quint32 bits = *self->mHeldDeviceBtnStatus;
            self->mHeldDeviceBtnStatus.reset();
            self->scanFromTolvaDeviceBtn(0, bits, true);
        });
        return;
    }
    if (isDeviceBtnHeldByState())
        return;
    // The run stopped short of the main screen (an output error, a cancel, another start):
    // what is on screen now is the user's to decide on.
    perform::cancelPrevious(this, step);
    mHeldDeviceBtnStatus.reset();
    sayDeviceBtnNotTaken(appState() == AppState::ScanFinished || appState() == AppState::ScanCancelled
                             ? QStringLiteral("ScanState_BtnPagesWait")
                             : QStringLiteral("ScanState_BtnDuringScan"));
}

void AppMainCntlr::sayDeviceBtnNotTaken(const QString& key)
{
    if (mProcessWindow && mProcessWindow->isShowProcWindow() && mProcessWindow->isVisible()) {
        mProcessWindow->setStateInfoStrForProcWin(std::nullopt, VynLocalizedString(key));
        return;
    }
    if (mViews && _MainWindow && _MainWindow->isVisible() && mViews->isScanScreenShown()) {
        mViews->setScanStateText(VynLocalizedString(key));
        return;
    }
    // Nothing of ours on screen to say it in: an alert of its own, once the agent's event
    // has been taken.
    QPointer<AppMainCntlr> self(this);
    perform::after(this, QStringLiteral("deviceBtnNotTaken"), 0, [self, key] {
        if (self)
            self->showAlertPanel(QString(), key, QString(), QStringLiteral("OK"), QString(), QString(), 1, 0, true);
    });
}

void AppMainCntlr::exeJobScanByLogin(quint32 jobPosition)
{
    const int state = appState();
    if (jobPosition > kMaxJobPosition || !(state == AppState::MainTop || state > AppState::OutputDeliver))
        return;
    // Exactly what a click on that job panel posts.
    NotificationCenter::defaultCenter().post(kPanelIBViewClickCellNotification, _JobPanel_IBView.data(),
                                             {{kClickCellIndexKey, plist::intValue(qint64(jobPosition))}});
}

// ---- Shared settings ----------------------------------------------------------------------

QString AppMainCntlr::appSettingForLoginFilePath()
{
    return sharedsettings::sharedFilePath(Bundle::main().bundleIdentifier());
}

std::optional<QVariantMap> AppMainCntlr::pipeAppSettingForLogin() const
{
    const PrefsModelPtr prefs = prefsModel();
    if (!prefs)
        return std::nullopt;
    QVariantMap dict;
    dict.insert(ZK_IsInitializedKey, mIsInitialized);
    dict.insert(ZK_IsModalKey, isModalWindow());
    dict.insert(ZK_AppStateKey, qint64(appState()));
    dict.insert(ZK_IsResidingKey, prefs->isVYNResiding());
    dict.insert(ZK_StartAppPlugInScnKey, prefs->isShowPlugInScan());
    return dict;
}

void AppMainCntlr::saveAppSettingForLogin()
{
    const std::optional<QVariantMap> dict = pipeAppSettingForLogin();
    if (!dict)
        return;
    // The agent's reader decodes this archive form.
    const std::optional<QByteArray> data = sharedsettings::encode(*dict);
    if (!data)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(ZK_AppSettingKey, *data);
    defaults.synchronize();
    QString error;
    if (!sharedsettings::writeSharedFile(Bundle::main().bundleIdentifier(), *data, &error))
        qWarning("The agent's copy of the application's state was not saved to %s: %s; the agent keeps the copy "
                 "saved before.",
                 qPrintable(appSettingForLoginFilePath()), qPrintable(errordetail::causeText(error)));
}
