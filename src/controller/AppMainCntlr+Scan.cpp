// The scan workflow of one job: from the click (or the scanner button) through the wait
// for the driver, the working copy of the job and the scan screen, to the output run, the
// cancel and the way back to the main screen; and the actions of the progress and
// complete windows.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "Perform.h"
#include "PlistValue.h"
#include "ProcessWindow.h"
#include "QV_Message.h"
#include "QvOpenLinkTextField.h"
#include "VynDeviceCntlr.h"
#include "VynException.h"
#include "VynOutputCntlr.h"
#include "VynUtilsMethod.h"
#include "WholeModel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

const QString kExecuteScanStep = QStringLiteral("executeScan");

constexpr int kScanMoreButtonTag = 4040;
constexpr int kCancelButtonTag = 4041;
constexpr int kExecuteOutputButtonTag = 4042;
constexpr int kOutputSettingButtonTag = 4039;
constexpr int kProcCancelButtonTag = 6002;

// Pending retries are told apart by their request, as the same request asked again
// replaces its own pending retry only.
QString retryStepName(const QObject* button, bool isJobStart, quint32 jobIndex)
{
    return kExecuteScanStep + QStringLiteral(":%1:%2:%3")
                                  .arg(quintptr(button), 0, 16)
                                  .arg(isJobStart ? 1 : 0)
                                  .arg(jobIndex);
}

}  // namespace

// ---- Starting a scan -------------------------------------------------------------------------

void AppMainCntlr::executeScan(QObject* sender)
{
    executeScanRequest(sender, false, 0);
}

void AppMainCntlr::executeScan(QObject* button, quint32 jobIndex)
{
    executeScanRequest(button, true, jobIndex);
}

void AppMainCntlr::unpressButton(QObject* button) const
{
    auto* b = qobject_cast<QAbstractButton*>(button);
    if (!b)
        return;
    if (b->isCheckable())
        b->setChecked(false);
    b->setDown(false);
    b->update();
}

void AppMainCntlr::executeScanRequest(const QPointer<QObject>& button, bool isJobStart, quint32 jobIndex, bool isRetry)
{
    // One start at a time: the one whose save folders are being asked goes on by itself.
    if (mIsLookingAtSavePaths)
        return;
    // The last scan's windows go whenever they come; what the user opens while this
    // request waits for the driver stays.
    endProcWindow();
    endCompleteWindow();
    // Nor does the last job's window open over this one, when it was still to come.
    perform::cancelPrevious(this, QStringLiteral("startCompleteWindowByPerform"));
    if (!isRetry) {
        hideVynNavigation();
        closePrefsPanel();
        unpressButton(button);
    }

    // The last batch's page writer may still be ending when the batch's end is shown; the
    // scan would refuse to start then, so it is waited for as the close is.
    if (!isValidSyncDriver() || readImgFileForJobScnCount() != 0) {
        const int state = appState();
        if (state == AppState::MainTop || state == AppState::ScanFinished || state == AppState::ScanCancelled) {
            // Only the last scan is in the way, its connection still closing (a scanner may
            // take seconds): wait for its end as long as a close may take, then say so.
            if (!sWaitDriverCloseClock.isValid())
                sWaitDriverCloseClock.start();
            if (sWaitDriverCloseClock.elapsed() >= kWaitDriverCloseMs) {
                sWaitDriverCloseClock.invalidate();
                sRetryExecuteScanCnt = 0;
                mIsHiddenButtonScanPending = false;
                showAlertPanel(QStringLiteral("Error"), QStringLiteral("Err_ScannerStillClosing"), QString(),
                               QStringLiteral("OK"), QString(), QString(), 2, 0, true);
                return;
            }
        } else if (sRetryExecuteScanCnt >= kMaxRetryExecuteScan) {
            // Scanning or an output run: the start asks again shortly, a few times.
            sRetryExecuteScanCnt = 0;
            return;
        }
        const QString step = retryStepName(button, isJobStart, jobIndex);
        perform::cancelPrevious(this, step);
        QPointer<AppMainCntlr> self(this);
        perform::after(this, step, kRetryExecuteScanDelayMs, [self, button, isJobStart, jobIndex] {
            if (self)
                self->executeScanRequest(button, isJobStart, jobIndex, true);
        });
        ++sRetryExecuteScanCnt;
        return;
    }
    sWaitDriverCloseClock.invalidate();

    if (!tmpCopyJobModel_Scan()) {
        JobModelPtr job;
        if (isJobStart) {
            const AppModelPtr model = appModel();
            const QList<JobModelPtr> jobs = model ? model->jobModel_List() : QList<JobModelPtr>();
            if (jobIndex < quint32(jobs.size())) {
                job = jobs.at(int(jobIndex));
                QVariantList positions;
                for (int i = 0; i < jobs.size(); ++i)
                    if (jobs.at(i) == job)
                        positions << plist::intValue(i);
                if (job)
                    job->setUserInfoList({QVariant(QVariantList{plist::intValue(2), QVariant(positions)})});
            }
            if (job && !isCheckValidJobPresets(*job)) {
                mIsHiddenButtonScanPending = false;
                return;
            }
        } else {
            if (!isCheckValidSelectedSetting()) {
                mIsHiddenButtonScanPending = false;
                return;
            }
            job = createJobModel(true);
        }
        if (job) {
            setTmpCopyJobModel_Scan(job);
            if (const JobModelPtr working = tmpCopyJobModel_Scan())
                working->setOutputIndex(0);
        }
    }

    const JobModelPtr working = tmpCopyJobModel_Scan();
    if (!working || !checkSettingValue(button, working, false)) {
        endScanRequest(false);
        return;
    }
    // The save folders answer on threads of their own, the window meanwhile too; the
    // scan starts once they have, unless the job has gone or changed meanwhile.
    mIsLookingAtSavePaths = true;
    QPointer<AppMainCntlr> self(this);
    lookAtSavePaths(working->jobOutputModel_List(), [self, working](bool ok) {
        if (!self)
            return;
        self->mIsLookingAtSavePaths = false;
        self->endScanRequest(ok && self->tmpCopyJobModel_Scan() == working);
    });
}

