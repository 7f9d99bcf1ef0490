#include "AppMainCntlr.h"
#include "PrefsCntlr.h"

#include "AEEndpoint.h"
#include "AppModel.h"
#include "Bundle.h"
#include "CompleteWindow.h"
#include "DeviceType.h"
#include "ImportLegacyDataCntlr.h"
#include "LocalizedFormat.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "ProcessWindow.h"
#include "PropertyList.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynDeviceCntlr.h"
#include "VynException.h"
#include "VynOutputCntlr.h"
#include "VynPluginHost.h"
#include "VynUtilsMethod.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

const QString AppMainCntlr::MainWindowFrameKey = QStringLiteral("MainWindowFrameKey");
const QString AppMainCntlr::MainWindowIsMaximizedKey = QStringLiteral("MainWindowIsMaximizedKey");
const QString AppMainCntlr::Step1SplitSubView_H_Key = QStringLiteral("Step1SplitSubView_H_Key");
const QString AppMainCntlr::Step1SplitSubView_IsFitKey = QStringLiteral("Step1SplitSubView_IsFitKey");
const QString AppMainCntlr::ThumbnailSplitSubView_W_Key = QStringLiteral("ThumbnailSplitSubView_W_Key");
const QString AppMainCntlr::IsShowedNavigationKey = QStringLiteral("IsShowedNavigationKey");
const QString AppMainCntlr::IsShowedImportWinKey = QStringLiteral("IsShowedImportWinKey");
const QString AppMainCntlr::ZK_AppSettingKey = QStringLiteral("ZK_AppSetting");
const QString AppMainCntlr::ZK_IsInitializedKey = QStringLiteral("ZK_IsInitialized");
const QString AppMainCntlr::ZK_IsModalKey = QStringLiteral("ZK_IsModal");
const QString AppMainCntlr::ZK_AppStateKey = QStringLiteral("ZK_AppState");
const QString AppMainCntlr::ZK_IsResidingKey = QStringLiteral("ZK_IsResiding");
const QString AppMainCntlr::ZK_StartAppPlugInScnKey = QStringLiteral("ZK_StartAppPlugInScn");
const QString AppMainCntlr::Driver_MSG_CLOSEDSOK_Notification = QStringLiteral("Driver_MSG_CLOSEDSOK_Notification");
const QString AppMainCntlr::Driver_TerminateUI_Notification = QStringLiteral("Driver_TerminateUI_Notification");
const QString AppMainCntlr::kPanelIBViewClickCellNotification = QStringLiteral("kPanelIBViewClickCellNotification");
const QString AppMainCntlr::MouseMovedInFlatWindowContentViewDidChange =
    QStringLiteral("MouseMovedInFlatWindowContentViewDidChange");
const QString AppMainCntlr::ScrollWheelDidChange = QStringLiteral("ScrollWheelDidChange");
const QString AppMainCntlr::DegreeForRotateDidChange = QStringLiteral("DegreeForRotateDidChange");
const QString AppMainCntlr::RatioOfCropDidChange = QStringLiteral("RatioOfCropDidChange");
const QString AppMainCntlr::ShowZKWindowNotification = QStringLiteral("ShowZKWindowNotification");
const QString AppMainCntlr::HideZKWindowNotification = QStringLiteral("HideZKWindowNotification");

bool AppMainCntlr::sIsQuitApp = false;
QString AppMainCntlr::sToldSettingsSetAside;
std::atomic<bool> AppMainCntlr::sIsInvalidScanCancelOnMain{false};
int AppMainCntlr::sRetryExecuteScanCnt = 0;
QElapsedTimer AppMainCntlr::sWaitDriverCloseClock;
bool AppMainCntlr::sIsClosingSettingWindow = false;
int AppMainCntlr::sRetryOpenDriverCnt = 0;
double AppMainCntlr::sLastExeTime = 0.0;

