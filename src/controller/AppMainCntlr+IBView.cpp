// The controller as data source and delegate of the four browsers: the input, output and
// job presets and the scanned pages. Every call names its browser, which picks the list.
// Deleting and moving items are the context menus' unit's.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "ImageIBView.h"
#include "MainWindowViews.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "Perform.h"
#include "PreviewBaseView.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QMimeData>

#include <algorithm>

namespace {

// Shared by the two lookups below, so the key that one gives for the page browser is the key the
// other accepts. The three preset keys are spelled out in both and have to be changed in both
// together.
const QString kPreImageKey = QStringLiteral("PanelType_PreImage");

QString inputToolTip(const InputModel& input)
{
    return QStringLiteral("%1\n%2\n%3\n%4")
        .arg(input.dispColorMode(), input.dispPaperSize(), input.dispResolution(), input.dispReaderSide());
}

}  // namespace

// Turns a browser into the key that writeItemsAtIndexes puts on a drag; imageBrowserOfPanelTypeKey
// is the way back. A browser that is none of the four gives an empty string.
QString AppMainCntlr::panelTypeKeyOfImageBrowser(const ImageBrowserView* view) const
{
    // Tested before the comparisons, because a browser pointer that is itself still null would
    // compare equal to a null view and give it a key.
    if (!view)
        return QString();
    if (view == _InputPanel_IBView)
        return QStringLiteral("PanelType_0");
    if (view == _OutputPanel_IBView)
        return QStringLiteral("PanelType_1");
    if (view == _JobPanel_IBView)
        return QStringLiteral("PanelType_2");
    if (view == _Scan_PreImage_IBView)
        return kPreImageKey;
    return QString();
}

ImageBrowserView* AppMainCntlr::imageBrowserOfPanelTypeKey(const QString& key) const
{
    QWidget* view = nullptr;
    if (key == QLatin1String("PanelType_0"))
        view = _InputPanel_IBView;
    else if (key == QLatin1String("PanelType_1"))
        view = _OutputPanel_IBView;
    else if (key == QLatin1String("PanelType_2"))
        view = _JobPanel_IBView;
    else if (key == kPreImageKey)
        view = _Scan_PreImage_IBView;
    // An unknown or empty key leaves the pointer null, and the cast passes null through. It also
    // gives null for a widget that is not an ImageBrowserView, so callers test the result once for
    // every case.
    return qobject_cast<ImageBrowserView*>(view);
}

int AppMainCntlr::numberOfItemsInImageBrowser(ImageBrowserView* view)
{
    // The pages are held by the controller itself, not by the AppModel, so they are counted before
    // the model is asked for and also when there is none.
    if (view && view == _Scan_PreImage_IBView)
        return int(mPreImageModel_List.size());
    const AppModelPtr model = appModel();
    if (!model || !view)
        return 0;
    if (view == _InputPanel_IBView)
        return int(model->inputModel_List().size());
    if (view == _OutputPanel_IBView)
        return int(model->outputModel_List().size());
    if (view == _JobPanel_IBView)
        return int(model->jobModel_List().size());
    return 0;
}

// Negative indexes are refused at the top; an index past the end is left to QList::value, which
// returns a null pointer instead of failing. A caller therefore gets null for whatever cannot be
// found.
PanelModelPtr AppMainCntlr::itemAtIndex(ImageBrowserView* view, int index)
{
    if (!view || index < 0)
        return nullptr;
    if (view == _Scan_PreImage_IBView) {
        // Reading a page also renumbers it: index 0 gets the title "1", index 4 gets "5". After a
        // move or a deletion the new numbers thus appear once the browser reads its items again,
        // with no separate renumbering step.
        const PanelModelPtr page = mPreImageModel_List.value(index);
        // The titles follow the current order.
        if (page)
            page->setDispTitle(QString::number(index + 1));
        return page;
    }
    const AppModelPtr model = appModel();
    if (!model)
        return nullptr;
    if (view == _InputPanel_IBView)
        return model->inputModel_List().value(index);
    if (view == _OutputPanel_IBView)
        return model->outputModel_List().value(index);
    if (view == _JobPanel_IBView)
        return model->jobModel_List().value(index);
    return nullptr;
}

