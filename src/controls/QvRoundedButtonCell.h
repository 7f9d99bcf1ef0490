// The round edit button of the preset panels.
#pragma once

#include "QvButtonCell.h"

class QvRoundedButtonCell : public QvButtonCell {
public:
    QvUIDrawFlags drawFlags(const QvCellButton& button) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;
};
