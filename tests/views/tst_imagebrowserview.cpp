// The image-browser widget: grid geometry, hit tests, selection by mouse and keys,
// item identity across reloads, painting passes, drag-and-drop reordering, animation.
#include "BrowserFixture.h"
#include "ImageBrowserView.h"
#include "Perform.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

using namespace browserfixture;

namespace {

// Runs the drag synchronously: the enter, move and drop events go to a target browser,
// as the platform would deliver them while the pointer is over it.
class DragBrowser : public ImageBrowserView {
public:
    using ImageBrowserView::ImageBrowserView;
    // Must be set before a drag can start, because execDrag uses it without a check. It may be the
    // browser itself.
    ImageBrowserView* target = nullptr;
    QPoint dropPos;  // in the target's viewport
    bool entered = false;
    bool dropped = false;
    // The target's insertion mark as it stood between the move and the drop.
    int markDuringDrag = kNotFound;
    QPixmap pixmap;
    int drags = 0;

protected:
    // Stands in for the platform's drag loop and returns when the whole drag is over. It therefore
    // runs inside the sendEvent of the mouse move that starts the drag.
    Qt::DropAction execDrag(QDrag* drag) override
    {
        ++drags;
        pixmap = drag->pixmap();
        QWidget* viewport = target->viewport();
        QDragEnterEvent enter(dropPos, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        // The accept flag of the enter event is the target's answer. After a refusal no move or
        // drop is sent.
        entered = enter.isAccepted();
        if (!entered)
            return Qt::IgnoreAction;
        QDragMoveEvent move(dropPos, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // Has to be read before the drop is sent, because the drop resets the mark to kNotFound.
        markDuringDrag = target->dropIndex();
        QDropEvent drop(QPointF(dropPos), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        dropped = drop.isAccepted();
        return dropped ? Qt::MoveAction : Qt::IgnoreAction;
    }
};

void configure(ImageBrowserView& view, ListSource& source, RecordingDelegate* delegate, const QSize& size,
               const QSize& cell = QSize(100, 100), const QSize& spacing = QSize(10, 10))
{
    // Without a scroll bar the viewport is as wide as the view, so the column sums in the data
    // rows hold.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(size);
    view.setCellSize(cell);
    view.setIntercellSpacing(spacing);
    view.setDataSource(&source);
    view.setDelegate(delegate);
    // Comes last, so the cells are laid out with the size, spacing and source set above. Style and
    // selection options are set by the tests before this call.
    view.reloadData();
}

QPoint viewportPointOf(const ImageBrowserView& view, int index, const QPoint& offset = QPoint(20, 20))
{
    // Goes through contentToViewport, so it also works in a scrolled view. The default offset of
    // 20, 20 lies well inside a 100 point cell.
    return view.contentToViewport(view.itemFrameAtIndex(index).topLeft() + offset);
}

void sendMouse(ImageBrowserView& view, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Follows Qt's rules for mouse events: on release the button is no longer among the held ones,
    // and on a move button() is NoButton while buttons() holds the pressed one.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    QApplication::sendEvent(view.viewport(), &event);
}

void click(ImageBrowserView& view, const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier,
           Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(view, QEvent::MouseButtonPress, pos, button, mods);
    sendMouse(view, QEvent::MouseButtonRelease, pos, button, mods);
}

QImage render(ImageBrowserView& view)
{
    // The image has a pixel ratio of 1 even though the program runs at scale 2, so tests can read
    // pixels at the view's own coordinates.
    QImage image(view.viewportSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.renderViewport(painter, QRect(QPoint(), view.viewportSize()));
    return image;
}

}  // namespace

// Most tests use a view 400 wide with cells of 100. Columns then start at x 25, 150 and 275 and
// rows at y 10, 120, 230 and so on. The point 135, 50 that many of them click lies in the gap from
// x 125 to 149, so it is background.
class tst_ImageBrowserView : public QObject {
    Q_OBJECT
private slots:
    void gridGeometry_data();
    void gridGeometry();
    void hitTest_data();
    void hitTest();
    void zoomValueIsCellSideOverWidth_data();
    void zoomValueIsCellSideOverWidth();
    void scrollingShowsLaterRowsAndMovesChildren();
    void clickSelection_data();
    void clickSelection();
    void selectionByCodeTellsTheDelegateUnlessSilent();
    void keys_data();
    void keys();
    void clicksReachTheDelegate_data();
    void clicksReachTheDelegate();
    void toolTipsAskTheDelegate();
    void reloadKeepsCellsAndSelectionByIdentity();
    void onlyVisibleCellsKeepScaledPictures();
    void pictureOrPlaceholder_data();
    void pictureOrPlaceholder();
    void paintsWhileAModalLoopRuns();
    void dragAcceptance_data();
    void dragAcceptance();
    void dropMovesToTheNearestGap_data();
    void dropMovesToTheNearestGap();
    void noDragBelowTheStartDistance();
    void movesGlideOnlyWithAnimateOn();
};

void tst_ImageBrowserView::gridGeometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QSize>("spacing");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<int>("contentHeight");

    // 10 items. 400 wide, 100 cells: 3 columns, the spare 100 shared by 4 gaps of 25.
    QTest::newRow("three columns, first") << 400 << QSize(100, 100) << QSize(10, 10) << false << 3 << 0
                                          << QRect(25, 10, 100, 100) << 10 + 4 * 110;
    // Index 4 is column 1 of row 1: x = 25 + 125 = 150, y = 10 + 110 = 120. Ten items in three
    // columns take four rows, so the content is 10 + 4 * 110 = 450 high.
    QTest::newRow("three columns, second row") << 400 << QSize(100, 100) << QSize(10, 10) << false << 3 << 4
                                               << QRect(150, 120, 100, 100) << 10 + 4 * 110;
    // The title adds 24 to the cell, so the row step grows from 110 to 124 + 10 = 134.
    QTest::newRow("titled rows are taller") << 400 << QSize(100, 100) << QSize(10, 10) << true << 3 << 3
                                            << QRect(25, 10 + 134, 100, 124) << 10 + 4 * 134;
    // 10 + 3 * 110 = 340 is the smallest width that holds three columns. The spare 40 gives four
    // gaps of 10, so index 2 starts at 10 + 2 * 110 = 230.
    QTest::newRow("exact fit") << 340 << QSize(100, 100) << QSize(10, 10) << false << 3 << 2
                               << QRect(230, 10, 100, 100) << 10 + 4 * 110;
    // The spare width is negative here, and the cell has to start at x = 0 and not at a negative
    // place.
    QTest::newRow("narrower than a cell keeps one column") << 60 << QSize(100, 100) << QSize(10, 10) << false << 1
                                                           << 1 << QRect(0, 120, 100, 100) << 10 + 10 * 110;
    // One column of 126 in 146 leaves 10 on each side. The row step is 126 + 24 + 8 = 158, which
    // puts index 2 at y = 324.
    QTest::newRow("page column") << 146 << QSize(126, 126) << QSize(10, 8) << true << 1 << 2
                                 << QRect(10, 8 + 2 * 158, 126, 150) << 8 + 10 * 158;
}

void tst_ImageBrowserView::gridGeometry()
{
    QFETCH(int, width);
    QFETCH(QSize, cell);
    QFETCH(QSize, spacing);
    QFETCH(bool, titled);
    QFETCH(int, columns);
    QFETCH(int, index);
    QFETCH(QRect, frame);
    QFETCH(int, contentHeight);
    ListSource source;
    source.items = makeItems(10);
    ImageBrowserView view;
    // Set before configure, so the first layout already has room for the titles.
    view.setCellsStyleMask(titled ? ImageBrowserView::CellsStyleTitled : ImageBrowserView::CellsStyleNone);
    configure(view, source, nullptr, QSize(width, 300), cell, spacing);
    QCOMPARE(view.numberOfColumns(), columns);
    QCOMPARE(view.itemFrameAtIndex(index), frame);
    // The cell object must agree with the computed frame; the two are reached in different ways.
    QCOMPARE(view.cellForItemAtIndex(index)->frame(), frame);
    QCOMPARE(view.contentSize().height(), contentHeight);
    // Index 10 is one past the last item and gives a null rectangle.
    QCOMPARE(view.itemFrameAtIndex(10), QRect());
    if (titled) {
        // The title lies directly under the picture area, inside the cell's frame and across its
        // full width.
        const QRect title = view.cellForItemAtIndex(index)->titleFrame();
        QCOMPARE(title, QRect(frame.x(), frame.y() + cell.height(), frame.width(), ImageBrowserView::kTitleHeight));
    } else {
        QVERIFY(view.cellForItemAtIndex(index)->titleFrame().isEmpty());
    }
}

void tst_ImageBrowserView::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("frame");

    QTest::newRow("inside the first cell") << QPoint(30, 15) << 0 << QRect(25, 10, 100, 100);
    // The first cell covers x 25 to 124 and y 10 to 109, so this point is still inside; one more
    // in either direction would miss.
    QTest::newRow("last pixel of a cell") << QPoint(124, 109) << 0 << QRect(25, 10, 100, 100);
    // A miss still fills in a frame, here that of item 8 at column 2, row 2. In this view, 340
    // high, it is the last item in sight, since item 9 starts at y = 340.
    QTest::newRow("gap between two cells") << QPoint(135, 50) << int(ImageBrowserView::kNotFound)
                                           << QRect(275, 230, 100, 100);
    QTest::newRow("gap between two rows") << QPoint(60, 115) << int(ImageBrowserView::kNotFound)
                                          << QRect(275, 230, 100, 100);
    // x 200 falls in column 1 and y 170 in row 1, so the index is 1 * 3 + 1 = 4.
    QTest::newRow("second row, middle") << QPoint(200, 170) << 4 << QRect(150, 120, 100, 100);
    // This place would belong to index 11, in a row that holds only item 9.
    QTest::newRow("past the last item") << QPoint(300, 370) << int(ImageBrowserView::kNotFound)
                                        << QRect(275, 230, 100, 100);
}

void tst_ImageBrowserView::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, index);
    QFETCH(QRect, frame);
    ListSource source;
    source.items = makeItems(10);
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(400, 340));
    // Starts with a value no cell has, so a call that left the rectangle alone would be noticed.
    QRect got(1, 2, 3, 4);
    QCOMPARE(view.indexAtPoint(point, &got), index);
    QCOMPARE(got, frame);

    // With no items there is no frame to give, and the rectangle left over from the call above
    // must be reset to null.
    ListSource empty;
    ImageBrowserView none;
    configure(none, empty, nullptr, QSize(400, 340));
    QCOMPARE(none.indexAtPoint(point, &got), int(ImageBrowserView::kNotFound));
    QCOMPARE(got, QRect());
}

