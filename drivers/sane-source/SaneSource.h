// The SANE data source: the TWAIN data source for real scanners, which answers the
// application as its scanner's driver and does the work through libsane on one thread.
#pragma once

#include "BackendThreads.h"
#include "DriverMessage.h"
#include "SaneDeviceList.h"
#include "SaneFrames.h"
#include "SaneOptions.h"
#include "SaneWorker.h"
#include "TwainTypes.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

class SaneSourceDialog;

class SaneSource {
public:
    static SaneSource& shared();

    TW_UINT16 entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    // GetZKButtonStatus: 0 while SANE lists the device, else -1; a sensor's press once.
    TW_INT32 buttonStatus(TW_UINT32* buttonBits, TW_UINT32* usbLocationID);

    // How often SANE was started in this process.
    int saneStarts() const { return mSaneStarts.load(); }
    // How often SANE was asked for its devices in this process.
    int deviceLooks() const { return mDeviceLooks.load(); }

    static void fillIdentity(TW_IDENTITY& identity);
    // The SANE status a TWAIN condition code stands for on this source's roads.
    static TW_UINT16 conditionOf(SANE_Status status);
    // The condition a device that does not open leaves for the application, by its cause.
    static TW_UINT16 conditionOfOpen(SANE_Status status);
    // The scanner's message for a SANE status that ends a batch; None for the ends that
    // need none.
    static DriverMessage::Condition messageOf(SANE_Status status);

    static constexpr TW_UINT32 kMaxBlockBytes = 1u << 20;
    // Rows read ahead of the application, at most.
    static constexpr std::size_t kMaxBufferedBytes = 64u << 20;
    // A page that has to be held whole (three-pass colour, unknown height), at most.
    static constexpr qint64 kMaxWholePageBytes = qint64(1) << 30;

private:
    SaneSource();

    enum State { Closed = 3, Open = 4, Enabled = 5, XferReady = 6, Transferring = 7 };
    using Lock = std::unique_lock<std::mutex>;

    struct Page {
        PageFormat format;
        double xResolution = 0.0, yResolution = 0.0;
        bool described = false;  // format known: the application may ask for it
        bool complete = false;   // every row is in
        TW_UINT16 fault = TWCC_SUCCESS;
        std::deque<QByteArray> blocks;  // whole rows not yet handed out
        std::size_t offset = 0;         // bytes of blocks.front() handed out
        qint64 rowsIn = 0, rowsOut = 0;
    };

    // Capabilities: item bytes as they sit in a one-value container.
    struct CapabilityValues {
        std::map<TW_UINT16, QByteArray> front, back;
        TW_INT32 side() const;
        QByteArray get(TW_UINT16 cap, TW_INT32 side) const;
        TW_INT32 intValue(TW_UINT16 cap) const;
        double fix32Value(TW_UINT16 cap, TW_INT32 side = 1) const;
    };

