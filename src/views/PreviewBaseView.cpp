/*
 * Shows a page in a scroll area with zoom, hand scrolling, a trim frame and a straightening grip.
 * Zooming goes through setScaleValue to layoutDocument, which sizes the document and its scroll
 * bars; drawImageRc then places the page in that document, and painting, hit testing and trimming
 * work from its rectangle. Mouse points are turned from viewport to document coordinates first,
 * while the crop is stored as fractions of the page. A press chooses the kind of drag, moves are
 * handed to it and the release ends it. Grip drags and the Ctrl wheel post notifications; the
 * setters themselves post none.
 */
#include "PreviewBaseView.h"

#include "NotificationCenter.h"
#include "QvScroller.h"
#include "QvUI.h"
#include "VynUtilsMethod.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Which grip the current cursor stands for, shared by every preview: the grips are drawn
// in their roll-over form while it is theirs.
bool sIsCropMoveCursor = false;
bool sIsSkewCursor = false;

constexpr qreal kKnobSide = 20.0;
constexpr qreal kMoveSquareSide = 60.0;
// The largest the square gets; knobRects shrinks it to fit a smaller crop.
constexpr qreal kSkewGripTop = 110.0;
constexpr qreal kGridStep = 20.0;
constexpr qreal kHandStep = 2.0;
// Counted in pixels of mRealImageSize, not of the preview picture on screen.
constexpr qreal kLeastCropPixels = 60.0;
constexpr double kLeastCropFraction = 0.01;
const QColor kBackground(215, 215, 215);
const QColor kTrimColour = QvUI::colorWithDeviceRGB(0x1AA7DC, 0.7);

// Empty when the image is not found, which updateCursor takes as a sign to use a standard cursor.
// The hot spot is 8 pixels in from the left and the top, whatever the image's size.
std::optional<QCursor> cursorNamed(const QString& name)
{
    const QImage image = QvUI::namedImage(name);
    if (image.isNull())
        return std::nullopt;
    return QCursor(QPixmap::fromImage(image), 8, 8);
}

}  // namespace

PreviewBaseView::PreviewBaseView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , mRatioOfCrop(0, 0, 0, 0)
{
    setObjectName(QStringLiteral("Scan_PreviewBaseView"));
    setMinimumSize(200, 200);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new QvScroller(Qt::Vertical, this));
    setHorizontalScrollBar(new QvScroller(Qt::Horizontal, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);

    mSkewImage = QvUI::namedImage(QStringLiteral("btm_deskew_grip"));
    mSkewImageOver = QvUI::namedImage(QStringLiteral("btm_deskew_grip_O"));
    mCropMoveImage = QvUI::namedImage(QStringLiteral("btn_trim_grip"));
    mCropMoveImageOver = QvUI::namedImage(QStringLiteral("btn_trim_grip_O"));
    mSkewCursor = cursorNamed(QStringLiteral("skewcorsour"));
    mCropMoveCursor = cursorNamed(QStringLiteral("TPL_DragMouseCross_N"));
    mCropLRCursor = cursorNamed(QStringLiteral("TPL_DragMouseH_N"));
    mCropUBCursor = cursorNamed(QStringLiteral("TPL_DragMouseV_N"));
    mCropUL2BRCursor = cursorNamed(QStringLiteral("TPL_DragMouseULtoBR_N"));
    mCropUR2BLCursor = cursorNamed(QStringLiteral("TPL_DragMouseURtoBL_N"));

    NotificationCenter::defaultCenter().addObserver(this, QvScroller::ScrollerHideDidChange, nullptr,
                                                    [this](const Notification& n) { scrollerHideDidChange(n); });
    // Gives the document size, the bars' policies and their ranges a consistent state before the
    // first resize.
    layoutDocument(std::nullopt);
}

