/*
 * Draws a round button through the skin's painter, handing it the common state flags with Disabled
 * masked out.
 */
#include "QvRoundedButtonCell.h"

QvUIDrawFlags QvRoundedButtonCell::drawFlags(const QvCellButton& button) const
{
    // Its painter has no disabled look.
    return commonFlags(button) & ~QvUIDrawFlags(QvUIDraw::Disabled);
}

void QvRoundedButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    QvUI::drawRoundedButtonWithFrame(painter, frame, drawFlags(button));
}
