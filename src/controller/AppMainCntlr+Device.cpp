// The controller's side of the device controller: taking the shared instance, the thin
// questions the scan workflow asks it, and the alerts it shows through the controller.
#include "AppMainCntlr.h"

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

void AppMainCntlr::showDeviceErrorPanel(const QString& msgKey, bool isUseQvAlert)
{
    showAlertPanel(QStringLiteral("Error"), msgKey, QString(), QStringLiteral("OK"), QString(), QString(), 2, 0,
                   isUseQvAlert);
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
