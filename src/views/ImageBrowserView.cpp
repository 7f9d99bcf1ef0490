/*
 * Lays out a data source's items as a scrolling grid and handles their painting, selection, keys
 * and drag reordering. reloadData fetches the items, keeps or makes one cell per item and calls
 * relayout, which sets the scroll range and then stores a frame in each cell. Frames are in
 * content coordinates; the scroll bar's value is the offset to the viewport, taken off in painting
 * and added to mouse positions. Selection changes pass through setSelectionIndexes, which tells
 * the delegate, while removing and moving are left to the data source. A drag of the view's own
 * sets the state that its drop handlers rely on.
 */
#include "ImageBrowserView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Gives the form in which selections are kept: in range, ascending and without duplicates. With a
// count of 5, {4, 2, 2, 7} becomes {2, 4}. The sort has to come before unique, which removes only
// neighbouring equals.
IndexSet normalized(IndexSet indexes, int count)
{
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [count](int i) { return i < 0 || i >= count; }),
                  indexes.end());
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// Both ends are included and may come in either order, so a range can be drawn backwards from the
// anchor.
IndexSet rangeBetween(int a, int b)
{
    IndexSet range;
    for (int i = std::min(a, b); i <= std::max(a, b); ++i)
        range << i;
    return range;
}

}  // namespace

ImageBrowserDataSource::~ImageBrowserDataSource() = default;

void ImageBrowserDataSource::removeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes)
{
    Q_UNUSED(view);
    Q_UNUSED(indexes);
}

// Returning false tells dropEvent that nothing moved, so it doesn't reload.
bool ImageBrowserDataSource::moveItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, int destination)
{
    Q_UNUSED(view);
    Q_UNUSED(indexes);
    Q_UNUSED(destination);
    return false;
}

// A result of 0 means nothing was written: startDraggingIndexes then starts no drag, and
// panelTypeKey stays empty.
int ImageBrowserDataSource::writeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, QMimeData* data)
{
    Q_UNUSED(view);
    Q_UNUSED(indexes);
    Q_UNUSED(data);
    return 0;
}

QString ImageBrowserDragInfo::panelTypeKey() const
{
    if (!mimeData || !mimeData->hasFormat(QString::fromLatin1(kPanelTypeKeyMimeType)))
        return QString();
    return QString::fromUtf8(mimeData->data(QString::fromLatin1(kPanelTypeKeyMimeType)));
}

ImageBrowserDelegate::~ImageBrowserDelegate() = default;
void ImageBrowserDelegate::imageBrowserSelectionDidChange(ImageBrowserView*) {}
void ImageBrowserDelegate::cellWasDoubleClickedAtIndex(ImageBrowserView*, int) {}
void ImageBrowserDelegate::cellWasRightClickedAtIndex(ImageBrowserView*, int, const QPoint&) {}
void ImageBrowserDelegate::backgroundWasRightClicked(ImageBrowserView*, const QPoint&) {}

// Accepts a move when the key in the drag equals the one the destination writes for its own
// selection and the pointer is over that browser. The check for an empty key matters because two
// missing keys would compare equal.
Qt::DropAction ImageBrowserDelegate::draggingEntered(const ImageBrowserDragInfo& info)
{
    if (!info.destination)
        return Qt::IgnoreAction;
    const QString key = info.panelTypeKey();
    const bool own = !key.isEmpty() && key == info.destination->panelTypeKey()
        && ImageBrowserView::isGlobalPointInBrowser(info.destination, info.globalPos);
    return own ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction ImageBrowserDelegate::draggingUpdated(const ImageBrowserDragInfo& info)
{
    return draggingEntered(info);
}

void ImageBrowserDelegate::draggingEnded(const ImageBrowserDragInfo&) {}

QString ImageBrowserDelegate::toolTipForItemAtIndex(ImageBrowserView*, int, const QPoint&)
{
    return QString();
}

ImageBrowserView::ImageBrowserView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(30);
}

// The animation is a child object and is deleted after this body has run, so it is stopped here
// before another tick can call relayout on a view being torn down.
ImageBrowserView::~ImageBrowserView()
{
    if (mAnimation)
        mAnimation->stop();
}

PanelModelPtr ImageBrowserView::itemAtIndex(int index) const
{
    return index >= 0 && index < mItems.size() ? mItems.at(index) : nullptr;
}

// The pointer is borrowed: mCells owns the cell, and the next reloadData may destroy it. It is
// null for a bad index and also for an index where the data source gave no item.
ImageBrowserCell* ImageBrowserView::cellForItemAtIndex(int index) const
{
    return index >= 0 && index < mCellAtIndex.size() ? mCellAtIndex.at(index) : nullptr;
}

// Subclasses override this to supply their own cells. reloadData fills in the item, view and index
// afterwards, so a cell's constructor can't use them yet.
std::unique_ptr<ImageBrowserCell> ImageBrowserView::newCellForRepresentedItem(const PanelModelPtr& item)
{
    Q_UNUSED(item);
    return std::make_unique<ImageBrowserCell>();
}