void tst_ImageBrowserView::zoomValueIsCellSideOverWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("side");

    // The side is width times zoom, less the spacing on both sides: 600 * 0.25 - 2 * 10 = 130.
    QTest::newRow("a quarter of 600, spacing 10") << 600 << 0.25 << 130;
    QTest::newRow("whole width") << 146 << 1.0 << 126;
    // 400 * 0.01 - 20 is negative, so the side stops at its lower limit of 1.
    QTest::newRow("too small gives one point") << 400 << 0.01 << 1;
}

void tst_ImageBrowserView::zoomValueIsCellSideOverWidth()
{
    QFETCH(int, width);
    QFETCH(double, zoom);
    QFETCH(int, side);
    ListSource source;
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(width, 300));
    view.setZoomValue(zoom);
    QCOMPARE(view.cellSize(), QSize(side, side));
    // Reading back works as (130 + 20) / 600 = 0.25. At the limit of 1 it would give 21 / 400 and
    // not the 0.01 that was set, so that row is left out.
    if (side > 1)
        QVERIFY(qAbs(view.zoomValue() - zoom) < 1e-9);
}

void tst_ImageBrowserView::scrollingShowsLaterRowsAndMovesChildren()
{
    ListSource source;
    source.items = makeItems(30);
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(400, 230));
    // The third row starts at y = 230, the first line below a view 230 high, so only two rows
    // count as visible.
    QCOMPARE(view.visibleItemIndexes(), (IndexSet{0, 1, 2, 3, 4, 5}));
    // Placed at a content position, the child must travel with the items when the view scrolls.
    auto* child = new QWidget(view.viewport());
    child->setGeometry(QRect(view.contentToViewport(QPoint(10, 500)), QSize(20, 20)));

    view.scrollPoint(QPoint(0, 230));
    QCOMPARE(view.visibleRect(), QRect(0, 230, 400, 230));
    // The view now covers y 230 to 459. The row at 450 is only partly inside but counts as
    // visible, while the row ending at 219 is out.
    QCOMPARE(view.visibleItemIndexes(), (IndexSet{6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Item frames and indexAtPoint use content coordinates, so scrolling leaves them unchanged.
    QCOMPARE(view.itemFrameAtIndex(6), QRect(25, 230, 100, 100));
    QCOMPARE(view.indexAtPoint(QPoint(30, 235)), 6);
    QCOMPARE(child->pos(), view.contentToViewport(QPoint(10, 500)));
    // 500 - 230 = 270 in the viewport.
    QCOMPARE(child->pos(), QPoint(10, 270));

    // Far past the end, so the position is limited: 30 items make 10 rows and 1110 of content, and
    // the view stops at 880.
    view.scrollPoint(QPoint(0, 100000));
    // QRect::bottom() is the last line inside the rectangle, hence the + 1.
    QCOMPARE(view.visibleRect().bottom() + 1, view.contentSize().height());
    QVERIFY(view.visibleItemIndexes().contains(29));
}

void tst_ImageBrowserView::clickSelection_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<bool>("allowsEmpty");
    QTest::addColumn<QString>("clicks");  // index, or -1 for the background; c = Ctrl, s = Shift
    QTest::addColumn<IndexSet>("selection");

    QTest::newRow("plain click selects one") << true << true << "2 4" << IndexSet{4};
    QTest::newRow("ctrl-click adds") << true << true << "2 c4 c0" << IndexSet{0, 2, 4};
    QTest::newRow("ctrl-click removes") << true << true << "2 c4 c2" << IndexSet{4};
    QTest::newRow("ctrl-click off the only one") << true << true << "2 c2" << IndexSet{};
    // When an empty selection is not allowed, a click that would remove the last selected item
    // changes nothing.
    QTest::newRow("ctrl-click keeps the only one when empty is not allowed") << true << false << "2 c2"
                                                                              << IndexSet{2};
    // The plain click on 1 sets the anchor, and the shift-click selects everything between it and
    // 4. The next row does the same from the higher end.
    QTest::newRow("shift-click extends from the anchor") << true << true << "1 s4" << IndexSet{1, 2, 3, 4};
    QTest::newRow("shift-click backwards") << true << true << "5 s3" << IndexSet{3, 4, 5};
    QTest::newRow("plain click inside a selection reduces it") << true << true << "1 s4 3" << IndexSet{3};
    QTest::newRow("background clears") << true << true << "1 c3 -1" << IndexSet{};
    QTest::newRow("background keeps when empty is not allowed") << true << false << "1 c3 -1" << IndexSet{1, 3};
    // With single selection both modifiers act like a plain click, so the earlier item is dropped.
    QTest::newRow("single selection: ctrl-click replaces") << false << true << "1 c3" << IndexSet{3};
    QTest::newRow("single selection: shift-click selects one") << false << true << "1 s3" << IndexSet{3};
}

void tst_ImageBrowserView::clickSelection()
{
    QFETCH(bool, multiple);
    QFETCH(bool, allowsEmpty);
    QFETCH(QString, clicks);
    QFETCH(IndexSet, selection);
    ListSource source;
    source.items = makeItems(10);
    ImageBrowserView view;
    view.setAllowsMultipleSelection(multiple);
    view.setAllowsEmptySelection(allowsEmpty);
    configure(view, source, nullptr, QSize(400, 340));
    // Taken by value, because the modifier letter is cut off below before the number is read.
    for (QString step : clicks.split(QLatin1Char(' '))) {
        Qt::KeyboardModifiers mods;
        if (step.startsWith(QLatin1Char('c')))
            mods = Qt::ControlModifier;
        if (step.startsWith(QLatin1Char('s')))
            mods = Qt::ShiftModifier;
        if (mods)
            step.remove(0, 1);
        const int index = step.toInt();
        // A step of -1 clicks the gap between the first two columns.
        click(view, index < 0 ? QPoint(135, 50) : viewportPointOf(view, index), mods);
    }
    QCOMPARE(view.selectionIndexes(), selection);
}

void tst_ImageBrowserView::selectionByCodeTellsTheDelegateUnlessSilent()
{
    ListSource source;
    source.items = makeItems(5);
    RecordingDelegate delegate;
    ImageBrowserView view;
    configure(view, source, &delegate, QSize(400, 340));
    // The duplicate 3 and the index 9, beyond the five items, are dropped, and the result comes
    // back in order. The second argument false replaces the selection.
    view.setSelectionIndexes({3, 1, 3, 9}, false);
    QCOMPARE(view.selectionIndexes(), (IndexSet{1, 3}));
    QCOMPARE(delegate.calls, QStringList{"selection"});
    // The second argument true adds to the selection, and the third keeps the delegate from being
    // told.
    view.setSelectionIndexes({4}, true, true);
    QCOMPARE(view.selectionIndexes(), (IndexSet{1, 3, 4}));
    QCOMPARE(delegate.calls.size(), 1);
    view.setSelectionIndexes({1, 3, 4}, false);
    QCOMPARE(delegate.calls.size(), 1);  // no change, no call
}

void tst_ImageBrowserView::keys_data()
{
    QTest::addColumn<IndexSet>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<IndexSet>("after");
    QTest::addColumn<IndexSet>("removed");

    const int none = Qt::NoModifier;
    QTest::newRow("right") << IndexSet{1} << int(Qt::Key_Right) << none << IndexSet{2} << IndexSet{};
    QTest::newRow("left at the start stays") << IndexSet{0} << int(Qt::Key_Left) << none << IndexSet{0} << IndexSet{};
    // Down adds one row of three columns: 1 + 3 = 4. From 8 the sum is 11, past the end, so the
    // next row expects the last item, 9.
    QTest::newRow("down a row") << IndexSet{1} << int(Qt::Key_Down) << none << IndexSet{4} << IndexSet{};
    QTest::newRow("down past the end stops at the last") << IndexSet{8} << int(Qt::Key_Down) << none << IndexSet{9}
                                                         << IndexSet{};
    QTest::newRow("up from nothing selects the first") << IndexSet{} << int(Qt::Key_Up) << none << IndexSet{0}
                                                       << IndexSet{};
    QTest::newRow("shift-right extends") << IndexSet{1} << int(Qt::Key_Right) << int(Qt::ShiftModifier)
                                         << IndexSet{1, 2} << IndexSet{};
    QTest::newRow("select all") << IndexSet{1} << int(Qt::Key_A) << int(Qt::ControlModifier)
                                << IndexSet{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << IndexSet{};
    // The view itself takes nothing away: it passes the selected indexes to the data source, and
    // the selection stays as it was.
    QTest::newRow("delete asks the data source") << IndexSet{2, 5} << int(Qt::Key_Delete) << none << IndexSet{2, 5}
                                                 << IndexSet{2, 5};
    QTest::newRow("backspace asks the data source") << IndexSet{7} << int(Qt::Key_Backspace) << none << IndexSet{7}
                                                    << IndexSet{7};
    // With nothing selected the data source must not be asked at all, not even with an empty set.
    QTest::newRow("delete without a selection") << IndexSet{} << int(Qt::Key_Delete) << none << IndexSet{}
                                                << IndexSet{};
}

void tst_ImageBrowserView::keys()
{
    QFETCH(IndexSet, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(IndexSet, after);
    QFETCH(IndexSet, removed);
    ListSource source;
    source.items = makeItems(10);
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(400, 340));
    // Only a click on an item gives shift-right its starting point here. The check on isEmpty()
    // guards first(), which needs an element.
    if (!before.isEmpty())
        click(view, viewportPointOf(view, before.first()));  // the anchor of a shift extension
    // Extends the one clicked item to the full starting set, or empties the selection for the rows
    // that start with none.
    view.setSelectionIndexes(before, false);
    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view.selectionIndexes(), after);
    QCOMPARE(source.removed, removed.isEmpty() ? QList<IndexSet>() : QList<IndexSet>{removed});
}

void tst_ImageBrowserView::clicksReachTheDelegate_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("onCell");
    QTest::addColumn<QStringList>("calls");

    // The first press selects the item and reports it; the second press reports only the double
    // click, because the selection does not change again.
    QTest::newRow("double click on a cell") << "double" << true << QStringList{"selection", "double(4)"};
    QTest::newRow("double click on the background") << "double" << false << QStringList{};
    // A right click reaches the delegate without a selection call, so it leaves the selection
    // alone.
    QTest::newRow("right click on a cell") << "right" << true << QStringList{"right(4)"};
    QTest::newRow("right click on the background") << "right" << false << QStringList{"background"};
}

