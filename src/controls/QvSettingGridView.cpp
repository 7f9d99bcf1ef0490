/*
 * Grows the row to fit its label's wrapped text when performLayout is called. The leftmost child
 * is taken as the label and the rightmost as the control, and frames are turned to y-up and back
 * so that children hold to the bottom edge. The background is left to QvUI.
 */
#include "QvSettingGridView.h"

#include "QvUI.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <climits>
#include <cmath>

namespace {

// The row's geometry is laid out y-up, as the row was designed: children keep their
// distance from the row's bottom when it grows.
QRectF upFrame(const QWidget* child, qreal rowHeight) { return yUpRect(QRectF(child->geometry()), rowHeight); }
void setUpFrame(QWidget* child, const QRectF& up, qreal rowHeight)
{
    child->setGeometry(yUpRect(up, rowHeight).toRect());
}

QList<QWidget*> childWidgets(const QWidget* grid)
{
    return grid->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

QvSettingGridView::QvSettingGridView(QWidget* parent)
    : QWidget(parent)
{
}

void QvSettingGridView::performLayout()
{
    const QList<QWidget*> children = childWidgets(this);
    QWidget* label = nullptr;
    // Starting at the row's width passes over children placed beyond its right edge; of two at the
    // same x the first in child order wins.
    int leftmost = width();
    for (QWidget* child : children)
        if (child->x() < leftmost || (!label && child->x() == leftmost)) {
            leftmost = child->x();
            label = child;
        }
    auto* text = qobject_cast<QLabel*>(label);
    if (!text)
        return;

    text->setWordWrap(true);
    const QString value = text->text();
    // The text is measured 4 narrower than the label. An empty text measures 0, which takes the
    // label's height down to nothing.
    const qreal measured = value.isEmpty()
        ? 0.0
        : QFontMetricsF(text->font())
              .boundingRect(QRectF(0, 0, text->width() - 4, INT_MAX), Qt::TextWordWrap, value)
              .height();
    const qreal oldHeight = height();
    QRectF labelUp = upFrame(text, oldHeight);
    const qreal d = std::ceil(measured) - labelUp.height();
    if (d == 0)
        return;

    QWidget* control = nullptr;
    qreal newHeight = oldHeight;
    // Only growth resizes the row: if a 17 high label in a 30 high row needs 34, d is 17, the row
    // becomes 47 high and moves up by 17.
    if (d > 0) {
        newHeight = oldHeight + d;
        int rightmost = 0;
        for (QWidget* child : children)
            if (child->x() > rightmost) {
                rightmost = child->x();
                control = child;
            }
        // Every child keeps its distance from the bottom, which stays where it was.
        QList<QRectF> ups;
        for (QWidget* child : children)
            ups << upFrame(child, oldHeight);
        setGeometry(x(), y() - int(d), width(), int(newHeight));
        for (int i = 0; i < children.size(); ++i)
            setUpFrame(children[i], ups[i], newHeight);
    }
    labelUp.setHeight(std::ceil(measured));
    setUpFrame(text, labelUp, newHeight);
    if (control && control != text) {
        QRectF controlUp = upFrame(control, newHeight);
        // In y-up terms moveTop sets the control's lower edge: a 47 high row with a 34 high label
        // puts it trunc(13 / 2) = 6 above the bottom.
        controlUp.moveTop(std::trunc((newHeight - labelUp.height()) / 2));
        setUpFrame(control, controlUp, newHeight);
    }
}

void QvSettingGridView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    QvUI::drawRectForView(painter, rect(), kDrawViewType);
}
