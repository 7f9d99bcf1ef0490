// The setting popover: opening it on a preset of the main screen or on the running job's
// outputs, its sections and tabs, loading its controls, their actions and its close.
#include "AppMainCntlr.h"

#include "FileNameSettingCntlr.h"
#include "FileOptionSettingCntlr.h"

#include "Bundle.h"
#include "LocalizedFormat.h"
#include "QV_Func.h"
#include "FileFormatPopUpButton.h"
#include "FileSavePopUpButton.h"
#include "OutputTypePopUpButton.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "Perform.h"
#include "QvPopUpButton.h"
#include "QvPopoverWindow.h"
#include "QvPopoverWindowContentView.h"
#include "QvSegmentedControl.h"
#include "QvSettingGridView.h"
#include "QvTitleTextFieldCell.h"
#include "SettingPopoverViews.h"
#include "VynDeviceCntlr.h"
#include "VynPluginHost.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImageReader>
#include <QSortFilterProxyModel>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>

#include <algorithm>
#include <chrono>

namespace {

// PluginInfoType answers that shape the output rows.
constexpr int kPluginHasSettings = 5;
// These numbers are passed to pluginFlagForPluginIDWithType() in setupControls() and
// showPluginSettings(). A plug-in that gives no answer counts as false there.
constexpr int kPluginHasSummary = 8;
constexpr int kPluginUsesFileName = 9;
constexpr int kPluginUsesFileFormat = 10;

// Tab tags of a job: 0 is the input, 1 to kMaxJobOutputs are the outputs by number, then come the
// options and the whole job. Output tab 2 thus edits list index 1. With a kMaxJobOutputs above 3
// an output's tag would equal kTabOption, and the range checks for outputs would take that tab
// first.
constexpr int kTabInput = 0;
constexpr int kTabOption = 4;
constexpr int kTabWhole = 5;
constexpr int kMaxJobOutputs = 3;
constexpr int kAllocJobLabelTag = 2405;
// Dynamic property of the tab control with the tag of each segment, in segment order. A segment's
// position is not its tag: on the scan screen there is no input tab, so segment 0 carries tag 1.
const char kSegmentTagsProperty[] = "segmentTags";
const QString kSettingTextStep = QStringLiteral("settingText");

// The folder chooser lists only the folders the desktop shows.
class DisplayedFolderFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Only folders are judged here. Rows that are files pass, and the dialog's ShowDirsOnly option
    // deals with them.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // Without a file system model as the source there is no path to judge, so the row is kept
        // rather than the list emptied.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QString path = files->filePath(files->index(row, 0, parent));
        return !files->isDir(files->index(row, 0, parent)) || QV_Func::isDisplaysDirectory(path);
    }
};

// The save-folder chooser answers the folder clicked or typed, else the one on show. A
// typed folder the list would not offer (hidden, system, temporary) is refused there.
class SaveFolderPanel : public QFileDialog {
public:
    SaveFolderPanel(QWidget* parent, const QString& startPath)
        : QFileDialog(parent, QString(), startPath)
    {
        // The proxy model and the lookup of the name field work on Qt's own dialog widgets, so the
        // native dialog has to stay off.
        setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        setFileMode(QFileDialog::Directory);
        // The panel as parent owns the filter, which goes away with it.
        setProxyModel(new DisplayedFolderFilter(this));
    }

    // Tries three sources in turn: the text of the name field, the list's selection, then the
    // folder on show. The first two count only when they name an existing folder, so a mistyped
    // name falls through to the next source. Both accept() and runSaveFolderPanel() ask here, so
    // the folder that was checked is the one returned.
    QString chosenFolder() const
    {
        // The field holds what was typed or the name of the folder clicked; the list's
        // selection alone may miss a folder that the filter hides, or lag behind the field.
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The field is found by the object name Qt gives it inside the dialog. If it is not there,
        // the typed text is empty and the selection decides.
        QString typed = field ? field->text().trimmed() : QString();
        // Only a bare "~" or a leading "~/" means the home folder: with home /home/u, "~/Scans"
        // keeps "/Scans" after mid(1) and becomes /home/u/Scans. A text such as "~x" is taken as a
        // plain relative name.
        if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
            typed = QDir::homePath() + typed.mid(1);
        // The dialog puts several names in quotation marks, so a text holding one is not read as a
        // single path.
        if (!typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
            // An absolute path stays as it is and a relative one starts at the folder on show.
            // With /data/in on show, "../out" becomes /data/out after the cleaning.
            const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
            if (QV_Func::isDirectory(path))
                return path;
        }
        const QString selected = selectedFiles().value(0);
        if (!selected.isEmpty() && QV_Func::isDirectory(selected))
            return QDir::cleanPath(selected);
        return directory().absolutePath();
    }

protected:
    // Runs before the dialog closes, so returning early after the warning leaves it open for
    // another choice. Only an existing folder is refused here; anything else goes on to the checks
    // of QFileDialog::accept().
    void accept() override
    {
        const QString folder = chosenFolder();
        if (QV_Func::isDirectory(folder) && !QV_Func::isDisplaysDirectory(folder)) {
            QMessageBox::warning(this, windowTitle(), VynLocalizedString(QStringLiteral("Err_NotChoosableFolder")));
            return;
        }
        QFileDialog::accept();
    }
};

// Seconds on a clock that does not follow changes of the system time. Its starting point is
// arbitrary, so only differences between two readings mean something.
double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This helper and the ones below accept a null item or one of another class and then do nothing,
// so callers can pass the result of settingControl() without testing it.
void setChecked(QWidget* item, bool checked)
{
    if (auto* button = qobject_cast<QAbstractButton*>(item))
        button->setChecked(checked);
}

bool isChecked(const QObject* item)
{
    const auto* button = qobject_cast<const QAbstractButton*>(item);
    return button && button->isChecked();
}

void setEnabled(QWidget* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

// A widget that is not a pop-up is left alone, just as a missing one is.
void selectTag(QWidget* item, qint32 tag)
{
    if (auto* popUp = qobject_cast<QvPopUpButton*>(item))
        popUp->selectItemWithTag(tag);
}

// The popover shows a preset's icon as its panel does, the default one included.
QPixmap settingIcon(const PanelModelPtr& preset)
{
    if (const auto input = std::dynamic_pointer_cast<InputModel>(preset))
        return QPixmap::fromImage(PanelIBCell::getInputIcon(*input));
    if (const auto output = std::dynamic_pointer_cast<OutputModel>(preset))
        return QPixmap::fromImage(PanelIBCell::getOutputIcon(*output));
    return QPixmap();
}

}  // namespace

// ---- Views ---------------------------------------------------------------------------------

SettingPopoverViews* AppMainCntlr::settingPopoverViews()
{
    // The window, the views and the signal links are made together on the first call, and later
    // calls return the same object. settingWindow() and settingControl() both come through here,
    // so the links exist once however often the popover opens.
    if (!mSettingViews) {
        auto* window = new QvPopoverWindow(mainWindow());
        _SettingWindow = window;
        mOwnSettingWindow = window;
        auto* body = new QWidget;
        mSettingViews = new SettingPopoverViews(this);
        mSettingViews->build(body);
        // Scanners with several buttons assign a job to one of them; the others start a
        // job with their one button.
        if (auto* label = qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(body, kAllocJobLabelTag))) {
            label->setText(VynLocalizedString(isSupportedMultiDeviceBtns() ? QStringLiteral("AllocJob")
                                                                           : QStringLiteral("AllocDevicveBtn")));
            // The label got its text after the grid was built, so the grid has to be laid out
            // again for the new width.
            if (auto* grid = qobject_cast<QvSettingGridView*>(label->parentWidget()))
                grid->performLayout();
        }
        window->contentView()->setView(body);
        // All controls report through three signals. An action and a typed character write to the
        // model at once, while the end of a text edit also trims the text first.
        connect(mSettingViews, &SettingPopoverViews::settingAction, this,
                [this](QObject* sender) { actionFromSettingWindow(sender); });
        connect(mSettingViews, &SettingPopoverViews::textTyped, this,
                [this](QObject* sender) { controlTextDidChange(sender); });
        connect(mSettingViews, &SettingPopoverViews::textEnded, this,
                [this](QObject* sender) { controlTextDidEndEditing(sender); });
    }
    return mSettingViews;
}

QvPopoverWindow* AppMainCntlr::settingWindow()
{
    // Called for its effect: _SettingWindow is set only while the views are built.
    settingPopoverViews();
    return qobject_cast<QvPopoverWindow*>(_SettingWindow.data());
}

// Finds a control by its tag and returns null for an unknown one. The tags go in groups: 20xx for
// the close and delete buttons, 21xx for the input, 22xx for an output, 23xx for title and icon,
// 24xx for the job's options, and 2500 for the tab strip. actionFromSettingWindow() and
// setupControls() use the same numbers, so a tag has to change in all of them together.
QWidget* AppMainCntlr::settingControl(int tag)
{
    SettingPopoverViews* views = settingPopoverViews();
    const QList<QWidget*> controls = views->controls();
    for (QWidget* control : controls)
        if (VynUtilsMethod::viewTag(control) == tag)
            return control;
    return nullptr;
}

