#include "QvWindow.h"

#include "QvWindowAnimation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <vector>

#ifdef VYN_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// Every QvWindow in the order made, for behindWindow (main thread only).
std::vector<QvWindow*>& registry()
{
    static std::vector<QvWindow*> windows;
    return windows;
}

// The part of a window a shield covers: all of it but its menu bar, which stays usable
// as an application menu does while a dialog is open (its items check the state).
QRect shieldedRect(const QWidget* window)
{
    QRect r = window->rect();
    if (const QLayout* layout = window->layout())
        if (const QWidget* bar = layout->menuBar(); bar && bar->isVisible())
            r.setTop(std::max(r.top(), bar->geometry().bottom() + 1));
    return r;
}

// The quit command reaches the application in every state; it answers itself.
bool isQuitShortcut(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    return pressed.matches(QvWindow::quitKeySequence()) == QKeySequence::ExactMatch;
}

// A child widget over the content of its window that paints nothing and swallows mouse,
// wheel and key input. A child rather than a top-level window: a transparent top-level
// window shows black where no compositor runs.
class QvShieldView : public QWidget {
public:
    explicit QvShieldView(QWidget* window)
        : QWidget(window)
        , mPreviousFocus(window->focusWidget())
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(shieldedRect(window));
        window->installEventFilter(this);
        show();
        raise();
        // Keys sent to the window go to its focus widget: make that the shield.
        setFocus(Qt::OtherFocusReason);
    }

    bool isRemoved() const { return mRemoved; }

    void dismiss()
    {
        mRemoved = true;
        if (QWidget* window = parentWidget()) {
            window->removeEventFilter(this);
            if (mPreviousFocus && mPreviousFocus->window() == window)
                mPreviousFocus->setFocus(Qt::OtherFocusReason);
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);
        clearFocus();
        hide();
        // Later: the click being handled may be the shield's own.
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && !mRemoved) {
            switch (event->type()) {
            case QEvent::Resize:
            case QEvent::LayoutRequest: setGeometry(shieldedRect(parentWidget())); break;
            case QEvent::ChildAdded:
            case QEvent::ChildPolished:
                // Children made after the shield would stack above it.
                QMetaObject::invokeMethod(this, [this] { if (!mRemoved) raise(); }, Qt::QueuedConnection);
                break;
            default: break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    bool event(QEvent* event) override
    {
        if (isQuitShortcut(event)) {
            event->ignore();
            return true;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:  // accepted, so no shortcut of the window fires
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
            event->accept();
            return true;
        case QEvent::MouseButtonPress:
            event->accept();
            clicked();
            return true;
        default: return QWidget::event(event);
        }
    }

    bool focusNextPrevChild(bool) override { return false; }

private:
    // A click beside the setting popover asks it to resign, when it may close.
    void clicked()
    {
        auto* window = qobject_cast<QvWindow*>(parentWidget());
        if (!window || mRemoved)
            return;
        const QList<QWidget*> dialogs = window->modalWindows();
        auto* popover = dialogs.isEmpty() ? nullptr : qobject_cast<QvWindow*>(dialogs.first());
        if (popover && popover->isPopoverWindow() && popover->isValidClose())
            popover->resignKeyWindow();
    }

    QPointer<QWidget> mPreviousFocus;
    bool mRemoved = false;
};

QvShieldView* shieldOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (QObject* child : window->children()) {
        auto* shield = dynamic_cast<QvShieldView*>(child);
        if (shield && !shield->isRemoved())
            return shield;
    }
    return nullptr;
}

// Keeps a dialog above its parent through the window manager's transient-for link;
// ownership stays with whoever made the dialog.
void setTransientParent(QWidget* window, QWidget* parent)
{
    window->winId();
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    QWindow* parentHandle = nullptr;
    if (parent) {
        parent->window()->winId();
        parentHandle = parent->window()->windowHandle();
    }
    handle->setTransientParent(parentHandle);
}

