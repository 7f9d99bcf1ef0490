// The controller's side of the views: the main window's two screens, the window update
// for each app state, the progress and complete windows, the page thumbnails, and the job
// panels' clicks.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "CompleteWindow.h"
#include "DesktopOpener.h"
#include "EditingPanes.h"
#include "ImageIBView.h"
#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "PlistValue.h"
#include "PlainPreviewView.h"
#include "QV_Func.h"
#include "QvMenuButton.h"
#include "ProcessWindow.h"
#include "ThumbnailSize.h"
#include "ViewsLook.h"
#include "VynOutputCntlr.h"
#include "VynUtilsMethod.h"
#include "WindowUpdate.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Joins the controller to its widgets in two stages, then passes later calls on to them. Loading
// builds the views, ties their signals to the controller's actions and creates the progress and
// complete windows, which reach back through callbacks; launch then sizes and fills the browsers
// and applies the stored top layout. Afterwards state updates, progress texts and job completion
// go to those windows, and calls that find no window mostly do nothing. Clicks travel the other
// way, from a view's signal or a posted notification to an action such as executeScan.
const QString kClickCellIndexKey = QStringLiteral("ClickCellIndexKey");

}  // namespace

ProcessWindow* AppMainCntlr::procWindow() const
{
    return mProcessWindow;
}

CompleteWindow* AppMainCntlr::completeWindow() const
{
    return mCompleteWindow;
}

