// One fade of a window in or out over a fixed time, blocking while it runs; its end
// handling is a main-thread step that also runs inside modal loops.
#pragma once

#include "QvWindow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QvWindowAnimation : public std::enable_shared_from_this<QvWindowAnimation> {
    struct Key {
        explicit Key() = default;
    };

public:
    // Made by fade() only: the animation owns itself until its end handling has run.
    QvWindowAnimation(Key, QWidget* window);

    static void fade(QWidget* window, bool isFadeIn);

    void showWindowFrame();
    void closeWindowFrame();
    void fadeInOutWindow(bool isFadeIn);
    void animationDidEnd();
    void animationDidEndByPerform();

    bool isFadeInMode() const { return mIsFadeInMode; }
    void setIsFadeInMode(bool isFadeIn) { mIsFadeInMode = isFadeIn; }

private:
    qreal targetAlpha() const;
    bool isLatestFade() const;

    QPointer<QWidget> mWindow;
    bool mIsFadeInMode = false;
    quint64 mGeneration = 0;
    QvWindow::CompleteBlock mCloseBlock;
};
