#include "VynDeviceCntlr.h"

#include "DataSourceChoice.h"
#include "ErrorDetail.h"
#include "MemoryHandle.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "QV_TWAINCommon.h"
#include "SourceManager.h"
#include "TwainContainer.h"
#include "VynDeviceCntlrDelegate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <cstring>

#ifndef VYN_TWAIN_APP_MANUFACTURER
#define VYN_TWAIN_APP_MANUFACTURER "Vynalis Project"
#endif

namespace {

// Shading data larger than this is not taken from a driver.
constexpr TW_UINT32 kMaxShadingBytes = 16u << 20;

QString messageKeyOfOpenError(qint32 error)
{
    switch (error) {
    case VynDeviceCntlr::OpenErr_NotUseScannerDriver:
        return QStringLiteral("Err_NotUseScannerDriver");
    case VynDeviceCntlr::OpenErr_NotLoadScannerDriver:
        return QStringLiteral("Err_NotLoadScannerDriver");
    case VynDeviceCntlr::OpenErr_DriverSetFault:
        return QStringLiteral("Err_DriverSetFault");
    case TWRC_ENDOFLIST:
        return QStringLiteral("Err_NotFoundScannerDriver");
    default:
        return QStringLiteral("Err_NotLoadScannerDriver");
    }
}

// A scanner that was found and did not open, said by its cause.
QString messageKeyOfOpenCondition(quint16 conditionCode)
{
    switch (conditionCode) {
    case TWCC_NODS:
        return QStringLiteral("Err_NotLoadScannerDriver");
    case TWCC_MAXCONNECTIONS:
        return QStringLiteral("Err_ScannerInUse");
    case TWCC_DENIED:
        return QStringLiteral("Err_ScannerAccessDenied");
    case TWCC_LOWMEMORY:
        return QStringLiteral("Err_ScannerNoMemory");
    default:
        return QStringLiteral("Err_NotUseScannerDriver");
    }
}

}  // namespace

std::atomic<VynDeviceCntlr*> VynDeviceCntlr::sVynDeviceCntlr{nullptr};
std::atomic<bool> VynDeviceCntlr::sIsInvalidSendCancelToDS{false};

const QString VynDeviceCntlr::kClosedOKNotification = QStringLiteral("Driver_MSG_CLOSEDSOK_Notification");
const QString VynDeviceCntlr::kTerminateUINotification = QStringLiteral("Driver_TerminateUI_Notification");

VynDeviceCntlr* VynDeviceCntlr::sharedDeviceCntlr()
{
    VynDeviceCntlr* c = sVynDeviceCntlr.load();
    if (!c) {
        c = new VynDeviceCntlr;
        sVynDeviceCntlr.store(c);
        // Registered only once the cell holds the instance: the callback finds it there.
        c->mTWAINHandler->registerCallback(&VynDeviceCntlr::TWAIN_ScanCallback, c);
    }
    return c;
}

void VynDeviceCntlr::terminateDeviceCntlr()
{
    VynDeviceCntlr* c = sVynDeviceCntlr.exchange(nullptr);
    delete c;
}

VynDeviceCntlr::VynDeviceCntlr()
    : mTWAINHandler(std::make_unique<QV_TWAINHandler>(QByteArray(VYN_TWAIN_APP_MANUFACTURER), QByteArray("Velmora"),
                                                      QByteArray("Vynalis"), QByteArray("3.0")))
{
}

