// The flat push button in one of the four colour styles, optionally with an image of the
// button image table at its left; fitted to its title, never below its minimum width.
#pragma once

#include "QvButtonCell.h"

#include <optional>

class QvColoredPushButtonCell : public QvButtonCell {
public:
    static constexpr int kStyleCount = 4;

    QvUIDrawFlags drawFlags(const QvCellButton& button) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;
    std::optional<QSizeF> bestSize(const QString& title) const override;

    // Unset draws style 0 and no image.
    std::optional<quint32> style() const { return mStyle; }
    void setStyle(std::optional<quint32> style) { mStyle = style; }
    std::optional<quint32> imageIndex() const { return mImageIndex; }
    void setImageIndex(std::optional<quint32> imageIndex) { mImageIndex = imageIndex; }
    qreal minSize() const { return mMinSize; }
    void setMinSize(qreal minSize) { mMinSize = minSize; }

private:
    std::optional<quint32> mStyle;
    std::optional<quint32> mImageIndex;
    qreal mMinSize = 0.0;
};
