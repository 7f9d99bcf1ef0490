/*
 * Paints a background chosen by a draw type and can hand left clicks to the first enabled one of
 * two buttons.
 */
#include "DrawTypeView.h"

#include "QvUI.h"

#include <QAbstractButton>
#include <QMouseEvent>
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
    // The translucent fill covers the whole view, while the type's own drawing stops 2 short: 42
    // of a height of 44.
    if (mDrawViewType == 0 || mDrawViewType == 5) {
        painter.fillRect(rect(), QvUI::colorWithDeviceRGB(0x000000, 0.09));
        painted.setHeight(std::max<qreal>(0, painted.height() - 2));
    }
    QvUI::drawRectForView(painter, painted, mDrawViewType);
}

void DrawTypeView::setRelatedViews(QAbstractButton* related, QAbstractButton* related2)
{
    mRelatedView = related;
    mRelatedView2 = related2;
    // Kept apart from the pointers, which turn null when their button is deleted: the view then
    // still accepts the click but passes it to nobody.
    mForwardsClicks = related || related2;
}

void DrawTypeView::mousePressEvent(QMouseEvent* event)
{
    if (!mForwardsClicks) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    QAbstractButton* target = mRelatedView && mRelatedView->isEnabled() ? mRelatedView.data()
                              : mRelatedView2 && mRelatedView2->isEnabled() ? mRelatedView2.data()
                                                                            : nullptr;
    if (target)
        target->click();
}