namespace {

AppMainCntlr* gShared = nullptr;

// The older edition's preference domains, one per device type that had one.
const char kLegacyDomainZarn[] = "org.vynalis.legacy.ScanZarn";
const char kLegacyDomainTibbet[] = "org.vynalis.legacy.ScanTibbet";

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and start-up

AppMainCntlr::AppMainCntlr(QObject* parent)
    : QObject(parent),
      mPluginHost(std::make_unique<VynPluginHost>()),
      mOutputCntlr(std::make_unique<VynOutputCntlr>(*this))
{
    initialize();
    installPluginViewHooks();
}

AppMainCntlr::~AppMainCntlr()
{
    // The driver's own windows go first: a modal one holds the main-thread steps that the
    // page transfer waits for below.
    for (const QPointer<QWidget>& window : {mZKMainWin, mZKSubWin})
        if (window)
            window->close();
    // Workers read the controller: stop their writing, release their waits and let them
    // end first; the device controller reports to nobody from here on.
    // Ended without a quit: the preferences go unsaved, as the rest does.
    if (mPrefsCntlr) {
        mPrefsCntlr->setDelegate(nullptr);
        delete mPrefsCntlr;
        mPrefsCntlr = nullptr;
    }
    mIsWriteFileCancel = true;
    mOutputCntlr->abandonScanWaits();
    // A delivery still syncing goes no further: it would report to what goes here.
    mOutputCntlr->abandonDelivery();
    waitForWorkerThreads(10000);
    if (mDeviceCntlr) {
        mDeviceCntlr->setDelegate(nullptr);
        if (mOwnsDeviceCntlr)
            VynDeviceCntlr::terminateDeviceCntlr();
        mDeviceCntlr = nullptr;
    }
    delete mAEEndpoint;
    mAEEndpoint = nullptr;
    delete mProcessWindow.data();
    delete mCompleteWindow.data();
    delete _AboutWindow.data();
    NotificationCenter::defaultCenter().removeObserver(this);
    perform::cancelPrevious(this);
    if (QvApplicationDelegate::shared() == this)
        QvApplicationDelegate::setShared(nullptr);
    if (gShared == this)
        gShared = nullptr;
    if (_MainWindow)
        _MainWindow->removeEventFilter(this);
    // Before its parent window: a dialog still open must leave the parent's list first.
    delete mOwnSettingWindow.data();
    delete _MainWindow.data();
}

AppMainCntlr* AppMainCntlr::shared()
{
    return gShared;
}

void AppMainCntlr::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { AppModel::checkAppPlistIfDiffRemove(); });
}

void AppMainCntlr::init()
{
    gShared = this;
    QvApplicationDelegate::setShared(this);
    try {
        mIsInitialized = false;
        mIsTerminateByInitInPrefs = false;

        setAppModel(AppModel::initWithAppModelDict(nullptr));

        setupPluginInfoList();
        const AppModelPtr model = appModel();
        createIDInPluginWithOutputModelList(model->outputModel_List());
        for (const JobModelPtr& job : model->jobModel_List())
            if (job)
                createIDInPluginWithOutputModelList(job->jobOutputModel_List());

        setAppleEvent();
        setAppState(AppState::MainTop);

        // The page list and its lock are made when a scan starts.
        takeSettingCntlrs();
        takeDeviceCntlr();

        mZKMainWin = nullptr;
        mZKSubWin = nullptr;
        // Qt menus have no automatic item enabling: every item's state is set by code.
        mInput_PanelMenu = std::make_shared<QMenu>();
        mInput_BackMenu = std::make_shared<QMenu>();
        mOutput_PanelMenu = std::make_shared<QMenu>();
        mOutput_BackMenu = std::make_shared<QMenu>();
        mJob_PanelMenu = std::make_shared<QMenu>();
        mJob_BackMenu = std::make_shared<QMenu>();
        mScanPanelMenu = std::make_shared<QMenu>();
        for (QMenu* menu : {mInput_PanelMenu.get(), mInput_BackMenu.get(), mOutput_PanelMenu.get(),
                            mOutput_BackMenu.get(), mJob_PanelMenu.get(), mJob_BackMenu.get(), mScanPanelMenu.get()})
            menu->setProperty("autoenablesItems", false);
        createIBViewMenu();
        createPreviewIBViewMenu();

        setUpNotification();
    } catch (const VynException& e) {
        QV_Message::showErrorPanel(e);
        perform::after(this, QStringLiteral("terminateByInitFailure"), 0, [this] { terminateVyn(nullptr); },
                       perform::AllModes);
    }
}

