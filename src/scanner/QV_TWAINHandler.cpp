/*
 * Sends every request of the TWAIN connection through DSM_Entry, either to the manager itself or
 * to the source named in mDSIdentity. A session runs in a fixed order: walk the identity list,
 * open the source, exchange capabilities, enable, disable, close the source, close the manager.
 * The flags record which of these steps still have to be undone, and the destructor relies on
 * them. The state code is kept beside the flags for other threads to read. Capability values
 * travel in one-value containers whose handles have to be released here.
 */
#include "QV_TWAINHandler.h"

#include "MemoryHandle.h"
#include "SourceManager.h"
#include "TwainContainer.h"

#include <algorithm>
#include <cstring>

QV_TWAINHandler::QV_TWAINHandler(const QByteArray& manufacturer, const QByteArray& productFamily,
                                 const QByteArray& productName, const QByteArray& versionInfo)
{
    // Both structures are handed to the manager whole, so the fields that are not assigned below
    // have to be zero.
    std::memset(&mAppIdentity, 0, sizeof mAppIdentity);
    std::memset(&mDSIdentity, 0, sizeof mDSIdentity);
    mAppIdentity.Id = 1;
    mAppIdentity.Version.MajorNum = 1;
    mAppIdentity.Version.MinorNum = 0;
    mAppIdentity.Version.Language = TWLG_USA;
    mAppIdentity.Version.Country = TWCY_USA;
    twain::setString(mAppIdentity.Version.Info, versionInfo);
    mAppIdentity.ProtocolMajor = 1;
    mAppIdentity.ProtocolMinor = 9;
    mAppIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    twain::setString(mAppIdentity.Manufacturer, manufacturer);
    twain::setString(mAppIdentity.ProductFamily, productFamily);
    twain::setString(mAppIdentity.ProductName, productName);
}

QV_TWAINHandler::~QV_TWAINHandler()
{
    // The order is that of the protocol: a source is disabled before it is closed, and closed
    // before its manager. closeDSM clears the source's flags, so it has to come last.
    if (mIsDSEnabled) {
        TW_USERINTERFACE ui{};
        disableDS(&ui);
    }
    if (mIsDSOpen)
        closeDS();
    if (mIsDSMOpen)
        closeDSM();
}

qint32 QV_TWAINHandler::toManager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    // The 16-bit return code is taken as signed before it is widened: 0xFFFF becomes -1 and 3
    // stays 3.
    return qint32(TW_INT16(DSM_Entry(&mAppIdentity, nullptr, DG_CONTROL, dat, msg, data)));
}

qint32 QV_TWAINHandler::messageDS(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    // No flag is tested here, so the caller has to know that the source is open.
    return qint32(TW_INT16(DSM_Entry(&mAppIdentity, &mDSIdentity, dg, dat, msg, data)));
}

bool QV_TWAINHandler::openManagerIfNeeded()
{
    if (mIsDSMOpen)
        return true;
    mIsDSMOpen = true;
    mDSState.store(DSState_DSMOpen);
    return toManager(DAT_PARENT, MSG_OPENDSM, nullptr) == TWRC_SUCCESS;
}

qint32 QV_TWAINHandler::closeDSM()
{
    if (!mIsDSMOpen)
        return Err_DSMNotOpen;
    // The flags are cleared whatever the manager answers, so the next request that needs the
    // manager opens it again.
    toManager(DAT_PARENT, MSG_CLOSEDSM, nullptr);
    mDSState.store(DSState_DSMClosed);
    mIsDSMOpen = false;
    mIsDSOpen = false;
    mIsDSEnabled = false;
    return 0;
}

qint32 QV_TWAINHandler::listIdentity(TW_UINT16 msg)
{
    if (!openManagerIfNeeded())
        return Err_DSMNotOpen;
    TW_IDENTITY id;
    std::memset(&id, 0, sizeof id);
    // The answer goes into a local first. At the end of the list or on a failure, mDSIdentity
    // keeps the last identity that was read.
    const qint32 rc = toManager(DAT_IDENTITY, msg, &id);
    if (rc == TWRC_SUCCESS) {
        // The texts are read by their length bytes later; never past their buffers.
        twain::clampIdentity(id);
        mDSIdentity = id;
    }
    mIsDSIdentity = true;
    return rc;
}

qint32 QV_TWAINHandler::getFirst()
{
    return listIdentity(MSG_GETFIRST);
}

qint32 QV_TWAINHandler::getNext()
{
    return listIdentity(MSG_GETNEXT);
}

