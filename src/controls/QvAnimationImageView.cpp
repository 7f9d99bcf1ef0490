#include "QvAnimationImageView.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

QvAnimationImageView::QvAnimationImageView(QWidget* parent)
    : QWidget(parent)
{
    mFrameTimer.setSingleShot(true);
    mFrameTimer.setTimerType(Qt::PreciseTimer);
    connect(&mFrameTimer, &QTimer::timeout, this, &QvAnimationImageView::performAnimation);
}

QvAnimationImageView::~QvAnimationImageView()
{
    stopThreadAnimation();
}

void QvAnimationImageView::setImage(QvUIImageRef image)
{
    if (image == mImage)
        return;
    mImage = std::move(image);
    if (mImage && !mImage->isNull()) {
        // The first representation's duration is the pause, as for a file's frame delay.
        if (mImage->firstFrameDuration > 0.0)
            mDuration = mImage->firstFrameDuration;
        mIsGifFormat = false;
        mImageRep = nullptr;
    }
    if (!mIsGifFormat)
        mFrameCount = mImage ? int(mImage->representations.size()) : 0;
    mCurrentFrame = 0;
    update();
}

void QvAnimationImageView::setImageRep(std::shared_ptr<QMovie> imageRep)
{
    if (imageRep == mImageRep)
        return;
    mImageRep = std::move(imageRep);
    if (!mImageRep)
        return;
    mImageRep->setCacheMode(QMovie::CacheAll);
    if (mImageRep->currentFrameNumber() < 0)
        mImageRep->jumpToFrame(0);
    // The movie takes the time it spent reading the frame off its delay; a GIF keeps its
    // delays in hundredths of a second, which gives the frame's own delay back. A read that
    // took the whole delay leaves none: Qt's own 0.1 s then, so that it never spins unpaused.
    const int delay = mImageRep->nextFrameDelay();
    mDuration = delay > 0 ? std::ceil(delay / 10.0) / 100.0 : 0.1;
    const int count = mImageRep->frameCount();
    mIsGifFormat = count > 0;
    if (mIsGifFormat)
        mFrameCount = count;
    update();
}

int QvAnimationImageView::currentFrame() const
{
    if (mIsGifFormat)
        return mImageRep ? qMax(0, mImageRep->currentFrameNumber()) : 0;
    return mCurrentFrame;
}

void QvAnimationImageView::startThreadAnimation()
{
    if (mIsRunning)
        return;
    mIsRunning = true;
    mFrameTimer.start(0);
}

void QvAnimationImageView::stopThreadAnimation()
{
    mIsRunning = false;
    mFrameTimer.stop();
}

void QvAnimationImageView::incrementCurrentFrame()
{
    if (mIsGifFormat) {
        if (!mImageRep)
            return;
        const int next = mImageRep->currentFrameNumber() + 1;
        mImageRep->jumpToFrame(next < mFrameCount ? next : 0);
        return;
    }
    mCurrentFrame = mCurrentFrame + 1 < mFrameCount ? mCurrentFrame + 1 : 0;
}

bool QvAnimationImageView::canDraw() const
{
    return window() != this && isVisible() && updatesEnabled();
}

void QvAnimationImageView::performAnimation()
{
    if (!mIsRunning)
        return;
    incrementCurrentFrame();
    if (!canDraw()) {
        mIsRunning = false;
        return;
    }
    repaint();
    mFrameTimer.start(int(std::lround(mDuration * 1000.0)));
}

bool QvAnimationImageView::event(QEvent* event)
{
    // Taken out of its window (or its window going away): nothing left to draw into.
    if (event->type() == QEvent::ParentAboutToChange || event->type() == QEvent::Hide)
        stopThreadAnimation();
    return QWidget::event(event);
}

void QvAnimationImageView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    if (mIsGifFormat) {
        if (!mImageRep)
            return;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(rect()), mImageRep->currentImage());
        return;
    }
    if (!mImage || mCurrentFrame < 0 || mCurrentFrame >= mImage->representations.size())
        return;
    const QImage& frame = mImage->representations.at(mCurrentFrame);
    painter.drawImage(QPointF(0, 0), frame);
}
