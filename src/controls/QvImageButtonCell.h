// An image-only button: its row of the button image table gives the image of each state;
// a QvButton under the mouse shows the roll-over image. Its tool tip is its own.
#pragma once

#include "QvButtonCell.h"

#include <optional>

class QvImageButtonCell : public QvButtonCell {
public:
    QvUIDrawFlags drawFlags(const QvCellButton& button) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QvCellButton& button) override;
    QString toolTipString() const override { return mToolTipString; }

    std::optional<quint32> imageIndex() const { return mImageIndex; }
    void setImageIndex(std::optional<quint32> imageIndex) { mImageIndex = imageIndex; }
    void setToolTipString(const QString& toolTipString) { mToolTipString = toolTipString; }

private:
    std::optional<quint32> mImageIndex;
    QString mToolTipString;
};
