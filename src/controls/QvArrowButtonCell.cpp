/*
 * Leaves the arrow button's drawing and measuring to QvUI, passing on the title and the button's
 * state flags.
 */
#include "QvArrowButtonCell.h"

#include "QvCellButton.h"

void QvArrowButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    QvUI::drawArrowButtonWithFrame(painter, frame, button.text(), drawFlags(button));
}

std::optional<QSizeF> QvArrowButtonCell::bestSize(const QString& title) const
{
    return QvUI::calcBestArrowButtonSizeWithTitle(title);
}
