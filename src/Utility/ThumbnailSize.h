// How large a page's image may be wherever it is kept for display: the transfer's
// thumbnail, the thumbnail items and the browser cells. One rule, so that a long job keeps
// one small image per page and never a whole page.
#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

class ThumbnailSize {
public:
    ThumbnailSize() = delete;

    // No side of a kept page image is larger.
    static constexpr double kMaxSide = 1000.0;

    // The bound of a page's thumbnail: the preview pane (isUsePreviewPane, the bilevel
    // pages) or half the main window's minimum size (every other page), each side at most
    // kMaxSide. A pane without a size yet bounds like the minimum size; without either,
    // kMaxSide on each side.
    static QSizeF bound(bool isUsePreviewPane, const QSizeF& previewPaneSize, const QSizeF& mainWindowMinSize);

    // The bound itself when it has an area, else the last-resort kMaxSide square.
    static QSizeF usable(const QSizeF& bound);

    // A page of that size fitted into the bound: the ratio kept, never enlarged, no side
    // below 1; a size or bound without area leaves the size as it is.
    static QSize fitted(const QSize& size, const QSizeF& bound);

    // The image reduced to fit the bound, or the image itself when it fits already. A
    // bilevel or grey image stays grey, so a reduced page costs one byte a pixel.
    static QImage reduced(const QImage& image, const QSizeF& bound);

    // A thumbnail cell is at most this many points on each side.
    static constexpr int kCellSide = 150;
    // The one image a page keeps for its thumbnail, which its cell draws: reduced to the
    // cell in device pixels and marked with the ratio. An image that is that already is
    // given back itself, sharing its pixels.
    static QImage cellImage(const QImage& image, qreal devicePixelRatio);
};
