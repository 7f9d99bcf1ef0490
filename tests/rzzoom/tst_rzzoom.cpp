/*
 * Feeds images row by row through RZ_Zoom and compares the output with results computed here in
 * exact integer arithmetic. Images are held as one 32-bit value per channel, and packRow and
 * unpackRow translate them to and from the packed rows of a layout, so one test body serves many
 * depths. The shared path is scale, which opens the scaler, drains it after each row and returns a
 * Run whose error must be looked at before its samples. The last tests call the scaler directly to
 * pin its answers: 0 for success, 2 for refused arguments, 3 for a call out of order.
 */
#include "RZ_Zoom.h"

#include <QtTest>

#include <cstring>
#include <functional>

namespace {

using Samples = std::vector<uint32_t>;

int samplesPerPixel(int bpp) { return RZ_Zoom_SamplePerPixel(bpp); }

// Rows are packed without alignment padding; only bilevel rows are rounded up to a whole byte. 13
// pixels take 2 bytes at 1 bit and 39 bytes at 24 bits.
size_t rowBytes(int bpp, int width)
{
    return bpp == 1 ? size_t(width + 7) / 8 : size_t(width) * size_t(bpp / 8);
}

// One sample per pixel and channel; bilevel pixels are 0 or 255.
QByteArray packRow(int bpp, int width, const uint32_t *samples)
{
    // The zero fill is needed because the bilevel branch only sets bits. Clear pixels and the
    // unused bits at the end of the last byte rely on it.
    QByteArray row(int(rowBytes(bpp, width)), '\0');
    auto *bytes = reinterpret_cast<uint8_t *>(row.data());
    const size_t count = size_t(width) * samplesPerPixel(bpp);
    for (size_t i = 0; i < count; ++i) {
        if (bpp == 1) {
            // The leftmost pixel is the highest bit: pixel 10 goes to byte 1 with mask 0x80 >> 2 =
            // 0x20.
            if (samples[i] >= 128)
                bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
        } else if (RZ_Zoom_BitsPerSample(bpp) == 16) {
            const uint16_t v = uint16_t(samples[i]);
            // 16-bit samples are stored in the byte order of the machine. Copying the two bytes
            // avoids an unaligned access through a cast pointer.
            std::memcpy(bytes + 2 * i, &v, 2);
        } else {
            // The cast keeps the low 8 bits only, so callers must supply values up to 255.
            bytes[i] = uint8_t(samples[i]);
        }
    }
    return row;
}

// The inverse of packRow. A set bilevel pixel comes back as 255, so images made of 0 and 255
// survive the round trip and can be compared directly.
void unpackRow(int bpp, int width, const uint8_t *bytes, uint32_t *samples)
{
    const size_t count = size_t(width) * samplesPerPixel(bpp);
    for (size_t i = 0; i < count; ++i) {
        if (bpp == 1) {
            samples[i] = (bytes[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
        } else if (RZ_Zoom_BitsPerSample(bpp) == 16) {
            uint16_t v;
            std::memcpy(&v, bytes + 2 * i, 2);
            samples[i] = v;
        } else {
            samples[i] = bytes[i];
        }
    }
}

// An empty error means the run completed. After an error, out may be unsized or hold zeros for the
// rows that were not read.
struct Run {
    Samples out;                 // dstWidth x dstHeight x samples per pixel
    QList<int> readyAfterSend;   // readyLines after each caller's Send
    QString error;
};

// Scales an image the way every caller does and checks the calling contract on the way:
// every Send and Read answers 0, exactly dstHeight rows come out, and nothing is written
// past a destination row (guard bytes) nor into its unused trailing bits.
Run scale(int bpp, int srcWidth, int srcHeight, const Samples &src, int dstWidth, int dstHeight)
{
    Run run;
    const int spp = samplesPerPixel(bpp);
    RZ_Zoom zoom;
    const int32_t opened = zoom.Open(dstWidth, dstHeight, srcWidth, srcHeight, bpp, RZ_Zoom_Method_Bilinear);
    if (opened != RZ_Zoom_NoErr) {
        run.error = QString("Open answered %1").arg(opened);
        return run;
    }
    const size_t dstBytes = rowBytes(bpp, dstWidth);
    const int guard = 16;
    // The 16 extra bytes behind the row are the guard area that must keep its fill value after
    // each Read.
    std::vector<uint8_t> dstRow(dstBytes + guard);
    // Sized for the whole destination in advance, so the rowsRead check before each Read also
    // keeps unpackRow inside this buffer.
    run.out.resize(size_t(dstWidth) * dstHeight * spp);
    int rowsRead = 0;
    for (int y = 0; y < srcHeight; ++y) {
        const QByteArray row = packRow(bpp, srcWidth, src.data() + size_t(y) * srcWidth * spp);
        const int32_t sent = zoom.Send(row.constData());
        if (sent != RZ_Zoom_NoErr) {
            run.error = QString("Send of row %1 answered %2").arg(y).arg(sent);
            return run;
        }
        // Noted before the loop below drains the rows, so each entry is the number released by
        // this one Send.
        run.readyAfterSend << zoom.readyLines();
        // Rows have to be drained before the next Send, which is answered with 3 while any are
        // still ready.
        while (zoom.readyLines() > 0) {
            if (rowsRead == dstHeight) {
                run.error = "more rows ready than the destination has";
                return run;
            }
            // Refilled before each Read so that traces of the previous row cannot hide a fault.
            // The lowest bit of 0xA5 is 1, so trailing bits left untouched are noticed for any
            // width that is not a multiple of 8.
            std::fill(dstRow.begin(), dstRow.end(), uint8_t(0xA5));
            const int32_t read = zoom.Read(dstRow.data());
            if (read != RZ_Zoom_NoErr) {
                run.error = QString("Read of row %1 answered %2").arg(rowsRead).arg(read);
                return run;
            }
            for (size_t g = dstBytes; g < dstRow.size(); ++g)
                if (dstRow[g] != 0xA5) {
                    run.error = QString("Read wrote past destination row %1").arg(rowsRead);
                    return run;
                }
            // For a width of 13 the last byte holds 5 pixels, and the mask 0xFF >> 5 = 0x07
            // selects the 3 unused bits.
            if (bpp == 1 && dstWidth % 8 != 0 && (dstRow[dstBytes - 1] & (0xFF >> (dstWidth % 8))) != 0) {
                run.error = QString("trailing bits of row %1 are not 0").arg(rowsRead);
                return run;
            }
            unpackRow(bpp, dstWidth, dstRow.data(), run.out.data() + size_t(rowsRead) * dstWidth * spp);
            ++rowsRead;
        }
    }
    // Only too few rows can be found here; a surplus has already ended the run inside the loop.
    if (rowsRead != dstHeight)
        run.error = QString("%1 rows read, %2 expected").arg(rowsRead).arg(dstHeight);
    return run;
}

const QList<int> kLayouts{1, 8, 16, 24, 32, 48, 64};

uint32_t maxSample(int bpp)
{
    // Bilevel counts as 255 because Samples hold its pixels as 0 or 255, not as 0 or 1.
    return bpp == 1 ? 255 : (RZ_Zoom_BitsPerSample(bpp) == 16 ? 65535 : 255);
}

// Deterministic sample values spread over the whole range of a layout.
uint32_t patternSample(int bpp, int along, int across, int channel)
{
    // Sets every third pixel along the axis. The shift by 3 x across is a multiple of 3, so it
    // leaves the bilevel pattern the same on each line.
    if (bpp == 1)
        return ((along * 5 + across * 3 + channel) % 3 == 0) ? 255 : 0;
    // Starts at 65535 and falls by 9973 per position, wrapping around: 65535, 55562, 45589. The
    // remainder is at most 65535, so the result stays within 16 bits.
    if (RZ_Zoom_BitsPerSample(bpp) == 16)
        return uint32_t(65535 - (9973 * along + 30011 * channel + 4099 * across) % 65536);
    return uint32_t((37 * along + 101 * channel + 53 * across + 200) % 256);
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table for the slot of the
// same name. The two names must stay paired, or QFETCH finds no data.
class tst_RZ_Zoom : public QObject {
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void bilevelEveryPattern_data();
    void bilevelEveryPattern();
    void equalSizesCopy_data();
    void equalSizesCopy();
    void oneColumnSource_data();
    void oneColumnSource();
    void oneRowSource_data();
    void oneRowSource();
    void constantImageStaysConstant_data();
    void constantImageStaysConstant();
    void enlargedRampIsExact_data();
    void enlargedRampIsExact();
    void largeAxesUseExactSums_data();
    void largeAxesUseExactSums();
    void openArguments_data();
    void openArguments();
    void callOrderIsEnforced();
    void failedOpenKeepsFacadeAttached();
    void reopenAfterClose();
};

// The worked results along one axis: destination sample i = sum over p of weights[i][p] x source p,
// divided by divisors[i] and truncated.
struct Example {
    const char *name;
    int from;
    int to;
    // One inner list per destination sample with one weight per source sample, so the sizes must
    // be to and from. In 3->4, destination sample 1 is (1 x source 0 + 2 x source 1) / 3.
    QList<QList<int>> weights;
    // Each divisor is the sum of its weight list, such as 6 + 4 = 10 for the second sample of
    // 10->8.
    QList<int> divisors;
    // One entry per source row, adding up to the destination height. For 2->3 the first row
    // releases nothing and the second all three.
    QList<int> readyAfterSend; // along the vertical axis; empty when not given
};

static const QList<Example> &examples()
{
    // The enlarging weights follow from the position i x (N - 1) / (n - 1). In 3->4, sample 1 sits
    // at 2/3, which gives source 0 one third and source 1 two thirds.
    static const QList<Example> list{
        {"3->2", 3, 2, {{2, 1, 0}, {0, 1, 2}}, {3, 3}, {}},
        {"4->3", 4, 3, {{3, 0, 0, 0}, {0, 2, 2, 0}, {0, 0, 1, 3}}, {3, 4, 4}, {}},
        {"4->2", 4, 2, {{2, 2, 0, 0}, {0, 0, 2, 2}}, {4, 4}, {}},
        {"7->3", 7, 3, {{3, 3, 0, 0, 0, 0, 0}, {0, 0, 2, 3, 2, 0, 0}, {0, 0, 0, 0, 1, 3, 3}}, {6, 7, 7}, {}},
        {"2->3", 2, 3, {{1, 0}, {1, 1}, {0, 1}}, {1, 2, 1}, {0, 3}},
        {"3->4", 3, 4, {{3, 0, 0}, {1, 2, 0}, {0, 2, 1}, {0, 0, 3}}, {3, 3, 3, 3}, {0, 2, 2}},
        // Worked by hand from the shaping rule: coverages 2, 4 and 6 of 8 weigh 1, 4 and 7.
        {"10->8", 10, 8,
         {{8, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 6, 4, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 4, 7, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 2, 8, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 8, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 6, 4, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 4, 7, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 8}},
         {9, 10, 11, 10, 9, 10, 11, 10}, {}},
    };
    return list;
}

// Builds source and expected images for one example along one axis; the other axis has two
// lines of different samples and keeps its size.
static void buildExample(const Example &ex, int bpp, bool vertical,
                         const std::function<uint32_t(int along, int across, int channel)> &value,
                         Samples &src, Samples &expected, int &srcW, int &srcH, int &dstW, int &dstH)
{
    const int spp = samplesPerPixel(bpp);
    // Two lines are the least that can show samples of one line leaking into the other.
    const int across = 2;
    srcW = vertical ? across : ex.from;
    srcH = vertical ? ex.from : across;
    dstW = vertical ? across : ex.to;
    dstH = vertical ? ex.to : across;
    src.assign(size_t(srcW) * srcH * spp, 0);
    expected.assign(size_t(dstW) * dstH * spp, 0);
    // The width is a parameter because the source and destination images share this helper but may
    // differ in row length.
    auto at = [spp](Samples &s, int width, int x, int y, int c) -> uint32_t & {
        return s[(size_t(y) * width + x) * spp + c];
    };
    for (int o = 0; o < across; ++o)
        for (int p = 0; p < ex.from; ++p)
            for (int c = 0; c < spp; ++c)
                at(src, srcW, vertical ? o : p, vertical ? p : o, c) = value(p, o, c);
    for (int o = 0; o < across; ++o)
        for (int i = 0; i < ex.to; ++i)
            for (int c = 0; c < spp; ++c) {
                // Uses 64 bits so that the reference value cannot overflow before the division.
                uint64_t sum = 0;
                for (int p = 0; p < ex.from; ++p)
                    sum += uint64_t(ex.weights[i][p]) * value(p, o, c);
                // Integer division truncates. In 3->2 with 8-bit sources 200, 237 and 18, the
                // results are 637 / 3 = 212 and 273 / 3 = 91.
                uint32_t v = uint32_t(sum / uint64_t(ex.divisors[i]));
                // The threshold is applied after truncation: the middle sample of 2->3 between a
                // set and a clear pixel is 255 / 2 = 127 and therefore clear.
                if (bpp == 1)
                    v = v >= 128 ? 255 : 0;
                at(expected, dstW, vertical ? o : i, vertical ? i : o, c) = v;
            }
}

void tst_RZ_Zoom::workedExamples_data()
{
    QTest::addColumn<int>("example");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("vertical");
    // Crosses 7 examples, 7 layouts and 2 directions into 98 rows. The table stores the index into
    // examples(), and the test looks the entry up again.
    for (int e = 0; e < examples().size(); ++e)
        for (int bpp : kLayouts)
            for (bool vertical : {false, true})
                QTest::addRow("%s %s %dbpp", examples()[e].name, vertical ? "vert" : "horz", bpp)
                    << e << bpp << vertical;
}

void tst_RZ_Zoom::workedExamples()
{
    QFETCH(int, example);
    QFETCH(int, bpp);
    QFETCH(bool, vertical);
    const Example &ex = examples()[example];
    Samples src, expected;
    int srcW, srcH, dstW, dstH;
    buildExample(ex, bpp, vertical,
                 [bpp](int along, int across, int channel) { return patternSample(bpp, along, across, channel); },
                 src, expected, srcW, srcH, dstW, dstH);
    const Run run = scale(bpp, srcW, srcH, src, dstW, dstH);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.out, expected);
    // The listed counts describe the vertical axis only. In a horizontal run the height stays 2,
    // so they would not apply.
    if (vertical && !ex.readyAfterSend.isEmpty())
        QCOMPARE(run.readyAfterSend, ex.readyAfterSend);
}

// Bilevel pixels go through the same weights as 8-bit samples of 0 and 255 and are set from 128 on;
// every pattern of set and clear source pixels is tried.
void tst_RZ_Zoom::bilevelEveryPattern_data()
{
    // Negative numbers are not indexes into examples(). They choose one of the single-row sources
    // built inside the test, for which the vertical column is not used.
    QTest::addColumn<int>("example");
    QTest::addColumn<bool>("vertical");
    for (int e = 0; e < examples().size(); ++e)
        for (bool vertical : {false, true})
            QTest::addRow("%s %s", examples()[e].name, vertical ? "vert" : "horz") << e << vertical;
    // (255 + 0) / 2 = 127 is clear; three set pixels of four give 191, set.
    QTest::newRow("2->1 gives 127, clear") << -1 << false;
    QTest::newRow("4->1 three set, set") << -2 << false;
    // 255 -> 1 weighs every pixel 1 of 255: 128 set pixels give exactly 128, 127 give 127.
    QTest::newRow("255->1 128 set, set") << -3 << false;
    QTest::newRow("255->1 127 set, clear") << -4 << false;
}

void tst_RZ_Zoom::bilevelEveryPattern()
{
    QFETCH(int, example);
    QFETCH(bool, vertical);
    if (example < 0) {
        Samples src;
        uint32_t expected = 0;
        switch (example) {
        case -1: src = {255, 0}; expected = 0; break;
        case -2: src = {255, 255, 0, 255}; expected = 255; break;
        default:
            src.assign(255, 0);
            // The set pixels form one block from 100 up to, but not including, 228 or 227, which
            // is 128 or 127 pixels of the 255.
            std::fill(src.begin() + 100, src.begin() + (example == -3 ? 228 : 227), 255u);
            expected = example == -3 ? 255 : 0;
            break;
        }
        const Run run = scale(1, int(src.size()), 1, src, 1, 1);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.out, Samples{expected});
        return;
    }
    const Example &ex = examples()[example];
    // Bit p of pattern is source pixel p, so the 10->8 example alone runs 1024 images per
    // direction.
    for (int pattern = 0; pattern < (1 << ex.from); ++pattern) {
        Samples src, expected;
        int srcW, srcH, dstW, dstH;
        buildExample(ex, 1, vertical,
                     [pattern](int along, int across, int) {
                         const bool set = ((pattern >> along) & 1) != (across == 1);
                         return set ? 255u : 0u;
                     },
                     src, expected, srcW, srcH, dstW, dstH);
        const Run run = scale(1, srcW, srcH, src, dstW, dstH);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        // Prints the pattern in binary; its rightmost digit is source pixel 0.
        QVERIFY2(run.out == expected, qPrintable(QString("pattern %1").arg(pattern, 0, 2)));
    }
}

void tst_RZ_Zoom::equalSizesCopy_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (int bpp : kLayouts) {
        // A width of 13 leaves 3 unused bits in a bilevel row, so the copy is also checked on a
        // partly filled byte.
        QTest::addRow("%dbpp 13x9", bpp) << bpp << 13 << 9;
        // With one destination sample, n - 1 is 0, so the position formula for enlarging has no
        // valid divisor here.
        QTest::addRow("%dbpp 1x1", bpp) << bpp << 1 << 1;
    }
}

void tst_RZ_Zoom::equalSizesCopy()
{
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, height);
    const int spp = samplesPerPixel(bpp);
    Samples src(size_t(width) * height * spp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < spp; ++c)
                src[(size_t(y) * width + x) * spp + c] = patternSample(bpp, x, y, c);
    const Run run = scale(bpp, width, height, src, width, height);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.out, src);
}

