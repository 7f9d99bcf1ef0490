// The controller as data source and delegate of the four browsers: the input, output and
// job presets and the scanned pages. Every call names its browser, which picks the list.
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

const QString kPreImageKey = QStringLiteral("PanelType_PreImage");

// Moves the items at the indexes so that they stand together, in their former order,
// where destination (counted before the move) was.
template <typename T>
void moveInList(QList<T>& list, const IndexSet& indexes, int destination)
{
    IndexSet sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    int d = std::clamp(destination, 0, int(list.size()));
    QList<T> held;
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        const int i = *it;
        if (i < 0 || i >= list.size())
            continue;
        held.append(list.takeAt(i));
        if (i < d)
            --d;
    }
    // Held highest first: inserting each at d in turn puts them back in their order.
    for (const T& item : std::as_const(held))
        list.insert(d, item);
}

template <typename T>
QList<PanelModelPtr> asPanelList(const QList<std::shared_ptr<T>>& list)
{
    QList<PanelModelPtr> panels;
    panels.reserve(list.size());
    for (const auto& item : list)
        panels << item;
    return panels;
}

QString inputToolTip(const InputModel& input)
{
    return QStringLiteral("%1\n%2\n%3\n%4")
        .arg(input.dispColorMode(), input.dispPaperSize(), input.dispResolution(), input.dispReaderSide());
}

}  // namespace

QString AppMainCntlr::panelTypeKeyOfImageBrowser(const ImageBrowserView* view) const
{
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
    return qobject_cast<ImageBrowserView*>(view);
}

int AppMainCntlr::numberOfItemsInImageBrowser(ImageBrowserView* view)
{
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

PanelModelPtr AppMainCntlr::itemAtIndex(ImageBrowserView* view, int index)
{
    if (!view || index < 0)
        return nullptr;
    if (view == _Scan_PreImage_IBView) {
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

bool AppMainCntlr::confirmPageDeletion(int count)
{
    Q_UNUSED(count);
    return showAlertPanel(QStringLiteral("Confirm"), QString(),
                          VynLocalizedString(QStringLiteral("Cnfm_ScanCancelToMainYesOrNo")), QStringLiteral("OK"),
                          QStringLiteral("Cancel"), QString(), 1, 0, true)
           == QV_Message::kButton1;
}

void AppMainCntlr::removeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes)
{
    if (!view || indexes.isEmpty())
        return;
    IndexSet sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const auto removeAt = [&sorted](auto list) {
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
            if (*it >= 0 && *it < list.size())
                list.removeAt(*it);
        return list;
    };
    const auto forgetPluginSettings = [this](const QList<OutputModelPtr>& outputs) {
        for (const OutputModelPtr& output : outputs)
            if (output && !output->pluginID().isEmpty() && !output->pluginGUID().isEmpty()
                && isLoadedPlugin(output->pluginID()))
                deleteIDWithPlugin(output->pluginID(), output->pluginGUID());
    };

    if (view == _Scan_PreImage_IBView) {
        if (!confirmPageDeletion(int(sorted.size())))
            return;
        if (const std::shared_ptr<std::mutex> lock = imageInfoLock()) {
            std::lock_guard<std::mutex> g(*lock);
            QList<ImageInfoModelPtr>& pages = mImageInfoList->models;
            for (int i : std::as_const(sorted)) {
                if (i < 0 || i >= pages.size() || !pages.at(i))
                    continue;
                QV_Func::isRemoveFile(pages.at(i)->imgInfo_TmpImagePath());
                QV_Func::isRemoveFile(pages.at(i)->imgInfo_DstImagePath());
            }
            pages = removeAt(pages);
        }
        mPreImageModel_List = removeAt(mPreImageModel_List);
        view->reloadData();
        if (!mPreImageModel_List.isEmpty()) {
            view->setSelectionIndexes({int(mPreImageModel_List.size()) - 1}, false, true);
            imageBrowserSelectionDidChange(nullptr);
        } else {
            mPreDisplayIndex = -1;
            if (PreviewBaseView* preview = previewView())
                preview->setPreviewImage(QImage());
            if (mViews)
                mViews->updatePageDisplay(mPreDisplayIndex, 0);
            updateControls();
        }
        return;
    }

    const AppModelPtr model = appModel();
    if (!model)
        return;
    if (view == _InputPanel_IBView) {
        model->setInputModel_List(removeAt(model->inputModel_List()));
    } else if (view == _OutputPanel_IBView) {
        const QList<OutputModelPtr> outputs = model->outputModel_List();
        if (sorted.size() == 1 && sorted.first() >= 0 && sorted.first() < outputs.size())
            forgetPluginSettings({outputs.at(sorted.first())});
        model->setOutputModel_List(removeAt(outputs));
    } else if (view == _JobPanel_IBView) {
        const QList<JobModelPtr> jobs = model->jobModel_List();
        if (sorted.size() == 1 && sorted.first() >= 0 && sorted.first() < jobs.size() && jobs.at(sorted.first()))
            forgetPluginSettings(jobs.at(sorted.first())->jobOutputModel_List());
        model->setJobModel_List(removeAt(jobs));
    } else {
        return;
    }
    view->reloadData();
}

bool AppMainCntlr::moveItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, int destination)
{
    if (!view || indexes.isEmpty())
        return true;
    if (view == _Scan_PreImage_IBView) {
        if (const std::shared_ptr<std::mutex> lock = imageInfoLock()) {
            std::lock_guard<std::mutex> g(*lock);
            QList<ImageInfoModelPtr>& pages = mImageInfoList->models;
            const ImageInfoModelPtr shown = pages.value(mPreDisplayIndex);
            moveInList(pages, indexes, destination);
            if (shown) {
                const int at = int(pages.indexOf(shown));
                if (at >= 0)
                    mPreDisplayIndex = at;
            }
        }
        moveInList(mPreImageModel_List, indexes, destination);
        return true;
    }
    const AppModelPtr model = appModel();
    if (!model)
        return true;
    if (view == _InputPanel_IBView) {
        QList<InputModelPtr> list = model->inputModel_List();
        moveInList(list, indexes, destination);
        model->setInputModel_List(list);
    } else if (view == _OutputPanel_IBView) {
        QList<OutputModelPtr> list = model->outputModel_List();
        moveInList(list, indexes, destination);
        model->setOutputModel_List(list);
    } else if (view == _JobPanel_IBView) {
        QList<JobModelPtr> list = model->jobModel_List();
        moveInList(list, indexes, destination);
        model->setJobModel_List(list);
    }
    return true;
}

int AppMainCntlr::writeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, QMimeData* data)
{
    Q_UNUSED(indexes);
    if (!data)
        return 1;
    // The items never travel: a drop is a move by indexes inside the source browser.
    data->setData(QString::fromLatin1(kPanelTypeKeyMimeType), panelTypeKeyOfImageBrowser(view).toUtf8());
    return 1;
}