void AppMainCntlr::setUpNotification()
{
    NotificationCenter& nc = NotificationCenter::defaultCenter();
    nc.removeObserver(this);
    const auto add = [&](const QString& name, void (AppMainCntlr::*handler)(const Notification&)) {
        nc.addObserver(this, name, nullptr, [this, handler](const Notification& n) { (this->*handler)(n); });
    };
    add(Driver_MSG_CLOSEDSOK_Notification, &AppMainCntlr::driver_MSG_CLOSEDSOK_Notification);
    add(Driver_TerminateUI_Notification, &AppMainCntlr::driver_TerminateUI_Notification);
    add(kPanelIBViewClickCellNotification, &AppMainCntlr::panelIBViewClickCellNotification);
    add(MouseMovedInFlatWindowContentViewDidChange, &AppMainCntlr::mouseMovedInFlatWindowContentViewDidChange);
    add(ScrollWheelDidChange, &AppMainCntlr::scrollWheelDidChange);
    add(DegreeForRotateDidChange, &AppMainCntlr::degreeForRotateDidChange);
    add(RatioOfCropDidChange, &AppMainCntlr::ratioOfCropDidChange);
    add(ShowZKWindowNotification, &AppMainCntlr::showZKWindow);
    add(HideZKWindowNotification, &AppMainCntlr::hideZKWindow);
    add(QString::fromLatin1(kQvAlertRunModalNotification), &AppMainCntlr::qvAlertRunModalNotification);
}

