// One cell of an image browser: the frames of its item and the paint passes that draw
// it. Browsers of panels and pages subclass it for their own frames and marks.
#pragma once

#include "PanelModel.h"

#include <QImage>
#include <QRect>

class ImageBrowserView;
class QPainter;

class ImageBrowserCell {
public:
    // Whether the picture can be drawn yet: the placeholder stands in until it is ready.
    enum CellState { NoImage = 0, ImageLoading = 1, ImageReady = 2 };

    ImageBrowserCell();
    virtual ~ImageBrowserCell();
    ImageBrowserCell(const ImageBrowserCell&) = delete;
    ImageBrowserCell& operator=(const ImageBrowserCell&) = delete;

    PanelModelPtr representedItem() const { return mItem; }
    ImageBrowserView* imageBrowserView() const { return mView; }
    int indexOfRepresentedItem() const { return mIndex; }
    CellState cellState() const;
    bool isSelected() const;

    // Frames in browser (content) coordinates, y down from the top of the content.
    QRect frame() const { return mFrame; }
    // The picture fitted into the square above the title area, proportions kept.
    virtual QRect imageFrame() const;
    // The area of the title below the picture; empty for plain cells.
    virtual QRect titleFrame() const;
    virtual QRect selectionFrame() const;

    // Paint passes, in this order, each in browser coordinates.
    virtual void drawBackground(QPainter& painter);
    virtual void drawSelection(QPainter& painter);
    virtual void drawImage(QPainter& painter);
    virtual void drawPlaceholder(QPainter& painter);
    virtual void drawTitle(QPainter& painter);
    virtual void drawForeground(QPainter& painter);

    // The picture at imageFrame's size; rescaled only when the image (its cache key) or
    // the size changed. Null when the item has no picture to draw.
    QImage scaledPixmap();
    void dropScaledPixmap();
    static QImage scaledImage(const QImage& image, const QSize& size);
    bool hasScaledPixmap() const { return !mScaled.isNull(); }
    // How often the picture was scaled, for the browser's tests and benchmark.
    int scaleCount() const { return mScaleCount; }

protected:
    // The image the cell shows; the item's display image unless a subclass says otherwise.
    virtual QImage sourceImage() const;

private:
    friend class ImageBrowserView;
    PanelModelPtr mItem;
    ImageBrowserView* mView = nullptr;
    int mIndex = -1;
    QRect mFrame;
    QImage mScaled;
    qint64 mScaledKey = 0;
    QSize mScaledSize;
    int mScaleCount = 0;
};