void bringUp(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

#ifdef VYN_HAVE_XCB
bool x11CompositorRunning()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const int screens = xcb_setup_roots_length(xcb_get_setup(c));
    for (int i = 0; i < screens; ++i) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(i);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            continue;
        const xcb_atom_t a = atom->atom;
        free(atom);
        if (a == XCB_NONE)
            continue;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        free(owner);
        if (owned)
            return true;
    }
    return false;
}
#endif

}  // namespace

QvWindow::QvWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window)
{
    registry().push_back(this);
}

QvWindow::~QvWindow()
{
    auto& windows = registry();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // The block is dropped unrun: the window it belongs to never closed.
    mWindowCloseCompleteBlock = nullptr;
    // Dialogs owned by this window are destroyed after this part of it is gone; their
    // end must not reach it then.
    for (const QPointer<QWidget>& w : std::as_const(mModalWindows))
        if (w)
            disconnect(w.data(), &QObject::destroyed, this, &QvWindow::modalWindowDestroyed);
    mModalWindows.clear();
}

void QvWindow::beginModalWindow(QWidget* window, QvWindow* parent, bool isAnimate, const QRect& fromFrame,
                                CompleteBlock completeBlock)
{
    Q_UNUSED(fromFrame);
    if (!window)
        return;
    window->update();
    if (parent) {
        if (parent->isPopoverWindow())
            parent->setIsValidClose(false);
        if (parent->isMinimized())
            parent->showNormal();
        parent->raise();
        parent->activateWindow();
        parent->setShieldWindow(true);
        parent->setModalWindow(window);
        setTransientParent(window, parent);
    }
    if (isAnimate) {
        if (auto* qv = qobject_cast<QvWindow*>(window))
            qv->setWindowCloseCompleteBlock(std::move(completeBlock));
        QvWindowAnimation::fade(window, true);
    } else {
        bringUp(window);
    }
}

void QvWindow::endModalWindow(QWidget* window, bool orderOut)
{
    if (!window)
        return;
    if (QvWindow* parent = behindWindow(window)) {
        parent->clearModalWindow(window);
        setTransientParent(window, nullptr);
        if (parent->mModalWindows.isEmpty())
            parent->removeShieldWindow();
        // Either way the dialog is over: a popover held only by it may close again.
        if (parent->isPopoverWindow() && parent->mModalWindows.isEmpty())
            parent->setIsValidClose(true);
        if (!orderOut)
            return;
    }
    if (orderOut)
        QvWindowAnimation::fade(window, false);
}

void QvWindow::endModalWindow(QWidget* window)
{
    endModalWindow(window, true);
}

void QvWindow::beginOpenWindow(QWidget* window, bool isAnimate, CompleteBlock completeBlock)
{
    if (!window)
        return;
    window->update();
    if (isAnimate) {
        if (auto* qv = qobject_cast<QvWindow*>(window))
            qv->setWindowCloseCompleteBlock(std::move(completeBlock));
        QvWindowAnimation::fade(window, true);
    } else {
        bringUp(window);
    }
}

void QvWindow::endCloseWindow(QWidget* window)
{
    if (window)
        QvWindowAnimation::fade(window, false);
}

QvWindow* QvWindow::behindWindow(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (QvWindow* candidate : registry())
        for (const QPointer<QWidget>& dialog : candidate->mModalWindows)
            if (dialog == window)
                return candidate;
    return nullptr;
}

QWidget* QvWindow::shieldWindow(const QWidget* window)
{
    return shieldOf(window);
}

void QvWindow::setShieldWindow(QWidget* window, bool includeFrame)
{
    Q_UNUSED(includeFrame);
    if (window)
        new QvShieldView(window);
}

void QvWindow::removeShieldWindow(QWidget* window)
{
    if (QvShieldView* shield = shieldOf(window))
        shield->dismiss();
}