// isHidden() tells the control's own state. It gives the right answer also while the popover, and
// with it every parent, is not on the screen.
bool AppMainCntlr::isSettingControlShown(int tag)
{
    QWidget* control = settingControl(tag);
    return control && !control->isHidden();
}

// ---- Targets -------------------------------------------------------------------------------

InputModelPtr AppMainCntlr::settingInputTarget() const
{
    // Answers the input that the controls edit: the preset itself, or the job's first input while
    // its input tab is selected. On another tab the answer is null, which makes the input actions
    // write nothing.
    const PanelModelPtr model = tmpPanelModel_Setting();
    if (const auto input = std::dynamic_pointer_cast<InputModel>(model))
        return input;
    if (const auto job = std::dynamic_pointer_cast<JobModel>(model))
        if (job->jobTabType() == kTabInput)
            return job->jobInputModel_List().value(0);
    return nullptr;
}

OutputModelPtr AppMainCntlr::settingOutputTarget() const
{
    // Same rule for outputs, with the tab number as a 1-based position: tab 3 is list index 2.
    // value() gives null when the job has fewer outputs than that.
    const PanelModelPtr model = tmpPanelModel_Setting();
    if (const auto output = std::dynamic_pointer_cast<OutputModel>(model))
        return output;
    if (const auto job = std::dynamic_pointer_cast<JobModel>(model)) {
        const int tab = job->jobTabType();
        if (tab >= 1 && tab <= kMaxJobOutputs)
            return job->jobOutputModel_List().value(tab - 1);
    }
    return nullptr;
}

// ---- Opening -------------------------------------------------------------------------------

void AppMainCntlr::openSettingWindow(const QList<int>& panelInfo)
{
    PanelIBView::hideFieldEditor();
    SettingPopoverViews* views = settingPopoverViews();
    QvPopoverWindow* window = settingWindow();
    // A popover already on show keeps its model. Going on would put another one into
    // tmpPanelModel_Setting() while completeSettingWindow() still waits for the first.
    if (window->isVisible())
        return;
    if (QWidget* del = settingControl(2001))
        if (auto* button = qobject_cast<QAbstractButton*>(del))
            button->setText(VynLocalizedString(QStringLiteral("PanelMenu_Delete")));
    // Result 1 is set by the delete button and makes completeSettingWindow() remove the preset, so
    // each opening starts at 0.
    mSettingPanelResult = 0;

    // A throttle of its own: the shared animation limiter would drop a click that comes
    // just after a layout animation. It reads the limiter's clock when a test sets one.
    const double now = sAnimationClock ? sAnimationClock() : steadyNow();
    // A last opening later than now is from a clock set back: it holds nothing back.
    const double sinceOpen = now - mLastSettingOpenTime;
    // The value 0.0 stands for no opening so far. The time is stored further down, after the
    // checks, so an attempt that is turned away does not start the interval again.
    if (mLastSettingOpenTime != 0.0 && sinceOpen >= 0.0 && sinceOpen < kSettingOpenInterval)
        return;

    // Two numbers name a preset by panel type (0 input, 1 output, 2 job) and index. A list of any
    // other length means the running job, for which the type stays at 2 and the index at -1.
    const bool isPanel = panelInfo.size() == 2;
    int panelType = 2;
    int panelIndex = -1;
    QList<PanelModelPtr> list;
    QWidget* browser = nullptr;
    PanelModelPtr model;
    int outputIndexAtOpen = 0;
    if (isPanel) {
        // No preset is edited under a scan that was asked for and has not ended.
        if (!isMainTopState() || tmpCopyJobModel_Scan())
            return;
        closePrefsPanel();
        panelType = panelInfo.at(0);
        panelIndex = panelInfo.at(1);
        // An unknown type gives an empty list, and the range check below then ends the opening.
        list = panelListOfType(panelType).value_or(QList<PanelModelPtr>());
        browser = ibViewOfType(panelType);
        if (panelIndex < 0 || panelIndex >= list.size())
            return;
        model = list.at(panelIndex);
        if (!model)
            return;
        VynUtilsMethod::setHiddenItem(settingControl(2001), false);
        if (const auto job = std::dynamic_pointer_cast<JobModel>(model))
            job->setJobTabType(kTabInput);
    } else {
        // On the scan screen the job of the running scan is itself the model, so changes apply to
        // the scan in progress.
        const JobModelPtr job = tmpCopyJobModel_Scan();
        if (!job)
            return;
        model = job;
        outputIndexAtOpen = job->outputIndex();
        const int outputs = int(job->jobOutputModel_List().size());
        // With one output there is nothing to switch between. The hidden state set here is read
        // again by viewListWithPanelModel(), which then leaves the strip out of the stack.
        VynUtilsMethod::setHiddenItem(views->tabView(), outputs == 1);
        VynUtilsMethod::setHiddenItem(settingControl(2001), true);
        int tab = 1;
        // Opens on the output the pager shows, but not on one before the output the scan has
        // reached, since updateOutputTab() disables those. With output index 1 and pager 1 the
        // result is tab 2; with index 0 and pager 2 it is also tab 2. The std::min below keeps the
        // tab within the outputs there are.
        if (outputs >= 2)
            tab = std::max(outputIndexAtOpen + 1, scanScreenOutputSelection());
        job->setJobTabType(std::min(tab, outputs));
    }
    mLastSettingOpenTime = now;
    // Both values have to be set before the sections are gathered: viewListWithPanelModel() reads
    // the flag, and updateOutputTab() takes the job from tmpPanelModel_Setting().
    mIsSettingOnScanScreen = !isPanel;
    setTmpPanelModel_Setting(model);

    // Sections; a job keeps the height of its tallest tab.
    QWidget* content = views->contentView();
    int fixedHeight = 0;
    QList<QWidget*> sections;
    const auto job = std::dynamic_pointer_cast<JobModel>(model);
    if (job) {
        // The measuring loop below selects each tab in turn, so the tab to open on is remembered
        // here and put back after it.
        const int tab = job->jobTabType();
        // Has to come before the loop, because it writes the tags that settingTabTags() reads.
        updateOutputTab(!isPanel);
        for (const int tag : settingTabTags()) {
            job->setJobTabType(tag);
            // Gathering a tab's sections also loads and stacks them, so their true height can be
            // measured. Tabs of 200, 260 and 180 give 260. The reset afterwards shows the rows
            // this tab hid again, or the next tab would be measured without them.
            fixedHeight = std::max(fixedHeight, VynUtilsMethod::lengthOfViews(viewListWithPanelModel(job), false));
            resetSettingSections();
        }
        job->setJobTabType(tab);
    }
    sections = viewListWithPanelModel(model);
    VynUtilsMethod::addViewsInParentView(content, sections);
    VynUtilsMethod::setHiddenForViews(sections, false);
    content->resize(SettingPopoverViews::kRowWidth, content->height());
    VynUtilsMethod::layoutViews(sections, content, fixedHeight);
    // Sizes the body and the window around the content, so it has to follow the layout that gives
    // the content its height.
    layoutSettingBody();

    setupControls(model);
    // A job has all its outputs prepared at once, because switchSettingTab() does not do it for
    // the tab it goes to.
    if (const auto output = std::dynamic_pointer_cast<OutputModel>(model))
        setupEditingPluginInfoList({output});
    else if (job)
        setupEditingPluginInfoList(job->jobOutputModel_List());

    QWidget* anchor = browser;
    QRectF anchorRect;
    if (isPanel) {
        if (auto* panels = qobject_cast<PanelIBView*>(browser)) {
            // Beside the panel's picture, as far as it is scrolled into view.
            const ImageBrowserCell* cell = panels->cellForItemAtIndex(panelIndex);
            // A cell scrolled partly out leaves a smaller rectangle: a picture 100 wide with 30
            // beyond the edge gives 70. Without a cell the rectangle is empty. The frame is in
            // content coordinates and is moved to those of the viewport, which is the anchor.
            const QRect frame = cell ? cell->imageFrame().intersected(panels->visibleRect()) : QRect();
            anchor = panels->viewport();
            anchorRect = QRectF(QRect(panels->contentToViewport(frame.topLeft()), frame.size()));
        } else {
            if (!anchor)
                anchor = mainWindowContentView();
            if (anchor)
                anchorRect = QRectF(anchor->rect());
        }
        if (QvWindow* main = mainWindow())
            if (QWidget* focused = main->focusWidget())
                focused->clearFocus();
    } else {
        // The running job's popover hangs on the scan screen's setting button and opens over its
        // top edge, moved down by 8.
        anchor = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kScanOutputSettingTag);
        if (anchor) {
            anchor->setFocus();
            anchorRect = QRectF(anchor->rect()).translated(0, 8);
        }
    }
    if (job) {
        QTableWidget* table = views->orderTable();
        // The link of an earlier opening is cut first, so one change of the selection runs the
        // handler once.
        disconnect(mOrderTableLink);
        mOrderTableLink = connect(table, &QTableWidget::itemSelectionChanged, this,
                                  [this] { tableViewSelectionDidChange(); });
        reloadOrderTable(-1);
    }

    QPointer<AppMainCntlr> self(this);
    // The list as it was at opening goes to the closing step, which takes a scanner button away
    // from the other jobs in it. For the running job it is empty, so no preset is touched then.
    const QList<PanelModelPtr> capturedList = isPanel ? list : QList<PanelModelPtr>();
    // completeSettingWindow() runs from this callback, when the popover is done. The controller
    // may be gone by then, hence the guarded pointer.
    window->showPopoverWindow(mainWindow(), anchorRect, anchor, isPanel ? QvPopoverWindow::EdgeRight : QvPopoverWindow::EdgeTop,
                              20.0, [self, panelType, panelIndex, capturedList, model, isPanel, outputIndexAtOpen] {
                                  if (self)
                                      self->completeSettingWindow(panelType, panelIndex, capturedList, model, isPanel,
                                                                  outputIndexAtOpen);
                              });
}

