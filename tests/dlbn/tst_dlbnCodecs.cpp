// The two image coders against independent decoders: G4 through libtiff must give back every
// pixel; the JPEG made of bands must decode exactly like the same page coded in one pass.
#include "G4Encoder.h"
#include "JpegEncoder.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <random>
#include <vector>

#include <tiffio.h>

using dlbn::G4Encoder;
using dlbn::JpegEncoder;
using dlbn::PixelLayout;

namespace {

// A one-bit image in the layout the coder takes: a set bit is black, the highest bit of a byte is
// its leftmost pixel, and rows start bytesPerRow apart. Neither accessor checks its range, so x
// may run past width but must stay below bytesPerRow * 8.
struct Bits {
    int width;
    int height;
    int bytesPerRow;
    std::vector<uint8_t> rows;

    // For x = 10 this tests byte 1 of the row with the mask 0x80 >> 2, which is 0x20.
    bool at(int x, int y) const { return rows[size_t(y) * bytesPerRow + x / 8] & (0x80 >> (x % 8)); }
    void set(int x, int y, bool black)
    {
        uint8_t& b = rows[size_t(y) * bytesPerRow + x / 8];
        b = black ? (b | (0x80 >> (x % 8))) : (b & ~(0x80 >> (x % 8)));
    }
};

// The fixed seed makes a failing row of the table fail the same way in each run.
Bits makeBits(const QString& pattern, int width, int height)
{
    // A width of 1001 needs 126 bytes and gets 129, so a coder that took the rows as tightly
    // packed would drift from the second row on.
    Bits b{width, height, (width + 7) / 8 + 3, {}}; // rows with slack bytes after the width
    b.rows.assign(size_t(b.bytesPerRow) * height, 0);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool black = false;
            // A name that matches no branch, such as "white", leaves the pixel white.
            if (pattern == "black")
                black = true;
            else if (pattern == "noise")
                black = random() & 1;
            else if (pattern == "sparse noise")
                black = random() % 97 == 0;
            else if (pattern == "long runs")
                black = ((x + y * 131) / (2000 + (y % 7) * 333)) % 2; // runs up to beyond 2560
            else if (pattern == "slanted lines")
                black = ((x + y / 3) % 41) < 2 || ((x - y * 2) % 53 + 53) % 53 < 3;
            else if (pattern == "steps")
                black = (x / 5 + y / 9) % 2; // shifts of more than 3: pass and horizontal modes
            else if (pattern == "text like")
                black = (y % 40 < 28) && ((x * 7 + y * 3) % 23 < 4 || (x / 13 + y / 11) % 5 == 0);
            b.set(x, y, black);
        }
        // Garbage past the width must not change the coding.
        for (int x = width; x < b.bytesPerRow * 8; ++x)
            b.set(x, y, (x + y) % 3 == 0);
    }
    return b;
}

// Wraps the coded bits in a one-strip G4 TIFF and lets libtiff decode them.
std::vector<uint8_t> decodeWithLibtiff(const std::vector<uint8_t>& coded, int width, int height,
                                       const QString& folder)
{
    // An empty vector stands for a failed open or a short decode; otherwise the rows come back
    // packed, without the slack bytes of Bits.
    const QByteArray path = QFile::encodeName(folder + "/g4.tif");
    TIFF* out = TIFFOpen(path.constData(), "w");
    if (!out)
        return {};
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // The whole page has to be one strip, because a G4 strip starts afresh from an imaginary white
    // row above it.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
    // The raw call stores the bytes as they are, so libtiff's own coder takes no part and only its
    // decoder is used.
    TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(coded.data()), tmsize_t(coded.size()));
    // Closing writes the TIFF directory; before that the file cannot be opened for reading.
    TIFFClose(out);
    TIFF* in = TIFFOpen(path.constData(), "r");
    if (!in)
        return {};
    std::vector<uint8_t> rows(size_t((width + 7) / 8) * height);
    const tmsize_t got = TIFFReadEncodedStrip(in, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(in);
    if (got != tmsize_t(rows.size()))
        return {};
    return rows;
}

// The byte array only borrows the vector's memory, which is enough because the image is decoded
// before this returns. A failed decode gives a null image.
QImage decodeJpeg(const std::vector<uint8_t>& jpeg)
{
    return QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()),
                                                    int(jpeg.size())), "JPG");
}

// Looks for the marker that defines a restart interval. Coded picture data cannot imitate it,
// since there a 0xFF byte is followed by 0x00 or by a restart marker from 0xD0 to 0xD7.
bool hasRestartInterval(const std::vector<uint8_t>& jpeg)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDD)
            return true;
    return false;
}

} // namespace

