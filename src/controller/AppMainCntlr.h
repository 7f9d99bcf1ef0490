// The application controller: start-up and quit, the app-state machine with the follow-up
// of each state, the scanned-page list that the scanning and writing threads share, the
// scan workflow and the link with the button agent. It is the delegate of the device
// controller, of the output side and of the window update.
#pragma once

#include "AppModel.h"
#include "EditImageInfoModel.h"
#include "FolderLook.h"
#include "ImageBrowserView.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PageTurnLock.h"
#include "PanelModel.h"
#include "PrefsCntlrDelegate.h"
#include "PrefsModel.h"
#include "QvApplicationDelegate.h"
#include "QvWindow.h"
#include "UIStateContext.h"
#include "VynDeviceCntlrDelegate.h"
#include "VynOutputDelegate.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace desktopopener {
struct Failure;
}

class CompleteWindow;
class ImageBrowserView;
class MainWindowViews;
class PreviewBaseView;
class ProcessWindow;
class QAbstractScrollArea;
class QAction;
class QvPopoverWindow;
class SettingPopoverViews;
class QMenu;
class QMenuBar;
class VynOutputCntlr;
class VynPluginHost;
struct Notification;

namespace ae {
class AEEndpoint;
class AppleEvent;
}  // namespace ae

// Singletons of the settings dialogs and the device controller; their modules fill them in.
class FileNameSettingCntlr;
class FileOptionSettingCntlr;
class PrefsCntlr;
class VynDeviceCntlr;

// AppState codes.
namespace AppState {
constexpr int MainTop = 0;           // main screen
constexpr int ScanStarted = 100;     // the driver is ready for the first page
constexpr int Transferring = 101;    // pages are transferring
constexpr int ScanEndWriting = 102;  // the transfer ended, page writers still run
constexpr int ScanFinished = 103;    // every scanned page is written (or none is written)
constexpr int ScanCancelled = 104;   // the scan ended by cancel, close or error
constexpr int OutputStarted = 200;
constexpr int OutputRewrite = 201;   // write the current output's files from the pages
constexpr int OutputDeliver = 202;   // files written, deliver them
constexpr int OutputComplete = 203;
constexpr int OutputError = 204;     // shown, then turned into 104
constexpr int DeliveryFailed = 205;  // shown, then turned into 104
}  // namespace AppState

