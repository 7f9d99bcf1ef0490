// The SANE source's parts on their own: SANE lines turned into the application's rows, the
// read loop against backends that split, stall or fail, the judgement of blank pages, the
// nearest value an option allows, the mode, feeder and button names backends use, and the
// choice of the data source.
#include "BlankPageJudge.h"
#include "DataSourceChoice.h"
#include "SaneFrames.h"
#include "SaneOptions.h"
#include "TwainTypes.h"

#include <QRect>
#include <QTest>

#include <cstring>

// Feeds hand-made SANE parameters, options, descriptors and byte streams to the frame, option,
// blank-page and data-source code and compares each result with a literal expectation, so no
// scanner is involved. The helpers in the unnamed namespace build the inputs. Slots whose name
// ends in _data fill a table, and Qt Test runs the slot of the same name once for each row, which
// fetches its columns by name and type. The slots share no members. The one state outside them is
// the environment variable that dataSourceChoice sets and clears.
Q_DECLARE_METATYPE(SANE_Frame)

namespace {

// The line's byte count is passed apart from the pixel count so that a row can describe a line
// with padding after its last pixel. The fields not set here stay zero.
SANE_Parameters params(SANE_Frame format, int depth, int pixels, int bytesPerLine)
{
    SANE_Parameters p{};
    p.format = format;
    p.last_frame = SANE_TRUE;
    p.depth = depth;
    p.pixels_per_line = pixels;
    p.bytes_per_line = bytesPerLine;
    p.lines = 2;
    return p;
}

// A quant of 0 stands for a range without steps, as in SANE itself. The size of one word makes it
// an option with a single value, not an array.
SaneOption rangeOption(SANE_Value_Type type, double min, double max, double quant)
{
    SaneOption o;
    o.type = type;
    o.constraint = SANE_CONSTRAINT_RANGE;
    o.min = min;
    o.max = max;
    o.quant = quant;
    o.size = sizeof(SANE_Word);
    return o;
}

// The cast keeps the low eight bits, so values from 0x80 up keep their bit pattern even where char
// is signed.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

// The samples are laid down in the machine's own byte order, which is how SANE delivers 16-bit
// data. 0x1234 becomes 34 12 on a little-endian machine, so a conversion that just took each first
// byte would give 0x34 there and fail.
QByteArray samples16(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v) {
        const quint16 s = quint16(x);
        b.append(reinterpret_cast<const char*>(&s), 2);
    }
    return b;
}

