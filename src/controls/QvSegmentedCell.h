// The face of a segmented control: one painter call per segment, in order, each segment
// as wide as its own width.
#pragma once

#include "QvUI.h"

#include <QRectF>

class QPainter;
class QvSegmentedControl;

class QvSegmentedCell {
public:
    void drawWithFrame(QPainter& painter, const QRectF& frame, const QvSegmentedControl& control) const;
    void drawSegment(QPainter& painter, int segment, const QRectF& frame, const QvSegmentedControl& control) const;
    QvUIDrawFlags segmentFlags(int segment, const QvSegmentedControl& control) const;
};