void AppMainCntlr::setUpMainWindowAtLoad()
{
    // Both content views must exist before this runs. Once mViews is set a further call returns
    // here, so no signal is connected twice and no second pair of windows is made.
    if (mViews || !_Top_ContentView || !_Scan_ContentView)
        return;
    mViews = new MainWindowViews(this);
    mViews->build(_Top_ContentView, _Scan_ContentView);
    // Other methods reach the browsers through these members, as the job panel's click handler
    // does when it compares the notification's object with _JobPanel_IBView, so they are filled
    // right after the build.
    _InputPanel_IBView = mViews->inputBrowser();
    _OutputPanel_IBView = mViews->outputBrowser();
    _JobPanel_IBView = mViews->jobBrowser();
    _Scan_PreImage_IBView = mViews->preImageBrowser();
    configureImageBrowsers();
    // The first two steps' explanations are as wide as their texts, as the skin sizes
    // its labels, not as wide as the rest of their rows.
    for (int tag : {MainWindowViews::Step1ExpLabelTag, MainWindowViews::Step2ExpLabelTag})
        ViewsLook::fitLabel(qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(_Top_ContentView, tag)));

    // Needs mViews, since it connects to the splitters it finds there and returns without
    // connecting anything when there are no views.
    followSplitViewDividers();
    setUpFrameChangeLayout();
    connect(mViews, &MainWindowViews::scanButtonClicked, this, [this](QObject* sender) { executeScan(sender); });
    connect(mViews, &MainWindowViews::headerButtonClicked, this,
            [this](QObject* sender) { changeMainTopDisplay(sender); });
    connect(mViews, &MainWindowViews::pagerClicked, this, [this](QObject* sender) { setCurrentOutput(sender); });
    connect(mViews, &MainWindowViews::scanMoreClicked, this, [this](QObject* sender) { againExeScan(sender); });
    connect(mViews, &MainWindowViews::outputSettingClicked, this, [this](QObject*) { openSettingWindow({}); });
    connect(mViews, &MainWindowViews::executeFunctionClicked, this,
            [this](QObject* sender) { executeFunction(sender); });
    connect(mViews, &MainWindowViews::showHideEditClicked, this, [this](QObject* sender) { showHideEditImage(sender); });
    // The page-number field: Return goes to the page at once, typing once it pauses.
    connect(mViews, &MainWindowViews::pageNumberEntered, this, [this](QObject* sender) { changeSelectScanImage(sender); });
    // textEdited is emitted for the user's typing but not for setText() or clear(), so a page
    // number written by code does not start a delayed page change.
    if (auto* field = qobject_cast<QLineEdit*>(
            VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, MainWindowViews::PageNumberFieldTag)))
        connect(field, &QLineEdit::textEdited, this, [this, field] { pageNumberFieldDidChange(field); });
    connect(mViews, &MainWindowViews::revertOriginClicked, this, [this](QObject* sender) { revertOrigin(sender); });
    connect(mViews, &MainWindowViews::createPanelClicked, this, [this](QObject* sender) { createPanel(sender); });
    connect(mViews, &MainWindowViews::multiSelectClicked, this,
            [this](QObject* sender) { changeMultiSelectScanImage(sender); });
    connect(mViews, &MainWindowViews::pageStepClicked, this, [this](QObject* sender) { changeSelectScanImage(sender); });
    connect(mViews, &MainWindowViews::scaleChanged, this, [this](QObject* sender) { changeScale(sender); });
    connect(mViews, &MainWindowViews::hidePreviewClicked, this,
            [this](QObject* sender) { switchPreviewDisplay(sender); });
    // Panel types run from 0 to 2; a type whose button is absent simply gets no menu.
    for (int panelType = 0; panelType < 3; ++panelType)
        if (QvMenuButton* button = mViews->newPresetButton(panelType))
            createPanelMenu(button->btnMenu(), panelType);
    connect(mViews->previewView(), &PreviewBaseView::sizeChanged, this,
            [this](const QSize& size) { setPreviewPaneSize(QSizeF(size)); });
    connect(mViews->editingPanes(), &EditingPanes::editAction, this, [this](EditingPanes::Action action, QObject* sender) {
        using A = EditingPanes::Action;
        // There is no default branch: an action without a case here does nothing, so a new editing
        // control needs its own line.
        switch (action) {
        case A::StartEnd: return startEndEditImage(sender);
        case A::ProcMode: return changeImageProcMode(sender);
        case A::Sample: return changeSampleThumbnail(sender);
        case A::BriCont: return changeBriCont(sender);
        case A::GrayBW: return changeGrayBW(sender);
        case A::RevertOrDoneProc: return revertOrDoneImageProc(sender);
        case A::Straighten: return changeStraighten(sender);
        case A::Trimming: return changeTrimming(sender);
        case A::RevertOrDoneTransform: return revertOrDoneTransform(sender);
        case A::Rotate: return changeRotate(sender);
        }
    });

    auto* process = new ProcessWindow;
    process->setMainWindow(_MainWindow);
    // Passed as a query rather than a value, so the window gets the state current at the moment it
    // asks.
    process->setAppStateQuery([this] { return appState(); });
    process->setCancelAction([this](QObject* sender) { actionFromProcWindow(sender); });
    mProcessWindow = process;
    _ProcessWindow = process;

    auto* complete = new CompleteWindow;
    complete->setActionHandler([this](QObject* sender) { actionFromCompleteWindow(sender); });
    // Gives the link button's label for an output, or nullopt when there is no plugin, the plugin
    // reports no enabled link, or it yields no label.
    complete->setPluginLinkProvider([this](const OutputModelPtr& output) -> std::optional<QString> {
        const VynPluginPtr plugin = output ? pluginObjectByID(output->pluginID()) : nullptr;
        if (!plugin)
            return std::nullopt;
        bool enabled = false;
        // A plugin call counts as successful only when it returns 0. The flag starts as false, so
        // a plugin that succeeds without setting it offers no link.
        if (plugin->isSupportLinkButton(output->pluginGUID(), &enabled) != 0 || !enabled)
            return std::nullopt;
        QString label;
        // Only a null string means no label; an empty but non-null one is still returned.
        if (plugin->copyLinkLable(output->pluginGUID(), &label) != 0 || label.isNull())
            return std::nullopt;
        return label;
    });
    complete->setOpenLinkPath([this](const QString& path) { openLinkPath(path); });
    // Drops the job that startCompleteWindowByPerform hands to the window, so the finished job is
    // not held on to after the window has ended.
    complete->setDidEndHandler([this] { setTmpJobModel_Complete(nullptr); });
    complete->setAutoCloseAppQuery([this] { return isAutoCloseApp(); });
    complete->setTerminateByAutoClose([this] { terminateByAutoClose(); });
    // One level above ordinary windows: a job started by the scanner's button finishes
    // while another application may be in front, and the result must still show.
    complete->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    mCompleteWindow = complete;
    _CompleteWindow = complete;
}

