// The application controller as the device controller sees it, for the tests: it keeps
// the app state with the controller's guards, the page list and the cancel relay, and
// records what it was asked to show and on which thread.
#pragma once

#include "ImageInfoModel.h"
#include "Perform.h"
#include "VynDeviceCntlr.h"
#include "VynDeviceCntlrDelegate.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Calls meant for the main thread start with noteThread(), which only counts a call from elsewhere
// and lets it go on. The state and flags used across threads are atomic and the page list is under
// mLock; the other records have no lock and may be read on the main thread only.
class FakeDeviceDelegate : public VynDeviceCntlrDelegate {
public:
    // The device is not owned. It must outlive this object, since the cancel relay calls it, also
    // from a task on the main thread.
    explicit FakeDeviceDelegate(VynDeviceCntlr* device) : mDevice(device) {}

    // ---- main thread ----
    void scanReadyByTwainCB() override
    {
        noteThread();
        ++scanReadyCount;
        const int s = mState.load();
        // The call is counted in any state, but only these states move to 100. From 101, for
        // instance, the count goes up and the state stays.
        if (s == 0 || s == 100 || s == 103 || s == 104)
            setAppState(100);
    }
    void setAppState(int v) override
    {
        noteThread();
        const int s = mState.load();
        if (v == s)
            return;
        // 103 and 104 can be reached only from 100 to 104: 101 to 103 is recorded, 0 to 103 is
        // dropped without a trace in states.
        if ((v == 103 || v == 104) && !(s >= 100 && s <= 104))
            return;
        mState.store(v);
        states << v;
    }
    void setAppStateNum(const QVariant& number) override
    {
        noteThread();
        bool ok = false;
        const int v = number.toInt(&ok);
        // toInt() would also turn the text "100" into a number, so strings are refused by their
        // type.
        if (ok && number.typeId() != QMetaType::QString)
            setAppState(v);
    }
    void addImgInfo(const std::shared_ptr<ImageInfoModel>& imgInfo) override
    {
        noteThread();
        if (!imgInfo)
            return;
        int n = 0;
        {
            // The lock ends with this block, before onPage runs. A test's callback may call
            // pages() or countOfImgInfoDict(), which would deadlock on the same mutex.
            std::lock_guard<std::mutex> g(mLock);
            mPages.push_back(imgInfo);
            n = int(mPages.size());
        }
        if (onPage)
            onPage(n);
    }
    void sendChangeValidWatchingDeviceBtn(bool isValid) override
    {
        noteThread();
        polling << isValid;
    }
    void showDeviceErrorPanel(const QString& msgKey, bool isUseQvAlert, const QVariantMap& userInfo) override
    {
        noteThread();
        errors << msgKey;
        errorInfos << userInfo;
        skinnedErrors << isUseQvAlert;
        if (onError)
            onError(msgKey);
    }
    void setStateInfoStrForProcWinForPfm(const QVariantList& texts) override
    {
        noteThread();
        procTexts << texts;
    }

    // ---- any thread ----
    int appState() const override { return mState.load(); }
    bool isExeScningState() const override
    {
        const int s = mState.load();
        return s == 100 || s == 101;
    }
    bool isScnCancelOnMain() const override { return scnCancelOnMain.load(); }
    void setIsInvalidScanCancelOnMain(bool isInvalid) override { mInvalidScanCancel.store(isInvalid); }
    // In 100 and 101 a cancel is passed on only if the device has already sent one to the source;
    // from 102 to 199 it always is, and in other states never.
    void scanCancelOnMainFromDeviveCntlr() override
    {
        const int s = mState.load();
        bool relay = false;
        if (s == 100 || s == 101)
            relay = mDevice->wasSentCancelToDS();
        else if (s >= 102 && s <= 199)
            relay = true;
        // exchange() lets one call through until setIsInvalidScanCancelOnMain(false) opens the way
        // again. It is reached only when relay is true, so a call refused for its state does not
        // use up that one chance.
        if (!relay || mInvalidScanCancel.exchange(true))
            return;
        ++relayCount;
        perform::onMainThread(
            [this] {
                writeFileCancel.store(true);
                mDevice->setIsScanCancel(true);
            },
            true);
    }
    int countOfImgInfoDict() const override
    {
        std::lock_guard<std::mutex> g(mLock);
        // extraPageCount lets a test claim pages that have no model: two real pages and an extra
        // count of 3 give 5, while pages() still returns two.
        return int(mPages.size()) + extraPageCount;
    }
    bool isFinScanAndWritedFile(bool, int) override { return allPagesWritten; }
    JobModelPtr tmpCopyJobModel_Scan() const override { return job; }
    bool isErrInFinalOutput() const override { return errInFinalOutput; }
    void setIsWriteFileCancel(bool isCancel) override { writeFileCancel.store(isCancel); }
    QSizeF previewSizeByMainWindow(bool isByMinSize) const override
    {
        return isByMinSize ? QSizeF(400, 300) : previewPane;
    }
    QSizeF previewSizeWithLimitationForIKImageBrowserMemLeak(bool isUsePreviewPane) const override
    {
        // The flag is turned round, because one method asks for the pane and the other for the
        // minimum. Each side is then capped by itself: 1200 by 800 becomes 1000 by 800.
        const QSizeF s = previewSizeByMainWindow(!isUsePreviewPane);
        return QSizeF(qMin(s.width(), 1000.0), qMin(s.height(), 1000.0));
    }

    std::vector<std::shared_ptr<ImageInfoModel>> pages() const
    {
        std::lock_guard<std::mutex> g(mLock);
        return mPages;
    }
    void clearPages()
    {
        std::lock_guard<std::mutex> g(mLock);
        mPages.clear();
    }
    // Stores 0 directly, past the guards of setAppState(), so the reset is not recorded as a
    // change. The other records, the pages and the cancel flags stay as they are.
    void resetState() { mState.store(0); states.clear(); }

    QList<int> states;           // every change, in order (main thread)
    QStringList errors;          // message keys of the error alerts
    QList<QVariantMap> errorInfos;  // and the folder and cause each names
    QList<bool> skinnedErrors;
    QList<QVariantList> procTexts;
    QList<bool> polling;
    int scanReadyCount = 0;
    std::atomic<int> relayCount{0};
    std::atomic<int> offMainThreadCalls{0};
    std::atomic<bool> scnCancelOnMain{false};
    std::atomic<bool> writeFileCancel{false};
    int extraPageCount = 0;
    bool allPagesWritten = true;
    bool errInFinalOutput = false;
    JobModelPtr job;
    QSizeF previewPane{600, 800};
    std::function<void(int)> onPage;
    std::function<void(const QString&)> onError;

private:
    void noteThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMainThreadCalls;
    }

    VynDeviceCntlr* mDevice;
    mutable std::mutex mLock;
    std::vector<std::shared_ptr<ImageInfoModel>> mPages;
    std::atomic<int> mState{0};
    std::atomic<bool> mInvalidScanCancel{false};
};