// Rebuilds items and cells while carrying selection, anchor, cells and scaled pictures over by
// item identity, since indexes may all have shifted. The old mItems stays in place until the new
// list is complete, so the old items remain alive and a new item can't be mistaken for one at a
// reused address.
void ImageBrowserView::reloadData()
{
    QSet<const PanelModel*> selected;
    for (int i : std::as_const(mSelection))
        if (const auto item = itemAtIndex(i))
            selected.insert(item.get());
    const PanelModel* anchor = itemAtIndex(mAnchorIndex).get();

    // Start positions are the frames the cells have now, so a reload in the middle of an animation
    // carries on from where the cells stand. A hidden view skips the animation.
    mAnimationFrom.clear();
    if (mAnimates && isVisible())
        for (auto it = mCells.cbegin(); it != mCells.cend(); ++it)
            mAnimationFrom.insert(it.key(), it.value()->frame());

    QList<PanelModelPtr> items;
    const int count = mDataSource ? std::max(0, mDataSource->numberOfItemsInImageBrowser(this)) : 0;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items << mDataSource->itemAtIndex(this, i);

    QHash<const PanelModel*, std::shared_ptr<ImageBrowserCell>> cells;
    cells.reserve(count);
    mCellAtIndex.clear();
    mCellAtIndex.reserve(count);
    IndexSet selection;
    // An anchor whose item is gone stays kNotFound. A null anchor matches nothing either, as null
    // items are passed over before the comparison.
    mAnchorIndex = kNotFound;
    for (int i = 0; i < count; ++i) {
        const PanelModelPtr& item = items.at(i);
        if (!item) {
            mCellAtIndex << nullptr;
            continue;
        }
        // The new table is looked up first, so an item listed twice shares one cell, even when
        // that cell was made in this same loop. The old table comes next, which lets a known item
        // keep its cell and cached picture.
        std::shared_ptr<ImageBrowserCell> cell = cells.value(item.get());
        if (!cell)
            cell = mCells.value(item.get());
        if (!cell) {
            // The factory's result passes into shared ownership; if it returns null, a plain cell
            // takes its place.
            cell = std::shared_ptr<ImageBrowserCell>(newCellForRepresentedItem(item).release());
            if (!cell)
                cell = std::make_shared<ImageBrowserCell>();
            cell->mItem = item;
            cell->mView = this;
        }
        cell->mIndex = i;
        cells.insert(item.get(), cell);
        mCellAtIndex << cell.get();
        if (selected.contains(item.get()))
            selection << i;
        if (item.get() == anchor)
            mAnchorIndex = i;
    }
    mItems = items;
    mCells = std::move(cells);
    // Assigned directly, so the delegate isn't told when removed items drop out of the selection.
    // The loop ran in index order, so the list is already ascending.
    mSelection = selection;
    // Keeps the start frames of surviving cells that really move. This needs the new mItems for
    // the target frames and has to run before relayout, while each cell still holds its old frame.
    // New items have no start frame and appear at their place at once.
    for (auto it = mAnimationFrom.begin(); it != mAnimationFrom.end();) {
        const auto cell = mCells.value(it.key());
        if (cell && cell->frame() != itemFrameAtIndex(cell->mIndex))
            ++it;
        else
            it = mAnimationFrom.erase(it);
    }
    if (!mAnimationFrom.isEmpty()) {
        if (!mAnimation) {
            mAnimation = new QVariantAnimation(this);
            mAnimation->setStartValue(0.0);
            mAnimation->setEndValue(1.0);
            mAnimation->setDuration(kAnimationMs);
            mAnimation->setEasingCurve(QEasingCurve::InOutQuad);
            connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                mAnimationProgress = value.toDouble();
                relayout();
            });
            connect(mAnimation, &QVariantAnimation::finished, this, [this] {
                // With the start frames cleared, placeCell uses the grid frames and renderViewport
                // goes back to finding cells by index.
                mAnimationFrom.clear();
                mAnimationProgress = 1.0;
                relayout();
            });
        }
        // Starting an animation that is already running does nothing, so it is stopped first to
        // run again from the beginning.
        mAnimation->stop();
        mAnimationProgress = 0.0;
        mAnimation->start();
    }
    relayout();
}

bool ImageBrowserView::isAnimating() const
{
    return mAnimation && mAnimation->state() == QAbstractAnimation::Running;
}

void ImageBrowserView::setCellSize(const QSize& size)
{
    mCellSize = size.expandedTo(QSize(1, 1));
    relayout();
}

void ImageBrowserView::setIntercellSpacing(const QSize& spacing)
{
    mSpacing = spacing.expandedTo(QSize(0, 0));
    relayout();
}

void ImageBrowserView::setCellsStyleMask(int mask)
{
    mCellsStyleMask = mask;
    relayout();
}

// The share of the viewport width taken by one cell and a gap on either side: with 180-pixel
// cells, spacing 10 and a width of 800 it is 200 / 800 = 0.25. setZoomValue inverts this, 0.25 *
// 800 - 20 = 180, and makes the cells square.
double ImageBrowserView::zoomValue() const
{
    const int width = viewportSize().width();
    return width > 0 ? double(mCellSize.width() + 2 * mSpacing.width()) / width : 0.0;
}

