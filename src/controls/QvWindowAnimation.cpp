#include "QvWindowAnimation.h"

#include "Perform.h"

#include <QEventLoop>
#include <QPropertyAnimation>

namespace {

// Each fade of a window takes a new number, so that the end handling of an older fade
// (a dialog closed and opened again at once) leaves the newer state alone.
constexpr char kFadeGenerationProperty[] = "_vyn_fadeGeneration";

quint64 nextGeneration(QWidget* window)
{
    const quint64 next = window->property(kFadeGenerationProperty).toULongLong() + 1;
    window->setProperty(kFadeGenerationProperty, next);
    return next;
}

}  // namespace

QvWindowAnimation::QvWindowAnimation(Key, QWidget* window)
    : mWindow(window)
{
}

void QvWindowAnimation::fade(QWidget* window, bool isFadeIn)
{
    auto animation = std::make_shared<QvWindowAnimation>(Key(), window);
    if (isFadeIn)
        animation->showWindowFrame();
    else
        animation->closeWindowFrame();
}

void QvWindowAnimation::showWindowFrame()
{
    fadeInOutWindow(true);
}

void QvWindowAnimation::closeWindowFrame()
{
    fadeInOutWindow(false);
}

qreal QvWindowAnimation::targetAlpha() const
{
    auto* qv = qobject_cast<QvWindow*>(mWindow.data());
    return qv && qv->isFlatWindow() ? qv->baseAlpha() : 1.0;
}

bool QvWindowAnimation::isLatestFade() const
{
    return mWindow && mWindow->property(kFadeGenerationProperty).toULongLong() == mGeneration;
}

void QvWindowAnimation::fadeInOutWindow(bool isFadeIn)
{
    QWidget* window = mWindow;
    if (!window)
        return;
    mIsFadeInMode = isFadeIn;
    mGeneration = nextGeneration(window);
    const qreal target = targetAlpha();
    // The block belongs to this close, whatever a later open stores in the window.
    if (!isFadeIn)
        if (auto* qv = qobject_cast<QvWindow*>(window))
            mCloseBlock = qv->takeWindowCloseCompleteBlock();

    // A window that is not on screen has nothing to fade out.
    const bool shows = isFadeIn || window->isVisible();
    if (shows) {
        window->setWindowOpacity(isFadeIn ? 0.0 : target);
        window->show();
        window->raise();
    }
    if (shows && QvWindow::isWindowOpacitySupported()) {
        QPropertyAnimation animation(window, "windowOpacity");
        animation.setDuration(QvWindow::kFadeDurationMs);
        animation.setStartValue(isFadeIn ? 0.0 : target);
        animation.setEndValue(isFadeIn ? target : 0.0);
        QEventLoop loop;
        QObject::connect(&animation, &QAbstractAnimation::stateChanged, &loop,
                         [&loop](QAbstractAnimation::State state) {
                             if (state == QAbstractAnimation::Stopped)
                                 loop.quit();
                         });
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        // The fade blocks its caller; meanwhile no user input is taken and default-mode
        // steps wait, as in any modal loop.
        perform::ModalScope modal;
        animation.start();
        if (animation.state() == QAbstractAnimation::Running)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else if (shows && mWindow) {
        mWindow->setWindowOpacity(isFadeIn ? target : 0.0);
    }
    animationDidEnd();
}

void QvWindowAnimation::animationDidEnd()
{
    // Deferred in every mode, so it also runs inside an alert or a mouse-tracking loop.
    perform::after(this, 0, [self = shared_from_this()] { self->animationDidEndByPerform(); }, perform::AllModes);
}

void QvWindowAnimation::animationDidEndByPerform()
{
    const bool latest = isLatestFade();
    if (mIsFadeInMode) {
        if (latest && mWindow->isVisible()) {
            mWindow->setWindowOpacity(targetAlpha());
            mWindow->raise();
            mWindow->activateWindow();
        }
        return;
    }
    if (latest) {
        mWindow->hide();
        mWindow->setWindowOpacity(1.0);
    }
    if (mCloseBlock) {
        QPointer<QWidget> window = mWindow;
        perform::after(this, 0, [window, block = std::move(mCloseBlock)] {
            // A window destroyed before its close completed drops the block.
            if (window)
                block();
        }, perform::AllModes);
        mCloseBlock = nullptr;
    }
}
