// The agent's side of the events with Vynalis: the requests it answers and those it sends.
#include "TolvaAppCntlr.h"

#include "AEEndpoint.h"
#include "Bundle.h"
#include "PlistValue.h"
#include "PropertyList.h"
#include "TolvaApp_AboutWindow.h"
#include "TolvaApp_Utility.h"

#include <QFile>

#include <cstdio>

namespace {

using ae::fourCC;

const ae::FourCC kAgentEventClass = fourCC("evQP");  // sent by Vynalis to the agent
const ae::FourCC kAppEventClass = fourCC("mqZK");    // sent by the agent to Vynalis
const ae::FourCC kCheckStatus = fourCC("CkSt");
const ae::FourCC kWatchTimer = fourCC("Timr");
const ae::FourCC kConnect = fourCC("Cnct");
const ae::FourCC kAppData = fourCC("Data");
const ae::FourCC kActiveWindow = fourCC("actW");
const ae::FourCC kVersionPanel = fourCC("verI");
const ae::FourCC kScan = fourCC("Scan");
const ae::FourCC kCoreClass = fourCC("aevt");
const ae::FourCC kQuit = fourCC("quit");

const ae::FourCC keyParm = fourCC("Parm");
const ae::FourCC keyPmSt = fourCC("PmSt");
const ae::FourCC keyPmLa = fourCC("PmLa");
const ae::FourCC keyRtrn = fourCC("Rtrn");

const QString kLaunchTypeKey = QStringLiteral("VYNCom_LaunchType");
const QString kDataForScanKey = QStringLiteral("VYNCom_DataForScan");

ae::AppleEvent makeEvent(ae::FourCC eventClass, ae::FourCC eventID, bool waitReply)
{
    ae::AppleEvent event(eventClass, eventID);
    event.setSendMode(ae::kCanInteract | (waitReply ? ae::kWaitReply : ae::kNoReply));
    return event;
}

}  // namespace

QString TolvaAppCntlr::getTargetDescriptor() const
{
    return TolvaApp_Utility::mainAppBundleIdentifier();
}

// Can be called again: the endpoint is made and listens once, while the handlers are registered
// each time. kConnect sits under kAppEventClass, the class this agent also sends it with, so that
// one event travels both ways.
void TolvaAppCntlr::setAppleEvent()
{
    if (!mEndpoint) {
        mEndpoint = new ae::AEEndpoint(this);
        mEndpoint->listen(Bundle::main().bundleIdentifier());
    }
    mEndpoint->installHandler(kAgentEventClass, kCheckStatus,
                              [this](const ae::AppleEvent& e, ae::AppleEvent& r) { handleCheckStatus(e, r); });
    mEndpoint->installHandler(kAppEventClass, kConnect,
                              [this](const ae::AppleEvent& e, ae::AppleEvent& r) { handleButtonAction(e, r); });
    mEndpoint->installHandler(kAgentEventClass, kWatchTimer, [this](const ae::AppleEvent& e, ae::AppleEvent& r) {
        handleChangeValidWatchingDeviceBtn(e, r);
    });
}

// The trans methods all send through here. procNotFound comes back both when there is no target to
// send to and when the service reports it, but only the second case looks for a reason to print.
int TolvaAppCntlr::send(const ae::AppleEvent& event, ae::AppleEvent* reply, int timeout)
{
    if (mTargetAppAed.isEmpty() || !mServices.sendEvent)
        return ae::procNotFound;
    const int result = mServices.sendEvent(mTargetAppAed, event, reply, timeout);
    if (result == ae::procNotFound)
        sayWhyAppUnreachable();
    return result;
}

void TolvaAppCntlr::sayWhyAppUnreachable()
{
    // Once: the button goes on being read, and every press would say it again.
    if (mIsAppUnreachableSaid)
        return;
    const QString where = ae::AEEndpoint::whyUnreachable(mTargetAppAed);
    // With no reason found the flag stays unset, so a later failed send may still report one.
    if (where.isEmpty())
        return;
    mIsAppUnreachableSaid = true;
    std::fprintf(stderr, "TolvaApp: %s cannot be reached: no socket can be made in %s.\n",
                 QFile::encodeName(TolvaApp_Utility::infoNameWithoutExtension(QStringLiteral("QVMainAppName"))).constData(),
                 QFile::encodeName(where).constData());
}

void TolvaAppCntlr::transConnectInfo(qint32 connectStatus, quint32 btnStatus, qint32 appStatus)
{
    if (mTargetAppAed.isEmpty())
        return;
    ae::AppleEvent event = makeEvent(kAppEventClass, kConnect, false);
    // All 32 bits: a status that is neither -1 nor 0 must not read as "connected" there.
    event.setInt32(keyParm, connectStatus);
    // The cast keeps the bit pattern, and handleButtonAction casts the other way: 0x80000001
    // travels as -2147483647 and is 0x80000001 again there.
    event.setInt32(keyPmSt, static_cast<qint32>(btnStatus));
    event.setInt32(keyPmLa, appStatus);
    send(event, nullptr, ae::kDefaultTimeout);
}