int AppMainCntlr::scanScreenOutputSelection() const
{
    // The number the scan screen's output pager shows (1-based); 0 without a pager.
    return pagerNumber();
}

void AppMainCntlr::layoutSettingBody()
{
    // Places the footer under the content and sizes the body and window to fit. Content 300 high
    // with a footer of 40 gives a body of 370 and a footer at y 318. It reads the content's
    // present size, so the content has to be laid out first.
    SettingPopoverViews* views = settingPopoverViews();
    QWidget* content = views->contentView();
    QWidget* footer = views->footerView();
    QWidget* body = content->parentWidget();
    footer->show();
    content->show();
    const int width = content->width() + 20;
    const int height = content->height() + footer->height() + 30;
    content->move(13, 13);
    footer->move(10, 13 + content->height() + 5);
    footer->resize(content->width(), footer->height());
    // The close button keeps to the right end of the footer at its own height.
    if (QWidget* close = settingControl(2000))
        close->move(footer->width() - close->width(), close->y());
    body->resize(width, height);
    const qreal inset = 2 * QvPopoverWindowContentView::kBodyInset;
    // The extra 1 makes up for the fraction that int() cuts off, so the window does not end up
    // smaller than body and insets together.
    if (QvPopoverWindow* window = settingWindow())
        window->resize(int(width + inset + 1), int(height + inset + 1));
}

void AppMainCntlr::resetSettingSections()
{
    // Empties the content and shows every row again. It belongs between two calls of
    // viewListWithPanelModel(), which hides rows for one tab and does not bring them back for the
    // next.
    SettingPopoverViews* views = settingPopoverViews();
    QWidget* content = views->contentView();
    // Sections taken out wait in a holder that is never shown: unhiding one of them (the
    // tab strip at closing) must not put it over the body of the next popover.
    QWidget* body = content->parentWidget();
    // The holder is made once and found by name afterwards. Searching only the body's direct
    // children keeps the lookup from going down into the sections.
    auto* holder = body->findChild<QWidget*>(QStringLiteral("settingSectionHolder"), Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new QWidget(body);
        holder->setObjectName(QStringLiteral("settingSectionHolder"));
        holder->hide();
    }
    // findChildren() returns a list of its own, so moving children out during the loop does not
    // disturb it.
    for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(holder);
    }
    // Sections never shown yet keep their hidden state (the tab strip's says whether a
    // running job shows it).
    for (QWidget* section : {views->tabView(), views->inputView(), views->outputView(), views->wholeView(),
                             views->optionView()}) {
        if (!section || section->parentWidget() == holder)
            continue;
        // Changing the parent makes a widget hidden, so its own state is read before the move and
        // put back after it. Under the hidden holder nothing appears on the screen even when the
        // state says shown.
        const bool isHidden = section->isHidden();
        section->setParent(holder);
        section->setHidden(isHidden);
    }
    // Takes back what setupControls() and viewListWithPanelModel() hid. Otherwise the title row
    // hidden for a job's input tab would still be missing on its whole tab.
    VynUtilsMethod::setHiddenForViews(views->inputRows(), false);
    VynUtilsMethod::setHiddenForViews(views->outputRows(), false);
    VynUtilsMethod::setHiddenForViews({views->wholeHeader(), views->titleRow(), views->iconRow()}, false);
}

QList<QWidget*> AppMainCntlr::viewListWithPanelModel(const PanelModelPtr& panelModel)
{
    // Returns the sections for a model from top to bottom, and changes them on the way: it hides
    // rows that do not apply, loads the controls, stacks the rows and sets the header corners. For
    // a job the selected tab decides. The caller puts the returned sections into the content and
    // shows them.
    SettingPopoverViews* views = settingPopoverViews();
    if (!panelModel)
        return {};
    QList<QWidget*> list;
    bool isTopRounded = true;
    bool isWholeShown = true;
    const auto job = std::dynamic_pointer_cast<JobModel>(panelModel);
    bool isTabDropped = false;
    if (std::dynamic_pointer_cast<InputModel>(panelModel)) {
        list << views->inputView() << views->wholeView();
    } else if (std::dynamic_pointer_cast<OutputModel>(panelModel)) {
        list << views->outputView() << views->wholeView();
    } else if (job) {
        isTopRounded = false;
        const int tab = job->jobTabType();
        // The strip's own hidden state is the sign, set at opening, that the running job has a
        // single output.
        if (views->tabView()->isHidden() && mIsSettingOnScanScreen)
            isTabDropped = true;
        else
            list << views->tabView();
        if (tab == kTabInput) {
            // A job without an input, or below without outputs, has nothing to show on that tab.
            // The empty list is returned before any control is loaded.
            if (job->jobInputModel_List().isEmpty())
                return {};
            list << views->inputView() << views->wholeView();
            // Under a job's input or output tab the last section offers the icon alone, because
            // the title is the job's and has its place on the whole tab. There it is the other way
            // round, and the icon row goes.
            VynUtilsMethod::setHiddenItem(views->titleRow(), true);
        } else if (tab >= 1 && tab <= kMaxJobOutputs) {
            if (job->jobOutputModel_List().isEmpty())
                return {};
            list << views->outputView();
            // For the running job an output shows its settings alone, without title or icon.
            if (!mIsSettingOnScanScreen) {
                list << views->wholeView();
                VynUtilsMethod::setHiddenItem(views->titleRow(), true);
            }
        } else if (tab == kTabOption) {
            list << views->optionView();
            isWholeShown = false;
        } else if (tab == kTabWhole) {
            list << views->wholeView();
            VynUtilsMethod::setHiddenItem(views->iconRow(), true);
        }
    }
    Q_UNUSED(isWholeShown);
    // The rows follow the preset (the plug-in rule, the summary's line) before they stack.
    setupControls(panelModel);

    stackSettingRows();

    // The header at the top of the popover is rounded; one under the tab strip is square.
    for (QWidget* header : {views->inputRows().value(0), views->outputRows().value(0), views->wholeHeader(),
                            views->optionRows().value(0)})
        if (QvTitleTextFieldCell* title = SettingPopoverViews::headerTitle(header))
            title->setIsRounded(isTopRounded);
    // With the strip left out, the output header is at the top after all and gets its round
    // corners back.
    if (isTabDropped)
        if (QvTitleTextFieldCell* title = SettingPopoverViews::headerTitle(views->outputRows().value(0)))
            title->setIsRounded(true);
    return list;
}

void AppMainCntlr::stackSettingRows()
{
    // A section takes part in the popover's layout by its height, so the rows have to be stacked
    // before the sections are. Rows count by their own hidden state, which also holds while the
    // section waits in the hidden holder.
    SettingPopoverViews* views = settingPopoverViews();
    // Each section stacks its visible rows.
    const auto stack = [](QWidget* section, const QList<QWidget*>& rows) {
        QList<QWidget*> shown;
        for (QWidget* row : rows)
            if (!row->isHidden())
                shown << row;
        VynUtilsMethod::layoutViews(shown, section, 0);
        // A section with no row left still gets a height of 1 rather than 0.
        section->resize(SettingPopoverViews::kRowWidth, std::max(1, VynUtilsMethod::lengthOfViews(shown, false)));
    };
    stack(views->inputView(), views->inputRows());
    stack(views->outputView(), views->outputRows());
    stack(views->wholeView(), {views->wholeHeader(), views->titleRow(), views->iconRow()});
    stack(views->optionView(), views->optionRows());
}