PreviewBaseView::~PreviewBaseView()
{
    // The observer's lambda holds this object's pointer, so it must be taken off before the object
    // is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Fields ------------------------------------------------------------------------------------

void PreviewBaseView::setPreviewImage(const QImage& image)
{
    // Copies of a QImage that share their pixels have the same cache key, so setting the same
    // picture again keeps the zoom and the converted image.
    if (image.cacheKey() == mPreviewImage.cacheKey() && image.isNull() == mPreviewImage.isNull())
        return;
    mPreviewImage = image;
    mDrawImage = QImage();
    mDrawImageKey = 0;
    // Converted now, so that the paint after a zoom step only draws.
    drawableImage();
    // In one of the three modes the zoom and the scroll position outlast a change of picture.
    if (!mIsProcessingMode && !mIsTransformMode && !mIsRotateMode)
        setScaleValue(1.0f);
    viewport()->update();
}

void PreviewBaseView::setScaleValue(float scale)
{
    // Tested before the clamp, which would let a NaN through; an infinite scale also ends at fit,
    // not at the greatest zoom.
    if (!std::isfinite(scale))
        scale = kMinScale;
    scale = std::clamp(scale, kMinScale, kMaxScale);
    // The centre of the view is noted as a fraction of the old document, so that layoutDocument
    // can bring the same spot back to the middle. It must be read before mScaleValue changes,
    // because documentSize depends on it.
    const QRectF v = visibleRect();
    const QSizeF doc = documentSize();
    std::optional<QPointF> centre;
    if (doc.width() > 0 && doc.height() > 0)
        centre = QPointF((v.x() + v.width() / 2) / doc.width(), (v.y() + v.height() / 2) / doc.height());
    mScaleValue = scale;
    // Emptied first, because documentSize returns a stored size when there is one and would hand
    // back that of the previous zoom. At fit it stays empty.
    mZoomedDocumentSize = QSizeF();
    if (scale != kMinScale)
        mZoomedDocumentSize = documentSize();
    layoutDocument(scale == kMinScale ? std::nullopt : centre);
    viewport()->update();
}

void PreviewBaseView::setIsProcessingMode(bool on)
{
    mIsProcessingMode = on;
    viewport()->update();
}

void PreviewBaseView::setIsRotateMode(bool on)
{
    mIsRotateMode = on;
    viewport()->update();
}

void PreviewBaseView::setIsTransformMode(bool on)
{
    // Both entering and leaving reset the angle and the crop, so a caller must fetch them before
    // switching the mode off.
    mDegreeForRotate = 0.0f;
    mRatioOfCrop = QRectF(0, 0, 1, 1);
    mIsTransformMode = on;
    if (!on) {
        // A grip drag still under way ends here; otherwise further moves would go on changing the
        // crop or the angle outside the mode.
        mDrag = Drag::None;
        mMouseTracking = false;
    }
    viewport()->update();
}

void PreviewBaseView::setDegreeForRotate(float degree)
{
    // A value that is not finite becomes 0. The limit of kMaxDegree is applied in dragSkew, not
    // here.
    mDegreeForRotate = std::isfinite(degree) ? degree : 0.0f;
    viewport()->update();
}

void PreviewBaseView::setRatioOfCrop(const QRectF& crop)
{
    // Stored as given, without limits: dragKnob applies its own before calling, and other callers
    // must pass fractions of the page themselves.
    mRatioOfCrop = crop;
    viewport()->update();
}

QSizeF PreviewBaseView::ratioOfCropMinSize() const
{
    // A page of no pixels has nothing to trim: its least trim is all of it.
    const auto least = [](double pixels) {
        // A side of 2400 pixels gives 60 / 2400 = 0.025; one above 6000 is held at 0.01, and one
        // under 60 gives 1.0.
        return pixels > 0 && std::isfinite(pixels) ? std::clamp(kLeastCropPixels / pixels, kLeastCropFraction, 1.0)
                                                   : 1.0;
    };
    return QSizeF(least(mRealImageSize.width()), least(mRealImageSize.height()));
}

void PreviewBaseView::setNeedsDisplay(bool needsDisplay)
{
    if (needsDisplay)
        viewport()->update();
}

// ---- Document and scroll bars --------------------------------------------------------------------

QSizeF PreviewBaseView::baseSize() const
{
    // The viewport without scroll bars: at zoom 1.0 the page fits it and no bar shows.
    return QSizeF(contentsRect().size());
}

QSizeF PreviewBaseView::documentSize() const
{
    const QSizeF base = baseSize();
    // A scale at or below the least is clamped to exactly kMinScale, so equality is enough to tell
    // fit.
    if (mScaleValue == kMinScale)
        return base;
    // Above fit the page keeps the size its zoom gave it when the view's size changes.
    if (!mZoomedDocumentSize.isEmpty())
        return mZoomedDocumentSize;
    // Reached while setScaleValue works out the size for a new zoom: a base of 401 wide at 1.5
    // gives floor(601.5) = 601.
    return QSizeF(std::floor(base.width() * mScaleValue), std::floor(base.height() * mScaleValue));
}

void PreviewBaseView::layoutDocument(std::optional<QPointF> keepCentre)
{
    // The order below matters: the policies and margins settle the viewport's size, the ranges are
    // computed from that size, and the values come last because a scroll bar clamps its value to
    // its range. keepCentre is a fraction of the document; without it the bars go to 0 at fit and
    // otherwise keep their values as far as the ranges allow.
    mDocumentSize = documentSize();
    // Above fit the document is always larger than the viewport; at fit it is the viewport.
    // Set by policy, the bars come and go at once, not after the next pass of the event loop.
    const Qt::ScrollBarPolicy policy = mScaleValue == kMinScale ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
    if (horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    setViewportMargins(viewportMargins());  // lays the bars and the viewport out again
    const QSize view = viewport()->size();
    // A document 1200 wide in a viewport of 590 scrolls from 0 to 610; a kept centre of 0.5 then
    // gives 600 - 295 = 305, the middle of that range.
    horizontalScrollBar()->setRange(0, std::max(0, int(mDocumentSize.width()) - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(mDocumentSize.height()) - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    if (keepCentre) {
        horizontalScrollBar()->setValue(int(std::lround(keepCentre->x() * mDocumentSize.width() - view.width() / 2.0)));
        verticalScrollBar()->setValue(int(std::lround(keepCentre->y() * mDocumentSize.height() - view.height() / 2.0)));
    } else if (mScaleValue == kMinScale) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
}

QRectF PreviewBaseView::visibleRect() const
{
    // In document coordinates: the scroll position is the top left corner of what is seen.
    return QRectF(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()), QSizeF(viewport()->size()));
}

QPointF PreviewBaseView::documentPoint(const QPointF& viewportPoint) const
{
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

bool PreviewBaseView::isShowScroller() const
{
    const QScrollBar* v = verticalScrollBar();
    const QScrollBar* h = horizontalScrollBar();
    // isVisibleTo tells whether a bar would show if this view did, so the answer also holds while
    // the window is hidden.
    return (v && v->isVisibleTo(this)) || (h && h->isVisibleTo(this));
}

void PreviewBaseView::resizeEvent(QResizeEvent* event)
{
    // Taken before layoutDocument changes the bars. mDocumentSize is the size of the last layout,
    // the one their values still refer to, so the centre is measured against it and not against a
    // newly computed size.
    const QRectF v = visibleRect();
    const QSizeF doc = mDocumentSize;
    QAbstractScrollArea::resizeEvent(event);
    std::optional<QPointF> centre;
    if (mScaleValue != kMinScale && doc.width() > 0 && doc.height() > 0)
        centre = QPointF((v.x() + v.width() / 2) / doc.width(), (v.y() + v.height() / 2) / doc.height());
    layoutDocument(centre);
    emit sizeChanged(size());
}

void PreviewBaseView::scrollContentsBy(int, int)
{
    // Repaints the whole viewport instead of shifting its pixels: the straightening grip keeps its
    // place in the view, and a shifted picture would carry it along.
    viewport()->update();
}

// ---- Geometry --------------------------------------------------------------------------------------

QRectF PreviewBaseView::drawImageRc() const
{
    if (mPreviewImage.isNull())
        return QRectF();
    const QSizeF b = documentSize();
    // Held at 0 so that a view smaller than its two margins gives an empty area, not a negative
    // one.
    const QSizeF area(std::max(0.0, b.width() - 2 * kMargin), std::max(0.0, b.height() - 2 * kMargin));
    const QSizeF wanted = mSrcFitImageSize * double(mScaleValue);
    const QSizeF fitted = VynUtilsMethod::resizeKeepRatio(wanted, area);
    // Keeps a small page from being blown up: if the fitted size exceeds the wanted one both ways,
    // say 450 by 600 against 300 by 400, the page is drawn 300 by 400.
    const QSizeF drawn = fitted.width() > wanted.width() && fitted.height() > wanted.height() ? wanted : fitted;
    // The origin is rounded up and the size down to whole units: a page 301 wide in a document of
    // 600 starts at ceil(149.5) = 150.
    return QRectF(std::ceil((b.width() - drawn.width()) / 2), std::ceil((b.height() - drawn.height()) / 2),
                  std::floor(drawn.width()), std::floor(drawn.height()));
}

QRectF PreviewBaseView::drawCropRect() const
{
    if (mPreviewImage.isNull())
        return QRectF();
    const QRectF page = drawImageRc();
    // A crop starting at 0.25 on a page that begins at 100 and is 400 wide starts at 100 + 0.25 *
    // 400 = 200. dragKnob does the reverse.
    const QRectF& f = mRatioOfCrop;
    return QRectF(page.x() + f.x() * page.width(), page.y() + f.y() * page.height(), f.width() * page.width(),
                  f.height() * page.height());
}

QRectF PreviewBaseView::drawSkewRect() const
{
    // Placed by the visible part and not by the page, so the grip stays at the same spot of the
    // view while the page scrolls beneath it.
    const QRectF v = visibleRect();
    const QSizeF g = QSizeF(mSkewImage.size());
    return QRectF(v.x() + v.width() / 2 - g.width() / 2, v.y() + kSkewGripTop, g.width(), g.height());
}

PreviewBaseView::KnobRects PreviewBaseView::knobRects() const
{
    const QRectF r = drawCropRect();
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const qreal k = kKnobSide, half = kKnobSide / 2;
    // The square is never larger than the crop, so a small crop does not get a move grip that
    // sticks out of it.
    const qreal m = std::min({w, h, kMoveSquareSide});
    // The order must match the knob constants used as indexes: corners clockwise from the top
    // left, edges clockwise from the top, then the square. For a crop at (100, 100) of 200 by 100,
    // the top left knob is at (90, 90) and 20 wide, the top edge's strip runs from 110 to 290, and
    // the square of 60 starts at (170, 120).
    return {QRectF(x - half, y - half, k, k),
            QRectF(x + w - half, y - half, k, k),
            QRectF(x + w - half, y + h - half, k, k),
            QRectF(x - half, y + h - half, k, k),
            QRectF(x + half, y - half, w - k, k),
            QRectF(x + w - half, y + half, k, h - k),
            QRectF(x + half, y + h - half, w - k, k),
            QRectF(x - half, y + half, k, h - k),
            QRectF(x + w / 2 - m / 2, y + h / 2 - m / 2, m, m)};
}

int PreviewBaseView::knobUnderPoint(const QPointF& point) const
{
    const KnobRects rects = knobRects();
    // Tested first because in a small crop the square overlaps the corner knobs; a crop of 30 by
    // 30 is filled by it and can still be moved. The corners then answer on their outer parts.
    if (rects[MoveSquare].contains(point))
        return MoveSquare;
    // Relies on the constants from TopLeft to LeftEdge being consecutive.
    for (int k = TopLeft; k <= LeftEdge; ++k)
        if (rects[k].contains(point))
            return k;
    return NoKnob;
}

// ---- Cursors -----------------------------------------------------------------------------------------

void PreviewBaseView::setDocumentCursor()
{
    viewport()->setCursor(isShowScroller() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void PreviewBaseView::scrollerHideDidChange(const Notification& note)
{
    // Notes about other scroll areas are ignored, and during a hand drag the closed hand stays
    // until the release.
    if (note.object == static_cast<const QAbstractScrollArea*>(this) && mDrag != Drag::Hand)
        setDocumentCursor();
}

void PreviewBaseView::updateCursor(const QPointF& p, bool isInside)
{
    // Outside transform mode there are no grips, and the cursor stays as setDocumentCursor or a
    // hand drag left it.
    if (!mIsTransformMode)
        return;
    // Points at the member itself: null means no grip, and the address later tells which grip it
    // was, even when its cursor image is missing.
    const std::optional<QCursor>* chosen = nullptr;
    switch (knobUnderPoint(p)) {
    case TopLeft:
    case BottomRight: chosen = &mCropUL2BRCursor; break;
    case TopRight:
    case BottomLeft: chosen = &mCropUR2BLCursor; break;
    case TopEdge:
    case BottomEdge: chosen = &mCropUBCursor; break;
    case RightEdge:
    case LeftEdge: chosen = &mCropLRCursor; break;
    case MoveSquare: chosen = &mCropMoveCursor; break;
    default:
        if (drawSkewRect().contains(p))
            chosen = &mSkewCursor;
    }
    // The grips are tested in document coordinates and can reach beyond the visible part, so a
    // point out of view is dropped here.
    if (mDrag == Drag::None && (!isInside || !visibleRect().contains(p)))
        chosen = nullptr;
    if (chosen && *chosen)
        viewport()->setCursor(**chosen);
    else if (isInside && mDrag == Drag::None && visibleRect().contains(p))
        setDocumentCursor();
    else
        viewport()->setCursor(Qt::ArrowCursor);
    // When the cursor image was not found the flag stays off, so the grip keeps its normal form
    // too.
    const bool isMove = chosen == &mCropMoveCursor && mCropMoveCursor;
    const bool isSkew = chosen == &mSkewCursor && mSkewCursor;
    // Bare mouse moves come through here, so a repaint is asked for only when the roll-over state
    // has changed.
    if (isMove != sIsCropMoveCursor || isSkew != sIsSkewCursor) {
        sIsCropMoveCursor = isMove;
        sIsSkewCursor = isSkew;
        viewport()->update();
    }
}

bool PreviewBaseView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Leave:
        // Leaving the view puts the arrow back and clears the roll-over form of the grips. During
        // a drag both are left alone.
        if (mIsTransformMode && mDrag == Drag::None)
            updateCursor(QPointF(-1, -1), false);
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- Zoom by the wheel ----------------------------------------------------------------------------

void PreviewBaseView::wheelEvent(QWheelEvent* event)
{
    // Without Ctrl the wheel scrolls as in a plain scroll area.
    if (mPreviewImage.isNull() || !(event->modifiers() & Qt::ControlModifier))
        return QAbstractScrollArea::wheelEvent(event);
    // A notch of the wheel is a delta of 1, a tenth of the zoom.
    const double delta = event->angleDelta().y() / 120.0;
    // A purely sideways turn with Ctrl held changes no zoom, and accepting it keeps it from
    // scrolling.
    if (delta == 0) {
        event->accept();
        return;
    }
    // One notch up at 1.5 gives 1.6; a fine wheel's delta of 60 is half a notch and adds 0.05.
    const float scale = std::clamp(float(double(mScaleValue) + delta / 10.0), kMinScale, kMaxScale);
    setScaleValue(scale);
    event->accept();
    // Posted after the zoom is in place, so an observer that asks for the scale gets the new one.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kScrollWheelDidChange), this);
}

// ---- Mouse ---------------------------------------------------------------------------------------------

void PreviewBaseView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPointF p = documentPoint(event->position());
    // A trim or straighten drag needs a page to measure against.
    const QRectF page = drawImageRc();
    const bool hasPage = !mPreviewImage.isNull() && page.width() > 0 && page.height() > 0;
    if (mIsTransformMode && hasPage) {
        // The knobs come before the straightening grip, so where the two overlap the press takes
        // the knob.
        const int k = knobUnderPoint(p);
        if (k != NoKnob) {
            mDrag = Drag::Knob;
            mDragKnob = k;
            // dragKnob measures its fixed sides from the crop as it was at the press, so this must
            // be stored before the first move.
            mDragStartCrop = drawCropRect();
            mDragStartPoint = p;
            mMouseTracking = true;
            return;
        }
        if (drawSkewRect().contains(p)) {
            mDrag = Drag::Skew;
            mDragLastX = p.x();
            mMouseTracking = true;
            return;
        }
    }
    // A press that takes no grip becomes a hand drag, even at fit, where the moves then scroll
    // nothing.
    mDrag = Drag::Hand;
    if (isShowScroller())
        mMouseDragLastPoint = event->position();
    viewport()->setCursor(isShowScroller() ? Qt::ClosedHandCursor : Qt::ArrowCursor);
}

void PreviewBaseView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = documentPoint(event->position());
    switch (mDrag) {
    case Drag::Knob: return dragKnob(p);
    case Drag::Skew: return dragSkew(p);
    case Drag::Hand: {
        if (mScaleValue <= kMinScale)
            return;
        // Uses viewport coordinates: a document point shifts with the scrolling this drag causes,
        // and would feed it back into the distance.
        const QPointF q = event->position();
        const QPointF d = q - mMouseDragLastPoint;
        mMouseDragLastPoint = q;
        if (std::abs(d.x()) < kHandStep && std::abs(d.y()) < kHandStep)
            return;
        // The page follows the hand: the bars move the other way.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - int(std::lround(d.x())));
        verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::lround(d.y())));
        viewport()->update();
        return;
    }
    case Drag::None:
        updateCursor(p);
        return;
    }
}

void PreviewBaseView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const QPointF p = documentPoint(event->position());
    if (mDrag == Drag::Knob)
        dragKnob(p);  // the release's position counts
    // Read before mDrag is cleared; after a grip drag the cursor must be chosen anew for what now
    // lies under the pointer.
    const bool wasGripDrag = mDrag == Drag::Knob || mDrag == Drag::Skew;
    mDrag = Drag::None;
    mMouseTracking = false;
    if (isShowScroller())
        mMouseDragLastPoint = event->position();
    setDocumentCursor();
    if (wasGripDrag)
        updateCursor(p);
}

void PreviewBaseView::dragKnob(const QPointF& q)
{
    // Works in document units: the dragged sides follow the pointer, the others stay put, and the
    // result is turned back into fractions of the page at the end.
    const QRectF page = drawImageRc();
    const qreal ix = page.x(), iy = page.y(), iw = page.width(), ih = page.height();
    if (iw <= 0 || ih <= 0)
        return;
    const QSizeF least = ratioOfCropMinSize();
    // Fractions of the page, multiplied by its size where used: 0.1 of a page 500 wide keeps the
    // crop at least 50 wide.
    const qreal mw = least.width(), mh = least.height();
    const QRectF& start = mDragStartCrop;
    const qreal x0 = start.x(), y0 = start.y(), w0 = start.width(), h0 = start.height();
    const qreal right = x0 + w0, bottom = y0 + h0;
    QRectF r = drawCropRect();
    qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const int k = mDragKnob;
    if (k == MoveSquare) {
        // Moving shifts the crop by the pointer's whole way since the press and leaves its size
        // alone; the tests below then stop it at the page's borders.
        x = x0 + (q.x() - mDragStartPoint.x());
        y = y0 + (q.y() - mDragStartPoint.y());
        x = x < ix ? ix : x;
        y = y < iy ? iy : y;
        x = x + w > ix + iw ? ix + iw - w : x;
        y = y + h > iy + ih ? iy + ih - h : y;
    } else {
        if (k == TopLeft || k == BottomLeft || k == LeftEdge) {
            // With a page from 100, a least width of 50 and the crop's right side at 400, the left
            // side stays between 100 and 350; a pointer at 380 gives 350.
            const qreal nx = std::min(right - iw * mw, std::max(ix, q.x()));
            // The width is taken from the old right side before x changes, so that side does not
            // move.
            w = (x + w) - nx;
            x = nx;
        }
        if (k == TopRight || k == BottomRight || k == RightEdge)
            w = std::max(x0 + iw * mw, std::min(ix + iw, q.x())) - x;
        if (k == TopLeft || k == TopRight || k == TopEdge) {
            const qreal ny = std::min(bottom - ih * mh, std::max(iy, q.y()));
            h = (y + h) - ny;
            y = ny;
        }
        if (k == BottomRight || k == BottomLeft || k == BottomEdge)
            h = std::max(y0 + ih * mh, std::min(iy + ih, q.y())) - y;
        // Last cut to the page: a crop that began below the least size near a border can be pushed
        // past it by the limits above.
        x = x < ix ? ix : x;
        y = y < iy ? iy : y;
        w = x + w > ix + iw ? ix + iw - x : w;
        h = y + h > iy + ih ? iy + ih - y : h;
    }
    // The setter stores the crop without a notification, so the drag posts its own afterwards.
    setRatioOfCrop(QRectF((x - ix) / iw, (y - iy) / ih, w / iw, h / ih));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRatioOfCropDidChange), this);
    viewport()->update();
}

