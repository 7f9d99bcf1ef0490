// The application's window class and its window-modal facility: dialogs over a parent
// whose content an event-swallowing shield covers, fades in and out, a close block.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QvWindow : public QWidget {
    Q_OBJECT
public:
    using CompleteBlock = std::function<void()>;
    static constexpr int kFadeDurationMs = 250;

    explicit QvWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~QvWindow() override;

    // Opens window window-modal over parent (or plainly, without a parent): the parent is
    // brought up, shielded, and holds window in its modal list. Animated, window fades in
    // (blocking for the fade) and a QvWindow keeps completeBlock to run once after its
    // fade-out; not animated, it is shown at once and the block is dropped. fromFrame is
    // not used.
    static void beginModalWindow(QWidget* window, QvWindow* parent, bool isAnimate, const QRect& fromFrame = QRect(),
                                 CompleteBlock completeBlock = {});
    // Takes window off its parent's list and the shield (the shield goes with the last
    // dialog). With orderOut it fades out and then runs its block; without, it stays on
    // screen for the caller to remove.
    static void endModalWindow(QWidget* window, bool orderOut);
    static void endModalWindow(QWidget* window);
    // A free-standing window, faded in (keeping the block) or shown at once.
    static void beginOpenWindow(QWidget* window, bool isAnimate, CompleteBlock completeBlock = {});
    static void endCloseWindow(QWidget* window);

    // The QvWindow whose modal list holds window, or null.
    static QvWindow* behindWindow(const QWidget* window);
    // The shield over window, or null.
    static QWidget* shieldWindow(const QWidget* window);
    // Covers window with a new shield. The window manager's frame cannot be covered, so
    // both forms cover the content; a shielded QvWindow refuses the frame's close button.
    static void setShieldWindow(QWidget* window, bool includeFrame);
    static void removeShieldWindow(QWidget* window);

    // Whether window opacity shows on this desktop (a compositor runs); fades are done
    // at once where it does not.
    static bool isWindowOpacitySupported();
    // The quit command's key: it passes through shields, so that a quit asked during a
    // scan gets the application's answer.
    static QKeySequence quitKeySequence();
    // The same answer for a platform plug-in name, given whether an X11 compositor runs.
    static bool isWindowOpacitySupported(const QString& platformName, bool x11CompositorRunning);

    void setShieldWindow(bool includeFrame);  // unless the window has one already
    QWidget* shieldWindow() const;
    void removeShieldWindow();

    void setModalWindow(QWidget* window);
    void clearModalWindow(QWidget* window);
    QList<QWidget*> modalWindows() const;

    bool isValidClose() const { return mIsValidClose; }
    void setIsValidClose(bool isValidClose) { mIsValidClose = isValidClose; }
    qreal baseAlpha() const { return mBaseAlpha; }
    void setBaseAlpha(qreal baseAlpha) { mBaseAlpha = baseAlpha; }

    const CompleteBlock& windowCloseCompleteBlock() const { return mWindowCloseCompleteBlock; }
    void setWindowCloseCompleteBlock(CompleteBlock block) { mWindowCloseCompleteBlock = std::move(block); }
    // Runs the block, if any, and clears it.
    void exeWindowCloseCompleteBlock();
    // Hands the block over and clears it (a fade-out keeps the block of its own close).
    CompleteBlock takeWindowCloseCompleteBlock();

    // The setting popover answers true: dialogs over it forbid its closing meanwhile, and
    // a click on the shield under it asks it to resign.
    virtual bool isPopoverWindow() const { return false; }
    // Flat windows fade in to their base alpha instead of full opacity.
    virtual bool isFlatWindow() const { return false; }
    virtual void resignKeyWindow() {}

protected:
    bool event(QEvent* event) override;

private:
    void modalWindowDestroyed(QObject* window);
    QWidget* topModalWindow() const;

    QList<QPointer<QWidget>> mModalWindows;
    bool mIsValidClose = false;
    qreal mBaseAlpha = 1.0;
    CompleteBlock mWindowCloseCompleteBlock;
};
