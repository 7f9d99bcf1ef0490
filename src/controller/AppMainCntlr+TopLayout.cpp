// The top screen's three layouts (steps alone, both side by side, favourites alone) and
// the two split views' pane sizes, restored at launch and read back at quit.
#include "AppMainCntlr.h"

#include "DrawTypeView.h"
#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "PanelIBView.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEventLoop>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPointer>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kTabWidth = MainWindowViews::kHeaderHeight;
constexpr int kLayoutAnimationMs = 200;

// The frame-change notification of a view, as the desktop posts it.
const QString kViewFrameDidChangeNotification = QStringLiteral("NSViewFrameDidChangeNotification");

// Sets a pane's extent along the splitter, the other pane taking the rest.
void setFirstPaneExtent(QSplitter* splitter, int extent)
{
    if (!splitter || splitter->count() < 2)
        return;
    const bool across = splitter->orientation() == Qt::Horizontal;
    const int total = std::max(across ? splitter->width() : splitter->height(), extent + 1);
    splitter->setSizes({extent, std::max(total - extent - splitter->handleWidth(), 1)});
}

// A step pane's heights at its width, the browser's viewport as wide as without a
// scroller: the one that shows every panel, and those that show whole rows.
struct StepPaneRows {
    StepPaneRows(const QWidget* pane, const ImageBrowserView* browser) : mBrowser(browser)
    {
        const QSize viewport = browser->maximumViewportSize();
        mAround = pane->height() - viewport.height();
        mRows = browser->rowCountForWidth(viewport.width());
    }
    int heightOfRows(int rows) const { return mAround + mBrowser->heightOfRows(rows); }
    int heightShowingEveryPanel() const { return heightOfRows(mRows); }
    // The most whole rows a pane of that height shows: 0 where not even one.
    int rowsWithin(int height) const
    {
        int rows = mRows;
        while (rows > 0 && heightOfRows(rows) > height)
            --rows;
        return rows;
    }

private:
    const ImageBrowserView* mBrowser;
    int mAround = 0;
    int mRows = 0;
};

}  // namespace

int AppMainCntlr::favoritColumnWidth(qint32 jobPanelSizeType)
{
    switch (jobPanelSizeType) {
    case 0: return 266;
    case 1: return 336;
    case 2: return 410;
    default: return 0;
    }
}