void tst_RZ_Zoom::oneColumnSource_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("dstWidth");
    // With a single source column there is no neighbour to blend with, so each row must repeat its
    // pixel. Nine columns make a bilevel row spill into a second byte.
    for (int bpp : kLayouts)
        QTest::addRow("%dbpp to 9", bpp) << bpp << 9;
}

void tst_RZ_Zoom::oneColumnSource()
{
    QFETCH(int, bpp);
    QFETCH(int, dstWidth);
    const int spp = samplesPerPixel(bpp);
    const int height = 4;
    Samples src(size_t(height) * spp);
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < spp; ++c)
            src[size_t(y) * spp + c] = patternSample(bpp, y, 1, c);
    // The height is kept, so each source row yields one output row and can be compared with its
    // own pixel.
    const Run run = scale(bpp, 1, height, src, dstWidth, height);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < dstWidth; ++x)
            for (int c = 0; c < spp; ++c)
                QCOMPARE(run.out[(size_t(y) * dstWidth + x) * spp + c], src[size_t(y) * spp + c]);
}

void tst_RZ_Zoom::oneRowSource_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("srcWidth");
    QTest::addColumn<int>("dstWidth");
    QTest::addColumn<int>("dstHeight");
    // One size pair reduces across and the other enlarges across, while both repeat the single row
    // downwards.
    for (int bpp : {1, 8, 24, 48}) {
        QTest::addRow("%dbpp 9 wide to 4x6", bpp) << bpp << 9 << 4 << 6;
        QTest::addRow("%dbpp 4 wide to 11x3", bpp) << bpp << 4 << 11 << 3;
    }
}

