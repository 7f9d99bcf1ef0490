#include "DrawTypeView.h"

#include "QvUI.h"

#include <QPainter>

#include <algorithm>

DrawTypeView::DrawTypeView(const QString& name, int drawViewType, QWidget* parent)
    : QWidget(parent)
    , mDrawViewType(drawViewType)
{
    setObjectName(name);
}

void DrawTypeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF painted(rect());
    if (mDrawViewType == 0 || mDrawViewType == 5) {
        painter.fillRect(rect(), QvUI::colorWithDeviceRGB(0x000000, 0.09));
        painted.setHeight(std::max<qreal>(0, painted.height() - 2));
    }
    QvUI::drawRectForView(painter, painted, mDrawViewType);
}
