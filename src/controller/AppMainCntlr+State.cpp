// The app-state machine: the one setter with its guards, the predicates and the
// follow-up step of each state.
#include "AppMainCntlr.h"

#include "Perform.h"
#include "QV_Message.h"
#include "QvWindow.h"
#include "VynOutputCntlr.h"
#include "VynUtilsMethod.h"
#include "WindowUpdate.h"

namespace {

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

}  // namespace

void AppMainCntlr::setAppState(int appState)
{
    if (!perform::isMainThread()) {
        // The window update and the follow-ups belong to the main thread.
        QPointer<AppMainCntlr> self(this);
        perform::onMainThread([self, appState] {
            if (self)
                self->setAppState(appState);
        }, false);
        return;
    }
    const int current = mAppState.load();
    if (appState == current)
        return;
    // A late end-of-scan report cannot pull the application out of the main screen or
    // out of the output run.
    if ((appState == AppState::ScanFinished || appState == AppState::ScanCancelled)
        && !inRange(current, AppState::ScanStarted, AppState::ScanCancelled))
        return;
    mAppState = appState;
    endQuestionOutlivedByScan();
    // Writers waiting for the end of the scan look again.
    mOutputCntlr->notifyScanStateChanged();
    updateUIByAppState();
    shiftNextDisposeByAppState();
    if (_MainWindow)
        _MainWindow->update();
    // A scanner-button press kept for the end of the run runs once the run is over.
    goOnWithHeldScanByDviceBtn();
}

void AppMainCntlr::setAppStateNum(const QVariant& number)
{
    switch (number.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        setAppState(number.toInt());
        break;
    default: break;
    }
}

void AppMainCntlr::shiftNextDisposeByAppState()
{
    const int state = mAppState.load();
    if (state == AppState::MainTop)
        return;
    displayAnimationImageViewIfNeeded();

    switch (state) {
    case AppState::ScanStarted:
    case AppState::Transferring:
    case AppState::ScanEndWriting:
        break;
    case AppState::ScanFinished: {
        const JobModelPtr job = tmpCopyJobModel_Scan();
        if (!job || !job->isContinueScan()) {
            QPointer<QWidget> finishButton = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, 4042);
            QPointer<AppMainCntlr> self(this);
            perform::after(this, kFinishScanStep, 0, [self, finishButton] {
                if (self)
                    self->finishScan(finishButton.data());
            });
        }
        removeDisusedTmpFile();
        break;
    }
    case AppState::ScanCancelled:
        setIsAutoCloseApp(false);
        removeDisusedTmpFile();
        break;
    case AppState::OutputStarted:
        break;
    case AppState::OutputRewrite: {
        clearIsFinScanAndWritedFile();
        releaseWriteFilePathArray(false, false);
        initWriteFilePathArray(false);
        mIsOpenPDF = false;
        if (!startWorkerThread([this] { readImgFiles(); })) {
            // Without its thread the output cannot be written: an output error, shown.
            QV_Message::showErrorPanel(QStringLiteral("Err_MemFullError"));
            setAppState(AppState::OutputError);
        }
        break;
    }
    case AppState::OutputDeliver: {
        // Every delivery starts half a second after the writing ended; a timer, so the
        // window and its spinner keep running meanwhile.
        QPointer<AppMainCntlr> self(this);
        perform::after(this, QStringLiteral("deliverFiles"), windowupdate::kDeliverDelayMs, [self] {
            if (!self || self->appState() != AppState::OutputDeliver)
                return;
            self->updateUIForDelivery();
            self->maybeSendFileToPlugin();
        }, perform::DefaultMode);
        break;
    }
    case AppState::OutputComplete: {
        const JobModelPtr working = tmpCopyJobModel_Scan();
        JobModelPtr copy = working ? working->copyJobModel() : nullptr;
        if (copy) {
            const QList<OutputModelPtr> outputs = copy->jobOutputModel_List();
            const QList<OutputModelPtr> workingOutputs = working->jobOutputModel_List();
            for (int i = 0; i < outputs.size(); ++i) {
                const OutputModelPtr& out = outputs[i];
                if (!out)
                    continue;
                const QString pluginID = out->pluginID();
                const QString pluginGUID = out->pluginGUID();
                out->setPluginID(QString());
                out->setPluginGUID(QString());
                // The copy owns its own plug-in settings, or none.
                if (!pluginID.isEmpty() && !pluginGUID.isEmpty() && isLoadedPlugin(pluginID)) {
                    QString newID;
                    if (copyIDWithPlugin(pluginID, pluginGUID, &newID) == 0 && !newID.isEmpty()) {
                        out->setPluginID(pluginID);
                        out->setPluginGUID(newID);
                    }
                }
                if (i < workingOutputs.size() && workingOutputs[i])
                    out->setWriteFilePathArray(workingOutputs[i]->writeFilePathArray());
            }
            setTmpJobModel_Complete(copy);
        }
        endProcWindow();
        cancelToMain(nullptr);
        QPointer<AppMainCntlr> self(this);
        perform::after(this, QStringLiteral("startCompleteWindowByPerform"), 500, [self] {
            if (self)
                self->startCompleteWindowByPerform();
        }, perform::AllModes);
        break;
    }
    default:
        // 204, 205 and any higher value.
        setIsAutoCloseApp(false);
        break;
    }
}

void AppMainCntlr::resetByOutputError()
{
    const int state = mAppState.load();
    if (state != AppState::OutputError && state != AppState::DeliveryFailed)
        return;
    mIsErrInFinalOutput = true;
    // Stored without the setter: no second window update, and the follow-up that runs
    // next is the one of 104, with the pages still on the scan screen.
    mAppState = AppState::ScanCancelled;
    remakeTmpDirForSendPlugin();
    clearIsFinScanAndWritedFile();
    releaseWriteFilePathArray(false, false);
    initWriteFilePathArray(false);
    mIsOpenPDF = false;
}

bool AppMainCntlr::isMainTopState() const
{
    return appState() == AppState::MainTop;
}

bool AppMainCntlr::isExecuteScnState() const
{
    return inRange(appState(), 100, 104);
}

bool AppMainCntlr::isExeScningState() const
{
    return inRange(appState(), 100, 101);
}

bool AppMainCntlr::isScanningOrWritingState() const
{
    return inRange(appState(), 100, 102);
}

bool AppMainCntlr::isFinishScnState() const
{
    return inRange(appState(), 103, 104);
}

bool AppMainCntlr::isStandbyScnState() const
{
    const int s = appState();
    return s == 0 || s == 103 || s == 104;
}

bool AppMainCntlr::isValidCancelState() const
{
    return inRange(appState(), 100, 199);
}

bool AppMainCntlr::isExecuteScnFuncState() const
{
    return inRange(appState(), 100, 202);
}

bool AppMainCntlr::isFinishState() const
{
    return inRange(appState(), 200, 205);
}

bool AppMainCntlr::isOutputProcessingState() const
{
    return inRange(appState(), 200, 202);
}

bool AppMainCntlr::isFinishFixState() const
{
    return appState() > 202;
}