void tst_RZ_Zoom::oneRowSource()
{
    QFETCH(int, bpp);
    QFETCH(int, srcWidth);
    QFETCH(int, dstWidth);
    QFETCH(int, dstHeight);
    const int spp = samplesPerPixel(bpp);
    Samples src(size_t(srcWidth) * spp);
    for (int x = 0; x < srcWidth; ++x)
        for (int c = 0; c < spp; ++c)
            src[size_t(x) * spp + c] = patternSample(bpp, x, 0, c);
    // The one-row result serves as the reference, so this test isolates vertical repetition and
    // does not depend on how the row was scaled across.
    const Run oneRow = scale(bpp, srcWidth, 1, src, dstWidth, 1);
    QVERIFY2(oneRow.error.isEmpty(), qPrintable(oneRow.error));
    const Run run = scale(bpp, srcWidth, 1, src, dstWidth, dstHeight);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // The only Send must release the full destination height at once, since no further source row
    // will come.
    QCOMPARE(run.readyAfterSend, QList<int>{dstHeight});
    const size_t rowSamples = size_t(dstWidth) * spp;
    for (int y = 0; y < dstHeight; ++y)
        QVERIFY(std::equal(oneRow.out.begin(), oneRow.out.end(), run.out.begin() + y * rowSamples));
}

