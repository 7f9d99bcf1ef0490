// The controller's side of the device controller: taking the shared instance, the thin
// questions the scan workflow asks it, the alerts it shows through the controller, and the
// driver's own windows, which the controller records and ties to its front window.
#include "AppMainCntlr.h"

#include "ErrorDetail.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "QvWindow.h"
#include "VynDeviceCntlr.h"

void AppMainCntlr::takeDeviceCntlr()
{
    if (mDeviceCntlr)
        return;
    // Making it opens the source manager and registers the TWAIN callback.
    mDeviceCntlr = VynDeviceCntlr::sharedDeviceCntlr();
    mOwnsDeviceCntlr = true;
    if (mDeviceCntlr)
        mDeviceCntlr->setDelegate(this);
}

void AppMainCntlr::resetTmpFileIndex()
{
    if (mDeviceCntlr)
        mDeviceCntlr->resetTmpFileIndex();
}

void AppMainCntlr::setShadingData(const QByteArray& data)
{
    if (!mDeviceCntlr)
        return;
    if (data.isEmpty())
        mDeviceCntlr->setShadingData(std::nullopt);
    else
        mDeviceCntlr->setShadingData(data);
}

void AppMainCntlr::showDeviceErrorPanel(const QString& msgKey, bool isUseQvAlert, const QVariantMap& userInfo)
{
    // A message that names a folder and a cause is its key's text with them added.
    const QString text = userInfo.isEmpty() ? QString() : errordetail::messageText(msgKey, userInfo);
    showAlertPanel(QStringLiteral("Error"), text.isEmpty() ? msgKey : QString(), text, QStringLiteral("OK"), QString(),
                   QString(), 2, 0, isUseQvAlert);
}

bool AppMainCntlr::isRunningScanThread() const
{
    return mDeviceCntlr && mDeviceCntlr->isRunningMemXfer();
}

bool AppMainCntlr::wasSentCancelToDSOnCntlr() const
{
    return mDeviceCntlr && mDeviceCntlr->wasSentCancelToDS();
}

void AppMainCntlr::cancelDriver(bool isCancel)
{
    if (mDeviceCntlr)
        mDeviceCntlr->setIsScanCancel(isCancel);
}

bool AppMainCntlr::isCancelDriver() const
{
    return mDeviceCntlr && mDeviceCntlr->isScanCancel();
}

bool AppMainCntlr::isFinishScan() const
{
    return mDeviceCntlr && mDeviceCntlr->isFinishMSGReset();
}

int AppMainCntlr::curDSStateOnCntlr() const
{
    return mDeviceCntlr ? int(mDeviceCntlr->curDSState()) : 10;
}

bool AppMainCntlr::isReadyScan() const
{
    const int s = curDSStateOnCntlr();
    return s == 30 || s == 80;
}

// ---- The driver's own windows ------------------------------------------------------------------

QvWindow* AppMainCntlr::parentWindowOfZKWindow() const
{
    QvWindow* parent = _MainWindow;
    if (_SettingWindow && _SettingWindow->isVisible())
        parent = _SettingWindow;
    if (auto* process = qobject_cast<QvWindow*>(_ProcessWindow.data()); process && process->isVisible())
        parent = process;
    return parent;
}

void AppMainCntlr::showZKWindow(const Notification& note)
{
    // The driver shows its windows on the main thread; one announced from elsewhere is
    // not a widget this thread may touch.
    if (!perform::isMainThread())
        return;
    auto* window = static_cast<QWidget*>(const_cast<void*>(note.object));
    const bool isOpenScnPanel = mDeviceCntlr && mDeviceCntlr->isOpenScnPanel();
    if (mZKMainWin) {
        if (mZKSubWin || !window || window == mZKMainWin)
            return;
        if (isOpenScnPanel)
            QvWindow::beginModalWindow(window, parentWindowOfZKWindow(), false);
        mZKSubWin = window;
    } else {
        if (!window || window == mZKSubWin)
            return;
        if (isOpenScnPanel)
            QvWindow::beginModalWindow(window, parentWindowOfZKWindow(), false);
        mZKMainWin = window;
    }
    perform::after(this, QStringLiteral("orderFrontDriverWinByPerform"), 0, [this] { orderFrontDriverWinByPerform(); });
}

void AppMainCntlr::hideZKWindow(const Notification& note)
{
    if (!perform::isMainThread() || !isOpenZKWin() || !note.object)
        return;
    auto* window = static_cast<QWidget*>(const_cast<void*>(note.object));
    const bool isOpenScnPanel = mDeviceCntlr && mDeviceCntlr->isOpenScnPanel();
    if (window == mZKMainWin) {
        if (isOpenScnPanel)
            QvWindow::endModalWindow(window, false);
        mZKMainWin = nullptr;
    } else if (window == mZKSubWin) {
        if (isOpenScnPanel)
            QvWindow::endModalWindow(window, false);
        mZKSubWin = nullptr;
    }
}

void AppMainCntlr::orderFrontDriverWinByPerform()
{
    for (QWidget* window : {mZKMainWin.data(), mZKSubWin.data()})
        if (window && window->isVisible() && window->isActiveWindow())
            window->raise();
}