void tst_ImageBrowserView::clicksReachTheDelegate()
{
    QFETCH(QString, gesture);
    QFETCH(bool, onCell);
    QFETCH(QStringList, calls);
    ListSource source;
    source.items = makeItems(10);
    RecordingDelegate delegate;
    ImageBrowserView view;
    configure(view, source, &delegate, QSize(400, 340));
    const QPoint pos = onCell ? viewportPointOf(view, 4) : QPoint(135, 50);
    if (gesture == QLatin1String("double")) {
        click(view, pos);
        // Qt sends a double click as press, release, double-click, release. The first two come
        // from click above, and no second press event follows.
        sendMouse(view, QEvent::MouseButtonDblClick, pos, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, pos, Qt::LeftButton);
    } else {
        click(view, pos, Qt::NoModifier, Qt::RightButton);
    }
    QCOMPARE(delegate.calls, calls);
}

void tst_ImageBrowserView::toolTipsAskTheDelegate()
{
    ListSource source;
    source.items = makeItems(10);
    RecordingDelegate delegate;
    delegate.toolTip = QStringLiteral("tip");
    ImageBrowserView view;
    configure(view, source, &delegate, QSize(400, 340));
    const QPoint onCell = viewportPointOf(view, 5);
    QHelpEvent help(QEvent::ToolTip, onCell, view.viewport()->mapToGlobal(onCell));
    QApplication::sendEvent(view.viewport(), &help);
    // Over the gap between cells the delegate must not be asked, so the list below holds just the
    // one call.
    QHelpEvent between(QEvent::ToolTip, QPoint(135, 50), view.viewport()->mapToGlobal(QPoint(135, 50)));
    QApplication::sendEvent(view.viewport(), &between);
    QCOMPARE(delegate.calls, QStringList{"tooltip(5)"});
}

