/*
 * Checks what the plugin name cell paints for one table row and which title colour it picks.
 * paintRow puts a value list into a one-cell model, lets the delegate paint it over a known
 * background and returns the image. The tests then compare single pixels or whole areas with that
 * background, to show where the icon lands and that nothing spills out of the cell.
 */
#include "QvPluginNameColmCell.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Both colours are opaque, so they pass through the premultiplied format unchanged and can be
// compared exactly.
const QRgb kBackground = qRgb(0x80, 0x80, 0xFF);
const QRgb kIcon = qRgb(0xFF, 0, 0);

QImage solidIcon(int width, int height)
{
    QImage icon(width, height, QImage::Format_ARGB32_Premultiplied);
    icon.fill(kIcon);
    return icon;
}

// Paints one row into an image wider than the cell, so anything drawn past the cell shows.
QImage paintRow(const QVariant& value, const QRect& cell, QStyle::State state = QStyle::State_Enabled)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), value, Qt::DisplayRole);
    // right() is the last column inside the cell, so a cell 200 wide at x 0 gives an image 260
    // wide, with 60 spare columns to its right.
    QImage image(cell.right() + 61, cell.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = cell;
    option.state = state;
    QvPluginNameColmCell().paint(&painter, option, model.index(0, 0));
    return image;
}

// Both loops include the last row and column, as QRect::bottom() and right() do. The area must lie
// within the image, because pixel() has no valid answer outside it.
bool isUntouched(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != kBackground)
                return false;
    return true;
}

}  // namespace

class tst_QvPluginNameCell : public QObject {
    Q_OBJECT
private slots:
    void iconPlacement_data();
    void iconPlacement();
    void incompleteRowDrawsNothing();
    void longNameIsCutWithinTheColumn();
    void titleColor_data();
    void titleColor();
};

void tst_QvPluginNameCell::iconPlacement_data()
{
    QTest::addColumn<QRect>("cell");
    QTest::addColumn<QSize>("iconSize");
    // Half the difference between 40 and the icon's width, added to the cell's left edge: (40 -
    // 16) / 2 = 12, or 42 in a cell starting at 30. Width 17 gives 11.5, cut to 11, and width 50
    // gives 5, the half difference without its sign.
    QTest::addColumn<int>("expectedLeft");

    QTest::newRow("16 in a 40 band") << QRect(0, 0, 200, 40) << QSize(16, 16) << 12;
    QTest::newRow("cell not at the origin") << QRect(30, 40, 200, 40) << QSize(16, 16) << 42;
    QTest::newRow("32 in a 40 band") << QRect(0, 0, 200, 40) << QSize(32, 20) << 4;
    QTest::newRow("odd difference truncated") << QRect(0, 0, 200, 40) << QSize(17, 16) << 11;
    QTest::newRow("wider than the band") << QRect(0, 0, 200, 40) << QSize(50, 10) << 5;
}

void tst_QvPluginNameCell::iconPlacement()
{
    QFETCH(QRect, cell);
    QFETCH(QSize, iconSize);
    QFETCH(int, expectedLeft);

    // The icon is the second element and the name the third. The name is empty here so that no
    // text can cover the sampled pixels.
    const QImage image = paintRow(QVariantList{0, solidIcon(iconSize.width(), iconSize.height()), QString()}, cell);
    const int bottom = cell.bottom();
    // The icon rests on the cell's last row: with bottom 39 and height 16 it starts at row 24.
    const int top = cell.bottom() - iconSize.height() + 1;
    QCOMPARE(image.pixel(expectedLeft, bottom), kIcon);
    QCOMPARE(image.pixel(expectedLeft, top), kIcon);
    QCOMPARE(image.pixel(expectedLeft + iconSize.width() - 1, bottom), kIcon);
    QCOMPARE(image.pixel(expectedLeft - 1, bottom), kBackground);
    QCOMPARE(image.pixel(expectedLeft + iconSize.width(), bottom), kBackground);
    QCOMPARE(image.pixel(expectedLeft, top - 1), kBackground);
}

void tst_QvPluginNameCell::incompleteRowDrawsNothing()
{
    const QRect cell(0, 0, 200, 40);
    // With the third element absent, not even the icon may be painted.
    const QImage image = paintRow(QVariantList{0, solidIcon(16, 16)}, cell);
    QVERIFY(isUntouched(image, image.rect()));
    // A taller icon than the row stays inside the row.
    const QImage huge = paintRow(QVariantList{0, solidIcon(400, 400), QString()}, QRect(0, 10, 200, 40));
    QVERIFY(isUntouched(huge, QRect(0, 0, huge.width(), 10)));
    QVERIFY(isUntouched(huge, QRect(200, 0, 60, huge.height())));
}

void tst_QvPluginNameCell::longNameIsCutWithinTheColumn()
{
    const QRect cell(0, 0, 150, 30);
    // 200 wide letters cannot fit in 150. The null image leaves columns 0 to 39 blank, the title
    // must show somewhere in 40 to 149, and the 60 columns past the cell must stay clear.
    const QImage image = paintRow(QVariantList{0, QImage(), QString(200, QLatin1Char('W'))}, cell);
    QVERIFY(isUntouched(image, QRect(0, 0, 40, 30)));
    QVERIFY(isUntouched(image, QRect(150, 0, 60, 30)));
    QVERIFY(!isUntouched(image, QRect(40, 0, 110, 30)));
}

void tst_QvPluginNameCell::titleColor_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("plain") << int(QStyle::State_Enabled) << QColor(Qt::black);
    QTest::newRow("selected") << int(QStyle::State_Enabled | QStyle::State_Selected) << QColor(Qt::white);
    // State_On turns the title white just as State_Selected does, without the row being selected.
    QTest::newRow("on") << int(QStyle::State_Enabled | QStyle::State_On) << QColor(Qt::white);
}

void tst_QvPluginNameCell::titleColor()
{
    QFETCH(int, state);
    QFETCH(QColor, expected);
    QStyleOptionViewItem option;
    option.state = QStyle::State(state);
    QCOMPARE(QvPluginNameColmCell::titleColor(option), expected);
}

QTEST_MAIN(tst_QvPluginNameCell)
#include "tst_qvpluginnamecell.moc"