// Puts no more than the source browser's key on the drag. The result is 1 however many indexes are
// passed, and also when there is no data object to write to.
int AppMainCntlr::writeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, QMimeData* data)
{
    Q_UNUSED(indexes);
    if (!data)
        return 1;
    // The items never travel: a drop is a move by indexes inside the source browser.
    data->setData(QString::fromLatin1(kPanelTypeKeyMimeType), panelTypeKeyOfImageBrowser(view).toUtf8());
    return 1;
}

// Brings preview, counter and controls in line with the page selection. A null view stands for the
// page browser, which is how removeItemsAtIndexes calls it after a deletion; in that case the
// search for a newly added page is skipped and the last selected page is taken.
void AppMainCntlr::imageBrowserSelectionDidChange(ImageBrowserView* view)
{
    if (view && view != _Scan_PreImage_IBView)
        return;
    const QList<int> selection = selectionIndexesOfPreImageIBView();
    // While pages arrive the preview follows them, not the selection.
    if (!isExeScningState()) {
        int chosen = selection.isEmpty() ? -1 : selection.last();
        // Runs when the selection has grown, and searches from its end for an index that was not
        // there before. With {0, 4} before and {0, 2, 4} now, 4 is already known and 2 is chosen.
        // When the selection shrinks or is replaced by one of the same size, its last index
        // stands.
        if (view && !mLastSelection.isEmpty() && selection.size() > mLastSelection.size()) {
            // The page just added to the selection.
            for (auto it = selection.crbegin(); it != selection.crend(); ++it)
                if (!mLastSelection.contains(*it)) {
                    chosen = *it;
                    break;
                }
        }
        // A page already on show is not drawn again. An index of -1, left by removeItemsAtIndexes
        // when the shown page was deleted, differs from every valid choice and so forces a new
        // preview.
        if (chosen >= 0 && chosen != mPreDisplayIndex) {
            // Read once, before anything changes, since the answer is needed again at the end. The
            // edit is reverted while mPreDisplayIndex still names the old page, and editing is
            // taken up again after the new page's preview was created.
            const bool editing = isEditingImage();
            if (editing)
                revertEditingImage();
            mPreDisplayIndex = chosen;
            changeScale(nullptr);
            createPreviewImage(mPreDisplayIndex, true);
            if (editing)
                startOrEndEditImage(nullptr);
        }
        // The counter and the previewed page's mark on its thumbnail.
        updatePageDisplay();
        updateControls();
    }
    // Kept up to date during scanning too, so the first comparison afterwards starts from the real
    // previous selection and not from one made before the pages arrived.
    mLastSelection = selection;
}

void AppMainCntlr::cellWasDoubleClickedAtIndex(ImageBrowserView* view, int index)
{
    // A double click on a job stands for its first click (the job browser holds a click
    // back for the double-click time), so it edits the job instead of scanning.
    if (!view || index < 0 || view == _Scan_PreImage_IBView)
        return;
    // The same numbering as elsewhere in the controller: 0 for inputs, 1 for outputs, 2 for jobs.
    // An unknown browser becomes -1 and is dropped below.
    const int type = view == _InputPanel_IBView    ? 0
        : view == _OutputPanel_IBView ? 1
        : view == _JobPanel_IBView    ? 2
                                      : -1;
    if (type < 0)
        return;
    // Goes through perform::after with a delay of 0 instead of calling directly from the browser's
    // event. Type and index are captured by value, so they do not depend on this call's arguments
    // still existing.
    perform::after(this, QStringLiteral("openSettingWindow"), 0,
                   [this, type, index] { openSettingWindow({type, index}); });
}

