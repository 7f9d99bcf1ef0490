// The large page view of the scan screen: one page image fitted into the view with a
// 23-point margin, zoomed from fit (1.0) to four times fit about the middle of what is
// seen, scrolled by the hand, and in the straighten-and-trim mode drawn turned by the
// straighten angle with the trim rectangle, its knobs, a grid and the straighten grip.
// The view is its own scroll area: the page is a document of the viewport's size times
// the zoom, seen through the viewport at the scroll bars' values, so every scroll (the
// hand's too) moves the bars with it.
//
// It decides nothing about files or pages. It posts, with the view as object and no user
// information: "ScrollWheelDidChange" after a Ctrl+wheel zoom step, "DegreeForRotateDidChange"
// after each step of a straighten drag and "RatioOfCropDidChange" after each step of a knob
// or move drag.
#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>

struct Notification;

class PreviewBaseView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr char kScrollWheelDidChange[] = "ScrollWheelDidChange";
    static constexpr char kDegreeForRotateDidChange[] = "DegreeForRotateDidChange";
    static constexpr char kRatioOfCropDidChange[] = "RatioOfCropDidChange";

    static constexpr qreal kMargin = 23.0;
    static constexpr float kMinScale = 1.0f;
    static constexpr float kMaxScale = 4.0f;
    static constexpr float kMaxDegree = 10.0f;

    // Knob indices of knobRects and knobUnderPoint.
    enum Knob {
        NoKnob = -1,
        TopLeft = 0,
        TopRight = 1,
        BottomRight = 2,
        BottomLeft = 3,
        TopEdge = 4,
        RightEdge = 5,
        BottomEdge = 6,
        LeftEdge = 7,
        MoveSquare = 8,
    };
    using KnobRects = std::array<QRectF, 9>;

    explicit PreviewBaseView(QWidget* parent = nullptr);
    ~PreviewBaseView() override;

    QImage previewImage() const { return mPreviewImage; }
    // Kept and drawn; the zoom returns to 1.0 unless an editing mode is on.
    void setPreviewImage(const QImage& image);
    // The preview image is the enlarged (4x) form.
    bool isExpanded() const { return mIsExpanded; }
    void setIsExpanded(bool on) { mIsExpanded = on; }
    // The size that zoom 1.0 fits into the view.
    QSizeF srcFitImageSize() const { return mSrcFitImageSize; }
    void setSrcFitImageSize(const QSizeF& size) { mSrcFitImageSize = size; }
    // The page's size in its own pixels, for the least trim.
    QSizeF realImageSize() const { return mRealImageSize; }
    void setRealImageSize(const QSizeF& size) { mRealImageSize = size; }
    void setPagePixelSize(const QSize& size) { setRealImageSize(QSizeF(size)); }

    float scaleValue() const { return mScaleValue; }  // 1.0 = fit
    // Zoom about the middle of what is seen, kept between 1.0 and 4.0.
    void setScaleValue(float scale);

    QPointF mouseDragLastPoint() const { return mMouseDragLastPoint; }
    bool isUseHighQualityInDraw() const { return mIsUseHighQualityInDraw; }
    void setIsUseHighQualityInDraw(bool on) { mIsUseHighQualityInDraw = on; }

    bool isProcessingMode() const { return mIsProcessingMode; }
    void setIsProcessingMode(bool on);
    bool isRotateMode() const { return mIsRotateMode; }
    void setIsRotateMode(bool on);
    bool isTransformMode() const { return mIsTransformMode; }
    // Also resets the angle to 0 and the crop to the whole page, entering or leaving.
    // The modes, the angle and the crop redraw the page, as the controller's callers expect.
    void setIsTransformMode(bool on);

    // Degrees; a positive angle turns the page clockwise on screen.
    float degreeForRotate() const { return mDegreeForRotate; }
    void setDegreeForRotate(float degree);
    // Fractions of the drawn page, y from the top; (0, 0, 1, 1) is no crop.
    QRectF ratioOfCrop() const { return mRatioOfCrop; }
    void setRatioOfCrop(const QRectF& crop);
    // A knob or grip drag is running.
    bool mouseTracking() const { return mMouseTracking; }
    void setMouseTracking(bool on) { mMouseTracking = on; }

    // 60 pixels of the page as fractions of its width and height, each from 0.01 to 1.0;
    // the whole page for a page of no pixels.
    QSizeF ratioOfCropMinSize() const;
    void setNeedsDisplay(bool needsDisplay);

    // Geometry in document coordinates (y down; the document is the viewport at zoom 1.0,
    // following each resize, and the viewport times the zoom as the zoom was set
    // otherwise, kept through resizes).
    QSizeF documentSize() const;
    QRectF visibleRect() const;
    QRectF drawImageRc() const;
    QRectF drawCropRect() const;
    QRectF drawSkewRect() const;
    KnobRects knobRects() const;
    int knobUnderPoint(const QPointF& point) const;
    bool isShowScroller() const;
    QPointF documentPoint(const QPointF& viewportPoint) const;

    // The cursor for a point of the document in transform mode.
    void updateCursor(const QPointF& documentPoint, bool isInside = true);

signals:
    void sizeChanged(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    enum class Drag { None, Hand, Knob, Skew };

    void layoutDocument(std::optional<QPointF> keepCentre);
    QSizeF baseSize() const;
    void setDocumentCursor();
    void scrollerHideDidChange(const Notification& note);
    void dragKnob(const QPointF& q);
    void dragSkew(const QPointF& q);
    const QImage& drawableImage() const;

    QImage mPreviewImage;
    bool mIsExpanded = false;
    QSizeF mSrcFitImageSize;
    QSizeF mRealImageSize;
    float mScaleValue = 1.0f;
    QPointF mMouseDragLastPoint;
    bool mIsUseHighQualityInDraw = true;
    bool mIsProcessingMode = false;
    bool mIsTransformMode = false;
    bool mIsRotateMode = false;
    float mDegreeForRotate = 0.0f;
    QRectF mRatioOfCrop;
    bool mMouseTracking = false;

    QImage mSkewImage, mSkewImageOver, mCropMoveImage, mCropMoveImageOver;
    std::optional<QCursor> mSkewCursor, mCropMoveCursor, mCropLRCursor, mCropUBCursor, mCropUL2BRCursor,
        mCropUR2BLCursor;

    QSizeF mDocumentSize;  // as last laid out, for keeping the middle through a resize
    QSizeF mZoomedDocumentSize;  // set by a zoom above fit, kept through resizes
    Drag mDrag = Drag::None;
    int mDragKnob = NoKnob;
    QRectF mDragStartCrop;
    QPointF mDragStartPoint;
    qreal mDragLastX = 0;
    // The page in the raster engine's quickest form, made once per image.
    mutable QImage mDrawImage;
    mutable qint64 mDrawImageKey = 0;
};