void tst_ImageBrowserView::reloadKeepsCellsAndSelectionByIdentity()
{
    ListSource source;
    source.items = makeItems(6);
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(400, 340));
    // Pictures are scaled when painted, so this first pass gives every cell its scaled picture and
    // a count of 1. All six are in view.
    render(view);
    QList<ImageBrowserCell*> cells;
    for (int i = 0; i < 6; ++i) {
        cells << view.cellForItemAtIndex(i);
        QCOMPARE(cells.last()->scaleCount(), 1);
    }
    // Selects B and E, one that will be removed and one that will only move.
    view.setSelectionIndexes({1, 4}, false);

    // The data source reorders, drops one item, adds one and gives one a new picture.
    QImage changed(40, 30, QImage::Format_RGB32);
    changed.fill(Qt::red);
    // C gets its new picture while it is still at index 2, before the moves below shift it.
    source.items.at(2)->setDispImage(changed);
    // ABCDEF becomes EABCDF. Removing index 2 gives EACDF, and with the new item EACDFG.
    source.items.move(4, 0);
    source.items.removeAt(2);  // was index 1 before the move: B
    source.items << makeItem(QStringLiteral("G"));
    view.reloadData();
    render(view);
    QCOMPARE(titles(source.items), QStringLiteral("EACDFG"));
    QCOMPARE(view.selectionIndexes(), IndexSet{0});  // E followed, B is gone
    // The same cell object as before the reload: cells follow their item and not its index, and
    // they learn their new index.
    QCOMPARE(view.cellForItemAtIndex(0), cells.at(4));
    QCOMPARE(view.cellForItemAtIndex(1), cells.at(0));
    QCOMPARE(view.cellForItemAtIndex(0)->indexOfRepresentedItem(), 0);
    // B's cell is gone and G has a new one, so the count is 6 again.
    QCOMPARE(view.cellCount(), 6);
    QCOMPARE(view.cellForItemAtIndex(0)->scaleCount(), 1);  // unchanged picture: not rescaled
    QCOMPARE(view.cellForItemAtIndex(2)->scaleCount(), 2);  // C's new picture
    QCOMPARE(view.cellForItemAtIndex(5)->scaleCount(), 1);  // the new item
}