void AppMainCntlr::restackSettingPopover()
{
    // Rows that a reload showed or hid (the plug-in rule) close up or make room.
    stackSettingRows();
    QWidget* content = settingPopoverViews()->contentView();
    QList<QWidget*> shown;
    // The direct children of the content that are not hidden are the sections on show. They come
    // in the order they were added, so the sort by y below restores the order on the screen.
    for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            shown << child;
    if (shown.isEmpty())
        return;
    std::sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    const int length = VynUtilsMethod::lengthOfViews(shown, false);
    // A job keeps one height on every tab, grown only when a tab outgrows it.
    const bool isJob = bool(std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting()));
    // For a job 300 high, a tab needing 340 makes it 340 and one needing 260 leaves it at 300. A
    // single preset takes the new length both ways.
    const int height = isJob ? std::max(content->height(), length) : length;
    const bool isResized = height != content->height();
    VynUtilsMethod::layoutViews(shown, content, height);
    if (isResized)
        layoutSettingBody();
}

QList<int> AppMainCntlr::settingTabTags()
{
    QvSegmentedControl* tabs = settingPopoverViews()->tabControl();
    QList<int> tags;
    // Before updateOutputTab() has first run the property is not set, and the list is empty.
    for (const QVariant& v : tabs->property(kSegmentTagsProperty).toList())
        tags << v.toInt();
    return tags;
}

void AppMainCntlr::updateOutputTab(bool isScanning)
{
    SettingPopoverViews* views = settingPopoverViews();
    QvSegmentedControl* tabs = views->tabControl();
    const auto job = std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting());
    if (!job)
        return;
    const int outputs = int(job->jobOutputModel_List().size());
    const QList<int> oldTags = settingTabTags();
    // The selection is kept by tag, because positions shift with the number of outputs. With one
    // output the option tab is segment 2, with two it is segment 3.
    const int selectedTag = oldTags.value(tabs->selectedSegment(), -1);

    QStringList labels;
    QVariantList tags;
    if (!isScanning) {
        labels << VynLocalizedString(QStringLiteral("JobPanel_TabTitle_Input"));
        tags << kTabInput;
    }
    const QString outputLabel = VynLocalizedString(QStringLiteral("JobPanel_TabTitle_Output"));
    for (int i = 0; i < outputs; ++i) {
        // A single output is named without a number; from two on each gets its position, counted
        // from 1.
        labels << (outputs == 1 ? outputLabel : outputLabel + QString::number(i + 1));
        tags << i + 1;
    }
    if (!isScanning) {
        labels << VynLocalizedString(QStringLiteral("JobPanel_TabTitle_Option"))
               << VynLocalizedString(QStringLiteral("JobPanel_TabTitle_Whole"));
        tags << kTabOption << kTabWhole;
    }
    const QFontMetricsF metrics(tabs->font());
    QList<qreal> widths;
    qreal total = 0;
    for (const QString& label : labels) {
        widths << metrics.horizontalAdvance(label) + 12;
        total += widths.last();
    }
    const qreal tabWidth = views->tabView()->width();
    // Centres the tabs, less 8: a strip of 300 with labels of 200 puts them at 42. Labels of 290
    // would give -3, and then all tabs share the strip's width equally, so four of them get 72
    // each.
    qreal x = (tabWidth - total) * 0.5 - 8;
    if (x < 0 || total > tabWidth) {
        x = 0;
        for (qreal& w : widths)
            w = tabWidth / std::max<qsizetype>(1, labels.size()) - 3;
        total = tabWidth;
    }
    tabs->setProperty(kSegmentTagsProperty, tags);
    tabs->setSegments(labels, widths);
    tabs->setGeometry(int(x), 2, int(std::ceil(total)), views->tabView()->height() - 4);
    // When the tab selected before is no longer there, indexOf() gives -1 and no segment is
    // selected.
    tabs->setSelectedSegment(int(tags.indexOf(QVariant(selectedTag))));
    // While scanning, segment i is output i, as there is no input tab. Outputs before the one the
    // scan has reached cannot be opened: with output index 1, segment 0 is off and the later ones
    // are on.
    for (int i = 0; i < labels.size(); ++i)
        tabs->setEnabledForSegment(i, !isScanning || job->outputIndex() <= i);
}

// ---- Loading the controls ------------------------------------------------------------------

void AppMainCntlr::setupControls(const PanelModelPtr& panelModel)
{
    // Copies the model's values into the controls and decides which of them are shown and enabled.
    // For a job only the selected tab's input or output is loaded. It does not move anything, so
    // when rows may have come or gone the caller has to stack them again.
    SettingPopoverViews* views = settingPopoverViews();
    if (!panelModel)
        return;
    const auto job = std::dynamic_pointer_cast<JobModel>(panelModel);
    InputModelPtr input = std::dynamic_pointer_cast<InputModel>(panelModel);
    OutputModelPtr output = std::dynamic_pointer_cast<OutputModel>(panelModel);
    // The model whose icon is shown: the job's input or output on their tabs, else the preset
    // itself. The actions 2305 and 2306 pick their target by the same order.
    PanelModelPtr shown = panelModel;
    if (job) {
        const int tab = job->jobTabType();
        if (tab == kTabInput)
            input = job->jobInputModel_List().value(0);
        else if (tab >= 1 && tab <= kMaxJobOutputs)
            output = job->jobOutputModel_List().value(tab - 1);
        if (input)
            shown = input;
        else if (output)
            shown = output;
        QvSegmentedControl* tabs = views->tabControl();
        tabs->setSelectedSegment(int(settingTabTags().indexOf(tab)));
    }

    if (input) {
        // With the driver's own settings in use, the scan pop-ups are disabled and the button that
        // opens the driver's window is enabled; otherwise the reverse.
        const bool isDriver = input->isUseDriverSetting();
        selectTag(settingControl(2102), input->scnStColorType());
        selectTag(settingControl(2104), input->scnStPaperSizeType());
        selectTag(settingControl(2106), input->scnStResolutionType());
        selectTag(settingControl(2108), input->scnStReaderSideType());
        selectTag(settingControl(2110), input->scnStSkewType());
        setChecked(settingControl(2112), input->isRecCharDir());
        for (const int tag : {2102, 2104, 2106, 2108, 2110, 2112})
            setEnabled(settingControl(tag), !isDriver);
        setChecked(settingControl(2114), isDriver);
        setEnabled(settingControl(2115), isDriver);
    }

    if (output) {
        if (auto* type = qobject_cast<OutputTypePopUpButton*>(settingControl(2202))) {
            // The menu is made anew on each load, so it follows the present list of plug-ins. An
            // item's tag is the plug-in's index in that list, which is also what
            // switchOutputType() receives.
            const QStringList pluginIDs = settingPluginIDList();
            type->remakeMenuList(pluginIDs);
            // The rebuilt menu has every item enabled: a plug-in switched off stays offered
            // only as a disabled item.
            for (const QString& pluginID : pluginIDs)
                if (const int index = indexOfPluginInfoListByPluginID(pluginID); index >= 0)
                    type->setEnabledItemWithTag(!isPluginSwitchedOff(pluginID), index);
            type->selectItemWithTag(output->pluginID().isEmpty() ? OutputTypePopUpButton::kFileOutputTag
                                                                 : indexOfPluginInfoListByPluginID(output->pluginID()));
        }
        // An output counts as a plug-in's only with a plug-in, an identifier for its settings and
        // the plug-in loaded. If one is missing, the rows of a file output are shown instead.
        const bool hasPlugin = !output->pluginID().isEmpty() && !output->pluginGUID().isEmpty()
            && isLoadedPlugin(output->pluginID());
        const auto flag = [&](int type) {
            return hasPlugin && pluginFlagForPluginIDWithType(output->pluginID(), type).value_or(false);
        };
        const bool showSettings = flag(kPluginHasSettings);
        const bool showSummary = flag(kPluginHasSummary);
        // A file output shows name, format and folder. A plug-in output shows the name and the
        // format only if the plug-in says it uses them, and has no folder row.
        const bool showFileName = !hasPlugin || flag(kPluginUsesFileName);
        const bool showFormat = !hasPlugin || flag(kPluginUsesFileFormat);
        const bool showSave = !hasPlugin;
        VynUtilsMethod::setHiddenItem(settingControl(2203), !showSettings);
        VynUtilsMethod::setHiddenItem(settingControl(2204), !showSummary);
        if (auto* summary = qobject_cast<QLabel*>(settingControl(2204))) {
            summary->setText(showSummary ? pluginSettingSummary(output) : QString());
            summary->setToolTip(summary->text());
        }
        // Rows whose controls are all hidden leave the section.
        const QList<QWidget*> rows = views->outputRows();
        VynUtilsMethod::setHiddenItem(rows.value(2), !showFileName);
        VynUtilsMethod::setHiddenItem(rows.value(3), !showFormat);
        VynUtilsMethod::setHiddenItem(rows.value(4), !showSave);
        if (auto* field = qobject_cast<QLineEdit*>(settingControl(2206)))
            field->setText(output->freeFileName());
        setChecked(settingControl(2207), output->isUseFNSetting());
        setEnabled(settingControl(2208), output->isUseFNSetting());
        if (auto* format = qobject_cast<FileFormatPopUpButton*>(settingControl(2210))) {
            // The menu has to hold the formats for this target before one of them can be selected.
            format->changeMenuByPluginID(output->pluginID());
            format->selectItemWithTag(output->fileFormatType());
        }
        // The options button goes with the name row and is also hidden for PNG, which is why a
        // change of format reloads the controls.
        VynUtilsMethod::setHiddenItem(settingControl(2211),
                                      !showFileName || output->fileFormatType() == OutputModel::FileFormat_PNG);
        if (auto* save = qobject_cast<FileSavePopUpButton*>(settingControl(2213)))
            save->showSaveFolder(output->saveType(), output->fileSavePath());
        // The row shows the plug-in's summary only when it has one.
        rows.value(1)->resize(SettingPopoverViews::kRowWidth,
                              showSummary ? 2 * SettingPopoverViews::kRowHeight : SettingPopoverViews::kRowHeight);
    }

    // These three controls are loaded only while the option tab is selected.
    if (job && job->jobTabType() == kTabOption) {
        setChecked(settingControl(2402), job->isImageProcess());
        setChecked(settingControl(2404), job->isContinueScan());
        selectTag(settingControl(2406), job->scanBtnStatus());
    }

    // The title comes from the model passed in, so on any tab of a job it is the job's title,
    // while the icon below follows the input or output shown.
    const std::shared_ptr<WholeModel> whole = panelModel->wholeModel();
    if (auto* title = qobject_cast<QLineEdit*>(settingControl(2302)))
        title->setText(whole ? whole->title() : QString());
    const std::shared_ptr<WholeModel> iconWhole = shown ? shown->wholeModel() : nullptr;
    if (auto* icon = qobject_cast<QLabel*>(settingControl(2304)))
        icon->setPixmap(settingIcon(shown));
    const bool useAlternate = iconWhole && iconWhole->useAlternateIcon();
    setChecked(settingControl(2305), useAlternate);
    setEnabled(settingControl(2306), useAlternate);
}

