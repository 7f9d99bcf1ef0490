// What each command of the image library does to the pixels, on small images.
#include "MorvexTestSupport.h"

#include <QtTest>

#include <cmath>
#include <random>

using namespace morvextest;

namespace {

// Noise drawn from the given seed, so the same arguments give the same image again. It leaves no
// symmetry behind which a misplaced pixel could hide.
Bitmap randomBitmap(int width, int height, int bpp, unsigned seed)
{
    std::mt19937 random(seed);
    Bitmap b(width, height, bpp, 5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < b.channels(); ++c)
                b.set(x, y, int(random() % 256), c);
    return b;
}

// A turn worked out pixel by pixel: where each destination pixel comes from.
Bitmap turnedByHand(const Bitmap& in, int degrees)
{
    // A quarter turn swaps the sides. The function expects 90, 180 or 270; any other angle would
    // end in the half turn branch.
    const bool quarter = degrees != 180;
    Bitmap out(quarter ? in.height : in.width, quarter ? in.width : in.height, in.bpp);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx, sy;
            // On a 13 x 6 page, destination (5, 0) reads column 0 and row 6 - 1 - 5 = 0: the top
            // left corner goes to the top right.
            if (degrees == 90) {
                sx = y;
                sy = in.height - 1 - x;
            } else if (degrees == 270) {
                // On the same page, destination (0, 12) reads column 13 - 1 - 12 = 0 and row 0:
                // the top left corner goes to the bottom left.
                sx = in.width - 1 - y;
                sy = x;
            } else {
                sx = in.width - 1 - x;
                sy = in.height - 1 - y;
            }
            for (int c = 0; c < in.channels(); ++c)
                out.set(x, y, in.at(sx, sy, c), c);
        }
    return out;
}

// Bits past the width of each bilevel row are 0, so equal images have equal bytes.
bool paddingIsClear(const Bitmap& b)
{
    // Other depths have no part bytes. With a multiple of 8 the mask below would be 0xFF and would
    // take real pixels for padding.
    if (b.bpp != 1 || b.width % 8 == 0)
        return true;
    // Pixels start at the high bit, so the unused ones are the low bits: a width of 13 uses 5 bits
    // of the last byte, and 0xFF >> 5 = 0x07 covers the other 3.
    const uint8_t unused = uint8_t(0xFF >> (b.width % 8));
    for (int y = 0; y < b.height; ++y)
        if (b.row(y)[packedRowBytes(1, b.width) - 1] & unused)
            return false;
    return true;
}

// The mean row of the dark pixels in the columns [x0, x1).
double darkRow(const Bitmap& b, int x0, int x1)
{
    double sum = 0;
    int count = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < b.height; ++y)
            if (b.at(x, y) < 128) {
                sum += y;
                ++count;
            }
    // -1 cannot be a mean of row numbers, so callers can tell that no dark pixel was found.
    return count ? sum / count : -1;
}

} // namespace

// Each test builds its own small image, sends a command through run() and checks the copy of the
// result. There are no fields, so the tests do not depend on one another.
class tst_MorvexPixels : public QObject {
    Q_OBJECT

private slots:
    void brightnessValues_data();
    void brightnessValues();
    void brightnessZeroIsIdentity_data();
    void brightnessZeroIsIdentity();
    void brightnessOnEveryChannel();
    void greyOfColours_data();
    void greyOfColours();
    void greyOfBilevel();
    void threshold_data();
    void threshold();
    void turnsMoveTheCorner_data();
    void turnsMoveTheCorner();
    void turnsMatchByHand_data();
    void turnsMatchByHand();
    void scaleKeepsLayout_data();
    void scaleKeepsLayout();
    void trimsCutTheSides_data();
    void trimsCutTheSides();
    void straightenBringsWhiteIn_data();
    void straightenBringsWhiteIn();
    void straightenLevelsATiltedLine_data();
    void straightenLevelsATiltedLine();
    void resultOwnsItsPixels();
};