void tst_ImageBrowserView::onlyVisibleCellsKeepScaledPictures()
{
    ListSource source;
    source.items = makeItems(1000, QSize(400, 300));
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(400, 340));
    // Three rows of three fit into the view, so 9 of the 1000 cells may hold a scaled picture.
    const int visible = view.visibleItemIndexes().size();
    render(view);
    QCOMPARE(view.scaledPixmapCount(), visible);
    // 1000 items take 334 rows, 36750 in all, so the view stops at the end with item 999 in its
    // last row.
    view.scrollPoint(QPoint(0, 50000));
    render(view);
    // An upper limit is enough here: what counts is that pictures scaled for rows now out of sight
    // were given up.
    QVERIFY(view.scaledPixmapCount() <= view.visibleItemIndexes().size());
    QVERIFY(view.cellForItemAtIndex(0)->hasScaledPixmap() == false);
    QVERIFY(view.cellForItemAtIndex(view.visibleItemIndexes().last())->hasScaledPixmap());
}

void tst_ImageBrowserView::pictureOrPlaceholder_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<bool>("ready");

    // The picture is fitted into 92 by 92 with its proportions kept, and small ones grow: 80 by 40
    // becomes 92 by 46, and 30 by 90 becomes 30 by 92.
    QTest::newRow("landscape picture") << QSize(80, 40) << true;
    QTest::newRow("portrait picture") << QSize(30, 90) << true;
    QTest::newRow("no picture") << QSize() << false;
    // One side of zero already makes the picture unusable. Fitting it by its proportions would
    // divide by zero.
    QTest::newRow("zero width") << QSize(0, 50) << false;
    QTest::newRow("zero height") << QSize(50, 0) << false;
}