QString AppMainCntlr::pluginSettingSummary(const OutputModelPtr& output) const
{
    // An unknown plug-in or an answer other than 0 gives an empty summary, so a text left by a
    // failed call is not shown.
    const VynPluginPtr plugin = output ? pluginObjectByID(output->pluginID()) : nullptr;
    QString summary;
    if (!plugin || plugin->showSettingSummaryWithID(output->pluginGUID(), &summary) != 0)
        return QString();
    return summary;
}

// ---- The output order ----------------------------------------------------------------------

int AppMainCntlr::numberOfOutputRows() const
{
    const auto job = std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting());
    return job ? int(job->jobOutputModel_List().size()) : 0;
}

void AppMainCntlr::reloadOrderTable(int selectedRow)
{
    QTableWidget* table = settingPopoverViews()->orderTable();
    const auto job = std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting());
    const QList<OutputModelPtr> outputs = job ? job->jobOutputModel_List() : QList<OutputModelPtr>();
    // The signals are held back while the rows are rebuilt, so no handler sees a half-filled
    // table. That also silences the new selection, so the buttons are updated by hand at the end.
    const QSignalBlocker block(table);
    table->clearContents();
    table->setRowCount(int(outputs.size()));
    for (int i = 0; i < outputs.size(); ++i) {
        const OutputModelPtr& output = outputs.at(i);
        const QString title = output && !output->pluginID().isEmpty()
            ? valueForPluginIDWithType(output->pluginID(), 1)
            : VynLocalizedString(QStringLiteral("OutputType_ToFile"));
        table->setItem(i, 0, new QTableWidgetItem(title));
    }
    table->clearSelection();
    // A row outside the list, such as -1, leaves nothing selected.
    if (selectedRow >= 0 && selectedRow < outputs.size())
        table->selectRow(selectedRow);
    updateOptionOrderButtons();
}

int AppMainCntlr::selectedOrderRow() const
{
    // Reads the member directly, so asking for the row does not build the popover when there is
    // none.
    if (!mSettingViews)
        return -1;
    const QList<QTableWidgetSelectionRange> ranges = mSettingViews->orderTable()->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void AppMainCntlr::tableViewSelectionDidChange()
{
    updateOptionOrderButtons();
}

void AppMainCntlr::updateOptionOrderButtons()
{
    // Rules for add (2408), remove (2409), up (2410) and down (2411). With three outputs and the
    // first row selected, add and up are off and remove and down are on. At least one output has
    // to stay, and without a selection only add can be used.
    const int n = numberOfOutputRows();
    const int r = selectedOrderRow();
    setEnabled(settingControl(2408), n < kMaxJobOutputs);
    setEnabled(settingControl(2409), n > 1 && r >= 0);
    setEnabled(settingControl(2410), r > 0);
    setEnabled(settingControl(2411), r >= 0 && r < n - 1);
}

void AppMainCntlr::changeOutputOrder(int tag)
{
    const auto job = std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting());
    if (!job)
        return;
    // The changes are made on a copy of the list and take effect when it is set on the job. The
    // conditions repeat those of updateOptionOrderButtons(), so a tag that does not apply leaves
    // the job as it was.
    QList<OutputModelPtr> outputs = job->jobOutputModel_List();
    int r = selectedOrderRow();
    const int n = int(outputs.size());
    if (tag == 2408 && n < kMaxJobOutputs) {
        auto added = std::make_shared<OutputModel>();
        // The outputs of the job were prepared at opening; one added later needs the same step
        // before its target can be switched.
        setupEditingPluginInfoList({added});
        // Without a selected row the new output goes to the end, otherwise right behind the
        // selected one. In both cases r ends on the new row.
        if (r < 0) {
            outputs << added;
            r = int(outputs.size()) - 1;
        } else {
            outputs.insert(r + 1, added);
            ++r;
        }
        job->setJobOutputModel_List(outputs);
        // The number of outputs decides the tabs, so adding and removing rebuild them. Moving an
        // output does not, because the tabs are numbered by position.
        updateOutputTab(false);
    } else if (tag == 2409 && n > 1 && r >= 0 && r < n) {
        if (isCheckValidDeleteSetting(false)) {
            const OutputModelPtr removed = outputs.takeAt(r);
            if (pluginHost())
                pluginHost()->deleteDisusedPluginID({removed}, nullptr);
            // The identifier the output was using is given back to its plug-in, which has to be
            // loaded to take the call. An output to file has no identifier and skips this.
            if (removed && !removed->pluginID().isEmpty() && !removed->pluginGUID().isEmpty()
                && isLoadedPlugin(removed->pluginID()))
                deleteIDWithPlugin(removed->pluginID(), removed->pluginGUID());
            job->setJobOutputModel_List(outputs);
            // The row that was last is gone: its neighbour above is the selection now.
            r = std::min(r, int(outputs.size()) - 1);
            updateOutputTab(false);
        }
    } else if (tag == 2410 && r > 0 && r < n) {
        outputs.swapItemsAt(r, r - 1);
        --r;
        job->setJobOutputModel_List(outputs);
    } else if (tag == 2411 && r >= 0 && r < n - 1) {
        outputs.swapItemsAt(r, r + 1);
        ++r;
        job->setJobOutputModel_List(outputs);
    }
    // Runs in every case, so the table shows the list as it is now and the selection stays on the
    // output that was moved.
    reloadOrderTable(r);
}

// ---- Actions -------------------------------------------------------------------------------