void PreviewBaseView::dragSkew(const QPointF& q)
{
    // Ten points across turn the page by one degree; up and down do nothing.
    const float a = std::clamp(mDegreeForRotate + float((q.x() - mDragLastX) / 10.0), -kMaxDegree, kMaxDegree);
    // Moved on even while the angle is held at its limit, so dragging back turns the page at once
    // and need not first make up the excess.
    mDragLastX = q.x();
    setDegreeForRotate(a);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kDegreeForRotateDidChange), this);
    viewport()->update();
}

// ---- Drawing ----------------------------------------------------------------------------------------------

const QImage& PreviewBaseView::drawableImage() const
{
    // Bilevel, grey and packed RGB pages are converted once, not on every paint.
    if (mDrawImageKey != mPreviewImage.cacheKey() || mDrawImage.isNull()) {
        const QImage::Format f = mPreviewImage.format();
        // The two formats kept as they are share the preview's pixels; others become RGB32, which
        // has no alpha.
        mDrawImage = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied
                         ? mPreviewImage
                         : mPreviewImage.convertToFormat(QImage::Format_RGB32);
        // The key is the source's, not the converted copy's, since the next call compares it with
        // mPreviewImage.
        mDrawImageKey = mPreviewImage.cacheKey();
    }
    return mDrawImage;
}

