// Our image browser: a scrolling grid of item cells in reading order, with its own
// selection, reordering by drag and drop, and the data source and delegate it asks.
#pragma once

#include "ImageBrowserCell.h"
#include "PanelModel.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>

class ImageBrowserView;
class QDrag;
class QMimeData;
class QVariantAnimation;

// Indexes of items, ascending and without repeats.
using IndexSet = QList<int>;

// The MIME type of a drag out of a browser, and its one value: the source browser's key.
inline constexpr char kPanelTypeKeyMimeType[] = "application/x-PanelTypeKey";

class ImageBrowserDataSource {
public:
    virtual ~ImageBrowserDataSource();
    virtual int numberOfItemsInImageBrowser(ImageBrowserView* view) = 0;
    virtual PanelModelPtr itemAtIndex(ImageBrowserView* view, int index) = 0;
    virtual void removeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes);
    // destination counts in the list as it was before the move.
    virtual bool moveItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, int destination);
    // Fills the drag's data; answers how many kinds were written (0: no drag starts).
    virtual int writeItemsAtIndexes(ImageBrowserView* view, const IndexSet& indexes, QMimeData* data);
};

// What a drop destination learns of a drag: its data and where it is, in global
// (device-independent) coordinates, the same units as every widget's geometry.
struct ImageBrowserDragInfo {
    const QMimeData* mimeData = nullptr;
    QPoint globalPos;
    ImageBrowserView* destination = nullptr;
    QString panelTypeKey() const;
};

class ImageBrowserDelegate {
public:
    virtual ~ImageBrowserDelegate();
    virtual void imageBrowserSelectionDidChange(ImageBrowserView* view);
    virtual void cellWasDoubleClickedAtIndex(ImageBrowserView* view, int index);
    virtual void cellWasRightClickedAtIndex(ImageBrowserView* view, int index, const QPoint& globalPos);
    virtual void backgroundWasRightClicked(ImageBrowserView* view, const QPoint& globalPos);
    // Move or ignore. The default takes only drags that started in the destination.
    virtual Qt::DropAction draggingEntered(const ImageBrowserDragInfo& info);
    virtual Qt::DropAction draggingUpdated(const ImageBrowserDragInfo& info);
    virtual void draggingEnded(const ImageBrowserDragInfo& info);
    virtual QString toolTipForItemAtIndex(ImageBrowserView* view, int index, const QPoint& point);
};

