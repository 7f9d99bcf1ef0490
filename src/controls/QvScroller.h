// The slim scroller of the flat skin: 8 wide, track and knob drawn by the painter in the
// colour row of its style. Every hide or show, changed or not, is posted as
// "ScrollerHideDidChange" with the scroll area as object; so is the scroll area's own
// hiding and showing of the container it keeps the scroller in.
#pragma once

#include "QvUI.h"

#include <QPointer>
#include <QScrollBar>

#include <optional>

class QAbstractScrollArea;

class QvScroller : public QScrollBar {
    Q_OBJECT
public:
    static const QString ScrollerHideDidChange;
    enum Part { Knob = 2, KnobSlot = 6 };

    explicit QvScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    static qreal scrollerWidthForControlSize() { return 8.0; }

    bool isHoriz() const { return orientation() == Qt::Horizontal; }
    void setIsHoriz(bool isHoriz) { setOrientation(isHoriz ? Qt::Horizontal : Qt::Vertical); }
    std::optional<int> style() const { return mStyle; }
    void setStyle(std::optional<int> style);

    QRect rectForPart(Part part) const;

    void setVisible(bool visible) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    virtual void drawScrollerPart(QPainter& painter, const QRectF& frame, quint32 isKnob, QvUIDrawFlags flags);

private:
    QAbstractScrollArea* scrollView() const;
    void watchContainer();
    void postHideDidChange();
    int along(const QPoint& point) const { return isHoriz() ? point.x() : point.y(); }
    int valueAt(int knobStart) const;

    std::optional<int> mStyle;
    std::optional<int> mDragOffset;  // from the knob's start, while the knob is dragged
    QPointer<QWidget> mWatchedContainer;
};