void ImageBrowserView::setZoomValue(double zoom)
{
    const int side = std::max(1, int(std::lround(zoom * viewportSize().width() - 2 * mSpacing.width())));
    setCellSize(QSize(side, side));
}

void ImageBrowserView::setBackgroundColor(const QColor& color)
{
    mBackgroundColor = color;
    viewport()->update();
}

void ImageBrowserView::setSelectionColor(const QColor& color)
{
    mSelectionColor = color;
    viewport()->update();
}

// A repaint is enough, because the title area has the fixed height kTitleHeight and doesn't depend
// on the font.
void ImageBrowserView::setTitleFont(const QFont& font)
{
    mTitleFont = font;
    viewport()->update();
}

void ImageBrowserView::setTitleColor(const QColor& color)
{
    mTitleColor = color;
    viewport()->update();
}

int ImageBrowserView::numberOfColumns() const
{
    return columnsForWidth(viewportSize().width());
}

// Each column needs its cell and one gap, and the row one more gap at the end. A width of 800 with
// cells of 180 and spacing 10 gives 790 / 190 = 4 columns. A viewport narrower than one cell still
// gets a column, so callers can divide by the result.
int ImageBrowserView::columnsForWidth(int viewportWidth) const
{
    const int pitch = mCellSize.width() + mSpacing.width();
    return std::max(1, (viewportWidth - mSpacing.width()) / std::max(1, pitch));
}

int ImageBrowserView::contentHeightForWidth(int viewportWidth) const
{
    return heightOfRows(rowCountForWidth(viewportWidth));
}

int ImageBrowserView::rowCountForWidth(int viewportWidth) const
{
    const int columns = columnsForWidth(viewportWidth);
    // Rounds up, so a partly filled row counts: 10 items in 4 columns give 13 / 4 = 3 rows.
    return (int(mItems.size()) + columns - 1) / columns;
}

int ImageBrowserView::heightOfRows(int rows) const
{
    return mSpacing.height() + rows * rowPitch();
}

// The spare width is shared by the gaps, the two outer ones included.
int ImageBrowserView::leftMargin(int columns) const
{
    // Four cells of 180 in a width of 800 leave 80 spare, shared by five gaps of 16, so the cells
    // start at 16, 212, 408 and 604. A single column keeps at least the set spacing on its left
    // where there is room: a spare 15 with spacing 10 gives 10, not 7.
    const int spare = std::max(0, viewportSize().width() - columns * mCellSize.width());
    return std::max(columns == 1 ? std::min(mSpacing.width(), spare) : 0, spare / (columns + 1));
}

int ImageBrowserView::columnPitch(int columns) const
{
    const int spare = std::max(0, viewportSize().width() - columns * mCellSize.width());
    return mCellSize.width() + spare / (columns + 1);
}

// Unlike the columns, rows don't share out spare space: the vertical gap is exactly the set
// spacing.
int ImageBrowserView::rowPitch() const
{
    const int title = (mCellsStyleMask & CellsStyleTitled) ? kTitleHeight : 0;
    return mCellSize.height() + title + mSpacing.height();
}

// Computes the grid frame, where the item belongs; during an animation the cell's own frame
// differs from it. With 4 columns, index 5 is column 1 of row 1. The frame is null for an index
// out of range, which callers test with isEmpty.
QRect ImageBrowserView::itemFrameAtIndex(int index) const
{
    if (index < 0 || index >= mItems.size())
        return QRect();
    const int columns = numberOfColumns();
    const int title = (mCellsStyleMask & CellsStyleTitled) ? kTitleHeight : 0;
    const int x = leftMargin(columns) + (index % columns) * columnPitch(columns);
    const int y = mSpacing.height() + (index / columns) * rowPitch();
    return QRect(x, y, mCellSize.width(), mCellSize.height() + title);
}

QSize ImageBrowserView::contentSize() const
{
    const int width = viewportSize().width();
    return QSize(width, contentHeightForWidth(width));
}

// A hidden view's viewport may not have been laid out yet, so the size it would have without
// scroll bars stands in for it.
QSize ImageBrowserView::viewportSize() const
{
    return isVisible() ? viewport()->size() : maximumViewportSize();
}

QRect ImageBrowserView::visibleRect() const
{
    return QRect(QPoint(0, verticalScrollBar()->value()), viewportSize());
}

// Works out the rows from the scroll offset instead of testing each item. With pitch 190, spacing
// 10 and content from 400 to 999 in view, the rows are 390 / 190 = 2 to 999 / 190 = 5. The
// intersection test then drops rows that show nothing but their gap.
IndexSet ImageBrowserView::visibleItemIndexes() const
{
    IndexSet indexes;
    if (mItems.isEmpty())
        return indexes;
    const QRect visible = visibleRect();
    const int columns = numberOfColumns();
    const int firstRow = std::max(0, (visible.top() - mSpacing.height()) / rowPitch());
    const int lastRow = std::max(0, visible.bottom() / rowPitch());
    const int last = std::min(int(mItems.size()) - 1, (lastRow + 1) * columns - 1);
    for (int i = firstRow * columns; i <= last; ++i)
        if (itemFrameAtIndex(i).intersects(visible))
            indexes << i;
    return indexes;
}

