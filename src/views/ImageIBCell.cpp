#include "ImageIBCell.h"

#include "ImageBrowserView.h"
#include "QvUI.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QRect ImageIBCell::imageFrame() const
{
    const QRect f = frame();
    const QSize cell = imageBrowserView() ? imageBrowserView()->cellSize() : f.size();
    const double boxWidth = std::max(0, cell.width() - 2 * kImageInset);
    const double boxHeight = std::max(0, cell.height() - 2 * kImageInset);
    // Only the picture's proportions count; a picture without any (not loaded, or zero
    // size) fills the box, where its placeholder stands.
    QSizeF s = sourceImage().size();
    if (s.width() <= 0 || s.height() <= 0)
        s = QSizeF(boxWidth, boxHeight);
    double width = boxWidth;
    double height = boxHeight;
    if (s.width() > s.height())
        height = boxHeight * s.height() / s.width();
    else
        width = boxWidth * s.width() / s.height();
    // Centred in the cell's width and in the square above the title.
    const double x = f.x() + (f.width() - width) / 2;
    const double y = f.y() + (cell.height() - height) / 2;
    return QRect(int(std::ceil(x)), int(std::ceil(y)), std::max(1, int(width)), std::max(1, int(height)));
}

QRect ImageIBCell::selectionFrame() const
{
    return imageFrame().adjusted(-kSelectionOutset, -kSelectionOutset, kSelectionOutset, kSelectionOutset);
}

void ImageIBCell::drawSelection(QPainter& painter)
{
    if (!isSelected())
        return;
    const QRect f = frame();
    const PanelModelPtr item = representedItem();
    if (item && item->isSelected()) {
        painter.fillRect(f, QvUI::colorWithDeviceRGB(kPreviewedColor));
        painter.fillRect(f.adjusted(kPreviewedBorder, kPreviewedBorder, -kPreviewedBorder, -kPreviewedBorder),
                         QvUI::colorWithDeviceRGB(kGreyColor));
    } else {
        painter.fillRect(f, QvUI::colorWithDeviceRGB(kGreyColor));
    }
}

// The grey strip of a selected page lies under its number, not over it.
void ImageIBCell::drawTitle(QPainter& painter)
{
    const QRect t = titleFrame();
    if (isSelected() && cellState() == ImageReady && !t.isEmpty())
        painter.fillRect(QRect(t.x(), t.y() + 1, t.width(), t.height() - 1), QvUI::colorWithDeviceRGB(kGreyColor));
    ImageBrowserCell::drawTitle(painter);
}

void ImageIBCell::drawForeground(QPainter& painter)
{
    if (cellState() != ImageReady || isSelected())
        return;
    const QRect r = imageFrame();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QvUI::colorWithDeviceRGB(kGreyColor), 0));
    painter.setBrush(Qt::NoBrush);
    // The ring of pixels just outside the picture.
    painter.drawRect(r.adjusted(-1, -1, 0, 0));
    painter.restore();
}