// Every weight set sums to its divisor, so a flat image stays flat for any pair of sizes, and the
// streaming contract (rows ready, rows read) holds for ratios far from the worked examples.
void tst_RZ_Zoom::constantImageStaysConstant_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QSize>("src");
    QTest::addColumn<QSize>("dst");
    // Ten size pairs, which with seven layouts give 70 rows. They include mixed directions,
    // single-pixel results and single-column sources.
    const struct { QSize src, dst; } sizes[] = {
        {{2480, 24}, {212, 3}},   // thumbnail ratio across a row
        {{24, 3508}, {3, 300}},   // thumbnail ratio down a page
        {{31, 29}, {11, 7}},
        {{7, 5}, {23, 17}},
        {{100, 9}, {33, 40}},     // reduce across, enlarge down
        {{9, 100}, {40, 33}},     // enlarge across, reduce down
        {{64, 64}, {1, 1}},
        {{1, 9}, {5, 2}},
        {{333, 77}, {332, 76}},   // ratios just below 1
        {{3, 2}, {1000, 701}},
    };
    for (int bpp : kLayouts)
        for (const auto &s : sizes)
            QTest::addRow("%dbpp %dx%d to %dx%d", bpp, s.src.width(), s.src.height(), s.dst.width(),
                          s.dst.height())
                << bpp << s.src << s.dst;
}