void tst_ImageBrowserView::pictureOrPlaceholder()
{
    QFETCH(QSize, imageSize);
    QFETCH(bool, ready);
    ListSource source;
    source.items = {makeItem(QStringLiteral("A"), imageSize, Qt::red)};
    ImageBrowserView view;
    // White drawn with some transparency over pure black gives a grey equal to its opacity, which
    // makes the placeholder's colour easy to predict.
    view.setBackgroundColor(Qt::black);
    configure(view, source, nullptr, QSize(120, 120));
    ImageBrowserCell* cell = view.cellForItemAtIndex(0);
    QCOMPARE(cell->cellState() == ImageBrowserCell::ImageReady, ready);
    const QRect frame = cell->imageFrame();
    // Even without a picture the frame must have an area, so that there is somewhere to draw the
    // placeholder.
    QVERIFY(frame.width() >= 1 && frame.height() >= 1);
    QVERIFY(cell->frame().contains(frame));
    const QImage shot = render(view);
    const QColor centre = shot.pixelColor(frame.center());
    if (ready) {
        // 92 is the cell's side of 100 less 4 on each side.
        QCOMPARE(frame.size(), imageSize.scaled(QSize(92, 92), Qt::KeepAspectRatio));
        QCOMPARE(centre, QColor(Qt::red));
    } else {
        // The translucent white placeholder over the black background.
        QVERIFY2(qAbs(centre.red() - 77) <= 3 && centre.red() == centre.blue(), qPrintable(centre.name()));
        QVERIFY(!cell->hasScaledPixmap());
    }
}

void tst_ImageBrowserView::paintsWhileAModalLoopRuns()
{
    ListSource source;
    source.items = {makeItem(QStringLiteral("A"), QSize(40, 40), Qt::blue)};
    ImageBrowserView view;
    configure(view, source, nullptr, QSize(120, 120));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // For as long as this object lives, the program counts as being in a modal loop. The view has
    // to go on painting during that time.
    perform::ModalScope modal;
    QVERIFY(perform::isModalLoopOpen());
    const QImage shot = view.viewport()->grab().toImage();
    // A grab comes in device pixels, so at scale 2 the frame's centre has to be multiplied, unlike
    // in an image from render.
    const QPoint centre = view.cellForItemAtIndex(0)->imageFrame().center() * shot.devicePixelRatio();
    QCOMPARE(shot.pixelColor(centre), QColor(Qt::blue));
}

void tst_ImageBrowserView::dragAcceptance_data()
{
    QTest::addColumn<QString>("sourceKey");
    QTest::addColumn<QString>("targetKey");
    QTest::addColumn<bool>("sameBrowser");
    QTest::addColumn<bool>("withDelegate");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("own browser") << "PanelType_1" << "PanelType_1" << true << false << true;
    QTest::newRow("own browser, default delegate") << "PanelType_1" << "PanelType_1" << true << true << true;
    QTest::newRow("own pages") << "PanelType_PreImage" << "PanelType_PreImage" << true << true << true;
    // A drag between two browsers with different keys is refused, whether or not there is a
    // delegate.
    QTest::newRow("outputs over inputs") << "PanelType_1" << "PanelType_0" << false << false << false;
    QTest::newRow("outputs over pages") << "PanelType_1" << "PanelType_PreImage" << false << true << false;
    QTest::newRow("pages over jobs") << "PanelType_PreImage" << "PanelType_2" << false << false << false;
    // Same key, other browser (as a second program's drag would look): its indexes are not ours.
    QTest::newRow("same key, other browser") << "PanelType_2" << "PanelType_2" << false << false << false;
    QTest::newRow("other data, own browser") << "" << "" << true << true << false;
}