Qt::DropAction AppMainCntlr::draggingEntered(const ImageBrowserDragInfo& info)
{
    // Only over the browser the drag came from: panels and pages stay in their own list.
    ImageBrowserView* source = imageBrowserOfPanelTypeKey(info.panelTypeKey());
    // A missing or foreign key finds no source and is refused before any position is tested.
    // Otherwise the pointer has to be over that source browser, whichever browser is asking.
    return source && ImageBrowserView::isGlobalPointInBrowser(source, info.globalPos) ? Qt::MoveAction
                                                                                        : Qt::IgnoreAction;
}

Qt::DropAction AppMainCntlr::draggingUpdated(const ImageBrowserDragInfo& info)
{
    // The test is repeated for each movement, so the answer changes as soon as the pointer leaves
    // the source browser.
    return draggingEntered(info);
}

void AppMainCntlr::draggingEnded(const ImageBrowserDragInfo& info)
{
    if (!imageBrowserOfPanelTypeKey(info.panelTypeKey()))
        return;
    // If another application is in front when the drag ends, the destination's window is raised
    // and activated. Drags whose key names none of the four browsers were turned away above.
    if (QApplication::applicationState() != Qt::ApplicationActive && info.destination) {
        QWidget* window = info.destination->window();
        window->raise();
        window->activateWindow();
    }
}

// Builds the text from the kind of item found, not from the browser. Inputs give four lines,
// outputs a target and mostly a file format, jobs their input's lines followed by one line per
// output.
QString AppMainCntlr::toolTipForItemAtIndex(ImageBrowserView* view, int index, const QPoint& point)
{
    Q_UNUSED(point);
    // Pages are left out here, which also avoids itemAtIndex rewriting a page's title. The null
    // item then fails every cast below and the tip stays empty.
    const PanelModelPtr item = view && view != _Scan_PreImage_IBView ? itemAtIndex(view, index) : nullptr;
    const auto outputName = [this](const OutputModel& output) {
        return output.pluginID().isEmpty() ? VynLocalizedString(QStringLiteral("OutputType_ToFile"))
                                           : valueForPluginIDWithType(output.pluginID(), 1);
    };
    if (const auto* input = dynamic_cast<const InputModel*>(item.get()))
        return inputToolTip(*input);
    if (const auto* output = dynamic_cast<const OutputModel*>(item.get())) {
        if (!output->pluginID().isEmpty()) {
            const QString title = valueForPluginIDWithType(output->pluginID(), 1);
            // The file format is added just for plug-ins that answer this flag with true; one that
            // gives no answer counts as false and shows its title alone.
            if (pluginFlagForPluginIDWithType(output->pluginID(), 10).value_or(false))
                return QStringLiteral("%1\n%2").arg(title, output->dispFileFormatType());
            return title;
        }
        QString folder;
        // Save types 0 to 2 name standard folders, looked up each time the tip is asked for. Any
        // other value shows the path stored in the preset.
        switch (output->saveType()) {
        case 0: folder = QV_Func::defaultPictureFolder(); break;
        case 1: folder = QV_Func::defaultDocumentFolder(); break;
        case 2: folder = QV_Func::defaultDesktopPath(); break;
        default: folder = output->fileSavePath(); break;
        }
        return QStringLiteral("%1\n%2").arg(folder, output->dispFileFormatType());
    }
    if (const JobModelPtr job = std::dynamic_pointer_cast<JobModel>(item)) {
        QString tip;
        if (const InputModelPtr input = curInputModelOfJobModel(job))
            tip = inputToolTip(*input);
        const QList<OutputModelPtr> outputs = job->jobOutputModel_List();
        // The label is the popover's row title, which ends with its own colon: the line
        // has one colon, after the label or the output's number.
        QString label = VynLocalizedString(QStringLiteral("OutputType_Title")).trimmed();
        // Trims again after each colon removed, so a space in front of it goes too: "Output :"
        // becomes "Output " and then "Output". U+FF1A is the full-width colon used in East Asian
        // text.
        while (label.endsWith(QLatin1Char(':')) || label.endsWith(QChar(0xFF1A)))
            label = label.chopped(1).trimmed();
        for (int i = 0; i < outputs.size(); ++i) {
            if (!outputs.at(i))
                continue;
            // With one output the line reads "Output:Name", with several "Output 1:Name" and
            // "Output 2:Name". The number is the place in the list, so a null entry that was
            // skipped leaves a gap instead of shifting the others. The output's name is filled in
            // last, so a percent sign in it is not taken for a placeholder.
            tip += outputs.size() == 1 ? QStringLiteral("\n%1:%2").arg(label, outputName(*outputs.at(i)))
                                       : QStringLiteral("\n%1 %2:%3").arg(label).arg(i + 1).arg(outputName(*outputs.at(i)));
        }
        return tip;
    }
    return QString();
}

