// A push button shaped as an arrow pointing right, fitted to its title.
#pragma once

#include "QvButtonCell.h"

class QvArrowButtonCell : public QvButtonCell {
public:
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;
    std::optional<QSizeF> bestSize(const QString& title) const override;
};
