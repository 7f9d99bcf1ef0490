/*
 * Gives QvUI the title with the base cell's unchanged flag word to paint, and asks it for the
 * fitting size.
 */
#include "QvMenuButtonCell.h"

#include "QvCellButton.h"

void QvMenuButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    QvUI::drawMenuButtonWithFrame(painter, frame, button.text(), drawFlags(button));
}

std::optional<QSizeF> QvMenuButtonCell::bestSize(const QString& title) const
{
    return QvUI::calcMenuButtonButtonSizeWithTitle(title);
}
