// A header or base view of the windows: its background is the painter's for its draw
// type. The layer-backed headers (types 0 and 5) leave their bottom 2 points to the
// layer's colour.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;

class DrawTypeView : public QWidget {
public:
    DrawTypeView(const QString& name, int drawViewType, QWidget* parent);

    int drawViewType() const { return mDrawViewType; }

    // The column headers pass a click anywhere on them to the first of these that is
    // enabled; without either a click goes on as usual.
    void setRelatedViews(QAbstractButton* related, QAbstractButton* related2 = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int mDrawViewType;
    QPointer<QAbstractButton> mRelatedView;
    QPointer<QAbstractButton> mRelatedView2;
    bool mForwardsClicks = false;
};
