// Plays a frame animation: an image of several representations (the spinner: twelve
// frames, 0.1 s each) one representation per frame, or an animated file (GIF) frame by
// frame. Frames advance on a timer of the GUI thread, so a stop takes effect at once
// and no drawing ever runs beside the view's own painting.
#pragma once

#include "QvUI.h"

#include <QMovie>
#include <QTimer>
#include <QWidget>

#include <memory>

class QvAnimationImageView : public QWidget {
    Q_OBJECT
public:
    explicit QvAnimationImageView(QWidget* parent = nullptr);
    ~QvAnimationImageView() override;

    // The same image again changes nothing. An image of several representations plays
    // them in order; its first representation's duration (when it has one) is the pause.
    void setImage(QvUIImageRef image);
    QvUIImageRef image() const { return mImage; }
    // An animated file's frames: its frame count puts the view in GIF form, its frame
    // delay (when it has one) becomes the pause. Nothing leaves form, count and pause.
    void setImageRep(std::shared_ptr<QMovie> imageRep);
    std::shared_ptr<QMovie> imageRep() const { return mImageRep; }

    void startThreadAnimation();
    void stopThreadAnimation();
    bool isAnimating() const { return mIsRunning; }

    void incrementCurrentFrame();
    int currentFrame() const;
    int frameCount() const { return mFrameCount; }
    double duration() const { return mDuration; }
    bool isGifFormat() const { return mIsGifFormat; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void performAnimation();
    bool canDraw() const;

    QvUIImageRef mImage;
    std::shared_ptr<QMovie> mImageRep;
    double mDuration = 0.0;
    int mFrameCount = 0;
    int mCurrentFrame = 0;
    bool mIsRunning = false;
    bool mIsGifFormat = true;
    QTimer mFrameTimer;
};