void AppMainCntlr::imageBrowserSelectionDidChange(ImageBrowserView* view)
{
    if (view && view != _Scan_PreImage_IBView)
        return;
    const QList<int> selection = selectionIndexesOfPreImageIBView();
    // While pages arrive the preview follows them, not the selection.
    if (!isExeScningState()) {
        int chosen = selection.isEmpty() ? -1 : selection.last();
        if (view && !mLastSelection.isEmpty() && selection.size() > mLastSelection.size()) {
            // The page just added to the selection.
            for (auto it = selection.crbegin(); it != selection.crend(); ++it)
                if (!mLastSelection.contains(*it)) {
                    chosen = *it;
                    break;
                }
        }
        if (chosen >= 0 && chosen != mPreDisplayIndex) {
            const bool editing = isEditingImage();
            if (editing)
                revertEditingImage();
            mPreDisplayIndex = chosen;
            changeScale(nullptr);
            createPreviewImage(mPreDisplayIndex, true);
            if (editing)
                startOrEndEditImage(nullptr);
        }
        if (mViews)
            mViews->updatePageDisplay(mPreDisplayIndex, int(mPreImageModel_List.size()));
        updateControls();
    }
    mLastSelection = selection;
}

void AppMainCntlr::cellWasDoubleClickedAtIndex(ImageBrowserView* view, int index)
{
    // A job's first click has started its scan; a second one opens nothing over it. Jobs
    // are edited by their edit button and menu.
    if (!view || index < 0 || view == _Scan_PreImage_IBView || view == _JobPanel_IBView)
        return;
    const int type = view == _InputPanel_IBView ? 0 : view == _OutputPanel_IBView ? 1 : -1;
    if (type < 0)
        return;
    perform::after(this, QStringLiteral("openSettingWindow"), 0,
                   [this, type, index] { openSettingWindow({type, index}); });
}