void AppMainCntlr::loadMainNib()
{
    if (_MainWindow)
        return;
    auto* window = new QvWindow(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("MainWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->setMenuBar(createMainMenuBar(window));

    auto* content = new QWidget(window);
    content->setObjectName(QStringLiteral("ContentView"));
    layout->addWidget(content, 1);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    _Top_ContentView = new QWidget(content);
    _Top_ContentView->setObjectName(QStringLiteral("Top_ContentView"));
    _Scan_ContentView = new QWidget();
    _Scan_ContentView->setObjectName(QStringLiteral("Scan_ContentView"));
    _Scan_ContentView->setParent(window);
    _Scan_ContentView->hide();

    _MainWindow = window;
    window->installEventFilter(this);
    titleMainMenu();
}

QWidget* AppMainCntlr::mainWindowContentView() const
{
    if (!_MainWindow)
        return nullptr;
    return _MainWindow->findChild<QWidget*>(QStringLiteral("ContentView"), Qt::FindDirectChildrenOnly);
}

void AppMainCntlr::awakeFromNib()
{
    initAboutWindow();

    if (QWidget* content = mainWindowContentView(); content && _Top_ContentView) {
        if (_Top_ContentView->parentWidget() != content)
            VynUtilsMethod::addViewInParentView(content, _Top_ContentView);
        if (content->layout() && content->layout()->indexOf(_Top_ContentView) < 0)
            content->layout()->addWidget(_Top_ContentView);
    }

    if (_MainWindow) {
        const QString deviceName = VynUtilsMethod::objectFromInfoDict(QStringLiteral("QVDeviceName")).toString();
        _MainWindow->setWindowTitle(QStringLiteral("Scriventa %1 Vynalis").arg(deviceName));
    }

    setUpMainWindowAtLoad();

    // Pages of an earlier run.
    releaseImgInfoArray(false);
    VynUtilsMethod::removeTmpFolder();
    mPreImageModel_List.clear();
    // What a run that was killed left: its temporary files and half-delivered copies.
    VynUtilsMethod::removeDisusedTmpFolders(false);
    if (const AppModelPtr model = appModel())
        VynOutputCntlr::removeUnfinishedDeliveries(*model);
    deliverKeptFiles();
}

void AppMainCntlr::applicationWillFinishLaunching()
{
    checkPluginAndSetup();
    checkImportLegacyData();
    // Reset settings would give the button a first-run job the user never chose: the
    // window comes up with the message instead.
    if (!untoldSettingsSetAside().isEmpty())
        mLaunchType = 0;
    mIsInitialized = true;
    setUpBrowsersAtLaunch();
    setUpCornerView();
    initEditImageView();
    showMainWindow();
}

void AppMainCntlr::showMainWindow()
{
    QvWindow* window = _MainWindow;
    if (!window)
        return;

    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    QSize maximum(kMainWindowMinWidth, kMainWindowMinHeight);
    if (screen)
        maximum = screen->geometry().size().expandedTo(maximum);
    window->setMinimumSize(kMainWindowMinWidth, kMainWindowMinHeight);
    window->setMaximumSize(maximum);
    {
        std::lock_guard<std::mutex> g(mFieldLock);
        mMainWindowMinSize = QSizeF(window->minimumSize());
    }

    const std::optional<QRect> saved =
        rectFromString(UserDefaults::standard().stringForKey(MainWindowFrameKey));
    if (saved) {
        mMainWindowLaunchFrame = *saved;
        mIsMainWindowLaunchCentred = false;
        mIsMainWindowLaunchMaximized = UserDefaults::standard().boolForKey(MainWindowIsMaximizedKey);
    } else {
        const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint(0, 0);
        mMainWindowLaunchFrame = QRect(origin, QSize(kMainWindowDefaultWidth, kMainWindowDefaultHeight));
        mIsMainWindowLaunchCentred = true;
    }
    watchMainWindowShown();
    placeMainWindowOnScreen();

    const std::optional<double> step1Height = storedStep1PaneHeight();
    mStep1SplitSubView_H = step1Height.value_or(kStep1PaneDefaultHeight);
    // A height stored without the fit's mark is a divider the user set (or one kept from
    // before the mark existed): it stays.
    mIsStep1PaneFitted = !step1Height || UserDefaults::standard().boolForKey(Step1SplitSubView_IsFitKey);
    mThumbnailSplitSubView_W = storedThumbnailPaneWidth();
    applySplitSubViewSizes(mStep1SplitSubView_H, mThumbnailSplitSubView_W);

    if (mLaunchType == 2) {
        const PrefsModelPtr prefs = prefsModel();
        if (prefs && prefs->isHideAppStartFromButton()) {
            setIsAutoCloseApp(true);
            setMainWindowAlpha(0.0);
            mIsHiddenButtonScanPending = true;
        }
    }

    mIsMainWindowShowRequested = true;
    // A hidden start never maps the window (an invisible window would still take clicks,
    // and opacity does nothing without a compositor); it comes when the start stops being
    // hidden.
    if (mainWindowAlpha() > 0.0)
        bringMainWindowOnScreen();

    // The button's job starts over the window: what its start refuses is said over it.
    if (mLaunchType == 2) {
        scanFromTolvaDeviceBtn(0, mBtnStatus, false);
        // No scan came of the press: nothing is pending.
        if (!tmpCopyJobModel_Scan())
            mIsHiddenButtonScanPending = false;
    }
}

void AppMainCntlr::bringMainWindowOnScreen()
{
    QvWindow* window = _MainWindow;
    if (!window)
        return;
    // Maximised as it was left, over its normal frame, which it takes back when the user
    // leaves that state. Asked before it maps: the window manager then maps it so.
    if (mIsMainWindowLaunchMaximized && !mIsMainWindowEverShown)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->show();
    // Once shown the window may have its frame: keep frame and all on the screen. A
    // maximised one is where the window manager puts it (a new geometry would end the state).
    if (window->isMaximized() || window->isFullScreen()) {
    } else if (mMainWindowLaunchFrame.isNull()) {
        QV_Func::windowPositionAdjustment(window, nullptr, QV_Func::AlignNone, mainWindowFrameMargins());
    } else {
        placeMainWindowOnScreen();
    }
    if (mIsStep1PaneFitted)
        fitStep1PaneToPanels();
    window->raise();
    window->activateWindow();
}

void AppMainCntlr::applicationDidFinishLaunching()
{
    showBrokenBundlePresetLists();
    showSettingsSetAside();
    if (appState() != AppState::MainTop)
        return;
    // A hidden button start is still on its way to the scan screen: it stays hidden.
    if (!mIsHiddenButtonScanPending)
        setIsAutoCloseApp(false);
    // Shown once the window is framed and placed: placing it again would end it, and it is
    // marked as seen only once it shows.
    if (!UserDefaults::standard().boolForKey(IsShowedNavigationKey)) {
        mIsNavigationDue = true;
        showDueNavigation();
    }
}

void AppMainCntlr::showBrokenBundlePresetLists()
{
    // An installation fault: said once a start; the list is not saved, so a mended bundle
    // gives its presets at the next start.
    const AppModelPtr model = appModel();
    const QStringList broken = model ? model->brokenBundlePresetLists() : QStringList();
    if (broken.isEmpty())
        return;
    QStringList files;
    for (const QString& name : broken)
        files << name + QLatin1Char('.') + AppModel::PresetListType;
    showAlertPanel(QStringLiteral("Error"), QString(),
                   LocalizedFormat::localized(QStringLiteral("Err_BrokenPresetList"),
                                              {files.join(QStringLiteral(", "))}),
                   QStringLiteral("OK"), QString(), QString(), 2, 0, true);
}

QString AppMainCntlr::untoldSettingsSetAside()
{
    const QString path = UserDefaults::standard().movedAsidePath();
    return path == sToldSettingsSetAside ? QString() : path;
}

void AppMainCntlr::showSettingsSetAside()
{
    // Said once: the next start reads the file this run saves, and a later controller of
    // this process reads the same load.
    const QString path = untoldSettingsSetAside();
    if (path.isEmpty())
        return;
    sToldSettingsSetAside = path;
    // The file's name is one long word to the text layout: zero-width spaces after its
    // dots and dashes let it wrap inside the alert instead of running past the edge.
    const QFileInfo file(path);
    QString name = file.fileName();
    for (const QChar mark : {QLatin1Char('.'), QLatin1Char('-')})
        name.replace(mark, QString(mark) + QChar(0x200B));
    const QString shown = file.path() + QLatin1Char('/') + name;
    showAlertPanel(QStringLiteral("Error"), QString(),
                   LocalizedFormat::localized(QStringLiteral("Err_SettingsUnreadable"), {shown}),
                   QStringLiteral("OK"), QString(), QString(), 2, 0, true);
}

// ---------------------------------------------------------------------------------------
// Older-edition import

QString AppMainCntlr::legacyPreferenceDomain(qint32 deviceType)
{
    switch (deviceType) {
    case DeviceType::Zarn: return QString::fromLatin1(kLegacyDomainZarn);
    case DeviceType::Tibbet: return QString::fromLatin1(kLegacyDomainTibbet);
    default: return QString();
    }
}

QString AppMainCntlr::filePathOfLegacyData() const
{
    const QString domain = legacyPreferenceDomain(deviceType());
    if (domain.isEmpty())
        return QString();
    // The older edition kept its preferences where our user defaults keep theirs.
    const QString path = UserDefaults::domainFilePath(domain);
    return QFileInfo(path).isFile() ? path : QString();
}

void AppMainCntlr::checkImportLegacyData()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(IsShowedImportWinKey))
        return;
    const AppModelPtr model = appModel();
    if (!model)
        return;
    const QList<JobModelPtr> jobs = model->jobModel_List();
    if (jobs.size() > 84)
        return;
    const QString path = filePathOfLegacyData();
    if (path.isEmpty())
        return;

    mLaunchType = 0;
    const int answer = showAlertPanel(QStringLiteral("Vynalis"), QStringLiteral("Cnfm_ImportData_Yes_No_Cancel"), QString(),
                                      QStringLiteral("YES"), QStringLiteral("Cancel"), QStringLiteral("NO"), 1, 2, false);
    if (answer != QV_Message::kButton1 && answer != QV_Message::kButton3)
        return;  // Cancel, or no alert: ask again next time

    if (answer == QV_Message::kButton1) {
        bool isInErr = false;
        QVariantMap imported;
        ImportLegacyDataCntlr* importer = ImportLegacyDataCntlr::sharedImportLegacyDataCntlr();
        const std::optional<QVariant> file = plist::readFile(path);
        if (importer && file && file->typeId() == QMetaType::QVariantMap) {
            const QVariantMap legacy = file->toMap();
            const auto blankJob = []() -> std::optional<QVariantMap> {
                auto job = std::make_shared<JobModel>();
                job->setJobInputModel_List({std::make_shared<InputModel>()});
                job->setJobOutputModel_List({std::make_shared<OutputModel>()});
                QVariantMap dict;
                job->saveJobModel(&dict);
                return dict;
            };
            imported = importer->importLegacyJobModel(&legacy, blankJob, &isInErr);
        } else {
            isInErr = true;
        }
        // A failed import applies nothing: the question comes again, and a partial result
        // applied now would be added a second time then.
        if (isInErr) {
            if (importer)
                ImportLegacyDataCntlr::terminateImportLegacyDataCntlr();
            showAlertPanel(QStringLiteral("Error"), QStringLiteral("Err_ImportedFailed"), QString(), QStringLiteral("OK"),
                           QString(), QString(), 2, 0, false);
            return;
        }
        const PrefsModelPtr prefs = prefsModel();
        if (prefs && imported.contains(ImportLegacyDataCntlr::Imported_IsVYNResidingKey))
            prefs->setIsVYNResiding(imported.value(ImportLegacyDataCntlr::Imported_IsVYNResidingKey).toBool());
        if (prefs && imported.contains(ImportLegacyDataCntlr::Imported_IsShowPlugInScanKey))
            prefs->setIsShowPlugInScan(imported.value(ImportLegacyDataCntlr::Imported_IsShowPlugInScanKey).toBool());
        if (imported.contains(ImportLegacyDataCntlr::Imported_JobModel_DictListKey)) {
            const QList<JobModelPtr> newJobs =
                JobModel::modelListFromDictList(imported.value(ImportLegacyDataCntlr::Imported_JobModel_DictListKey));
            QList<qint32> buttons;
            for (const JobModelPtr& job : newJobs) {
                createIDInPluginWithOutputModelList(job->jobOutputModel_List());
                if (job->scanBtnStatus() != JobModel::ScanBtn_None)
                    buttons << job->scanBtnStatus();
            }
            QList<JobModelPtr> all = model->jobModel_List();
            for (const JobModelPtr& job : all)
                if (job && job->scanBtnStatus() != JobModel::ScanBtn_None && buttons.contains(job->scanBtnStatus()))
                    job->setScanBtnStatus(JobModel::ScanBtn_None);
            all << newJobs;
            model->setJobModel_List(all);
            checkAllOutputModelByPlugin();
        }
        ImportLegacyDataCntlr::terminateImportLegacyDataCntlr();
    }
    defaults.setObject(IsShowedImportWinKey, true);
}