void AppMainCntlr::actionFromSettingWindow(QObject* sender)
{
    PanelIBView::hideFieldEditor();
    // While completeSettingWindow() takes the popover apart, controls may still send signals, for
    // instance through a change of focus. They must not write to the model any more.
    if (sIsClosingSettingWindow || !sender)
        return;
    const int tag = VynUtilsMethod::viewTag(sender);
    const PanelModelPtr model = tmpPanelModel_Setting();
    // The targets depend on the selected tab and are null where they do not apply, so each case
    // tests the one it writes to.
    const InputModelPtr input = settingInputTarget();
    const OutputModelPtr output = settingOutputTarget();
    const auto job = std::dynamic_pointer_cast<JobModel>(model);
    const std::shared_ptr<WholeModel> whole = model ? model->wholeModel() : nullptr;
    auto* popUp = qobject_cast<QvPopUpButton*>(sender);
    // A pop-up with nothing selected writes nothing.
    const std::optional<qint32> selected = popUp ? popUp->selectedTag() : std::nullopt;
    const bool item = selected.has_value();
    // The 0 given without a selection is no sign of its own, as it could also be a tag, so the
    // cases test item before they use it.
    const qint32 itemTag = selected.value_or(0);
    // Set where a change affects other controls, or where it may be refused. The control already
    // shows the new choice then, and loading it again from the model puts the kept value back.
    bool isReload = false;

    switch (tag) {
    case 2000:
        if (QvPopoverWindow* window = settingWindow())
            window->resignKeyWindow();
        return;
    case 2001:
        if (isCheckValidDeleteSetting(false)) {
            // Only the wish to delete is noted here. The popover then closes through the close
            // button's action, and completeSettingWindow() removes the preset once nothing shows
            // it any more.
            mSettingPanelResult = 1;
            actionFromSettingWindow(settingControl(2000));
        }
        return;
    case 2102:
        // The check comes before the write, so a refused colour type does not reach the input.
        if (!checkFileFormat(model, sender)) {
            isReload = true;
            break;
        }
        if (input && item)
            input->setScnStColorType(itemTag);
        break;
    case 2104:
        if (input && item)
            input->setScnStPaperSizeType(itemTag);
        break;
    case 2106:
        if (input && item)
            input->setScnStResolutionType(itemTag);
        break;
    case 2108:
        if (input && item)
            input->setScnStReaderSideType(itemTag);
        break;
    case 2110:
        if (input && item)
            input->setScnStSkewType(itemTag);
        break;
    case 2112:
        if (input)
            input->setIsRecCharDir(isChecked(sender));
        break;
    case 2114:
        if (checkFileFormat(model, sender) && input)
            input->setIsUseDriverSetting(isChecked(sender));
        isReload = true;
        break;
    // Comes with each typed character and does not reload, as setting the text of the field again
    // would move the cursor to its end.
    case 2206:
        if (output)
            output->setFreeFileName(qobject_cast<QLineEdit*>(sender) ? qobject_cast<QLineEdit*>(sender)->text() : QString());
        break;
    case 2115:
        openDriverSettingsFromSetting(sender);
        break;
    case 2202:
        if (output && item)
            switchOutputType(output, itemTag);
        isReload = true;
        break;
    case 2203:
        if (output)
            showPluginSettings(output);
        isReload = true;
        break;
    case 2207:
        if (output)
            output->setIsUseFNSetting(isChecked(sender));
        isReload = true;
        break;
    case 2208:
        // Opening the dialog may find the name still being edited. It is trimmed and stored first,
        // so the dialog starts from the current name.
        endEditingFileNameText(sender);
        if (output)
            FileNameSettingCntlr::sharedFileNameSettingCntlr()->runModalFileNameSetting(settingWindow(), output);
        break;
    case 2211:
        if (output)
            FileOptionSettingCntlr::sharedFileOptionSettingCntlr()->runModalFileOptionSetting(settingWindow(), output);
        break;
    case 2210:
        if (checkFileFormat(model, sender) && output && item)
            output->setFileFormatType(itemTag);
        isReload = true;
        break;
    case 2213:
        if (output && item && checkSettingSavePath(model))
            chooseSaveType(output, itemTag);
        break;
    case 2302:
        // Writes to the title of the model that was opened, not to that of the input or output on
        // the selected tab.
        if (whole)
            whole->setTitle(qobject_cast<QLineEdit*>(sender) ? qobject_cast<QLineEdit*>(sender)->text() : QString());
        break;
    case 2305: {
        const PanelModelPtr iconTarget = output ? PanelModelPtr(output) : input ? PanelModelPtr(input) : model;
        const std::shared_ptr<WholeModel> iconWhole = iconTarget ? iconTarget->wholeModel() : nullptr;
        if (iconWhole)
            iconWhole->setUseAlternateIcon(isChecked(sender));
        setEnabled(settingControl(2306), isChecked(sender));
        if (auto* icon = qobject_cast<QLabel*>(settingControl(2304)))
            icon->setPixmap(settingIcon(iconTarget));
        break;
    }
    case 2306: {
        const PanelModelPtr iconTarget = output ? PanelModelPtr(output) : input ? PanelModelPtr(input) : model;
        chooseIcon(iconTarget);
        break;
    }
    case 2402:
        if (job)
            job->setIsImageProcess(isChecked(sender));
        break;
    case 2404:
        if (job)
            job->setIsContinueScan(isChecked(sender));
        break;
    case 2406:
        if (job && item)
            job->setScanBtnStatus(itemTag);
        break;
    case 2408:
    case 2409:
    case 2410:
    case 2411:
        changeOutputOrder(tag);
        break;
    case 2500:
        switchSettingTab();
        break;
    default:
        break;
    }
    // The controls come first, because they decide which rows there are to stack.
    if (isReload) {
        setupControls(tmpPanelModel_Setting());
        restackSettingPopover();
    }
}

void AppMainCntlr::setupEditingPluginInfoList(const QList<OutputModelPtr>& outputs)
{
    if (pluginHost())
        pluginHost()->setupEditingPluginInfoList(outputs);
}

QStringList AppMainCntlr::settingPluginIDList() const
{
    return pluginHost() ? pluginHost()->pluginIDList() : QStringList();
}

QString AppMainCntlr::settingPluginIDAtIndex(int index) const
{
    return pluginHost() ? pluginHost()->pluginIDAtIndex(index) : QString();
}

void AppMainCntlr::switchOutputType(const OutputModelPtr& output, int newIndex)
{
    // Index -1 stands for output to file, and the other values are positions in the plug-in list.
    // Each output has a kept set of settings per target: the present values are saved to the old
    // target's set, then the new target's set is copied over the output. copydataOutputModel()
    // takes the source first and the destination second.
    const int oldIndex = output->pluginID().isEmpty() ? -1 : indexOfPluginInfoListByPluginID(output->pluginID());
    if (newIndex == -1 && oldIndex == -1)
        return;
    const QString oldID = oldIndex < 0 ? QString() : settingPluginIDAtIndex(oldIndex);
    const QString newID = newIndex < 0 ? QString() : settingPluginIDAtIndex(newIndex);
    // A plug-in switched off takes no outputs; the reload shows the target kept.
    if (oldID == newID || (!newID.isEmpty() && isPluginSwitchedOff(newID)))
        return;
    const QString fileID = VynPluginHost::FileOutputEditingID;
    // The settings of the target left are kept for a switch back.
    if (const OutputModelPtr kept = VynPluginHost::pluginModData(output, oldID.isEmpty() ? fileID : oldID))
        OutputModel::copydataOutputModel(output.get(), kept.get());
    if (newID.isEmpty()) {
        if (const OutputModelPtr copy = VynPluginHost::pluginModData(output, fileID))
            OutputModel::copydataOutputModel(copy.get(), output.get());
        return;
    }
    // A missing set ends the switch here, before the output itself has been changed.
    const OutputModelPtr copy = VynPluginHost::pluginModData(output, newID);
    if (!copy)
        return;
    // A set without a plug-in has not been used yet and needs an identifier for its settings. On a
    // later switch back it has one, and this part is skipped.
    if (copy->pluginID().isEmpty()) {
        int result = -1;
        QString settingsID;
        if (isLoadedPlugin(newID)) {
            QString copied;
            // Copying is the test of whether the plug-in knows the output's identifier. If it
            // works, the trial copy is deleted at once and the identifier kept; if not, the
            // plug-in makes a new one.
            if (!output->pluginGUID().isEmpty() && copyIDWithPlugin(newID, output->pluginGUID(), &copied) == 0) {
                // The plug-in knows the output's identifier: it stays the one used.
                deleteIDWithPlugin(newID, copied);
                settingsID = output->pluginGUID();
                result = 0;
            } else {
                result = createIDWithPlugin(newID, &settingsID);
            }
        }
        // With the plug-in not loaded, result is still -1 and the alert shows that number;
        // otherwise it shows the plug-in's own answer. An empty identifier counts as a failure
        // even with result 0.
        if (result != 0 || settingsID.isEmpty()) {
            showAlertPanel(QStringLiteral("Error"), QString(),
                           LocalizedFormat::localized(QStringLiteral("Err_NotPossibleContinue"), {QString::number(result)}),
                           QStringLiteral("OK"), QString(), QString(), 2, 0, true);
            // Without an identifier the output goes to file.
            if (const OutputModelPtr fileCopy = VynPluginHost::pluginModData(output, fileID))
                OutputModel::copydataOutputModel(fileCopy.get(), output.get());
            output->setPluginID(QString());
            output->setPluginGUID(QString());
            return;
        }
        // Stored in the kept set before the copy, so the output gets the identifier with the rest
        // and the next switch back finds it.
        copy->setPluginID(newID);
        copy->setPluginGUID(settingsID);
    }
    OutputModel::copydataOutputModel(copy.get(), output.get());
}

