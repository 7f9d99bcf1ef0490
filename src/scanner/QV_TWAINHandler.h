// The application's side of the TWAIN connection: its own and the data source's identity,
// the connection state, and one operation per request the system sends through DSM_Entry.
#pragma once

#include "TwainTypes.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cstddef>

class QV_TWAINHandler {
public:
    // DSState codes: the TWAIN state number times ten.
    enum : quint32 {
        DSState_DSMClosed = 10,
        DSState_DSMOpen = 30,
        DSState_DSOpen = 40,
        DSState_DSEnabled = 50,
        DSState_DSDisabled = 55,
        DSState_XferReady = 60,
        DSState_Transferring = 70,
        DSState_DSClosed = 80,
    };
    // Codes of the handler's own.
    enum : qint32 {
        Err_DSMNotOpen = -1,
        Err_NoContainerMemory = -108,
        Err_NotOneValue = -50,
    };

    // The four texts of the application's identity, without length bytes (cut to 32).
    QV_TWAINHandler(const QByteArray& manufacturer, const QByteArray& productFamily, const QByteArray& productName,
                    const QByteArray& versionInfo);
    // Disables and closes the source and closes the manager, as the flags say.
    virtual ~QV_TWAINHandler();
    QV_TWAINHandler(const QV_TWAINHandler&) = delete;
    QV_TWAINHandler& operator=(const QV_TWAINHandler&) = delete;

    qint32 closeDSM();
    // The next identity of the manager's list lands in dsIdentity (length bytes clamped).
    qint32 getFirst();
    qint32 getNext();
    qint32 registerCallback(TW_CALLBACKPROC proc, void* refCon);
    qint32 openDS();
    qint32 closeDS();
    qint32 enableDS(TW_USERINTERFACE* ui);
    qint32 enableDSUIOnly(TW_USERINTERFACE* ui);
    qint32 disableDS(TW_USERINTERFACE* ui);
    // Any request to the open source.
    qint32 messageDS(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    // MSG_SET of a one-value container. value holds the item: one 32-bit word for a
    // number or boolean, the whole 34-, 66- or 256-byte buffer for a string.
    qint32 setDSCapability(TW_UINT16 cap, TW_UINT16 itemType, const void* value);
    // A capability read (MSG_GETCURRENT and the like). The answer is copied into out only
    // when it is a one-value container of itemType whose item fits both the container and
    // out (outBytes); any other answer gives TWRC_INFONOTSUPPORTED and leaves out alone.
    qint32 getDSCapability(TW_UINT16 msg, TW_UINT16 cap, TW_UINT16 itemType, void* out, std::size_t outBytes);

    qint32 passThru(TW_PASSTHRU* passThru);
    qint32 getDeviceEvent(TW_DEVICEEVENT* event);
    qint32 getDSStatus(TW_STATUS* status);
    // The source's words on a status it answered; empty when it has none.
    QByteArray getDSStatusWords(const TW_STATUS& status);

    void setDSState(quint32 code) { mDSState.store(code); }
    quint32 getDSState() const { return mDSState.load(); }

    // Fills cap with a new cleared one-value container holding value (see setDSCapability).
    static qint32 setupOneValue(TW_CAPABILITY* cap, TW_UINT16 itemType, const void* value);
    // Copies the container's item into out after checking its kind, item type and sizes;
    // Err_NotOneValue when any check fails (out untouched). With dispose the container
    // is released and the handle cleared, whatever the result.
    static qint32 getOneValue(TW_CAPABILITY* cap, TW_UINT16 itemType, void* out, std::size_t outBytes, bool dispose);

    bool isDSMOpen() const { return mIsDSMOpen; }
    bool isDSOpen() const { return mIsDSOpen; }
    bool isDSIdentity() const { return mIsDSIdentity; }
    bool isDSEnabled() const { return mIsDSEnabled; }
    const TW_IDENTITY& appIdentity() const { return mAppIdentity; }
    const TW_IDENTITY& dsIdentity() const { return mDSIdentity; }

private:
    // Opens the manager the first time it is needed; false when it refused. The mark stays
    // set, so a refusal is not tried again.
    bool openManagerIfNeeded();
    qint32 listIdentity(TW_UINT16 msg);
    qint32 toManager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    // Set on the main thread and read by the transfer thread and the callback's thread.
    std::atomic<quint32> mDSState{DSState_DSMClosed};
    // The transfer thread disables and closes the source at the end of a scan.
    std::atomic<bool> mIsDSMOpen{false};
    std::atomic<bool> mIsDSOpen{false};
    std::atomic<bool> mIsDSIdentity{false};
    std::atomic<bool> mIsDSEnabled{false};
    TW_IDENTITY mAppIdentity{};
    TW_IDENTITY mDSIdentity{};
};
