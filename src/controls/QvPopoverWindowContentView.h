// The balloon of the setting popover: a white rounded body with a grey outline and an
// arrow on one side. Alone it is also the balloon of the first-run navigation.
#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QvPopoverWindowContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBodyInset = 10.5;
    static constexpr qreal kArrowLimit = 15.0;  // nearest the arrow centre comes to a corner

    explicit QvPopoverWindowContentView(QWidget* parent = nullptr);

    // The balloon's body: the bounds inset on every side.
    QRectF insetFrame() const;

    int rectEdge() const { return mRectEdge; }
    void setRectEdge(int rectEdge);
    qreal valueFromCorner() const { return mValueFromCorner; }
    void setValueFromCorner(qreal valueFromCorner);

    // Any view as the balloon's content, kept over the body.
    void setView(QWidget* view);
    QWidget* view() const { return mView; }

    // The side and arrow position drawn: those of the popover window that holds this view
    // (its value + 15), else the view's own.
    int drawnRectEdge() const;
    qreal drawnValueFromCorner() const;

    // The balloon's outline in bounds (y down), the arrow on rectEdge (odd codes as the
    // side that follows) at value from the side's measuring corner.
    static QPainterPath balloonPath(const QRectF& bounds, int rectEdge, qreal value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int mRectEdge = 0;
    qreal mValueFromCorner = 10.0;
    QPointer<QWidget> mView;
};