void AppMainCntlr::moveViewsToFrames(const QList<QPair<QWidget*, QRect>>& moves, bool isAnime)
{
    if (!isAnime) {
        for (const auto& [view, frame] : moves)
            MainWindowViews::setFrame(view, frame);
        return;
    }
    QParallelAnimationGroup group;
    for (const auto& [view, frame] : moves) {
        auto* animation = new QPropertyAnimation(view, "geometry", &group);
        animation->setDuration(kLayoutAnimationMs);
        animation->setStartValue(view->geometry());
        // Shown no narrower than nothing on the way.
        animation->setEndValue(QRect(frame.topLeft(), frame.size().expandedTo(QSize(0, 0))));
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // Returns once the movement ended, as a blocking animation does; clicks and keys
    // wait until then.
    QEventLoop loop;
    QObject::connect(&group, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    group.start();
    // With nothing to move the group ends inside start(), before the loop could hear it.
    if (group.state() != QAbstractAnimation::Stopped)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (const auto& [view, frame] : moves)
        MainWindowViews::setFrame(view, frame);
}

void AppMainCntlr::updateMainTopDisplay(QObject* sender, bool isAnime)
{
    PanelIBView::hideFieldEditor();
    if (!isMainTopState() || !mViews)
        return;
    const AppModelPtr model = appModel();
    if (!model)
        return;
    QWidget* stepHeader = mViews->stepHeaderView();
    QWidget* favHeader = mViews->favoritHeaderView();
    QWidget* stepBase = mViews->stepScanBaseView();
    QWidget* favBase = mViews->favoritScanBaseView();
    QWidget* stepSub = mViews->stepScanSubView();
    QWidget* favSub = mViews->favoritScanSubView();
    if (!stepHeader || !favHeader || !stepBase || !favBase || !stepSub || !favSub || !_Top_ContentView)
        return;
    const auto postFrameChange = [this] {
        NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification, _Top_ContentView.data(), {});
    };
    // The step column's width changed: its panes hold whole rows and their selected
    // panels.
    const auto refitStepPanes = [this] {
        if (mIsStep1PaneFitted)
            fitStep1PaneToPanels();
        scrollStepPanesToSelection();
    };

    int oldType = 0;
    int newType = 0;
    const qint32 stored = model->mainTopDispType();
    if (sender) {
        const bool isStepButton = VynUtilsMethod::viewTag(sender) == MainWindowViews::StepHeaderButtonTag;
        oldType = stored;
        switch (stored) {
        case 0: newType = isStepButton ? 0 : 1; break;
        case 1: newType = isStepButton ? 0 : 2; break;
        default: newType = isStepButton ? 1 : 2; break;
        }
        if (newType == oldType) {
            postFrameChange();
            return;
        }
    } else {
        newType = stored;
        const bool stepShown = !stepSub->isHidden();
        const bool favShown = !favSub->isHidden();
        oldType = stepShown && !favShown ? 0 : !stepShown && favShown ? 2 : 1;
    }
    if (newType < 0 || newType > 2)
        newType = 2;  // as the button table counts any other stored value
    if (isAnime && !isValidAnimation())
        return;

    // In the top content view's own coordinates: x from 0.
    const int cw = _Top_ContentView->width();
    const int w = favoritColumnWidth(model->job_PanelSizeType());
    const auto framed = [](QWidget* view, int x, int width) {
        const QRect now = MainWindowViews::frameOf(view);
        return QRect(x, now.y(), width, now.height());
    };
    const auto xOf = [](QWidget* view) { return MainWindowViews::frameOf(view).x(); };
    // A column framed while the window was smaller than it keeps at least its tab, so that
    // the tab shows at the edge.
    const auto widthOf = [](QWidget* view) { return std::max(MainWindowViews::frameOf(view).width(), kTabWidth); };
    QRect stepHeaderEnd, favHeaderEnd, stepBaseEnd, favBaseEnd;
    switch (newType) {
    case 0:
        stepHeaderEnd = framed(stepHeader, oldType == 2 ? 0 : xOf(stepHeader), cw - kTabWidth);
        favHeaderEnd = framed(favHeader, cw - kTabWidth, widthOf(favHeader));
        stepBaseEnd = framed(stepBase, oldType == 2 ? 0 : xOf(stepBase), cw);
        favBaseEnd = framed(favBase, cw, widthOf(favBase));
        break;
    case 1:
        stepHeaderEnd = framed(stepHeader, 0, cw - w);
        favHeaderEnd = framed(favHeader, cw - w, w);
        stepBaseEnd = framed(stepBase, 0, cw - w);
        favBaseEnd = framed(favBase, cw - w, w);
        break;
    default:
        stepHeaderEnd = framed(stepHeader, kTabWidth - widthOf(stepHeader), widthOf(stepHeader));
        favHeaderEnd = framed(favHeader, kTabWidth, cw - kTabWidth);
        stepBaseEnd = framed(stepBase, -widthOf(stepBase), widthOf(stepBase));
        favBaseEnd = framed(favBase, 0, cw);
        break;
    }
    QList<QPair<QWidget*, QRect>> moves;
    for (const auto& [view, frame] : {qMakePair(stepHeader, stepHeaderEnd), qMakePair(favHeader, favHeaderEnd),
                                      qMakePair(stepBase, stepBaseEnd), qMakePair(favBase, favBaseEnd)})
        if (MainWindowViews::frameOf(view) != frame)
            moves << qMakePair(view, frame);

    if (newType == 1)
        (oldType == 2 ? stepSub : favSub)->show();
    moveViewsToFrames(moves, isAnime);
    if (newType == 0) {
        if (oldType == 2)
            stepSub->show();
        favSub->hide();
    } else if (newType == 2) {
        if (oldType == 0)
            favSub->show();
        stepSub->hide();
    }

    using M = MainWindowViews;
    const bool favFollows = newType == 2;
    M::setAutoresizingMask(stepHeader, favFollows ? M::NotSizable : M::WidthSizable);
    M::setAutoresizingMask(favHeader, favFollows ? M::WidthSizable : M::MinXMargin);
    M::setAutoresizingMask(stepBase, favFollows ? M::HeightSizable : M::WidthSizable | M::HeightSizable);
    M::setAutoresizingMask(favBase, favFollows ? M::WidthSizable | M::HeightSizable : M::MinXMargin | M::HeightSizable);

    if (QWidget* button = VynUtilsMethod::itemInViewFromTag(_Top_ContentView, M::StepHeaderButtonTag))
        button->setEnabled(newType != 0);
    if (QWidget* button = VynUtilsMethod::itemInViewFromTag(_Top_ContentView, M::FavoritHeaderButtonTag))
        button->setEnabled(newType != 2);
    model->setMainTopDispType(newType);
    postFrameChange();
    refitStepPanes();
}

void AppMainCntlr::applySplitSubViewSizes(double step1Height, double thumbnailWidth)
{
    mStep1SplitSubView_H = step1Height;
    mThumbnailSplitSubView_W = thumbnailWidth;
    if (!mViews)
        return;
    setFirstPaneExtent(mViews->stepSplitView(), int(std::lround(step1Height)));
    setFirstPaneExtent(mViews->scanSplitView(), int(std::lround(thumbnailWidth)));
}

void AppMainCntlr::fitStep1PaneToPanels()
{
    QSplitter* split = mViews ? mViews->stepSplitView() : nullptr;
    const ImageBrowserView* inputs = mViews ? mViews->inputBrowser() : nullptr;
    const ImageBrowserView* outputs = mViews ? mViews->outputBrowser() : nullptr;
    if (!split || split->count() < 2 || !inputs || !outputs || !split->isVisible())
        return;
    const QList<int> sizes = split->sizes();
    const int room = sizes.value(0) + sizes.value(1);
    const StepPaneRows pane1(split->widget(0), inputs);
    const StepPaneRows pane2(split->widget(1), outputs);
    const int need1 = pane1.heightShowingEveryPanel();
    const int need2 = pane2.heightShowingEveryPanel();
    if (room <= 0 || need1 <= 0 || need2 <= 0)
        return;
    int height = 0;
    if (need1 + need2 <= room) {
        height = std::min(std::max(int(kStep1PaneDefaultHeight), need1), room - need2);
    } else if (const int rows2 = pane2.rowsWithin(room - need1); rows2 > 0) {
        // Every scan setting, and the outputs in whole rows; the spare height lies below
        // the settings' last row, where it cuts nothing.
        height = room - pane2.heightOfRows(rows2);
    } else if (const int rows1 = pane1.rowsWithin(room - need2); rows1 > 0) {
        height = pane1.heightOfRows(rows1);
    } else {
        // Neither shows all: each as many whole rows as its share of the room holds.
        height = pane1.heightOfRows(std::max(1, pane1.rowsWithin(int(qint64(room) * need1 / (need1 + need2)))));
    }
    constexpr int least = MainWindowViews::kStepPaneMinHeight;
    height = std::max(std::min(height, room - least), least);
    if (height == sizes.value(0))
        return;
    setFirstPaneExtent(split, height);
    mStep1SplitSubView_H = split->sizes().value(0, height);
}

void AppMainCntlr::scrollStepPanesToSelection()
{
    if (!mViews)
        return;
    for (PanelIBView* browser : {mViews->inputBrowser(), mViews->outputBrowser()}) {
        if (!browser || !browser->isVisible())
            continue;
        const QPointer<PanelIBView> view(browser);
        const auto scroll = [view] {
            if (!view)
                return;
            const IndexSet selected = view->cellSelectionIndexes();
            if (!selected.isEmpty())
                view->scrollItemToWholeRows(selected.first());
        };
        scroll();
        // Again once a scroller that came or went has narrowed or widened the rows.
        QTimer::singleShot(0, browser, scroll);
    }
}

double AppMainCntlr::step1SplitSubViewHeight() const
{
    return mStep1SplitSubView_H;
}

double AppMainCntlr::thumbnailSplitSubViewWidth() const
{
    return mThumbnailSplitSubView_W;
}

void AppMainCntlr::followSplitViewDividers()
{
    if (!mViews)
        return;
    // The user's divider moves are what the quit stores; a pane size set by code is
    // already held.
    if (QSplitter* split = mViews->stepSplitView())
        connect(split, &QSplitter::splitterMoved, this, [this, split] {
            mStep1SplitSubView_H = split->sizes().value(0, int(mStep1SplitSubView_H));
            mIsStep1PaneFitted = false;
        });
    if (QSplitter* split = mViews->scanSplitView())
        connect(split, &QSplitter::splitterMoved, this, [this, split] {
            QList<int> sizes = split->sizes();
            if (sizes.size() < 2)
                return;
            // Beside the preview the thumbnails take at most 414 points; alone they fill
            // the screen.
            const QWidget* preview = mViews->previewSplitSubView();
            if (preview && !preview->isHidden() && sizes.at(0) > MainWindowViews::kThumbnailPaneMaxWidth) {
                sizes[1] += sizes.at(0) - MainWindowViews::kThumbnailPaneMaxWidth;
                sizes[0] = MainWindowViews::kThumbnailPaneMaxWidth;
                split->setSizes(sizes);
            }
            if (preview && !preview->isHidden())
                mThumbnailSplitSubView_W = sizes.at(0);
        });
    connect(mViews, &MainWindowViews::pageBrowserResized, this, [this] { setCellSizeOfPreImageIBView(); });
}
