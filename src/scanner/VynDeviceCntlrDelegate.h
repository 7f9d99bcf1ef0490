// What the device controller and its page-transfer threads ask of the application
// controller. The application controller implements it; the scanner module knows no more.
#pragma once

#include "JobModel.h"

#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVariantList>

#include <memory>

class ImageInfoModel;

class VynDeviceCntlrDelegate {
public:
    virtual ~VynDeviceCntlrDelegate() = default;

    // ---- Main thread only (the device controller performs them there) ----
    // The driver is ready for the first page: the scan screen starts (state 100).
    virtual void scanReadyByTwainCB() = 0;
    // The one setter of the app state, with its guards.
    virtual void setAppState(int appState) = 0;
    // The same from a number object; anything else is ignored. Worker threads reach the
    // state only this way, by a main-thread perform.
    virtual void setAppStateNum(const QVariant& number) = 0;
    // A new page record for the page list (performed without waiting by the transfer).
    virtual void addImgInfo(const std::shared_ptr<ImageInfoModel>& imgInfo) = 0;
    // Pauses (false) or resumes (true) the agent's polling of the scanner's buttons while
    // the data source is found and opened.
    virtual void sendChangeValidWatchingDeviceBtn(bool isValid) = 0;
    // Shows the error alert of a message key: title "Error", button "OK", critical style,
    // default button 0; skinned or system alert as isUseQvAlert says. Runs modal at once.
    // userInfo names the folder and the cause the text gains (ErrorDetail.h), or nothing.
    virtual void showDeviceErrorPanel(const QString& msgKey, bool isUseQvAlert, const QVariantMap& userInfo) = 0;
    // The progress window's state and info texts ([state, info]).
    virtual void setStateInfoStrForProcWinForPfm(const QVariantList& texts) = 0;
    // A page failed for the application's own reason (its file, memory): what the writers
    // have put into the current output is given up, and the next finish writes every page
    // that stays. Performed after the pages recorded before it.
    virtual void abandonOutputOfScan() {}

    // ---- Any thread ----
    virtual int appState() const = 0;
    virtual bool isExeScningState() const = 0;  // states 100 and 101
    // The user asked to cancel the scan.
    virtual bool isScnCancelOnMain() const = 0;
    // Re-arms (false) the once-per-scan cancel relay.
    virtual void setIsInvalidScanCancelOnMain(bool isInvalid) = 0;
    // Relays a cancel to the main thread at most once per scan; waits for it there.
    virtual void scanCancelOnMainFromDeviveCntlr() = 0;
    virtual int countOfImgInfoDict() const = 0;
    // With index < 0 records whether the last page is scanned; answers whether every
    // scanned page has been written.
    virtual bool isFinScanAndWritedFile(bool isFinScan, int index) = 0;
    // The working copy of the job being scanned (its isImageProcess steers the end state).
    virtual JobModelPtr tmpCopyJobModel_Scan() const = 0;
    virtual bool isErrInFinalOutput() const = 0;
    virtual void setIsWriteFileCancel(bool isCancel) = 0;
    // Half the main window's minimum size (YES) or the preview pane's size (NO).
    virtual QSizeF previewSizeByMainWindow(bool isByMinSize) const = 0;
    // The thumbnail bound: the preview pane (YES) or half the minimum size (NO), each
    // side capped at 1000 (ThumbnailSize::bound).
    virtual QSizeF previewSizeWithLimitationForIKImageBrowserMemLeak(bool isUsePreviewPane) const = 0;
};