void TolvaAppCntlr::transAppDataCheck(bool)
{
    if (mTargetAppAed.isEmpty())
        return;
    ae::AppleEvent reply;
    // Vynalis answers once it has written the settings; a late answer leaves the file as it was.
    if (send(makeEvent(kAppEventClass, kAppData, true), &reply, kAnswerWaitMs) == ae::noErr)
        reply.int32Param(keyRtrn);
    // The file is read after the wait, whether or not an answer came, so the menu is brought up to
    // date even when Vynalis does not reply.
    checkAppDataPlist(true);
}

void TolvaAppCntlr::transAppActiveWindowInfo()
{
    if (mTargetAppAed.isEmpty())
        return;
    ae::AppleEvent event = makeEvent(kAppEventClass, kActiveWindow, false);
    event.setInt32(keyParm, 1);
    send(event, nullptr, ae::kDefaultTimeout);
}

void TolvaAppCntlr::transVersionPanelInfo()
{
    if (mTargetAppAed.isEmpty())
        return;
    ae::AppleEvent event = makeEvent(kAppEventClass, kVersionPanel, true);
    event.setInt32(keyParm, 1);
    ae::AppleEvent reply;
    send(event, &reply, kAnswerWaitMs);
}

void TolvaAppCntlr::transScanInfo(qint32 value)
{
    if (mTargetAppAed.isEmpty())
        return;
    ae::AppleEvent event = makeEvent(kAppEventClass, kScan, false);
    event.setInt32(keyParm, value);
    send(event, nullptr, ae::kDefaultTimeout);
}

void TolvaAppCntlr::transCloseAppInfo()
{
    if (mTargetAppAed.isEmpty())
        return;
    send(makeEvent(kCoreClass, kQuit, false), nullptr, ae::kDefaultTimeout);
}

// The handshake of a started Vynalis: it gets a launch type and a number, and from here on the
// agent forwards presses instead of launching. A pressed button comes before a scan mode, which
// comes before the bare connection status. With mButtonStatus 4 the answer is type 2 and data 4 if
// mConnectErr is 0, but data 0 if it is -1; with no button and mScanModeNum 3 it is type 1 and
// data 3.
void TolvaAppCntlr::handleCheckStatus(const ae::AppleEvent&, ae::AppleEvent& reply)
{
    qint64 launchType = 0;
    qint64 data = mConnectErr;
    if (mButtonStatus != 0) {
        launchType = 2;
        data = mConnectErr == 0 ? qint64(mButtonStatus) : 0;
    } else if (mScanModeNum != 0) {
        launchType = 1;
        data = mScanModeNum;
    }
    const QVariantMap answer{{kLaunchTypeKey, plist::intValue(launchType)}, {kDataForScanKey, plist::intValue(data)}};
    if (const std::optional<QByteArray> xml = plist::toXml(answer))
        reply.setParam(keyRtrn, ae::typeAppParameters, *xml);

    mOpenAppStatus = true;
    mLaunchPending = false;
    // A new copy starts unpaused: a pause left by one that ended without resuming is void.
    setIsValidWatchingDeviceBtn(true);
    if (mVersionPanel)
        mVersionPanel->hide();
    // launchMainApp stopped the polling timer, and the handshake starts it again. If it already
    // runs, runTimer does nothing.
    runTimer();
    updateAppWatch();
}

void TolvaAppCntlr::handleButtonAction(const ae::AppleEvent& event, ae::AppleEvent&)
{
    const quint32 bits = static_cast<quint32>(event.int32Param(keyPmSt).value_or(0));
    const qint32 launched = event.int32Param(keyPmLa).value_or(0);
    // Storing the bits keeps the next poll from sending the same press twice: checkScannerAction
    // returns when neither the status nor the bits differ from the stored ones. A missing
    // parameter counts as 0.
    if (mOpenAppStatus) {
        mButtonStatus = bits;
        transConnectInfo(0, bits, 1);
    } else if (launched != 0 || mStartingAppPlugInScn) {
        launchMainApp();
    }
}

void TolvaAppCntlr::handleChangeValidWatchingDeviceBtn(const ae::AppleEvent& event, ae::AppleEvent&)
{
    // Only 1 resumes; another value, or none, pauses. The sender's process ID is kept with a pause
    // so that endOrphanedPause can lift it once that process is gone.
    setIsValidWatchingDeviceBtn(event.int32Param(keyParm).value_or(0) == 1, event.senderPid());
}
