// Polling the scanner's buttons, the reaction to each change, and starting Vynalis.
#include "TolvaAppCntlr.h"

#include "Bundle.h"
#include "Perform.h"
#include "TolvaApp_Utility.h"

#include <QTimer>

void TolvaAppCntlr::runTimer()
{
    if (mConnectStatusTimer)
        return;
    mConnectStatusTimer = new QTimer(this);
    mConnectStatusTimer->setInterval(kPollingIntervalMs);
    connect(mConnectStatusTimer, &QTimer::timeout, this, &TolvaAppCntlr::checkConnectStatus);
    mConnectStatusTimer->start();
}

void TolvaAppCntlr::terminateTimer()
{
    if (!mConnectStatusTimer)
        return;
    mConnectStatusTimer->stop();
    delete mConnectStatusTimer;
    mConnectStatusTimer = nullptr;
}

bool TolvaAppCntlr::isTimerRunning() const
{
    return mConnectStatusTimer != nullptr;
}

bool TolvaAppCntlr::isValidWatchingDeviceBtn() const
{
    return mOpenAppStatus ? mIsValidWatchingDeviceBtn : true;
}

void TolvaAppCntlr::setIsValidWatchingDeviceBtn(bool valid, qint64 requesterPid)
{
    mIsValidWatchingDeviceBtn = valid;
    mPauseRequesterPid = valid ? 0 : requesterPid;
    mPauseStartMs = mServices.clockMs();
}

void TolvaAppCntlr::endOrphanedPause()
{
    if (mIsValidWatchingDeviceBtn)
        return;
    // A Vynalis killed while it opens the scanner never resumes us; nor does one that hangs.
    const bool requesterGone = mPauseRequesterPid > 0 && !mServices.isProcessRunning(mPauseRequesterPid, QString());
    if (!requesterGone && mServices.clockMs() - mPauseStartMs < kPauseLimitMs)
        return;
    setIsValidWatchingDeviceBtn(true);
    // When the one that paused was Vynalis, its end is seen before the scanner is read, so
    // that a press starts a new copy rather than going to the one that is gone.
    if (requesterGone && mOpenAppStatus)
        checkMainAppProcess();
}

void TolvaAppCntlr::checkConnectStatus()
{
    // Qt timers fire inside nested loops; a tick waits for the alert or menu to close,
    // as a timer of the default run-loop mode would.
    if (mInTick || mAlertOpen || perform::isModalLoopOpen())
        return;
    endOrphanedPause();
    if (!isValidWatchingDeviceBtn())
        return;
    mInTick = true;
    quint32 bits = 0;
    quint32 usbLocID = 0;
    const qint32 status = mServices.buttonStatus(&bits, &usbLocID);
    checkScannerAction(status, bits);
    mInTick = false;
}

void TolvaAppCntlr::checkScannerAction(qint32 connectStatus, quint32 btnStatus)
{
    if (connectStatus == mConnectErr && btnStatus == mButtonStatus)
        return;
    const qint32 previous = mConnectErr;
    if (mOpenAppStatus) {
        transConnectInfo(connectStatus, btnStatus, 1);
    } else if (btnStatus != 0 || (mStartingAppPlugInScn && previous == -1 && connectStatus == 0)) {
        launchMainApp();
    }
    mConnectErr = connectStatus;
    mButtonStatus = btnStatus;
    setStatusItemImage();
}

void TolvaAppCntlr::clearDeviceBtnStatus()
{
    const qint64 start = mServices.clockMs();
    int countdown = 20;
    qint32 result = -1;
    for (;;) {
        quint32 bits = 0;
        quint32 usbLocID = 0;
        result = mServices.buttonStatus(&bits, &usbLocID);
        if (bits == 0)
            break;
        if (mServices.clockMs() - start > 3000 || countdown == 0)
            break;
        --countdown;
    }
    mConnectErr = result;
    mButtonStatus = 0;
}

bool TolvaAppCntlr::launchMainApp()
{
    const QString path = TolvaApp_Utility::getMainAppPath();
    if (mOpenAppStatus)
        return true;
    if (path.isEmpty()) {
        showAlert();
        return false;
    }
    terminateTimer();
    qint64 pid = 0;
    if (mServices.openApplication(path, &pid)) {
        // Polling resumes with the handshake, or when none comes (see checkMainAppProcess).
        mAppPid = pid;
        mLaunchPending = true;
        mLaunchStartMs = mServices.clockMs();
        updateAppWatch();
        return true;
    }
    runTimer();
    showAlert();
    return false;
}

int TolvaAppCntlr::showAlert()
{
    if (mAlertOpen)
        return -2;
    const QString name = TolvaApp_Utility::infoNameWithoutExtension(QStringLiteral("QVMainAppName"));
    const Bundle& own = Bundle::main();
    QString informative = own.localizedString(QStringLiteral("Err_Message"));
    const int at = informative.indexOf(QLatin1String("%s"));
    if (at >= 0)
        informative.replace(at, 2, name);
    mAlertOpen = true;
    const int result = mServices.runAlert(own.localizedString(QStringLiteral("Error")), informative, nullptr);
    mAlertOpen = false;
    return result;
}
