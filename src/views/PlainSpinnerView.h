// The progress window's spinner drawn plainly: twelve spokes, one step every 0.1 s,
// while it runs. It keeps the start and stop calls of the skinned spinner.
#pragma once

#include <QTimer>
#include <QWidget>

class PlainSpinnerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameCount = 12;
    static constexpr int kFrameDurationMs = 100;

    explicit PlainSpinnerView(QWidget* parent = nullptr);

    // A start while running, or a stop while stopped, changes nothing.
    void startThreadAnimation();
    void stopThreadAnimation();
    bool isAnimating() const { return mTimer.isActive(); }
    int currentFrame() const { return mCurrentFrame; }

    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void incrementCurrentFrame();

    QTimer mTimer;
    int mCurrentFrame = 0;
};
