/*
 * A row of labelled segments of which at most one is selected, by mouse or keyboard. A press only
 * marks a segment, and the release selects it if it is still under the pointer; the arrow keys
 * move a separate key segment that Space then selects. Painting is left to the cell, which reads
 * the state back from the control.
 */
#include "QvSegmentedControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

QvSegmentedControl::QvSegmentedControl(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
}

void QvSegmentedControl::setSegments(const QStringList& labels, const QList<qreal>& widths)
{
    mLabels = labels;
    mWidths = widths;
    // Keeps one width per label: missing widths become 0 and surplus ones are dropped.
    mWidths.resize(mLabels.size());
    mDisabled.clear();
    mSelectedSegment = -1;
    mPressedSegment = -1;
    mKeySegment = 0;
    updateGeometry();
    update();
}

void QvSegmentedControl::setEnabledForSegment(int segment, bool enabled)
{
    // Removing first keeps a segment from being listed twice.
    mDisabled.removeAll(segment);
    if (!enabled)
        mDisabled << segment;
    update();
}

void QvSegmentedControl::setSelectedSegment(int segment)
{
    // -1 is accepted and clears the selection.
    if (segment < -1 || segment >= segmentCount() || segment == mSelectedSegment)
        return;
    mSelectedSegment = segment;
    update();
}

int QvSegmentedControl::segmentAt(const QPoint& pos) const
{
    qreal x = 0;
    for (int i = 0; i < segmentCount(); ++i) {
        // The right border belongs to the next segment, so a segment of width 0 is never hit.
        if (pos.x() >= x && pos.x() < x + mWidths[i])
            return i;
        x += mWidths[i];
    }
    return -1;
}

QSize QvSegmentedControl::sizeHint() const
{
    qreal w = 0;
    for (qreal width : mWidths)
        w += width;
    return QSize(int(std::ceil(w)), kHeight);
}

void QvSegmentedControl::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    mCell.drawWithFrame(painter, QRectF(rect()), *this);
}

void QvSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    const int segment = segmentAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || segment < 0 || !isEnabledForSegment(segment)) {
        QWidget::mousePressEvent(event);
        return;
    }
    mPressedSegment = segment;
    update();
}

void QvSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = mPressedSegment;
    mPressedSegment = -1;
    update();
    if (pressed >= 0 && segmentAt(event->position().toPoint()) == pressed) {
        setSelectedSegment(pressed);
        // Emitted even if the segment was already selected, although setSelectedSegment() then
        // does nothing.
        emit segmentSelected(pressed);
    }
}

void QvSegmentedControl::keyPressEvent(QKeyEvent* event)
{
    const int count = segmentCount();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (count > 0) {
            // Adding count - 1 steps left without a negative remainder: with 3 segments, 0 goes to
            // (0 + 2) % 3 = 2.
            mKeySegment = (mKeySegment + (event->key() == Qt::Key_Right ? 1 : count - 1)) % count;
            update();
        }
        return;
    case Qt::Key_Space:
        // The arrow keys also stop on disabled segments, so this is tested here.
        if (mKeySegment < count && isEnabledForSegment(mKeySegment)) {
            setSelectedSegment(mKeySegment);
            emit segmentSelected(mKeySegment);
        }
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void QvSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Loaded or laid out at any height, it keeps its own.
    if (height() != kHeight)
        setFixedHeight(kHeight);
}