class AppMainCntlr : public QObject,
                     public QvApplicationDelegate,
                     public VynDeviceCntlrDelegate,
                     public VynOutputDelegate,
                     public UIStateContext,
                     public PrefsCntlrDelegate,
                     public ImageBrowserDataSource,
                     public ImageBrowserDelegate {
    Q_OBJECT
public:
    using ImageInfoModelPtr = std::shared_ptr<ImageInfoModel>;
    using EditImageInfoModelPtr = std::shared_ptr<EditImageInfoModel>;

    // The scanned pages and their lock, made and dropped together on the main thread. A
    // thread that took the holder keeps it valid while it uses it; once the list has been
    // dropped it reads as released and empty.
    struct ImageInfoList {
        std::mutex lock;
        QList<ImageInfoModelPtr> models;
        bool isReleased = false;
    };

    // User-defaults keys of the controller.
    static const QString MainWindowFrameKey;           // "MainWindowFrameKey"
    // Whether the window was left maximised; the frame key then holds its normal frame.
    static const QString MainWindowIsMaximizedKey;     // "MainWindowIsMaximizedKey"
    static const QString Step1SplitSubView_H_Key;      // "Step1SplitSubView_H_Key"
    // Whether the stored height is the program's fit rather than the user's divider.
    static const QString Step1SplitSubView_IsFitKey;   // "Step1SplitSubView_IsFitKey"
    static const QString ThumbnailSplitSubView_W_Key;  // "ThumbnailSplitSubView_W_Key"
    static const QString IsShowedNavigationKey;        // "IsShowedNavigationKey"
    static const QString IsShowedImportWinKey;         // "IsShowedImportWinKey"
    static const QString ZK_AppSettingKey;             // "ZK_AppSetting"
    // Keys of the shared settings dictionary (AppSettingForLogin).
    static const QString ZK_IsInitializedKey;       // "ZK_IsInitialized"
    static const QString ZK_IsModalKey;             // "ZK_IsModal"
    static const QString ZK_AppStateKey;            // "ZK_AppState"
    static const QString ZK_IsResidingKey;          // "ZK_IsResiding"
    static const QString ZK_StartAppPlugInScnKey;   // "ZK_StartAppPlugInScn"
    // Notifications the controller observes.
    static const QString Driver_MSG_CLOSEDSOK_Notification;
    static const QString Driver_TerminateUI_Notification;
    static const QString kPanelIBViewClickCellNotification;
    static const QString MouseMovedInFlatWindowContentViewDidChange;
    static const QString ScrollWheelDidChange;
    static const QString DegreeForRotateDidChange;
    static const QString RatioOfCropDidChange;
    static const QString ShowZKWindowNotification;
    static const QString HideZKWindowNotification;
    // Keys of the animation entries of viewAnimInfo and fadeInOutInfo.
    static const QString ViewAnimationTargetKey;      // "Target": QObject*
    static const QString ViewAnimationStartFrameKey;  // "StartFrame": QRect
    static const QString ViewAnimationEndFrameKey;    // "EndFrame": QRect
    static const QString ViewAnimationEffectKey;      // "Effect": one of the two below
    static const QString ViewAnimationFadeInEffect;   // "FadeIn"
    static const QString ViewAnimationFadeOutEffect;  // "FadeOut"

    // Main window geometry.
    static constexpr int kMainWindowMinWidth = 800;
    static constexpr int kMainWindowMinHeight = 600;
    static constexpr int kMainWindowDefaultWidth = 982;
    static constexpr int kMainWindowDefaultHeight = 720;
    static constexpr double kStep1PaneDefaultHeight = 214.0;
    static constexpr double kThumbnailPaneDefaultWidth = 186.0;
    static constexpr double kThumbnailPaneMinWidth = 97.0;
    static constexpr double kThumbnailPaneMaxWidth = 414.0;
    static constexpr int kMaxPresetCount = AppModel::kMaxPresetCount;

    explicit AppMainCntlr(QObject* parent = nullptr);
    ~AppMainCntlr() override;
    AppMainCntlr(const AppMainCntlr&) = delete;
    AppMainCntlr& operator=(const AppMainCntlr&) = delete;

    // The registered controller (the application's delegate), or null.
    static AppMainCntlr* shared();

    // ---- Start-up ----
    // Class initialisation: the settings-version gate, once per process, before anything
    // reads the user defaults. Every constructor runs it first.
    static void initialize();
    // Builds the model, the plug-ins, the agent link, the singletons, the menus and the
    // observers. Virtual steps run here, so it is separate from the constructor.
    void init();
    // Makes the main window and its screens (the main nib); the views fill them.
    virtual void loadMainNib();
    void awakeFromNib();
    void applicationWillFinishLaunching();
    void showMainWindow();
    void applicationDidFinishLaunching();
    void checkImportLegacyData();
    virtual QString filePathOfLegacyData() const;
    // The older edition's preference domain of a device type (3 and 4 have one).
    static QString legacyPreferenceDomain(qint32 deviceType);
    void setUpNotification();

    // ---- App state ----
    int appState() const override { return mAppState.load(); }
    // Main thread. The same value does nothing; 103 and 104 only from 100 to 104. Called
    // on another thread, the change is handed to the main thread.
    void setAppState(int appState) override;
    // The entry for other threads (performed on the main thread): a number, else ignored.
    void setAppStateNum(const QVariant& number) override;
    void shiftNextDisposeByAppState();
    // The state half of the window update after an output error (204, 205): sets the
    // output-error flag, stores 104 without the setter and gives the current output a
    // fresh temporary folder and written-file list. The window update runs it.
    void resetByOutputError();

    bool isMainTopState() const;
    bool isExecuteScnState() const;
    bool isExeScningState() const override;
    bool isScanningOrWritingState() const;
    bool isFinishScnState() const;
    bool isStandbyScnState() const;
    bool isValidCancelState() const;
    bool isExecuteScnFuncState() const;
    bool isFinishState() const;
    bool isOutputProcessingState() const;
    bool isFinishFixState() const;

    // ---- Scanned pages and cross-thread bookkeeping ----
    void initImgInfoArray();
    void releaseImgInfoArray(bool isDeleteWrittenFiles);
    void addImgInfo(const ImageInfoModelPtr& imgInfo) override;
    ImageInfoModelPtr imgInfoAtIndex(int index) const override;
    int countOfImgInfoDict() const override;
    // Keeps pages 0 to lastIndexToKeep when writing was cancelled; negative is ignored.
    void removeImgInfoByIndexOver(int lastIndexToKeep);
    void removeDisusedTmpFile();
    void upReadImgFileForJobScnCount() override;
    void downReadImgFileForJobScnCount() override;
    void resetReadImgFileForJobScnCount();
    int readImgFileForJobScnCount() const override { return mReadImgFileForJobScnCount.load(); }
    // index < 0 sets the last-page flag to isFinScan; else records page index as written.
    bool isFinScanAndWritedFile(bool isFinScan, int index) override;
    void clearIsFinScanAndWritedFile() override;
    void clearIsFinScan();
    bool isFinScanLastIndex() const;
    int countWritedFile() const;
    void setIsInvalidScanCancelOnMain(bool isInvalid) override;
    bool isInvalidScanCancelOnMain() const;
    // Relays a cancel from a scanning thread to the main thread once per scan; waits.
    void scanCancelOnMainFromDeviveCntlr() override;
    void scanCancelOnMain();

    // Runs fn on a new thread that ends itself (page writers, the output thread). The
    // controller counts them, so that it is never destroyed under a running one. False
    // when no thread could be made.
    bool startWorkerThread(std::function<void()> fn);
    // Waits, running the main loop so that their main-thread steps can run, until no
    // worker thread is left or timeoutMs has passed; true when none is left.
    bool waitForWorkerThreads(int timeoutMs);
    int runningWorkerThreads() const { return mWorkerThreads.load(); }

    std::shared_ptr<ImageInfoList> imageInfoList() const;
    std::shared_ptr<std::mutex> imageInfoLock() const;  // null without a list
    QList<ImageInfoModelPtr> imageInfoModel_List() const;  // a snapshot

    // ---- Quit ----
    // The one quit request: the menu, the main window's close, the agent's quit event,
    // auto-quit and the preferences' initialize all come here. True when quitting goes on.
    bool terminate();
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    bool windowShouldClose(QWidget* window);
    bool isValidAppTerminate();
    void checkAndShowScanningOrProcessingMsg();
    bool isModalWindow() const;
    bool isOpenZKWin() const;
    void performTerminate();
    void terminateVyn(QObject* sender);
    void performCloseVyn(QObject* sender);
    void setIsAutoCloseApp(bool isAutoCloseApp);
    bool isAutoCloseApp() const { return mIsAutoCloseApp; }
    void terminateByAutoClose();
    bool isTerminating() const { return mIsTerminating; }
    static bool isQuitApp();
    static void setIsQuitApp(bool isQuitApp);

    // ---- The session's end: log-out, power-off, a closed terminal, Ctrl-C ----
    // Takes SIGTERM, SIGHUP and SIGINT and the session manager's end as quit requests from
    // here on; main() calls it before init.
    void watchSessionEnd();
    // The quit request answered without questions. Safe inside any nested loop (an alert,
    // a menu, a fade): those are ended, and the quit runs once they have unwound. Asked
    // again while it is under way, nothing starts again.
    // signalNumber: the signal that asked, 0 for the session manager. A signal that comes
    // while the quit already waits for the outputs ends the program at once.
    void terminateBySession(int signalNumber = 0);
    bool isQuittingWithoutQuestions() const override { return mIsTerminateBySession; }
    // The main window while it is on screen: skinned alerts stand over it as sheets, and
    // the scan and the output run go on under them.
    QWidget* alertModalWindow() const override;
    // Stores now what the quit would store, for a session manager that may end the
    // program without a further word; the application goes on.
    void commitSessionData();
    // How long the session's end waits for a cancelled scan to stop; its pages are then
    // dropped with their files.
    static constexpr int kSessionEndWaitMs = 5000;
    // The job's outputs are under way: from the finish (the user's, or the one a job that
    // outputs as its scan ends does by itself) until the last output has delivered or one
    // has failed. The session's end waits for them, however long they take.
    bool isOutputRunUnderWay() const;
    // A scan whose job saves by itself (it neither edits its pages first nor scans on) is
    // under way, uncancelled: its pages are already on their way to the job's files.
    bool isScanForOutputUnderWay() const;
    void setSessionEndWaitMs(int ms) { mSessionEndWaitMs = ms; }

    // ---- Shared settings for the agent ----
    std::optional<QVariantMap> pipeAppSettingForLogin() const;
    void saveAppSettingForLogin();
    // The file written for the agent (the agent link's shared-settings file).
    static QString appSettingForLoginFilePath();

    // ---- Window frame and split panes ----
    // "MainWindowFrameKey" holds "{{x, y}, {w, h}}": the window's client area in screen
    // coordinates, y down.
    static QString stringFromRect(const QRect& rect);
    static std::optional<QRect> rectFromString(const QString& text);
    // None when nothing readable is stored: the pane is then fitted to its panels.
    static std::optional<double> storedStep1PaneHeight();
    static double storedThumbnailPaneWidth();
    // The main window's alpha: the value the code reads (shown where a compositor runs).
    qreal mainWindowAlpha() const;
    void setMainWindowAlpha(qreal alpha);
    void bringMainWindowOnScreen();
    // The main window's launch frame (its client area) fitted, frame and all, to the work
    // area of its screen; again once the window manager has framed it.
    void placeMainWindowOnScreen();
    QMargins mainWindowFrameMargins() const;
    // Hears the main window's shows, its first exposure on screen and its leaving the
    // maximised state.
    void watchMainWindowShown();
    // The client area the window is left with when not maximised.
    QRect mainWindowNormalFrame() const;
    // The first-run navigation once the window shows where it stays, framed and placed.
    void showDueNavigation();

    // ---- Class helpers ----
    static qint32 deviceType();
    static bool isSupportedCAPOnDevice(quint16 cap);
    static bool isSupportedMultiDeviceBtns();
    static bool isInvisibleScanPanel();
    // Fills menu from list: entries are strings or [title or key, tag, no-action flag];
    // each item's tag (VynUtilsMethod::viewTag) is the running counter | panelType << 16.
    // Nothing happens without menu, list, target or action.
    static void setMenuItemStringList(QMenu* menu, const QVariant& list, QObject* target,
                                      const std::function<void(QAction*)>& selector, int panelType, bool isUseKey);
    static bool isValidAnimation();
    // The seconds the throttle reads (a steady clock when empty); tests set their own.
    // A new clock starts the throttle afresh.
    static void setAnimationClock(std::function<double()> clock);
    static QVariantMap viewAnimInfo(QWidget* view, const QRect& startFrame, const QRect& endFrame);
    static QVariantMap fadeInOutInfo(bool isFadeIn, QWidget* view);

    QvWindow* mainWindow() const;
    QWidget* aboutWindow() const;
    bool isVisibleSettingWindow() const override;
    void setStateInfoStrForProcWinForPfm(const QVariantList& texts) override;
    QWidget* ibViewOfType(int panelType) const;
    std::optional<QList<PanelModelPtr>> panelListOfType(int panelType) const;
    std::optional<QList<PanelModelPtr>> selectedModelList(int panelType) const;
    void createIDInPluginWithOutputModelList(const QList<OutputModelPtr>& outputModels);
    void reloadSettingByPref() override;
    InputModelPtr curInputModelOfJobModel(const JobModelPtr& job) const override;
    OutputModelPtr curOutputModelOfJobModel(const JobModelPtr& job) const override;
    // Any thread: they read sizes the main thread keeps, never a widget.
    QSizeF previewSizeByMainWindow(bool isByMinSize) const override;
    // The thumbnail bound of ThumbnailSize::bound: also while the pane has no size yet.
    QSizeF previewSizeWithLimitationForIKImageBrowserMemLeak(bool isUsePreviewPane) const override;
    // The preview pane's size, kept by the views on the main thread as it changes.
    void setPreviewPaneSize(const QSizeF& size);
    bool isCheckValidSelectedSetting();
    bool isCheckValidAddNewSetting(int panelType);
    bool isCheckValidDeleteSetting(bool isUseQvAlert);

    // ---- Working jobs (own setters) ----
    JobModelPtr tmpCopyJobModel_Scan() const override;
    void setTmpCopyJobModel_Scan(const JobModelPtr& job);
    JobModelPtr tmpJobModel_Complete() const;
    void setTmpJobModel_Complete(const JobModelPtr& job);

    // ---- Device controller (thin operations; the answers as without one when there is
    // no device controller) ----
    virtual bool isRunningScanThread() const;
    virtual bool wasSentCancelToDSOnCntlr() const;
    void cancelDriver(bool isCancel) override;
    virtual bool isCancelDriver() const;
    // Holds (true) or lets go (false) the scanner's next sheet while the user decides.
    void holdNextSheet(bool isHold);
    bool isFinishScan() const override;
    virtual int curDSStateOnCntlr() const;
    bool isReadyScan() const;

    // ---- Scan workflow ----
    // The step screen's scan button (a button or none): a scan of the selected presets,
    // or more pages for the job being scanned.
    void executeScan(QObject* sender = nullptr);
    // A job panel or a scanner button: a scan of job jobIndex with button.
    void executeScan(QObject* button, quint32 jobIndex);
    void againExeScan(QObject* sender);
    void scanReadyByTwainCB() override;
    void transitionViewToScanning();
    void transitionViewToMain();
    void executeFunction(QObject* sender);
    // a: none (invalid), a number (delete the written files without asking) or another
    // value. True when the scan was cancelled on the way back.
    bool clearProcessAndShiftToMain(const QVariant& a = QVariant());
    void actionFromProcWindow(QObject* sender);
    void actionFromCompleteWindow(QObject* sender);
    bool executeScanByCntlr();
    bool isValidSyncDriver() const;
    // A button start with the stay-hidden preference: the job runs through to its
    // outputs. Kept from the button press until that scan starts or is dropped.
    bool isHiddenButtonScanPending() const { return mIsHiddenButtonScanPending; }
    // executeScan asks again at most kMaxRetryExecuteScan times while the driver is not
    // ready, and finishScan looks again while pages are still on their way or being
    // written; each waits its delay first.
    static constexpr int kRetryExecuteScanDelayMs = 200;
    static constexpr int kMaxRetryExecuteScan = 5;
    // From the main screen or the end of a scan, a start waits for the last scan's
    // connection to close as long as a close may take: the data sources give a device
    // call 30 s before they take the device for gone.
    static constexpr int kWaitDriverCloseMs = 32000;
    static constexpr int kRetryFinishScanDelayMs = 50;
    // The pending finish's step: the end of a scan's own and the finish's look again.
    static const QString kFinishScanStep;

    // ---- The setting popover ----
    // [PanelType, index] edits that preset of the main screen in place; anything else the
    // outputs of the running job on the scan screen.
    // {panel type, index} for a preset (also a panel's edit button), {} for the running job.
    void openSettingWindow(const QList<int>& panelInfo) override;
    // The sections for the preset and its current tab, their rows stacked.
    QList<QWidget*> viewListWithPanelModel(const PanelModelPtr& panelModel);
    void updateOutputTab(bool isScanning);
    void setupControls(const PanelModelPtr& panelModel);
    void updateOptionOrderButtons();
    // The one action of every control of the popover, by its tag.
    void actionFromSettingWindow(QObject* sender);
    void controlTextDidChange(QObject* field);
    void controlTextDidEndEditing(QObject* field);
    // Commits a free file name still being typed, moving the focus to object (the popover
    // itself for none), so that what reads the name next finds it stored and trimmed.
    void endEditingFileNameText(QObject* object);
    SettingPopoverViews* settingPopoverViews();
    QvPopoverWindow* settingWindow();
    QWidget* settingControl(int tag);
    bool isSettingControlShown(int tag);
    // The tags of the tab strip's segments, in order.
    QList<int> settingTabTags();
    int selectedOrderRow() const;
    // Two openings closer than this are one.
    static constexpr double kSettingOpenInterval = 0.7;
    static constexpr int kScanOutputSettingTag = 4039;
    static constexpr int kMaxSavePathLength = 260;
    // A chosen icon larger than this on a side is refused.
    static constexpr int kMaxIconSide = 1024;
    // The choosers: the chosen path, or a null string when cancelled.
    virtual QString runSaveFolderPanel(const QString& startPath);
    virtual QString runIconPanel(const QString& startPath);

    // ---- Checks before a scan and before its output run ----
    bool checkSettingValue(QObject* sender, const PanelModelPtr& panelModel) override;
    // The same, the save folders left out (lookAtSavePaths asks them without waiting).
    bool checkSettingValue(QObject* sender, const PanelModelPtr& panelModel, bool isSavePathChecked);
    // A job preset that lost its input or all its outputs cannot run: says so, by its title.
    bool isCheckValidJobPresets(const JobModel& job);
    // A job of copies of the selected input and output presets; none without both.
    JobModelPtr createJobModel(bool isRecordSource) const;

    // ---- The agent link ----
    virtual bool launchTaskApp(const QString& path);
    void sendAEToTolvaApp(const QString& path);
    void sendChangeValidWatchingDeviceBtn(bool isValid) override;
    void handleConnectInfo(const ae::AppleEvent& event, ae::AppleEvent& reply);
    void handleAppDataCheck(const ae::AppleEvent& event, ae::AppleEvent& reply);
    void handleAppActiveWindow(const ae::AppleEvent& event, ae::AppleEvent& reply);
    void handleVersionPanel(const ae::AppleEvent& event, ae::AppleEvent& reply);
    bool isValidScanByDviceBtn() const;
    void exeJobScanByLogin(quint32 jobPosition);
    // A press the application cannot take now but will once it is back at the main screen
    // by itself: the output run's last steps, or a scan that runs through to its outputs.
    bool isDeviceBtnHeldByState() const;
    // The handshake's wait for a freshly started agent, or for one whose end is open on
    // this session's link.
    static constexpr int kAgentAnswerWaitMs = 10000;
    // The wait for a running agent with no end on this session's link: the same user's
    // agent of another desktop session is not ours, and the window must not wait for it.
    static constexpr int kOtherSessionAgentWaitMs = 1000;
    ae::AEEndpoint* agentEndpoint() const { return mAEEndpoint; }

    // ---- The delegate of the device controller and of the output side ----
    void showDeviceErrorPanel(const QString& msgKey, bool isUseQvAlert, const QVariantMap& userInfo) override;
    void lockReadWriteFile(int pageIndex) override;
    void unlockReadWriteFile() override;
    void showErrorPanel(const QString& errorKey, const QVariantMap& userInfo) override;
    int countOfPreImageModel() const override;
    void setCurrentOutput() override;
    VynPluginPtr pluginObjectByID(const QString& pluginID) const override;
    QWidget* processWindow() const override;
    void storeAppState(int appState) override { mAppState = appState; }
    void checkClosePDF();
    VynOutputCntlr* outputCntlr() const { return mOutputCntlr.get(); }
    VynPluginHost* pluginHost() const { return mPluginHost.get(); }
    MainWindowViews* mainWindowViews() const { return mViews; }
    ProcessWindow* procWindow() const;
    CompleteWindow* completeWindow() const;

    // ---- Accessors of the controller's state ----
    bool isInitialized() const { return mIsInitialized; }
    void setIsInitialized(bool v) { mIsInitialized = v; }
    bool isTerminateByInitInPrefs() const { return mIsTerminateByInitInPrefs; }
    void setIsTerminateByInitInPrefs(bool v) override { mIsTerminateByInitInPrefs = v; }
    AppModelPtr appModel() const;
    void setAppModel(const AppModelPtr& model);
    FileNameSettingCntlr* fileNameSettingCntlr() const { return mFileNameSettingCntlr; }
    void setFileNameSettingCntlr(FileNameSettingCntlr* c) { mFileNameSettingCntlr = c; }
    FileOptionSettingCntlr* fileOptionSettingCntlr() const { return mFileOptionSettingCntlr; }
    void setFileOptionSettingCntlr(FileOptionSettingCntlr* c) { mFileOptionSettingCntlr = c; }
    PrefsCntlr* prefsCntlr() const { return mPrefsCntlr; }
    void setPrefsCntlr(PrefsCntlr* c) { mPrefsCntlr = c; }
    VynDeviceCntlr* deviceCntlr() const { return mDeviceCntlr; }
    void setDeviceCntlr(VynDeviceCntlr* c) { mDeviceCntlr = c; }
    QWidget* zkMainWin() const { return mZKMainWin; }
    void setZkMainWin(QWidget* w) { mZKMainWin = w; }
    QWidget* zkSubWin() const { return mZKSubWin; }
    void setZkSubWin(QWidget* w) { mZKSubWin = w; }
    std::shared_ptr<QMenu> input_PanelMenu() const { return mInput_PanelMenu; }
    void setInput_PanelMenu(const std::shared_ptr<QMenu>& m) { mInput_PanelMenu = m; }
    std::shared_ptr<QMenu> input_BackMenu() const { return mInput_BackMenu; }
    void setInput_BackMenu(const std::shared_ptr<QMenu>& m) { mInput_BackMenu = m; }
    std::shared_ptr<QMenu> output_PanelMenu() const { return mOutput_PanelMenu; }
    void setOutput_PanelMenu(const std::shared_ptr<QMenu>& m) { mOutput_PanelMenu = m; }
    std::shared_ptr<QMenu> output_BackMenu() const { return mOutput_BackMenu; }
    void setOutput_BackMenu(const std::shared_ptr<QMenu>& m) { mOutput_BackMenu = m; }
    std::shared_ptr<QMenu> job_PanelMenu() const { return mJob_PanelMenu; }
    void setJob_PanelMenu(const std::shared_ptr<QMenu>& m) { mJob_PanelMenu = m; }
    std::shared_ptr<QMenu> job_BackMenu() const { return mJob_BackMenu; }
    void setJob_BackMenu(const std::shared_ptr<QMenu>& m) { mJob_BackMenu = m; }
    std::shared_ptr<QMenu> scanPanelMenu() const { return mScanPanelMenu; }
    void setScanPanelMenu(const std::shared_ptr<QMenu>& m) { mScanPanelMenu = m; }
    PanelModelPtr tmpPanelModel_Setting() const;
    void setTmpPanelModel_Setting(const PanelModelPtr& model);
    InputModelPtr tmpCopyInputModel_Setting() const;
    void setTmpCopyInputModel_Setting(const InputModelPtr& model);  // stores a copy
    // Main thread only, like the thumbnail browser that shows them.
    QList<PanelModelPtr> preImageModel_List() const override { return mPreImageModel_List; }
    void setPreImageModel_List(const QList<PanelModelPtr>& list) { mPreImageModel_List = list; }
    int preDisplayIndex() const { return mPreDisplayIndex; }
    void setPreDisplayIndex(int v) { mPreDisplayIndex = v; }
    float previewScale() const { return mPreviewScale; }
    void setPreviewScale(float v) { mPreviewScale = v; }
    float previewCellSize() const { return mPreviewCellSize; }
    void setPreviewCellSize(float v) { mPreviewCellSize = v; }
    EditImageInfoModelPtr editImageInfoModel() const;
    void setEditImageInfoModel(const EditImageInfoModelPtr& model);
    PanelModelPtr preImagePanelModel() const;
    void setPreImagePanelModel(const PanelModelPtr& model);
    QImage revertPreviewImage() const;
    void setRevertPreviewImage(const QImage& image);
    QImage revertPreThumbImage() const;
    void setRevertPreThumbImage(const QImage& image);
    bool isScnCancelOnMain() const override { return mIsScnCancelOnMain.load(); }
    void setIsScnCancelOnMain(bool v) { mIsScnCancelOnMain = v; }
    // The agent's address: its bundle identifier; empty while there is no agent link.
    QString targetDescForAE() const;
    void setTargetDescForAE(const QString& bundleIdentifier);
    int launchType() const { return mLaunchType; }
    void setLaunchType(int v) { mLaunchType = v; }
    quint32 btnStatus() const { return mBtnStatus; }
    void setBtnStatus(quint32 v) { mBtnStatus = v; }
    int connectStatus() const { return mConnectStatus; }
    void setConnectStatus(int v) { mConnectStatus = v; }
    bool isErrInFinalOutput() const override { return mIsErrInFinalOutput.load(); }
    void setIsErrInFinalOutput(bool v) override { mIsErrInFinalOutput = v; }
    // The path-list lock: each output's temporary folder and written-file list.
    std::mutex& writeFilePathArrayLock() override { return mWriteFilePathArrayLock; }
    PageTurnLock& readWriteFileLock() { return mReadWriteFileLock; }
    bool isWriteFileCancel() const override { return mIsWriteFileCancel.load(); }
    void setIsWriteFileCancel(bool v) override { mIsWriteFileCancel = v; }
    bool isOpenPDF() const override { return mIsOpenPDF.load(); }
    void setIsOpenPDF(bool v) override { mIsOpenPDF = v; }
    QWidget* cornerView() const { return mCornerView; }
    void setCornerView(QWidget* view) { mCornerView = view; }
    bool isShowedPluginWin() const { return mIsShowedPluginWin; }
    void setIsShowedPluginWin(bool v) override { mIsShowedPluginWin = v; }
    QString refusalOfSaveFolder(const OutputModel& output) const override;
    std::pair<QString, QString> pageFolderAfterDelivery() const override;
    float scanThumbnailView_W() const { return mScanThumbnailView_W; }
    void setScanThumbnailView_W(float v) { mScanThumbnailView_W = v; }

    // ---- Page editing ----
    // The library's command texts; numbers in the C locale. The conversion flags of a page
    // are set by the editing thread once its file is written, never by a text.
    static QString imageProcString(const EditImageInfoModel& edit, ImageInfoModel* page);
    static QString imageTransformString(const EditImageInfoModel& edit);
    static QString imageRotateString(const EditImageInfoModel& edit);
    static QString imageResizeString(int width, int height);
    // The edit's crop in pixels of a width x height page: at least 60 pixels a side (the
    // whole side of a smaller page), inside the page; into the edit's four trims.
    static void setTrimsByRatioOfCrop(EditImageInfoModel& edit, double width, double height);
    // Any thread. The processed image (RGB888, Grayscale8 or Mono with 1 for white) or none
    // when the library refuses; throws "Err_MemFullError" when it cannot be done at all.
    static QImage createImageWithImageAndParam(const QImage& image, const QString& command);
    // The image fitted into box, keeping its ratio, through the library.
    static QImage resizeImage(const QImage& image, const QSizeF& box);
    // The page as it stands: its edited file, else its raw rows (read-only, all of them:
    // a short raw page is "Err_FileDecodeFailed").
    static QImage imageRepByImageInfoModel(const ImageInfoModel* page);
    // The edited page file of a page ("dstImg_%d" of its raw page's number).
    static QString editedPageFilePath(const ImageInfoModel& page);
    // Uncompressed TIFF at 72 ppi, written beside and renamed over path.
    static bool writeEditedPageFile(const QImage& image, const QString& path);
    // As above, the earlier version kept beside as path + "+" while the new one is written.
    static bool replaceEditedPageFile(const QImage& image, const QString& path);

    bool isEditingImage() const;
    int curPreDispImageBpp() const;
    void startOrEndEditImage(QObject* sender);
    void setUpProcSampleBtn(const QImage& image);
    void selectByImgSampleType(int index);
    void firstUpdateCompWindow();
    void updatePreImageIBViewByMainThread();
    void updatePreviewByMainThread();
    // The actions of the editing panes and of the revert-to-scan button.
    void startEndEditImage(QObject* sender);
    void changeImageProcMode(QObject* sender);
    void changeSampleThumbnail(QObject* sender);
    void changeBriCont(QObject* sender);
    void changeGrayBW(QObject* sender);
    void revertOrDoneImageProc(QObject* sender);
    void changeStraighten(QObject* sender);
    void changeTrimming(QObject* sender);
    void revertOrDoneTransform(QObject* sender);
    void changeRotate(QObject* sender);
    void revertOrigin(QObject* sender);
    // The two threads; selection and thumbnail items are taken on the main thread first.
    void executeAllImageProcess(const EditImageInfoModelPtr& edit, const QList<int>& selection,
                                const QList<PanelModelPtr>& items);
    void revertOriginImages(const QList<int>& selection, const QList<PanelModelPtr>& items);
    // The waits of the two threads before and after their pages.
    void setEditThreadWaitMs(int ms) { mEditThreadWaitMs = ms; }
    // The preview of a page: its edited file or raw rows fitted to the preview, four
    // times that when isFitSize is off or the page is bilevel.
    virtual void createPreviewImage(int index, bool isFitSize);
    // Zoom, angle and crop of the preview back to their start.
    void changeScale(QObject* sender);
    // The editing area in or out: toggled with a sender, else as isShow says; button 4012
    // reads 1 while it is out. The panes: the one of the button's tag opens or closes.
    void showHideEditImageDisplay(QObject* sender, bool isShow, bool isAnime);
    virtual void updateEditImageViews(QObject* button, bool isAnime);
    void initEditImageView();
    virtual void startProcWindow();
    // The thumbnails' selection changed: the newest selected page is shown, an open edit
    // reverted and its pane entered again on that page.
    void imageBrowserSelectionDidChange() { imageBrowserSelectionDidChange(nullptr); }
    virtual QList<int> selectionIndexesOfPreImageIBView() const;
    PreviewBaseView* previewView() const;
    QWidget* editingAreaView() const;
    QWidget* outputPagerView() const;
    int pagerNumber() const;  // the pager's output number, 0 without one

    // ================= Steps joined with the other modules ======================
    // Virtual so that a test can stand in for one module while the others run.

    // Plug-in host (output module).
    virtual void setupPluginInfoList();
    virtual void checkPluginAndSetup();
    virtual bool isLoadedPlugin(const QString& pluginID) const;  // pluginObjectByID: found
    virtual int createIDWithPlugin(const QString& pluginID, QString* newID);
    virtual int copyIDWithPlugin(const QString& pluginID, const QString& fromID, QString* newID);
    virtual int deleteIDWithPlugin(const QString& pluginID, const QString& settingsID);
    QString valueForPluginIDWithType(const QString& pluginID, int type) override;
    int indexOfPluginInfoListByPluginID(const QString& pluginID) const override;
    // A plug-in's yes-or-no answer of a PluginInfoType (5 to 10); none without an answer.
    std::optional<bool> pluginFlagForPluginIDWithType(const QString& pluginID, int type) const override;
    virtual void connectOrDisconnectForAllPlugin(bool isConnect);
    virtual void checkAllOutputModelByPlugin();
    virtual void switchIsValidInPluginInfoList(const QString& pluginID, bool isValid);
    // Installed and switched off in the preferences.
    bool isPluginSwitchedOff(const QString& pluginID) const;

    // Output writing (output module).
    void initWriteFilePathArray(bool isAllOutputModel) override;
    void releaseWriteFilePathArray(bool isDeleteFiles, bool isAllOutputModel) override;
    QString remakeTmpDirForSendPlugin() override;
    virtual void readImgFileForJobScn(int index, const ImageInfoModelPtr& imgInfo);  // a page-writer thread
    void abandonOutputOfScan() override;
    virtual void readImgFiles();  // the output thread of state 201
    virtual void maybeSendFileToPlugin();
    virtual void revertEditingImage();
    virtual void cancelEditingImage();

    // Device controller (scanner module).
    virtual void takeDeviceCntlr();
    virtual void resetTmpFileIndex();
    void setShadingData(const QByteArray& data) override;

    // Scan workflow.
    virtual void finishScan(QObject* sender);
    virtual void cancelToMain(QObject* sender);

    // Settings dialogs (settings module). The preferences controller owns the preferences:
    // made by takeSettingCntlrs, saved and ended by terminateSettingCntlrs.
    virtual void takeSettingCntlrs();
    virtual void terminateSettingCntlrs();
    virtual PrefsModelPtr prefsModel() const;
    virtual bool isVisibleSettingDialog() const;  // file-name, PDF/TIFF or compression panel
    virtual QWidget* prefsPanel() const;
    virtual void closePrefsPanel();
    // The Preferences menu item.
    void showVynPrefs(QObject* sender);

    // What the preferences window asks of the controller.
    AppModelPtr appModelOfPrefs() const override { return appModel(); }
    VynPluginHost* pluginHostOfPrefs() const override { return pluginHost(); }
    QWidget* mainWindowOfPrefs() const override;
    void terminateByPrefs(QObject* sender) override { terminateVyn(sender); }

    // Agent link.
    virtual void setAppleEvent();
    virtual void scanFromTolvaDeviceBtn(int connectStatus, quint32 btnStatus, bool isLaunchApp);
    // The press kept for when the application is idle again (one at most: a later press
    // takes its place); it runs, or is said and dropped, when the state tells which.
    void holdScanByDviceBtn(quint32 btnStatus);
    void goOnWithHeldScanByDviceBtn();
    // Why a press started nothing, where the user looks: the progress window's line, the
    // scan screen's line, or an alert of its own while neither is on screen.
    void sayDeviceBtnNotTaken(const QString& key);

    // Views: window update, progress and complete windows, browsers, preview, navigation.
    virtual void updateUIByAppState();
    virtual void updateUIForDelivery();
    virtual void displayAnimationImageViewIfNeeded();
    virtual void endProcWindow();
    virtual void startCompleteWindowByPerform();
    virtual void endCompleteWindow();
    virtual void showVynAbout(QObject* sender);
    virtual void createIBViewMenu();
    virtual void createPreviewIBViewMenu();
    virtual void initAboutWindow();
    virtual void setUpMainWindowAtLoad();   // the rest of the main window's set-up at load
    virtual void setUpBrowsersAtLaunch();   // browsers, panel images, preview corner, layouts
    virtual void applySplitSubViewSizes(double step1Height, double thumbnailWidth);
    virtual double step1SplitSubViewHeight() const;
    // Until the user moves the divider: the step panes as tall as their panels need, the
    // scan settings first; where both cannot show all, each ends on a whole row. Done on
    // the first show and after each top layout change.
    void fitStep1PaneToPanels();
    // Each step pane scrolls its selected panel into view in whole rows.
    void scrollStepPanesToSelection();
    virtual double thumbnailSplitSubViewWidth() const;
    void displayOfPreview(int index, const ImageInfoModelPtr& imgInfo) override;
    virtual void renewTempArrayOfPre();
    // The new page of [index, page]: shown, its thumbnail appended and made the shown page.
    void savePreviewImage(int index, const ImageInfoModelPtr& imgInfo);
    // The scan information pane: input summary, output type, next file name, pager.
    void showScanInfo();
    // The output pager's step (4036 back, 4038 on); nil follows the output being delivered.
    void setCurrentOutput(QObject* sender);
    // The largest preview the main window's screen holds beside the scan screen's views.
    QSizeF previewAreaOfScreen() const;
    // A raw page file scaled to target in one pass; white where the file has no rows.
    // None for a depth other than 1, 8 and 24 bits or a file that cannot be opened.
    static QImage scaledRawPageImage(const ImageInfoModel& page, const QSize& target);
    // The page display as a scan starts (100) and as it ends (103, 104).
    void setupPreviewByStartScan() override;
    void restorePreviewByEndScan() override;
    // Finish and the page-editing buttons need a page: enabled exactly when a thumbnail
    // exists. A scan that ended without one says so on the scan screen.
    virtual void updateControls();
    virtual void clearPreviewAndThumbnails();  // preview image none, thumbnail browser reloaded
    virtual void setCellSizeOfPreImageIBView();
    virtual void reloadPanelBrowsers();
    // True when the navigation was shown (only then is it marked as seen).
    virtual bool showVynNavigation();
    void hideVynNavigation() override;
    virtual void clearIconCache();

    // ---- The four browsers' data source and delegate ----
    // A browser's drag key, and the browser of a key.
    QString panelTypeKeyOfImageBrowser(const ImageBrowserView* view) const;
    ImageBrowserView* imageBrowserOfPanelTypeKey(const QString& key) const;
    int numberOfItemsInImageBrowser(ImageBrowserView* view) override;
    PanelModelPtr itemAtIndex(ImageBrowserView* view, int index) override;
    int writeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, QMimeData* data) override;
    // Nil stands for the page browser, after its selection was set by code.
    void imageBrowserSelectionDidChange(ImageBrowserView* view) override;
    void cellWasDoubleClickedAtIndex(ImageBrowserView* view, int index) override;
    Qt::DropAction draggingEntered(const ImageBrowserDragInfo& info) override;
    Qt::DropAction draggingUpdated(const ImageBrowserDragInfo& info) override;
    void draggingEnded(const ImageBrowserDragInfo& info) override;
    QString toolTipForItemAtIndex(ImageBrowserView* view, int index, const QPoint& point) override;
    // The four browsers' looks and behaviour as the launch sets them.
    virtual void configureImageBrowsers();
    // The favourites column's width beside the step column, by the job panels' size.
    static int favoritColumnWidth(qint32 jobPanelSizeType);
    // Moves the views to their frames: at once, or in one 0.2 s ease-in-out movement that
    // returns when it ended (input held meanwhile).
    virtual void moveViewsToFrames(const QList<QPair<QWidget*, QRect>>& moves, bool isAnime);
    void followSplitViewDividers();
    // The cell sizes and pictures of the three preset browsers by their panel sizes.
    virtual void updatePanelBrowserCellSizes();

    // ---- The browsers' context menus and new presets ----
    // The browsers' delegate steps for a right click on an item or on the background.
    void cellWasRightClickedAtIndex(ImageBrowserView* view, int index, const QPoint& globalPos) override;
    void backgroundWasRightClicked(ImageBrowserView* view, const QPoint& globalPos) override;
    // The items of the six preset menus and of the page menu (QAction senders).
    void actionFromIBViewMenu(QObject* sender);
    void actionFromScanIBViewMenu(QObject* sender);
    // The index of the item whose menu is open; -1 while none is.
    static int rightClickedIndex() { return sCellWasRightClickedAtIndex; }
    // The new-preset buttons 1012, 1022 and 1040, their menus' items (index | PanelType << 16)
    // and the add-to-job button 1033 add one preset at the end of its list.
    void createPanel(QObject* sender);
    // The entries offered for a kind: the bundle's list without the presets whose
    // plug-ins are not installed; none when the list cannot be read.
    QVariantList presetDictListOfType(int panelType) const;
    // The drop-down menu of a new-preset button: one item per offered entry, item n making
    // entry n through createPanel.
    void createPanelMenu(QMenu* menu, int panelType);
    virtual QStringList installedPluginNames() const;
    // Deleting and moving presets and pages. No page is deleted or moved while pages
    // arrive or are written (100 to 102), so a page handed over lands at its index.
    void removeItemsAtIndexes(ImageBrowserView* view, const QList<int>& indexes) override;
    bool moveItemsAtIndexes(ImageBrowserView* view, const QList<int>& indexes, int destination) override;
    // Asks before pages go, naming how many.
    bool isCheckValidDeletePages(int count);
    // The three preset browsers' cell sizes from their kinds' panel sizes.
    void setPanelBrowserCellSizes();

    // Observers of the notifications registered by setUpNotification.
    virtual void driver_MSG_CLOSEDSOK_Notification(const Notification& note);
    virtual void driver_TerminateUI_Notification(const Notification& note);
    virtual void panelIBViewClickCellNotification(const Notification& note);
    virtual void mouseMovedInFlatWindowContentViewDidChange(const Notification& note);
    virtual void scrollWheelDidChange(const Notification& note);
    virtual void degreeForRotateDidChange(const Notification& note);
    virtual void ratioOfCropDidChange(const Notification& note);
    virtual void showZKWindow(const Notification& note);
    virtual void hideZKWindow(const Notification& note);
    // The recorded driver windows that are key come to the front.
    void orderFrontDriverWinByPerform();
    // Where a driver window goes window-modal: the progress window when visible, else the
    // setting popover when visible, else the main window.
    QvWindow* parentWindowOfZKWindow() const;
    // A window of the application went to the task bar, or came back from it: the driver
    // window's tie to its parent ends while it is there, and comes back once.
    virtual void willMiniZKWindow(QWidget* window);
    virtual void didDeminiZKWindow(QWidget* window);
    virtual void qvAlertRunModalNotification(const Notification& note);

    // About window, help and licence folder: the entries of the About, Help and licence
    // items of the main menu. The About request of the agent is refused while a modal or
    // plug-in window is open, as the About item is.
    virtual void showVynHelp(QObject* sender);
    virtual void openLicenceFolder(QObject* sender);
    bool isValidShowVynAbout() const;
    // The image named by the Info.plist's CFBundleIconFile, at both densities; null without.
    static QIcon applicationIcon();
    // The dark shield over the main window's content view, swallowing clicks and keys.
    virtual void showDarkShield();
    virtual void hideDarkShield();
    QWidget* darkShieldView() const { return mDarkShieldView; }
    // The first-run navigation's balloons on screen.
    QList<QWidget*> navigationBalloons() const;
    void hideVynNavigationBalloons();
    virtual bool isShowProcWindow() const;

    // One row of the first-run navigation's table.
    struct BallonInfo {
        const char* titleKey;  // none for the header button's balloon
        const char* messageKey;
        int width;
        int height;
        int rectEdge;
        qreal valueFromCorner;
        int targetTag;
    };
    static constexpr int sBallonInfoCount = 4;
    static const BallonInfo sBallonInfos[sBallonInfoCount];
    // A balloon's top-left in its parent (y down, parentHeight high) from its target's frame
    // there and the free width behind the target's text; the rules are written y-up.
    static QPoint navigationBalloonOrigin(const BallonInfo& row, int balloonWidth, const QRect& target,
                                          qreal freeWidth, int parentHeight);
    // Where a balloon goes and where its arrow sits: the table's place, or, where that would
    // run past the parent's right edge, the mirror on the target's other side with the arrow
    // on the right at the same height, so no balloon is cut off by the window.
    struct BalloonPlace {
        QPoint origin;
        int rectEdge = 0;
        qreal valueFromCorner = 0;
    };
    static BalloonPlace navigationBalloonPlace(const BallonInfo& row, const QSize& balloonSize, qreal insetHeight,
                                               const QRect& target, qreal freeWidth, const QSize& parentSize);

    // ---- Main menu ----
    // The application (100), Edit (200), Window (300) and Help (400) menus with their
    // tagged items, for window's menu bar; titleMainMenu titles them by tag.
    QMenuBar* createMainMenuBar(QWidget* window);
    void titleMainMenu();
    QMenuBar* mainMenuBar() const;
    QMenu* mainMenuOfTag(int tag) const;        // the submenu of a top-level item
    QAction* mainMenuItemOfTag(int tag) const;  // a top-level item or one of a submenu
    // A menu about to open: menuWillOpen, then, unless it set the states itself, each
    // item enabled as validateMenuItem says.
    void menuNeedsUpdate(QMenu* menu);
    virtual void menuWillOpen(QMenu* menu);
    virtual bool validateMenuItem(QAction* item) const;
    // Minimizes every window of ours (no desktop hides an application as a whole).
    void hideVyn(QObject* sender);
    // The About window, the help page and the licence folder.
    void showAboutWindow(QObject* sender);
    void openHelp(QObject* sender);
    void openLicenseFolder(QObject* sender);

    // ---- View actions of the main window ----
    void changeMainTopDisplay(QObject* sender);
    void changeMultiSelectScanImage(QObject* sender);
    void changeSelectScanImage(QObject* sender);
    // Typing in the page-number field: the page changes once typing has paused this long.
    static constexpr int kPageNumberApplyDelayMs = 1000;
    void pageNumberFieldDidChange(QObject* field);
    void switchPreviewDisplay(QObject* sender);
    void showHideEditImage(QObject* sender);
    void showOutputWindow(QObject* sender);
    // The thumbnail browser's zoom kept for the thumbnails-only mode, 0 until first set.
    static float preImageIBViewZoom() { return sPreImage_IBView_Zoom; }
    static void setPreImageIBViewZoom(float zoom) { sPreImage_IBView_Zoom = zoom; }
    // The views these actions call.
    virtual void updateMainTopDisplay(QObject* sender, bool isAnime);
    // The page counter (4004, 4005) and the shown page's mark among the thumbnails.
    virtual void updatePageDisplay();
    virtual void viewFrameDidChange(QWidget* view);  // the view's layout runs again
    // The views whose resizes reach viewFrameDidChange; the corner patch of the preview.
    void setUpFrameChangeLayout();
    void setUpCornerView();
    void placeCornerView(QAbstractScrollArea* scrollView);
    void updateCornerViewShown(QAbstractScrollArea* scrollView);
    QWidget* scanPreviewPane() const;
    bool isPreviewPaneHidden() const;  // thumbnails-only mode

