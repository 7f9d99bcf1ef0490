// The controller's side of the device controller: taking the shared instance, the thin
// questions the scan workflow asks it, and the alerts it shows through the controller.
#include "AppMainCntlr.h"

#include "ErrorDetail.h"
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
