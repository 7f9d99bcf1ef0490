// An image tile that can be selected (on).
#pragma once

#include "QvButtonCell.h"

#include <QImage>

class QvPreviewButtonCell : public QvButtonCell {
public:
    QvUIDrawFlags drawFlags(const QvCellButton& button) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;

    QImage image() const { return mImage; }
    // Only stores the picture and asks for no repaint, so the button needs an update of its own to
    // show it.
    void setImage(const QImage& image) { mImage = image; }

private:
    QImage mImage;
};
