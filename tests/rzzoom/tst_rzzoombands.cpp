// The banded scaler against one RZ_Zoom run over the same rows: every depth, reductions and
// enlargements of odd sizes, any number of threads, and a reader that gives up.
#include "RZ_Zoom.h"
#include "RZ_ZoomBands.h"

#include <QtTest>

#include <cstring>
#include <random>

namespace {

// The rows are packed with no padding. One-bit rows round up to whole bytes, so 203 pixels take
// (203 + 7) / 8 = 26.
size_t rowBytes(int bpp, int width)
{
    return bpp == 1 ? size_t(width + 7) / 8 : size_t(width) * size_t(bpp / 8);
}

// Noise over a coarse pattern: long runs for the averaging, edges in every byte.
QByteArray sourceRows(int bpp, int width, int height)
{
    // The seed comes from the size and depth alone, so a case gets the same picture in every run
    // and a failing row can be found again.
    std::mt19937 random(uint32_t(width * 31 + height * 7 + bpp));
    const size_t bytes = rowBytes(bpp, width);
    QByteArray rows(qsizetype(bytes * size_t(height)), '\0');
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < bytes; ++i) {
            // The blocks are five bytes wide and nine rows high, one in three dark: in the top
            // rows bytes 0 to 4 are dark, 5 to 14 light, 15 to 19 dark. They count bytes, not
            // pixels, so in colour an edge can fall inside a pixel.
            const bool dark = ((y / 9) + (int(i) / 5)) % 3 == 0;
            rows[qsizetype(size_t(y) * bytes + i)] = char(dark ? random() % 64 : 192 + random() % 64);
        }
    return rows;
}

// The reference picture: source rows go in one by one and finished rows are taken out as soon as
// they are ready. Any failure gives an empty array, which the caller must check before comparing.
QByteArray oneRun(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bpp, const QByteArray& src)
{
    const size_t srcBytes = rowBytes(bpp, srcWidth);
    const size_t dstBytes = rowBytes(bpp, dstWidth);
    QByteArray out(qsizetype(dstBytes * size_t(dstHeight)), '\0');
    RZ_Zoom zoom;
    if (zoom.Open(dstWidth, dstHeight, srcWidth, srcHeight, bpp, RZ_Zoom_Method_Bilinear) != RZ_Zoom_NoErr)
        return QByteArray();
    int read = 0;
    for (int y = 0; y < srcHeight; ++y) {
        if (zoom.Send(src.constData() + size_t(y) * srcBytes) != RZ_Zoom_NoErr)
            return QByteArray();
        // One source row may complete several destination rows when enlarging, or none when
        // reducing, hence a loop. The bound on read keeps a surplus row from being written past
        // the end of out.
        while (zoom.readyLines() > 0 && read < dstHeight)
            if (zoom.Read(out.data() + size_t(read++) * dstBytes) != RZ_Zoom_NoErr)
                return QByteArray();
    }
    return read == dstHeight ? out : QByteArray();
}

// The reader holds src by reference, so the array must outlive it. It keeps no position of its
// own: each call finds its rows from first, so bands may be asked for in any order.
RZ_ZoomBands_RowReader readerOf(const QByteArray& src, size_t srcBytes)
{
    return [&src, srcBytes](int32_t first, int32_t count, uint8_t* rows) {
        std::memcpy(rows, src.constData() + size_t(first) * srcBytes, size_t(count) * srcBytes);
        return true;
    };
}

}  // namespace