qint32 QV_TWAINHandler::registerCallback(TW_CALLBACKPROC proc, void* refCon)
{
    if (!openManagerIfNeeded())
        return Err_DSMNotOpen;
    TW_CALLBACK cb{};
    cb.CallBackProc = reinterpret_cast<TW_MEMREF>(proc);
    cb.RefCon = refCon;
    cb.Message = 0;
    return toManager(DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
}

qint32 QV_TWAINHandler::openDS()
{
    if (!openManagerIfNeeded())
        return Err_DSMNotOpen;
    // Opens whatever identity was listed last, so a walk through the list has to stop at the
    // wanted source. The manager can write into the identity, hence the second clamping.
    const qint32 rc = toManager(DAT_IDENTITY, MSG_OPENDS, &mDSIdentity);
    twain::clampIdentity(mDSIdentity);
    if (rc == TWRC_SUCCESS) {
        mIsDSOpen = true;
        mDSState.store(DSState_DSOpen);
    }
    return rc;
}

qint32 QV_TWAINHandler::closeDS()
{
    const qint32 rc = toManager(DAT_IDENTITY, MSG_CLOSEDS, &mDSIdentity);
    // This code, 80, is higher than those of the open states, so a test by size alone would take a
    // closed source for an active one.
    mDSState.store(DSState_DSClosed);
    mIsDSOpen = false;
    mIsDSEnabled = false;
    return rc;
}

qint32 QV_TWAINHandler::enableDS(TW_USERINTERFACE* ui)
{
    const qint32 rc = messageDS(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, ui);
    if (rc == TWRC_SUCCESS) {
        mIsDSEnabled = true;
        mDSState.store(DSState_DSEnabled);
    }
    return rc;
}

qint32 QV_TWAINHandler::enableDSUIOnly(TW_USERINTERFACE* ui)
{
    const qint32 rc = messageDS(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, ui);
    if (rc == TWRC_SUCCESS) {
        // The settings dialog on its own sets the same flag as a scan, since both are ended by
        // disableDS.
        mIsDSEnabled = true;
        mDSState.store(DSState_DSEnabled);
    }
    return rc;
}

qint32 QV_TWAINHandler::disableDS(TW_USERINTERFACE* ui)
{
    const qint32 rc = messageDS(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, ui);
    // After a refusal the flag stays set, so the destructor tries once more.
    if (rc == TWRC_SUCCESS) {
        mIsDSEnabled = false;
        mDSState.store(DSState_DSDisabled);
    }
    return rc;
}

qint32 QV_TWAINHandler::setupOneValue(TW_CAPABILITY* cap, TW_UINT16 itemType, const void* value)
{
    if (!cap)
        return Err_NoContainerMemory;
    cap->ConType = TWON_ONEVALUE;
    // The new handle belongs to the caller, who has to dispose of it after use.
    cap->hContainer = twain::newOneValue(itemType, value);
    return cap->hContainer ? 0 : Err_NoContainerMemory;
}

qint32 QV_TWAINHandler::getOneValue(TW_CAPABILITY* cap, TW_UINT16 itemType, void* out, std::size_t outBytes,
                                    bool dispose)
{
    if (!cap)
        return Err_NotOneValue;
    qint32 rc = Err_NotOneValue;
    // The container kind is tested first, because the handle may be read as a one-value item only
    // when the kind says so.
    if (cap->ConType == TWON_ONEVALUE
        && twain::readOneValue(cap->hContainer, itemType, out, outBytes) == twain::ContainerCheck::Ok)
        rc = 0;
    if (dispose) {
        DisposeHandle(cap->hContainer);
        cap->hContainer = nullptr;
    }
    return rc;
}

qint32 QV_TWAINHandler::setDSCapability(TW_UINT16 cap, TW_UINT16 itemType, const void* value)
{
    TW_CAPABILITY c{};
    c.Cap = cap;
    if (setupOneValue(&c, itemType, value) != 0)
        return Err_NoContainerMemory;
    const qint32 rc = messageDS(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    // The container is still the application's after a set, so it is released on success and on
    // failure alike.
    DisposeHandle(c.hContainer);
    return rc;
}

qint32 QV_TWAINHandler::getDSCapability(TW_UINT16 msg, TW_UINT16 cap, TW_UINT16 itemType, void* out,
                                        std::size_t outBytes)
{
    TW_CAPABILITY c{};
    c.Cap = cap;
    // Leaves the choice of container to the source, which allocates it; on success the handle is
    // ours to release.
    c.ConType = TWON_DONTCARE16;
    c.hContainer = nullptr;
    const qint32 rc = messageDS(DG_CONTROL, DAT_CAPABILITY, msg, &c);
    if (rc != TWRC_SUCCESS)
        return rc;  // no container comes with a failure
    return getOneValue(&c, itemType, out, outBytes, true) == 0 ? TWRC_SUCCESS : TWRC_INFONOTSUPPORTED;
}

qint32 QV_TWAINHandler::passThru(TW_PASSTHRU* passThru)
{
    return messageDS(DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, passThru);
}

qint32 QV_TWAINHandler::getDeviceEvent(TW_DEVICEEVENT* event)
{
    return messageDS(DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, event);
}

qint32 QV_TWAINHandler::getDSStatus(TW_STATUS* status)
{
    return messageDS(DG_CONTROL, DAT_STATUS, MSG_GET, status);
}

QByteArray QV_TWAINHandler::getDSStatusWords(const TW_STATUS& status)
{
    TW_STATUSUTF8 words{};
    words.Status = status;
    if (messageDS(DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &words) != TWRC_SUCCESS || !words.UTF8string)
        return QByteArray();
    // Takes the smaller of the stated size and the real handle size: with 200 stated and a handle
    // of 64 bytes, at most 64 are searched for the terminator.
    const TW_UINT32 size = std::min(words.Size, GetHandleSize(words.UTF8string));
    // QByteArray copies the bytes, so the handle can be released straight afterwards.
    const QByteArray text(*words.UTF8string, int(strnlen(*words.UTF8string, size)));
    DisposeHandle(words.UTF8string);
    return text;
}