Qt::DropAction AppMainCntlr::draggingEntered(const ImageBrowserDragInfo& info)
{
    // Only over the browser the drag came from: panels and pages stay in their own list.
    ImageBrowserView* source = imageBrowserOfPanelTypeKey(info.panelTypeKey());
    return source && ImageBrowserView::isGlobalPointInBrowser(source, info.globalPos) ? Qt::MoveAction
                                                                                        : Qt::IgnoreAction;
}

Qt::DropAction AppMainCntlr::draggingUpdated(const ImageBrowserDragInfo& info)
{
    return draggingEntered(info);
}

void AppMainCntlr::draggingEnded(const ImageBrowserDragInfo& info)
{
    if (!imageBrowserOfPanelTypeKey(info.panelTypeKey()))
        return;
    if (QApplication::applicationState() != Qt::ApplicationActive && info.destination) {
        QWidget* window = info.destination->window();
        window->raise();
        window->activateWindow();
    }
}

QString AppMainCntlr::toolTipForItemAtIndex(ImageBrowserView* view, int index, const QPoint& point)
{
    Q_UNUSED(point);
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
            if (pluginFlagForPluginIDWithType(output->pluginID(), 10).value_or(false))
                return QStringLiteral("%1\n%2").arg(title, output->dispFileFormatType());
            return title;
        }
        QString folder;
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
        const QString label = VynLocalizedString(QStringLiteral("OutputType_Title"));
        for (int i = 0; i < outputs.size(); ++i) {
            if (!outputs.at(i))
                continue;
            tip += outputs.size() == 1 ? QStringLiteral("\n%1:%2").arg(label, outputName(*outputs.at(i)))
                                       : QStringLiteral("\n%1%2:%3").arg(label).arg(i + 1).arg(outputName(*outputs.at(i)));
        }
        return tip;
    }
    return QString();
}

void AppMainCntlr::configureImageBrowsers()
{
    const struct {
        QWidget* view;
        quint32 rgb;
        qint32 selectable;
    } presets[] = {{_InputPanel_IBView, 0xE2E2E2, 1}, {_OutputPanel_IBView, 0xE2E2E2, 3}, {_JobPanel_IBView, 0xF1F1F1, 0}};
    for (const auto& entry : presets) {
        auto* browser = qobject_cast<PanelIBView*>(entry.view);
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
        browser->setDataSource(this);
        browser->setDelegate(this);
    }
    if (auto* pages = qobject_cast<ImageIBView*>(_Scan_PreImage_IBView.data())) {
        pages->setBackgroundColor(Qt::white);
        pages->setShadowColor(0xFFFFFF);
        pages->setAllowsReordering(true);
        pages->setAnimates(false);
        pages->setAllowsMultipleSelection(true);
        pages->setAllowsEmptySelection(false);
        pages->setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
        pages->setIntercellSpacing(QSize(10, 8));
        pages->setSelectionColor(QColor::fromRgbF(0.25, 0.25, 0.25, 1.0));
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
    auto job = std::make_shared<JobModel>();
    job->setJobOutputModel_List(
        {std::make_shared<OutputModel>(), std::make_shared<OutputModel>(), std::make_shared<OutputModel>()});
    const struct {
        QWidget* view;
        PanelModelPtr sizing;
        qint32 sizeType;
        QList<PanelModelPtr> items;
    } presets[] = {
        {_InputPanel_IBView, std::make_shared<InputModel>(), model->input_PanelSizeType(),
         asPanelList(model->inputModel_List())},
        {_OutputPanel_IBView, std::make_shared<OutputModel>(), model->output_PanelSizeType(),
         asPanelList(model->outputModel_List())},
        {_JobPanel_IBView, job, model->job_PanelSizeType(), asPanelList(model->jobModel_List())},
    };
    for (const auto& entry : presets) {
        if (auto* browser = qobject_cast<PanelIBView*>(entry.view))
            browser->setCellSize(PanelIBCell::makePanelSize(entry.sizing.get(), entry.sizeType).toSize());
        PanelIBCell::createPanelImageWithList(entry.items, entry.sizeType);
    }
}