// Tests the visible items alone, by their grid frames, so a point in a gap or out of view gives
// kNotFound. On a miss, frame receives the last frame tested, not an empty one; callers have to go
// by the returned index.
int ImageBrowserView::indexAtPoint(const QPoint& point, QRect* frame) const
{
    QRect tested;
    for (int i : visibleItemIndexes()) {
        tested = itemFrameAtIndex(i);
        if (tested.contains(point)) {
            if (frame)
                *frame = tested;
            return i;
        }
    }
    if (frame)
        *frame = tested;
    return kNotFound;
}

// Returns the index before which a drop would insert, from 0 to count. The end of one row and the
// start of the next are the same index, so atRowEnd records which side the pointer was on, for
// drawInsertionMark to put the mark there.
int ImageBrowserView::insertionIndexAtPoint(const QPoint& point, bool* atRowEnd) const
{
    const int count = mItems.size();
    if (atRowEnd)
        *atRowEnd = false;
    if (count == 0)
        return 0;
    const int columns = numberOfColumns();
    // A single column is a list: the pointer's height decides, the upper half of an item
    // being before it and the lower half after it, and all below the last the end.
    if (columns == 1) {
        // With cells 180 high, spacing 10 and pitch 190 the first centre is at 99: y = 98 gives 0,
        // 99 to 288 give 1, and 289 gives 2. The case above the centre is separate because integer
        // division would round a small negative distance to 0.
        const int firstCentre = itemFrameAtIndex(0).center().y();
        const int index = point.y() < firstCentre ? 0 : (point.y() - firstCentre) / std::max(1, rowPitch()) + 1;
        if (atRowEnd)
            *atRowEnd = index >= count;
        return std::min(count, index);
    }
    const int rows = (count + columns - 1) / columns;
    // Rows are divided at the middle of the gap between them, and points above or below the grid
    // go to the first or last row.
    const int row = std::clamp((point.y() - mSpacing.height() / 2) / std::max(1, rowPitch()), 0, rows - 1);
    int column = 0;
    while (column < columns) {
        const int index = row * columns + column;
        // Passes each cell whose centre is at or left of the pointer. With 10 items in 4 columns,
        // a point to the right of item 9 stops at column 2 of row 2, giving index 10 with atRowEnd
        // set.
        if (index >= count || point.x() < itemFrameAtIndex(index).center().x())
            break;
        ++column;
    }
    if (atRowEnd)
        *atRowEnd = column == columns || row * columns + column >= count;
    return std::min(count, row * columns + column);
}

QPoint ImageBrowserView::contentToViewport(const QPoint& point) const
{
    return point - QPoint(0, verticalScrollBar()->value());
}

QPoint ImageBrowserView::viewportToContent(const QPoint& point) const
{
    return point + QPoint(0, verticalScrollBar()->value());
}

// The scroll bar clamps the value to its range, so callers may pass positions beyond the ends.
void ImageBrowserView::scrollPoint(const QPoint& point)
{
    verticalScrollBar()->setValue(point.y());
}

void ImageBrowserView::scrollItemToWholeRows(int index)
{
    const QRect frame = itemFrameAtIndex(index);
    const QRect visible = visibleRect();
    if (frame.isEmpty() || visible.contains(frame))
        return;
    if (frame.top() < visible.top()) {
        // Scrolls to the gap above the row, so the row isn't flush with the edge; for the first
        // row this is exactly 0.
        scrollPoint(QPoint(0, frame.top() - mSpacing.height()));
        return;
    }
    // As little as brings its bottom into view; a view lower than the item shows its top.
    const int below = std::max(0, frame.bottom() + 1 - viewportSize().height());
    // In a view 600 high with pitch 190 and spacing 10, an item from 580 to 759 needs at least
    // 160. That would cut through row 0, so it goes on to 190, where row 1 begins.
    scrollPoint(QPoint(0, std::min(frame.top(), rowGapAtOrAfter(below))));
}

// Finds the nearest offset, at or below y, at which no row is cut by the top edge. With pitch 190
// and spacing 10, 195 lies in the gap and stays, while 205 would cut row 1 and becomes 380.
int ImageBrowserView::rowGapAtOrAfter(int y) const
{
    const int pitch = std::max(1, rowPitch());
    const int row = y / pitch;
    // Each row's pitch begins with the spacing above its cells.
    return y - row * pitch <= mSpacing.height() ? y : (row + 1) * pitch;
}

void ImageBrowserView::setScrollsToRowTops(bool rowTops)
{
    if (mScrollsToRowTops == rowTops)
        return;
    mScrollsToRowTops = rowTops;
    updateScrollBars();
}

