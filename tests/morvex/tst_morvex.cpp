// The image library's texts: which descriptions and commands it takes, which it refuses and
// with what, under any locale, and that no text, however broken, brings it down.
#include "MorvexTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <random>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvextest;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer through __SANITIZE_ADDRESS__, Clang through __has_feature.
// Either way the flag makes exhaustedMemoryIsAnswered skip itself, because that test needs a
// failing allocation to come back to the library.
#define MORVEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested #if: a preprocessor without __has_feature could not
// parse the call if it stood on the same line as the defined() check.
#define MORVEX_TEST_ASAN 1
#endif
#endif

namespace {

// The texts of the page editor: the nine samples, custom values, straighten, turns, scaling.
QList<QByteArray> editorTexts()
{
    // editorTextsRun works out the expected size and depth by searching these texts for words such
    // as "Rotate" or "\"trim_top\":3". A new text that changes the size in another way needs a
    // matching branch there. The position in the list becomes part of the row name, so inserting
    // in the middle renames the rows after it.
    return {
        "{\"Brightness\":{\"brightness\":-50,\"contrast\":0}}",
        "{\"Brightness\":{\"brightness\":0,\"contrast\":0}}",
        "{\"Brightness\":{\"brightness\":50,\"contrast\":0}}",
        "{\"Brightness\":{\"brightness\":-50,\"contrast\":0},\"CvtColor\":{\"type\":1}}",
        "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"CvtColor\":{\"type\":1}}",
        "{\"Brightness\":{\"brightness\":50,\"contrast\":0},\"CvtColor\":{\"type\":1}}",
        "{\"Brightness\":{\"brightness\":-50,\"contrast\":0},\"Binarize\":{\"whitezero\":false}}",
        "{\"Brightness\":{\"brightness\":0,\"contrast\":0},\"Binarize\":{\"whitezero\":false}}",
        "{\"Brightness\":{\"brightness\":50,\"contrast\":0},\"Binarize\":{\"whitezero\":false}}",
        "{\"Brightness\":{\"brightness\":-37,\"contrast\":82},\"CvtColor\":{\"type\":1},\"Binarize\":{\"whitezero\":false}}",
        "{\"Straighten\":{\"degree\":-2.500000,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}",
        "{\"Straighten\":{\"degree\":10.900000,\"trim_top\":3,\"trim_bottom\":1,\"trim_left\":2,\"trim_right\":5}}",
        "{\"Rotate\":{\"rotate\":90}}",
        "{\"Rotate\":{\"rotate\":270}}",
        "{\"ResCon\":{\"width\":7,\"height\":5,\"xdpi\":72,\"ydpi\":72}}",
    };
}

// Fills an image with values that follow from the position alone, so two calls with the same
// arguments give equal images. Pixel (2, 1) in channel 1 gets 2 * 37 + 1 * 91 + 1 * 53 = 218. The
// factors differ for x, y and channel, which makes a swapped axis or channel visible.
Bitmap patterned(int width, int height, int bpp)
{
    Bitmap b(width, height, bpp, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < b.channels(); ++c)
                b.set(x, y, (x * 37 + y * 91 + c * 53) % 256, c);
    return b;
}

// Cutting from the end leaves a text that is right up to the cut: 1 takes the outer closing brace,
// 2 takes both closing braces of a one-item command.
QByteArray withoutLast(const QByteArray& text, int n)
{
    return text.left(text.size() - n);
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and before a test it calls the
// slot of the same name with _data to fill its rows. The class has no fields, so a test gets
// nothing from the one before it except process-wide state such as the locale.
class tst_Morvex : public QObject {
    Q_OBJECT

private slots:
    void descriptions_data();
    void descriptions();
    void nullArguments();
    void editorTextsRun_data();
    void editorTextsRun();
    void commandsRefused_data();
    void commandsRefused();
    void itemsRunInTextOrder();
    void textsUnderDecimalComma();
    void truncatedTextsAreRefused();
    void randomTextsNeverCrash();
    void exhaustedMemoryIsAnswered_data();
    void exhaustedMemoryIsAnswered();
};

// Each row pairs a description with the code newMorvexImage must answer. Morvex_DescErr stands for
// a text that is malformed or contradicts itself, Morvex_SizeErr for a well-formed one that asks
// for too much.
void tst_Morvex::descriptions_data()
{
    // The column names and types must match the QFETCH lines of descriptions() exactly, which is
    // why the result codes are cast to int in every row.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");

    // The base for most refused rows, which change one thing in it. A row of 10 pixels at 8 bits
    // takes 10 bytes, so a sync of 12 leaves 2 bytes of padding.
    const QByteArray good = "{\"width\":10,\"height\":4,\"sync\":12,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}";
    QTest::newRow("grey with padding") << good << int(Morvex_NoErr);
    // Ten pixels at 1 bit need (10 + 7) / 8 = 2 bytes, so this row is exactly full, with 6 unused
    // bits in its last byte.
    QTest::newRow("bilevel packed") << QByteArray("{\"width\":10,\"height\":4,\"sync\":2,\"bpp\":1,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_NoErr);
    QTest::newRow("colour, keys in another order, spaces")
        << QByteArray(" { \"bpp\" : 24 , \"metric\":\"minblack\", \"width\":10,\"height\":4,\"sync\":30,\"xdpi\":300,\"ydpi\":300 } ") << int(Morvex_NoErr);
    // 65535 is the last side accepted; "side over 65535" below tries the next number.
    QTest::newRow("largest side") << QByteArray("{\"width\":65535,\"height\":1,\"sync\":65535,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_NoErr);

    QTest::newRow("empty") << QByteArray("") << int(Morvex_DescErr);
    QTest::newRow("not JSON") << QByteArray("width=10") << int(Morvex_DescErr);
    QTest::newRow("truncated") << withoutLast(good, 1) << int(Morvex_DescErr);
    QTest::newRow("array") << QByteArray("[10,4,12,8]") << int(Morvex_DescErr);
    QTest::newRow("trailing text") << good + "x" << int(Morvex_DescErr);
    // The base text has a single closing brace, so replacing it appends a key at the end of the
    // object.
    QTest::newRow("unknown key") << QByteArray(good).replace("}", ",\"depth\":8}") << int(Morvex_DescErr);
    // The second bpp repeats the same value, so the refusal is for the repetition and not for two
    // values that disagree.
    QTest::newRow("key twice") << QByteArray(good).replace("}", ",\"bpp\":8}") << int(Morvex_DescErr);
    QTest::newRow("sync missing") << QByteArray(good).replace("\"sync\":12,", "") << int(Morvex_DescErr);
    QTest::newRow("metric missing") << QByteArray(good).replace(",\"metric\":\"minblack\"", "") << int(Morvex_DescErr);
    QTest::newRow("other metric") << QByteArray(good).replace("minblack", "minwhite") << int(Morvex_DescErr);
    QTest::newRow("width as text") << QByteArray(good).replace("\"width\":10", "\"width\":\"10\"") << int(Morvex_DescErr);
    QTest::newRow("width 0") << QByteArray(good).replace("\"width\":10", "\"width\":0") << int(Morvex_DescErr);
    QTest::newRow("width negative") << QByteArray(good).replace("\"width\":10", "\"width\":-10") << int(Morvex_DescErr);
    QTest::newRow("width fractional") << QByteArray(good).replace("\"width\":10", "\"width\":10.5") << int(Morvex_DescErr);
    // Ten pixels at 300 dpi are 10 * 72 / 300 = 2.4 points. A caller that passes page units
    // instead of pixels is refused rather than rounded.
    QTest::newRow("points, not pixels") << QByteArray(good).replace("\"width\":10", "\"width\":2.4") << int(Morvex_DescErr);
    QTest::newRow("bpp 16") << QByteArray(good).replace("\"bpp\":8", "\"bpp\":16") << int(Morvex_DescErr);
    // Written out in full with a sync of 40, enough for 10 pixels of 4 bytes, so that the depth is
    // the one thing left to refuse.
    QTest::newRow("bpp 32") << QByteArray("{\"width\":10,\"height\":4,\"sync\":40,\"bpp\":32,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_DescErr);
    QTest::newRow("bpp 0") << QByteArray(good).replace("\"bpp\":8", "\"bpp\":0") << int(Morvex_DescErr);
    // One byte less than the 10 that the row needs.
    QTest::newRow("sync below the row") << QByteArray(good).replace("\"sync\":12", "\"sync\":9") << int(Morvex_DescErr);
    // Ten colour pixels take 30 bytes, so 29 is one short, although it would do for 10 grey ones.
    QTest::newRow("colour sync below the row") << QByteArray("{\"width\":10,\"height\":4,\"sync\":29,\"bpp\":24,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_DescErr);
    // Seventeen pixels need (17 + 7) / 8 = 3 bytes. Rounding down instead of up would give 2 and
    // wrongly accept this row.
    QTest::newRow("bilevel sync below the row") << QByteArray("{\"width\":17,\"height\":4,\"sync\":2,\"bpp\":1,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_DescErr);
    QTest::newRow("dpi 0") << QByteArray(good).replace("\"xdpi\":72", "\"xdpi\":0") << int(Morvex_DescErr);
    // The sync grows along with the width, so the row length is consistent and the side limit
    // decides the code.
    QTest::newRow("side over 65535") << QByteArray("{\"width\":65536,\"height\":4,\"sync\":65536,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_SizeErr);
    QTest::newRow("height over 65535") << QByteArray("{\"width\":4,\"height\":70000,\"sync\":4,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_SizeErr);
    // Both sides are below 65535, but 60000 rows of 180000 bytes make 10.8 billion bytes, so the
    // product needs a limit of its own and arithmetic wider than 32 bits.
    QTest::newRow("over 2 GiB") << QByteArray("{\"width\":60000,\"height\":60000,\"sync\":180000,\"bpp\":24,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_SizeErr);
    // The pixels themselves are 8 bytes; the padding makes 2 * 2147483648 bytes. The limit must
    // count whole rows, and the sync must be read into a type that holds 2 to the power 31.
    QTest::newRow("padding over 2 GiB") << QByteArray("{\"width\":4,\"height\":2,\"sync\":2147483648,\"bpp\":8,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}") << int(Morvex_SizeErr);
    // 1e400 is beyond the range of a double. It counts as a bad number, not as a large image,
    // hence Morvex_DescErr.
    QTest::newRow("huge number") << QByteArray(good).replace("\"width\":10", "\"width\":1e400") << int(Morvex_DescErr);
}

// Wraps one small buffer with each description and checks both the code and what is left in the
// output pointer.
void tst_Morvex::descriptions()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    // The pixels are never read when the image is only wrapped.
    unsigned char pixels[64] = {};
    // The pointer starts at a value that is neither null nor an image, so the null found after a
    // refusal must have been written by the call itself.
    MorvexImage* image = reinterpret_cast<MorvexImage*>(uintptr_t(1));
    QCOMPARE(MorvexImage::newMorvexImage(&image, pixels, text.constData()), int32_t(expected));
    // Takes ownership before the first check that can return early, so an accepted image is
    // released whichever way the test ends.
    MorvexImagePtr owner(image);
    if (expected != Morvex_NoErr) {
        QVERIFY(!image);
        return;
    }
    QVERIFY(image);
    // Wrapping must keep the caller's own pointer: a copy of the pixels would have another
    // address.
    QCOMPARE(image->pixelData(), pixels);
    // The accepted rows are 10 or 65535 wide. An accepted row with another width has to be added
    // here too.
    QVERIFY(image->width() == 10 || image->width() == 65535);
    // The smallest row that holds the pixels, in whole bytes: 10 pixels at 24 bits give (240 + 7)
    // / 8 = 30. A larger value is padding.
    QVERIFY(image->bytesPerRow() >= (image->width() * image->bitsPerPixel() + 7) / 8);
}

// Breaks one argument at a time while the others stay good, so each Morvex_ParamErr can have one
// cause. The same arguments unbroken must then succeed.
void tst_Morvex::nullArguments()
{
    Bitmap b(4, 4, 8);
    const QByteArray desc = descriptionText(b);
    MorvexImage* image = nullptr;
    QCOMPARE(MorvexImage::newMorvexImage(nullptr, b.bytes.data(), desc.constData()), int32_t(Morvex_ParamErr));
    QCOMPARE(MorvexImage::newMorvexImage(&image, nullptr, desc.constData()), int32_t(Morvex_ParamErr));
    QVERIFY(!image);
    QCOMPARE(MorvexImage::newMorvexImage(&image, b.bytes.data(), nullptr), int32_t(Morvex_ParamErr));
    QVERIFY(!image);

    // The wrapped image points into the bytes of b, so b must stay alive and unresized as long as
    // this image is used.
    MorvexImagePtr in = wrap(b);
    QVERIFY(in);
    MorvexImage* out = nullptr;
    const char* command = "{\"Rotate\":{\"rotate\":90}}";
    QCOMPARE(Morvex_ImageProcess(nullptr, &out, command, 0), int32_t(Morvex_ParamErr));
    QCOMPARE(Morvex_ImageProcess(in.get(), nullptr, command, 0), int32_t(Morvex_ParamErr));
    QCOMPARE(Morvex_ImageProcess(in.get(), &out, nullptr, 0), int32_t(Morvex_ParamErr));
    // The last argument is refused when it is not 0; here everything else is in order.
    QCOMPARE(Morvex_ImageProcess(in.get(), &out, command, 1), int32_t(Morvex_ParamErr));
    QVERIFY(!out);
    // The control: without it, a library that refused this command for some other reason would
    // pass all the checks above.
    QCOMPARE(Morvex_ImageProcess(in.get(), &out, command, 0), int32_t(Morvex_NoErr));
    QVERIFY(out);
    // The result belongs to the caller, who must release it. Here that is done by hand, so that
    // the answer of release() can be checked as well.
    QCOMPARE(out->release(), int32_t(0));
}

// Crosses the 15 texts with 8 and 24 bits, then adds the 5 without brightness at 1 bit: 35 rows.
// The number in a row name is the position of its text in editorTexts().
void tst_Morvex::editorTextsRun_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QByteArray>("command");
    for (int bpp : {8, 24}) {
        const QList<QByteArray> texts = editorTexts();
        for (int i = 0; i < texts.size(); ++i)
            QTest::addRow("%d-bit %d", bpp, i) << bpp << texts[i];
    }
    // What a bilevel page gets: never brightness (the editor skips it), the rest as any page.
    const QList<QByteArray> texts = editorTexts();
    // Brightness on a bilevel image is answered with Morvex_LayoutErr, which commandsRefused
    // covers, so those texts would fail here.
    for (int i = 0; i < texts.size(); ++i)
        if (!texts[i].contains("Brightness"))
            QTest::addRow("1-bit %d", i) << 1 << texts[i];
}

// Every text the editor can send is taken, and the result says its own size and depth.
void tst_Morvex::editorTextsRun()
{
    QFETCH(int, bpp);
    QFETCH(QByteArray, command);
    // 23 and 17 are unequal, so sides that were not swapped by a turn show up, and neither is a
    // multiple of 8, so bilevel rows end inside a byte before and after the turn.
    Bitmap in = patterned(23, 17, bpp);
    // A copy made before the call, to compare the source with afterwards.
    const Bitmap before = in;
    const Outcome o = run(in, command.constData());
    QCOMPARE(o.code, int32_t(Morvex_NoErr));
    QVERIFY(in.bytes == before.bytes); // the caller's pixels are left alone
    int width = 23, height = 17, depth = bpp;
    // The checks follow the order of the items in the texts, where Binarize comes after CvtColor:
    // a 24-bit page goes to 8 and then to 1.
    if (command.contains("CvtColor"))
        depth = 8;
    if (command.contains("Binarize"))
        depth = 1;
    // Both turns in the list are quarter turns, so 23 x 17 becomes 17 x 23. A half turn added to
    // the list would need to be left out here.
    if (command.contains("Rotate"))
        std::swap(width, height);
    // The trims of that text are 2 + 5 = 7 columns and 3 + 1 = 4 rows, which leaves 16 x 13. The
    // turn itself keeps the size of the page.
    if (command.contains("\"trim_top\":3")) {
        width -= 7;
        height -= 4;
    }
    if (command.contains("ResCon")) {
        width = 7;
        height = 5;
    }
    QCOMPARE(o.image.width, width);
    QCOMPARE(o.image.height, height);
    QCOMPARE(o.image.bpp, depth);
    // Results have packed rows whatever the padding of the source: 23 colour pixels give 69 bytes,
    // 23 bilevel ones give 3.
    QCOMPARE(o.image.sync, packedRowBytes(depth, width));
}

// Morvex_CommandErr is for a text that is wrong in itself or does not fit the page size,
// Morvex_LayoutErr for an item that cannot work on the current depth, Morvex_SizeErr for a result
// that would be too large.
void tst_Morvex::commandsRefused_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("expected");

    const QByteArray straighten = "{\"Straighten\":{\"degree\":-2.500000,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}";
    const QByteArray brightness = "{\"Brightness\":{\"brightness\":0,\"contrast\":0}}";
    // Casts the code to int in one place, because the column is declared as int and Qt Test
    // compares the types when a row is filled.
    auto add = [](const char* name, int bpp, const QByteArray& command, int32_t expected) {
        QTest::newRow(name) << bpp << command << int(expected);
    };

    add("empty text", 24, "", Morvex_CommandErr);
    add("no item", 24, "{}", Morvex_CommandErr);
    add("not an object", 24, "[{\"Rotate\":{\"rotate\":90}}]", Morvex_CommandErr);
    add("plain words", 24, "rotate 90", Morvex_CommandErr);
    add("truncated", 24, withoutLast(straighten, 2), Morvex_CommandErr);
    // Two complete objects in a row: the reader must insist on the end of the text after the first
    // one instead of stopping there.
    add("two documents", 24, brightness + brightness, Morvex_CommandErr);
    add("unknown item", 24, "{\"Sharpen\":{\"amount\":3}}", Morvex_CommandErr);
    add("item of another case", 24, "{\"rotate\":{\"rotate\":90}}", Morvex_CommandErr);
    add("unknown key", 24, "{\"Rotate\":{\"rotate\":90,\"fast\":true}}", Morvex_CommandErr);
    // The two values disagree, so taking either the first or the last would be a guess.
    add("key twice", 24, "{\"Rotate\":{\"rotate\":90,\"rotate\":270}}", Morvex_CommandErr);
    add("item not an object", 24, "{\"Rotate\":90}", Morvex_CommandErr);
    add("brightness missing", 24, "{\"Brightness\":{\"contrast\":0}}", Morvex_CommandErr);
    add("contrast missing", 24, "{\"Brightness\":{\"brightness\":0}}", Morvex_CommandErr);
    // One past the end of the range; brightnessValues in the pixel tests shows that 100 and -100
    // are accepted.
    add("brightness 101", 24, "{\"Brightness\":{\"brightness\":101,\"contrast\":0}}", Morvex_CommandErr);
    add("brightness -101", 24, "{\"Brightness\":{\"brightness\":-101,\"contrast\":0}}", Morvex_CommandErr);
    add("contrast 150", 24, "{\"Brightness\":{\"brightness\":0,\"contrast\":150}}", Morvex_CommandErr);
    add("contrast -1000", 8, "{\"Brightness\":{\"brightness\":0,\"contrast\":-1000}}", Morvex_CommandErr);
    add("brightness fractional", 24, "{\"Brightness\":{\"brightness\":2.5,\"contrast\":0}}", Morvex_CommandErr);
    add("brightness as text", 24, "{\"Brightness\":{\"brightness\":\"5\",\"contrast\":0}}", Morvex_CommandErr);
    add("brightness on 1 bit", 1, brightness, Morvex_LayoutErr);
    // The page starts at 24 bits and is bilevel when Brightness is reached. The depth must
    // therefore be checked against the image as the items have left it, not against the source.
    add("brightness after black and white", 24,
        "{\"Binarize\":{\"whitezero\":false},\"Brightness\":{\"brightness\":0,\"contrast\":0}}", Morvex_LayoutErr);
    add("grey type 2", 24, "{\"CvtColor\":{\"type\":2}}", Morvex_CommandErr);
    add("grey type missing", 24, "{\"CvtColor\":{}}", Morvex_CommandErr);
    add("white is zero", 24, "{\"Binarize\":{\"whitezero\":true}}", Morvex_CommandErr);
    // The number 0 does not pass for false: the type of the value is checked as well.
    add("white is zero as number", 24, "{\"Binarize\":{\"whitezero\":0}}", Morvex_CommandErr);
    add("rotate 0", 24, "{\"Rotate\":{\"rotate\":0}}", Morvex_CommandErr);
    add("rotate 45", 24, "{\"Rotate\":{\"rotate\":45}}", Morvex_CommandErr);
    // A left turn is written 270. Negative angles are not brought into range, nor is 360 below
    // taken as no turn.
    add("rotate -90", 24, "{\"Rotate\":{\"rotate\":-90}}", Morvex_CommandErr);
    add("rotate 360", 24, "{\"Rotate\":{\"rotate\":360}}", Morvex_CommandErr);
    add("rotate 90.5", 24, "{\"Rotate\":{\"rotate\":90.5}}", Morvex_CommandErr);
    add("degree missing", 24, QByteArray(straighten).replace("\"degree\":-2.500000,", ""), Morvex_CommandErr);
    add("trim missing", 24, QByteArray(straighten).replace(",\"trim_right\":0", ""), Morvex_CommandErr);
    // Valid as JSON, but it overflows a double to infinity, so the range check has to deal with
    // that.
    add("degree infinite", 24, QByteArray(straighten).replace("-2.500000", "1e400"), Morvex_CommandErr);
    add("degree not a number", 24, QByteArray(straighten).replace("-2.500000", "NaN"), Morvex_CommandErr);
    add("degree past a half turn", 24, QByteArray(straighten).replace("-2.500000", "180.5"), Morvex_CommandErr);
    // JSON takes the comma as the end of the value -2, and what follows is not a key, so the text
    // is malformed. textsUnderDecimalComma repeats this in a locale where the comma is the decimal
    // point.
    add("degree with a decimal comma", 24, QByteArray(straighten).replace("-2.500000", "-2,500000"), Morvex_CommandErr);
    add("trim negative", 24, QByteArray(straighten).replace("\"trim_top\":0", "\"trim_top\":-1"), Morvex_CommandErr);
    add("trim fractional", 24, QByteArray(straighten).replace("\"trim_top\":0", "\"trim_top\":1.5"), Morvex_CommandErr);
    // The fixture is 20 x 10 pixels.
    add("trims take the width", 24, QByteArray(straighten).replace("\"trim_left\":0,\"trim_right\":0", "\"trim_left\":12,\"trim_right\":8"), Morvex_CommandErr);
    // Ten rows off a page 10 high leave nothing. At least one row and one column must remain.
    add("trims take the height", 8, QByteArray(straighten).replace("\"trim_top\":0,\"trim_bottom\":0", "\"trim_top\":10,\"trim_bottom\":0"), Morvex_CommandErr);
    // A number that would be a legal side length, yet far past the 20 columns of this page.
    add("trim past the page", 1, QByteArray(straighten).replace("\"trim_left\":0", "\"trim_left\":65535"), Morvex_CommandErr);
    // The turn makes the 20 x 10 page 10 wide, so 5 + 5 leaves no column. Measured against the
    // source, 10 columns would have been left and the command would wrongly pass.
    add("trims after a turn take the width", 24,
        "{\"Rotate\":{\"rotate\":90},\"Straighten\":{\"degree\":0,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":5,\"trim_right\":5}}", Morvex_CommandErr);
    add("scale to 0", 24, "{\"ResCon\":{\"width\":0,\"height\":10,\"xdpi\":72,\"ydpi\":72}}", Morvex_CommandErr);
    add("scale past 65535", 24, "{\"ResCon\":{\"width\":65536,\"height\":10,\"xdpi\":72,\"ydpi\":72}}", Morvex_CommandErr);
    add("scale dpi missing", 24, "{\"ResCon\":{\"width\":10,\"height\":10,\"xdpi\":72}}", Morvex_CommandErr);
    // Each side is allowed by itself, but 65535 * 65535 * 3 is about 12.9 billion bytes. The code
    // is that of the size, unlike a side of 65536 above.
    add("scale past 2 GiB", 24, "{\"ResCon\":{\"width\":65535,\"height\":65535,\"xdpi\":72,\"ydpi\":72}}", Morvex_SizeErr);
    // The first item is good and the second is not. The whole command fails, and the image made by
    // the first turn must not be handed out.
    add("second item bad", 24, "{\"Rotate\":{\"rotate\":90},\"Rotate\":{\"rotate\":91}}", Morvex_CommandErr);
    // A reader that calls itself for every bracket could run out of stack here, which would end
    // the process instead of giving a code.
    add("deep nesting", 24, QByteArray(100000, '[') + QByteArray(100000, ']'), Morvex_CommandErr);
    // Spaces between tokens are legal JSON, so this text is correct apart from its length of more
    // than 65536 bytes.
    add("over 64 KiB", 24, "{\"Rotate\":{\"rotate\":90}" + QByteArray(70000, ' ') + "}", Morvex_CommandErr);
    add("bad escape", 24, "{\"Rot\\qate\":{\"rotate\":90}}", Morvex_CommandErr);
    // The doubled backslash leaves a JSON escape for the second half of a surrogate pair with no
    // first half before it, which names no character.
    add("lone surrogate", 24, "{\"Rotate\\udc00\":{\"rotate\":90}}", Morvex_CommandErr);
    // Here C++ puts a real tab byte into the key. JSON allows control characters in strings only
    // as escapes.
    add("control character in a key", 24, "{\"Rot\tate\":{\"rotate\":90}}", Morvex_CommandErr);
    add("leading zero", 24, "{\"Rotate\":{\"rotate\":090}}", Morvex_CommandErr);
    add("plus sign", 24, "{\"Rotate\":{\"rotate\":+90}}", Morvex_CommandErr);
}

// Refused commands answer their code, give no image and leave the caller's pixels as they were.
void tst_Morvex::commandsRefused()
{
    QFETCH(int, bpp);
    QFETCH(QByteArray, command);
    QFETCH(int, expected);
    // The trim rows are computed for exactly this 20 x 10 size; changing it changes which of them
    // must be refused.
    Bitmap in = patterned(20, 10, bpp);
    const Bitmap before = in;
    const Outcome o = run(in, command.constData());
    QCOMPARE(o.code, int32_t(expected));
    QVERIFY(o.resultNullOnFailure);
    QVERIFY(in.bytes == before.bytes);
}

// The items of one text run in its order, not in an order of their names.
void tst_Morvex::itemsRunInTextOrder()
{
    // Column x has grey 16 * x, from 0 to 240, and both rows are alike.
    Bitmap in(16, 2, 24);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 2; ++y)
            in.setPixel(x, y, x * 16, x * 16, x * 16);
    // Grey, then black and white: a bilevel image.
    const Outcome greyFirst = run(in, "{\"CvtColor\":{\"type\":1},\"Binarize\":{\"whitezero\":false}}");
    // Sorted by name, Binarize would run before CvtColor and this result would have 8 bits. This
    // is the case that tells text order from name order; the next one comes out the same either
    // way.
    QCOMPARE(greyFirst.code, int32_t(Morvex_NoErr));
    QCOMPARE(greyFirst.image.bpp, 1);
    // Black and white, then grey: the bilevel image as grey 0 and 255.
    const Outcome bilevelFirst = run(in, "{\"Binarize\":{\"whitezero\":false},\"CvtColor\":{\"type\":1}}");
    QCOMPARE(bilevelFirst.code, int32_t(Morvex_NoErr));
    QCOMPARE(bilevelFirst.image.bpp, 8);
    // The step lies at column 8, whose grey is exactly 8 * 16 = 128 and counts as white.
    for (int x = 0; x < 16; ++x)
        QCOMPARE(bilevelFirst.image.at(x, 0), x * 16 >= 128 ? 255 : 0);
    // A turn then a trim cuts the turned image's sides.
    const Outcome turnedThenTrimmed = run(in, "{\"Rotate\":{\"rotate\":90},\"Straighten\":{\"degree\":0,\"trim_top\":3,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}");
    QCOMPARE(turnedThenTrimmed.code, int32_t(Morvex_NoErr));
    // The turn makes 16 x 2 into 2 x 16, and the trim leaves 13 rows. Trimming first would take 3
    // rows from a page of 2 and be refused.
    QCOMPARE(turnedThenTrimmed.image.width, 2);
    QCOMPARE(turnedThenTrimmed.image.height, 13);
    // After a right turn, row y of the result is column y of the source. With three rows cut, the
    // first one left is column 3, grey 48.
    QCOMPARE(turnedThenTrimmed.image.at(0, 0, 0), 3 * 16);
}

// A user's locale with a decimal comma changes neither how the texts are read nor the result.
void tst_Morvex::textsUnderDecimalComma()
{
    // The locale is built into a directory that goes away with this object, so the test does not
    // depend on which locales the system has installed.
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    const QString localeName = "de_DE.UTF-8";
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", QDir(locales.path()).filePath(localeName)});
    // waitForFinished also answers false when the program could not be started, so a missing
    // localedef leads to the skip as well.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot make de_DE (the locales package is missing)");
    // The C library looks in LOCPATH when setlocale is called, so it has to be set before the
    // switch below.
    qputenv("LOCPATH", locales.path().toLocal8Bit());

    // Fractions of different lengths and an exponent, where a decimal point can be misread, and
    // texts with whole numbers, which must not change either.
    const QList<QByteArray> texts{
        "{\"Straighten\":{\"degree\":-2.500000,\"trim_top\":1,\"trim_bottom\":2,\"trim_left\":3,\"trim_right\":4}}",
        "{\"Straighten\":{\"degree\":7.25,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}",
        "{\"Straighten\":{\"degree\":-2.5e0,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}",
        "{\"Brightness\":{\"brightness\":-50,\"contrast\":20},\"CvtColor\":{\"type\":1}}",
        "{\"ResCon\":{\"width\":30,\"height\":21,\"xdpi\":72,\"ydpi\":72}}",
    };
    // The whole-degree turn, for telling a misread -2.5 apart.
    const QByteArray wholeDegree = "{\"Straighten\":{\"degree\":-2,\"trim_top\":1,\"trim_bottom\":2,\"trim_left\":3,\"trim_right\":4}}";
    for (int bpp : {1, 8, 24}) {
        Bitmap in = patterned(60, 40, bpp);
        QList<Outcome> inC;
        for (const QByteArray& text : texts)
            inC << run(in, text.constData());
        const Outcome whole = run(in, wholeDegree.constData());
        // Guards the test itself: if -2.5 and -2 degrees gave equal pixels, a reader that stopped
        // at the point would go unnoticed. The trims are the same, so the angle is the only
        // difference.
        QVERIFY(!inC[0].image.samePixels(whole.image));

        // Just the number category is switched; it holds the decimal point that strtod and printf
        // follow.
        QVERIFY(std::setlocale(LC_NUMERIC, localeName.toLatin1().constData()));
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        QList<Outcome> inGerman;
        for (const QByteArray& text : texts)
            inGerman << run(in, text.constData());
        // Both ways of writing the same number, and the description with its sizes.
        const Outcome refused = run(in, "{\"Straighten\":{\"degree\":-2,500000,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,\"trim_right\":0}}");
        // Switched back before any result is compared, because a failing check returns at once and
        // would leave the comma in force for the tests that follow.
        std::setlocale(LC_NUMERIC, "C");

        for (int i = 0; i < texts.size(); ++i) {
            // Brightness is refused on a bilevel page in either locale, so there are no images to
            // compare.
            if (bpp == 1 && texts[i].contains("Brightness"))
                continue;
            QCOMPARE(inC[i].code, int32_t(Morvex_NoErr));
            QCOMPARE(inGerman[i].code, int32_t(Morvex_NoErr));
            QVERIFY2(inGerman[i].image.samePixels(inC[i].image), texts[i].constData());
        }
        // A reader that followed the locale would take "-2,500000" as -2.5 and accept the text.
        QCOMPARE(refused.code, int32_t(Morvex_CommandErr));
    }
    qunsetenv("LOCPATH");
}

// Every prefix of every text the editor sends is refused, never half run.
void tst_Morvex::truncatedTextsAreRefused()
{
    // A small page keeps this quick, as there is one call for every length of every text.
    Bitmap in = patterned(9, 7, 24);
    for (const QByteArray& text : editorTexts())
        for (int n = 1; n < text.size(); ++n) {
            const Outcome o = run(in, text.left(n).constData());
            // A prefix may hold a complete first item, as when a text is cut after the brightness
            // values. It must still fail, so the text has to be read to its end before the first
            // item runs.
            QVERIFY2(o.code == Morvex_CommandErr, text.left(n).constData());
            QVERIFY(o.resultNullOnFailure);
        }
}

// Texts with bytes changed, added or dropped, and random bytes: every answer is a result code,
// and an image only with 0.
void tst_Morvex::randomTextsNeverCrash()
{
    // A fixed seed gives the same texts on every run, so a failure can be repeated. The numbers
    // are reduced with % and not with the library's distributions, whose results may differ
    // between implementations.
    std::mt19937 random(20240617);
    const QList<QByteArray> texts = editorTexts();
    // The characters that mean something in these texts, plus a control byte and a byte that
    // cannot occur in UTF-8. Half of the edits draw from here, to get past the first character the
    // reader checks.
    const char alphabet[] = "{}[]\":,.-+0123456789eE tfnul\\\x01\xff";
    Bitmap images[] = {patterned(9, 7, 1), patterned(9, 7, 8), patterned(9, 7, 24)};
    for (int i = 0; i < 6000; ++i) {
        QByteArray text = texts[int(random() % texts.size())];
        const int edits = 1 + int(random() % 4);
        // Removals can empty the text, and the remainder by its size would then divide by zero,
        // hence the check before each edit.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const int at = int(random() % text.size());
            // The minus 1 leaves out the terminating zero of the array. The other branch can still
            // produce a zero byte, which ends the text early for a reader of C strings.
            const char c = (random() % 2) ? alphabet[random() % (sizeof alphabet - 1)] : char(random() % 256);
            switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, c); break;
            default: text.remove(at, 1); break;
            }
        }
        // Every tenth text is replaced by 0 to 39 random bytes. They run from 1 to 255, so that no
        // zero shortens the text.
        if (i % 10 == 0) {
            text.resize(int(random() % 40));
            for (char& c : text)
                c = char(1 + random() % 255);
        }
        Bitmap& image = images[i % 3];
        const Outcome o = run(image, text.constData());
        // Relies on the result codes being consecutive, with Morvex_NoErr the lowest and
        // Morvex_MemErr the highest. A code added outside that range has to be included here.
        QVERIFY2(o.code >= Morvex_NoErr && o.code <= Morvex_MemErr, text.constData());
        if (o.code == Morvex_NoErr)
            QVERIFY(o.image.width > 0 && o.image.height > 0 && o.image.bytes.size() == o.image.sync * size_t(o.image.height));
        else
            QVERIFY(o.resultNullOnFailure);
    }
}

// The rows must need a new image larger than the 64 MiB the child is left with. The smallest, at
// 16000 x 16000 grey, takes 256 million bytes.
void tst_Morvex::exhaustedMemoryIsAnswered_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("brightness") << 24 << brightnessText(-50, 20, false, false);
    QTest::newRow("grey") << 24 << QByteArray("{\"CvtColor\":{\"type\":1}}");
    QTest::newRow("straighten colour") << 24 << straightenText(2.5, 0, 0, 0, 0);
    QTest::newRow("straighten grey") << 8 << straightenText(2.5, 0, 0, 0, 0);
    QTest::newRow("rotate") << 8 << rotateText(90);
    // 900 million bytes: too much for the child but below 2 GiB, so the answer is not
    // Morvex_SizeErr.
    QTest::newRow("enlarge") << 8 << resConText(30000, 30000);
}

// An image too large for the memory left gets Morvex_MemErr, not an abort.
void tst_Morvex::exhaustedMemoryIsAnswered()
{
#ifdef MORVEX_TEST_ASAN
    QSKIP("the address sanitizer's allocator ends the process when memory is exhausted");
#endif
    QFETCH(int, bpp);
    QFETCH(QByteArray, command);
    const int width = 16000, height = 16000;
    const size_t sync = packedRowBytes(bpp, width);
    // Pages never touched are never given memory: the source costs address space only.
    const size_t bytes = sync * size_t(height);
    // A colour source is 768 million bytes of address space. Without MAP_NORESERVE, a system that
    // accounts strictly for memory could refuse the mapping before the test begins.
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    QVERIFY(pixels != MAP_FAILED);
    char desc[200];
    // The text is made before the fork, so that the child has little left to do besides the call
    // under test.
    std::snprintf(desc, sizeof desc, "{\"width\":%d,\"height\":%d,\"sync\":%zu,\"bpp\":%d,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}",
                  width, height, sync, bpp);
    // The memory limit must not touch the test process, which still has to report, so a child
    // takes the limit and passes the code back as its exit status.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A little room beyond what is mapped now: too little for any result.
        rlimit limit{};
        // RLIMIT_AS limits the whole address space, in which the source is already mapped, so the
        // limit is set from the current total and not as a fixed number.
        FILE* status = std::fopen("/proc/self/status", "r");
        long kib = 0;
        char line[256];
        while (status && std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmSize: %ld kB", &kib) == 1)
                break;
        if (status)
            std::fclose(status);
        // A total of 900000 kB gives 900000 * 1024 + 67108864 = 988708864 bytes.
        limit.rlim_cur = limit.rlim_max = rlim_t(kib) * 1024 + 64 * 1024 * 1024;
        setrlimit(RLIMIT_AS, &limit);
        MorvexImage* image = nullptr;
        // 100 and 101 below are used for failures of the test's own steps and must stay different
        // from the library's codes. _exit skips the exit handlers and buffers copied from the
        // parent, which would otherwise write the log twice.
        if (MorvexImage::newMorvexImage(&image, static_cast<unsigned char*>(pixels), desc) != Morvex_NoErr)
            _exit(100);
        MorvexImage* out = nullptr;
        const int32_t code = Morvex_ImageProcess(image, &out, command.constData(), 0);
        _exit(out ? 101 : int(code));
    }
    int status = 0;
    // Waits for this one child, which also removes it from the process table; the status may be
    // read only after that.
    QCOMPARE(waitpid(child, &status, 0), child);
    munmap(pixels, bytes);
    // False when a signal ended the child, as abort() does after an exception nobody catches.
    QVERIFY2(WIFEXITED(status), "the child did not end by itself");
    QCOMPARE(WEXITSTATUS(status), int(Morvex_MemErr));
}

// Provides main() without an application object, as these tests need no event loop. The moc output
// has to be included below because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(tst_Morvex)
#include "tst_morvex.moc"
