// The actions of the main window's view controls: the top screen's header buttons, and on
// the scan screen the page selection and paging, the zoom, the thumbnails-only mode, the
// editing pane and the output settings.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "ImageBrowserView.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PreviewBaseView.h"
#include "QvCellButton.h"
#include "QvImageButtonCell.h"
#include "QvSlider.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>
#include <numeric>

float AppMainCntlr::sPreImage_IBView_Zoom = 0.0f;

namespace {

constexpr int kSelectAllTag = 4000;
constexpr int kSelectOddTag = 4001;
constexpr int kSelectEvenTag = 4002;
constexpr int kPreviousTag = 4003;
constexpr int kPageNumberTag = 4004;
constexpr int kFollowingTag = 4006;
constexpr int kFitTag = 4007;
constexpr int kZoomSliderTag = 4009;
constexpr int kHidePreviewTag = 4011;

const QString kPageNumberApplyName = QStringLiteral("changeSelectScanImage");

// The thumbnails' selection becomes indexes: the browser of the scan screen, or a plain
// item view where the window has one in its place.
void selectThumbnails(QWidget* browser, const QList<int>& indexes)
{
    if (auto* ib = qobject_cast<ImageBrowserView*>(browser)) {
        ib->setSelectionIndexes(indexes, false, true);
        return;
    }
    auto* view = qobject_cast<QAbstractItemView*>(browser);
    if (!view || !view->model() || !view->selectionModel())
        return;
    QItemSelection selection;
    for (int i : indexes) {
        const QModelIndex index = view->model()->index(i, 0);
        if (index.isValid())
            selection.select(index, index);
    }
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!indexes.isEmpty())
        view->selectionModel()->setCurrentIndex(view->model()->index(indexes.last(), 0), QItemSelectionModel::NoUpdate);
}

// Brings the item into view when it is not wholly there: its top 10 points below the
// visible area's top.
void scrollToThumbnail(QWidget* browser, int index)
{
    if (auto* ib = qobject_cast<ImageBrowserView*>(browser)) {
        const QScrollBar* scroller = ib->verticalScrollBar();
        const QRect frame = ib->itemFrameAtIndex(index);
        if (scroller && scroller->isVisible() && !ib->visibleRect().contains(frame))
            ib->scrollPoint(QPoint(frame.x(), frame.y() - 10));
        return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(browser); view && view->model())
        view->scrollTo(view->model()->index(index, 0));
}

}  // namespace

void AppMainCntlr::changeMainTopDisplay(QObject* sender)
{
    updateMainTopDisplay(sender, true);
}

void AppMainCntlr::changeMultiSelectScanImage(QObject* sender)
{
    const int tag = VynUtilsMethod::viewTag(sender);
    const int count = int(mPreImageModel_List.size());
    QList<int> indexes;
    for (int i = 0; i < count; ++i) {
        const int pageNumber = i + 1;
        if (tag == kSelectAllTag || (tag == kSelectOddTag && pageNumber % 2 == 1)
            || (tag == kSelectEvenTag && pageNumber % 2 == 0))
            indexes << i;
    }
    if (indexes.isEmpty())
        return;
    selectThumbnails(_Scan_PreImage_IBView, indexes);
    imageBrowserSelectionDidChange();
}

void AppMainCntlr::pageNumberFieldDidChange(QObject* field)
{
    perform::cancelPrevious(this, kPageNumberApplyName);
    const QPointer<QObject> guarded(field);
    perform::after(this, kPageNumberApplyName, kPageNumberApplyDelayMs, [this, guarded] {
        if (guarded)
            changeSelectScanImage(guarded);
    });
}