// The expected values include rounding to the nearest whole number, and values outside 0 to 255
// are clamped.
void tst_MorvexPixels::brightnessValues_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    // Worked by hand: v1 = v (1 + b) below 0, v + (1 - v) b above; then (v1 - 1/2) tan((c + 1) pi/4) + 1/2.
    QTest::newRow("darker: white to half") << -50 << 0 << 255 << 128;
    // Half of 200, with the factor 1 - 0.5.
    QTest::newRow("darker: 200") << -50 << 0 << 200 << 100;
    QTest::newRow("darker: black stays") << -50 << 0 << 0 << 0;
    QTest::newRow("lighter: black to half") << 50 << 0 << 0 << 128;
    // Halfway from 101 to white: (101 + 255) / 2 = 178.
    QTest::newRow("lighter: 101") << 50 << 0 << 101 << 178;
    QTest::newRow("lighter: white stays") << 50 << 0 << 255 << 255;
    QTest::newRow("full brightness") << 100 << 0 << 3 << 255;
    QTest::newRow("no brightness") << -100 << 0 << 250 << 0;
    // 153 is 0.6, and tan(1.5 pi/4) is about 2.4142, so 0.1 * 2.4142 + 0.5 = 0.7414, which is 189
    // of 255. The next row is its mirror image: 0.4 gives 0.2586, which is 66.
    QTest::newRow("contrast 50 above the middle") << 0 << 50 << 153 << 189;
    QTest::newRow("contrast 50 below the middle") << 0 << 50 << 102 << 66;
    QTest::newRow("contrast 50 clamps") << 0 << 50 << 250 << 255;
    // At contrast 100 the tangent grows without limit and the curve becomes a step between 127 and
    // 128.
    QTest::newRow("full contrast: step below") << 0 << 100 << 127 << 0;
    QTest::newRow("full contrast: step above") << 0 << 100 << 128 << 255;
    // White darkened by half is exactly 1/2, where the formula would multiply zero by infinity.
    // The middle counts as white.
    QTest::newRow("full contrast: the middle itself") << -50 << 100 << 255 << 255;
    // The slope is tan(0) = 0, so every input becomes 127.5, rounded up to 128.
    QTest::newRow("no contrast") << 0 << -100 << 17 << 128;
    // Shows the order: 200 is darkened to 100, and contrast 20 then gives 90. Contrast before
    // brightness would give about 114.
    QTest::newRow("darker, more contrast") << -50 << 20 << 200 << 90;
}

void tst_MorvexPixels::brightnessValues()
{
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(int, in);
    QFETCH(int, out);
    // All pixels are alike, so the few compared below also show that the position has no influence
    // on the value.
    Bitmap grey(3, 2, 8, 1);
    grey.fill(in);
    const Outcome o = run(grey, brightnessText(brightness, contrast, false, false).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.bpp, 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(o.image.at(x, y), out);
}

void tst_MorvexPixels::brightnessZeroIsIdentity_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The width of 256 lets the first row hold each grey value once; the test writes that ramp for
    // every 8-bit row, so a narrower one would not do.
    QTest::newRow("grey ramp") << 8 << 256 << 3;
    QTest::newRow("colour") << 24 << 97 << 41;
    QTest::newRow("colour, in bands on several threads") << 24 << 700 << 500;
}

// 0/0 (the "as is" sample) gives back every sample unchanged, also over padded rows.
void tst_MorvexPixels::brightnessZeroIsIdentity()
{
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, height);
    Bitmap in = randomBitmap(width, height, bpp, 7);
    if (bpp == 8)
        for (int x = 0; x < 256; ++x)
            in.set(x, 0, x);
    const Outcome o = run(in, brightnessText(0, 0, false, false).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    // Compared by pixels and not by bytes, because the source rows are padded and those of the
    // result are packed.
    QVERIFY(o.image.samePixels(in));
    QCOMPARE(o.image.sync, packedRowBytes(bpp, width));
}

void tst_MorvexPixels::brightnessOnEveryChannel()
{
    // Full contrast makes each sample 0 or 255 by itself. The first pixel has a grey of 107, so a
    // step decided by the grey would turn all three channels black instead of the first alone.
    Bitmap in(2, 1, 24);
    in.setPixel(0, 0, 10, 128, 250);
    in.setPixel(1, 0, 127, 0, 255);
    const Outcome o = run(in, brightnessText(0, 100, false, false).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.bpp, 24);
    const int expected[2][3] = {{0, 255, 255}, {0, 0, 255}};
    for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(o.image.at(x, 0, c), expected[x][c]);
}