void tst_RZ_Zoom::constantImageStaysConstant()
{
    QFETCH(int, bpp);
    QFETCH(QSize, src);
    QFETCH(QSize, dst);
    // Other depths stay 5 below the top, 250 or 65530, so that a sum that comes out too large is
    // not hidden by the limit of the type. Bilevel can only hold 0 or 255.
    const uint32_t value = bpp == 1 ? 255 : maxSample(bpp) - 5;
    const Samples image(size_t(src.width()) * src.height() * samplesPerPixel(bpp), value);
    const Run run = scale(bpp, src.width(), src.height(), image, dst.width(), dst.height());
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.out, Samples(size_t(dst.width()) * dst.height() * samplesPerPixel(bpp), value));
}

// Enlarged sample i sits at source position i x (N - 1) / (n - 1), so a ramp of step s gives
// exactly floor(s x i x (N - 1) / (n - 1)).
void tst_RZ_Zoom::enlargedRampIsExact_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    for (int bpp : {8, 16, 24, 64})
        for (bool vertical : {false, true}) {
            QTest::addRow("%dbpp %s 7->20", bpp, vertical ? "vert" : "horz") << bpp << vertical << 7 << 20;
            QTest::addRow("%dbpp %s 6->6001", bpp, vertical ? "vert" : "horz") << bpp << vertical << 6 << 6001;
        }
}

