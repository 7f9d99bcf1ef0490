// The frame-change layout: the main window's rows are placed from the current frames
// whenever a view's frame changes, so that titles of any length fit and nothing overlaps;
// the preview keeps its fit size and the corner patch between its scrollers.
#include "AppMainCntlr.h"

#include "MainWindowViews.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlainPreviewView.h"
#include "QvColoedView.h"
#include "QV_Func.h"
#include "QvScroller.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <mutex>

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

// Until the window manager has framed the window its frame is guessed, a title bar and
// thin borders on the large side: rather a little too small at first than off the screen.
const QMargins kEstimatedFrameMargins(6, 32, 6, 6);

// The main window's shows, and the first exposure of its surface: by then the window
// manager has put its frame around it (it does so before it maps the window).
class MainWindowShowWatcher : public QObject {
public:
    MainWindowShowWatcher(QWidget* window, std::function<void()> shown, std::function<void()> exposed)
        : QObject(window), mWindow(window), mShown(std::move(shown)), mExposed(std::move(exposed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == mWindow && event->type() == QEvent::Show) {
            QWindow* handle = mWindow->windowHandle();
            if (handle && handle != mHandle) {
                mHandle = handle;
                handle->installEventFilter(this);
            }
            mShown();
        } else if (watched == mHandle && event->type() == QEvent::Expose && mHandle->isExposed() && !mIsExposed) {
            // A busy window manager may show the window before it frames it: the frame then
            // counts once it is there (the window moves into it), or after a while without one.
            // Only X has window managers that frame it later.
            mIsExposed = true;
            if (isFramed() || QGuiApplication::platformName() != QLatin1String("xcb"))
                framed();
            else
                QTimer::singleShot(kFrameWaitMs, this, [this] { framed(); });
        } else if (watched == mHandle && mIsExposed && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            // Qt learns the frame with the move that follows; the check is after it.
            QTimer::singleShot(0, this, [this] {
                if (isFramed())
                    framed();
            });
        }
        return false;
    }

private:
    static constexpr int kFrameWaitMs = 1500;

    bool isFramed() const { return mWindow->frameGeometry() != mWindow->geometry(); }

    void framed()
    {
        if (mIsFramed)
            return;
        mIsFramed = true;
        if (mHandle)
            mHandle->removeEventFilter(this);
        mExposed();
    }

    QWidget* mWindow;
    QPointer<QWindow> mHandle;
    std::function<void()> mShown;
    std::function<void()> mExposed;
    bool mIsExposed = false;
    bool mIsFramed = false;
};

// The main window's state changes, told to the controller.
class MainWindowStateWatcher : public QObject {
public:
    MainWindowStateWatcher(QWidget* window, std::function<void()> changed)
        : QObject(window), mWindow(window), mChanged(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == mWindow && event->type() == QEvent::WindowStateChange)
            mChanged();
        return false;
    }

private:
    QWidget* mWindow;
    std::function<void()> mChanged;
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

// ---- The main window on its screen ----

void AppMainCntlr::watchMainWindowShown()
{
    QvWindow* window = _MainWindow;
    static const QString name = QStringLiteral("mainWindowShowWatcher");
    if (!window || window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* watcher = new MainWindowShowWatcher(
        window, [this] { mIsMainWindowEverShown = true; },
        [this] {
            mIsMainWindowFramed = true;
            QvWindow* window = _MainWindow;
            // Maximised as it was left: its normal frame is placed once it leaves that state.
            if (window && window->isMaximized())
                return showDueNavigation();
            // Placed before it had a frame, with a guess of one: placed again with the real
            // frame, to the pixel where it was left. The window manager may have moved it
            // meanwhile (a busy one places it first at its own choice), never resized it, so a
            // window of another size was resized by someone else and is only kept on screen.
            if (window && !mMainWindowLaunchFrame.isNull()) {
                if (window->size() != mMainWindowPlacedFrame.size())
                    QV_Func::windowPositionAdjustment(window, nullptr, QV_Func::AlignNone, mainWindowFrameMargins());
                else
                    placeMainWindowOnScreen();
            }
            // Placed with its true frame: from now on the window is where the user puts it.
            mMainWindowLaunchFrame = QRect();
            showDueNavigation();
        });
    watcher->setObjectName(name);
    // Maximised at the launch, it has its normal frame to take once it leaves that state.
    window->installEventFilter(new MainWindowStateWatcher(window, [this] {
        QvWindow* window = _MainWindow;
        if (!window || window->isMaximized() || window->isFullScreen() || window->isMinimized())
            return;
        if (mIsMainWindowFramed && !mMainWindowLaunchFrame.isNull()) {
            placeMainWindowOnScreen();
            mMainWindowLaunchFrame = QRect();
        }
    }));
}

QRect AppMainCntlr::mainWindowNormalFrame() const
{
    const QWidget* window = _MainWindow;
    if (!window)
        return QRect();
    if (!window->isMaximized() && !window->isFullScreen())
        return window->geometry();
    // Never shown normal since the launch: where it was left last time.
    if (!mMainWindowLaunchFrame.isNull())
        return mMainWindowLaunchFrame;
    return window->normalGeometry();
}

void AppMainCntlr::showDueNavigation()
{
    if (!mIsNavigationDue)
        return;
    const QWidget* window = _MainWindow;
    if (!window || !window->isVisible() || !mIsMainWindowFramed
        || (!mMainWindowLaunchFrame.isNull() && !window->isMaximized()))
        return;
    mIsNavigationDue = false;
    // A scan begun meanwhile: the navigation is for the top screen, and comes next time.
    if (appState() != AppState::MainTop)
        return;
    if (showVynNavigation())
        UserDefaults::standard().setObject(IsShowedNavigationKey, true);
}

QMargins AppMainCntlr::mainWindowFrameMargins() const
{
    const QWidget* window = _MainWindow;
    if (!window)
        return QMargins();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // Without a frame before the exposure, the window manager has not framed it yet.
    return mIsMainWindowFramed || !margins.isNull() ? margins : kEstimatedFrameMargins;
}

void AppMainCntlr::placeMainWindowOnScreen()
{
    QvWindow* window = _MainWindow;
    if (!window || mMainWindowLaunchFrame.isNull())
        return;
    const QMargins frame = mainWindowFrameMargins();
    QScreen* screen = QGuiApplication::screenAt(mMainWindowLaunchFrame.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // On a screen smaller than the least size, the window is as large as fits.
    QSize least(kMainWindowMinWidth, kMainWindowMinHeight);
    if (screen)
        least = least.boundedTo(screen->availableGeometry().size().shrunkBy(frame)).expandedTo(QSize(1, 1));
    window->setMinimumSize(least);
    {
        std::lock_guard<std::mutex> g(mFieldLock);
        mMainWindowMinSize = QSizeF(least);
    }
    // Set once, where it goes: a move and a resize after it would each reach the window
    // manager.
    const QRect asked(mMainWindowLaunchFrame.topLeft(),
                      mMainWindowLaunchFrame.size().expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
    QRect placed = QV_Func::adjustedWindowGeometry(
        window, asked, nullptr, mIsMainWindowLaunchCentred ? QV_Func::AlignCenter : QV_Func::AlignNone, frame);
    if (placed.isNull())
        placed = asked;
    placed.setSize(placed.size().expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
    if (window->geometry() != placed)
        window->setGeometry(placed);
    mMainWindowPlacedFrame = window->geometry();
}