void AppMainCntlr::endScanRequest(bool ok)
{
    if (ok)
        ok = executeScanByCntlr();
    // A source that answered the open but failed to start is closed again at once; from
    // the main screen that scan never comes, so its working copy must not wait for it.
    if (ok && appState() == AppState::MainTop && isReadyScan() && !isRunningScanThread())
        ok = false;
    if (appState() == AppState::MainTop && !ok) {
        setTmpCopyJobModel_Scan(nullptr);
        mIsHiddenButtonScanPending = false;
    }
    sRetryExecuteScanCnt = 0;
}

bool AppMainCntlr::isValidSyncDriver() const
{
    const int state = appState();
    return !isRunningScanThread() && isReadyScan()
           && (state == AppState::MainTop || state == AppState::ScanFinished || state == AppState::ScanCancelled);
}

bool AppMainCntlr::executeScanByCntlr()
{
    clearIsFinScan();
    if (isRunningScanThread() || readImgFileForJobScnCount() != 0)
        return false;
    mIsScnCancelOnMain = false;
    cancelDriver(false);
    mIsWriteFileCancel = false;
    if (!mDeviceCntlr)
        return false;
    if (_MainWindow)
        _MainWindow->repaint();
    const JobModelPtr working = tmpCopyJobModel_Scan();
    const InputModelPtr input = curInputModelOfJobModel(working);
    if (!input)
        return false;
    return mDeviceCntlr->openDS(input, false, true);
}

void AppMainCntlr::againExeScan(QObject* sender)
{
    auto* widget = qobject_cast<QWidget*>(sender);
    if (!widget || !widget->isEnabled())
        return;
    unpressButton(sender);
    cancelEditingImage();
    executeScan(nullptr);
}

void AppMainCntlr::scanReadyByTwainCB()
{
    const int state = appState();
    if (state == AppState::ScanStarted || state == AppState::ScanFinished || state == AppState::ScanCancelled) {
        // More pages for the same job and the same page list.
        setAppState(AppState::ScanStarted);
        return;
    }
    if (state != AppState::MainTop)
        return;

    mIsErrInFinalOutput = false;
    const JobModelPtr job = tmpCopyJobModel_Scan();
    if (job && mIsHiddenButtonScanPending) {
        // Nobody sees the pages of a hidden start: the job runs through to its outputs.
        job->setIsImageProcess(false);
        job->setIsContinueScan(false);
    }
    mIsHiddenButtonScanPending = false;

    if (job) {
        for (const QVariant& entry : job->userInfoList()) {
            const QVariantList pair = entry.toList();
            if (pair.size() < 2)
                continue;
            const std::optional<qint64> type = plist::toInt(pair.at(0));
            if (!type || *type < 0 || *type > 2)
                continue;
            const std::optional<QList<PanelModelPtr>> list = panelListOfType(int(*type));
            if (!list)
                continue;
            for (const QVariant& position : pair.at(1).toList()) {
                const std::optional<qint64> at = plist::toInt(position);
                if (!at || *at < 0 || *at >= list->size() || !list->at(int(*at)))
                    continue;
                if (const std::shared_ptr<WholeModel> whole = list->at(int(*at))->wholeModel())
                    whole->setPanelUseCount(whole->panelUseCount() + 1);
            }
        }
    }

    transitionViewToScanning();
    showHideEditImageDisplay(nullptr, false, false);
    const bool isImageProcess = job && job->isImageProcess();
    // Pages are dragged and deleted by key only in a job that edits them.
    if (auto* pages = qobject_cast<ImageIBView*>(_Scan_PreImage_IBView.data()))
        pages->setIsValidMouseDragged(isImageProcess);
    if (QWidget* outputSetting = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kOutputSettingButtonTag))
        outputSetting->setHidden(!isImageProcess);
    if (QWidget* scanMore = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kScanMoreButtonTag))
        scanMore->setEnabled(job && job->isContinueScan());

    mIsOpenPDF = false;
    VynUtilsMethod::createTmpFolder();
    initImgInfoArray();
    setAppState(AppState::ScanStarted);

    if (_MainWindow) {
        _MainWindow->repaint();
        _MainWindow->raise();
        _MainWindow->activateWindow();
    }
    // The progress window stays in front of the window it is modal over.
    if (mProcessWindow && mProcessWindow->isShowProcWindow()) {
        mProcessWindow->raise();
        mProcessWindow->activateWindow();
    }
}

