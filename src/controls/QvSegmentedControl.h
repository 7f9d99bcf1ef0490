// A skinned segmented control, always 31 points high: one segment selected at a time,
// chosen by a click or, with the focus on it, by the arrow keys and Space.
#pragma once

#include "QvSegmentedCell.h"

#include <QStringList>
#include <QWidget>

class QvSegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 31;

    explicit QvSegmentedControl(QWidget* parent = nullptr);

    void setSegments(const QStringList& labels, const QList<qreal>& widths);
    int segmentCount() const { return int(mLabels.size()); }
    QString labelForSegment(int segment) const { return mLabels.value(segment); }
    qreal widthForSegment(int segment) const { return mWidths.value(segment); }
    bool isEnabledForSegment(int segment) const { return !mDisabled.contains(segment); }
    void setEnabledForSegment(int segment, bool enabled);

    int selectedSegment() const { return mSelectedSegment; }
    void setSelectedSegment(int segment);
    // The segment being pressed, -1 for none; the segment with the keyboard focus.
    int pressedSegment() const { return mPressedSegment; }
    int keySegment() const { return mKeySegment; }
    int segmentAt(const QPoint& pos) const;

    const QvSegmentedCell& cell() const { return mCell; }
    QSize sizeHint() const override;

signals:
    void segmentSelected(int segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QvSegmentedCell mCell;
    QStringList mLabels;
    QList<qreal> mWidths;
    QList<int> mDisabled;
    int mSelectedSegment = -1;
    int mPressedSegment = -1;
    int mKeySegment = 0;
};
