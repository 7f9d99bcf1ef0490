/*
 * Shows one page image fitted into the widget and lets the mouse trim and straighten it. The crop
 * is kept as fractions of the page, and pageRect gives the rectangle by which painting and hit
 * testing turn it into widget coordinates. In transform mode a left press asks edgeAt what was
 * taken, the moves that follow change the angle or the crop and post a notification, and a release
 * ends the drag. The setters store and repaint but post nothing.
 */
#include "PlainPreviewView.h"

#include "NotificationCenter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHandle = 6.0;  // how near an edge a press takes it
// Limits a turn made by dragging, in degrees either way; setDegreeForRotate does not apply it.
constexpr double kMaxDegree = 10.0;

}  // namespace

PlainPreviewView::PlainPreviewView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Scan_PreviewBaseView"));
    setMinimumSize(200, 200);
    setMouseTracking(true);
}

void PlainPreviewView::setPreviewImage(const QImage& image)
{
    mImage = image;
    // Outside the three modes a new image goes back to fit; within one of them the zoom is kept.
    if (!mIsProcessingMode && !mIsTransformMode && !mIsRotateMode)
        mScale = 1.0f;
    update();
}

void PlainPreviewView::setScaleValue(float scale)
{
    mScale = std::clamp(scale, 1.0f, 4.0f);
    update();
}

void PlainPreviewView::setIsProcessingMode(bool on)
{
    mIsProcessingMode = on;
    update();
}

void PlainPreviewView::setIsRotateMode(bool on)
{
    mIsRotateMode = on;
    update();
}

void PlainPreviewView::setIsTransformMode(bool on)
{
    // Switching the mode on or off resets the angle and the crop alike, so their values must be
    // read before the mode is left.
    mIsTransformMode = on;
    mDegree = 0.0f;
    mCrop = QRectF(0.0, 0.0, 1.0, 1.0);
    mDrag = None;
    update();
}

void PlainPreviewView::setDegreeForRotate(float degree)
{
    mDegree = std::isfinite(degree) ? degree : 0.0f;
    update();
}

void PlainPreviewView::setRatioOfCrop(const QRectF& crop)
{
    // A crop reaching past the page is cut to it; one with nothing left inside becomes the whole
    // page.
    mCrop = crop.intersected(QRectF(0.0, 0.0, 1.0, 1.0));
    if (mCrop.isEmpty())
        mCrop = QRectF(0.0, 0.0, 1.0, 1.0);
    update();
}

QSizeF PlainPreviewView::ratioOfCropMinSize() const
{
    // The least trim is 60 pixels of the page, or of the image while no page size is set. A side
    // of 2400 pixels gives 60 / 2400 = 0.025, one above 6000 is held at 0.01, and one under 60
    // gives 1.0, the whole side.
    const QSize page = mPagePixelSize.isValid() && !mPagePixelSize.isEmpty() ? mPagePixelSize : mImage.size();
    if (page.isEmpty())
        return QSizeF(1.0, 1.0);
    return QSizeF(std::clamp(60.0 / page.width(), 0.01, 1.0), std::clamp(60.0 / page.height(), 0.01, 1.0));
}

void PlainPreviewView::setNeedsDisplay(bool needsDisplay)
{
    if (needsDisplay)
        update();
}

QRectF PlainPreviewView::pageRect() const
{
    if (mImage.isNull())
        return QRectF();
    const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
    // The zoom multiplies the fitted size, so above 1.0 the page may grow past the widget, still
    // centred. With an area of 400 by 400, an image of 800 by 400 is drawn 400 by 200, and at zoom
    // 2.0 800 by 400.
    QSizeF size = QSizeF(mImage.size()).scaled(area.size(), Qt::KeepAspectRatio) * double(mScale);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void PlainPreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(215, 215, 215));
    if (mImage.isNull())
        return;
    const QRectF page = pageRect();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.save();
    // The turn is about the page's centre and ends with the restore, so the frame and the level
    // lines stay upright over a tilted picture.
    p.translate(page.center());
    p.rotate(double(mDegree));
    p.translate(-page.center());
    p.drawImage(page, mImage);
    p.restore();
    if (!mIsTransformMode)
        return;
    const QRectF crop(page.x() + mCrop.x() * page.width(), page.y() + mCrop.y() * page.height(),
                      mCrop.width() * page.width(), mCrop.height() * page.height());
    // Under the path's odd-even fill the overlap of the two rectangles stays empty, so the shade
    // covers the page but not the crop.
    QPainterPath outside;
    outside.addRect(page);
    outside.addRect(crop);
    p.fillPath(outside, QColor(0, 0, 0, 90));
    p.setPen(QPen(QColor(20, 110, 220), 1.5));
    p.drawRect(crop);
    p.setBrush(QColor(20, 110, 220));
    for (const QPointF& c : {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()})
        p.drawRect(QRectF(c - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle)));
    // Level lines to straighten against.
    p.setPen(QPen(QColor(220, 60, 40, 140), 1, Qt::DashLine));
    for (int k = 1; k < 4; ++k) {
        const double y = page.y() + page.height() * k / 4.0;
        p.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
    }
}

void PlainPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit sizeChanged(size());
}

// Returns the edges within kHandle of the point, two of them at a corner: with the crop's left at
// 100 and top at 50, a press at (103, 52) gives Left and Top. Elsewhere, inside the frame or out,
// it is Turn; None means there is no page.
unsigned PlainPreviewView::edgeAt(const QPointF& at) const
{
    const QRectF page = pageRect();
    if (page.isEmpty())
        return None;
    const QRectF crop(page.x() + mCrop.x() * page.width(), page.y() + mCrop.y() * page.height(),
                      mCrop.width() * page.width(), mCrop.height() * page.height());
    // Without this test a point far above the frame but in line with its left side would count as
    // Left.
    if (!crop.adjusted(-kHandle, -kHandle, kHandle, kHandle).contains(at))
        return Turn;
    unsigned edge = None;
    if (std::abs(at.x() - crop.left()) <= kHandle)
        edge |= Left;
    else if (std::abs(at.x() - crop.right()) <= kHandle)
        edge |= Right;
    if (std::abs(at.y() - crop.top()) <= kHandle)
        edge |= Top;
    else if (std::abs(at.y() - crop.bottom()) <= kHandle)
        edge |= Bottom;
    return edge == None ? unsigned(Turn) : edge;
}

void PlainPreviewView::mousePressEvent(QMouseEvent* event)
{
    if (!mIsTransformMode || event->button() != Qt::LeftButton || mImage.isNull())
        return QWidget::mousePressEvent(event);
    mDrag = edgeAt(event->position());
    mDragStart = event->position();
    // The turn is measured from the angle at the press, not added up move by move, so the rounding
    // to tenths cannot pile up.
    mDragStartDegree = mDegree;
}

void PlainPreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (mDrag == None)
        return QWidget::mouseMoveEvent(event);
    const QRectF page = pageRect();
    if (page.isEmpty())
        return;
    if (mDrag == Turn) {
        // Across the page's width a drag from top to bottom is ten degrees.
        const double dy = event->position().y() - mDragStart.y();
        // On a page 500 high, a drag of 125 down from 1.0 degree gives 1.0 + 125 * 10 / 500 = 3.5.
        const double degree = std::clamp(double(mDragStartDegree) + dy * kMaxDegree / page.height(), -kMaxDegree,
                                         kMaxDegree);
        mDegree = float(std::round(degree * 10.0) / 10.0);
        update();
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kDegreeForRotateDidChange), this);
        return;
    }
    const QSizeF least = ratioOfCropMinSize();
    const double fx = std::clamp((event->position().x() - page.x()) / page.width(), 0.0, 1.0);
    const double fy = std::clamp((event->position().y() - page.y()) / page.height(), 0.0, 1.0);
    double left = mCrop.left(), right = mCrop.right(), top = mCrop.top(), bottom = mCrop.bottom();
    // A dragged side stops at the least size from the opposite one: with right at 0.8 and a least
    // width of 0.05, left goes no further than 0.75.
    if (mDrag & Left)
        left = std::min(fx, right - least.width());
    if (mDrag & Right)
        right = std::max(fx, left + least.width());
    if (mDrag & Top)
        top = std::min(fy, bottom - least.height());
    if (mDrag & Bottom)
        bottom = std::max(fy, top + least.height());
    // A crop already below the least size can have a side pushed past the page by the limits
    // above: right at 0.03 less 0.05 is -0.02, cut to 0 here.
    mCrop = QRectF(QPointF(std::max(0.0, left), std::max(0.0, top)), QPointF(std::min(1.0, right), std::min(1.0, bottom)));
    update();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRatioOfCropDidChange), this);
}

void PlainPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    mDrag = None;
    QWidget::mouseReleaseEvent(event);
}
