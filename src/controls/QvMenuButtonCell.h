// The new-item button's face: plus icon, title and drop arrow, fitted to its title.
#pragma once

#include "QvButtonCell.h"

class QvMenuButtonCell : public QvButtonCell {
public:
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;
    std::optional<QSizeF> bestSize(const QString& title) const override;
};