protected:
    // Where this start's unreadable settings file was set aside, while the user has not
    // been told of it; empty otherwise.
    static QString untoldSettingsSetAside();
    // Tells the user once that the settings were reset and where the old file was kept.
    void showSettingsSetAside();
    // Every alert of the controller goes through here (QV_Message::showPanel); tests answer
    // for the user. Compare with QV_Message's codes: -2 (not shown) is never consent.
    // The installation message for bundle preset lists that could not be read.
    void showBrokenBundlePresetLists();
    // overWindow: the window of ours the alert speaks for, when not the main window.
    virtual int showAlertPanel(const QString& title, const QString& msg, const QString& localizedMsg,
                               const QString& btn1, const QString& btn2, const QString& btn3, int style,
                               int defBtnType, bool isUseQvAlert, QWidget* overWindow = nullptr);
    // Ends the application's event loop once the teardown has run.
    virtual void exitApplication();
    // Starts the relaunch tool after the preferences' initialize.
    virtual void relaunchApplication();
    // Error alerts of an ErrorKey (workers hand theirs to the main thread first).
    virtual void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>& userInfo);
    // Opens a folder in the file manager; says so when it is gone or nothing shows it.
    virtual void openLinkPath(const QString& path);
    // The error alert of a key that names, as %1, the file or folder nothing could show.
    void showNotOpened(const QString& key, const QString& path, QWidget* overWindow = nullptr);
    // The same for an opener's failure: missingKey when the desktop has none; failedKey,
    // with the opener's answer as %2, when it has one and that failed.
    void showNotOpened(const QString& missingKey, const QString& failedKey, const QString& path,
                       const desktopopener::Failure& failure, QWidget* overWindow = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Shows a context menu over a browser; returns once the chosen item has run.
    virtual void popUpContextMenu(QMenu* menu, ImageBrowserView* view, const QPoint& globalPos);

    // Outlets of the main nib (the views module makes the real screens).
    QPointer<QvWindow> _MainWindow;
    QPointer<QWidget> _Top_ContentView;
    QPointer<QWidget> _Scan_ContentView;
    QPointer<QWidget> _InputPanel_IBView;
    QPointer<QWidget> _OutputPanel_IBView;
    QPointer<QWidget> _JobPanel_IBView;
    QPointer<QWidget> _Scan_PreImage_IBView;
    QPointer<QvWindow> _SettingWindow;
    QPointer<QWidget> _AboutWindow;
    QPointer<QWidget> _ProcessWindow;
    QPointer<QWidget> _CompleteWindow;
    QPointer<QWidget> _AnimationImageView;

    int mSettingPanelResult = 0;
    QPointer<QWidget> mDarkShieldView;
    QList<QPointer<QWidget>> mBalloons;
    // The hand-over of the alert that runs: what it took away, given back at its end.
    int mRunningAlertCount = 0;
    bool mIsValidCloseBeforeAlert = false;
    bool mIsShowProcWinBeforeAlert = false;
    // The alert open now that is about the scan's own work: it goes once that work has
    // ended, since no answer can change it any more.
    enum class ScanQuestion { None, CancelScan, QuitWhileScanning, QuitWhileProcessing };
    ScanQuestion mOpenScanQuestion = ScanQuestion::None;
    // showAlertPanel for such an alert.
    int showScanQuestion(ScanQuestion question, const QString& title, const QString& msg,
                         const QString& localizedMsg, const QString& btn1, const QString& btn2, int style);
    // At each state change: ends the open question whose work has ended.
    void endQuestionOutlivedByScan();

private:
    // Lets the plug-in host reach the menus and browsers that show plug-ins.
    void installPluginViewHooks();
    // isRetry: the same request asked again while it waits for the driver.
    void executeScanRequest(const QPointer<QObject>& button, bool isJobStart, quint32 jobIndex, bool isRetry = false);
    // The rest of a scan request once its checks have given ok.
    void endScanRequest(bool ok);
    void unpressButton(QObject* button) const;
    bool checkSendToPlugin(const QList<OutputModelPtr>& outputs);
    // sender: a control whose pending value stands in for the stored one.
    bool checkFileFormat(const PanelModelPtr& panelModel, QObject* sender = nullptr);
    // The free file name of each output that needs one, trimmed and checked.
    bool checkFileNameTextField(const PanelModelPtr& panelModel);
    static void checkFileNameOfOutput(const OutputModel& output);
    InputModelPtr settingInputTarget() const;
    OutputModelPtr settingOutputTarget() const;
    virtual int scanScreenOutputSelection() const;
    virtual QString pluginSettingSummary(const OutputModelPtr& output) const;
    void layoutSettingBody();
    void stackSettingRows();
    void restackSettingPopover();
    void resetSettingSections();
    int numberOfOutputRows() const;
    void reloadOrderTable(int selectedRow);
    void changeOutputOrder(int tag);
    void switchSettingTab();
    virtual QString settingPluginIDAtIndex(int index) const;
    virtual QStringList settingPluginIDList() const;
    // The driver's settings dialog over the popover; false when it did not open.
    virtual bool isDriverReadyForSettings() const;
    virtual bool openDriverSettings(const InputModelPtr& input);
    void openDriverSettingsFromSetting(QObject* sender);
    // The output plug-in's own settings window, modal over the popover; its result.
    virtual int runPluginSettingWindow(const OutputModelPtr& output);
    void showPluginSettings(const OutputModelPtr& output);
    static int sRetryOpenDriverCnt;
    // Each output's editing copies: one per output kind, for switching back and forth.
    virtual void setupEditingPluginInfoList(const QList<OutputModelPtr>& outputs);
    void switchOutputType(const OutputModelPtr& output, int newIndex);
    void chooseSaveType(const OutputModelPtr& output, int itemTag);
    void chooseIcon(const PanelModelPtr& target);
    void endEditingSettingText();
    void completeSettingWindow(int panelType, int panelIndex, const QList<PanelModelPtr>& list,
                               const PanelModelPtr& model, bool isPanel, int outputIndexAtOpen);
    void removeSettingPreset(int panelType, int panelIndex, const PanelModelPtr& model);
    SettingPopoverViews* mSettingViews = nullptr;
    // The output order table reports its selection here while a job's popover is open.
    QMetaObject::Connection mOrderTableLink;
    void tableViewSelectionDidChange();
    QPointer<QvWindow> mOwnSettingWindow;  // the popover made here (tests may hand in their own)
    double mLastSettingOpenTime = 0.0;
    bool mIsSettingOnScanScreen = false;
    static bool sIsClosingSettingWindow;
    bool checkFileFormatForScan(const PanelModelPtr& panelModel);
    bool checkSavePath(const QList<OutputModelPtr>& outputs);
    // One output's folder by its save type (the choose-folder item passes); shows the error.
    bool checkSaveFolder(int saveType, const QString& fileSavePath);
    // The popover's save folders, the output on display with its pop-up's choice; a
    // refused choice is taken back in the pop-up.
    bool checkSettingSavePath(const PanelModelPtr& panelModel);
    // The save folders are asked on threads of their own: a folder on a share that went
    // away may never answer. then runs on the main loop with whether every folder will do,
    // once each has answered or the first counts as not answering ("Err_FolderNotAnswering",
    // naming it); every refusal has been said by then.
    void lookAtSavePaths(const QList<OutputModelPtr>& outputs, std::function<void(bool)> then);
    void waitForSaveFolderLooks(const QList<FolderLookPtr>& looks, std::function<void(bool)> then);
    static FolderLookPtr lookAtSaveFolder(int saveType, const QString& fileSavePath);
    // At start: the files kept at an earlier session's end go to their folders, off the main
    // thread; those that cannot are said once each.
    void deliverKeptFiles();
    void tellKeptFilesWhenKnown(const FolderLookPtr& look);
    void tellKeptFiles(const QVariantList& left);
    bool isSaveFolderLookPassed(const FolderLookPtr& look);
    static inline const QString kSaveFolderLookStep = QStringLiteral("saveFolderLook");
    static constexpr int kSaveFolderLookStepMs = 20;
    // A scan start waits for its save folders.
    bool mIsLookingAtSavePaths = false;
    void installAgentHandlers();
    void releaseAtQuit();
    void storeWindowFrame();
    // After the teardown of a quit the user asked for: the alert that the settings were not saved.
    void showSettingsNotSavedAtQuit();
    // At the session's end: the failed output of the pages on the scan screen starts once
    // more; true when it runs.
    bool retryFailedOutputAtSessionEnd();
    void endModalLoopsForQuit();
    void performTerminateBySession();
    void endScanForOutputAtSheetInHand();
    void prepareTerminateBySession();
    void mainWindowCloseRequested();
    QWidget* mainWindowContentView() const;

    // Launch and quit.
    bool mIsInitialized = false;
    bool mIsTerminateByInitInPrefs = false;
    bool mIsTerminating = false;
    bool mHasWillTerminateRun = false;
    bool mIsTerminateBySession = false;
    bool mIsFailedOutputToRetry = false;  // at the session's end: an output failed before it
    // The finish has been accepted and its output run is starting (the PDF's close turns
    // the loop), before the app state shows it.
    bool mIsStartingOutput = false;
    // The quit's last save failed, why in the system's words, and whether its alert is open.
    bool mIsSettingsNotSavedAtQuit = false;
    QString mSettingsSaveError;
    bool mIsShowingSettingsNotSaved = false;
    int mSessionEndWaitMs = kSessionEndWaitMs;

    std::atomic<int> mAppState{AppState::MainTop};

    // Guards the shared object fields below for readers on other threads.
    mutable std::mutex mFieldLock;
    std::shared_ptr<ImageInfoList> mImageInfoList;  // mImageInfoModel_List with mImageInfoLock
    AppModelPtr mAppModel;
    PanelModelPtr mTmpPanelModel_Setting;
    InputModelPtr mTmpCopyInputModel_Setting;
    JobModelPtr mTmpCopyJobModel_Scan;
    JobModelPtr mTmpJobModel_Complete;
    EditImageInfoModelPtr mEditImageInfoModel;
    PanelModelPtr mPreImagePanelModel;
    QImage mRevertPreviewImage;
    QImage mRevertPreThumbImage;
    QString mTargetDescForAE;
    QSizeF mPreviewPaneSize;
    QSizeF mMainWindowMinSize{kMainWindowMinWidth, kMainWindowMinHeight};

    FileNameSettingCntlr* mFileNameSettingCntlr = nullptr;
    FileOptionSettingCntlr* mFileOptionSettingCntlr = nullptr;
    PrefsCntlr* mPrefsCntlr = nullptr;
    VynDeviceCntlr* mDeviceCntlr = nullptr;
    QPointer<QWidget> mZKMainWin;
    QPointer<QWidget> mZKSubWin;

    std::shared_ptr<QMenu> mInput_PanelMenu;
    std::shared_ptr<QMenu> mInput_BackMenu;
    std::shared_ptr<QMenu> mOutput_PanelMenu;
    std::shared_ptr<QMenu> mOutput_BackMenu;
    std::shared_ptr<QMenu> mJob_PanelMenu;
    std::shared_ptr<QMenu> mJob_BackMenu;
    std::shared_ptr<QMenu> mScanPanelMenu;

    QList<PanelModelPtr> mPreImageModel_List;
    int mPreDisplayIndex = -1;
    float mPreviewScale = 1.0f;
    float mPreviewCellSize = 126.0f;
    bool mIsAutoCloseApp = false;
    qreal mMainWindowAlpha = 1.0;      // 0: a hidden start, the window is not shown at all
    bool mIsMainWindowShowRequested = false;  // showMainWindow ran: the window belongs on screen
    bool mIsMainWindowEverShown = false;      // the user has seen its layout in this run
    bool mIsMainWindowFramed = false;         // exposed: the window manager's frame is known
    QRect mMainWindowLaunchFrame;             // the frame asked for at launch, until placed framed
    bool mIsMainWindowLaunchCentred = false;
    bool mIsMainWindowLaunchMaximized = false;  // left maximised last time: shown so
    QRect mMainWindowPlacedFrame;             // where the launch frame was put
    bool mIsNavigationDue = false;            // first run: shown once the window is placed

    std::atomic<int> mReadImgFileForJobScnCount{0};
    std::atomic<int> mWorkerThreads{0};
    mutable std::mutex mFinScanAndWritedFileLock;  // before the page-list lock, never after
    bool mIsFinScanLastIndex = false;
    int mCountWritedFile = 0;

    std::atomic<bool> mIsScnCancelOnMain{false};
    int mLaunchType = 0;
    quint32 mBtnStatus = 0;
    int mConnectStatus = 0;
    std::optional<quint32> mHeldDeviceBtnStatus;
    std::atomic<bool> mIsErrInFinalOutput{false};
    std::mutex mWriteFilePathArrayLock;
    PageTurnLock mReadWriteFileLock;
    std::atomic<bool> mIsWriteFileCancel{false};
    std::atomic<bool> mIsOpenPDF{false};
    QPointer<QWidget> mCornerView;
    bool mIsShowedPluginWin = false;
    float mScanThumbnailView_W = 0.0f;

    // The other modules' objects.
    std::unique_ptr<VynPluginHost> mPluginHost;
    std::unique_ptr<VynOutputCntlr> mOutputCntlr;
    MainWindowViews* mViews = nullptr;          // child of this controller
    QPointer<ProcessWindow> mProcessWindow;     // deleted with the controller
    QPointer<CompleteWindow> mCompleteWindow;   // deleted with the controller
    ae::AEEndpoint* mAEEndpoint = nullptr;      // child; exists with the agent link
    bool mIsTaskAppStartedNow = false;          // launchTaskApp started the agent itself
    qint64 mTaskAppPid = 0;                     // and this is its process
    bool mOwnsDeviceCntlr = false;
    bool mIsHiddenButtonScanPending = false;

    // The plain window's split sizes, until the layout module keeps real panes.
    double mStep1SplitSubView_H = kStep1PaneDefaultHeight;
    bool mIsStep1PaneFitted = false;
    double mThumbnailSplitSubView_W = kThumbnailPaneDefaultWidth;

    // Page editing.
    void showEditingProgress(int done, int count);
    void finishEditingThread(const QList<PanelModelPtr>& applied);
    void renderProcessingPreview();
    bool isLiveEditable() const;
    QWidget* editControl(int tag) const;
    void startEditingThread(const std::function<void()>& body);
    void applyEditToSelection(const EditImageInfoModelPtr& edit);
    int mEditThreadWaitMs = 1000;
    QList<int> mLastSelection;

    // Class-wide.
    static bool sIsQuitApp;
    static QString sToldSettingsSetAside;  // the set-aside settings file already told of
    static std::atomic<bool> sIsInvalidScanCancelOnMain;
    static int sRetryExecuteScanCnt;
    // Since when a start has waited for the last scan's connection to close.
    static QElapsedTimer sWaitDriverCloseClock;
    static double sLastExeTime;
    static std::function<double()> sAnimationClock;
    static int sCellWasRightClickedAtIndex;

    // Driver windows: their minimizing is watched while one is recorded.
    void watchZKWindowStates();
    QPointer<QObject> mZKWindowStateWatcher;
    void releaseZKShieldedParent();
    QPointer<QvWindow> mZKShieldedParent;  // shielded while a driver window is minimized

    // View actions.
    static float sPreImage_IBView_Zoom;
};
