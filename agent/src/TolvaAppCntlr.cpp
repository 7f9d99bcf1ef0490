// Start-up, shutdown, and what the agent learns of the system and of Vynalis's process.
#include "TolvaAppCntlr.h"

#include "AEEndpoint.h"
#include "Bundle.h"
#include "DesktopOpener.h"
#include "Perform.h"
#include "Processes.h"
#include "SystemPowerWatch.h"
#include "TolvaApp_AboutWindow.h"
#include "TolvaApp_Utility.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The error alert: a critical message with one OK button.
int runCriticalAlert(const QString& message, const QString& informative, QWidget* overWindow)
{
    // Widgets need a QApplication. Under a plain QCoreApplication nothing can be shown, and -2
    // tells the caller so, where a dismissed alert gives 1.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return -2;
    // exec() below runs a nested event loop in which this window may be destroyed; the QPointer
    // then reads as null and the later steps skip it. A hidden window counts as none, and the
    // dialog is then not positioned here.
    const QPointer<QWidget> over = overWindow && overWindow->window()->isVisible() ? overWindow->window() : nullptr;
    QDialog dialog;
    dialog.setWindowTitle(message);
    auto* layout = new QHBoxLayout(&dialog);
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    auto* title = new QLabel(message, &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* text = new QLabel(informative, &dialog);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    auto* ok = new QPushButton(Bundle::main().localizedString(QStringLiteral("OK")), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    column->addWidget(title);
    column->addWidget(text);
    column->addWidget(ok, 0, Qt::AlignRight);
    layout->addLayout(column);
    perform::ModalScope modal;
    if (over) {
        // Centred on the window it speaks for and tied to it, so that the window manager keeps
        // it over that window; placed before its own window is made, which a later move may
        // leave where the toolkit does not think it is.
        dialog.adjustSize();
        dialog.move(over->frameGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
        // winId() forces both native windows into being. Until then windowHandle() may return
        // null, and there would be nothing to set the transient parent on.
        dialog.winId();
        over->winId();
        if (QWindow* handle = dialog.windowHandle())
            handle->setTransientParent(over->windowHandle());
    }
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    dialog.exec();
    // Back where the user was.
    if (over && over->isVisible()) {
        over->raise();
        over->activateWindow();
    }
    return 1;
}

}  // namespace

TolvaAppCntlr::Services TolvaAppCntlr::defaultServices()
{
    Services s;
    s.buttonStatus = &TolvaApp_Utility::dsButtonStatusCheck;
    s.openApplication = [](const QString& appPath, qint64* pid) {
        return processes::startDetached(Bundle(appPath).executablePath(), {}, pid);
    };
    s.sendEvent = [](const QString& target, const ae::AppleEvent& event, ae::AppleEvent* reply, int timeout) {
        return ae::AEEndpoint::send(target, event, reply, timeout);
    };
    s.runAlert = &runCriticalAlert;
    s.clockMs = [] {
        // The count starts at the first call, so a reading means nothing alone; only differences
        // do, as in the handshake wait of checkMainAppProcess().
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    };
    s.findProcess = &TolvaApp_Utility::findProcess;
    s.isProcessRunning = &TolvaApp_Utility::isProcessRunning;
    // Queued, so that a quit asked for inside a handler runs once the loop turns.
    s.terminate = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    s.openProgram = [](const QString& program) { return processes::startDetached(program); };
    s.openFolder = [](const QString& folder, QObject* context,
                      std::function<void(const desktopopener::Failure&)> failed) {
        desktopopener::openUrl(QUrl::fromLocalFile(folder), context, std::move(failed));
    };
    return s;
}

TolvaAppCntlr::TolvaAppCntlr(Services services, QObject* parent) : QObject(parent), mServices(std::move(services))
{
}

TolvaAppCntlr::~TolvaAppCntlr()
{
    // The tray item must go while its menu still exists. It is a child of this object, so ~QObject
    // would delete it too, but only after the mStatusItemMenu member had been destroyed.
    delete mStatusItem;
    mStatusItem = nullptr;
    // The About window is made without a parent, so it has to be deleted here. The QPointer is
    // null when the window was never made or has already gone.
    delete mVersionPanel.data();
}

void TolvaAppCntlr::init()
{
    setIsValidWatchingDeviceBtn(true);
    setAppleEvent();
    clearDeviceBtnStatus();
    // This has to be known before setNotification(), whose updateAppWatch() starts the process
    // watch only while Vynalis is open or a launch is pending.
    mOpenAppStatus = checkLaunchedMainApp();
    mScanModeNum = 0;
    mTargetAppAed = getTargetDescriptor();

    // The menu must exist before createStatusItem(), which hands its plain pointer to the tray
    // item.
    mStatusItemMenu = std::make_unique<QMenu>();
    mStatusItemMenu->setTitle(QString());
    mIsResiding = true;
    mStartingAppPlugInScn = false;
    mAppState = 0;
    mModalFlag = false;

    createStatusItem();
    // createStatusItem() sets the image only when it makes an item; this call settles
    // mStatusIconIndex without a tray as well.
    setStatusItemImage();

    connect(mStatusItemMenu.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(mStatusItemMenu.get()); });
    mStatusItemMenu->clear();
    createDefaultMenuItem();

    // Each call removes at most one entry and reports it; a file that cannot go stops it.
    for (int i = 0; i < 1000 && deleteJunkLoginItem(); ++i) {
    }
    checkAppDataPlist(false);
    setNotification();
    runTimer();

    // Without a QApplication no widget may be made, so versionPanel() stays null.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        mVersionPanel = new TolvaApp_AboutWindow;
        connect(mVersionPanel, &TolvaApp_AboutWindow::licenceRequested, this, [this] { openLicenceFolder(); });
    }
    awakeFromNib();
}

