/*
 * Exercises the VynUtilsMethod helpers for sizes, icons, widget trees, layout, colours, text width
 * and 1-bit images, using real Qt objects. Qt Test calls the private slots one by one and runs a
 * slot once for each row that its _data twin adds. The class has no data members, so the slots
 * hand nothing on to each other. Expected values are either worked out by hand or taken from Qt
 * itself, through QFontMetricsF and QImage transforms, so that the helpers are checked against an
 * independent result.
 */
#include <VynUtilsMethod.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QtTest>

class TstVynUtilsViews : public QObject {
    Q_OBJECT

private slots:
    void fitSizes_data();
    void fitSizes();
    void menuIcon();

    void tags();
    void addAndRemoveViews();
    void hiddenStateSurvivesMoves();
    void layoutViews_data();
    void layoutViews();
    void fitView();

    void colours();
    void textColour();
    void stringWidth();

    void rotate1Bpp_data();
    void rotate1Bpp();
};

void TstVynUtilsViews::fitSizes_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<QSizeF>("preview");  // never enlarged
    QTest::addColumn<QSizeF>("keepRatio");  // enlarged as well
    // The smaller of the two side ratios is the scale: min(100/400, 100/200) = 0.25 gives 100 x
    // 50.
    QTest::newRow("wide into square") << QSizeF(400, 200) << QSizeF(100, 100) << QSizeF(100, 50) << QSizeF(100, 50);
    // The scale would be min(100/50, 100/20) = 2. The preview size stops at 1 and stays 50 x 20,
    // while keepRatio grows to 100 x 40.
    QTest::newRow("small into square") << QSizeF(50, 20) << QSizeF(100, 100) << QSizeF(50, 20) << QSizeF(100, 40);
    // A scale of 0.01 would leave a height of 0.01; a side is not allowed to shrink below 1.
    QTest::newRow("thin line keeps 1") << QSizeF(1000, 1) << QSizeF(10, 10) << QSizeF(10, 1) << QSizeF(10, 1);
    // This row and the next two hold the rule for sides that give no usable ratio: with a zero or
    // negative side in size or box, both functions return the size as it came.
    QTest::newRow("zero width unchanged") << QSizeF(0, 20) << QSizeF(100, 100) << QSizeF(0, 20) << QSizeF(0, 20);
    QTest::newRow("zero-height box unchanged") << QSizeF(50, 20) << QSizeF(100, 0) << QSizeF(50, 20) << QSizeF(50, 20);
    QTest::newRow("negative size unchanged") << QSizeF(-5, 20) << QSizeF(100, 100) << QSizeF(-5, 20) << QSizeF(-5, 20);
    // Here the height is the limit: min(300/100, 200/400) = 0.5 gives 50 x 200.
    QTest::newRow("tall into wide") << QSizeF(100, 400) << QSizeF(300, 200) << QSizeF(50, 200) << QSizeF(50, 200);
}

void TstVynUtilsViews::fitSizes()
{
    QFETCH(QSizeF, size);
    QFETCH(QSizeF, box);
    QFETCH(QSizeF, preview);
    QFETCH(QSizeF, keepRatio);
    QCOMPARE(VynUtilsMethod::sizeForPreviewFitImage(size, box), preview);
    QCOMPARE(VynUtilsMethod::resizeKeepRatio(size, box), keepRatio);
}

// One flat colour per pixmap, so that a single pixel of the result tells which source it was taken
// from.
static QPixmap solid(int side, Qt::GlobalColor colour)
{
    QPixmap p(side, side);
    p.fill(colour);
    return p;
}

