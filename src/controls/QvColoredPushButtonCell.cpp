#include "QvColoredPushButtonCell.h"

#include "QvCellButton.h"

#include <QFontMetricsF>

namespace {
// Room beside the title, as the size calculator leaves it.
constexpr qreal kTitleMargin = 10.0;
}  // namespace

QvUIDrawFlags QvColoredPushButtonCell::drawFlags(const QvCellButton& button) const
{
    QvUIDrawFlags flags = commonFlags(button);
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

QFont QvColoredPushButtonCell::titleFont(quint32 style)
{
    const quint32* record = QvUI::sPushButtonAttribute[style < kStyleCount ? style : 0];
    QFont font(QStringLiteral("DejaVu Sans"));
    if (record[10] > 0)
        font.setPixelSize(int(record[10]));
    font.setBold((record[11] & 0xFF) == 1);
    return font;
}

std::optional<QSizeF> QvColoredPushButtonCell::bestSize(const QString& title) const
{
    QSizeF size = QvUI::calcColoredPushButtonButtonSizeWithTitle(title, mMinSize);
    // The calculator measures every style in the regular 15-point font; a style drawn
    // larger or bolder (style 2: bold 16) would truncate its title.
    const qreal drawn = QFontMetricsF(titleFont(mStyle.value_or(0))).horizontalAdvance(title) + kTitleMargin;
    size.setWidth(qMax(size.width(), drawn));
    return size;
}