void AppMainCntlr::chooseSaveType(const OutputModelPtr& output, int itemTag)
{
    auto* popUp = qobject_cast<FileSavePopUpButton*>(settingControl(2213));
    // A fixed folder is stored at once, and a tag outside the known range changes nothing. Only
    // the choose-folder item goes on to the dialog.
    if (itemTag != FileSavePopUpButton::kChooseFolderTag) {
        if (itemTag >= 0 && itemTag <= FileSavePopUpButton::kCustomFolderTag)
            output->setSaveType(itemTag);
        return;
    }
    // A saved folder that no longer exists is not used as the starting point; the default picture
    // folder takes its place.
    const QString before = output->fileSavePath();
    const QString start = QV_Func::isDirectory(before) ? before : QV_Func::defaultPictureFolder();
    QvWindow* window = settingWindow();
    // The dialog takes the focus from the popover, which must not close because of that. The
    // permission is given back right after the dialog, before any other step can return.
    if (window)
        window->setIsValidClose(false);
    const QString chosen = runSaveFolderPanel(start);
    if (window)
        window->setIsValidClose(true);
    // A null string means the dialog was cancelled. A folder that was chosen must not have too
    // long a path and has to be readable and writable, or it is reported and the old one stays.
    if (!chosen.isNull()) {
        QString key;
        if (chosen.size() > kMaxSavePathLength)
            key = QStringLiteral("Err_TooLongPath");
        else if (!QV_Func::isReadableWritableDirectory(chosen))
            key = QStringLiteral("Err_RightOfAccessFile");
        if (key.isEmpty())
            output->setFileSavePath(chosen);
        else
            showAlertPanel(QStringLiteral("Error"), key, QString(), QStringLiteral("OK"), QString(), QString(), 2, 0,
                           true);
    }
    // Without a custom folder to fall back on, the choice that was not made changes nothing.
    if (!output->fileSavePath().isEmpty())
        output->setSaveType(OutputModel::FileSave_Custom);
    // The pop-up still shows the choose-folder item, so it is set from the stored values. After a
    // cancelled dialog it shows the earlier custom folder if there is one, else the former choice.
    if (popUp)
        popUp->showSaveFolder(output->saveType(), output->fileSavePath());
}

QString AppMainCntlr::runSaveFolderPanel(const QString& startPath)
{
    // The panel outlives exec(), so its folder can be read after the dialog has closed. A null
    // string tells chooseSaveType() that nothing was chosen.
    SaveFolderPanel panel(settingWindow(), startPath);
    if (panel.exec() != QDialog::Accepted)
        return QString();
    const QString folder = panel.chosenFolder();
    return folder.isNull() ? QString() : folder;
}

void AppMainCntlr::chooseIcon(const PanelModelPtr& target)
{
    const std::shared_ptr<WholeModel> whole = target ? target->wholeModel() : nullptr;
    if (!whole)
        return;
    QString start = QV_Func::defaultPictureFolder();
    // Starts beside the icon in use if its file is still there.
    if (whole->useAlternateIcon() && QV_Func::isExistsFile(whole->alternateIconPath()))
        start = QFileInfo(whole->alternateIconPath()).absolutePath();
    QvWindow* window = settingWindow();
    if (window)
        window->setIsValidClose(false);
    const QString chosen = runIconPanel(start);
    if (window)
        window->setIsValidClose(true);
    if (chosen.isEmpty())
        return;
    // Only a picture that decodes, and not a huge one, becomes the icon.
    QImageReader reader(chosen);
    // The size is read without decoding the picture, and the tests run from left to right, so a
    // picture beyond kMaxIconSide is refused before read() would load it. A file that gives no
    // valid size is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide || reader.read().isNull()) {
        showAlertPanel(QStringLiteral("Error"), QStringLiteral("Err_InvalidIconFile"), QString(), QStringLiteral("OK"),
                       QString(), QString(), 2, 0, true);
        return;
    }
    // Choosing a picture also turns the alternate icon on. Action 2306 does not reload, so the
    // check box, the button and the picture are brought into line here.
    whole->setUseAlternateIcon(true);
    whole->setAlternateIconPath(chosen);
    setChecked(settingControl(2305), true);
    setEnabled(settingControl(2306), true);
    if (auto* icon = qobject_cast<QLabel*>(settingControl(2304)))
        icon->setPixmap(settingIcon(target));
}

QString AppMainCntlr::runIconPanel(const QString& startPath)
{
    QFileDialog panel(settingWindow(), QString(), startPath,
                      QStringLiteral("Images (*.png *.jpg *.jpeg *.icns *.PNG *.JPG *.JPEG *.ICNS)"));
    panel.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontResolveSymlinks);
    panel.setFileMode(QFileDialog::ExistingFile);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().first();
}

void AppMainCntlr::switchSettingTab()
{
    const auto job = std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting());
    SettingPopoverViews* views = settingPopoverViews();
    QvSegmentedControl* tabs = views->tabControl();
    if (!job)
        return;
    const QList<int> tags = settingTabTags();
    // No selected segment gives -1, and a click on the current tab gives the same tag. Neither
    // rebuilds anything.
    const int newTab = tags.value(tabs->selectedSegment(), -1);
    if (newTab < 0 || newTab == job->jobTabType())
        return;
    // Text still being edited has to be stored before the tab changes. settingOutputTarget()
    // follows the selected tab, so a name stored later would go to another output.
    endEditingFileNameText(tabs);
    endEditingSettingText();
    if (!checkSettingValue(tabs, job)) {
        // The strip already shows the tab clicked, so a refused change selects the old one again.
        tabs->setSelectedSegment(int(tags.indexOf(job->jobTabType())));
        return;
    }
    job->setJobTabType(newTab);
    QWidget* content = views->contentView();
    // The present height is passed on to the layout, so the popover keeps its size from tab to
    // tab.
    const int height = content->height();
    resetSettingSections();
    const QList<QWidget*> sections = viewListWithPanelModel(job);
    VynUtilsMethod::addViewsInParentView(content, sections);
    VynUtilsMethod::setHiddenForViews(sections, false);
    VynUtilsMethod::layoutViews(sections, content, height);
    setupControls(job);
    // The output types may have changed on their own tabs, so the titles in the order table are
    // read again, with no row selected.
    if (newTab == kTabOption)
        reloadOrderTable(-1);
}

int AppMainCntlr::runPluginSettingWindow(const OutputModelPtr& output)
{
    const VynPluginPtr plugin = pluginObjectByID(output->pluginID());
    // A plug-in that cannot be found counts as -1, which the caller reports like any other
    // failure.
    return plugin ? plugin->showSettingWithID(output->pluginGUID(), settingWindow()) : -1;
}