void PreviewBaseView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), kBackground);
    if (mPreviewImage.isNull())
        return;
    // From here on drawing is in document coordinates, the same ones the grips are tested in.
    p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRectF page = drawImageRc();
    const QRectF bounds(QPointF(0, 0), documentSize());

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, mIsUseHighQualityInDraw);
    if (mIsTransformMode) {
        // Set before the rotation, so the clip stays upright: a turned page is cut to its untilted
        // frame.
        p.setClipRect(page, Qt::IntersectClip);
        p.translate(page.center());
        p.rotate(double(mDegreeForRotate));
        p.translate(-page.center());
    }
    if (!page.isEmpty())
        p.drawImage(page, drawableImage());
    p.restore();
    if (!mIsTransformMode)
        return;

    p.save();
    // The odd-even fill leaves the page itself out, so only the space around it is darkened.
    QPainterPath outside;
    outside.addRect(bounds);
    outside.addRect(page);
    p.fillPath(outside, QColor(0, 0, 0, 128));
    p.restore();

    p.save();
    const QRectF crop = drawCropRect();
    p.setPen(Qt::NoPen);
    p.setBrush(kTrimColour);
    // One rectangle inside the other leaves a band 2 units wide under the same fill rule.
    QPainterPath frame;
    frame.addRect(crop);
    frame.addRect(crop.adjusted(2, 2, -2, -2));
    p.drawPath(frame);
    p.setClipRect(crop, Qt::IntersectClip);
    // Starts the grid left of the crop such that one line meets its middle. For a crop 100 wide at
    // 0, x0 is 50 - (2 + 1) * 20 = -10, and seven lines follow at -10, 10, 30, 50 and on to 110;
    // the clip hides those outside.
    const qreal x0 = crop.x() + crop.width() / 2 - (int(crop.width() / 2 / kGridStep) + 1) * kGridStep;
    for (int i = 0, n = int(crop.width() / kGridStep + 2); i < n; ++i)
        p.drawRect(QRectF(x0 + i * kGridStep, crop.y(), 1, crop.height()));
    const qreal y0 = crop.y() + crop.height() / 2 - (int(crop.height() / 2 / kGridStep) + 1) * kGridStep;
    for (int i = 0, n = int(crop.height() / kGridStep + 2); i < n; ++i)
        p.drawRect(QRectF(crop.x(), y0 + i * kGridStep, crop.width(), 1));
    const QImage& move = sIsCropMoveCursor && !mCropMoveImageOver.isNull() ? mCropMoveImageOver : mCropMoveImage;
    if (!move.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(knobRects()[MoveSquare], move);
    }
    p.restore();

    // Painted after the restore, since the crop's clip would cut the grip off, but still under the
    // scroll offset set before the first save.
    const QImage& skew = sIsSkewCursor && !mSkewImageOver.isNull() ? mSkewImageOver : mSkewImage;
    if (!skew.isNull())
        p.drawImage(drawSkewRect(), skew);
}
