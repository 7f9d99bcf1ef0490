/*
 * Draws an image tile through the skin, adding On for a checked button and RollOver for a hovered
 * one; buttons that are not a QvButton get no RollOver.
 */
#include "QvPreviewButtonCell.h"

#include "QvButton.h"

QvUIDrawFlags QvPreviewButtonCell::drawFlags(const QvCellButton& button) const
{
    QvUIDrawFlags flags = commonFlags(button);
    if (button.isChecked())
        flags |= QvUIDraw::On;
    if (auto* rolling = qobject_cast<const QvButton*>(&button); rolling && rolling->isRollOverState())
        flags |= QvUIDraw::RollOver;
    return flags;
}

void QvPreviewButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    QvUI::drawPreviewButtonWithFrame(painter, frame, mImage, drawFlags(button));
}