void TstVynUtilsViews::menuIcon()
{
    QVERIFY(VynUtilsMethod::imageForMenuIcon(QIcon()).isNull());

    const QIcon single(solid(32, Qt::blue));
    // An equal cacheKey means the very same icon came back, not a redrawn one: an icon with a
    // single size is passed through even though that size is 32.
    QCOMPARE(VynUtilsMethod::imageForMenuIcon(single).cacheKey(), single.cacheKey());

    QIcon withSixteen;
    withSixteen.addPixmap(solid(32, Qt::blue));
    withSixteen.addPixmap(solid(16, Qt::red));
    const QIcon a = VynUtilsMethod::imageForMenuIcon(withSixteen);
    // Only the 16 x 16 pixmap may be left; a 32 in this list would mean the icon was returned
    // whole.
    QCOMPARE(a.availableSizes(), QList<QSize>({QSize(16, 16)}));
    // The centre pixel is read, well away from edges that scaling could blend.
    QCOMPARE(a.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));

    // No 16-point one: the richest is drawn into 16 x 16.
    QIcon large;
    large.addPixmap(solid(32, Qt::blue));
    large.addPixmap(solid(64, Qt::green));
    const QIcon b = VynUtilsMethod::imageForMenuIcon(large);
    QCOMPARE(b.availableSizes(), QList<QSize>({QSize(16, 16)}));
    QCOMPARE(b.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::green));
}

void TstVynUtilsViews::tags()
{
    QWidget window;
    auto* pane = new QWidget(&window);
    auto* label = new QLabel(pane);
    auto* untagged = new QLabel(pane);
    VynUtilsMethod::setViewTag(&window, 1000);
    VynUtilsMethod::setViewTag(pane, 2100);
    VynUtilsMethod::setViewTag(label, 2101);
    Q_UNUSED(untagged);

    QCOMPARE(VynUtilsMethod::itemInViewFromTag(&window, 2101), label);
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(&window, 1000), &window);  // itself first
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(pane, 2100), pane);
    QVERIFY(!VynUtilsMethod::itemInViewFromTag(pane, 1000));  // not upwards
    // -1 is also what viewTag returns for a widget without a tag, so a search for it must not stop
    // at the first untagged one.
    QVERIFY(!VynUtilsMethod::itemInViewFromTag(&window, -1));  // untagged widgets match no tag
    QVERIFY(!VynUtilsMethod::itemInViewFromTag(nullptr, 2101));
    QCOMPARE(VynUtilsMethod::viewTag(untagged), -1);
    QCOMPARE(VynUtilsMethod::viewTag(label), 2101);

    // A separate window parented to this one is searched on its own.
    auto* popover = new QWidget(&window, Qt::Window);
    auto* inPopover = new QLabel(popover);
    VynUtilsMethod::setViewTag(inPopover, 2000);
    QVERIFY(!VynUtilsMethod::itemInViewFromTag(&window, 2000));
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(popover, 2000), inPopover);

    // Depth first: the first child's subtree before the second child.
    QWidget root;
    auto* first = new QWidget(&root);
    auto* deep = new QWidget(first);
    auto* second = new QWidget(&root);
    VynUtilsMethod::setViewTag(deep, 5);
    VynUtilsMethod::setViewTag(second, 5);
    // A breadth-first search would return second, which is a direct child of root, while deep lies
    // one level further down.
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(&root, 5), deep);
}

