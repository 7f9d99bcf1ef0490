// The device controller: the one TWAIN connection of the application with the scanner's
// data source, its capability exchange and the page transfer on worker threads.
#pragma once

#include "InputModel.h"
#include "QV_TWAINHandler.h"
#include "ScannerDriverCodes.h"
#include "TwainTypes.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VynDeviceCntlrDelegate;

class VynDeviceCntlr {
public:
    // Errors of openDS before their message keys are chosen.
    enum : qint32 {
        OpenErr_DriverSetFault = -1,
        OpenErr_NotLoadScannerDriver = -2,
        OpenErr_NotUseScannerDriver = -3,
    };

    // The shared instance, made on first use on the main thread: it opens the source
    // manager and registers the TWAIN callback.
    static VynDeviceCntlr* sharedDeviceCntlr();
    // Destroys the shared instance (the source is disabled and closed, the manager closed).
    static void terminateDeviceCntlr();

    // The application controller; null means none (nothing is reported then).
    void setDelegate(VynDeviceCntlrDelegate* delegate) { mDelegate.store(delegate); }
    VynDeviceCntlrDelegate* delegate() const { return mDelegate.load(); }

    QV_TWAINHandler* twHandler() const { return mTWAINHandler.get(); }
    // The connection's DSState; 30 or 80 means a scan may start.
    quint32 curDSState() const;

    // ---- Connection (main thread) ----
    bool isOpenScnPanel() const { return mIsOpenScnPanel.load(); }
    void setIsOpenScnPanel(bool v) { mIsOpenScnPanel.store(v); }
    InputModelPtr curInputModel() const;
    void setCurInputModel(const InputModelPtr& inputModel);
    // Page files are numbered from 0 again (the page list was dropped).
    void resetTmpFileIndex() { mTmpFileIndex.store(0); }
    qint32 tmpFileIndex() const { return mTmpFileIndex.load(); }
    // The scanner's shading data, kept from the end of one scan to the start of the next.
    std::optional<QByteArray> shadingData() const;
    void setShadingData(const std::optional<QByteArray>& data);
    // The abort command has gone out since the source was last opened.
    bool wasSentCancelToDS() const { return sIsInvalidSendCancelToDS.load(); }
    // Sends the abort command at most once per connection (the callback's thread).
    void sendCancelToDS();
    void getShadingDataOnPassThru();
    void setShadingDataOnPassThru();
    // The source's condition code; 0xFFFF when it cannot be read.
    quint16 getStatusCC();
    // Finds the scanner's source by its identity and opens it: 0 when open, else the
    // TWAIN code that ended the search. The agent's button polling pauses meanwhile.
    qint32 findDSAndOpenDS();
    // Opens the source with the preset for a scan (dialog NO, the source is enabled
    // without its dialog) or for the driver's own settings dialog (dialog YES). NO after
    // an error alert; a failed scan enable is reported by app state 104 and answers YES.
    bool openDS(const InputModelPtr& inputModel, bool isOpenScnPanel, bool isUseQvAlert);
    // A device event the callback read, handled on the main thread.
    void deviceEvent(quint32 event);
    // The source asks to be closed.
    void closeRequest();
    // The driver's dialog closed with OK: its settings are read back into the preset.
    void closeOK();
    // The sides the scanner was set to for the running scan (a ReaderSideType code), read
    // back after the write: a scanner without the sides asked scans the nearest it has.
    // -1 when the scanner did not say.
    qint32 scanReaderSide() const { return mScanReaderSide.load(); }

    // ---- Capability exchange (main thread, source open and not enabled) ----
    // Writes the current preset's values; YES when every request succeeded, the first
    // failing code in *pResult (which the caller starts at 0).
    bool setCCAPsValues(qint16* pResult);
    // Reads the driver's values back into the current preset: into a copy first, which
    // replaces the preset's values only when every read succeeded.
    bool getCCAPsValues(qint16* pResult);
    // The sides the source is set to now, as a ReaderSideType code; -1 when it does not say.
    qint32 readBackReaderSide();