// ---------------------------------------------------------------------------------------
// Shared object fields

AppModelPtr AppMainCntlr::appModel() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mAppModel;
}

void AppMainCntlr::setAppModel(const AppModelPtr& model)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mAppModel = model;
}

PanelModelPtr AppMainCntlr::tmpPanelModel_Setting() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mTmpPanelModel_Setting;
}

void AppMainCntlr::setTmpPanelModel_Setting(const PanelModelPtr& model)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mTmpPanelModel_Setting = model;
}

InputModelPtr AppMainCntlr::tmpCopyInputModel_Setting() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mTmpCopyInputModel_Setting;
}

void AppMainCntlr::setTmpCopyInputModel_Setting(const InputModelPtr& model)
{
    InputModelPtr copy = model ? model->copy() : nullptr;
    std::lock_guard<std::mutex> g(mFieldLock);
    mTmpCopyInputModel_Setting = std::move(copy);
}

AppMainCntlr::EditImageInfoModelPtr AppMainCntlr::editImageInfoModel() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mEditImageInfoModel;
}

void AppMainCntlr::setEditImageInfoModel(const EditImageInfoModelPtr& model)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mEditImageInfoModel = model;
}

PanelModelPtr AppMainCntlr::preImagePanelModel() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mPreImagePanelModel;
}