// Has to follow any change to the items, cell size, spacing or style. All cells get a frame,
// visible or not, because dropInvisiblePixmaps and a later reload's animation read the stored
// frames. If the scroll bar appears or goes, the viewport's new width comes back through
// resizeEvent and lays out again.
void ImageBrowserView::relayout()
{
    updateScrollBars();
    for (ImageBrowserCell* cell : std::as_const(mCellAtIndex))
        if (cell)
            placeCell(*cell);
    viewport()->update();
}

void ImageBrowserView::updateScrollBars()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewportSize().height());
    // Measured in the width the viewport has without the scroller: items that all fit
    // there need none, though the scroller now shown would narrow the rows into more.
    const QSize whole = maximumViewportSize();
    int maximum = contentHeightForWidth(whole.width()) <= whole.height()
        ? 0
        : std::max(0, contentSize().height() - viewportSize().height());
    // Lets the last scroll position start at a row too, at the cost of some empty space below the
    // last one: with pitch 190 and spacing 10, a maximum of 550 becomes 570. A maximum of 0 stays
    // 0, so no scroller is forced on items that fit.
    if (mScrollsToRowTops)
        maximum = rowGapAtOrAfter(maximum);
    bar->setRange(0, maximum);
}

// Gives the cell its grid frame, or during an animation a point on the straight line to it: from x
// = 16 to 212, halfway is 114. The size is the final one from the start, so the scaled picture
// isn't made anew at each tick.
void ImageBrowserView::placeCell(ImageBrowserCell& cell) const
{
    const QRect target = itemFrameAtIndex(cell.mIndex);
    const auto from = mAnimationFrom.constFind(cell.mItem.get());
    if (from == mAnimationFrom.cend() || mAnimationProgress >= 1.0) {
        cell.mFrame = target;
        return;
    }
    const double t = mAnimationProgress;
    const auto lerp = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    cell.mFrame = QRect(lerp(from->x(), target.x()), lerp(from->y(), target.y()), target.width(), target.height());
}

// Both lists are in normalized form, so comparing them compares the selected sets, and an
// unchanged selection causes neither repaint nor callback. Where just one item may be selected,
// the highest index wins. The delegate is called last, when mSelection already holds the new
// state.
void ImageBrowserView::setSelectionIndexes(const IndexSet& indexes, bool extend, bool silent)
{
    IndexSet next = extend ? mSelection + indexes : indexes;
    next = normalized(next, mItems.size());
    if (!mAllowsMultipleSelection && next.size() > 1)
        next = IndexSet{next.last()};
    if (next == mSelection)
        return;
    mSelection = next;
    viewport()->update();
    if (!silent && mDelegate)
        mDelegate->imageBrowserSelectionDidChange(this);
}

void ImageBrowserView::selectAll()
{
    if (!mAllowsMultipleSelection)
        return;
    // With no items the range is {-1, 0}, and normalized drops both.
    setSelectionIndexes(rangeBetween(0, int(mItems.size()) - 1), false);
}

int ImageBrowserView::scaledPixmapCount() const
{
    int count = 0;
    for (auto it = mCells.cbegin(); it != mCells.cend(); ++it)
        count += it.value()->hasScaledPixmap() ? 1 : 0;
    return count;
}

bool ImageBrowserView::isGlobalPointInBrowser(const QWidget* browser, const QPoint& globalPos)
{
    return browser && QRect(browser->mapToGlobal(QPoint(0, 0)), browser->size()).contains(globalPos);
}

// Finds the key by having the data source write the current selection into scratch data, as a drag
// would, and reading the key back. The result therefore depends on the selection.
QString ImageBrowserView::panelTypeKey()
{
    if (!mDataSource)
        return QString();
    QMimeData scratch;
    if (mDataSource->writeItemsAtIndexes(this, mSelection, &scratch) <= 0)
        return QString();
    ImageBrowserDragInfo info;
    info.mimeData = &scratch;
    return info.panelTypeKey();
}

// ---- Painting ----

void ImageBrowserView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    // The painter has to be opened on the viewport, the child widget that shows the content, not
    // on the scroll area.
    QPainter painter(viewport());
    renderViewport(painter, viewport()->rect());
}

// Each pass runs over all cells before the next begins, so one cell's selection can't cover a
// neighbour's picture. The background and overlay are drawn in viewport coordinates; everything
// between save and restore is in content coordinates.
void ImageBrowserView::renderViewport(QPainter& painter, const QRect& viewportRect)
{
    drawBackground(painter, viewportRect);
    const QRect visible = visibleRect();
    QList<ImageBrowserCell*> cells;
    // While cells are moving, their stored frames differ from the grid, so visibility has to be
    // judged by those frames instead of by index.
    if (mAnimationFrom.isEmpty()) {
        for (int i : visibleItemIndexes())
            if (ImageBrowserCell* cell = cellForItemAtIndex(i))
                cells << cell;
    } else {
        for (ImageBrowserCell* cell : std::as_const(mCellAtIndex))
            if (cell && cell->frame().intersects(visible))
                cells << cell;
    }
    painter.save();
    painter.translate(0, -visible.top());
    for (ImageBrowserCell* cell : cells)
        cell->drawBackground(painter);
    for (ImageBrowserCell* cell : cells)
        cell->drawSelection(painter);
    for (ImageBrowserCell* cell : cells) {
        if (cell->cellState() == ImageBrowserCell::ImageReady)
            cell->drawImage(painter);
        else
            cell->drawPlaceholder(painter);
    }
    for (ImageBrowserCell* cell : cells)
        cell->drawTitle(painter);
    for (ImageBrowserCell* cell : cells)
        cell->drawForeground(painter);
    if (mDropIndex != kNotFound)
        drawInsertionMark(painter);
    painter.restore();
    drawOverlay(painter, viewportRect);
    dropInvisiblePixmaps(visible);
}