void AppMainCntlr::transitionViewToScanning()
{
    QWidget* content = mainWindowContentView();
    if (mViews) {
        mViews->transitionViewToScanning(content);
    } else if (content && _Top_ContentView && _Scan_ContentView) {
        VynUtilsMethod::removeViewInParentView(content, _Top_ContentView);
        VynUtilsMethod::addViewInParentView(content, _Scan_ContentView);
        _Scan_ContentView->setGeometry(content->rect());
    }
    if (content)
        content->update();
}

void AppMainCntlr::transitionViewToMain()
{
    updateEditImageViews(nullptr, false);
    QWidget* content = mainWindowContentView();
    if (mViews) {
        mViews->transitionViewToMain(content);
    } else if (content && _Top_ContentView && _Scan_ContentView) {
        VynUtilsMethod::removeViewInParentView(content, _Scan_ContentView);
        VynUtilsMethod::addViewInParentView(content, _Top_ContentView);
        _Top_ContentView->setGeometry(content->rect());
    }
    setAppState(AppState::MainTop);
    if (content)
        content->update();
    setShadingData(QByteArray());
}

// ---- Finishing -------------------------------------------------------------------------------

const QString AppMainCntlr::kFinishScanStep = QStringLiteral("finishScan");

void AppMainCntlr::finishScan(QObject* sender)
{
    if (isRunningScanThread() || readImgFileForJobScnCount() > 0) {
        // The last page is still on its way or being written: look again shortly.
        perform::cancelPrevious(this, kFinishScanStep);
        QPointer<AppMainCntlr> self(this);
        QPointer<QObject> button(sender);
        perform::after(this, kFinishScanStep, kRetryFinishScanDelayMs, [self, button] {
            if (self)
                self->finishScan(button.data());
        });
        return;
    }
    if (countOfImgInfoDict() == 0)
        return;
    mIsScnCancelOnMain = false;
    cancelDriver(false);
    mIsWriteFileCancel = false;
    const JobModelPtr job = tmpCopyJobModel_Scan();
    // The user finishes with the finish button when the pages stay on screen.
    if ((job && (job->isImageProcess() || job->isContinueScan())) || mIsErrInFinalOutput.load())
        return;
    executeFunction(nullptr);
}

void AppMainCntlr::executeFunction(QObject* sender)
{
    const int tag = sender ? VynUtilsMethod::viewTag(sender) : kExecuteOutputButtonTag;
    try {
        if (tag == kExecuteOutputButtonTag) {
            // A finish that comes while pages still arrive or the output runs (a late
            // click) changes nothing.
            if (!isFinishScnState())
                return;
            // Nothing to write: a finish that comes all the same (a key, a late click)
            // must not report a job done.
            if (countOfImgInfoDict() == 0) {
                if (mViews)
                    mViews->setScanStateText(VynLocalizedString(QStringLiteral("ScanState_NoPage")));
                return;
            }
            const bool valid = !sender || checkSettingValue(sender, tmpCopyJobModel_Scan());
            if (!valid)
                return;
            // The finish stands from here: a session's end that comes while the PDF closes
            // (which turns the loop) waits for the outputs instead of dropping the pages.
            mIsStartingOutput = true;
            const auto started = qScopeGuard([this] { mIsStartingOutput = false; });
            cancelEditingImage();
            checkClosePDF();
            setCurrentOutput();
            setAppState(AppState::OutputStarted);
            const JobModelPtr job = tmpCopyJobModel_Scan();
            setAppState((job && job->isImageProcess()) || mIsErrInFinalOutput.load() ? AppState::OutputRewrite
                                                                                    : AppState::OutputDeliver);
        } else if (tag == kCancelButtonTag) {
            cancelToMain(sender);
        }
    } catch (const VynException& e) {
        showErrorAlert(e.name(), std::nullopt);
    }
}

