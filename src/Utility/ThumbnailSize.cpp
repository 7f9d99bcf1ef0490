/*
 * Works out how far a page image is shrunk for display and does the shrinking. bound picks the
 * limiting box and sends it through usable, which replaces a box without area; fitted turns an
 * image size and a box into whole pixels, and reduced scales the image to them. cellImage runs
 * reduced with a square box in device pixels and then stamps the ratio on the result.
 */
#include "ThumbnailSize.h"

#include <algorithm>

namespace {

bool hasArea(const QSizeF& s)
{
    return s.width() > 0.0 && s.height() > 0.0;
}

}  // namespace

QSizeF ThumbnailSize::bound(bool isUsePreviewPane, const QSizeF& previewPaneSize, const QSizeF& mainWindowMinSize)
{
    QSizeF s = isUsePreviewPane ? previewPaneSize : QSizeF();
    // Before the pane is laid out (or where there is none) it has no size, and a page
    // bounded by nothing would be kept whole.
    if (!hasArea(s))
        s = QSizeF(mainWindowMinSize.width() * 0.5, mainWindowMinSize.height() * 0.5);
    s = usable(s);
    return QSizeF(std::min(s.width(), kMaxSide), std::min(s.height(), kMaxSide));
}

QSizeF ThumbnailSize::usable(const QSizeF& bound)
{
    return hasArea(bound) ? bound : QSizeF(kMaxSide, kMaxSide);
}

QSize ThumbnailSize::fitted(const QSize& size, const QSizeF& bound)
{
    int w = size.width();
    int h = size.height();
    // Single precision and truncation, as the page transfer has always sized thumbnails.
    const float bw = float(bound.width());
    const float bh = float(bound.height());
    if (w <= 0 || h <= 0 || !(bw > 0.0f) || !(bh > 0.0f))
        return size;
    // The tighter side decides: 2000 by 4000 in a 500 by 500 box gives 0.125, so 250 by 500.
    const float s = std::min(bw / float(w), bh / float(h));
    if (s < 1.0f) {
        w = int(float(w) * s);
        h = int(float(h) * s);
    }
    return QSize(std::max(w, 1), std::max(h, 1));
}

QImage ThumbnailSize::reduced(const QImage& image, const QSizeF& bound)
{
    if (image.isNull())
        return image;
    const QSize target = fitted(image.size(), bound);
    if (target == image.size())
        return image;
    // Decided from the source, because smooth scaling may hand back a colour format from which the
    // greyness can no longer be told.
    const bool isGrey = image.depth() == 1 || image.format() == QImage::Format_Grayscale8
                        || image.format() == QImage::Format_Grayscale16;
    QImage out = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (isGrey && !out.isNull())
        out = out.convertToFormat(QImage::Format_Grayscale8);
    return out;
}

QImage ThumbnailSize::cellImage(const QImage& image, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
    QImage out = reduced(image, QSizeF(kCellSide * ratio, kCellSide * ratio));
    if (!out.isNull() && out.devicePixelRatio() != ratio)
        out.setDevicePixelRatio(ratio);
    return out;
}
