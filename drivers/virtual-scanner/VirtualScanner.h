// The virtual scanner: a TWAIN data source that stands in for the scanner maker's driver,
// answering its capabilities, feeding drawn or loaded pages and faults from its control file.
#pragma once

#include "CapabilityTable.h"
#include "DriverMessage.h"
#include "PageImage.h"
#include "ScannerControl.h"
#include "TwainTypes.h"

#include <QJsonObject>
#include <QPointer>

#include <condition_variable>
#include <memory>
#include <mutex>

class VirtualScannerDialog;

class VirtualScanner {
public:
    static VirtualScanner& shared();

    // DS_Entry: every request of the manager and, through it, the application.
    TW_UINT16 entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    // GetZKButtonStatus: 0 connected, -1 not; a press's bits once per new seq.
    TW_INT32 buttonStatus(TW_UINT32* buttonBits, TW_UINT32* usbLocationID);

    static void fillIdentity(TW_IDENTITY& identity);

    static constexpr TW_UINT32 kUsbLocationID = 0x14200000;
    // Largest block handed out at once; blocks are always whole rows.
    static constexpr TW_UINT32 kMaxBlockBytes = 1u << 20;
    static constexpr TW_UINT32 kPreferredBlockBytes = 256u << 10;
    static constexpr TW_UINT32 kMaxShadingBytes = 1u << 20;

private:
    VirtualScanner();

    // TWAIN states of the source.
    enum State { Closed = 3, Open = 4, Enabled = 5, XferReady = 6, Transferring = 7 };
    using Lock = std::unique_lock<std::mutex>;

    TW_UINT16 dispatch(Lock& lk, pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data, QJsonObject& log);
    TW_UINT16 fail(TW_UINT16 condition);

    TW_UINT16 openSource(pTW_IDENTITY origin, pTW_IDENTITY identity);
    TW_UINT16 closeSource(Lock& lk);
    // The device's own time to close ("close_delay_ms"), without the lock.
    static void waitForDeviceClose(int ms);
    TW_UINT16 capability(TW_UINT16 msg, TW_CAPABILITY* cap, QJsonObject& log);
    TW_UINT16 enable(TW_USERINTERFACE* ui);
    TW_UINT16 enableUIOnly(Lock& lk);
    TW_UINT16 disable(Lock& lk);
    TW_UINT16 pendingTransfers(Lock& lk, TW_UINT16 msg, TW_PENDINGXFERS* p, QJsonObject& log);
    TW_UINT16 setupMemXfer(Lock& lk, TW_SETUPMEMXFER* s);
    TW_UINT16 imageInfo(Lock& lk, TW_IMAGEINFO* info);
    TW_UINT16 imageMemXfer(Lock& lk, TW_IMAGEMEMXFER* x, QJsonObject& log);
    TW_UINT16 deviceEvent(TW_DEVICEEVENT* e, QJsonObject& log);
    TW_UINT16 passThru(TW_PASSTHRU* p, QJsonObject& log);

    // Waits until the page the application asks for is described (fed: and has gone
    // through the scanner, so its rows can be had), or the batch has ended.
    TW_UINT16 awaitPage(Lock& lk, bool fed);
    bool pageFollows() const;
    void endBatch();
    void closeDialog(Lock& lk);

    // The batch, on its own thread.
    void runBatch(quint64 generation);
    ScannerControl readControl();
    bool pause(quint64 generation, int ms);
    bool waitUntilPageDone(quint64 generation, int page);
    void stopForFault(quint64 generation, TW_UINT16 condition, bool askToClose);
    void stopAfterCancel(quint64 generation, bool askToClose);
    bool sendEvent(quint64 generation, TW_UINT32 event);
    TW_UINT16 sendToApplication(quint64 generation, TW_UINT16 msg);
    void postNotification(const char* name, const void* object);
    // mLock held: the scanner's own message for the fault is due. It comes up with the first
    // request that reports the fault on the application's thread, else with a step queued
    // to that thread, which then also sends the close request when one is asked for: the
    // application handles that request only once the message is up. False when there is
    // no message for the fault, or no window in this process to show it in.
    bool messageDue(quint64 generation, TW_UINT16 condition, bool askToClose);
    void showDueMessage(quint64 generation);
    void log(const QJsonObject& entry);

    std::mutex mLock;  // never held while the application is called
    std::condition_variable mCond;

    State mState = Closed;
    TW_UINT16 mCondition = TWCC_SUCCESS;
    TW_IDENTITY mSelf{};
    TW_IDENTITY mApp{};
    TW_ENTRYPOINT mHost{};
    CapabilityTable mCaps;  // kept while loaded, so a reopened source keeps its settings
    QSet<int> mRefused;
    QString mLogPath;

    // Every enable, disable and close starts a new generation; a batch thread or dialog of
    // an older one sends nothing more.
    quint64 mGeneration = 0;
    int mWorkers = 0;
    bool mBatchActive = false;
    bool mCancel = false;
    TW_UINT16 mFault = TWCC_SUCCESS;
    int mTotal = 0;
    int mPageIndex = 0;
    bool mPageReady = false;  // the page is picked up and described
    bool mPageFed = false;    // and its rows are there
    std::shared_ptr<const PageImage> mPage;
    int mRowsSent = 0;
    int mJamRow = -1;
    bool mHasEvent = false;
    TW_UINT32 mLastEvent = 0;
    QByteArray mShading;
    TW_UINT32 mRollerCount = 0;

    QPointer<VirtualScannerDialog> mDialog;
    bool mDialogShown = false;
    // What stopped the scanner, until answered or until the source is closed.
    DriverMessage mMessage;
    DriverMessage::Condition mMessageDue = DriverMessage::None;
    int mMessageAnswerMs = -1;

    std::mutex mButtonLock;
    bool mHasReportedSeq = false;
    qint64 mReportedSeq = 0;
};