void tst_ImageBrowserView::dragAcceptance()
{
    QFETCH(QString, sourceKey);
    QFETCH(QString, targetKey);
    QFETCH(bool, sameBrowser);
    QFETCH(bool, withDelegate);
    QFETCH(bool, accepted);
    QWidget window;
    window.resize(900, 400);
    ListSource source;
    source.items = makeItems(5);
    source.key = sourceKey;
    ListSource other;
    other.items = makeItems(5);
    other.key = targetKey;
    RecordingDelegate delegate;
    auto* browser = new DragBrowser(&window);
    // Only the browser that starts the drag needs reordering turned on for the drag to begin.
    browser->setAllowsReordering(true);
    configure(*browser, source, withDelegate ? &delegate : nullptr, QSize(400, 340));
    auto* target = new ImageBrowserView(&window);
    configure(*target, other, withDelegate ? &delegate : nullptr, QSize(400, 340));
    // The second browser sits to the right, past half the window: a rectangle divided
    // by a scale factor of 2 would not hold the drop point.
    browser->move(460, 40);
    target->move(20, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Makes sure the scale set in main took effect; at a scale of 1 the placement above would
    // prove nothing.
    QCOMPARE(browser->devicePixelRatioF(), 2.0);

    ImageBrowserView* over = sameBrowser ? static_cast<ImageBrowserView*>(browser) : target;
    browser->target = over;
    // Item 4 is the last of five, and 90 across is in its right half, so the drop aims behind it.
    // That is a real change of place for the pressed item 1.
    browser->dropPos = viewportPointOf(*over, 4, QPoint(90, 90));
    const QPoint start = viewportPointOf(*browser, 1);
    sendMouse(*browser, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The 30 points are meant to exceed the start distance of a drag. The entire drag runs within
    // this call, and the release below comes after it.
    sendMouse(*browser, QEvent::MouseMove, start + QPoint(30, 0), Qt::LeftButton);
    sendMouse(*browser, QEvent::MouseButtonRelease, start + QPoint(30, 0), Qt::LeftButton);
    // The drag starts in every row; only the target's answer differs.
    QCOMPARE(browser->drags, 1);
    QCOMPARE(browser->entered, accepted);
    QCOMPARE(browser->dropped, accepted);
    // An accepted drop asks the source for exactly one move and a refused one for none. The other
    // browser's source is left alone in both cases.
    QCOMPARE(source.moves.size(), accepted ? 1 : 0);
    QVERIFY(other.moves.isEmpty());
    // The delegate hears of the end of the drag last, also when the drop was refused.
    if (withDelegate)
        QCOMPARE(delegate.calls.last(), QStringLiteral("ended(%1)").arg(sourceKey));
}

void tst_ImageBrowserView::dropMovesToTheNearestGap_data()
{
    QTest::addColumn<IndexSet>("selection");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("overIndex");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("order");

    // 3 columns of 100 at x 25, 150, 275; items A..G.
    QTest::newRow("to the front") << IndexSet{} << 4 << 0 << QPoint(10, 50) << 0 << "EABCDFG";
    // 150 + 30 = 180 lies left of the cell's middle at 200, so the gap before item 1 is taken.
    QTest::newRow("after the first, left half of the second") << IndexSet{} << 4 << 1 << QPoint(30, 50) << 1
                                                              << "AEBCDFG";
    // 150 + 70 = 220 is right of the middle, so the gap is 2. Gaps are counted before the moved
    // item is taken out, which is why A ends up at index 1.
    QTest::newRow("right half goes after") << IndexSet{} << 0 << 1 << QPoint(70, 50) << 2 << "BACDEFG";
    // The gap at the end of a row is the one before the first item of the next row, 3 in both
    // cases.
    QTest::newRow("end of a row") << IndexSet{} << 0 << 2 << QPoint(80, 50) << 3 << "BCADEFG";
    QTest::newRow("after the last") << IndexSet{} << 1 << 6 << QPoint(90, 50) << 7 << "ACDEFGB";
    // Gap 5 lies after E. Taking A and C out leaves BDEFG, and both go in after E, in their old
    // order.
    QTest::newRow("a selection moves together") << IndexSet{0, 2} << 2 << 4 << QPoint(70, 50) << 5
                                                << "BDEACFG";
    // A drop that changes nothing is still accepted and still reported to the source, with the
    // order left as it was.
    QTest::newRow("dropped on itself") << IndexSet{} << 3 << 3 << QPoint(20, 50) << 3 << "ABCDEFG";
}

void tst_ImageBrowserView::dropMovesToTheNearestGap()
{
    QFETCH(IndexSet, selection);
    QFETCH(int, pressed);
    QFETCH(int, overIndex);
    QFETCH(QPoint, offset);
    QFETCH(int, destination);
    QFETCH(QString, order);
    ListSource source;
    source.items = makeItems(7);
    DragBrowser browser;
    browser.setAllowsReordering(true);
    configure(browser, source, nullptr, QSize(400, 340));
    browser.target = &browser;
    browser.dropPos = viewportPointOf(browser, overIndex, offset);
    // With an empty set, the press below selects the item, so the drag carries just that one. With
    // items 0 and 2 selected, the press on 2 must not reduce the selection, although a complete
    // click would.
    browser.setSelectionIndexes(selection, false);
    const QPoint start = viewportPointOf(browser, pressed);
    sendMouse(browser, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(browser, QEvent::MouseMove, start + QPoint(0, 25), Qt::LeftButton);
    sendMouse(browser, QEvent::MouseButtonRelease, start + QPoint(0, 25), Qt::LeftButton);
    QVERIFY(browser.dropped);
    // The mark shown during the drag and the destination given to the source must be the same gap.
    QCOMPARE(browser.markDuringDrag, destination);
    QCOMPARE(source.moves.size(), 1);
    QCOMPARE(source.moves.first().first, selection.isEmpty() ? IndexSet{pressed} : selection);
    QCOMPARE(source.moves.first().second, destination);
    QCOMPARE(titles(source.items), order);
    QCOMPARE(browser.dropIndex(), int(ImageBrowserView::kNotFound));
    QVERIFY(!browser.pixmap.isNull());
    // The moved items are still the selected ones, at their new places.
    IndexSet moved;
    // Titles are letters in the original order, so index j stands for 'A' + j. For the moved 0 and
    // 2 this finds A and C at 3 and 4 in BDEACFG.
    for (int i = 0; i < source.items.size(); ++i)
        for (int j : source.moves.first().first)
            if (source.items.at(i)->dispImageTitle() == QString(QChar('A' + j)))
                moved << i;
    std::sort(moved.begin(), moved.end());
    QCOMPARE(browser.selectionIndexes(), moved);
}

void tst_ImageBrowserView::noDragBelowTheStartDistance()
{
    ListSource source;
    source.items = makeItems(5);
    DragBrowser browser;
    // Reordering is not turned on here, so the first attempt also checks that it is off by
    // default.
    configure(browser, source, nullptr, QSize(400, 340));
    browser.target = &browser;
    const QPoint start = viewportPointOf(browser, 1);
    // Reordering off: no drag at all.
    sendMouse(browser, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(browser, QEvent::MouseMove, start + QPoint(40, 0), Qt::LeftButton);
    sendMouse(browser, QEvent::MouseButtonRelease, start + QPoint(40, 0), Qt::LeftButton);
    QCOMPARE(browser.drags, 0);
    browser.setAllowsReordering(true);
    // One point short of the distance at which Qt treats a move as a drag.
    const int near = QApplication::startDragDistance() - 1;
    sendMouse(browser, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(browser, QEvent::MouseMove, start + QPoint(near, 0), Qt::LeftButton);
    sendMouse(browser, QEvent::MouseButtonRelease, start + QPoint(near, 0), Qt::LeftButton);
    QCOMPARE(browser.drags, 0);
    // A drag that starts on the background carries nothing.
    sendMouse(browser, QEvent::MouseButtonPress, QPoint(135, 50), Qt::LeftButton);
    // The pointer ends over an item, but what counts is where it was pressed, and that was the
    // gap.
    sendMouse(browser, QEvent::MouseMove, QPoint(185, 50), Qt::LeftButton);
    sendMouse(browser, QEvent::MouseButtonRelease, QPoint(185, 50), Qt::LeftButton);
    QCOMPARE(browser.drags, 0);
}

void tst_ImageBrowserView::movesGlideOnlyWithAnimateOn()
{
    for (const bool animate : {false, true}) {
        ListSource source;
        source.items = makeItems(6);
        ImageBrowserView view;
        view.setAnimates(animate);
        configure(view, source, nullptr, QSize(400, 340));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The pointer stays good across the reload below, because the item keeps its cell.
        ImageBrowserCell* first = view.cellForItemAtIndex(0);
        // A copy of the old frame, since the cell's own frame changes once it starts to move.
        const QRect from = first->frame();
        source.items.move(0, 5);
        view.reloadData();
        // Gives the final place at once, also while the cell is still on its way: from 25, 10 to
        // 275, 120.
        const QRect to = view.itemFrameAtIndex(5);
        QCOMPARE(view.isAnimating(), animate);
        if (!animate) {
            QCOMPARE(first->frame(), to);
            continue;
        }
        // It starts where it was and ends at its new place; how many steps between depends
        // on how busy the machine is.
        QCOMPARE(first->frame(), from);
        QTRY_COMPARE_WITH_TIMEOUT(first->frame(), to, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isAnimating(), 5000);
    }
}

int main(int argc, char** argv)
{
    // Runs on a doubled scale, so that no drop test passes only on a plain screen.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt reads the scale factor when the application object is made, so the variable has to be set
    // before this line. QTEST_MAIN would leave no place for that.
    QApplication app(argc, argv);
    tst_ImageBrowserView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imagebrowserview.moc"