void tst_MorvexPixels::greyOfColours_data()
{
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("grey");
    // (299 R + 587 G + 114 B + 500) / 1000
    QTest::newRow("red") << 255 << 0 << 0 << 76;
    // 587 * 255 + 500 = 150185, which gives 150.
    QTest::newRow("green") << 0 << 255 << 0 << 150;
    QTest::newRow("blue") << 0 << 0 << 255 << 29;
    QTest::newRow("white") << 255 << 255 << 255 << 255;
    QTest::newRow("black") << 0 << 0 << 0 << 0;
    QTest::newRow("yellow") << 255 << 255 << 0 << 226;
    // 29900 + 88050 + 22800 + 500 = 141250, which gives 141. Three different values show a swapped
    // pair of channels.
    QTest::newRow("mixed") << 100 << 150 << 200 << 141;
}

void tst_MorvexPixels::greyOfColours()
{
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, grey);
    Bitmap in(5, 3, 24, 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            in.setPixel(x, y, r, g, b);
    // The second command puts a brightness step that changes nothing in front. The grey must come
    // out the same, with no extra rounding from running two items.
    for (const char* command : {"{\"CvtColor\":{\"type\":1}}", "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"CvtColor\":{\"type\":1}}"}) {
        const Outcome o = run(in, command);
        QCOMPARE(o.code, int32_t(Morvex_NoErr));
        QCOMPARE(o.image.bpp, 8);
        // One byte per pixel and no padding, although the colour source has padded rows.
        QCOMPARE(o.image.sync, size_t(5));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(o.image.at(x, y), grey);
    }
    // A grey page stays as it is.
    Bitmap already(5, 3, 8, 2);
    // Uses the grey just computed, so converting a second time must not shift it.
    already.fill(grey);
    const Outcome o = run(already, "{\"CvtColor\":{\"type\":1}}");
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QVERIFY(o.image.samePixels(already));
}

void tst_MorvexPixels::greyOfBilevel()
{
    // A width of 11 ends inside the second byte, where the 5 unused bits must not turn into
    // pixels.
    Bitmap in = randomBitmap(11, 4, 1, 3);
    const Outcome o = run(in, "{\"CvtColor\":{\"type\":1}}");
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.bpp, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 11; ++x)
            QCOMPARE(o.image.at(x, y), in.at(x, y));
}

void tst_MorvexPixels::threshold_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QList<int>>("pixels"); // grey values, or r, g, b
    QTest::addColumn<QList<int>>("white");
    // The values on both sides of the step come more than once, and ten pixels reach into a second
    // byte.
    QTest::newRow("grey around the threshold") << 8 << QList<int>{127, 128, 0, 255, 129, 126, 200, 1, 128, 127}
                                               << QList<int>{0, 1, 0, 1, 1, 0, 1, 0, 1, 0};
    // (129, 127, 128) sums to 127712 and (120, 132, 128) to 127956. Both reach 128 only because of
    // the 500 added before the division, so they show that the step uses the rounded grey.
    QTest::newRow("colour by its grey") << 24
        << QList<int>{128, 128, 128, 127, 127, 127, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 129, 127, 128,
                      120, 132, 128, 255, 0, 255, 0, 0, 0, 10, 250, 10}
        << QList<int>{1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1};
    QTest::newRow("bilevel stays") << 1 << QList<int>{255, 0, 0, 255, 255, 0, 255, 0, 0, 0, 255, 255, 255}
                                   << QList<int>{1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1};
}

// White (1) where the grey is 128 or more, 8 pixels a byte from the high bit, 0 past the width.
void tst_MorvexPixels::threshold()
{
    QFETCH(int, bpp);
    QFETCH(QList<int>, pixels);
    QFETCH(QList<int>, white);
    // The width is the number of expected values, so pixels must hold that many times the number
    // of channels; a shorter list would be read past its end.
    const int width = int(white.size());
    Bitmap in(width, 2, bpp, 1);
    // Both rows get the same pixels, so a wrong row length shows as a difference in the second
    // one.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < in.channels(); ++c)
                in.set(x, y, pixels[x * in.channels() + c], c);
    const Outcome o = run(in, "{\"Binarize\":{\"whitezero\":false}}");
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.bpp, 1);
    QCOMPARE(o.image.sync, packedRowBytes(1, width));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(o.image.at(x, y), white[x] ? 255 : 0);
    QVERIFY(paddingIsClear(o.image));
}