void TstVynUtilsViews::addAndRemoveViews()
{
    QWidget parent, other;
    auto* view = new QLabel(QStringLiteral("x"));
    VynUtilsMethod::addViewInParentView(&parent, view);
    // Adding the same view again must leave it a child once, without an error.
    VynUtilsMethod::addViewInParentView(&parent, view);
    QCOMPARE(parent.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    QVERIFY(VynUtilsMethod::isAddedView(&parent, view));
    QVERIFY(!VynUtilsMethod::isAddedView(&other, view));
    QVERIFY(!VynUtilsMethod::isAddedView(nullptr, view));

    // Removing from a parent it is not in does nothing.
    VynUtilsMethod::removeViewInParentView(&other, view);
    QCOMPARE(view->parentWidget(), &parent);

    // Adding moves it from a parent it was in.
    VynUtilsMethod::addViewInParentView(&other, view);
    QCOMPARE(view->parentWidget(), &other);
    QVERIFY(!VynUtilsMethod::isAddedView(&parent, view));

    VynUtilsMethod::removeViewInParentView(&other, view);
    QVERIFY(!view->parentWidget());
    // Removal leaves the view without a parent, so no widget deletes it any more and the caller
    // has to.
    delete view;

    // Lists; a grandchild is not a direct subview.
    auto* a = new QWidget;
    auto* b = new QWidget;
    // The null entry has to be skipped, not treated as a view.
    VynUtilsMethod::addViewsInParentView(&parent, {a, b, nullptr});
    QCOMPARE(a->parentWidget(), &parent);
    auto* grandchild = new QWidget(a);
    QVERIFY(!VynUtilsMethod::isAddedView(&parent, grandchild));
    VynUtilsMethod::removeViewsInParentView(&parent, {a, b});
    QVERIFY(!a->parentWidget() && !b->parentWidget());
    // The grandchild is still a child of a and is deleted with it.
    delete a;
    delete b;
}

void TstVynUtilsViews::hiddenStateSurvivesMoves()
{
    QWidget parent;
    // isVisible() is true only if the ancestors are visible too, so the parent has to be shown
    // before the children can be checked.
    parent.show();
    auto* shown = new QWidget;
    auto* hidden = new QWidget;
    // Neither widget has been shown yet; the explicit hide() is the only difference between them,
    // and adding must respect it. Qt does not show a child by itself when it joins a visible
    // parent, so the helper has to show the other one.
    hidden->hide();
    VynUtilsMethod::addViewsInParentView(&parent, {shown, hidden});
    QVERIFY(shown->isVisible());
    QVERIFY(!hidden->isVisible());

    VynUtilsMethod::removeViewsInParentView(&parent, {shown, hidden});
    // Without a parent it would be a top-level window, so it must not stay on screen after
    // removal.
    QVERIFY(!shown->isVisible());
    // Changing the parent hides a widget as well. This second round shows that such a hide is not
    // mistaken for one the caller asked for.
    VynUtilsMethod::addViewsInParentView(&parent, {shown, hidden});
    QVERIFY(shown->isVisible());
    QVERIFY(!hidden->isVisible());

    VynUtilsMethod::setHiddenForViews({shown, hidden, nullptr}, true);
    QVERIFY(shown->isHidden() && hidden->isHidden());
    VynUtilsMethod::setHiddenItem(hidden, false);
    QVERIFY(hidden->isVisible());
}

void TstVynUtilsViews::layoutViews_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("parentHeight");
    // A length of 0 asks for the sum of the view heights, 20 + 30 + 40 = 90; another value is used
    // as the parent's height as it stands.
    QTest::newRow("height from the views") << 0 << 90;
    QTest::newRow("given length") << 120 << 120;
}

void TstVynUtilsViews::layoutViews()
{
    QFETCH(int, length);
    QFETCH(int, parentHeight);
    QWidget parent;
    parent.resize(200, 10);
    QList<QWidget*> views;
    for (int h : {20, 30, 40}) {
        auto* v = new QWidget(&parent);
        // x = 17 and y = 300 are far from the expected places, so a coordinate that the layout
        // leaves alone shows up below.
        v->setGeometry(17, 300, 100, h);
        views << v;
    }
    QCOMPARE(VynUtilsMethod::lengthOfViews(views, false), 90);
    // The flag selects widths instead of heights: 3 x 100.
    QCOMPARE(VynUtilsMethod::lengthOfViews(views, true), 300);
    QCOMPARE(VynUtilsMethod::lengthOfViews({}, false), 0);

    VynUtilsMethod::layoutViews(views, &parent, length);
    QCOMPARE(parent.size(), QSize(200, parentHeight));
    // In y-up terms the views sit at 70, 40 and 0 of a 90-point parent: top down here.
    QCOMPARE(views[0]->pos(), QPoint(0, 0));
    // Each view starts where the one before ends: 20, then 20 + 30 = 50. The places are the same
    // for a length of 120, where the spare 30 stays below the last view.
    QCOMPARE(views[1]->pos(), QPoint(0, 20));
    QCOMPARE(views[2]->pos(), QPoint(0, 50));

    // Without a parent the first view stays and the others follow it.
    views[0]->move(5, 7);
    VynUtilsMethod::layoutViews(views, nullptr, 0);
    // x is taken from the first view, and y runs on from its bottom edge: 7 + 20 = 27, then 27 +
    // 30 = 57.
    QCOMPARE(views[1]->pos(), QPoint(5, 27));
    QCOMPARE(views[2]->pos(), QPoint(5, 57));
}

