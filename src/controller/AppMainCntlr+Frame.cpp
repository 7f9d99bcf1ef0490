// The frame-change layout: the main window's rows are placed from the current frames
// whenever a view's frame changes, so that titles of any length fit and nothing overlaps;
// the preview keeps its fit size and the corner patch between its scrollers.
#include "AppMainCntlr.h"

#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlainPreviewView.h"
#include "QvColoedView.h"
#include "QvScroller.h"
#include "VynUtilsMethod.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QWidget>

namespace {

constexpr int kCornerSide = 9;

const QString kViewFrameDidChangeNotification = QStringLiteral("NSViewFrameDidChangeNotification");

// Qt tells of a frame change by a resize event; the views the layout depends on report
// theirs once the view has taken its new size.
class FrameChangeWatcher : public QObject {
public:
    FrameChangeWatcher(AppMainCntlr* cntlr, QObject* parent) : QObject(parent), mCntlr(cntlr) {}

    void watch(QWidget* view)
    {
        if (view)
            view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            // The first resize of a view not yet on screen is its placing, not a change;
            // the rows place themselves then.
            auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->oldSize().isValid() && resize->size() != resize->oldSize())
                mCntlr->viewFrameDidChange(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    AppMainCntlr* mCntlr;
};

bool isViewOrAncestorOf(const QWidget* view, const QWidget* target)
{
    return view && target && (view == target || view->isAncestorOf(target));
}

}  // namespace

void AppMainCntlr::setUpFrameChangeLayout()
{
    if (!mViews)
        return;
    auto* watcher = new FrameChangeWatcher(this, this);
    // The top content view's change is heard once its columns have followed it.
    connect(mViews, &MainWindowViews::topContentResized, this, [this] { viewFrameDidChange(_Top_ContentView); });
    for (QWidget* view : {_Scan_ContentView.data(), mViews->stepScanSubView(),
                          mViews->stepScanRow(), mViews->favoritScanSubView()})
        watcher->watch(view);
    for (QWidget* row : mViews->stepPaneRows())
        watcher->watch(row);
    if (QSplitter* split = mViews->stepSplitView())
        for (int i = 0; i < split->count(); ++i)
            watcher->watch(split->widget(i));
    // The preview tells of its size once its scrollers are laid out for it.
    if (PlainPreviewView* preview = mViews->previewView()) {
        connect(preview, &PreviewBaseView::sizeChanged, this, [this, preview] { viewFrameDidChange(preview); });
        NotificationCenter::defaultCenter().addObserver(
            this, QvScroller::ScrollerHideDidChange, static_cast<QAbstractScrollArea*>(preview), [this, preview](const Notification&) {
                viewFrameDidChange(preview->viewport());
            });
    }
    // The layout changes post their own frame change: the top layouts with the top content
    // view, the editing area with the scan screen.
    NotificationCenter::defaultCenter().addObserver(
        this, kViewFrameDidChangeNotification, nullptr, [this](const Notification& note) {
            for (QWidget* view : {_Top_ContentView.data(), _Scan_ContentView.data()})
                if (view && note.object == static_cast<const void*>(view))
                    viewFrameDidChange(view);
        });
}

void AppMainCntlr::setUpCornerView()
{
    PreviewBaseView* preview = mViews ? mViews->previewView() : nullptr;
    if (!preview || mCornerView)
        return;
    auto* corner = new QvColoedView(preview);
    corner->setObjectName(QStringLiteral("cornerView"));
    constexpr qreal grey = 215.0 / 255.0;
    corner->setColor(VynUtilsMethod::colorWithDeviceWithComp({grey, grey, grey, 1.0}));
    corner->setGeometry(0, 0, kCornerSide, kCornerSide);
    setCornerView(corner);
    placeCornerView(preview);
    updateCornerViewShown(preview);
}

void AppMainCntlr::placeCornerView(QAbstractScrollArea* scrollView)
{
    QWidget* corner = mCornerView;
    if (!corner || !scrollView)
        return;
    corner->move(scrollView->width() - kCornerSide, scrollView->height() - kCornerSide);
    // Over the scrollers' containers, which the scroll area made before it.
    corner->raise();
}

void AppMainCntlr::updateCornerViewShown(QAbstractScrollArea* scrollView)
{
    QWidget* corner = mCornerView;
    if (!corner || !scrollView)
        return;
    const auto shown = [scrollView](const QScrollBar* bar) { return bar && bar->isVisibleTo(scrollView); };
    const bool anyShown = shown(scrollView->horizontalScrollBar()) || shown(scrollView->verticalScrollBar());
    if (corner->isHidden() == anyShown)
        corner->setVisible(anyShown);
}

void AppMainCntlr::viewFrameDidChange(QWidget* view)
{
    if (!mViews || !view)
        return;
    if (isMainTopState()) {
        // Resizing the window while the first-run navigation shows ends it; the shield goes
        // once the resize that told of it is over.
        if (mDarkShieldView && view == mDarkShieldView.data() && !mBalloons.isEmpty()) {
            perform::after(this, 0, [this] { hideVynNavigation(); }, perform::AllModes);
            return;
        }
        // The observer hears every watched view; only the top screen's own frame and those
        // around it move its rows.
        if (!isViewOrAncestorOf(view, _Top_ContentView))
            return;
        mViews->layoutTopScreen();
        return;
    }

    PlainPreviewView* preview = mViews->previewView();
    if (preview) {
        if (view == preview)
            placeCornerView(preview);
        if (view == preview || view == preview->viewport())
            updateCornerViewShown(preview);
    }
    // The preview is its own scroll area: at fit (1.0) its page area is the area's size, set
    // by the view itself on each resize; above fit it keeps its size.
    // The screen's views are shown in the window's content view, which then holds them in
    // place of the outlet.
    const QWidget* row = mViews->scanButtonRow();
    if (_Scan_ContentView && (isViewOrAncestorOf(view, _Scan_ContentView) || (row && view->isAncestorOf(row)))) {
        mViews->layoutScanHeaderRow();
        mViews->layoutScanButtonRow();
    }
    setCellSizeOfPreImageIBView();
}