bool AppMainCntlr::isOutputRunUnderWay() const
{
    // A delivery that waits on a folder that does not answer may never end; nothing waits
    // for it. The folder holds only whole files meanwhile.
    if (isOutputProcessingState() && mOutputCntlr && mOutputCntlr->isDelivering()
        && !mOutputCntlr->unansweringDeliveryFolder().isEmpty())
        return false;
    if (mIsStartingOutput || isOutputProcessingState())
        return true;
    // A finish still to come: the one a job that outputs as its scan ends does by itself,
    // or the user's, waiting for the last page writer. It either starts the outputs or
    // leaves the pages on the scan screen. One that waits for a transfer still running
    // waits for a scan, which the session's end cancels.
    return isFinishScnState() && !isRunningScanThread() && perform::pendingCount(this, kFinishScanStep) > 0;
}

bool AppMainCntlr::isScanForOutputUnderWay() const
{
    const int state = appState();
    if (state == AppState::ScanStarted) {
        // Before its first sheet a scan may wait for paper or a hand-fed sheet for ever.
        if (!isRunningScanThread() && countOfImgInfoDict() == 0)
            return false;
    } else if (state == AppState::ScanFinished) {
        // Scanned to its end, and the scanner still lets go: the finish waits for it.
        if (!isRunningScanThread())
            return false;
    } else if (state != AppState::Transferring && state != AppState::ScanEndWriting) {
        return false;
    }
    if (mIsScnCancelOnMain.load() || mIsWriteFileCancel.load() || mIsErrInFinalOutput.load() || isCancelDriver())
        return false;
    const JobModelPtr job = tmpCopyJobModel_Scan();
    return job && !job->isImageProcess() && !job->isContinueScan();
}

// ---- Cancel and back -----------------------------------------------------------------------

void AppMainCntlr::cancelToMain(QObject* sender)
{
    Q_UNUSED(sender);
    clearProcessAndShiftToMain();
}

bool AppMainCntlr::clearProcessAndShiftToMain(const QVariant& a)
{
    const int state = appState();
    const bool isNumber = plist::isNumber(a);
    bool isDeleteFiles = false;
    bool answer = false;
    if (state >= AppState::ScanStarted && state <= 199) {
        if (isNumber) {
            isDeleteFiles = true;
        } else if (countOfImgInfoDict() > 0 || a.isValid()) {
            const int reply = showAlertPanel(QStringLiteral("Confirm"), QString(),
                                             VynLocalizedString(QStringLiteral("Cnfm_ScanCancelToMainYesOrNo")),
                                             QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), 1, 0, true);
            // Only OK is consent: an alert that could not be shown keeps the pages too.
            if (reply != QV_Message::kButton1)
                return false;
            // The scan goes on under the question; once it has gone on into the output
            // run there is no scan left to cancel, and the run keeps its pages.
            const int now = appState();
            if (now < AppState::ScanStarted || now > 199)
                return false;
            isDeleteFiles = true;
        }
        scanCancelOnMain();
        answer = true;
    } else if (isNumber) {
        return false;
    }
    checkClosePDF();
    transitionViewToMain();
    releaseImgInfoArray(isDeleteFiles);
    VynUtilsMethod::removeTmpFolder();
    return answer;
}

// ---- The progress and complete windows -------------------------------------------------------