void tst_RZ_Zoom::enlargedRampIsExact()
{
    QFETCH(int, bpp);
    QFETCH(bool, vertical);
    QFETCH(int, from);
    QFETCH(int, to);
    const int spp = samplesPerPixel(bpp);
    // Subtracting spp leaves room for the channel offset. For 8 bits and 7 sources the step is 254
    // / 6 = 42, so the last source sample is 252.
    const uint64_t step = (maxSample(bpp) - spp) / uint64_t(from - 1);
    auto value = [&](int p, int c) { return uint32_t(step * p + c); };
    const int srcW = vertical ? 1 : from, srcH = vertical ? from : 1;
    const int dstW = vertical ? 1 : to, dstH = vertical ? to : 1;
    Samples src(size_t(from) * spp);
    for (int p = 0; p < from; ++p)
        for (int c = 0; c < spp; ++c)
            src[size_t(p) * spp + c] = value(p, c);
    const Run run = scale(bpp, srcW, srcH, src, dstW, dstH);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    for (int i = 0; i < to; ++i)
        for (int c = 0; c < spp; ++c) {
            // The channel number is a whole offset, so adding it after the division gives the same
            // floor. For 7->20 with step 42, sample 1 of channel 0 is 42 x 6 / 19 = 13.
            const uint64_t expected = (step * uint64_t(i) * uint64_t(from - 1)) / uint64_t(to - 1) + c;
            QCOMPARE(uint64_t(run.out[size_t(i) * spp + c]), expected);
        }
}

// Axes whose sums could pass 32 bits must still give exact integer results with truncation:
// 16-bit samples over 70000 positions (70000 x 65535 does not fit), and the 65536 -> 1 reduction,
// whose divisor is 65536.
void tst_RZ_Zoom::largeAxesUseExactSums_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    for (bool vertical : {false, true}) {
        const char *axis = vertical ? "vert" : "horz";
        QTest::addRow("16bpp %s 70000->1", axis) << 16 << vertical << 70000 << 1;
        QTest::addRow("16bpp %s 2->70000", axis) << 16 << vertical << 2 << 70000;
        QTest::addRow("48bpp %s 70000->1", axis) << 48 << vertical << 70000 << 1;
        // The sum itself is small enough for 32 bits; the point is the divisor 65536, one more
        // than an unsigned 16-bit value can hold.
        QTest::addRow("8bpp %s 65536->1", axis) << 8 << vertical << 65536 << 1;
    }
}

void tst_RZ_Zoom::largeAxesUseExactSums()
{
    QFETCH(int, bpp);
    QFETCH(bool, vertical);
    QFETCH(int, from);
    QFETCH(int, to);
    const int spp = samplesPerPixel(bpp);
    const uint32_t top = maxSample(bpp);
    auto value = [&](int p, int c) -> uint32_t {
        // The two-source rows are all 16-bit, so top - 500 - c cannot fall below zero. The small
        // difference makes about 140 neighbouring outputs share a value, which tests where each
        // change falls.
        if (from == 2)
            return p == 0 ? top - uint32_t(c) : top - 500 - uint32_t(c);
        // Keeps samples near the top so that long sums become large. For 8 bits the last remainder
        // limits the drop to 126, which keeps the values at 129 or more.
        return top - uint32_t((p * 7 + c) % 1000 % (top / 2));
    };
    Samples src(size_t(from) * spp);
    for (int p = 0; p < from; ++p)
        for (int c = 0; c < spp; ++c)
            src[size_t(p) * spp + c] = value(p, c);
    const Run run = scale(bpp, vertical ? 1 : from, vertical ? from : 1, src, vertical ? 1 : to,
                          vertical ? to : 1);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    for (int c = 0; c < spp; ++c) {
        if (to == 1) {
            // One destination sample over N sources: every weight is 1, the divisor N.
            uint64_t sum = 0;
            for (int p = 0; p < from; ++p)
                sum += value(p, c);
            QCOMPARE(uint64_t(run.out[size_t(c)]), sum / uint64_t(from));
        } else {
            const uint64_t d = uint64_t(to - 1);
            for (int i = 0; i < to; ++i) {
                // Blends the two sources by position over d = 69999 in 64 bits, since 65535 x
                // 69999 does not fit in 32. In channel 0, sample 139 truncates to 65534 and sample
                // 140 to 65533.
                const uint64_t expected = (uint64_t(value(0, c)) * (d - i) + uint64_t(value(1, c)) * i) / d;
                if (uint64_t(run.out[size_t(i) * spp + c]) != expected)
                    QFAIL(qPrintable(QString("sample %1 channel %2: %3, expected %4")
                                         .arg(i).arg(c).arg(run.out[size_t(i) * spp + c]).arg(expected)));
            }
        }
    }
}