// A quarter turn makes the marker 2 wide and 3 high on a 6 x 13 page. At the top right it starts
// at column 6 - 2 = 4, at the bottom left at row 13 - 3 = 10. After a half turn it starts at 13 -
// 3 = 10 and 6 - 2 = 4.
void tst_MorvexPixels::turnsMoveTheCorner_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("degrees");
    QTest::addColumn<int>("cornerX");
    QTest::addColumn<int>("cornerY");
    // A 13 x 6 page with a 3 x 2 marker in its top left corner.
    for (int bpp : {1, 8, 24}) {
        QTest::addRow("%d-bit right turn: top right", bpp) << bpp << 90 << 4 << 0;
        QTest::addRow("%d-bit left turn: bottom left", bpp) << bpp << 270 << 0 << 10;
        QTest::addRow("%d-bit half turn: bottom right", bpp) << bpp << 180 << 10 << 4;
    }
}

void tst_MorvexPixels::turnsMoveTheCorner()
{
    QFETCH(int, bpp);
    QFETCH(int, degrees);
    QFETCH(int, cornerX);
    QFETCH(int, cornerY);
    Bitmap page(13, 6, bpp, 2);
    page.fill(255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            page.setPixel(x, y, 0, 0, 0);
    const Outcome o = run(page, rotateText(degrees).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    const bool quarter = degrees != 180;
    QCOMPARE(o.image.width, quarter ? 6 : 13);
    QCOMPARE(o.image.height, quarter ? 13 : 6);
    QCOMPARE(o.image.bpp, bpp);
    // The marker is not square, so its own sides have to swap along with those of the page.
    const int markerW = quarter ? 2 : 3, markerH = quarter ? 3 : 2;
    for (int y = 0; y < o.image.height; ++y)
        for (int x = 0; x < o.image.width; ++x) {
            // Every pixel is checked, so a stray dark one outside the marker fails as well as a
            // missing one inside.
            const bool inMarker = x >= cornerX && x < cornerX + markerW && y >= cornerY && y < cornerY + markerH;
            QVERIFY2(o.image.at(x, y) == (inMarker ? 0 : 255), qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
    QVERIFY(paddingIsClear(o.image));
}

void tst_MorvexPixels::turnsMatchByHand_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Widths just below, at and just above 8 try the byte edges of bilevel rows. Since the sides
    // swap, the heights do the same for the result.
    const QList<QPair<int, int>> sizes{{1, 1}, {7, 3}, {8, 8}, {9, 16}, {17, 33}, {64, 9}, {100, 71}, {1203, 517}};
    for (int bpp : {1, 8, 24})
        for (const auto& s : sizes)
            QTest::addRow("%d-bit %dx%d", bpp, s.first, s.second) << bpp << s.first << s.second;
}

// Every pixel lands where a turn puts it, in any size (partial bytes and tiles, several threads),
// and four right turns give the page back.
void tst_MorvexPixels::turnsMatchByHand()
{
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, height);
    // The seed follows from the size, for example 7 * 31 + 3 = 220 for 7 x 3, so a failing row
    // gives the same image when it is run again.
    Bitmap in = randomBitmap(width, height, bpp, unsigned(width * 31 + height));
    for (int degrees : {90, 180, 270}) {
        const Outcome o = run(in, rotateText(degrees).constData());
        QCOMPARE(o.code, int32_t(Morvex_NoErr));
        QVERIFY2(o.image.samePixels(turnedByHand(in, degrees)), qPrintable(QString("%1 degrees").arg(degrees)));
        QVERIFY(paddingIsClear(o.image));
    }
    // Starts from a copy, so the source is still there for the last comparison. After an even
    // number of quarter turns the sides are back in place.
    Bitmap turned = in;
    for (int i = 0; i < 4; ++i)
        turned = run(turned, rotateText(90).constData()).image;
    QVERIFY(turned.samePixels(in));
}

// The source is 40 x 30. 13 x 7 divides neither side evenly, and 97 x 61 enlarges by a factor that
// is not whole.
void tst_MorvexPixels::scaleKeepsLayout_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (int bpp : {1, 8, 24}) {
        QTest::addRow("%d-bit halved", bpp) << bpp << 20 << 15;
        QTest::addRow("%d-bit reduced unevenly", bpp) << bpp << 13 << 7;
        QTest::addRow("%d-bit enlarged", bpp) << bpp << 97 << 61;
        QTest::addRow("%d-bit same size", bpp) << bpp << 40 << 30;
    }
}

// ResCon gives the asked size in the same depth; a page of two flat halves keeps them.
void tst_MorvexPixels::scaleKeepsLayout()
{
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, height);
    Bitmap in(40, 30, bpp, 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            if (x < 20)
                in.setPixel(x, y, 0, 0, 0);
            else
                in.setPixel(x, y, 255, 200, 255);
        }
    const Outcome o = run(in, resConText(width, height).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.width, width);
    QCOMPARE(o.image.height, height);
    QCOMPARE(o.image.bpp, bpp);
    QCOMPARE(o.image.sync, packedRowBytes(bpp, width));
    // The columns checked are the outer edges and the middle of each half. Near the border between
    // the halves scaling may mix the two, so no value is expected there.
    for (int y = 0; y < height; ++y) {
        QCOMPARE(o.image.at(0, y), 0);
        QCOMPARE(o.image.at(width / 4, y), 0);
        QCOMPARE(o.image.at(3 * width / 4, y), 255);
        QCOMPARE(o.image.at(width - 1, y), 255);
        // The last channel of a colour page; with a single channel this repeats the line above.
        QCOMPARE(o.image.at(width - 1, y, o.image.channels() - 1), 255);
    }
    QVERIFY(paddingIsClear(o.image));
}

