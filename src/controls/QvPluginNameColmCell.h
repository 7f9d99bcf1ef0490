// The name column of the plug-in table: the plug-in's icon, unscaled and centred in a
// 40-point band with its lower edge on the row's, then its name cut at the tail. The
// item's display value is the list [row number, icon (QImage or QPixmap), name].
#pragma once

#include <QStyledItemDelegate>

class QvPluginNameColmCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconBandWidth = 40;

    explicit QvPluginNameColmCell(QObject* parent = nullptr);

    // The name's colour while the table is active.
    static QColor titleColor(const QStyleOptionViewItem& option);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