// Limits scaled pictures to the cells in view, so memory doesn't grow with the number of items
// scrolled past. A cell that comes back is scaled again when drawn.
void ImageBrowserView::dropInvisiblePixmaps(const QRect& visible)
{
    for (auto it = mCells.cbegin(); it != mCells.cend(); ++it) {
        ImageBrowserCell& cell = *it.value();
        if (cell.hasScaledPixmap() && !cell.frame().intersects(visible))
            cell.dropScaledPixmap();
    }
}

void ImageBrowserView::drawBackground(QPainter& painter, const QRect& viewportRect)
{
    painter.fillRect(viewportRect, mBackgroundColor);
}

void ImageBrowserView::drawOverlay(QPainter& painter, const QRect& viewportRect)
{
    Q_UNUSED(painter);
    Q_UNUSED(viewportRect);
}

void ImageBrowserView::drawInsertionMark(QPainter& painter)
{
    const int count = mItems.size();
    const int columns = numberOfColumns();
    QRect mark;
    // In a grid the mark is centred in the gap: with a gap of 16 and a cell at x = 212, it covers
    // 203 to 205. The minimum of 2 keeps it off the cell where the columns touch.
    const int gap = std::max(2, columnPitch(columns) - mCellSize.width());
    if (columns == 1 && count > 0) {
        // Across the column, against the item the drop goes before (after the last): the
        // top of the list is under the browser's inner shadow.
        const QRect f = itemFrameAtIndex(std::min(mDropIndex, count - 1));
        mark = QRect(f.left(), mDropIndex < count ? f.top() - 3 : f.bottom() + 1, f.width(), 3);
    } else if (count == 0) {
        // There is no item to measure against, so the mark stands where the left gap of a first
        // cell would be, as high as a cell with its title.
        mark = QRect(leftMargin(columns) - gap / 2 - 1, mSpacing.height(), 3, rowPitch() - mSpacing.height());
    } else if (mDropIndex < count && !mDropAtRowEnd) {
        const QRect f = itemFrameAtIndex(mDropIndex);
        mark = QRect(f.left() - gap / 2 - 1, f.top(), 3, f.height());
    } else {
        // At a row's end the mark goes to the right of the item before the drop index. That index
        // is at least 1 here, since atRowEnd is set only once the pointer has passed an item.
        const QRect f = itemFrameAtIndex(mDropIndex - 1);
        mark = QRect(f.right() + gap / 2 - 1, f.top(), 3, f.height());
    }
    painter.fillRect(mark, QColor(0xFD, 0xA1, 0x28));
}

// ---- Scrolling and size ----

void ImageBrowserView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Child widgets (hover buttons, the title editor) sit on the content and move with it.
void ImageBrowserView::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx);
    // Child windows are left alone, as their positions aren't relative to the viewport.
    for (QObject* child : viewport()->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            widget->move(widget->pos() + QPoint(0, dy));
    viewport()->update();
}

bool ImageBrowserView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPoint point = viewportToContent(help->pos());
        QRect frame;
        const int index = indexAtPoint(point, &frame);
        const QString text = index != kNotFound && mDelegate ? mDelegate->toolTipForItemAtIndex(this, index, point)
                                                             : QString();
        // Without a text the tip of the previous item is hidden. The event still counts as dealt
        // with, so the base class doesn't see it.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The item's frame goes along in viewport coordinates, so the tip disappears when the
            // pointer leaves the item.
            QToolTip::showText(help->globalPos(), text, viewport(), QRect(contentToViewport(frame.topLeft()), frame.size()));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- Mouse and keys ----

