// The borderless window of the progress and complete windows: dragged by its background,
// resting at its base alpha, its corners cut round.
#pragma once

#include "QvWindow.h"

#include <QPoint>

class QvFlatWindow : public QvWindow {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 5.0;

    explicit QvFlatWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Tool);

    bool isFlatWindow() const override { return true; }
    bool canBecomeKeyWindow() const { return true; }
    bool isMovableByWindowBackground() const { return true; }

    // See-through corners need a compositor; without one a translucent window shows
    // black there, so the window is cut to its face's shape instead. Its alpha is kept
    // as the window's opacity value either way.
    void setupTransparency(bool isOpacitySupported);
    // The face's outline in a window of that size.
    static QRegion faceRegion(const QSize& size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool mIsShapedByMask = false;
    bool mIsDragging = false;
    QPoint mDragOffset;
};