void AppMainCntlr::changeSelectScanImage(QObject* sender)
{
    // Return in the field, or the arrows, make a pending delayed page change needless.
    perform::cancelPrevious(this, kPageNumberApplyName);
    auto* field = qobject_cast<QLineEdit*>(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kPageNumberTag));
    // A page counted but not yet given its thumbnail cannot be selected.
    const int count = std::min(countOfImgInfoDict(), int(mPreImageModel_List.size()));
    if (count <= 0) {
        if (field)
            field->clear();
        return;
    }
    const int current = mPreDisplayIndex;
    int target = current;
    switch (VynUtilsMethod::viewTag(sender)) {
    case kFollowingTag: target = current + 1; break;
    case kPreviousTag: target = current - 1; break;
    case kPageNumberTag:
        if (const auto* edit = qobject_cast<const QLineEdit*>(sender))
            target = edit->text().toInt() - 1;
        break;
    default: break;
    }
    target = std::clamp(target, 0, count - 1);

    selectThumbnails(_Scan_PreImage_IBView, {target});
    // The handler shows the page and ends an open edit as a click on it would; while
    // pages come it leaves them alone, and the page is shown here.
    imageBrowserSelectionDidChange();
    scrollToThumbnail(_Scan_PreImage_IBView, target);
    if (target != mPreDisplayIndex) {
        setPreDisplayIndex(target);
        createPreviewImage(target, true);
    }
    updatePageDisplay();
}

QWidget* AppMainCntlr::scanPreviewPane() const
{
    return _Scan_ContentView ? _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Scan_Preview_SplitSubView"))
                             : nullptr;
}

bool AppMainCntlr::isPreviewPaneHidden() const
{
    const QWidget* pane = scanPreviewPane();
    return pane && pane->isHidden();
}

void AppMainCntlr::changeScale(QObject* sender)
{
    auto* slider = qobject_cast<QvSlider*>(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kZoomSliderTag));
    const bool isSlider = sender && slider && sender == slider;
    PreviewBaseView* preview = previewView();
    const bool isHidden = isPreviewPaneHidden();
    if (isHidden && isSlider) {
        const float v = float(slider->doubleValue());
        mPreviewCellSize = v;
        if (auto* ib = qobject_cast<ImageBrowserView*>(_Scan_PreImage_IBView.data()))
            ib->setCellSize(QSize(qRound(v), qRound(v)));
    }
    if (!isHidden && sender) {
        float v = 1.0f;
        if (isSlider) {
            // The fitted image serves the first step up; beyond it the full-size one.
            if (mPreviewScale > 1.0f)
                createPreviewImage(mPreDisplayIndex, false);
            v = float(slider->doubleValue());
        } else if (slider) {
            slider->setDoubleValue(1.0);
        }
        if (preview)
            preview->setScaleValue(v);
        mPreviewScale = v;
    }
    if (!sender) {
        mPreviewScale = 1.0f;
        if (preview) {
            preview->setScaleValue(1.0f);
            preview->setDegreeForRotate(0.0f);
            preview->setRatioOfCrop(QRectF(0, 0, 1, 1));
        }
        if (slider)
            slider->setDoubleValue(isHidden ? mPreviewCellSize : mPreviewScale);
    }
}