    // ---- Page transfer ----
    // A page is ready (main thread): starts its transfer thread once the previous one
    // has ended, re-scheduling itself on the main loop meanwhile.
    void xferReady();
    bool isRunningMemXfer() const { return mIsRunningMemXfer.load(); }
    void setIsRunningMemXfer(bool v) { mIsRunningMemXfer.store(v); }
    bool isScanCancel() const;
    // NO also clears the end-of-scan reset flag.
    void setIsScanCancel(bool isCancel);
    // While the user is asked whether to cancel the scan, no further sheet is asked for:
    // the sheet in transfer goes through, and its last page ends its transfer only once
    // the hold is lifted or the scan is cancelled. Main thread.
    void setIsHoldNextSheet(bool isHold);
    bool isHoldNextSheet() const;
    bool isFinishMSGReset() const { return mIsFinishMSGReset.load(); }
    void setIsFinishMSGReset(bool v) { mIsFinishMSGReset.store(v); }
    qint32 scnErr() const { return mScnErr.load(); }
    // Shrinks w x h (keeping the ratio, never enlarging) to fit the bound; nothing when
    // a size is not positive; a side never ends below 1.
    static void sizeForPreImg(qint32* w, qint32* h, QSizeF bound);
    // Bytes of one row of a raw page file.
    static qint64 bytesPerRow(qint32 width, qint32 bitsPerPixel);

    // The registered TWAIN callback; answers TWRC_SUCCESS.
    static TW_UINT16 TWAIN_ScanCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                                        TW_UINT16 msg, TW_MEMREF data);

    static const QString kClosedOKNotification;     // "Driver_MSG_CLOSEDSOK_Notification"
    static const QString kTerminateUINotification;  // "Driver_TerminateUI_Notification"

private:
    VynDeviceCntlr();
    ~VynDeviceCntlr();
    VynDeviceCntlr(const VynDeviceCntlr&) = delete;
    VynDeviceCntlr& operator=(const VynDeviceCntlr&) = delete;

    class Exchange;

    qint32 sendPassThru(TW_UINT32 command, void* data, TW_UINT32 bytes, TW_UINT32* transferred);
    // userInfo: the folder and cause the message names (ErrorDetail.h), if any.
    void showErrorAlert(const QString& msgKey, bool isUseQvAlert, const QVariantMap& userInfo = {});

    // Transfer thread.
    void completeMemoryXfer();
    void terminateScan(bool finished);
    // The scan's end when a page's thread or memory cannot be had; either thread.
    void endScanForShortMemory();
    void sendMSGReset(bool finished);
    // One main-thread step of the transfer thread, waited for.
    void onMain(const std::function<void()>& step);
    // The transfer's requests to the source, made by the transfer thread itself.
    void getImageInfoOnMain();
    void getPendingXfersOnMain();
    void getSetupMemXferOnMain();
    void getImageMemXferOnMain();
    void endxferPendingXfersOnMain();
    void resetPendingXfersOnMain();
    void disableDSOnMain();
    void closeDSOnMain();
    void checkCancelRelay();
    // Whether the page that ends now is the last side of its sheet (counted from the
    // start of the batch), and the wait of that page while the next sheet is held.
    bool isEndOfSheet();
    void waitWhileNextSheetHeld();

    static std::atomic<VynDeviceCntlr*> sVynDeviceCntlr;
    static std::atomic<bool> sIsInvalidSendCancelToDS;

    std::unique_ptr<QV_TWAINHandler> mTWAINHandler;
    std::atomic<VynDeviceCntlrDelegate*> mDelegate{nullptr};
    mutable std::mutex mInputModelLock;
    InputModelPtr mCurInputModel;
    std::atomic<bool> mIsOpenScnPanel{false};
    std::atomic<bool> mIsRunningMemXfer{false};
    std::atomic<bool> mIsScanCancel{false};
    std::atomic<bool> mIsFinishMSGReset{false};
    std::atomic<qint32> mScnErr{0};
    // The transfer records: used by the transfer thread and its requests only.
    TW_IMAGEINFO mImageInfo{};
    TW_SETUPMEMXFER mSetupMemXfer{};
    TW_IMAGEMEMXFER mImageMemXfer{};
    TW_PENDINGXFERS mPendingXfers{};
    TW_USERINTERFACE mUserInterface{};
    TW_STATUS mDSStatus{};
    std::atomic<qint32> mTmpFileIndex{0};
    // The hold of the next sheet; the pages ended in this batch and the sides of a sheet.
    mutable std::mutex mHoldLock;
    std::condition_variable mHoldCond;
    bool mIsHoldNextSheet = false;
    std::atomic<int> mBatchPageCount{0};
    std::atomic<int> mSidesPerSheet{1};
    std::atomic<qint32> mScanReaderSide{-1};
    // Read back by the transfer thread at the end of a scan, cleared by the main thread.
    mutable std::mutex mShadingLock;
    std::optional<QByteArray> mShadingData;
};