void AppMainCntlr::showPluginSettings(const OutputModelPtr& output)
{
    QvWindow* window = settingWindow();
    if (!output->pluginID().isEmpty() && !output->pluginGUID().isEmpty() && isLoadedPlugin(output->pluginID())
        && pluginFlagForPluginIDWithType(output->pluginID(), kPluginHasSettings).value_or(false)) {
        // The popover has to stay open behind the plug-in's window. The permission to close and
        // the mark that a plug-in window is showing are both put back before a failure is
        // reported.
        if (window)
            window->setIsValidClose(false);
        setIsShowedPluginWin(true);
        const int result = runPluginSettingWindow(output);
        setIsShowedPluginWin(false);
        if (window)
            window->setIsValidClose(true);
        if (result != 0)
            showAlertPanel(QStringLiteral("Error"), QString(),
                           LocalizedFormat::localized(QStringLiteral("Err_NotPossibleContinue"), {QString::number(result)}),
                           QStringLiteral("OK"), QString(), QString(), 2, 0, true);
    }
    // Runs whether or not a plug-in window was shown, and brings the popover back to the front
    // with the focus.
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

// ---- The driver's own settings -------------------------------------------------------------

bool AppMainCntlr::isDriverReadyForSettings() const
{
    return deviceCntlr() && isValidSyncDriver();
}

bool AppMainCntlr::openDriverSettings(const InputModelPtr& input)
{
    return deviceCntlr() && deviceCntlr()->openDS(input, true, true);
}

void AppMainCntlr::openDriverSettingsFromSetting(QObject* sender)
{
    closePrefsPanel();
    if (isOpenZKWin())
        return;
    const InputModelPtr input = settingInputTarget();
    const QString step = QStringLiteral("openDriverSettings");
    // The driver's window needs an input that uses the driver's settings and a driver that is
    // ready. Until both hold, the button's action is repeated after a delay, at most
    // kMaxRetryExecuteScan times.
    if (!input || !input->isUseDriverSetting() || !isDriverReadyForSettings()) {
        // A waiting retry is dropped first, so repeated clicks leave one pending and not several.
        perform::cancelPrevious(this, step);
        if (sRetryOpenDriverCnt >= kMaxRetryExecuteScan) {
            // Giving up sets the count to 0, so the next click has the full number of tries again.
            sRetryOpenDriverCnt = 0;
            return;
        }
        ++sRetryOpenDriverCnt;
        // The driver may still be closing after a scan: a real pause, as a scan's start waits.
        QPointer<AppMainCntlr> self(this);
        QPointer<QObject> button(sender);
        perform::after(this, step, kRetryExecuteScanDelayMs, [self, button] {
            // Goes through the whole action again, so the target is looked up afresh. It does
            // nothing when the controller or the button no longer exists.
            if (self && button)
                self->actionFromSettingWindow(button);
        });
        return;
    }
    sRetryOpenDriverCnt = 0;
    // Stored before the driver's window opens, because driver_MSG_CLOSEDSOK_Notification() reads
    // it as the input to go back to.
    setTmpCopyInputModel_Setting(input);
    QvWindow* window = settingWindow();
    if (window)
        window->setIsValidClose(false);
    // When the window opens, the popover stays locked until driver_TerminateUI_Notification().
    // When it does not, that unlocking is done here at once.
    if (!openDriverSettings(input) && window)
        window->setIsValidClose(true);
}

void AppMainCntlr::driver_MSG_CLOSEDSOK_Notification(const Notification&)
{
    // The driver's values are in the input already; a job that cannot take them keeps
    // the input it had.
    const auto job = std::dynamic_pointer_cast<JobModel>(tmpPanelModel_Setting());
    const InputModelPtr saved = tmpCopyInputModel_Setting();
    // Only a job is checked, since its input has to fit its outputs. If the check fails, the saved
    // input becomes the job's single input and the controls are loaded from it.
    if (job && saved && !checkFileFormat(job)) {
        job->setJobInputModel_List({saved});
        setupControls(job);
    }
}

void AppMainCntlr::driver_TerminateUI_Notification(const Notification&)
{
    setTmpCopyInputModel_Setting(nullptr);
    // Uses the stored pointer and not settingWindow(), which would build the popover if there were
    // none.
    if (QvWindow* window = mOwnSettingWindow) {
        window->setIsValidClose(true);
        if (window->isVisible())
            window->raise();
    }
}

// ---- Text fields ---------------------------------------------------------------------------

void AppMainCntlr::controlTextDidChange(QObject* field)
{
    // Only the file name (2206) and the title (2302) are stored while typing. The text goes in
    // untrimmed, so a space in the middle of typing is not taken away.
    const int tag = VynUtilsMethod::viewTag(field);
    if (tag == 2206 || tag == 2302)
        actionFromSettingWindow(field);
}

void AppMainCntlr::controlTextDidEndEditing(QObject* field)
{
    const int tag = VynUtilsMethod::viewTag(field);
    if (tag != 2206 && tag != 2302)
        return;
    // The field is trimmed before the action reads it, so "  Scan 1 " is stored as "Scan 1" and a
    // text of blanks as an empty one.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(VynUtilsMethod::deleteSpaceHeadAndTail(edit->text()).value_or(QString()));
    actionFromSettingWindow(field);
}

void AppMainCntlr::endEditingFileNameText(QObject* object)
{
    QvPopoverWindow* window = settingWindow();
    QWidget* field = settingControl(2206);
    // Nothing is pending unless the name field has the focus, so calling this at other times has
    // no effect.
    if (!window || !field || window->focusWidget() != field)
        return;
    {
        // Leaving the field would commit the name a second time.
        const QSignalBlocker block(field);
        auto* next = qobject_cast<QWidget*>(object);
        // The focus goes to the control that was used if it is in this window and can take it,
        // otherwise to the window itself.
        if (next && next->window() == window && next->focusPolicy() != Qt::NoFocus)
            next->setFocus();
        else
            window->setFocus();
    }
    // The signal at the end of the edit was blocked above, so the text is stored by this direct
    // call, once.
    controlTextDidEndEditing(field);
}

void AppMainCntlr::endEditingSettingText()
{
    QWidget* title = settingControl(2302);
    // The title keeps the focus here and its text is only trimmed and stored.
    if (title && settingWindow()->focusWidget() == title)
        controlTextDidEndEditing(title);
}

// ---- Closing -------------------------------------------------------------------------------

void AppMainCntlr::completeSettingWindow(int panelType, int panelIndex, const QList<PanelModelPtr>& list,
                                         const PanelModelPtr& model, bool isPanel, int outputIndexAtOpen)
{
    // Stays up to the end of this method, so actions sent by the controls meanwhile are ignored by
    // actionFromSettingWindow().
    sIsClosingSettingWindow = true;
    disconnect(mOrderTableLink);
    resetSettingSections();
    // A running job with one output had the strip hidden. It is shown again here, so that state
    // does not carry over.
    VynUtilsMethod::setHiddenItem(settingPopoverViews()->tabView(), false);

    // A popover closed in the middle of typing has stored the title untrimmed, so it is trimmed
    // once more on the model.
    if (const std::shared_ptr<WholeModel> whole = model ? model->wholeModel() : nullptr)
        whole->setTitle(VynUtilsMethod::deleteSpaceHeadAndTail(whole->title()).value_or(QString()));
    const auto job = std::dynamic_pointer_cast<JobModel>(model);
    QList<OutputModelPtr> outputs;
    if (const auto output = std::dynamic_pointer_cast<OutputModel>(model))
        outputs << output;
    else if (job)
        outputs = job->jobOutputModel_List();
    if (!outputs.isEmpty())
        VynPluginHost::clearExceptTargetFileFormatType(outputs);
    if (const AppModelPtr app = appModel(); app && model) {
        // The preset takes the size its panel now has. The running job was opened with type 2 and
        // so gets the size of the job panel.
        const int size = panelType == 0 ? app->input_PanelSizeType()
            : panelType == 1            ? app->output_PanelSizeType()
                                        : app->job_PanelSizeType();
        model->setPanelSizeType(size);
    }
    if (job) {
        // One job per scanner button: the job just edited takes it from the others.
        if (job->scanBtnStatus() != JobModel::ScanBtn_None)
            for (const PanelModelPtr& other : list)
                if (const auto otherJob = std::dynamic_pointer_cast<JobModel>(other))
                    if (otherJob != job && otherJob->scanBtnStatus() == job->scanBtnStatus()) {
                        // The list holds pointers to the presets, so the change reaches the other
                        // job itself. Its panel picture is then made again to match.
                        otherJob->setScanBtnStatus(JobModel::ScanBtn_None);
                        PanelIBCell::createPanelImage(otherJob.get(), otherJob->panelSizeType());
                    }
        job->setJobTabType(kTabInput);
    }
    // Only a preset can be deleted. For one that stays, the panel picture is made again from the
    // edited values.
    const bool isDeleted = isPanel && mSettingPanelResult == 1;
    QWidget* browser = isPanel ? ibViewOfType(panelType) : nullptr;
    if (isDeleted)
        removeSettingPreset(panelType, panelIndex, model);
    else if (isPanel && model)
        PanelIBCell::createPanelImage(model.get(), model->panelSizeType());
    if (browser)
        browser->setFocus();
    if (!outputs.isEmpty() && pluginHost())
        pluginHost()->deleteDisusedPluginID(outputs, tmpCopyJobModel_Scan());
    // From here on the settings have no target. The outputs were gathered above and are still held
    // for the steps that need them.
    setTmpPanelModel_Setting(nullptr);
    if (isPanel) {
        reloadPanelBrowsers();
        if (auto* panels = qobject_cast<PanelIBView*>(browser)) {
            panels->reloadData();
            panels->viewport()->update();
            // The pointer is still over the panel just edited: its tools come back there.
            if (!isDeleted)
                for (int i = 0; i < panels->numberOfItems(); ++i)
                    if (panels->itemAtIndex(i) == model) {
                        panels->showTools(panels->panelCellAtIndex(i));
                        break;
                    }
        }
    }
    // Puts the scan back at the output it had reached when the popover opened.
    if (!isPanel && job)
        job->setOutputIndex(outputIndexAtOpen);
    // After the output index is back, so the pane shows the output the scan goes on with.
    if (!isPanel)
        showScanInfo();
    mSettingPanelResult = 0;
    // The popover came over the main window; the main window is in front again, unless
    // the user has put it away or gone to another application (whose focus is not ours).
    if (QvWindow* main = mainWindow(); main && main->isVisible() && !main->isMinimized()
        && QGuiApplication::applicationState() == Qt::ApplicationActive) {
        main->raise();
        main->activateWindow();
    }
    // Lowered after the main window has been raised, so signals caused by that change of focus are
    // still ignored.
    sIsClosingSettingWindow = false;
    mIsSettingOnScanScreen = false;
}

void AppMainCntlr::removeSettingPreset(int panelType, int panelIndex, const PanelModelPtr& model)
{
    // Each panel type has its own typed list, hence three like branches. Each edits a copy and
    // sets it back on the application model.
    const AppModelPtr app = appModel();
    if (!app)
        return;
    // Only the very preset edited goes: the list may have changed under the popover.
    if (panelType == 0) {
        QList<InputModelPtr> list = app->inputModel_List();
        // Index and preset must both match. If the list has shifted and another preset is at this
        // position, nothing is removed.
        if (panelIndex >= 0 && panelIndex < list.size() && list.at(panelIndex) == model) {
            list.removeAt(panelIndex);
            app->setInputModel_List(list);
        }
    } else if (panelType == 1) {
        QList<OutputModelPtr> list = app->outputModel_List();
        if (panelIndex >= 0 && panelIndex < list.size() && list.at(panelIndex) == model) {
            list.removeAt(panelIndex);
            app->setOutputModel_List(list);
        }
    } else if (panelType == 2) {
        QList<JobModelPtr> list = app->jobModel_List();
        if (panelIndex >= 0 && panelIndex < list.size() && list.at(panelIndex) == model) {
            list.removeAt(panelIndex);
            app->setJobModel_List(list);
        }
    }
}