class tst_RZ_ZoomBands : public QObject {
    Q_OBJECT

private slots:
    void sameRowsAsOneRun_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QSize>("src");
        QTest::addColumn<QSize>("dst");
        QTest::addColumn<int>("threads");
        for (int bpp : {1, 8, 16, 24, 32}) {
            // At one bit, 1001 = 125 * 8 + 1 and 345 = 43 * 8 + 1, so source and destination rows
            // both end in a byte that holds a single pixel.
            QTest::addRow("%d bpp, odd page reduced", bpp) << bpp << QSize(1001, 1417) << QSize(345, 488) << 0;
            QTest::addRow("%d bpp, enlarged four times", bpp) << bpp << QSize(101, 143) << QSize(404, 572) << 3;
        }
        QTest::newRow("colour, one thread") << 24 << QSize(1001, 1417) << QSize(345, 488) << 1;
        QTest::newRow("colour, seven threads") << 24 << QSize(1001, 1417) << QSize(345, 488) << 7;
        QTest::newRow("bilevel, strips of odd width") << 1 << QSize(203, 161) << QSize(803, 55) << 5;
        QTest::newRow("grey, narrower and taller") << 8 << QSize(517, 90) << QSize(200, 301) << 4;
        QTest::newRow("grey, wider and shorter") << 8 << QSize(90, 517) << QSize(301, 200) << 4;
        QTest::newRow("colour, same size") << 24 << QSize(77, 45) << QSize(77, 45) << 2;
        QTest::newRow("colour, one source row") << 24 << QSize(64, 1) << QSize(40, 33) << 2;
        QTest::newRow("bilevel, one source column") << 1 << QSize(1, 70) << QSize(9, 35) << 2;
        QTest::newRow("grey, to one pixel") << 8 << QSize(300, 200) << QSize(1, 1) << 2;
    }

    void sameRowsAsOneRun()
    {
        QFETCH(int, bpp);
        QFETCH(QSize, src);
        QFETCH(QSize, dst);
        QFETCH(int, threads);
        const QByteArray rows = sourceRows(bpp, src.width(), src.height());
        const QByteArray expected = oneRun(dst.width(), dst.height(), src.width(), src.height(), bpp, rows);
        // An empty reference means the single run itself failed, and there would be nothing to
        // compare the bands with.
        QVERIFY(!expected.isEmpty());
        // Rows longer than the pixels need: the bytes past them are left as they were.
        const size_t dstBytes = rowBytes(bpp, dst.width());
        // Five spare bytes a row: 345 colour pixels take 1035 bytes and the rows lie 1040 apart.
        // The filler put there beforehand shows up any write beyond a row's pixels.
        const size_t stride = dstBytes + 5;
        QByteArray out(qsizetype(stride * size_t(dst.height())), '\x5a');
        QCOMPARE(RZ_ZoomBands_Scale(dst.width(), dst.height(), src.width(), src.height(), bpp,
                                    readerOf(rows, rowBytes(bpp, src.width())), reinterpret_cast<uint8_t*>(out.data()),
                                    stride, threads),
                 int(RZ_Zoom_NoErr));
        for (int y = 0; y < dst.height(); ++y) {
            // Whole bytes are compared, so at one bit the unused bits at the end of a row must
            // agree as well.
            const QByteArray got = out.mid(qsizetype(size_t(y) * stride), qsizetype(dstBytes));
            const QByteArray want = expected.mid(qsizetype(size_t(y) * dstBytes), qsizetype(dstBytes));
            QVERIFY2(got == want, qPrintable(QStringLiteral("row %1 differs").arg(y)));
            QCOMPARE(out.mid(qsizetype(size_t(y) * stride + dstBytes), 5), QByteArray(5, '\x5a'));
        }
    }

    void refusals_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QSize>("dst");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("failingRow");  // -1: the reader gives every row
        QTest::addColumn<int>("expected");
        // Row 299 is the last of the 300 source rows, so the failure comes only with the band that
        // holds the end of the page. The stride of 90 is exactly 30 pixels of three bytes.
        QTest::newRow("reader gives up at the end") << 24 << QSize(30, 40) << 90 << 299 << int(RZ_ZoomBands_ReadErr);
        QTest::newRow("reader gives up at once") << 8 << QSize(30, 40) << 30 << 0 << int(RZ_ZoomBands_ReadErr);
        QTest::newRow("rows too short for the width") << 24 << QSize(30, 40) << 89 << -1 << int(RZ_Zoom_ParamErr);
        // Thirty one-bit pixels need four bytes, one more than the stride given.
        QTest::newRow("bilevel rows too short") << 1 << QSize(30, 40) << 3 << -1 << int(RZ_Zoom_ParamErr);
        QTest::newRow("no destination height") << 8 << QSize(30, 0) << 30 << -1 << int(RZ_Zoom_ParamErr);
        // A stride of 90 would do for 30 pixels even at 24 bits, so it is the depth that has to be
        // refused here.
        QTest::newRow("a depth the scaler lacks") << 12 << QSize(30, 40) << 90 << -1 << int(RZ_Zoom_ParamErr);
    }

    void refusals()
    {
        QFETCH(int, bpp);
        QFETCH(QSize, dst);
        QFETCH(int, stride);
        QFETCH(int, failingRow);
        QFETCH(int, expected);
        const int srcWidth = 100, srcHeight = 300;
        // The reader fails when failingRow lies in the band asked for: rows 290 to 299 fail for
        // 299, rows 280 to 289 do not. With -1 the first comparison holds for every band.
        const RZ_ZoomBands_RowReader reader = [failingRow, bpp](int32_t first, int32_t count, uint8_t* rows) {
            // For 12 bits rowBytes would cut 12 / 8 down to one byte a pixel, so such rows are
            // sized as 16 bits.
            std::memset(rows, 0x80, rowBytes(bpp == 12 ? 16 : bpp, srcWidth) * size_t(count));
            return failingRow < first || failingRow >= first + count;
        };
        // With no destination height the buffer still gets one row, so the call is handed a
        // pointer to real memory.
        QByteArray out(stride * std::max(1, dst.height()), '\0');
        QCOMPARE(RZ_ZoomBands_Scale(dst.width(), dst.height(), srcWidth, srcHeight, bpp, reader,
                                    reinterpret_cast<uint8_t*>(out.data()), size_t(stride), 4),
                 expected);
    }
};

QTEST_APPLESS_MAIN(tst_RZ_ZoomBands)
#include "tst_rzzoombands.moc"
