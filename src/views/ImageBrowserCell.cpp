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

QRect ImageBrowserCell::imageFrame() const
{
    const QSize cell = mView ? mView->cellSize() : mFrame.size();
    const QRect square(mFrame.x(), mFrame.y(), mFrame.width(), std::min(mFrame.height(), cell.height()));
    const QRect box = square.adjusted(4, 4, -4, -4);
    const QImage image = sourceImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || box.isEmpty())
        return box;
    QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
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
    const QPixmap pixmap = scaledPixmap();
    if (!pixmap.isNull())
        painter.drawPixmap(imageFrame().topLeft(), pixmap);
}

void ImageBrowserCell::drawPlaceholder(QPainter& painter)
{
    const QRect r = imageFrame();
    if (r.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 10, 10);
    painter.fillPath(path, QColor(255, 255, 255, qRound(255 * 0.3)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.9)), 2));
    painter.drawPath(path);
    painter.restore();
}

void ImageBrowserCell::drawTitle(QPainter& painter)
{
    const QRect r = titleFrame();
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

QPixmap ImageBrowserCell::scaledPixmap()
{
    const QImage image = sourceImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        dropScaledPixmap();
        return QPixmap();
    }
    const QSize size = imageFrame().size();
    if (mScaled.isNull() || mScaledKey != image.cacheKey() || mScaledSize != size) {
        mScaled = QPixmap::fromImage(image.size() == size ? image
                                                          : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        mScaledKey = image.cacheKey();
        mScaledSize = size;
        ++mScaleCount;
    }
    return mScaled;
}

void ImageBrowserCell::dropScaledPixmap()
{
    mScaled = QPixmap();
    mScaledKey = 0;
    mScaledSize = QSize();
}
