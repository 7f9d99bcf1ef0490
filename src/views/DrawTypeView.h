// A header or base view of the windows: its background is the painter's for its draw
// type. The layer-backed headers (types 0 and 5) leave their bottom 2 points to the
// layer's colour.
#pragma once

#include <QWidget>

class DrawTypeView : public QWidget {
public:
    DrawTypeView(const QString& name, int drawViewType, QWidget* parent);

    int drawViewType() const { return mDrawViewType; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mDrawViewType;
};
