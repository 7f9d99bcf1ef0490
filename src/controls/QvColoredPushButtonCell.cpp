/*
 * Adds the cell's style and image row to the common state flags and hands the word with the title
 * to QvUI, which both paints and measures the button.
 */
#include "QvColoredPushButtonCell.h"

#include "QvCellButton.h"

QvUIDrawFlags QvColoredPushButtonCell::drawFlags(const QvCellButton& button) const
{
    QvUIDrawFlags flags = commonFlags(button);
    // An unset value adds no bits, so the word stays as commonFlags() built it.
    if (mStyle)
        flags |= QvUIDraw::style(*mStyle);
    if (mImageIndex)
        flags |= QvUIDraw::imageRow(*mImageIndex);
    return flags;
}

void QvColoredPushButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button)
{
    QvUI::drawColoredPushButtonWithFrame(painter, frame, button.text(), drawFlags(button));
}

std::optional<QSizeF> QvColoredPushButtonCell::bestSize(const QString& title) const
{
    // Measured in the style's own font too: style 2 draws its title bold at 16.
    return QvUI::calcColoredPushButtonButtonSizeWithTitle(title, mMinSize, int(mStyle.value_or(0)));
}
