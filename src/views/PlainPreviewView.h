// The page preview, drawn plainly: the page fitted into the view, turned by the straighten
// angle, with the trim rectangle and its handles in transform mode. In transform mode a
// drag on an edge or corner of the rectangle trims; a drag elsewhere turns the page.
#pragma once

#include "PreviewBaseView.h"

#include <QWidget>

class PlainPreviewView : public QWidget, public PreviewBaseView {
    Q_OBJECT
public:
    explicit PlainPreviewView(QWidget* parent = nullptr);

    QImage previewImage() const override { return mImage; }
    void setPreviewImage(const QImage& image) override;
    float scaleValue() const override { return mScale; }
    void setScaleValue(float scale) override;
    void setIsProcessingMode(bool on) override;
    void setIsRotateMode(bool on) override;
    void setIsTransformMode(bool on) override;
    bool isProcessingMode() const override { return mIsProcessingMode; }
    bool isTransformMode() const override { return mIsTransformMode; }
    bool isRotateMode() const override { return mIsRotateMode; }
    float degreeForRotate() const override { return mDegree; }
    void setDegreeForRotate(float degree) override;
    QRectF ratioOfCrop() const override { return mCrop; }
    void setRatioOfCrop(const QRectF& crop) override;
    void setPagePixelSize(const QSize& size) override { mPagePixelSize = size; }
    QSizeF ratioOfCropMinSize() const override;
    void setNeedsDisplay(bool needsDisplay) override;

    // Where the unturned page lies in the view.
    QRectF pageRect() const;

signals:
    void sizeChanged(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum Edge : unsigned { None = 0, Left = 1, Right = 2, Top = 4, Bottom = 8, Turn = 16 };
    unsigned edgeAt(const QPointF& at) const;

    QImage mImage;
    float mScale = 1.0f;
    bool mIsProcessingMode = false;
    bool mIsRotateMode = false;
    bool mIsTransformMode = false;
    float mDegree = 0.0f;
    QRectF mCrop{0.0, 0.0, 1.0, 1.0};
    QSize mPagePixelSize;
    unsigned mDrag = None;
    QPointF mDragStart;
    float mDragStartDegree = 0.0f;
};