void ImageBrowserView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = viewportToContent(event->position().toPoint());
    const int index = indexAtPoint(point);
    // Recorded for the move and release handlers. mPressHandled stays true unless the press leaves
    // a selection change for the release to make.
    mPressPos = event->position().toPoint();
    mPressIndex = index;
    mPressHandled = true;
    // A right click leaves the selection as it is and passes the position to the delegate in
    // global coordinates, as menus need them.
    if (event->button() == Qt::RightButton) {
        if (mDelegate) {
            if (index != kNotFound)
                mDelegate->cellWasRightClickedAtIndex(this, index, event->globalPosition().toPoint());
            else
                mDelegate->backgroundWasRightClicked(this, event->globalPosition().toPoint());
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (index == kNotFound) {
        if (mAllowsEmptySelection && !(mods & (Qt::ControlModifier | Qt::ShiftModifier)))
            setSelectionIndexes({}, false);
    } else if (mods & Qt::ControlModifier) {
        IndexSet next = mSelection;
        if (next.contains(index)) {
            // The last selected item can't be toggled off where an empty selection isn't allowed.
            if (next.size() > 1 || mAllowsEmptySelection)
                next.removeAll(index);
        } else {
            next = mAllowsMultipleSelection ? next + IndexSet{index} : IndexSet{index};
        }
        mAnchorIndex = index;
        setSelectionIndexes(next, false);
    } else if ((mods & Qt::ShiftModifier) && mAllowsMultipleSelection && mAnchorIndex != kNotFound) {
        // The anchor isn't moved, so repeated Shift clicks turn about the same item: from anchor
        // 3, a click on 6 selects 3 to 6, and one on 1 then selects 1 to 3.
        setSelectionIndexes(rangeBetween(mAnchorIndex, index), false);
    } else if (mSelection.contains(index)) {
        // Kept until the release, so that a drag can carry the whole selection.
        mPressHandled = false;
    } else {
        mAnchorIndex = index;
        setSelectionIndexes({index}, false);
    }
    event->accept();
}

void ImageBrowserView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || mPressIndex == kNotFound || mIsDragging || !mAllowsReordering
        || !mDataSource) {
        event->ignore();
        return;
    }
    // Small movements during a click don't count as a drag; the press stays pending, and later
    // moves are measured from the same point.
    if ((event->position().toPoint() - mPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // A Control press may just have deselected the pressed item; it is then dragged alone instead
    // of with a selection it no longer belongs to.
    const IndexSet indexes = mSelection.contains(mPressIndex) ? mSelection : IndexSet{mPressIndex};
    // Marked as handled before the drag, so that a release can't reduce the selection that was
    // dragged.
    mPressHandled = true;
    // The view may be deleted while this call runs, so nothing but the event is touched after it.
    startDraggingIndexes(indexes);
    event->accept();
}

void ImageBrowserView::mouseReleaseEvent(QMouseEvent* event)
{
    // Completes a plain press on an item already selected: as no drag followed, the selection now
    // shrinks to that item.
    if (event->button() == Qt::LeftButton && !mPressHandled && mPressIndex != kNotFound) {
        mAnchorIndex = mPressIndex;
        setSelectionIndexes({mPressIndex}, false);
    }
    mPressHandled = true;
    mPressIndex = kNotFound;
    event->accept();
}

void ImageBrowserView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mPressPos = event->position().toPoint();
    // The second press of a double click arrives here instead of in mousePressEvent; clearing the
    // index keeps it from starting a drag or changing the selection on release.
    mPressIndex = kNotFound;
    mPressHandled = true;
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAtPoint(viewportToContent(mPressPos));
    if (index != kNotFound && mDelegate)
        mDelegate->cellWasDoubleClickedAtIndex(this, index);
    event->accept();
}

void ImageBrowserView::moveSelectionBy(int delta, bool extend)
{
    const int count = mItems.size();
    if (count == 0)
        return;
    // Movement starts from the edge of the selection that faces the direction: from {2, 5}, Right
    // goes to 6 and Left to 1. This relies on mSelection being ascending. With nothing selected,
    // any arrow key selects item 0.
    const int current = mSelection.isEmpty() ? kNotFound : (delta < 0 ? mSelection.first() : mSelection.last());
    // Clamping sends Down to the last item when the row below is too short: with 10 items in 4
    // columns, item 7 goes to 9, not 11.
    const int next = current == kNotFound ? 0 : std::clamp(current + delta, 0, count - 1);
    if (extend && mAllowsMultipleSelection && mAnchorIndex != kNotFound) {
        setSelectionIndexes(rangeBetween(mAnchorIndex, next), false);
    } else {
        mAnchorIndex = next;
        setSelectionIndexes({next}, false);
    }
    // Widened by the spacing, so that scrolling shows the gap beyond the item as well.
    const QRect frame = itemFrameAtIndex(next).adjusted(0, -mSpacing.height(), 0, mSpacing.height());
    const QRect visible = visibleRect();
    if (frame.top() < visible.top())
        scrollPoint(QPoint(0, frame.top()));
    else if (frame.bottom() > visible.bottom())
        scrollPoint(QPoint(0, frame.bottom() - visible.height() + 1));
}

void ImageBrowserView::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left: moveSelectionBy(-1, extend); break;
    case Qt::Key_Right: moveSelectionBy(1, extend); break;
    case Qt::Key_Up: moveSelectionBy(-numberOfColumns(), extend); break;
    case Qt::Key_Down: moveSelectionBy(numberOfColumns(), extend); break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // The view removes nothing itself; its items stay until the data source has changed and
        // reloadData is called.
        if (mDataSource && !mSelection.isEmpty())
            mDataSource->removeItemsAtIndexes(this, mSelection);
        break;
    default:
        if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
            break;
        }
        // Returns without accepting, so keys not used here, such as Page Up and Page Down, keep
        // the scroll area's own handling.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---- Drag and drop ----