void AppMainCntlr::configureImageBrowsers()
{
    // One row per preset browser: widget, colour used for both background and shadow, and the
    // number handed to setSelectableNumber. What is not in the table is the same for all three.
    const struct {
        QWidget* view;
        quint32 rgb;
        qint32 selectable;
    } presets[] = {{_InputPanel_IBView, 0xE2E2E2, 1}, {_OutputPanel_IBView, 0xE2E2E2, 3}, {_JobPanel_IBView, 0xF1F1F1, 0}};
    for (const auto& entry : presets) {
        auto* browser = qobject_cast<PanelIBView*>(entry.view);
        // A browser that does not exist or is of another class is passed over, and the remaining
        // ones are still set up.
        if (!browser)
            continue;
        browser->setBackgroundColor(QColor::fromRgb(entry.rgb));
        browser->setShadowColor(entry.rgb);
        browser->setAllowsReordering(true);
        browser->setAnimates(false);
        browser->setAllowsMultipleSelection(false);
        browser->setAllowsEmptySelection(true);
        browser->setCellsStyleMask(ImageBrowserView::CellsStyleNone);
        browser->setIntercellSpacing(QSize(10, 10));
        browser->setSelectionColor(QColor::fromRgbF(0.25, 0.25, 0.25, 1.0));
        browser->setSelectableNumber(entry.selectable);
        // True for the job browser alone. cellWasDoubleClickedAtIndex counts on it: without the
        // delay the first click would already have acted on the job that the double click is meant
        // to edit.
        browser->setIsClickDelayedForDoubleClick(entry.view == _JobPanel_IBView);
        browser->setDataSource(this);
        browser->setDelegate(this);
    }
    if (auto* pages = qobject_cast<ImageIBView*>(_Scan_PreImage_IBView.data())) {
        pages->setBackgroundColor(Qt::white);
        pages->setShadowColor(0xFFFFFF);
        pages->setAllowsReordering(true);
        pages->setAnimates(false);
        pages->setAllowsMultipleSelection(true);
        // Unlike the presets, pages may be selected several at a time but not left without a
        // selection. removeItemsAtIndexes accordingly selects a remaining page itself after a
        // deletion.
        pages->setAllowsEmptySelection(false);
        pages->setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
        pages->setIntercellSpacing(QSize(10, 8));
        pages->setSelectionColor(QColor::fromRgbF(0.25, 0.25, 0.25, 1.0));
        // Starts from the browser's own font and changes the size alone, so family and style stay
        // those of the widget.
        QFont font = pages->font();
        font.setPointSize(15);
        pages->setTitleFont(font);
        pages->setTitleColor(QColor(0x10, 0x10, 0x10));
        pages->setDataSource(this);
        pages->setDelegate(this);
    }
}

void AppMainCntlr::updatePanelBrowserCellSizes()
{
    const AppModelPtr model = appModel();
    if (!model)
        return;
    // Cells and panel images are both made from the size types stored in the model. They have to
    // be renewed together, or images of one size would sit in cells of another.
    setPanelBrowserCellSizes();
    PanelIBCell::createPanelImageWithList(asPanelList(model->inputModel_List()), model->input_PanelSizeType());
    PanelIBCell::createPanelImageWithList(asPanelList(model->outputModel_List()), model->output_PanelSizeType());
    PanelIBCell::createPanelImageWithList(asPanelList(model->jobModel_List()), model->job_PanelSizeType());
}