void TstVynUtilsViews::fitView()
{
    QWidget parent;
    parent.setGeometry(40, 60, 300, 300);
    auto* view = new QWidget;
    view->setGeometry(10, 10, 120, 80);
    VynUtilsMethod::addViewAndFitView(view, &parent);
    // The parent takes the view's size, 120 x 80, and the view moves from (10, 10) to the parent's
    // origin.
    QCOMPARE(parent.geometry(), QRect(40, 60, 120, 80));  // the top edge stays
    QCOMPARE(view->geometry(), QRect(0, 0, 120, 80));
}

void TstVynUtilsViews::colours()
{
    const QColor white = VynUtilsMethod::colorWithDeviceWithComp();
    QCOMPARE(white, QColor(255, 255, 255, 255));
    const QColor c = VynUtilsMethod::colorWithDeviceWithComp({0.0, 0.5, 1.0, 0.25});
    QCOMPARE(c.red(), 0);
    // Components are rounded, not cut off: 0.5 x 255 = 127.5 gives 128, and for alpha 0.25 x 255 =
    // 63.75 gives 64.
    QCOMPARE(c.green(), 128);
    QCOMPARE(c.blue(), 255);
    QCOMPARE(c.alpha(), 64);
}

void TstVynUtilsViews::textColour()
{
    QLabel label(QStringLiteral("text"));
    const QPalette app = QApplication::palette(&label);
    const QColor enabled = app.color(QPalette::Active, QPalette::WindowText);
    const QColor disabled = app.color(QPalette::Disabled, QPalette::WindowText);
    // With equal colours the comparisons below would hold whatever the helper did.
    if (enabled == disabled)
        QSKIP("the style has one text colour for both states");
    VynUtilsMethod::setEnabledForText(false, &label);
    // The label itself stays enabled and is painted from the active group, so the disabled colour
    // has to be put there.
    QCOMPARE(label.palette().color(QPalette::Active, QPalette::WindowText), disabled);
    QVERIFY(label.isEnabled());  // only the colour changes
    VynUtilsMethod::setEnabledForText(true, &label);
    QCOMPARE(label.palette().color(QPalette::Active, QPalette::WindowText), enabled);
    VynUtilsMethod::setEnabledForText(true, nullptr);
}

void TstVynUtilsViews::stringWidth()
{
    QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QFontMetricsF fm(font);
    // An empty string gives 0, without the margin that is otherwise added from the font height.
    QCOMPARE(VynUtilsMethod::frameWidthFitString(QString(), font, 1.0), 0);
    const int w = VynUtilsMethod::frameWidthFitString(QStringLiteral("Scan"), font, 0.5);
    // The margin is added before rounding up: an advance of 30.2 with a height of 14 would give
    // 37.2, so 38. Both sides measure with the same font, so a substitute for a font that is not
    // installed does no harm.
    QCOMPARE(w, int(std::ceil(fm.horizontalAdvance(QStringLiteral("Scan")) + fm.height() * 0.5)));
}

