/*
 * Paints a segmented control from left to right, advancing by each segment's width, and derives
 * the flags of a segment from the control's current state. The cell keeps no state, so the control
 * has to repaint after a change.
 */
#include "QvSegmentedCell.h"

#include "QvSegmentedControl.h"

void QvSegmentedCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QvSegmentedControl& control) const
{
    qreal x = frame.x();
    for (int i = 0; i < control.segmentCount(); ++i) {
        const qreal w = control.widthForSegment(i);
        drawSegment(painter, i, QRectF(x, frame.y(), w, frame.height()), control);
        x += w;
    }
}

void QvSegmentedCell::drawSegment(QPainter& painter, int segment, const QRectF& frame,
                                  const QvSegmentedControl& control) const
{
    QvUI::drawSegmentWithFrame(painter, frame, control.labelForSegment(segment), segmentFlags(segment, control));
}

QvUIDrawFlags QvSegmentedCell::segmentFlags(int segment, const QvSegmentedControl& control) const
{
    QvUIDrawFlags flags = QvUIDraw::Flipped;
    if (control.pressedSegment() == segment)
        flags |= QvUIDraw::Pressed;
    if (!control.isEnabled() || !control.isEnabledForSegment(segment))
        flags |= QvUIDraw::Disabled;
    const QWidget* window = control.window();
    // The focus mark needs an active window and follows the key segment, which can differ from the
    // selected one.
    if (window && window->isActiveWindow() && control.hasFocus() && control.keySegment() == segment)
        flags |= QvUIDraw::Focused;
    if (control.selectedSegment() == segment)
        flags |= QvUIDraw::On;
    // A lone segment gets both end flags, as the two tests are independent.
    if (segment == 0)
        flags |= QvUIDraw::FirstSegment;
    if (segment == control.segmentCount() - 1)
        flags |= QvUIDraw::LastSegment;
    return flags;
}