void tst_RZ_Zoom::openArguments_data()
{
    QTest::addColumn<int>("dstWidth");
    QTest::addColumn<int>("dstHeight");
    QTest::addColumn<int>("srcWidth");
    QTest::addColumn<int>("srcHeight");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("expected");
    for (int bpp : kLayouts)
        QTest::addRow("%dbpp", bpp) << 40 << 30 << 20 << 60 << bpp << 2 << 0;
    QTest::newRow("12 bits per pixel") << 10 << 10 << 20 << 20 << 12 << 2 << 2;
    QTest::newRow("0 bits per pixel") << 10 << 10 << 20 << 20 << 0 << 2 << 2;
    QTest::newRow("zero destination width") << 0 << 10 << 20 << 20 << 8 << 2 << 2;
    QTest::newRow("zero destination height") << 10 << 0 << 20 << 20 << 8 << 2 << 2;
    QTest::newRow("zero source width") << 10 << 10 << 0 << 20 << 8 << 2 << 2;
    QTest::newRow("zero source height") << 10 << 10 << 20 << 0 << 8 << 2 << 2;
    QTest::newRow("negative source width") << 10 << 10 << -20 << 20 << 8 << 2 << 2;
    QTest::newRow("negative destination height") << 10 << -10 << 20 << 20 << 8 << 2 << 2;
    // This row and the next mark the edge for method 0 on 8-bit enlargements: a source 6 wide and
    // 6 high is refused, while one 5 wide is accepted.
    QTest::newRow("method 0 enlarging 6x6") << 12 << 12 << 6 << 6 << 8 << 0 << 2;
    QTest::newRow("method 0 enlarging 5 wide becomes 2") << 12 << 12 << 5 << 6 << 8 << 0 << 0;
    QTest::newRow("method 0 reducing becomes 2") << 3 << 12 << 20 << 6 << 24 << 0 << 0;
    QTest::newRow("method 0 bilevel becomes 2") << 40 << 40 << 20 << 20 << 1 << 0 << 0;
    // Reducing one axis is enough for acceptance: the width grows from 20 to 40, but the height
    // shrinks from 20 to 4.
    QTest::newRow("method 1 reducing becomes 2") << 40 << 4 << 20 << 20 << 24 << 1 << 0;
    QTest::newRow("method 1 enlarging is refused") << 40 << 40 << 20 << 20 << 24 << 1 << 2;
    QTest::newRow("method 1 small source is refused") << 40 << 40 << 3 << 3 << 24 << 1 << 2;
    QTest::newRow("unknown method 7 enlarging") << 40 << 40 << 20 << 20 << 8 << 7 << 2;
    // Together with the row above, this expects a reduction to be accepted even with an unknown
    // method number, which is refused when enlarging.
    QTest::newRow("unknown method 7 reducing becomes 2") << 4 << 4 << 20 << 20 << 8 << 7 << 0;
}

void tst_RZ_Zoom::openArguments()
{
    QFETCH(int, dstWidth);
    QFETCH(int, dstHeight);
    QFETCH(int, srcWidth);
    QFETCH(int, srcHeight);
    QFETCH(int, bpp);
    QFETCH(int, method);
    QFETCH(int, expected);
    RZ_Zoom zoom;
    QCOMPARE(zoom.Open(dstWidth, dstHeight, srcWidth, srcHeight, bpp, method), expected);
    // Holds after both outcomes, since no source row has been sent yet.
    QCOMPARE(zoom.readyLines(), 0);
    if (expected != 0) {
        // 64 bytes cover the longest source row among the refused cases, 20 pixels at 24 bits = 60
        // bytes.
        const QByteArray row(64, '\0');
        QCOMPARE(zoom.Send(row.constData()), 3);
    }
}

