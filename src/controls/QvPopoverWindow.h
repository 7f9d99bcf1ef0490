// The setting popover: a balloon window beside an anchor, kept on the screen, opened
// window-modal over its parent with a fade, and closed only when the application
// delegate finds the edited settings valid.
#pragma once

#include "QvWindow.h"

#include <QRectF>
#include <QSizeF>

class QvPopoverWindowContentView;

class QvPopoverWindow : public QvWindow {
    Q_OBJECT
public:
    // Sides of the balloon, clockwise from the left (odd codes are corners).
    enum RectEdge : int { EdgeLeft = 0, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 6 };
    static constexpr qreal kPlacementOffset = 25.0;  // window edge to the arrow centre at value 0
    static constexpr qreal kMinimumSize = 50.0;

    explicit QvPopoverWindow(QWidget* parent = nullptr);
    ~QvPopoverWindow() override;

    // The balloon, filling the window; put the popover's controls into it (setView).
    QvPopoverWindowContentView* contentView() const { return mContentView; }

    // Places the popover at the requested side (0 left, 2 top, 4 right, 6 bottom) of bounds,
    // given in view's coordinates, with the arrow value points along its side (negative:
    // the middle), and opens it over parentWindow. completeBlock runs after the fade-out
    // that follows a successful close.
    void showPopoverWindow(QvWindow* parentWindow, const QRectF& bounds, QWidget* view, int rectEdge,
                           qreal valueFromCorner, CompleteBlock completeBlock);

    struct Placement {
        QRectF frame;  // screen coordinates, y down
        int rectEdge = 0;
        qreal valueFromCorner = 0;
    };
    // The placement itself: frame is the popover's current frame, anchor and visible the
    // anchor and the screen's visible area, all in screen coordinates (y down); maxW and
    // maxH the usable arrow ranges.
    static Placement placement(const QRectF& frame, const QRectF& anchor, const QRectF& visible, int requestedEdge,
                               qreal valueFromCorner, qreal maxW, qreal maxH);

    int rectEdge() const { return mRectEdge; }
    void setRectEdge(int rectEdge);
    qreal valueFromCorner() const { return mValueFromCorner; }
    void setValueFromCorner(qreal valueFromCorner);

    bool isPopoverWindow() const override { return true; }
    // The close check: closes with the fade when the settings are valid, otherwise stays
    // (and becomes key again while this application is the active one).
    void resignKeyWindow() override;
    // Escape: the same check and close.
    void cancelOperation();
    // Closes at once, without the check or the fade, and runs the completion: for the end
    // of the session, when nobody is left to answer the check's message.
    void closeWithoutCheck();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();

    QvPopoverWindowContentView* mContentView = nullptr;
    int mRectEdge = 0;
    qreal mValueFromCorner = 10.0;
    bool mIsOpen = false;
    bool mIsCheckingClose = false;
};