void AppMainCntlr::switchPreviewDisplay(QObject* sender)
{
    QWidget* previewPane = scanPreviewPane();
    auto* splitter = _Scan_ContentView ? _Scan_ContentView->findChild<QSplitter*>(QStringLiteral("Scan_SplitView"))
                                       : nullptr;
    QWidget* thumbnailPane =
        _Scan_ContentView ? _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Scan_Thumbnail_SplitSubView"))
                          : nullptr;
    if (!previewPane || !splitter || !thumbnailPane)
        return;
    auto* browser = qobject_cast<ImageBrowserView*>(_Scan_PreImage_IBView.data());
    const QSize cell = browser ? browser->cellSize() : QSize();
    const QSize spacing = browser ? browser->intercellSpacing() : QSize();
    if (previewPane->isHidden()) {
        if (browser)
            sPreImage_IBView_Zoom = float(browser->zoomValue());
    } else {
        mScanThumbnailView_W = float(thumbnailPane->width());
    }

    previewPane->setVisible(previewPane->isHidden());
    splitter->refresh();
    const bool isHidden = previewPane->isHidden();
    QWidget* previous = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kPreviousTag);
    QWidget* pageNavigation = previous ? previous->parentWidget() : nullptr;
    QWidget* fit = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kFitTag);
    if (isHidden) {
        if (browser) {
            if (sPreImage_IBView_Zoom == 0.0f && thumbnailPane->width() > 0)
                sPreImage_IBView_Zoom = float(cell.width() + 2 * spacing.width()) / float(thumbnailPane->width());
            browser->setZoomValue(sPreImage_IBView_Zoom);
        }
    } else {
        const int index = splitter->indexOf(thumbnailPane);
        QList<int> sizes = splitter->sizes();
        if (index >= 0 && index < sizes.size() && mScanThumbnailView_W > 0.0f) {
            const int total = std::accumulate(sizes.cbegin(), sizes.cend(), 0);
            sizes[index] = qRound(mScanThumbnailView_W);
            for (int i = 0; i < sizes.size(); ++i)
                if (i != index)
                    sizes[i] = std::max(0, total - sizes[index]) / std::max(1, int(sizes.size()) - 1);
            splitter->setSizes(sizes);
        }
        setCellSizeOfPreImageIBView();
    }
    if (pageNavigation && pageNavigation != _Scan_ContentView)
        pageNavigation->setVisible(!isHidden);
    if (fit)
        fit->setVisible(!isHidden);
    // The new cell size moves every thumbnail: the page on show stays in sight, once the
    // browser has laid them out again.
    perform::after(this, 0, [this] {
        if (mPreDisplayIndex >= 0)
            scrollToThumbnail(_Scan_PreImage_IBView, mPreDisplayIndex);
    });

    if (auto* slider = qobject_cast<QvSlider*>(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kZoomSliderTag))) {
        if (isHidden) {
            slider->setMaxValue(386.0);
            slider->setMinValue(39.0);
            slider->setAltIncrementValue(5.0);
            slider->setDoubleValue(mPreviewCellSize);
        } else {
            slider->setMaxValue(4.0);
            slider->setMinValue(1.0);
            slider->setAltIncrementValue(0.05);
            slider->setDoubleValue(mPreviewScale);
        }
        changeScale(slider);
    }
    QWidget* button = qobject_cast<QWidget*>(sender);
    if (!button)
        button = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kHidePreviewTag);
    if (button) {
        const QString text =
            VynLocalizedString(isHidden ? QStringLiteral("Tooltip_ShowPreview") : QStringLiteral("Tooltip_HidePreview"));
        button->setToolTip(text);
        button->setAccessibleName(text);
        // An image button shows its cell's tip, not the widget's.
        if (auto* cellButton = qobject_cast<QvCellButton*>(button))
            if (auto* cell = cellButton->cellAs<QvImageButtonCell>())
                cell->setToolTipString(text);
    }
    viewFrameDidChange(_Scan_ContentView);
}

void AppMainCntlr::showHideEditImage(QObject* sender)
{
    const QPointer<AppMainCntlr> self(this);
    const QPointer<QWidget> area = editingAreaView();
    const bool isShow = area && area->isHidden();
    showHideEditImageDisplay(sender, isShow, true);
    // The slide's loop may have seen this controller go.
    if (!self)
        return;
    if (!area || area->isHidden())
        cancelEditingImage();
    viewFrameDidChange(_Scan_ContentView);
}

void AppMainCntlr::showOutputWindow(QObject* sender)
{
    Q_UNUSED(sender);
    openSettingWindow({});
}

void AppMainCntlr::scrollWheelDidChange(const Notification& note)
{
    Q_UNUSED(note);
    PreviewBaseView* preview = previewView();
    auto* slider = qobject_cast<QvSlider*>(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kZoomSliderTag));
    if (!preview || !slider)
        return;
    const float scale = preview->scaleValue();
    slider->setDoubleValue(scale);
    // A page zoomed by the wheel is as sharp as one zoomed by the slider: the enlarged page
    // (made once) replaces the fitted one, at the same zoom.
    if (scale > 1.0f && !isPreviewPaneHidden() && !preview->isExpanded()) {
        createPreviewImage(mPreDisplayIndex, false);
        preview->setScaleValue(scale);
    }
    mPreviewScale = scale;
}