QPixmap ImageBrowserView::draggedImage(const IndexSet& indexes)
{
    // The pressed item gives the drag its picture, even when several are dragged; a drag begun
    // without a press uses the first one.
    ImageBrowserCell* cell = cellForItemAtIndex(mPressIndex != kNotFound ? mPressIndex
                                                                        : (indexes.isEmpty() ? kNotFound : indexes.first()));
    return cell ? QPixmap::fromImage(cell->scaledPixmap()) : QPixmap();
}

Qt::DropAction ImageBrowserView::execDrag(QDrag* drag)
{
    return drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void ImageBrowserView::startDraggingIndexes(const IndexSet& indexes)
{
    const IndexSet dragged = normalized(indexes, mItems.size());
    if (dragged.isEmpty() || !mDataSource)
        return;
    auto* mime = new QMimeData;
    // The data object has no owner until setMimeData hands it to the drag, so it has to be deleted
    // here when nothing was written.
    if (mDataSource->writeItemsAtIndexes(this, dragged, mime) <= 0) {
        delete mime;
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap image = draggedImage(dragged);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    }
    // Both have to be set before the drag runs: the enter, move and drop handlers are called
    // inside execDrag, where askDragAcceptance tests mIsDragging and dropEvent reads
    // mDraggedIndexes.
    mDraggedIndexes = dragged;
    mIsDragging = true;
    // The drag runs its own event loop, in which the browser may be closed and deleted.
    const QPointer<ImageBrowserView> self(this);
    execDrag(drag);
    // If the view is gone, its members can't be touched, and the drag, being its child, has been
    // deleted with it.
    if (!self)
        return;
    mIsDragging = false;
    mDraggedIndexes.clear();
    mDropIndex = kNotFound;
    mPressIndex = kNotFound;
    viewport()->update();
    if (mDelegate) {
        ImageBrowserDragInfo info;
        // The data belongs to the drag, whose deletion is deferred, so the delegate can still read
        // it here.
        info.mimeData = mime;
        info.globalPos = QCursor::pos();
        info.destination = this;
        mDelegate->draggingEnded(info);
    }
    drag->deleteLater();
}

// Only a drag of this browser's own is taken: the drop moves by the indexes it carries,
// which no other browser or program has.
Qt::DropAction ImageBrowserView::askDragAcceptance(const QMimeData* mime, const QPoint& viewportPos, bool entered)
{
    if (!mIsDragging || !mime || !mime->hasFormat(QString::fromLatin1(kPanelTypeKeyMimeType)))
        return Qt::IgnoreAction;
    ImageBrowserDragInfo info;
    info.mimeData = mime;
    info.globalPos = viewport()->mapToGlobal(viewportPos);
    info.destination = this;
    // A plain delegate supplies the default acceptance rule when none is set; it is needed for
    // this call alone.
    ImageBrowserDelegate fallback;
    ImageBrowserDelegate* delegate = mDelegate ? mDelegate : &fallback;
    const Qt::DropAction action = entered ? delegate->draggingEntered(info) : delegate->draggingUpdated(info);
    // Moving is the one action supported, so any other answer from a delegate counts as a refusal.
    return action == Qt::MoveAction ? Qt::MoveAction : Qt::IgnoreAction;
}

void ImageBrowserView::dragEnterEvent(QDragEnterEvent* event)
{
    if (askDragAcceptance(event->mimeData(), event->position().toPoint(), true) != Qt::MoveAction) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The index and row-end flag are stored together for drawInsertionMark, which needs both to
    // place the mark.
    mDropIndex = insertionIndexAtPoint(viewportToContent(event->position().toPoint()), &mDropAtRowEnd);
    viewport()->update();
}

void ImageBrowserView::dragMoveEvent(QDragMoveEvent* event)
{
    if (askDragAcceptance(event->mimeData(), event->position().toPoint(), false) != Qt::MoveAction) {
        // A delegate may refuse at some positions and accept at others, so the mark is taken away
        // here and set again by the next accepted move.
        mDropIndex = kNotFound;
        viewport()->update();
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    mDropIndex = insertionIndexAtPoint(viewportToContent(event->position().toPoint()), &mDropAtRowEnd);
    viewport()->update();
}

void ImageBrowserView::dragLeaveEvent(QDragLeaveEvent* event)
{
    mDropIndex = kNotFound;
    viewport()->update();
    event->accept();
}

void ImageBrowserView::dropEvent(QDropEvent* event)
{
    // Cleared before the acceptance test, so the mark disappears whether or not the drop is taken.
    mDropIndex = kNotFound;
    viewport()->update();
    if (askDragAcceptance(event->mimeData(), event->position().toPoint(), false) != Qt::MoveAction) {
        event->ignore();
        return;
    }
    // Counted in the order before the move, with the dragged items still in place; of 10 items, a
    // drop after the last gives 10. The data source has to allow for dragged items that lie before
    // the destination.
    const int destination = insertionIndexAtPoint(viewportToContent(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The dragged indexes are still valid, as startDraggingIndexes clears them only after execDrag
    // returns. On success the reload matches cells by item, so selection and scaled pictures
    // follow the moved items.
    if (mDataSource->moveItemsAtIndexes(this, mDraggedIndexes, destination))
        reloadData();
}