void TolvaAppCntlr::applicationWillTerminate()
{
    // The shutdown runs once; a second call must not send the close event or write the login entry
    // again.
    if (mTerminated)
        return;
    mTerminated = true;
    // Polling stops before the data source is released, because another dsButtonStatusCheck()
    // would simply load it again.
    terminateTimer();
    TolvaApp_Utility::releaseBundleRef();
    removeNotification();
    if (mOpenAppStatus)
        transCloseAppInfo();
    loginEntry(Bundle::main().bundlePath(), mIsResiding);
    delete mTrayCheckTimer;
    mTrayCheckTimer = nullptr;
    if (mStatusItem)
        mStatusItem->hide();
    // The tray item does not own its context menu, so it is deleted before the menu is reset.
    delete mStatusItem;
    mStatusItem = nullptr;
    mStatusItemMenu.reset();
    mTargetAppAed.clear();
}

void TolvaAppCntlr::setNotification()
{
    // Both objects are made only when absent, so a repeated call does not connect the signals
    // twice.
    if (!mPowerWatch) {
        mPowerWatch = new SystemPowerWatch(this);
        connect(mPowerWatch, &SystemPowerWatch::willPowerOff, this, &TolvaAppCntlr::willPowerOff);
        connect(mPowerWatch, &SystemPowerWatch::willSleep, this, &TolvaAppCntlr::sleep);
        connect(mPowerWatch, &SystemPowerWatch::didWake, this, &TolvaAppCntlr::wakeUp);
    }
    // No workspace tells us that Vynalis ended: its process is watched while it is open.
    if (!mAppWatchTimer) {
        mAppWatchTimer = new QTimer(this);
        mAppWatchTimer->setInterval(kAppWatchIntervalMs);
        connect(mAppWatchTimer, &QTimer::timeout, this, &TolvaAppCntlr::checkMainAppProcess);
    }
    updateAppWatch();
}

void TolvaAppCntlr::removeNotification()
{
    delete mPowerWatch;
    mPowerWatch = nullptr;
    delete mAppWatchTimer;
    mAppWatchTimer = nullptr;
}

void TolvaAppCntlr::updateAppWatch()
{
    // There is no timer before setNotification() or after removeNotification(), and callers need
    // not know.
    if (!mAppWatchTimer)
        return;
    const bool watch = mOpenAppStatus || mLaunchPending;
    // start() on a running timer begins its interval anew, so frequent calls could keep putting
    // off the next turn. Only a change of state touches the timer.
    if (watch && !mAppWatchTimer->isActive())
        mAppWatchTimer->start();
    else if (!watch && mAppWatchTimer->isActive())
        mAppWatchTimer->stop();
}

void TolvaAppCntlr::checkMainAppProcess()
{
    const QString appPath = TolvaApp_Utility::getMainAppPath();
    if (mLaunchPending) {
        const QString exe = appPath.isEmpty() ? QString() : Bundle(appPath).executablePath();
        // mAppPid may be 0 when the launch gave no pid. An early end cannot be seen then, and only
        // the time limit closes the wait.
        const bool ended = mAppPid > 0 && !mServices.isProcessRunning(mAppPid, exe);
        // With the default wait of 30000 ms, a launch stamped at 10000 counts as late from 40000
        // on.
        const bool late = mServices.clockMs() - mLaunchStartMs >= mHandshakeWaitMs;
        if (ended || late) {
            // No handshake will come: polling must not stay stopped for it.
            mLaunchPending = false;
            // During sleep the polling stays off; wakeUp() starts it.
            if (!mSleeping)
                runTimer();
            if (ended) {
                mAppPid = 0;
                didTerminateApp(appPath);
            } else {
                // It runs but never greeted us: perhaps it cannot.
                sayWhyAppUnreachable();
            }
        }
    }
    // If the branch above has already reported the end, didTerminateApp() has cleared
    // mOpenAppStatus and the same end is not handled twice.
    if (mOpenAppStatus && !checkLaunchedMainApp())
        didTerminateApp(appPath);
    updateAppWatch();
}