QKeySequence QvWindow::quitKeySequence()
{
    // Some platforms (offscreen among them) bind no key to Quit.
    const QList<QKeySequence> bound = QKeySequence::keyBindings(QKeySequence::Quit);
    return bound.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : bound.first();
}

bool QvWindow::isWindowOpacitySupported()
{
    const QString platform = QGuiApplication::platformName();
    bool compositor = false;
#ifdef VYN_HAVE_XCB
    if (platform == QLatin1String("xcb"))
        compositor = x11CompositorRunning();
#endif
    return isWindowOpacitySupported(platform, compositor);
}

bool QvWindow::isWindowOpacitySupported(const QString& platformName, bool x11CompositorRunning)
{
    // Offscreen keeps opacity as a value and shows nothing, so it takes the same timings
    // as a composited desktop. Qt's Wayland plug-in ignores window opacity although the
    // desktop composites: a fade there would only block its caller.
    if (platformName == QLatin1String("offscreen"))
        return true;
    if (platformName == QLatin1String("xcb"))
        return x11CompositorRunning;
    return false;
}

void QvWindow::setShieldWindow(bool includeFrame)
{
    if (!shieldOf(this))
        setShieldWindow(this, includeFrame);
}

QWidget* QvWindow::shieldWindow() const
{
    return shieldOf(this);
}

void QvWindow::removeShieldWindow()
{
    removeShieldWindow(this);
}

void QvWindow::setModalWindow(QWidget* window)
{
    if (!window || mModalWindows.contains(window))
        return;
    mModalWindows.append(window);
    connect(window, &QObject::destroyed, this, &QvWindow::modalWindowDestroyed);
}

void QvWindow::clearModalWindow(QWidget* window)
{
    if (!window)
        return;
    mModalWindows.removeAll(window);
    disconnect(window, &QObject::destroyed, this, &QvWindow::modalWindowDestroyed);
}

QList<QWidget*> QvWindow::modalWindows() const
{
    QList<QWidget*> list;
    for (const QPointer<QWidget>& w : mModalWindows)
        if (w)
            list << w.data();
    return list;
}

void QvWindow::exeWindowCloseCompleteBlock()
{
    CompleteBlock block = takeWindowCloseCompleteBlock();
    if (block)
        block();
}

QvWindow::CompleteBlock QvWindow::takeWindowCloseCompleteBlock()
{
    CompleteBlock block = std::move(mWindowCloseCompleteBlock);
    mWindowCloseCompleteBlock = nullptr;
    return block;
}

void QvWindow::modalWindowDestroyed(QObject* window)
{
    // A dialog destroyed without its end must not leave this window locked for good.
    mModalWindows.removeIf([window](const QPointer<QWidget>& w) { return !w || w.data() == window; });
    if (mModalWindows.isEmpty()) {
        removeShieldWindow();
        if (isPopoverWindow())
            setIsValidClose(true);
    }
}

QWidget* QvWindow::topModalWindow() const
{
    for (auto it = mModalWindows.crbegin(); it != mModalWindows.crend(); ++it)
        if (*it && (*it)->isVisible())
            return it->data();
    return nullptr;
}

bool QvWindow::event(QEvent* event)
{
    if (!shieldOf(this))
        return QWidget::event(event);
    if (isQuitShortcut(event)) {
        event->ignore();
        return true;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        event->accept();
        return true;
    case QEvent::Close:
        // The frame's close button; the program's own close() still works.
        if (event->spontaneous()) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::WindowActivate:
        // A shielded window does not keep key status: hand it to the front dialog.
        if (QWidget* dialog = topModalWindow()) {
            QPointer<QWidget> target(dialog);
            QMetaObject::invokeMethod(this, [target] {
                if (target && target->isVisible()) {
                    target->raise();
                    target->activateWindow();
                }
            }, Qt::QueuedConnection);
        }
        break;
    default: break;
    }
    return QWidget::event(event);
}