VynDeviceCntlr::~VynDeviceCntlr()
{
    // A transfer thread waits for its steps on the main thread; let it finish them, a
    // held page among them.
    setIsHoldNextSheet(false);
    QElapsedTimer t;
    t.start();
    while (mIsRunningMemXfer.load() && t.elapsed() < 10000) {
        if (perform::isMainThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    perform::cancelPrevious(this);
    mTWAINHandler.reset();
    setCurInputModel(nullptr);
}

quint32 VynDeviceCntlr::curDSState() const
{
    return mTWAINHandler ? mTWAINHandler->getDSState() : QV_TWAINHandler::DSState_DSMClosed;
}

InputModelPtr VynDeviceCntlr::curInputModel() const
{
    std::lock_guard<std::mutex> g(mInputModelLock);
    return mCurInputModel;
}

void VynDeviceCntlr::setCurInputModel(const InputModelPtr& inputModel)
{
    InputModelPtr old;
    std::lock_guard<std::mutex> g(mInputModelLock);
    old.swap(mCurInputModel);
    mCurInputModel = inputModel;
}

std::optional<QByteArray> VynDeviceCntlr::shadingData() const
{
    std::lock_guard<std::mutex> g(mShadingLock);
    return mShadingData;
}

void VynDeviceCntlr::setShadingData(const std::optional<QByteArray>& data)
{
    std::lock_guard<std::mutex> g(mShadingLock);
    mShadingData = data;
}

bool VynDeviceCntlr::isScanCancel() const
{
    return mIsScanCancel.load();
}

void VynDeviceCntlr::setIsScanCancel(bool isCancel)
{
    mIsScanCancel.store(isCancel);
    if (!isCancel)
        mIsFinishMSGReset.store(false);
    // A cancelled scan holds no page back.
    if (isCancel) {
        { std::lock_guard<std::mutex> g(mHoldLock); }
        mHoldCond.notify_all();
    }
}

void VynDeviceCntlr::setIsHoldNextSheet(bool isHold)
{
    {
        std::lock_guard<std::mutex> g(mHoldLock);
        mIsHoldNextSheet = isHold;
    }
    mHoldCond.notify_all();
}

bool VynDeviceCntlr::isHoldNextSheet() const
{
    std::lock_guard<std::mutex> g(mHoldLock);
    return mIsHoldNextSheet;
}

// ---- Pass-through commands ----------------------------------------------------------------

qint32 VynDeviceCntlr::sendPassThru(TW_UINT32 command, void* data, TW_UINT32 bytes, TW_UINT32* transferred)
{
    TW_UINT32 cmd = command;
    TW_PASSTHRU p{};
    p.pCommand = &cmd;
    p.CommandBytes = sizeof cmd;
    p.Direction = 0;
    p.pData = data;
    p.DataBytes = bytes;
    p.DataBytesXfered = 0;
    const qint32 rc = mTWAINHandler->passThru(&p);
    if (transferred)
        *transferred = p.DataBytesXfered;
    return rc;
}

void VynDeviceCntlr::sendCancelToDS()
{
    // Test and set in one step: two check-for-cancel events send the abort once.
    if (sIsInvalidSendCancelToDS.exchange(true))
        return;
    sendPassThru(QVPassThru_AbortRequest, nullptr, 0, nullptr);
}

void VynDeviceCntlr::getShadingDataOnPassThru()
{
    TW_UINT32 buttons = 0;
    if (sendPassThru(QVPassThru_GetButtonStatus, &buttons, sizeof buttons, nullptr) != TWRC_SUCCESS) {
        setShadingData(std::nullopt);
        return;
    }
    // The driver tells the size first, then fills a buffer of that size.
    TW_UINT32 size = 0;
    std::optional<QByteArray> data;
    if (sendPassThru(QVPassThru_GetShadingData, nullptr, 0, &size) == TWRC_SUCCESS && size > 0
        && size <= kMaxShadingBytes) {
        QByteArray bytes(int(size), '\0');
        TW_UINT32 got = 0;
        if (sendPassThru(QVPassThru_GetShadingData, bytes.data(), size, &got) == TWRC_SUCCESS && got > 0
            && got <= size) {
            bytes.truncate(int(got));
            data = bytes;
        }
    }
    setShadingData(data);
}

void VynDeviceCntlr::setShadingDataOnPassThru()
{
    std::optional<QByteArray> data = shadingData();
    if (data && !data->isEmpty())
        sendPassThru(QVPassThru_SetShadingData, data->data(), TW_UINT32(data->size()), nullptr);
    else
        sendPassThru(QVPassThru_SetShadingData, nullptr, 0, nullptr);
}

quint16 VynDeviceCntlr::getStatusCC()
{
    std::memset(&mDSStatus, 0, sizeof mDSStatus);
    if (mTWAINHandler->getDSStatus(&mDSStatus) != TWRC_SUCCESS)
        return 0xFFFF;
    return mDSStatus.ConditionCode;
}

// ---- Finding, opening and closing the source ------------------------------------------------

namespace {

// Finding and opening a scanner can take seconds (SANE asks the network): the pointer says
// so while the window cannot.
class BusyPointer {
public:
    BusyPointer()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        mOn = app && QThread::currentThread() == app->thread();
        if (mOn)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyPointer()
    {
        if (mOn)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    bool mOn = false;
};

}  // namespace

qint32 VynDeviceCntlr::findDSAndOpenDS()
{
    const BusyPointer busy;
    VynDeviceCntlrDelegate* d = delegate();
    if (d)
        d->sendChangeValidWatchingDeviceBtn(false);
    qint32 code = mTWAINHandler->getFirst();
    if (code != TWRC_SUCCESS) {
        code = TWRC_ENDOFLIST;
    } else {
        for (;;) {
            if (QV_TWAINCommon::isQVDS_Identity(mTWAINHandler->dsIdentity())) {
                code = mTWAINHandler->openDS();
                break;
            }
            code = mTWAINHandler->getNext();
            if (code != TWRC_SUCCESS)
                break;
        }
    }
    if (d)
        d->sendChangeValidWatchingDeviceBtn(true);
    return code;
}

void VynDeviceCntlr::showErrorAlert(const QString& msgKey, bool isUseQvAlert, const QVariantMap& userInfo)
{
    if (VynDeviceCntlrDelegate* d = delegate())
        d->showDeviceErrorPanel(msgKey, isUseQvAlert, userInfo);
}

bool VynDeviceCntlr::openDS(const InputModelPtr& inputModel, bool isOpenScnPanel, bool isUseQvAlert)
{
    qint16 capResult = 0;
    setIsOpenScnPanel(isOpenScnPanel);
    if (!isOpenScnPanel)
        mScanReaderSide.store(-1);
    qint32 error = 0;

    if (findDSAndOpenDS() != TWRC_SUCCESS) {
        const quint16 condition = getStatusCC();
        // The scanner it was: as the source names it, else the device the user named, else
        // the source as it calls itself.
        QString scanner;
        if (QV_TWAINCommon::isQVDS_Identity(mTWAINHandler->dsIdentity())) {
            scanner = QString::fromUtf8(mTWAINHandler->getDSStatusWords(mDSStatus));
            if (scanner.isEmpty())
                scanner = DataSourceChoice::current().device;
            if (scanner.isEmpty())
                scanner = QString::fromUtf8(twain::stringOf(mTWAINHandler->dsIdentity().ProductName));
        }
        mTWAINHandler->closeDS();
        showErrorAlert(messageKeyOfOpenCondition(condition), isUseQvAlert, errordetail::scannerInfo(scanner));
        return false;
    }
    if (!inputModel) {
        mTWAINHandler->closeDS();
        showErrorAlert(messageKeyOfOpenError(OpenErr_DriverSetFault), isUseQvAlert);
        return false;
    }
    setCurInputModel(inputModel);
    // A duplex batch delivers each sheet as its front and its back (the sources here skip
    // no blank side).
    const bool isDuplex = inputModel->isUseDriverSetting() ? inputModel->cap_DUPLEXENABLED() != 0
                                                           : inputModel->scnStReaderSideType() != 1;
    mSidesPerSheet.store(isDuplex ? 2 : 1);
    mBatchPageCount.store(0);
    // The driver's dialog is where its values are chosen: one it refuses (one side on a
    // scanner of both sides only) keeps the driver's own there, and the user from nothing.
    if (!setCCAPsValues(&capResult) && !isOpenScnPanel) {
        mTWAINHandler->closeDS();
        showErrorAlert(messageKeyOfOpenError(OpenErr_DriverSetFault), isUseQvAlert);
        return false;
    }
    if (!isOpenScnPanel) {
        // What the scanner does may be the nearest it has to what was asked.
        const qint32 side = readBackReaderSide();
        mScanReaderSide.store(side);
        if (side >= 0)
            mSidesPerSheet.store(side == 1 ? 1 : 2);
    }

    // A new connection: the cancel of the last scan is spent.
    VynDeviceCntlrDelegate* d = delegate();
    if (d)
        d->setIsInvalidScanCancelOnMain(false);
    sIsInvalidSendCancelToDS.store(false);
    setIsScanCancel(false);
    setIsFinishMSGReset(false);
    setIsRunningMemXfer(false);

    if (isOpenScnPanel) {
        error = mTWAINHandler->enableDSUIOnly(&mUserInterface);
    } else {
        setShadingDataOnPassThru();
        error = mTWAINHandler->enableDS(&mUserInterface);
        // A driver that cannot start its scan for want of memory or a thread: said so.
        if (error != TWRC_SUCCESS && getStatusCC() == TWCC_LOWMEMORY)
            showErrorAlert(QStringLiteral("Err_MemFullError"), isUseQvAlert);
        if (d && d->isScnCancelOnMain()) {
            d->scanCancelOnMainFromDeviveCntlr();
            d->setAppStateNum(QVariant(104));
        } else if (error != TWRC_SUCCESS && d) {
            d->setAppState(104);
        }
    }
    if (error == TWRC_SUCCESS)
        return true;

    mTWAINHandler->disableDS(&mUserInterface);
    if (!isOpenScnPanel)
        getShadingDataOnPassThru();
    mTWAINHandler->closeDS();
    if (!isOpenScnPanel)
        return true;  // reported by app state 104
    showErrorAlert(messageKeyOfOpenError(error), isUseQvAlert);
    return false;
}

void VynDeviceCntlr::deviceEvent(quint32 event)
{
    VynDeviceCntlrDelegate* d = delegate();
    if (!d || isOpenScnPanel() || isScanCancel())
        return;
    if (event == QVDeviceEvent_Scanning)
        d->setAppState(101);
    else if (event == QVDeviceEvent_ScanReady)
        d->scanReadyByTwainCB();
}

void VynDeviceCntlr::closeRequest()
{
    VynDeviceCntlrDelegate* d = delegate();
    if (!isRunningMemXfer() && d && !isOpenScnPanel() && d->isExeScningState())
        d->setAppState(104);
    mTWAINHandler->disableDS(&mUserInterface);
    if (isOpenScnPanel())
        NotificationCenter::defaultCenter().post(kTerminateUINotification, nullptr);
    else
        getShadingDataOnPassThru();
    mTWAINHandler->closeDS();
}

void VynDeviceCntlr::closeOK()
{
    mTWAINHandler->disableDS(&mUserInterface);
    if (isOpenScnPanel()) {
        qint16 result = 0;
        if (getCCAPsValues(&result)) {
            NotificationCenter::defaultCenter().post(kClosedOKNotification, nullptr);
        } else {
            // Shown once this step has returned, after the dialog's end has been posted.
            perform::after(this, 0, [] {
                if (VynDeviceCntlr* c = sVynDeviceCntlr.load())
                    c->showErrorAlert(QStringLiteral("Err_NotGetSetting"), true);
            });
        }
        NotificationCenter::defaultCenter().post(kTerminateUINotification, nullptr);
    } else {
        getShadingDataOnPassThru();
    }
    mTWAINHandler->closeDS();
}

// ---- The callback -----------------------------------------------------------------------------

TW_UINT16 VynDeviceCntlr::TWAIN_ScanCallback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg,
                                            TW_MEMREF)
{
    // The data source calls on a thread of its choosing. Steps handed to the main thread
    // find the controller there again, so that none outlives it; all use the default mode.
    VynDeviceCntlr* c = sVynDeviceCntlr.load();
    if (!c)
        return TWRC_SUCCESS;
    switch (msg) {
    case MSG_XFERREADY:
        perform::onMainThread(
            [] {
                VynDeviceCntlr* cc = sVynDeviceCntlr.load();
                if (VynDeviceCntlrDelegate* d = cc ? cc->delegate() : nullptr)
                    d->scanReadyByTwainCB();
            },
            true);
        perform::after(c, 0, [] {
            if (VynDeviceCntlr* cc = sVynDeviceCntlr.load())
                cc->xferReady();
        });
        break;
    case MSG_CLOSEDSREQ:
        perform::after(c, 0, [] {
            if (VynDeviceCntlr* cc = sVynDeviceCntlr.load())
                cc->closeRequest();
        });
        break;
    case MSG_CLOSEDSOK:
        perform::after(c, 0, [] {
            if (VynDeviceCntlr* cc = sVynDeviceCntlr.load())
                cc->closeOK();
        });
        break;
    case MSG_DEVICEEVENT: {
        QV_TWAINHandler* h = c->twHandler();
        if (!h)
            break;
        TW_DEVICEEVENT e;
        std::memset(&e, 0, sizeof e);
        if (h->getDeviceEvent(&e) != TWRC_SUCCESS)
            break;  // nothing known to hand on
        if (e.Event == QVDeviceEvent_CheckCancel) {
            // A driver that scans on the main thread gets the progress window's cancel
            // click processed here; on its own thread the main loop runs anyway.
            if (perform::isMainThread())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            VynDeviceCntlrDelegate* d = c->delegate();
            if ((d && d->isScnCancelOnMain()) || c->isScanCancel())
                c->sendCancelToDS();
            break;
        }
        // The code read here travels with the step; the event is not read twice.
        const quint32 event = e.Event;
        perform::onMainThread(
            [event] {
                if (VynDeviceCntlr* cc = sVynDeviceCntlr.load())
                    cc->deviceEvent(event);
            },
            true);
        break;
    }
    default:
        break;
    }
    return TWRC_SUCCESS;
}