bool TolvaAppCntlr::checkLaunchedMainApp()
{
    const QString path = TolvaApp_Utility::getMainAppPath();
    if (path.isEmpty())
        return false;
    const QString exe = Bundle(path).executablePath();
    if (exe.isEmpty())
        return false;
    // The remembered pid is tried first, which spares a search through all processes. The
    // executable is compared as well, so a pid since reused by another program does not pass for
    // Vynalis.
    if (mAppPid > 0 && mServices.isProcessRunning(mAppPid, exe))
        return true;
    // A miss stores 0, and a Vynalis started by other means is adopted here, so mAppPid follows
    // whichever process is found.
    mAppPid = mServices.findProcess(exe);
    return mAppPid > 0;
}

void TolvaAppCntlr::didTerminateApp(const QString& applicationPath)
{
    const QString appPath = TolvaApp_Utility::getMainAppPath();
    // The paths are compared as plain strings, so applicationPath must be spelled as
    // getMainAppPath() gives it. An empty path on either side changes nothing.
    if (applicationPath.isEmpty() || appPath.isEmpty() || applicationPath != appPath)
        return;
    mOpenAppStatus = false;
    mScanModeNum = 0;
    mButtonStatus = 0;
    mAppPid = 0;
    checkAppDataPlist(false);
    loginEntry(Bundle::main().bundlePath(), mIsResiding);
    updateAppWatch();
    // An agent that is not to stay resident has no reason to outlive Vynalis.
    if (!mIsResiding)
        mServices.terminate();
}

void TolvaAppCntlr::willPowerOff()
{
    mServices.terminate();
}

void TolvaAppCntlr::sleep()
{
    // The flag matters beyond stopping the timer: checkMainAppProcess() reads it so that a launch
    // wait ending now does not start the polling again.
    mSleeping = true;
    terminateTimer();
}

void TolvaAppCntlr::wakeUp()
{
    mSleeping = false;
    runTimer();
}

void TolvaAppCntlr::createStatusItem()
{
    // An existing item makes this a no-op, so both init() and the tray check timer can call it.
    if (mStatusItem || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // A desktop without a tray (or one whose tray starts after us): no item and no
        // message, polling goes on; the item comes when a tray does.
        if (!mTrayCheckTimer) {
            mTrayCheckTimer = new QTimer(this);
            mTrayCheckTimer->setInterval(kTrayCheckIntervalMs);
            connect(mTrayCheckTimer, &QTimer::timeout, this, &TolvaAppCntlr::createStatusItem);
            mTrayCheckTimer->start();
        }
        return;
    }
    delete mTrayCheckTimer;
    mTrayCheckTimer = nullptr;
    mStatusItem = new QSystemTrayIcon(this);
    mStatusItem->setContextMenu(mStatusItemMenu.get());
    mStatusItem->setToolTip(TolvaApp_Utility::infoNameWithoutExtension(QStringLiteral("QVTwainDriverName")));
    // A plain click opens the menu too, as the menu-bar item does.
    connect(mStatusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // Only a plain click is handled here; the context menu is opened by the tray item itself.
        // A menu already on screen is left where it is.
        if (why == QSystemTrayIcon::Trigger && mStatusItemMenu && !mStatusItemMenu->isVisible())
            mStatusItemMenu->popup(QCursor::pos());
    });
    setStatusItemImage();
    mStatusItem->show();
}

QString TolvaAppCntlr::statusIconName(int index)
{
    return index == 0 ? QStringLiteral("icn_vyn_on_task_mac") : QStringLiteral("icn_vyn_off_task_mac");
}

void TolvaAppCntlr::setStatusItemImage()
{
    // Only -1 selects the off icon; every other value, error or not, shows the on icon. The index
    // is stored before the tray check so that statusIconIndex() is right without a tray.
    mStatusIconIndex = mConnectErr == -1 ? 1 : 0;
    if (!mStatusItem)
        return;
    const QString path = Bundle::main().pathForResource(statusIconName(mStatusIconIndex), QStringLiteral("png"));
    const QPixmap image(path);
    // An image that cannot be loaded leaves the previous icon in place. The aspect ratio is kept,
    // so a 32 by 24 image becomes 16 by 12.
    if (!image.isNull())
        mStatusItem->setIcon(QIcon(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