void AppMainCntlr::setUpBrowsersAtLaunch()
{
    // The order matters: browsers are configured and cells sized before the contents are loaded,
    // and the layout comes last.
    configureImageBrowsers();
    setCellSizeOfPreImageIBView();
    reloadPanelBrowsers();
    if (mViews)
        mViews->reloadThumbnails();
    // With no sender the stored layout type is applied, and the previous one is worked out from
    // which columns are showing; nothing is animated at launch.
    updateMainTopDisplay(nullptr, false);
}

void AppMainCntlr::reloadPanelBrowsers()
{
    if (!mViews)
        return;
    // Cell sizes are brought up to date first, so that the reload works with the new ones.
    updatePanelBrowserCellSizes();
    mViews->reloadPanelBrowsers();
}

// Keeps the page thumbnails square and one to a row's width beside the preview. It runs at launch,
// whenever the page browser is resized and when the preview is shown again.
void AppMainCntlr::setCellSizeOfPreImageIBView()
{
    auto* browser = qobject_cast<ImageIBView*>(_Scan_PreImage_IBView.data());
    QWidget* previewPane = mViews ? mViews->previewSplitSubView() : nullptr;
    // With the preview hidden the zoom slider sets the cell size through changeScale, and fitting
    // to the width here would overwrite the user's choice.
    if (!browser || (previewPane && previewPane->isHidden()))
        return;
    // A browser 228 wide gives cells of 200 by 200; one of 28 or less would give zero or a
    // negative side, so the side is held at 1.
    const int side = std::max(browser->width() - 28, 1);
    browser->setCellSize(QSize(side, side));
}

void AppMainCntlr::clearIconCache()
{
    PanelIBCell::clearIconCache();
}

void AppMainCntlr::updateUIByAppState()
{
    // The leading :: picks the free function; inside this class the bare name would find this
    // method, which takes no arguments.
    if (mViews && mProcessWindow) {
        ::updateUIByAppState(*this, *mViews, *mProcessWindow);
        return;
    }
    // Without windows only the state half of the update applies.
    resetByOutputError();
}

void AppMainCntlr::updateUIForDelivery()
{
    if (mProcessWindow)
        ::updateUIForDelivery(*this, *mProcessWindow);
}

void AppMainCntlr::setStateInfoStrForProcWinForPfm(const QVariantList& texts)
{
    if (mProcessWindow)
        mProcessWindow->setStateInfoStrForProcWinForPfm(texts);
}

void AppMainCntlr::endProcWindow()
{
    if (mProcessWindow)
        mProcessWindow->endProcWindow();
}

void AppMainCntlr::startCompleteWindowByPerform()
{
    // The window shows the job held in tmpJobModel_Complete, so that must be set before this call;
    // the window's end handler clears it.
    if (mCompleteWindow)
        mCompleteWindow->startCompleteWindowByPerform(tmpJobModel_Complete());
}

void AppMainCntlr::endCompleteWindow()
{
    if (mCompleteWindow)
        mCompleteWindow->endCompleteWindow();
}

void AppMainCntlr::openLinkPath(const QString& path)
{
    // The folder of the delivered files may have gone since, moved or deleted by the user.
    if (!QV_Func::isDirectory(path)) {
        showNotOpened(QStringLiteral("Err_FolderNotFound"), path);
        return;
    }
    // The path is captured by value, so the failure message does not depend on the caller's string
    // still existing.
    VynUtilsMethod::openLinkPath(path, this, [this, path](const desktopopener::Failure& failure) {
        showNotOpened(QStringLiteral("Err_FolderNotOpened"), QStringLiteral("Err_FolderOpenerFailed"), path, failure);
    });
}

void AppMainCntlr::panelIBViewClickCellNotification(const Notification& note)
{
    // Clicks in other panel browsers can arrive under the same notification; only the job
    // browser's start a scan.
    if (!_JobPanel_IBView || note.object != _JobPanel_IBView.data())
        return;
    const std::optional<qint64> index = plist::toInt(note.userInfo.value(kClickCellIndexKey));
    // The index must fit the quint32 passed below. Without the upper limit 4294967296 would wrap
    // to 0 and start the first job; -1 would become 4294967295.
    if (!index || *index < 0 || *index > 0xFFFFFFFFLL)
        return;
    QWidget* scanButton = VynUtilsMethod::itemInViewFromTag(_Top_ContentView, MainWindowViews::ScanButtonTag);
    // The scan button is given as the sender, so a click on a job panel takes the button's route
    // with the clicked index added.
    executeScan(scanButton, quint32(*index));
}