// A page of width x height in the application's rows at bpp bits a pixel: paper with the
// marks in ink (colours 0xRRGGBB; grey and one bit take the red part, one bit black below
// the middle).
QByteArray pageRows(int bpp, int width, int height, quint32 paper, quint32 ink, const QList<QRect>& marks)
{
    // One-bit rows are rounded up to whole bytes, so 10 pixels take 2 bytes and 400 take 50. The 8
    // and 24 bit rows have no padding: 400 pixels take 400 and 1200 bytes.
    const int R = bpp == 1 ? (width + 7) / 8 : bpp / 8 * width;
    // The zero fill matters at one bit: zero is black there, and the loop below only ever sets
    // bits for white.
    QByteArray rows(R * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            quint32 c = paper;
            for (const QRect& m : marks)
                if (m.contains(x, y))
                    c = ink;
            const auto red = uchar(c >> 16), green = uchar(c >> 8), blue = uchar(c);
            uchar* row = reinterpret_cast<uchar*>(rows.data()) + y * R;
            if (bpp == 24) {
                row[3 * x] = red;
                row[3 * x + 1] = green;
                row[3 * x + 2] = blue;
            } else if (bpp == 8) {
                row[x] = red;
            } else if (red >= 128) {
                // The leftmost pixel is the highest bit. For x = 10 the byte is 1 and the mask is
                // 0x80 >> 2 = 0x20.
                row[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
    return rows;
}

QList<QRect> specks()
{
    // Dust: dots of a quarter millimetre at 100 dpi, one in every patch or so.
    QList<QRect> r;
    // This makes 12 rows of 9 dots, 108 dots of 4 pixels or 432 black pixels in all. That is
    // twelve times the ink of the 36-pixel letter in the table below, so a judge that merely added
    // up the dark pixels could not pass both kinds of row.
    for (int y = 20; y < 480; y += 40)
        for (int x = 20; x < 380; x += 40)
            r << QRect(x, y, 2, 2);
    return r;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared
// here. A test and its table are tied by name alone, so the two must be renamed together.
class TestSaneParts : public QObject {
    Q_OBJECT

private slots:
    void lineBecomesRow_data();
    void lineBecomesRow();
    void readLoopGathersWholeLines_data();
    void readLoopGathersWholeLines();
    void readLoopCutsOffABackendThatGivesNothing();
    void readLoopEndsOnTheFirstError();
    void blankPageIsJudgedOnItsInk_data();
    void blankPageIsJudgedOnItsInk();
    void nearestAllowedValue_data();
    void nearestAllowedValue();
    void modeForPixelType_data();
    void modeForPixelType();
    void sourceForFeeding_data();
    void sourceForFeeding();
    void sensorsBecomeButtonBits();
    void backendTextIsTakenAsText();
    void dataSourceChoice_data();
    void dataSourceChoice();
    void dataSourceOrder_data();
    void dataSourceOrder();
};

// Each row gives one line as a backend sends it and the row expected from it. The column names and
// types must match the QFETCH calls of the test, or the fetch fails at run time.
void TestSaneParts::lineBecomesRow_data()
{
    QTest::addColumn<SANE_Frame>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QByteArray>("row");

    // SANE's line-art has 1 for black; the application's 1 is white.
    QTest::newRow("line-art inverted") << SANE_FRAME_GRAY << 1 << 10 << bytes({0xF0, 0x40}) << 1
                                       << bytes({0x0F, 0xBF});
    // Unlike line-art, grey keeps its sense: the bytes pass through unchanged.
    QTest::newRow("grey 8") << SANE_FRAME_GRAY << 8 << 3 << bytes({1, 2, 3}) << 8 << bytes({1, 2, 3});
    // The low byte is cut off, not rounded in: 0x1234 gives 0x12 and 0xFF01 gives 0xFF.
    QTest::newRow("grey 16: the high byte") << SANE_FRAME_GRAY << 16 << 2 << samples16({0x1234, 0xFF01}) << 8
                                            << bytes({0x12, 0xFF});
    QTest::newRow("colour 8") << SANE_FRAME_RGB << 8 << 1 << bytes({9, 8, 7}) << 24 << bytes({9, 8, 7});
    QTest::newRow("colour 16") << SANE_FRAME_RGB << 16 << 1 << samples16({0x0100, 0x8000, 0xFFFF}) << 24
                               << bytes({0x01, 0x80, 0xFF});
    // The line has 4 bytes for 2 pixels, so the row must be sized from the pixels and not from
    // bytes_per_line.
    QTest::newRow("padding past the pixels dropped") << SANE_FRAME_GRAY << 8 << 2 << bytes({5, 6, 0xEE, 0xEE}) << 8
                                                      << bytes({5, 6});
}

void TestSaneParts::lineBecomesRow()
{
    QFETCH(SANE_Frame, format);
    QFETCH(int, depth);
    QFETCH(int, pixels);
    QFETCH(QByteArray, line);
    QFETCH(int, bpp);
    QFETCH(QByteArray, row);
    // The length of the line given is also its bytes_per_line, which is how the padded row comes
    // to have more bytes than pixels.
    const SANE_Parameters p = params(format, depth, pixels, line.size());
    PageFormat f;
    QString why;
    // The format must be worked out first, since both the size of the output buffer and the
    // conversion depend on it.
    QVERIFY2(saneframes::formatOf(p, &f, &why), qPrintable(why));
    QCOMPARE(f.bitsPerPixel, bpp);
    QCOMPARE(f.bytesPerRow, row.size());
    // The filler 0x55 occurs in none of the expected rows, so a byte that the conversion leaves
    // unwritten shows up as a difference.
    QByteArray out(f.bytesPerRow, '\x55');
    saneframes::convertLine(p, f, reinterpret_cast<const unsigned char*>(line.constData()),
                            reinterpret_cast<unsigned char*>(out.data()));
    QCOMPARE(out, row);
}

void TestSaneParts::readLoopGathersWholeLines_data()
{
    QTest::addColumn<QList<int>>("splits");
    QTest::newRow("a byte at a time") << QList<int>{1};
    // The four sizes add up to 21 bytes, three lines of 7, but the pieces end inside lines: after
    // 5 bytes the next 3 finish the first line and begin the second.
    QTest::newRow("splits across lines") << QList<int>{5, 3, 11, 2};
    // Larger than the whole data, so only the reader's buffer and the bytes left limit a read.
    QTest::newRow("all at once") << QList<int>{1 << 20};
}

void TestSaneParts::readLoopGathersWholeLines()
{
    QFETCH(QList<int>, splits);
    QByteArray data;
    // The 42 bytes all differ, so a byte lost, repeated or moved changes the comparison at the
    // end.
    for (int i = 0; i < 7 * 6; ++i)
        data.append(char(i));
    int at = 0, call = 0;
    auto read = [&](SANE_Byte* buf, SANE_Int max, SANE_Int* len) {
        // The end is told in a call of its own with no data, after the last bytes have been given
        // with a good status.
        if (at >= data.size()) {
            *len = 0;
            return SANE_STATUS_EOF;
        }
        // A read never gives more than the caller's buffer holds or the data has left. The split
        // sizes are taken in turn and start over when the list is used up.
        const int n = std::min({int(max), int(data.size()) - at, splits.at(call++ % splits.size())});
        std::memcpy(buf, data.constData() + at, std::size_t(n));
        at += n;
        *len = n;
        return SANE_STATUS_GOOD;
    };
    QByteArray lines;
    int count = 0;
    // The second argument is the length of a line. The null at the end means that there is no
    // cancel check.
    const SANE_Status st = saneframes::readFrame(
        read, 7,
        [&](const unsigned char* l) {
            lines.append(reinterpret_cast<const char*>(l), 7);
            ++count;
            return true;
        },
        nullptr);
    // A frame that ends normally is reported as SANE_STATUS_EOF, not as SANE_STATUS_GOOD.
    QCOMPARE(st, SANE_STATUS_EOF);
    QCOMPARE(count, 6);
    QCOMPARE(lines, data);
}

void TestSaneParts::readLoopCutsOffABackendThatGivesNothing()
{
    int calls = 0;
    // A good status with no bytes is a legal answer for a backend that has nothing ready yet, so
    // the loop cannot take the first one as an error and has to go by time.
    auto read = [&](SANE_Byte*, SANE_Int, SANE_Int* len) {
        ++calls;
        *len = 0;
        return SANE_STATUS_GOOD;  // forever
    };
    saneframes::ReadLimits limits;
    // With 200 ms allowed and a pause of 5 ms after each empty answer, about 40 calls are to be
    // expected. The bound of 100 below leaves room for that, while a loop without pauses would go
    // far past it.
    limits.stall = std::chrono::milliseconds(200);
    limits.idlePause = std::chrono::milliseconds(5);
    const SANE_Status st = saneframes::readFrame(read, 4, [](const unsigned char*) { return true; }, nullptr, limits);
    QCOMPARE(st, SANE_STATUS_IO_ERROR);
    // Not a busy loop: it paused between the empty answers.
    QVERIFY2(calls < 100, qPrintable(QString::number(calls)));
}

void TestSaneParts::readLoopEndsOnTheFirstError()
{
    int calls = 0;
    auto read = [&](SANE_Byte* buf, SANE_Int, SANE_Int* len) {
        // The first answer holds exactly two lines of 4 bytes, and every later one is an error.
        // The lines that came before the error must still be handed on, and a third call would
        // show that the loop had tried again.
        if (++calls == 1) {
            std::memset(buf, 0, 8);
            *len = 8;
            return SANE_STATUS_GOOD;
        }
        *len = 0;
        return SANE_STATUS_IO_ERROR;
    };
    int lines = 0;
    // The comma expression counts the line and still returns true.
    const SANE_Status st = saneframes::readFrame(read, 4, [&](const unsigned char*) { return ++lines, true; }, nullptr);
    QCOMPARE(st, SANE_STATUS_IO_ERROR);
    QCOMPARE(calls, 2);
    QCOMPARE(lines, 2);
    // A cancel between reads ends it too.
    calls = 0;
    // The cancel check answers true from the start, and no read may have been made by the end: the
    // check comes before the first read, not after it.
    QCOMPARE(saneframes::readFrame(read, 4, [](const unsigned char*) { return true; }, [] { return true; }),
             SANE_STATUS_CANCELLED);
    QCOMPARE(calls, 0);
}

void TestSaneParts::blankPageIsJudgedOnItsInk_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<quint32>("paper");
    QTest::addColumn<quint32>("ink");
    QTest::addColumn<QList<QRect>>("marks");
    QTest::addColumn<bool>("blank");

    // A page of 4 x 5 inches at 100 dpi; a letter of print is a stroke of 3 x 12 pixels.
    const quint32 white = 0xFFFFFF, black = 0x000000;
    // 36 dark pixels on a page of 200,000, placed between the dots of specks() and touching none
    // of them.
    const QList<QRect> letter{QRect(200, 240, 3, 12)};
    QTest::newRow("white, colour") << 24 << white << black << QList<QRect>() << true;
    QTest::newRow("white, grey") << 8 << white << black << QList<QRect>() << true;
    QTest::newRow("white, one bit") << 1 << white << black << QList<QRect>() << true;
    QTest::newRow("specks of dust, colour") << 24 << white << black << specks() << true;
    QTest::newRow("specks of dust, one bit") << 1 << white << black << specks() << true;
    // The paper itself is far from white, so ink has to be judged against the page's own
    // background.
    QTest::newRow("tinted paper") << 24 << quint32(0xC8DCFF) << black << QList<QRect>() << true;
    // The three lines cover 1,800 pixels, fifty times the letter's area, but are only 45 levels
    // darker than the paper (0xEB to 0xBE). The pencil mark further down has the letter's small
    // area at 115 levels and counts as ink, so contrast decides before area does.
    QTest::newRow("print of the other side showing through") << 8 << quint32(0xEBEBEB) << quint32(0xBEBEBE)
                                                              << QList<QRect>{QRect(40, 40, 300, 2), QRect(40, 80, 300, 2),
                                                                              QRect(40, 120, 300, 2)}
                                                              << true;
    // 4,000 black pixels in a strip 8 wide, about 2 mm at 100 dpi, must not count because they lie
    // at the page's edge.
    QTest::newRow("a shadow along the left edge") << 8 << white << black << QList<QRect>{QRect(0, 0, 8, 500)} << true;
    QTest::newRow("a shadow along the bottom edge") << 24 << white << black << QList<QRect>{QRect(0, 492, 400, 8)}
                                                    << true;
    QTest::newRow("a letter, colour") << 24 << white << black << letter << false;
    QTest::newRow("a letter, grey") << 8 << white << black << letter << false;
    QTest::newRow("a letter, one bit") << 1 << white << black << letter << false;
    QTest::newRow("a letter among specks") << 24 << white << black << (specks() << letter) << false;
    // Red ink has the same red part as white paper, 0xFF. It shows only in green and blue, so a
    // judge that looked at the first sample alone would call this page blank.
    QTest::newRow("a letter in red") << 24 << white << quint32(0xFF0000) << letter << false;
    QTest::newRow("a pencil mark") << 8 << white << quint32(0x8C8C8C) << letter << false;
    // The mark covers rows 480 to 486, a little above the shadow's rows 492 to 499. The two rows
    // together hold the ignored border between limits: widening it far enough to cover this mark
    // loses real print.
    QTest::newRow("a letter on the last rows inside the edges") << 24 << white << black
                                                                << QList<QRect>{QRect(200, 480, 3, 7)} << false;
    // A page of one even colour is not blank by that alone; an even black one has to be kept.
    QTest::newRow("a dark page") << 24 << black << black << QList<QRect>() << false;
    QTest::newRow("a dark page, one bit") << 1 << black << black << QList<QRect>() << false;
}

void TestSaneParts::blankPageIsJudgedOnItsInk()
{
    QFETCH(int, bpp);
    QFETCH(quint32, paper);
    QFETCH(quint32, ink);
    QFETCH(QList<QRect>, marks);
    QFETCH(bool, blank);
    const int width = 400, height = 500;
    const QByteArray rows = pageRows(bpp, width, height, paper, ink, marks);
    PageFormat f;
    f.width = width;
    f.height = height;
    f.pixelType = bpp == 24 ? TWPT_RGB : bpp == 8 ? TWPT_GRAY : TWPT_BW;
    f.bitsPerPixel = bpp;
    f.samplesPerPixel = bpp == 24 ? 3 : 1;
    f.bitsPerSample = bpp == 24 ? 8 : bpp;
    // The rows were built without padding beyond whole bytes, so dividing gives the exact row
    // length: 50, 400 or 1200 bytes.
    f.bytesPerRow = rows.size() / height;
    // The resolution goes in with the format, so that sizes in pixels can be weighed as sizes on
    // paper.
    BlankPageJudge judge(f, 100.0, 100.0);
    // The rows go in one at a time from the top, and the verdict is asked for only after the last.
    for (int y = 0; y < height; ++y)
        judge.addRow(reinterpret_cast<const unsigned char*>(rows.constData()) + y * f.bytesPerRow);
    QCOMPARE(judge.isBlank(), blank);
}

void TestSaneParts::nearestAllowedValue_data()
{
    QTest::addColumn<SaneOption>("option");
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("got");

    QTest::newRow("range: on a step") << rangeOption(SANE_TYPE_INT, 50, 1200, 1) << 300.0 << 300.0;
    QTest::newRow("range: clamped above") << rangeOption(SANE_TYPE_INT, 50, 600, 1) << 1200.0 << 600.0;
    QTest::newRow("range: clamped below") << rangeOption(SANE_TYPE_INT, 75, 600, 0) << 10.0 << 75.0;
    // The steps run 4, 6, 8, and 7 lies midway between two of them: the tie goes up.
    QTest::newRow("range: quantised") << rangeOption(SANE_TYPE_INT, 4, 192, 2) << 7.0 << 8.0;
    // 300 is first held to 215.9, which is 107.95 steps of 2. Rounding to the nearest step would
    // give 216, above the maximum, so the last step inside the range is expected: 107 x 2 = 214.
    QTest::newRow("range: top not on a step") << rangeOption(SANE_TYPE_FIXED, 0, 215.9, 2) << 300.0 << 214.0;
    QTest::newRow("fixed: not rounded to whole") << rangeOption(SANE_TYPE_FIXED, 0, 200, 0) << 148.5 << 148.5;
    SaneOption words;
    words.type = SANE_TYPE_INT;
    words.constraint = SANE_CONSTRAINT_WORD_LIST;
    words.words = {75, 150, 300, 600};
    // 200 is 50 away from 150 and 100 away from 300.
    QTest::newRow("word list: nearest") << words << 200.0 << 150.0;
    QTest::newRow("word list: beyond") << words << 1200.0 << 600.0;
}

void TestSaneParts::nearestAllowedValue()
{
    QFETCH(SaneOption, option);
    QFETCH(double, asked);
    QFETCH(double, got);
    // QCOMPARE compares doubles with a small relative tolerance, so the last bits of the step
    // arithmetic do not matter.
    QCOMPARE(option.nearest(asked), got);
}

void TestSaneParts::modeForPixelType_data()
{
    QTest::addColumn<QStringList>("modes");
    // The numbers are 0 for black and white, 1 for grey and 2 for colour.
    QTest::addColumn<int>("pixelType");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("grayAtOneBit");

    const QStringList standard{"Lineart", "Halftone", "Gray", "Color"};
    QTest::newRow("standard: black and white") << standard << 0 << "Lineart" << false;
    QTest::newRow("standard: grey") << standard << 1 << "Gray" << false;
    QTest::newRow("standard: colour") << standard << 2 << "Color" << false;
    const QStringList other{"Binary", "True Gray", "24bit Color"};
    QTest::newRow("other words: black and white") << other << 0 << "Binary" << false;
    QTest::newRow("other words: grey") << other << 1 << "True Gray" << false;
    QTest::newRow("other words: colour") << other << 2 << "24bit Color" << false;
    // Without a line-art mode the grey mode is taken, and the flag reports that it has to be run
    // at a depth of one bit.
    QTest::newRow("no line-art: grey at one bit") << QStringList{"Gray", "Color"} << 0 << "Gray" << true;
    // Colour is not replaced by grey: an empty name says that the device has no mode for it.
    QTest::newRow("grey only: no colour") << QStringList{"Gray"} << 2 << QString() << false;
}

void TestSaneParts::modeForPixelType()
{
    QFETCH(QStringList, modes);
    QFETCH(int, pixelType);
    QFETCH(QString, mode);
    QFETCH(bool, grayAtOneBit);
    // The flag starts as the opposite of what is expected, so modeFor has to write it in every
    // row, also where it finds no mode. A flag left untouched fails the comparison.
    bool oneBit = !grayAtOneBit;
    QCOMPARE(saneoptions::modeFor(pixelType, modes, &oneBit), mode);
    QCOMPARE(oneBit, grayAtOneBit);
}

void TestSaneParts::sourceForFeeding_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<bool>("autofeed");
    QTest::addColumn<bool>("duplex");
    QTest::addColumn<QString>("source");

    const QStringList test{"Flatbed", "Automatic Document Feeder"};
    QTest::newRow("test backend: feeder") << test << true << false << "Automatic Document Feeder";
    QTest::newRow("test backend: flatbed") << test << false << false << "Flatbed";
    // Duplex is a wish here: with no two-sided source in the list, the feeder is still chosen over
    // the flatbed.
    QTest::newRow("test backend: duplex asked, one side it has") << test << true << true
                                                                  << "Automatic Document Feeder";
    const QStringList feeder{"ADF Front", "ADF Back", "ADF Duplex"};
    QTest::newRow("feeder: duplex") << feeder << true << true << "ADF Duplex";
    QTest::newRow("feeder: the front, not the back") << feeder << true << false << "ADF Front";
    // A feeder is not offered in place of a flatbed; the empty name tells the caller that there is
    // none.
    QTest::newRow("feeder only: flatbed asked") << feeder << false << false << QString();
    // The two-sided source is recognised by other words than "Duplex", and the single-sided one
    // standing before it must not be taken.
    QTest::newRow("epson names") << QStringList{"Document Table", "ADF - Single-sided", "ADF - Double-sided"}
                                 << true << true << "ADF - Double-sided";
}

void TestSaneParts::sourceForFeeding()
{
    QFETCH(QStringList, sources);
    QFETCH(bool, autofeed);
    QFETCH(bool, duplex);
    QFETCH(QString, source);
    QCOMPARE(saneoptions::sourceFor(autofeed, duplex, sources), source);
}

void TestSaneParts::sensorsBecomeButtonBits()
{
    auto sensor = [](SANE_Int index, const char* name, const QString& group, SANE_Int cap) {
        SaneOption o;
        o.index = index;
        o.name = name;
        o.group = group;
        o.type = SANE_TYPE_BOOL;
        o.size = sizeof(SANE_Word);
        o.cap = cap;
        return o;
    };
    // Readable by software but set only on the device itself, which is what marks a sensor. The
    // "preview" option below is also a boolean, but software can set it, so it must not become a
    // button.
    const SANE_Int ro = SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT;
    SaneOptionSet set;
    // "email" stands before "scan" here on purpose, to show that the order of the bits does not
    // follow the device's order.
    set.options = {sensor(1, "preview", "Scan Mode", SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT),
                   sensor(2, "email", "Sensors", ro), sensor(3, "scan", "Sensors", ro),
                   sensor(4, "page-loaded", "Sensors", ro), sensor(5, "cover-open", "Sensors", ro)};
    const auto bits = saneoptions::buttonBits(set);
    QCOMPARE(int(bits.size()), 4);
    // Each pair is the option's index and its bit. Scan is option 3 and still comes first, with
    // the lowest bit.
    QCOMPARE(bits[0], (std::pair<SANE_Int, quint32>(3, 0x1)));   // scan
    QCOMPARE(bits[1], (std::pair<SANE_Int, quint32>(2, 0x2)));   // email
    QCOMPARE(bits[2], (std::pair<SANE_Int, quint32>(4, 0x80)));  // other sensors after the known ones
    // Sensors without a known name take bits upward from 0x80 in the device's order, so the second
    // of them gets 0x100.
    QCOMPARE(bits[3], (std::pair<SANE_Int, quint32>(5, 0x100)));
    // A device without sensors has no buttons.
    SaneOptionSet none;
    none.options = {sensor(1, "preview", "Scan Mode", SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT)};
    QVERIFY(saneoptions::buttonBits(none).empty());
}

void TestSaneParts::backendTextIsTakenAsText()
{
    // Titles with format characters and path-like names stay text; an unterminated-looking
    // long title is cut, never read past its bound.
    const QByteArray longTitle(10000, 'x');
    // The descriptor only points at its texts, so the long text, the list and the constraint must
    // stay alive until fromDescriptor has run.
    SANE_Option_Descriptor d{};
    d.name = "../../etc/passwd";
    d.title = "%s%n%x";
    d.desc = longTitle.constData();
    d.type = SANE_TYPE_STRING;
    d.size = 32;
    // SANE ends a string list with a null pointer. It marks the end only and must not appear among
    // the option's strings.
    const char* list[] = {"%d", "Flatbed", nullptr};
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = list;
    const SaneOption o = SaneOption::fromDescriptor(3, d, QStringLiteral("G"));
    QCOMPARE(o.title, QStringLiteral("%s%n%x"));
    QCOMPARE(o.name, QByteArray("../../etc/passwd"));
    // The 10,000 characters of the description are cut to 4,096.
    QCOMPARE(o.description.size(), 4096);
    QCOMPARE(o.strings, (QStringList{"%d", "Flatbed"}));
}

void TestSaneParts::dataSourceChoice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("device");
    QTest::newRow("nothing: by itself") << "" << true << int(DataSourceChoice::Automatic) << "";
    QTest::newRow("virtual") << "virtual" << true << int(DataSourceChoice::Virtual) << "";
    QTest::newRow("sane") << "sane" << true << int(DataSourceChoice::Sane) << "";
    QTest::newRow("sane with a device") << "sane:test:1" << true << int(DataSourceChoice::Sane) << "test:1";
    // Only the first colon separates the choice from the device; the colons in the device's own
    // name stay in it.
    QTest::newRow("network device") << "sane:airscan:e0:Office" << true << int(DataSourceChoice::Sane)
                                    << "airscan:e0:Office";
    // The colon promises a device, so an empty one is an error and does not fall back to plain
    // "sane". In the invalid rows the kind and device columns are only fillers, which the test
    // does not compare.
    QTest::newRow("sane: without a device") << "sane:" << false << 0 << "";
    QTest::newRow("unknown") << "twain" << false << 0 << "";
}

void TestSaneParts::dataSourceChoice()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, kind);
    QFETCH(QString, device);
    DataSourceChoice c;
    QCOMPARE(DataSourceChoice::parse(text, &c), valid);
    if (valid) {
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(c.device, device);
    }
    // The same through the command line, which the agent inherits.
    qunsetenv(VYN_DATA_SOURCE_ENV);
    QString error;
    const bool applied = DataSourceChoice::applyArguments({"Vynalis", "--data-source", text}, &error);
    // The empty text is where the two ways differ: parse accepts it as the automatic choice, but
    // as an argument after --data-source it is refused.
    QCOMPARE(applied, valid && !text.isEmpty());
    // An error text is given exactly when the choice was not applied.
    QCOMPARE(error.isEmpty(), applied);
    if (applied)
        QCOMPARE(qEnvironmentVariable(VYN_DATA_SOURCE_ENV), text);
    // The setting belongs to the whole process and would outlive this row. A failed comparison
    // returns before this point, so the clearing ahead of applyArguments is needed as well.
    qunsetenv(VYN_DATA_SOURCE_ENV);
}

void TestSaneParts::dataSourceOrder_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("order");
    // With no choice made every source stays in the list: SANE first, the virtual scanner last,
    // and others in between.
    QTest::newRow("by itself: SANE first") << "" << QStringList{"/b/VynalisSaneSource.ds", "/a/AFake.ds",
                                                                "/b/VynalisVirtualScanner.ds"};
    QTest::newRow("virtual only") << "virtual" << QStringList{"/b/VynalisVirtualScanner.ds"};
    // The device after "sane:" has no part in the order; it only matters that SANE was chosen,
    // which drops the other sources altogether.
    QTest::newRow("sane only") << "sane:test:0" << QStringList{"/b/VynalisSaneSource.ds"};
}

void TestSaneParts::dataSourceOrder()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, order);
    DataSourceChoice c;
    QVERIFY(DataSourceChoice::parse(choice, &c));
    // The candidates go in with the fake source first, an order that no row expects, so handing
    // the list back unchanged would fail.
    QCOMPARE(c.order({"/a/AFake.ds", "/b/VynalisSaneSource.ds", "/b/VynalisVirtualScanner.ds"}), order);
}

QTEST_MAIN(TestSaneParts)
#include "tst_saneparts.moc"