void tst_MorvexPixels::trimsCutTheSides_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    for (int bpp : {1, 8, 24}) {
        QTest::addRow("%d-bit whole page", bpp) << bpp << 0 << 0 << 0 << 0;
        // Four different trims, so that no two can be mixed up: 63 x 23 becomes 56 x 20.
        QTest::addRow("%d-bit all four", bpp) << bpp << 1 << 2 << 3 << 4;
        QTest::addRow("%d-bit left by a part of a byte", bpp) << bpp << 0 << 0 << 5 << 0;
        // A bilevel row has to be read from bit 37, which is 4 whole bytes and 5 bits in, and 24
        // columns remain.
        QTest::addRow("%d-bit left by more than a word", bpp) << bpp << 0 << 0 << 37 << 2;
        // The smallest result there can be: 63 - 62 = 1 column and 23 - 22 = 1 row.
        QTest::addRow("%d-bit one pixel left", bpp) << bpp << 12 << 10 << 40 << 22;
    }
}

// Straighten by 0 degrees is a plain trim: the same pixels, the trims cut off.
void tst_MorvexPixels::trimsCutTheSides()
{
    QFETCH(int, bpp);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, left);
    QFETCH(int, right);
    Bitmap in = randomBitmap(63, 23, bpp, 11);
    // Over half the page width, -0.0001 degrees moves a pixel by less than a ten-thousandth of its
    // size. Such an angle must give exact copies too, not blended values.
    for (double degree : {0.0, -0.0001}) {
        const Outcome o = run(in, straightenText(degree, top, bottom, left, right).constData());
        QCOMPARE(o.code, int32_t(Morvex_NoErr));
        QCOMPARE(o.image.width, 63 - left - right);
        QCOMPARE(o.image.height, 23 - top - bottom);
        QCOMPARE(o.image.bpp, bpp);
        // The trims shift the origin: result pixel (0, 0) is source pixel (left, top).
        for (int y = 0; y < o.image.height; ++y)
            for (int x = 0; x < o.image.width; ++x)
                for (int c = 0; c < in.channels(); ++c)
                    QCOMPARE(o.image.at(x, y, c), in.at(x + left, y + top, c));
        QVERIFY(paddingIsClear(o.image));
    }
}

void tst_MorvexPixels::straightenBringsWhiteIn_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<double>("degree");
    for (int bpp : {1, 8, 24})
        for (double degree : {2.5, -5.0, 10.9})
            QTest::addRow("%d-bit %g degrees", bpp, degree) << bpp << degree;
}

// A black page turned on its own canvas: white corners, black middle, same size and depth.
void tst_MorvexPixels::straightenBringsWhiteIn()
{
    QFETCH(int, bpp);
    QFETCH(double, degree);
    // Turning about the centre takes all four corners of the canvas out of the black page, so they
    // show the fill colour. Pixel (150, 100) lies next to the centre and stays black.
    Bitmap page(301, 200, bpp);
    page.fill(0);
    const Outcome o = run(page, straightenText(degree, 0, 0, 0, 0).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.width, 301);
    QCOMPARE(o.image.height, 200);
    QCOMPARE(o.image.bpp, bpp);
    // Each channel is checked, because a fill that set just the first one would leave coloured
    // corners.
    for (int c = 0; c < page.channels(); ++c) {
        QCOMPARE(o.image.at(0, 0, c), 255);
        QCOMPARE(o.image.at(300, 0, c), 255);
        QCOMPARE(o.image.at(0, 199, c), 255);
        QCOMPARE(o.image.at(300, 199, c), 255);
        QCOMPARE(o.image.at(150, 100, c), 0);
    }
    QVERIFY(paddingIsClear(o.image));
}