void AppMainCntlr::actionFromProcWindow(QObject* sender)
{
    if (!sender || VynUtilsMethod::viewTag(sender) != kProcCancelButtonTag)
        return;
    const InputModelPtr input = curInputModelOfJobModel(tmpCopyJobModel_Scan());
    const bool isManualFeed = isInvisibleScanPanel() && input && input->ccap_QVI_MANUALFEED() > 0;
    const int state = appState();
    if (!(state == AppState::Transferring || (state == AppState::ScanStarted && isManualFeed)))
        return;
    const bool isUseDriverSetting = input ? input->isUseDriverSetting() : false;
    const qint32 prescan = input ? input->ccap_QVI_PRESCAN() : 0;
    const qint32 colorType = input ? input->scnStColorType() : 1;

    if (isManualFeed) {
        unpressButton(sender);
    } else {
        if (!(mDeviceCntlr && mDeviceCntlr->isOpenScnPanel())) {
            // The driver shows a window of its own: that window takes the cancel.
            for (QWidget* w : {zkMainWin(), zkSubWin()})
                if (w && w->windowOpacity() > 0.0 && w->isVisible())
                    return;
            // A prescan that has not delivered a page yet cannot be cancelled here.
            if (countOfImgInfoDict() == 0 && (colorType != 0 || isUseDriverSetting) && prescan != 0)
                return;
        }
        unpressButton(sender);
        if (countOfImgInfoDict() > 0) {
            // The question stands over the main window only, so the scan goes on under it:
            // the sheet in transfer goes through, the next one waits for the answer.
            struct SheetHold {
                AppMainCntlr* cntlr;
                explicit SheetHold(AppMainCntlr* c) : cntlr(c) { cntlr->holdNextSheet(true); }
                ~SheetHold() { cntlr->holdNextSheet(false); }
            } hold(this);
            const int reply = showScanQuestion(ScanQuestion::CancelScan, QStringLiteral("Confirm"), QString(),
                                               VynLocalizedString(QStringLiteral("Cnfm_ScanCancelYesOrNo")),
                                               QStringLiteral("OK"), QStringLiteral("Cancel"), 1);
            if (reply != QV_Message::kButton1)
                return;
            // A scan that has ended meanwhile (its last sheet, a fault) has nothing left
            // to cancel.
            if (appState() != AppState::Transferring)
                return;
            // Cancelled before the held page goes on, so that no further sheet is fed.
            mIsScnCancelOnMain = true;
        }
        if (mProcessWindow)
            mProcessWindow->setStateInfoStrForProcWin(VynLocalizedString(QStringLiteral("ScanState_ScningCancel")),
                                                      QString());
        if (auto* button = qobject_cast<QWidget*>(sender))
            button->setEnabled(false);
    }
    // The page transfer sees the flag and cancels the driver.
    mIsScnCancelOnMain = true;
}

int AppMainCntlr::showScanQuestion(ScanQuestion question, const QString& title, const QString& msg,
                                   const QString& localizedMsg, const QString& btn1, const QString& btn2, int style)
{
    const ScanQuestion outer = mOpenScanQuestion;
    mOpenScanQuestion = question;
    const int reply = showAlertPanel(title, msg, localizedMsg, btn1, btn2, QString(), style, 0, true);
    mOpenScanQuestion = outer;
    return reply;
}

void AppMainCntlr::endQuestionOutlivedByScan()
{
    const int state = appState();
    bool isEnded = false;
    switch (mOpenScanQuestion) {
    case ScanQuestion::None: return;
    case ScanQuestion::CancelScan: isEnded = state != AppState::Transferring; break;
    case ScanQuestion::QuitWhileScanning:
        isEnded = state < AppState::ScanStarted || state > AppState::ScanEndWriting;
        break;
    case ScanQuestion::QuitWhileProcessing:
        isEnded = state < AppState::OutputStarted || state > AppState::OutputDeliver;
        break;
    }
    if (!isEnded)
        return;
    // Answered as its Escape would: for a scan that has ended either answer does nothing.
    // The alert that waited behind it, or the window under it, takes the keys again.
    mOpenScanQuestion = ScanQuestion::None;
    QV_Message::dismissOpenPanel();
}

void AppMainCntlr::actionFromCompleteWindow(QObject* sender)
{
    if (!sender)
        return;
    const int tag = VynUtilsMethod::viewTag(sender);
    if (tag == 7000) {
        endCompleteWindow();
        return;
    }
    if (tag != 7003 && tag != 7005 && tag != 7007)
        return;
    auto* field = qobject_cast<QvOpenLinkTextField*>(sender);
    const OutputModelPtr output = field ? field->outputModel() : nullptr;
    if (!output)
        return;
    if (output->isValidPlugin() && !output->pluginID().isEmpty() && !output->pluginGUID().isEmpty()) {
        const VynPluginPtr plugin = pluginObjectByID(output->pluginID());
        if (!plugin)
            return;
        bool enabled = false;
        if (plugin->isSupportLinkButton(output->pluginGUID(), &enabled) != 0 || !enabled)
            return;
        QString label;
        if (plugin->copyLinkLable(output->pluginGUID(), &label) != 0 || label.isNull())
            return;
        plugin->clickedLinkLabel(output->pluginGUID());
        return;
    }
    const QStringList written = output->writeFilePathArray();
    if (written.isEmpty() || written.first().isEmpty())
        return;
    openLinkPath(QFileInfo(written.first()).path());
}
