/*
 * Draws and measures table cells whose value is a list, using the same icon band and application
 * font in both. Painting starts with the style's item background, then adds the icon and the
 * shortened name. Values of an unexpected type count as a missing icon or name, and lists with
 * fewer than three entries get no content.
 */
#include "QvPluginNameColmCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <cstdlib>

namespace {

QImage iconOf(const QVariantList& row)
{
    // Callers check the list's length first, since at() requires a valid index.
    const QVariant& value = row.at(1);
    if (value.metaType() == QMetaType::fromType<QImage>())
        return value.value<QImage>();
    if (value.metaType() == QMetaType::fromType<QPixmap>())
        return value.value<QPixmap>().toImage();
    return QImage();
}

QString nameOf(const QVariantList& row)
{
    return row.at(2).metaType() == QMetaType::fromType<QString>() ? row.at(2).toString() : QString();
}

// Pixels divided by the device ratio: a 64 by 64 image at ratio 2 measures 32 by 32. A null image
// gives 0 by 0, which adds nothing to the size hint.
QSizeF logicalSize(const QImage& image)
{
    return QSizeF(image.size()) / image.devicePixelRatio();
}

}  // namespace

QvPluginNameColmCell::QvPluginNameColmCell(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QColor QvPluginNameColmCell::titleColor(const QStyleOptionViewItem& option)
{
    if (option.state & (QStyle::State_Selected | QStyle::State_On))
        return Qt::white;
    return Qt::black;
}

void QvPluginNameColmCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's highlight belongs to the table, as it would whatever the cell holds.
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, view);

    const QVariantList row = index.data(Qt::DisplayRole).toList();
    if (row.size() < 3)
        return;
    const QRect frame = option.rect;
    // The view shares this painter between cells, so clip, pen and font must be restored before
    // returning.
    painter->save();
    painter->setClipRect(frame);

    const QImage icon = iconOf(row);
    if (!icon.isNull()) {
        const QSizeF size = logicalSize(icon);
        // An icon 32 wide starts (40 - 32) / 2 = 4 points into the band.
        const int offset = int(std::abs(kIconBandWidth - size.width()) / 2);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setOpacity(1.0);
        painter->drawImage(QPointF(frame.x() + offset, frame.y() + frame.height() - size.height()), icon);
    }

    const QString name = nameOf(row);
    if (!name.isEmpty()) {
        // White text is used only while the table has the focus in the active window; otherwise
        // even a selected row's name is black.
        const bool isActive = view && view->hasFocus() && view->window()->isActiveWindow();
        painter->setPen(isActive ? titleColor(option) : QColor(Qt::black));
        const QFont font = QApplication::font();
        painter->setFont(font);
        const QRect nameRect(frame.x() + kIconBandWidth, frame.y(), frame.width() - kIconBandWidth, frame.height());
        const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, nameRect.width());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

QSize QvPluginNameColmCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariantList row = index.data(Qt::DisplayRole).toList();
    if (row.size() < 3)
        return QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(QApplication::font());
    const QSizeF iconSize = logicalSize(iconOf(row));
    // A name 90 wide asks for 40 + 90 = 130, and the height is the larger of icon and text line,
    // so neither is cut at the hinted size.
    return QSize(kIconBandWidth + metrics.horizontalAdvance(nameOf(row)),
                 qMax(int(std::ceil(iconSize.height())), metrics.height()));
}