void tst_MorvexPixels::straightenLevelsATiltedLine_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<double>("tilt");
    for (int bpp : {1, 8, 24})
        for (double tilt : {2.5, -4.0, 7.5})
            QTest::addRow("%d-bit tilted %g degrees", bpp, tilt) << bpp << tilt;
}

// A line that rises to the right by tilt degrees (turned counter-clockwise on screen) is level
// after the editor's command for a clockwise turn by tilt: degree -tilt.
void tst_MorvexPixels::straightenLevelsATiltedLine()
{
    QFETCH(int, bpp);
    QFETCH(double, tilt);
    const int width = 601, height = 301;
    Bitmap page(width, height, bpp);
    page.fill(255);
    const double slope = std::tan(tilt * M_PI / 180.0);
    for (int x = 0; x < width; ++x) {
        // Rows count downwards, so a line that rises to the right has falling row numbers. At 2.5
        // degrees the slope is 0.0437 and the line goes from about row 164 on the left to row 137
        // on the right.
        const double lineY = height / 2.0 - (x - width / 2.0) * slope;
        for (int y = 0; y < height; ++y)
            if (std::fabs(y - lineY) <= 1.5)
                page.setPixel(x, y, 0, 0, 0);
    }
    // The two strips of columns are centred 300 apart, so their mean rows differ by 300 * slope,
    // about 13 at 2.5 degrees. This proves the drawing before the library is judged by it.
    const double riseBefore = darkRow(page, 100, 200) - darkRow(page, 400, 500);
    QVERIFY(std::fabs(riseBefore - 300 * slope) < 1.0);

    const Outcome o = run(page, straightenText(-tilt, 0, 0, 0, 0).constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QCOMPARE(o.image.bpp, bpp);
    const double left = darkRow(o.image, 100, 200);
    const double right = darkRow(o.image, 400, 500);
    // darkRow answers -1 for a strip without dark pixels. Without this check, two empty strips
    // would be equal and pass for a level line.
    QVERIFY2(left > 0 && right > 0, "the line is gone");
    QVERIFY2(std::fabs(left - right) < 1.0, qPrintable(QString("left %1, right %2").arg(left).arg(right)));
    QVERIFY(std::fabs(left - height / 2.0) < 2.0); // turned about the centre
}

// The result keeps its pixels after the caller's pixels and the wrapping image are gone.
void tst_MorvexPixels::resultOwnsItsPixels()
{
    // Held by pointer, so the source can be destroyed in the middle of the test while the result
    // lives on.
    auto source = std::make_unique<Bitmap>(randomBitmap(31, 9, 24, 5));
    // Worked out now, because the source is gone by the time of the comparison.
    const Bitmap expected = turnedByHand(*source, 90);
    MorvexImage* in = nullptr;
    QCOMPARE(MorvexImage::newMorvexImage(&in, source->bytes.data(), descriptionText(*source).constData()), int32_t(Morvex_NoErr));
    QCOMPARE(in->pixelData(), source->bytes.data());
    MorvexImage* out = nullptr;
    QCOMPARE(Morvex_ImageProcess(in, &out, "{\"Rotate\":{\"rotate\":90}}", 0), int32_t(Morvex_NoErr));
    MorvexImagePtr result(out);
    // Released before its source is destroyed, since the wrapped image points into those bytes.
    // The result must hold no reference to either.
    QCOMPARE(in->release(), int32_t(0));
    source.reset();
    // Reads every pixel after both are gone, so a result that shared memory with them would give
    // other values or be caught by a memory checker.
    QVERIFY(copyOf(*result).samePixels(expected));
}

// Defines a main() of its own, so this source has to be built as a separate program from the other
// test.
QTEST_APPLESS_MAIN(tst_MorvexPixels)
#include "tst_morvexPixels.moc"
