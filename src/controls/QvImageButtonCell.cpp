/*
 * Builds the flag word from which QvUI chooses the image for the button's state.
 */
#include "QvImageButtonCell.h"

#include "QvButton.h"

QvUIDrawFlags QvImageButtonCell::drawFlags(const QvCellButton& button) const
{
    QvUIDrawFlags flags = commonFlags(button);
    // Only a toggle shows its on images.
    if (button.isCheckable() && button.isChecked())
        flags |= QvUIDraw::On;
    // Only a QvButton knows roll-over; for other buttons the cast gives null and the bit stays
    // clear.
    if (auto* rolling = qobject_cast<const QvButton*>(&button); rolling && rolling->isRollOverState())
        flags |= QvUIDraw::RollOver;
    // The table row travels in the style bits here, not through imageRow().
    if (mImageIndex)
        flags |= QvUIDraw::style(*mImageIndex);
    return flags;
}

void QvImageButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    QvUI::drawImageButtonWithFrame(painter, frame, drawFlags(button));
}