    TW_UINT16 dispatch(Lock& lk, pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 fail(TW_UINT16 condition);
    TW_UINT16 identity(pTW_IDENTITY id);
    TW_UINT16 openSource(Lock& lk, pTW_IDENTITY origin, pTW_IDENTITY identity);
    TW_UINT16 statusWords(TW_STATUSUTF8* status);
    TW_UINT16 closeSource(Lock& lk);
    TW_UINT16 capability(Lock& lk, TW_UINT16 msg, TW_CAPABILITY* cap);
    TW_UINT16 enable(Lock& lk);
    TW_UINT16 enableUIOnly(Lock& lk);
    TW_UINT16 disable(Lock& lk);
    TW_UINT16 pendingTransfers(Lock& lk, TW_UINT16 msg, TW_PENDINGXFERS* p);
    TW_UINT16 setupMemXfer(Lock& lk, TW_SETUPMEMXFER* s);
    TW_UINT16 imageInfo(Lock& lk, TW_IMAGEINFO* info);
    TW_UINT16 imageMemXfer(Lock& lk, TW_IMAGEMEMXFER* x);
    TW_UINT16 deviceEvent(TW_DEVICEEVENT* e);
    TW_UINT16 passThru(TW_PASSTHRU* p);

    // Waits until the application's current page is described, or the batch is over.
    TW_UINT16 awaitPage(Lock& lk);
    // Ends the batch now: SANE is told to cancel and the thread waited for, briefly.
    void stopBatch(Lock& lk);
    // sane_cancel from beside the SANE thread, the one call SANE allows there.
    void cancelDevice();
    // The same when the SANE thread has not ended its batch by itself in a moment.
    void cancelDeviceIfStuck();
    void closeDialog(Lock& lk);

    // ---- the device list ----
    // Queues a look at SANE's devices unless one is queued already; readConfiguration: SANE
    // starts again first when its configuration changed.
    void lookForDevicesLater(bool readConfiguration = true);
    // The latest list; one SANE's configuration has outdated (or none yet) is looked for
    // again and waited for.
    SaneDeviceList::Latest currentDevices();
    // The list an open picks from: the latest at once when it has the device, else a new
    // one, waited for. fresh: it was made for this open.
    QList<SaneDeviceInfo> devicesToOpen(const QByteArray& wanted, bool* fresh);

    // ---- on the SANE thread ----
    bool ensureInit();
    QList<SaneDeviceInfo> listDevices(bool fresh);
    // Lists the devices and keeps the answer as the latest list.
    QList<SaneDeviceInfo> lookForDevices(bool readConfiguration, bool endsLook);
    static QByteArray configurationStamp();
    SANE_Status openDevice(const QByteArray& wanted, const QList<SaneDeviceInfo>& devices, SaneDeviceInfo* opened);
    void closeDevice();
    void reloadOptions();
    SANE_Status setNumber(const SaneOption& o, double v);
    SANE_Status setString(const SaneOption& o, const QString& v);
    bool getNumber(const SaneOption& o, double* v) const;
    bool getString(const SaneOption& o, QString* v) const;
    QVariant valueOf(const SaneOption& o) const;
    // The dialog's write: SANE's status and its information flags.
    std::pair<SANE_Status, SANE_Int> writeValue(const SaneOption& o, const QVariant& v);
    TW_UINT16 applyCapability(TW_UINT16 cap, const CapabilityValues& values);
    TW_UINT16 applySource(TW_UINT16 cap, const CapabilityValues& values);
    TW_UINT16 applyPixelType(int pixelType);
    TW_UINT16 applyGeometry(const CapabilityValues& values);
    TW_UINT16 applyLevel(TW_UINT16 cap, double twainValue);
    bool readCapability(TW_UINT16 cap, TW_INT32 side, QByteArray* item) const;
    bool isFeederNow() const;
    // skipBlank: blank pages are dropped here, the device does not skip them itself.
    void runBatch(quint64 generation, int pageLimit, bool skipBlank);
    // Reads one page (all its frames) into page; answers the SANE status that ended it.
    // skipBlank: the page joins the application's queue only once it has ink; *blank
    // says it had none and was dropped.
    SANE_Status readPage(quint64 generation, const std::shared_ptr<Page>& page, bool skipBlank, bool* blank);
    bool publishRows(quint64 generation, const std::shared_ptr<Page>& page, QByteArray rows, qint64 count);

    // ---- the batch's messages to the application, on a thread of their own ----
    void runEvents(quint64 generation);
    TW_UINT16 sendToApplication(quint64 generation, TW_UINT16 msg);
    bool sendEvent(quint64 generation, TW_UINT32 event);
    void postNotification(const char* name, const void* object);
    // The driver's message for a scanner condition is due: it comes up on the application's
    // thread, with the request that fails with the condition code when that comes first;
    // askToClose sends the close request after it. False when it has no message.
    bool messageDue(quint64 generation, DriverMessage::Condition message, TW_UINT16 condition, bool askToClose);
    void showDueMessage(quint64 generation);

    // ---- buttons ----
    void pollButtons();

    SaneWorker mWorker;
    std::mutex mLock;  // never held while SANE or the application is called
    std::condition_variable mCond;

    State mState = Closed;
    TW_UINT16 mCondition = TWCC_SUCCESS;
    TW_IDENTITY mSelf{};
    TW_IDENTITY mApp{};
    TW_ENTRYPOINT mHost{};
    CapabilityValues mCaps;
    SaneDeviceInfo mDevice;  // the device open now (or last)
    int mDeviceLockFd = -1;

    quint64 mGeneration = 0;
    bool mBatchActive = false;
    bool mBatchDone = false;   // the SANE thread gives no more pages
    bool mCancel = false;
    TW_UINT16 mFault = TWCC_SUCCESS;
    bool mFaultBeforeFirstPage = false;
    std::deque<std::shared_ptr<Page>> mPages;  // front: the application's page
    std::size_t mBufferedBytes = 0;
    int mEventThreads = 0;
    bool mHasEvent = false;
    TW_UINT32 mLastEvent = 0;

    SaneDeviceList mDeviceList;  // any thread
    bool mOpening = false;       // an open waits for the device list or SANE

    QPointer<SaneSourceDialog> mDialog;
    QString mOpenFailureWords;  // the scanner that last did not open, as its messages name it
    std::unique_ptr<DriverMessage> mMessage;  // titled with the device in use
    DriverMessage::Condition mMessageDue = DriverMessage::None;
    TW_UINT16 mMessageDueCondition = TWCC_SUCCESS;  // the condition code it tells of

    // SANE thread only.
    bool mInited = false;
    QByteArray mConfigStamp;  // SANE's configuration files as they were when it started
    std::atomic<int> mSaneStarts{0};
    std::atomic<int> mDeviceLooks{0};
    SaneOptionSet mOptions;
    BackendThreads mThreads;
    // Read by any thread to cancel: sane_cancel is the one call SANE allows from outside.
    std::atomic<SANE_Handle> mHandle{nullptr};
    std::mutex mHandleLock;  // a cancel from outside never meets the handle's close
    std::atomic<quint64> mRunningBatch{0};  // the batch the SANE thread runs, 0 for none

    // Buttons (agent side).
    std::mutex mButtonLock;
    qint64 mLastListMs = -1;
    bool mListed = false;  // SANE lists the chosen device
    quint32 mLatchedBits = 0;
    quint32 mHeldBits = 0;
    bool mHasSensors = true;
    bool mButtonPollRunning = false;
    qint64 mLastButtonCallMs = 0;
};