void tst_RZ_Zoom::callOrderIsEnforced()
{
    QByteArray row(16, '\x40');
    QByteArray out(16, '\0');
    RZ_Zoom zoom;
    QCOMPARE(zoom.Send(row.constData()), 3); // closed
    QCOMPARE(zoom.Read(out.data()), 3);
    // A null pointer is answered before the state is looked at, so even a closed scaler gives 2
    // instead of 3.
    QCOMPARE(zoom.Read(nullptr), 2);
    QCOMPARE(zoom.readyLines(), 0);

    QCOMPARE(zoom.Open(2, 3, 2, 2, 8, RZ_Zoom_Method_Bilinear), 0);
    QCOMPARE(zoom.Open(2, 3, 2, 2, 8, RZ_Zoom_Method_Bilinear), 3); // already open
    // A refused null row does not count as sent: both source rows are still accepted afterwards.
    QCOMPARE(zoom.Send(nullptr), 2);
    QCOMPARE(zoom.Send(row.constData()), 0);
    QCOMPARE(zoom.readyLines(), 0);
    QCOMPARE(zoom.Read(out.data()), 3); // nothing ready
    QCOMPARE(zoom.Send(row.constData()), 0);
    // Two rows enlarged to three release nothing after the first Send and all three after the
    // second.
    QCOMPARE(zoom.readyLines(), 3);
    QCOMPARE(zoom.Send(row.constData()), 3); // ready rows not read yet
    QCOMPARE(zoom.Read(nullptr), 2);
    // Neither the refused Send nor the null Read may use up a waiting row.
    QCOMPARE(zoom.readyLines(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(zoom.Read(out.data()), 0);
    QCOMPARE(zoom.readyLines(), 0);
    QCOMPARE(zoom.Read(out.data()), 3);
    // Every source row is in; one more would run past the row table.
    QCOMPARE(zoom.Send(row.constData()), 3);

    // The same for a reduction, whose last row never leaves a repeat behind.
    RZ_Zoom reducer;
    QCOMPARE(reducer.Open(2, 3, 2, 7, 8, RZ_Zoom_Method_Bilinear), 0);
    int reads = 0;
    for (int y = 0; y < 7; ++y) {
        QCOMPARE(reducer.Send(row.constData()), 0);
        while (reducer.readyLines() > 0) {
            QCOMPARE(reducer.Read(out.data()), 0);
            ++reads;
        }
    }
    QCOMPARE(reads, 3);
    QCOMPARE(reducer.Send(row.constData()), 3);
    QCOMPARE(reducer.Read(out.data()), 3);
}

void tst_RZ_Zoom::failedOpenKeepsFacadeAttached()
{
    RZ_Zoom zoom;
    QCOMPARE(zoom.Open(10, 10, 20, 20, 12, RZ_Zoom_Method_Bilinear), 2);
    // The arguments are valid this time, but the failed Open still occupies the object, so the
    // answer is 3 until Close has been called.
    QCOMPARE(zoom.Open(10, 10, 20, 20, 8, RZ_Zoom_Method_Bilinear), 3);
    const QByteArray row(20, '\0');
    QCOMPARE(zoom.Send(row.constData()), 3);
    QCOMPARE(zoom.Close(), 0);
    QCOMPARE(zoom.Open(10, 10, 20, 20, 8, RZ_Zoom_Method_Bilinear), 0);
}

void tst_RZ_Zoom::reopenAfterClose()
{
    RZ_Zoom zoom;
    QByteArray out(64, '\0');
    QCOMPARE(zoom.Open(5, 5, 2, 2, 8, RZ_Zoom_Method_Bilinear), 0);
    // The explicit length is needed because the first byte is zero and would end the string at
    // once.
    const QByteArray first("\x00\xff", 2);
    QCOMPARE(zoom.Send(first.constData()), 0);
    // Closes in the middle of an image, with one of two source rows sent, so there is unfinished
    // state to discard.
    QCOMPARE(zoom.Close(), 0);
    QCOMPARE(zoom.readyLines(), 0);

    // Reopened with other sizes, nothing of the first run is left over.
    QCOMPARE(zoom.Open(1, 1, 4, 1, 24, RZ_Zoom_Method_Bilinear), 0);
    // Four equal pixels of three bytes each. Whatever the weights, their average is the pixel
    // itself, so leftovers from the first run would show in the result.
    const QByteArray row("\x10\x20\x30\x10\x20\x30\x10\x20\x30\x10\x20\x30", 12);
    QCOMPARE(zoom.Send(row.constData()), 0);
    QCOMPARE(zoom.readyLines(), 1);
    QCOMPARE(zoom.Read(out.data()), 0);
    // Only the first 3 bytes belong to the one-pixel row; the comparison also fixes the order of
    // the channels.
    QCOMPARE(out.left(3), QByteArray("\x10\x20\x30", 3));
}

// Runs without an application object, which is enough because these tests use no event loop.
QTEST_APPLESS_MAIN(tst_RZ_Zoom)
#include "tst_rzzoom.moc"
