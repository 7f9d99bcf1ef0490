/*
 * Fits an item's picture into its cell, keeps a copy scaled to that size, and draws the cell as
 * separate passes for the view to call in order. The view sets the item, index and frame, and the
 * other frames are computed from these on each call. The picture comes from sourceImage:
 * cellState, imageFrame and scaledPixmap all read it, so a subclass overriding it changes state,
 * proportions and cache together.
 */
#include "ImageBrowserCell.h"

#include "ImageBrowserView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ImageBrowserCell::ImageBrowserCell() = default;
ImageBrowserCell::~ImageBrowserCell() = default;

QImage ImageBrowserCell::sourceImage() const
{
    return mItem ? mItem->dispImage() : QImage();
}

ImageBrowserCell::CellState ImageBrowserCell::cellState() const
{
    const QImage image = sourceImage();
    // A zero-size picture cannot be fitted (it would divide by zero): it stays a placeholder.
    return image.isNull() || image.width() <= 0 || image.height() <= 0 ? NoImage : ImageReady;
}

bool ImageBrowserCell::isSelected() const
{
    return mView && mView->selectionIndexes().contains(mIndex);
}

// In a 100 by 100 cell the inset leaves a box of 92 by 92; a 200 by 100 picture becomes 92 by 46,
// centred at (4, 27). Without a picture the whole box is returned, which the placeholder fills.
QRect ImageBrowserCell::imageFrame() const
{
    const QSize cell = mView ? mView->cellSize() : mFrame.size();
    const QRect square(mFrame.x(), mFrame.y(), mFrame.width(), std::min(mFrame.height(), cell.height()));
    const QRect box = square.adjusted(4, 4, -4, -4);
    const QImage image = sourceImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || box.isEmpty())
        return box;
    QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
    // The short side of a very thin picture can round to nothing: 1000 by 1 in a 92-pixel box
    // gives height 0, raised here to 1.
    fitted = fitted.expandedTo(QSize(1, 1));
    return QRect(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

QRect ImageBrowserCell::titleFrame() const
{
    if (!mView || !(mView->cellsStyleMask() & ImageBrowserView::CellsStyleTitled))
        return QRect();
    const int top = mFrame.y() + mView->cellSize().height();
    return QRect(mFrame.x(), top, mFrame.width(), mFrame.bottom() + 1 - top);
}

QRect ImageBrowserCell::selectionFrame() const
{
    return imageFrame().adjusted(-4, -4, 4, 4);
}

void ImageBrowserCell::drawBackground(QPainter& painter)
{
    Q_UNUSED(painter);
}

void ImageBrowserCell::drawSelection(QPainter& painter)
{
    if (!isSelected() || !mView || !mView->selectionColor().isValid())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mView->selectionColor());
    painter.drawRoundedRect(selectionFrame(), 6, 6);
    painter.restore();
}

void ImageBrowserCell::drawImage(QPainter& painter)
{
    const QImage scaled = scaledPixmap();
    if (!scaled.isNull())
        painter.drawImage(imageFrame().topLeft(), scaled);
}

void ImageBrowserCell::drawPlaceholder(QPainter& painter)
{
    const QRect r = imageFrame();
    if (r.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 2-pixel pen is centred on the path, so an inset of 1 keeps the outline inside the frame.
    path.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 10, 10);
    painter.fillPath(path, QColor(255, 255, 255, qRound(255 * 0.3)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.9)), 2));
    painter.drawPath(path);
    painter.restore();
}

void ImageBrowserCell::drawTitle(QPainter& painter)
{
    const QRect r = titleFrame();
    // The base titleFrame is empty without a view; an override has to keep to that, as mView is
    // dereferenced below.
    if (r.isEmpty() || !mItem)
        return;
    painter.save();
    painter.setFont(mView->titleFont());
    painter.setPen(mView->titleColor());
    const QString title = QFontMetrics(mView->titleFont()).elidedText(mItem->dispTitle(), Qt::ElideRight, r.width());
    painter.drawText(r, Qt::AlignCenter, title);
    painter.restore();
}

void ImageBrowserCell::drawForeground(QPainter& painter)
{
    Q_UNUSED(painter);
}

namespace {

QImage bilinear(const QImage& source, const QSize& size)
{
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    // The new target holds uninitialised pixels, so the source has to replace them instead of
    // blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), size), source);
    return target;
}

}  // namespace

// Bilinear steps of at most one half each average every source pixel, as the area
// average of a smooth scale does, in a fifth of its time (a page step shows many cells).
QImage ImageBrowserCell::scaledImage(const QImage& image, const QSize& size)
{
    if (image.size() == size || size.isEmpty())
        return image;
    // From 1000 to 92 pixels the widths are 500, 250, 125 and then 92. Rounding up keeps each step
    // at one half or more.
    QImage source = image;
    while (source.width() > 2 * size.width() || source.height() > 2 * size.height())
        source = bilinear(source, QSize(std::max(size.width(), (source.width() + 1) / 2),
                                        std::max(size.height(), (source.height() + 1) / 2)));
    return bilinear(source, size);
}

QImage ImageBrowserCell::scaledPixmap()
{
    const QImage image = sourceImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        dropScaledPixmap();
        return QImage();
    }
    const QSize size = imageFrame().size();
    // The cache key changes when the image's pixels do, so a picture replaced at the same size is
    // still rescaled.
    if (mScaled.isNull() || mScaledKey != image.cacheKey() || mScaledSize != size) {
        mScaled = scaledImage(image, size);
        mScaledKey = image.cacheKey();
        mScaledSize = size;
        ++mScaleCount;
    }
    return mScaled;
}

void ImageBrowserCell::dropScaledPixmap()
{
    mScaled = QImage();
    mScaledKey = 0;
    mScaledSize = QSize();
}