class tst_dlbnCodecs : public QObject {
    Q_OBJECT

private slots:
    void g4GivesBackEveryPixel_data();
    void g4GivesBackEveryPixel();
    void bandedJpegDecodesLikeOnePass_data();
    void bandedJpegDecodesLikeOnePass();
};

void tst_dlbnCodecs::g4GivesBackEveryPixel_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("white page") << "white" << 2480 << 700;
    QTest::newRow("black page") << "black" << 2480 << 300;
    QTest::newRow("noise, width not a multiple of 8") << "noise" << 1001 << 400;
    QTest::newRow("sparse noise") << "sparse noise" << 1728 << 1000;
    // In row 6 the pattern is white up to x = 3211 and then black for the remaining 3788 pixels,
    // so black runs pass 2560 too.
    QTest::newRow("runs longer than 2560") << "long runs" << 7000 << 260;
    QTest::newRow("slanted lines over many bands") << "slanted lines" << 800 << 2000;
    QTest::newRow("steps") << "steps" << 333 << 500;
    QTest::newRow("text like") << "text like" << 2480 << 1300;
    QTest::newRow("one column") << "noise" << 1 << 300;
    QTest::newRow("one row") << "noise" << 3000 << 1;
}

void tst_dlbnCodecs::g4GivesBackEveryPixel()
{
    QFETCH(QString, pattern);
    QFETCH(int, width);
    QFETCH(int, height);
    QTemporaryDir dir;
    const Bits bits = makeBits(pattern, width, height);
    const std::vector<uint8_t> coded = G4Encoder::encode(bits.rows.data(), width, height, bits.bytesPerRow);
    const std::vector<uint8_t> rows = decodeWithLibtiff(coded, width, height, dir.path());
    QVERIFY(!rows.empty());
    // The decoded rows have a stride of their own: 126 bytes at width 1001, where the source has
    // 129.
    const int decodedRow = (width + 7) / 8;
    // Counting goes on after the first difference, so that the message shows whether one pixel or
    // the rest of the page is lost. The garbage past the width is not compared.
    int wrong = 0;
    int firstWrongRow = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool black = rows[size_t(y) * decodedRow + x / 8] & (0x80 >> (x % 8));
            if (black != bits.at(x, y)) {
                ++wrong;
                if (firstWrongRow < 0)
                    firstWrongRow = y;
            }
        }
    QVERIFY2(wrong == 0, qPrintable(QString("%1 pixels wrong, first in row %2").arg(wrong).arg(firstWrongRow)));
}

void tst_dlbnCodecs::bandedJpegDecodesLikeOnePass_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("colour A4 at 150 dpi") << int(PixelLayout::BlueGreenRed) << 1240 << 1754;
    QTest::newRow("colour, 4 bytes") << int(PixelLayout::RedGreenBlueUnused) << 1001 << 1203;
    QTest::newRow("grey, odd sizes") << int(PixelLayout::Grey) << 777 << 1111;
    QTest::newRow("very wide grey") << int(PixelLayout::Grey) << 9000 << 300;
}

void tst_dlbnCodecs::bandedJpegDecodesLikeOnePass()
{
    QFETCH(int, layout);
    QFETCH(int, width);
    QFETCH(int, height);
    // Anything but Grey and BlueGreenRed counts as four bytes a pixel, so another layout in the
    // table may need a case here.
    const int components = layout == int(PixelLayout::Grey) ? 1 : layout == int(PixelLayout::BlueGreenRed) ? 3 : 4;
    const int bytesPerRow = width * components + 5;
    std::vector<uint8_t> pixels(size_t(bytesPerRow) * height);
    std::mt19937 random(11);
    // A ramp with noise in its low five bits: the remainder is taken before the exclusive or, so
    // the value stays within 0 to 255. The five slack bytes of each row stay zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * components; ++x)
            pixels[size_t(y) * bytesPerRow + x] = uint8_t(((x / components) * 3 + y * 2) % 256 ^ (random() % 32));
    const auto l = PixelLayout(layout);
    // The two calls differ in the last argument alone, which selects the single pass.
    const std::vector<uint8_t> banded = JpegEncoder::encode(pixels.data(), width, height, bytesPerRow, l, 75, false);
    const std::vector<uint8_t> single = JpegEncoder::encode(pixels.data(), width, height, bytesPerRow, l, 75, true);
    // Without these two checks the comparison would also pass if both calls took the same path.
    QVERIFY(hasRestartInterval(banded));
    QVERIFY(!hasRestartInterval(single));
    const QImage a = decodeJpeg(banded);
    const QImage b = decodeJpeg(single);
    // The size comes first because two failed decodes would give equal null images.
    QCOMPARE(a.size(), QSize(width, height));
    QVERIFY(a == b);
}

QTEST_GUILESS_MAIN(tst_dlbnCodecs)
#include "tst_dlbnCodecs.moc"