class ImageBrowserView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Cell style bits: titled cells leave room for the title below the picture.
    enum CellsStyle { CellsStyleNone = 0, CellsStyleTitled = 0x1 };
    static constexpr int kNotFound = -1;
    static constexpr int kTitleHeight = 24;
    static constexpr int kAnimationMs = 200;

    explicit ImageBrowserView(QWidget* parent = nullptr);
    ~ImageBrowserView() override;

    void setDataSource(ImageBrowserDataSource* dataSource) { mDataSource = dataSource; }
    ImageBrowserDataSource* dataSource() const { return mDataSource; }
    void setDelegate(ImageBrowserDelegate* delegate) { mDelegate = delegate; }
    ImageBrowserDelegate* delegate() const { return mDelegate; }

    // Reads the items again; cells follow their items (identity is the object), so only
    // pictures that changed are rescaled. The selection keeps the items still present.
    virtual void reloadData();
    int numberOfItems() const { return mItems.size(); }
    PanelModelPtr itemAtIndex(int index) const;
    ImageBrowserCell* cellForItemAtIndex(int index) const;

    // ---- Geometry, in browser (content) coordinates ----
    QSize cellSize() const { return mCellSize; }
    void setCellSize(const QSize& size);
    QSize intercellSpacing() const { return mSpacing; }
    void setIntercellSpacing(const QSize& spacing);
    int cellsStyleMask() const { return mCellsStyleMask; }
    void setCellsStyleMask(int mask);
    // The cell side as a share of the viewport's width: side = z * width - 2 * spacing.
    double zoomValue() const;
    void setZoomValue(double zoom);
    int numberOfColumns() const;
    // The content's height in a viewport of that width: what shows every item without
    // scrolling.
    int contentHeightForWidth(int viewportWidth) const;
    // Rows the items take in a viewport of that width, and the height that shows rows
    // whole from the top of the view, the spacing above the first included.
    int rowCountForWidth(int viewportWidth) const;
    int heightOfRows(int rows) const;
    QRect itemFrameAtIndex(int index) const;
    IndexSet visibleItemIndexes() const;
    // The first visible item whose frame holds the point, else kNotFound; frame (when
    // given) gets the frame of the last item tested, or the zero rect when none is visible.
    virtual int indexAtPoint(const QPoint& point, QRect* frame = nullptr) const;
    QRect visibleRect() const;
    // The viewport's size, also before the first show lays the viewport out.
    QSize viewportSize() const;
    QSize contentSize() const;
    void scrollPoint(const QPoint& point);
    // When the item is not wholly in view: scrolls as little as shows it whole, with the top
    // of the view between two rows, so that no item above it shows cut.
    void scrollItemToWholeRows(int index);
    // The scroll range ends between two rows, so that any row can be brought to the top.
    bool scrollsToRowTops() const { return mScrollsToRowTops; }
    void setScrollsToRowTops(bool rowTops);
    QPoint contentToViewport(const QPoint& point) const;
    QPoint viewportToContent(const QPoint& point) const;
    // The gap a drop at the point would go to: 0 before the first item, count after the last.
    // In one column the pointer's height picks it; in several, the row and then the half of
    // the item the pointer is over.
    int insertionIndexAtPoint(const QPoint& point, bool* atRowEnd = nullptr) const;

    // ---- Selection ----
    IndexSet selectionIndexes() const { return mSelection; }
    // Tells the delegate unless silent; extend adds to the selection.
    void setSelectionIndexes(const IndexSet& indexes, bool extend, bool silent = false);
    bool allowsMultipleSelection() const { return mAllowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { mAllowsMultipleSelection = allows; }
    bool allowsEmptySelection() const { return mAllowsEmptySelection; }
    void setAllowsEmptySelection(bool allows) { mAllowsEmptySelection = allows; }
    void selectAll();

    bool allowsReordering() const { return mAllowsReordering; }
    void setAllowsReordering(bool allows) { mAllowsReordering = allows; }
    bool animates() const { return mAnimates; }
    void setAnimates(bool animates) { mAnimates = animates; }
    bool isAnimating() const;
    QColor backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor selectionColor() const { return mSelectionColor; }
    void setSelectionColor(const QColor& color);
    QFont titleFont() const { return mTitleFont; }
    void setTitleFont(const QFont& font);
    QColor titleColor() const { return mTitleColor; }
    void setTitleColor(const QColor& color);

    // Where a drop would land while a drag is over the browser; kNotFound otherwise.
    int dropIndex() const { return mDropIndex; }
    // Whether the point (global) lies over the browser's frame.
    static bool isGlobalPointInBrowser(const QWidget* browser, const QPoint& globalPos);
    // The key the data source writes for a drag out of this browser; empty without one.
    QString panelTypeKey();

    // Paints the whole viewport into painter (also used for tests and benchmarks).
    void renderViewport(QPainter& painter, const QRect& viewportRect);
    int cellCount() const { return mCells.size(); }
    int scaledPixmapCount() const;

protected:
    virtual std::unique_ptr<ImageBrowserCell> newCellForRepresentedItem(const PanelModelPtr& item);
    // Drawn in viewport coordinates under and over the cells.
    virtual void drawBackground(QPainter& painter, const QRect& viewportRect);
    virtual void drawOverlay(QPainter& painter, const QRect& viewportRect);
    virtual void drawInsertionMark(QPainter& painter);
    // The image under the drag; the item's picture at its image frame's size by default.
    virtual QPixmap draggedImage(const IndexSet& indexes);
    // Runs the drag; tests replace it to deliver the drop events themselves.
    virtual Qt::DropAction execDrag(QDrag* drag);
    void startDraggingIndexes(const IndexSet& indexes);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayout();
    void updateScrollBars();
    void placeCell(ImageBrowserCell& cell) const;
    QRect animatedFrame(const ImageBrowserCell& cell) const;
    void dropInvisiblePixmaps(const QRect& visible);
    Qt::DropAction askDragAcceptance(const QMimeData* mime, const QPoint& viewportPos, bool entered);
    void moveSelectionBy(int delta, bool extend);
    int columnsForWidth(int viewportWidth) const;
    int leftMargin(int columns) const;
    int columnPitch(int columns) const;
    int rowPitch() const;
    // The first scroll position from y on at which the view's top falls between two rows.
    int rowGapAtOrAfter(int y) const;

    ImageBrowserDataSource* mDataSource = nullptr;
    ImageBrowserDelegate* mDelegate = nullptr;
    QList<PanelModelPtr> mItems;
    QHash<const PanelModel*, std::shared_ptr<ImageBrowserCell>> mCells;
    QList<ImageBrowserCell*> mCellAtIndex;
    IndexSet mSelection;
    int mAnchorIndex = kNotFound;
    QSize mCellSize{100, 100};
    QSize mSpacing{10, 10};
    int mCellsStyleMask = CellsStyleNone;
    bool mAllowsMultipleSelection = true;
    bool mAllowsEmptySelection = true;
    bool mAllowsReordering = false;
    bool mAnimates = false;
    bool mScrollsToRowTops = false;
    QColor mBackgroundColor{Qt::white};
    QColor mSelectionColor;
    QFont mTitleFont;
    QColor mTitleColor{0x10, 0x10, 0x10};

    QPoint mPressPos;  // viewport coordinates
    int mPressIndex = kNotFound;
    bool mPressHandled = false;
    IndexSet mDraggedIndexes;
    bool mIsDragging = false;
    int mDropIndex = kNotFound;
    bool mDropAtRowEnd = false;

    QHash<const PanelModel*, QRect> mAnimationFrom;
    QPointer<QVariantAnimation> mAnimation;
    double mAnimationProgress = 1.0;
};