// Packs a mono QImage into rows of (w + 7) / 8 bytes, most significant bit first.
static QByteArray pack(const QImage& img)
{
    // QImage pads its scan lines to 4 bytes, so its own buffer cannot be compared with tightly
    // packed rows. A width of 13 gives (13 + 7) / 8 = 2 bytes; pixel 9 falls in byte 1 as 0x80 >>
    // 1 = 0x40, and the last 3 bits stay 0.
    const int row = (img.width() + 7) / 8;
    QByteArray out(row * img.height(), '\0');
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelIndex(x, y))
                out[y * row + (x >> 3)] = char(out[y * row + (x >> 3)] | (0x80 >> (x & 7)));
    return out;
}

void TstVynUtilsViews::rotate1Bpp_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("3 x 2") << 3 << 2;
    // Neither side is a multiple of 8, so source rows (13) and rotated rows (9) both take 2 bytes
    // and end in padding bits.
    QTest::newRow("13 x 9, rows not whole bytes") << 13 << 9;
    QTest::newRow("16 x 8") << 16 << 8;
}

void TstVynUtilsViews::rotate1Bpp()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QImage src(width, height, QImage::Format_Mono);
    src.setColorCount(2);
    src.setColor(0, qRgb(255, 255, 255));
    src.setColor(1, qRgb(0, 0, 0));
    // The seed depends only on the size, so a failing row shows the same pattern on each run.
    QRandomGenerator gen(width * 31 + height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            src.setPixel(x, y, gen.bounded(2));
    const QByteArray packed = pack(src);
    const auto* srcPtr = reinterpret_cast<const uchar*>(packed.constData());

    // Qt's y-down rotate(90) turns clockwise.
    const QImage cw = src.transformed(QTransform().rotate(90));
    const QImage ccw = src.transformed(QTransform().rotate(-90));
    const QByteArray cwPacked = pack(cw), ccwPacked = pack(ccw);
    // A rotated image is height pixels wide and width rows high, hence the swapped sides here and
    // in the loop.
    const int rotRow = (height + 7) / 8;
    // The filler shows bytes that are not written. The comparison covers whole bytes, so the
    // padding bits must come out as 0 too, and since the buffer is reused, also those left from
    // the call before.
    QByteArray line(rotRow, '\x55');
    for (int r = 0; r < width; ++r) {
        // Each call makes one output row, r, from the whole source image. Direction 1 turns
        // counter-clockwise: row 0 is the rightmost source column read from the top. Direction 0,
        // below, turns clockwise: row 0 is the leftmost column read from the bottom.
        VynUtilsMethod::rotate_Image1Bpp(reinterpret_cast<uchar*>(line.data()), r, srcPtr, width, height, 1);
        QCOMPARE(line, ccwPacked.mid(r * rotRow, rotRow));
        VynUtilsMethod::rotate_Image1Bpp(reinterpret_cast<uchar*>(line.data()), r, srcPtr, width, height, 0);
        QCOMPARE(line, cwPacked.mid(r * rotRow, rotRow));
    }

    const QByteArray mirrored = pack(src.mirrored(true, false));
    const int row = (width + 7) / 8;
    QByteArray out(row, '\x55');
    for (int y = 0; y < height; ++y) {
        // For direction 2 the pointer is already at source row y, whereas the rotations take the
        // start of the image. With 13 pixels, pixel 12 moves to the top bit of byte 0, so the bits
        // cannot simply be reversed byte by byte.
        VynUtilsMethod::rotate_Image1Bpp(reinterpret_cast<uchar*>(out.data()), y, srcPtr + y * row, width, height, 2);
        QCOMPARE(out, mirrored.mid(y * row, row));
    }

    // Other directions leave the row alone.
    QByteArray untouched(row, '\x55');
    VynUtilsMethod::rotate_Image1Bpp(reinterpret_cast<uchar*>(untouched.data()), 0, srcPtr, width, height, 3);
    QCOMPARE(untouched, QByteArray(row, '\x55'));
}

// Widgets and pixmaps need a QApplication, which this macro creates before it runs the slots.
QTEST_MAIN(TstVynUtilsViews)
#include "tst_vynutils_views.moc"
