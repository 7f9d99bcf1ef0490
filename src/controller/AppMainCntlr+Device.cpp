// The controller's side of the device controller: taking the shared instance, the thin
// questions the scan workflow asks it, the alerts it shows through the controller, and the
// driver's own windows, which the controller records and ties to its front window.
#include "AppMainCntlr.h"

#include "ErrorDetail.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "QvWindow.h"
#include "VynDeviceCntlr.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWindowStateChangeEvent>

#include <algorithm>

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

void AppMainCntlr::holdNextSheet(bool isHold)
{
    if (mDeviceCntlr)
        mDeviceCntlr->setIsHoldNextSheet(isHold);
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

namespace {

// Sees every window of the application go to the task bar and come back, while a driver
// window is recorded.
class ZKWindowStateWatcher : public QObject {
public:
    ZKWindowStateWatcher(AppMainCntlr* cntlr) : QObject(cntlr), mCntlr(cntlr) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::WindowStateChange)
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow())
            return false;
        const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        const bool isMinimized = window->windowState() & Qt::WindowMinimized;
        if (isMinimized && !wasMinimized)
            mCntlr->willMiniZKWindow(window);
        else if (wasMinimized && !isMinimized)
            mCntlr->didDeminiZKWindow(window);
        return false;
    }

private:
    AppMainCntlr* mCntlr;
};

// The driver puts its dialog where the window manager does, often over the main window;
// tied to the popover, it belongs over the popover, on the same screen.
void placeOverWindow(QWidget* window, const QWidget* parent)
{
    if (!window || !parent || !parent->isVisible())
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(parent->frameGeometry().center());
    if (const QScreen* screen = parent->screen()) {
        const QRect area = screen->availableGeometry();
        frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}

}  // namespace

void AppMainCntlr::watchZKWindowStates()
{
    if (isOpenZKWin() && !mZKWindowStateWatcher) {
        mZKWindowStateWatcher = new ZKWindowStateWatcher(this);
        qApp->installEventFilter(mZKWindowStateWatcher);
    } else if (!isOpenZKWin() && mZKWindowStateWatcher) {
        qApp->removeEventFilter(mZKWindowStateWatcher);
        mZKWindowStateWatcher->deleteLater();
        mZKWindowStateWatcher = nullptr;
    }
}

void AppMainCntlr::willMiniZKWindow(QWidget* window)
{
    const bool isOpenScnPanel = mDeviceCntlr && mDeviceCntlr->isOpenScnPanel();
    if (!isOpenScnPanel || !isOpenZKWin() || !window)
        return;
    // Only a driver window's own minimize: a shield put up for another window's would
    // outlast every driver window.
    if (window != mZKMainWin && window != mZKSubWin)
        return;
    QvWindow::endModalWindow(window, false);
    // The application stays blocked while the driver's window is in the task bar.
    if (QvWindow* parent = parentWindowOfZKWindow()) {
        parent->setShieldWindow(true);
        mZKShieldedParent = parent;
        // Untied, the dialog still edits the popover's preset: the popover waits for its
        // end, so that the values of its OK are checked against the preset's outputs.
        if (parent->isPopoverWindow())
            parent->setIsValidClose(false);
    }
}

void AppMainCntlr::releaseZKShieldedParent()
{
    // The shield of a minimize goes once no dialog holds that window.
    if (mZKShieldedParent && mZKShieldedParent->modalWindows().isEmpty())
        mZKShieldedParent->removeShieldWindow();
    mZKShieldedParent = nullptr;
}

void AppMainCntlr::didDeminiZKWindow(QWidget* window)
{
    const bool isOpenScnPanel = mDeviceCntlr && mDeviceCntlr->isOpenScnPanel();
    if (!isOpenScnPanel || !isOpenZKWin() || !window)
        return;
    QWidget* driver = mZKMainWin ? mZKMainWin.data() : mZKSubWin.data();
    // Only a tie that the miniaturize ended is made again: a second one would stand in
    // the parent's list twice and outlast the driver's hide.
    if (!driver || QvWindow::behindWindow(driver))
        return;
    QvWindow::beginModalWindow(driver, parentWindowOfZKWindow(), false);
    releaseZKShieldedParent();
}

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
        if (isOpenScnPanel) {
            QvWindow* parent = parentWindowOfZKWindow();
            placeOverWindow(window, parent);
            QvWindow::beginModalWindow(window, parent, false);
        }
        mZKMainWin = window;
    }
    watchZKWindowStates();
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
    // Hidden from the task bar, it leaves the shield of its minimize behind.
    if (!isOpenZKWin())
        releaseZKShieldedParent();
    watchZKWindowStates();
}

void AppMainCntlr::orderFrontDriverWinByPerform()
{
    for (QWidget* window : {mZKMainWin.data(), mZKSubWin.data()})
        if (window && window->isVisible() && window->isActiveWindow())
            window->raise();
}