void AppMainCntlr::setPreImagePanelModel(const PanelModelPtr& model)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mPreImagePanelModel = model;
}

QImage AppMainCntlr::revertPreviewImage() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mRevertPreviewImage;
}

void AppMainCntlr::setRevertPreviewImage(const QImage& image)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mRevertPreviewImage = image;
}

QImage AppMainCntlr::revertPreThumbImage() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mRevertPreThumbImage;
}

void AppMainCntlr::setRevertPreThumbImage(const QImage& image)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mRevertPreThumbImage = image;
}

QString AppMainCntlr::targetDescForAE() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mTargetDescForAE;
}

void AppMainCntlr::setTargetDescForAE(const QString& bundleIdentifier)
{
    std::lock_guard<std::mutex> g(mFieldLock);
    mTargetDescForAE = bundleIdentifier;
}

JobModelPtr AppMainCntlr::tmpCopyJobModel_Scan() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mTmpCopyJobModel_Scan;
}

JobModelPtr AppMainCntlr::tmpJobModel_Complete() const
{
    std::lock_guard<std::mutex> g(mFieldLock);
    return mTmpJobModel_Complete;
}

qreal AppMainCntlr::mainWindowAlpha() const
{
    return mMainWindowAlpha;
}

void AppMainCntlr::setMainWindowAlpha(qreal alpha)
{
    mMainWindowAlpha = std::clamp<qreal>(alpha, 0.0, 1.0);
    if (!_MainWindow)
        return;
    if (mMainWindowAlpha <= 0.0) {
        _MainWindow->hide();
        return;
    }
    if (QvWindow::isWindowOpacitySupported())
        _MainWindow->setWindowOpacity(mMainWindowAlpha);
    if (mIsMainWindowShowRequested && !_MainWindow->isVisible())
        bringMainWindowOnScreen();
}
