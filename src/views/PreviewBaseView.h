// What the controller asks of the page preview while pages are edited: the image shown,
// the zoom, the three editing modes, the angle the page is drawn turned by and the trim
// rectangle. A straighten or trim drag posts "DegreeForRotateDidChange" or
// "RatioOfCropDidChange" with the view as object on every step.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class PreviewBaseView {
public:
    static constexpr char kDegreeForRotateDidChange[] = "DegreeForRotateDidChange";
    static constexpr char kRatioOfCropDidChange[] = "RatioOfCropDidChange";

    virtual ~PreviewBaseView() = default;

    virtual QImage previewImage() const = 0;
    // Kept and drawn; the zoom returns to 1.0 unless an editing mode is on.
    virtual void setPreviewImage(const QImage& image) = 0;
    virtual float scaleValue() const = 0;  // 1.0 = fit
    virtual void setScaleValue(float scale) = 0;
    virtual void setIsProcessingMode(bool on) = 0;
    virtual void setIsRotateMode(bool on) = 0;
    // Also resets the angle to 0 and the crop to the whole page.
    virtual void setIsTransformMode(bool on) = 0;
    virtual bool isProcessingMode() const = 0;
    virtual bool isTransformMode() const = 0;
    virtual bool isRotateMode() const = 0;
    // Degrees; a positive angle turns the page clockwise on screen.
    virtual float degreeForRotate() const = 0;
    virtual void setDegreeForRotate(float degree) = 0;
    // Fractions of the page, y from the top; (0, 0, 1, 1) is no crop.
    virtual QRectF ratioOfCrop() const = 0;
    virtual void setRatioOfCrop(const QRectF& crop) = 0;
    // The size of the page the preview stands for, in its own pixels.
    virtual void setPagePixelSize(const QSize& size) = 0;
    // 60 pixels of the page as fractions of its width and height, each at least 0.01.
    virtual QSizeF ratioOfCropMinSize() const = 0;
    virtual void setNeedsDisplay(bool needsDisplay) = 0;
};
