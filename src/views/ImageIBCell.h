// The page browser's cell: the page fitted into the square above its number, a thin
// frame line around unselected pages, and the orange border of the page the large
// preview shows.
#pragma once

#include "ImageBrowserCell.h"

class ImageIBCell : public ImageBrowserCell {
public:
    static constexpr int kImageInset = 8;
    static constexpr int kSelectionOutset = 8;
    static constexpr quint32 kGreyColor = 0xDADADA;
    static constexpr quint32 kPreviewedColor = 0xFDA128;
    static constexpr int kPreviewedBorder = 2;

    QRect imageFrame() const override;
    QRect selectionFrame() const override;

    void drawSelection(QPainter& painter) override;
    void drawTitle(QPainter& painter) override;
    void drawForeground(QPainter& painter) override;
};
