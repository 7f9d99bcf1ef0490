// The page browser: keys and drags only while the job edits its pages, the hit test, the
// page fitted into its cell, and the marks of selected and previewed pages.
#include "BrowserFixture.h"
#include "ImageIBCell.h"
#include "ImageIBView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QtTest>

using namespace browserfixture;

namespace {

// Image pixel (x, y) is viewport point (x, y), so the tests pass content positions through
// contentToViewport before they read a pixel. Drawing into an image needs no window on screen.
QImage render(ImageBrowserView& view)
{
    QImage image(view.viewportSize(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.renderViewport(painter, QRect(QPoint(), view.viewportSize()));
    return image;
}

// Counts the drags and delivers them to itself at dropPos, as the platform would while
// the pointer stays over the browser.
class PageBrowser : public ImageIBView {
public:
    using ImageIBView::ImageIBView;
    QPoint dropPos;  // viewport
    int drags = 0;
    // Stays kNotFound when no drag starts or the view refuses the enter event, because the value
    // is taken after the move event.
    int markDuringDrag = kNotFound;
    QImage viewDuringDrag;

protected:
    // Stands in for the platform's drag loop, which would block until a real pointer let go.
    // Enter, move and drop are sent synchronously in that order, so when a test's mouse move
    // returns, the whole drag is over and the source's order can be compared at once. A refused
    // enter ends the drag with no drop.
    Qt::DropAction execDrag(QDrag* drag) override
    {
        ++drags;
        QDragEnterEvent enter(dropPos, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(dropPos, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        // The index and the picture are taken between move and drop, while the drag is still over
        // the view. After the drop the pages may have moved, and the mark belongs to the order
        // before it.
        markDuringDrag = dropIndex();
        // The leading :: is needed: inside the class, plain render would find QWidget::render,
        // which hides the free function above.
        viewDuringDrag = ::render(*this);
        QDropEvent drop(QPointF(dropPos), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drop);
        return drop.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
    }
};

// As the controller sets the page browser up at launch.
void configure(ImageIBView& view, ListSource& source, RecordingDelegate* delegate, const QSize& cell = QSize(120, 120))
{
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
    view.setAllowsMultipleSelection(true);
    view.setAllowsEmptySelection(false);
    view.setAllowsReordering(true);
    view.setIntercellSpacing(QSize(10, 8));
    view.setBackgroundColor(Qt::white);
    view.setShadowColor(0xFFFFFF);
    // Room for exactly two columns: with cells of 120 the width is 280, two cells and one gap take
    // 250, and a third column would need 380. The drag and hit tests count on pages 0, 2 and 4
    // being in the left column.
    view.resize(2 * cell.width() + 40, 800);
    view.setCellSize(cell);
    // The view gets bare pointers to the source and the delegate. Each test declares them before
    // the view, so they are destroyed after it; keep that order in new tests.
    view.setDataSource(&source);
    view.setDelegate(delegate);
    view.reloadData();
}

// The item frame is in content coordinates, while mouse and drop events carry viewport ones. A
// negative offset gives a point outside the page, as the background rows of dragGate need.
QPoint viewportPointOf(const ImageBrowserView& view, int index, const QPoint& offset = QPoint(20, 20))
{
    return view.contentToViewport(view.itemFrameAtIndex(index).topLeft() + offset);
}

// Follows Qt's rule for the two button arguments: a move names no button as its cause but reports
// the left one held, and a release names the left one but reports none held. The event goes to the
// viewport, where a scroll area gets its mouse input.
void sendMouse(ImageBrowserView& view, QEvent::Type type, const QPoint& pos)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row with its own source and
// view, so no row depends on another.
class tst_ImageIBView : public QObject {
    Q_OBJECT
private slots:
    void makesPageCells();
    void deleteKeysOnlyWhileEditingPages_data();
    void deleteKeysOnlyWhileEditingPages();
    void tabKeepsTheSelectionSilently();
    void dragGate_data();
    void dragGate();
    void aDropLandsByThePointer_data();
    void aDropLandsByThePointer();
    void hitTest_data();
    void hitTest();
    void imageFrame_data();
    void imageFrame();
    void marks_data();
    void marks();
};

void tst_ImageIBView::makesPageCells()
{
    ListSource source;
    source.items = makeItems(3);
    ImageIBView view;
    configure(view, source, nullptr);
    // configure() does not touch this flag, so this checks the value a new view starts with: page
    // editing is off until someone turns it on.
    QVERIFY(!view.isValidMouseDragged());
    QVERIFY(dynamic_cast<ImageIBCell*>(view.cellForItemAtIndex(2)));
}

void tst_ImageIBView::deleteKeysOnlyWhileEditingPages_data()
{
    QTest::addColumn<bool>("editsPages");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("removals");
    QTest::addColumn<IndexSet>("selection");

    QTest::newRow("Delete, no page editing") << false << int(Qt::Key_Delete) << 0 << IndexSet{1};
    QTest::newRow("Backspace, no page editing") << false << int(Qt::Key_Backspace) << 0 << IndexSet{1};
    // Shows that the gate stops the delete keys and not the keyboard as a whole: from page 1 the
    // right arrow selects page 2 even with editing off.
    QTest::newRow("arrows still move") << false << int(Qt::Key_Right) << 0 << IndexSet{2};
    QTest::newRow("Delete, page editing") << true << int(Qt::Key_Delete) << 1 << IndexSet{1};
    QTest::newRow("Backspace, page editing") << true << int(Qt::Key_Backspace) << 1 << IndexSet{1};
}

void tst_ImageIBView::deleteKeysOnlyWhileEditingPages()
{
    QFETCH(bool, editsPages);
    QFETCH(int, key);
    QFETCH(int, removals);
    QFETCH(IndexSet, selection);
    ListSource source;
    source.items = makeItems(6);
    ImageIBView view;
    configure(view, source, nullptr);
    view.setIsValidMouseDragged(editsPages);
    view.setSelectionIndexes({1}, false);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // Sent straight to the view, so the key needs neither a shown window nor the focus. The Tab
    // test below does need both, since Tab is the key that moves the focus.
    QApplication::sendEvent(&view, &press);
    QCOMPARE(source.removed.size(), removals);
    // The guard keeps first() from being called on an empty list in the rows that expect no
    // removal.
    if (removals)
        QCOMPARE(source.removed.first(), IndexSet{1});
    QCOMPARE(view.selectionIndexes(), selection);
}

// Tab, whether it moves the focus on or stays, leaves the pages selected as they were,
// without a selection change.
void tst_ImageIBView::tabKeepsTheSelectionSilently()
{
    ListSource source;
    source.items = makeItems(6);
    RecordingDelegate delegate;
    PageBrowser view;
    configure(view, source, &delegate);
    view.setIsValidMouseDragged(true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
    view.setSelectionIndexes({1, 3}, false, true);
    // Drops whatever the setup above reported, so that a call found at the end can come from the
    // Tab key alone.
    delegate.calls.clear();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(&view, &tab);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // IndexSet{1} elsewhere has no comma and needs none.
    QCOMPARE(view.selectionIndexes(), (IndexSet{1, 3}));
    QVERIFY(delegate.calls.isEmpty());
}

void tst_ImageIBView::dragGate_data()
{
    QTest::addColumn<bool>("editsPages");
    QTest::addColumn<bool>("onThumbnail");
    QTest::addColumn<int>("drags");
    QTest::addColumn<QString>("order");

    QTest::newRow("no page editing, thumbnail") << false << true << 0 << "ABCDEF";
    QTest::newRow("no page editing, background") << false << false << 0 << "ABCDEF";
    // The page moves inside its own browser, where the drop lands.
    QTest::newRow("page editing, thumbnail") << true << true << 1 << "EABCDF";
    QTest::newRow("page editing, background") << true << false << 0 << "ABCDEF";
}

void tst_ImageIBView::dragGate()
{
    QFETCH(bool, editsPages);
    QFETCH(bool, onThumbnail);
    QFETCH(int, drags);
    QFETCH(QString, order);
    ListSource source;
    source.key = QStringLiteral("PanelType_PreImage");
    source.items = makeItems(6);
    PageBrowser view;
    configure(view, source, nullptr);
    view.setIsValidMouseDragged(editsPages);
    // The drop point is in the left and upper half of page 0, so an accepted drop puts the dragged
    // page in front. Page 4 is E, which turns ABCDEF into EABCDF.
    view.dropPos = viewportPointOf(view, 0, QPoint(5, 60));
    const QPoint start = onThumbnail ? viewportPointOf(view, 4) : viewportPointOf(view, 4, QPoint(-6, 20));
    // Checks the test's own premise first: if the layout changed and the start point slid on or
    // off the page, the row would otherwise pass or fail for the wrong reason.
    QCOMPARE(view.indexAtPoint(view.viewportToContent(start)) != ImageBrowserView::kNotFound, onThumbnail);
    sendMouse(view, QEvent::MouseButtonPress, start);
    // Built by hand instead of through sendMouse, because the test reads the event's accepted
    // state afterwards.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 40)), QPointF(start + QPoint(0, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // Swallowed on a thumbnail while pages are not edited; else the base browser has it.
    if (!editsPages && onThumbnail)
        QVERIFY(move.isAccepted());
    sendMouse(view, QEvent::MouseButtonRelease, start + QPoint(0, 40));
    QCOMPARE(view.drags, drags);
    QCOMPARE(titles(source.items), order);
}

void tst_ImageIBView::aDropLandsByThePointer_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("overIndex");
    QTest::addColumn<QPoint>("offset");  // from that page's top left; cells of 120, titled
    // The destination is a gap counted in the order before the move: 0 is in front of the first
    // page and 4 behind the last. Taking the page out shifts the later ones down, so a page
    // dragged from 0 to gap 3 ends at index 2: ABCD becomes BCAD.
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("order");

    // The page list as the scan screen shows it, one column: the height decides.
    QTest::newRow("column: upper half, right side, is before") << 1 << 0 << 2 << QPoint(110, 20) << 2 << "BACD";
    QTest::newRow("column: lower half, left side, is after") << 1 << 0 << 2 << QPoint(8, 120) << 3 << "BCAD";
    // The offsets 66 and 78 lie on either side of the middle of the whole item, title included,
    // which is taller than the 120 of its cell. A change to the title height can move that middle
    // and break these two rows.
    QTest::newRow("column: middle of a page, just above") << 1 << 3 << 1 << QPoint(60, 66) << 1 << "ADBC";
    QTest::newRow("column: middle of a page, just below") << 1 << 0 << 1 << QPoint(50, 78) << 2 << "BACD";
    // Dragging B to gap 4 gives ACDB. The same offset from a last-row page in the grid below gives
    // that page's own gap instead, since there the left half means before.
    QTest::newRow("column: below the last, left side, is the end") << 1 << 1 << 3 << QPoint(8, 150) << 4 << "ACDB";
    QTest::newRow("column: first page, upper half") << 1 << 2 << 0 << QPoint(100, 10) << 0 << "CABD";
    // Several columns (the pages without the preview): the row, then the half.
    QTest::newRow("grid: right half, upper part, is after") << 2 << 0 << 2 << QPoint(110, 20) << 3 << "BCAD";
    QTest::newRow("grid: left half, lower part, is before") << 2 << 3 << 2 << QPoint(8, 120) << 2 << "ABDC";
    QTest::newRow("grid: below the last row, left half") << 2 << 0 << 2 << QPoint(8, 150) << 2 << "BACD";
}

void tst_ImageIBView::aDropLandsByThePointer()
{
    QFETCH(int, columns);
    QFETCH(int, dragged);
    QFETCH(int, overIndex);
    QFETCH(QPoint, offset);
    QFETCH(int, destination);
    QFETCH(QString, order);
    ListSource source;
    source.key = QStringLiteral("PanelType_PreImage");
    source.items = makeItems(4);
    PageBrowser view;
    configure(view, source, nullptr);
    // One column: the cells as wide as the list leaves them.
    if (columns == 1)
        view.resize(120 + 28, 800);
    // Makes sure the resize has changed the layout before points are computed from it; page frames
    // taken with the old column count would send the drop elsewhere.
    QCOMPARE(view.numberOfColumns(), columns);
    view.setIsValidMouseDragged(true);
    view.dropPos = viewportPointOf(view, overIndex, offset);
    const QPoint start = viewportPointOf(view, dragged);
    sendMouse(view, QEvent::MouseButtonPress, start);
    sendMouse(view, QEvent::MouseMove, start + QPoint(0, 40));
    sendMouse(view, QEvent::MouseButtonRelease, start + QPoint(0, 40));
    QCOMPARE(view.drags, 1);
    // The gap shown to the user during the drag and the one handed to the source on the drop must
    // be the same.
    QCOMPARE(view.markDuringDrag, destination);
    QCOMPARE(source.moves.size(), 1);
    QCOMPARE(source.moves.first().second, destination);
    QCOMPARE(titles(source.items), order);

    // The mark shows the gap the page goes to: across the column, or beside the page.
    const QColor orange(0xFD, 0xA1, 0x28);
    QPoint mark;
    if (columns == 1) {
        // Gap 4 has no page behind it, so the frame of the last page, 3, is used and the mark is
        // looked for 2 points below it; for the other gaps it is 2 points above the page. Both lie
        // within the 8 points between rows.
        const QRect f = view.itemFrameAtIndex(std::min(destination, 3));
        mark = QPoint(f.center().x(), destination < 4 ? f.top() - 2 : f.bottom() + 2);
    } else {
        // The grid rows use gaps 2 and 3, which both have a page behind them. A new grid row with
        // gap 4 would need the case that the column branch has.
        const QRect f = view.itemFrameAtIndex(destination);
        mark = QPoint(f.left() - 6, f.center().y());
    }
    QCOMPARE(QColor(view.viewDuringDrag.pixel(view.contentToViewport(mark))), orange);
}

void tst_ImageIBView::hitTest_data()
{
    QTest::addColumn<QPoint>("offset");  // from item 3's top left
    QTest::addColumn<int>("index");

    QTest::newRow("on the picture") << QPoint(60, 60) << 3;
    QTest::newRow("on the title") << QPoint(60, 130) << 3;
    // Page 3 is in the right column of the second of four rows, so this point lies in the 10
    // points between it and page 2, and the next one in the 8 points above page 5. Both are gaps
    // between pages and not the edge of the list.
    QTest::newRow("gap to the left") << QPoint(-3, 60) << int(ImageBrowserView::kNotFound);
    QTest::newRow("gap below") << QPoint(60, 146) << int(ImageBrowserView::kNotFound);
}

void tst_ImageIBView::hitTest()
{
    QFETCH(QPoint, offset);
    QFETCH(int, index);
    ListSource source;
    source.items = makeItems(8);
    ImageIBView view;
    configure(view, source, nullptr);
    QRect frame;
    QCOMPARE(view.indexAtPoint(view.itemFrameAtIndex(3).topLeft() + offset, &frame), index);
    if (index != ImageBrowserView::kNotFound)
        QCOMPARE(frame, view.itemFrameAtIndex(index));
}

void tst_ImageIBView::imageFrame_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QRect>("frame");  // relative to the cell's top left

    // The picture is fitted into the cell less 8 points on each side, a box of 104. At 2:1 it
    // becomes 104 by 52, and its top is 8 + (104 - 52) / 2 = 34.
    QTest::newRow("landscape 2:1") << QSize(400, 200) << QSize(120, 120) << QRect(8, 34, 104, 52);
    QTest::newRow("portrait 3:4") << QSize(300, 400) << QSize(120, 120) << QRect(21, 8, 78, 104);
    QTest::newRow("square") << QSize(50, 50) << QSize(120, 120) << QRect(8, 8, 104, 104);
    // Scaled exactly, the height would be 104 / 2000, about 0.05, and is held at 1. Centred, the
    // top falls at 8 + 51.5 = 59.5 and rounds to 60.
    QTest::newRow("thin strip keeps one point") << QSize(2000, 1) << QSize(120, 120) << QRect(8, 60, 104, 1);
    // The box is 127 - 16 = 111 wide, so the height is 83.25 and becomes 83. Centring the exact
    // height gives a top of 21.875, which truncation would turn into 21.
    QTest::newRow("fractional centre rounds up") << QSize(400, 300) << QSize(127, 127) << QRect(8, 22, 111, 83);
    // Without a picture (also a zero-size one) the placeholder fills the box.
    QTest::newRow("zero-size picture") << QSize(0, 0) << QSize(120, 120) << QRect(8, 8, 104, 104);
}

void tst_ImageIBView::imageFrame()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, cell);
    QFETCH(QRect, frame);
    ListSource source;
    source.items = {makeItem(QStringLiteral("1"), picture)};
    ImageIBView view;
    configure(view, source, nullptr, cell);
    ImageBrowserCell* c = view.cellForItemAtIndex(0);
    QVERIFY(c);
    QCOMPARE(c->imageFrame().translated(-c->frame().topLeft()), frame);
    // The selection frame follows the picture, not the cell: the 2:1 picture at (8, 34) has one at
    // (0, 26), 120 by 68. For a picture that fills the box it equals the cell.
    QCOMPARE(c->selectionFrame(), c->imageFrame().adjusted(-8, -8, 8, 8));
    QCOMPARE(c->cellState(), picture.isEmpty() ? ImageBrowserCell::NoImage : ImageBrowserCell::ImageReady);
}

void tst_ImageIBView::marks_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("previewed");
    QTest::addColumn<QRgb>("corner");     // the cell's top-left pixel
    QTest::addColumn<QRgb>("inCorner");   // 3 points in from it
    QTest::addColumn<QRgb>("ring");       // just outside the picture's top left
    QTest::addColumn<QRgb>("titleStrip"); // the title's bottom-left corner
    QTest::addColumn<QRgb>("centre");     // the picture's centre

    const QRgb bg = qRgb(0x80, 0x80, 0x80);
    const QRgb grey = qRgb(0xDA, 0xDA, 0xDA);
    const QRgb orange = qRgb(0xFD, 0xA1, 0x28);
    const QRgb page = qRgb(0, 0, 0xFF);
    // White at 0.3 over the background.
    const QRgb placeholder = qRgb(0xA6, 0xA6, 0xA6);

    QTest::newRow("unselected: frame line") << true << false << false << bg << bg << grey << bg << page;
    QTest::newRow("previewed, unselected: no mark") << true << false << true << bg << bg << grey << bg << page;
    // The picture of 300 by 400 sits at (21, 8), so its selection frame starts at x = 13. Grey in
    // the cell's corner therefore means that the fill covers the cell beyond that frame.
    QTest::newRow("selected: grey, title strip") << true << true << false << grey << grey << grey << grey << page;
    // The corner is orange but the pixel 3 points in is grey again, so the row also limits how
    // thick the border may be.
    QTest::newRow("selected and previewed: orange border") << true << true << true << orange << grey << grey << grey
                                                           << page;
    // The placeholder colour comes from 128 * 0.7 + 255 * 0.3 = 166, or 0xA6. The ring pixel keeps
    // the background because no frame line is drawn around a placeholder.
    QTest::newRow("not loaded: placeholder, no frame line") << false << false << false << bg << bg << bg << bg
                                                            << placeholder;
}

void tst_ImageIBView::marks()
{
    QFETCH(bool, loaded);
    QFETCH(bool, selected);
    QFETCH(bool, previewed);
    QFETCH(QRgb, corner);
    QFETCH(QRgb, inCorner);
    QFETCH(QRgb, ring);
    QFETCH(QRgb, titleStrip);
    QFETCH(QRgb, centre);
    ListSource source;
    source.items = {makeItem(QStringLiteral("1")), makeItem(QStringLiteral("2"), loaded ? QSize(300, 400) : QSize(0, 0),
                                                            Qt::blue)};
    // Two separate states: this flag on the item marks the previewed page, while the view's
    // selection indexes hold the selected ones. The rows combine them freely.
    source.items.at(1)->setIsSelected(previewed);
    ImageIBView view;
    configure(view, source, nullptr);
    // Replaces the white from configure(), on which the translucent white placeholder could not be
    // told from the background.
    view.setBackgroundColor(QColor(0x80, 0x80, 0x80));
    // The view does not allow an empty selection, so page 1 is left unselected by selecting page 0
    // instead.
    view.setSelectionIndexes(selected ? IndexSet{1} : IndexSet{0}, false);
    const QImage image = render(view);
    ImageBrowserCell* cell = view.cellForItemAtIndex(1);
    const QPoint origin = view.contentToViewport(cell->frame().topLeft());
    const QRect picture(view.contentToViewport(cell->imageFrame().topLeft()), cell->imageFrame().size());
    const QRect title(view.contentToViewport(cell->titleFrame().topLeft()), cell->titleFrame().size());
    // Going through QColor drops the alpha byte of both values, so just red, green and blue are
    // compared.
    QCOMPARE(QColor(image.pixel(origin)), QColor(corner));
    QCOMPARE(QColor(image.pixel(origin + QPoint(3, 3))), QColor(inCorner));
    QCOMPARE(QColor(image.pixel(picture.topLeft() - QPoint(1, 1))), QColor(ring));
    QCOMPARE(QColor(image.pixel(title.bottomLeft() + QPoint(3, -1))), QColor(titleStrip));
    QCOMPARE(QColor(image.pixel(picture.center())), QColor(centre));
}

// Supplies main() with the application object that widgets need. The moc include has to follow the
// class, because the class is declared in this source file and the generated code needs its full
// definition.
QTEST_MAIN(tst_ImageIBView)
#include "tst_imageibview.moc"
