/*
 * Exercises ConvertII, ConcatTiff, SearchLinkPos and GetFileSize on TIFF files made at run time,
 * some written by libtiff and some laid out byte by byte. A Page describes an image, expectedRow
 * derives its pixels from that description, and readBack derives them again to compare, so no
 * stored images are needed. Table rows name a Source that makeFile turns into a file, and the
 * tests compare return codes and the bytes before and after. Converted and joined files are also
 * read by tiffinfo. libtiff's messages gather in one global list through handlers that
 * initTestCase installs first. Files that ask for too much memory are processed in a child
 * process.
 */
#include "tifffunc.h"

#include <QtTest>

#include <cstdarg>
#include <cstring>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

// ---- what libtiff says while reading -------------------------------------------------------

QStringList gTiffMessages;

// Puts the kind in front of the text, since readBack later tells a warning from an error by how
// the message starts. The module may be null and then becomes an empty string.
void collectTiffMessage(const char *kind, const char *module, const char *fmt, va_list ap)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // Passing the three strings to one arg() call replaces the markers in a single pass, so a
    // percent sign inside libtiff's text is not taken for another marker.
    gTiffMessages << QString("%1: %2: %3").arg(kind, QString::fromUtf8(module ? module : ""), QString::fromUtf8(text));
}

// libtiff calls its error and warning handlers with the same arguments and no severity, so each
// wrapper adds its own word.
void collectTiffError(const char *module, const char *fmt, va_list ap)
{
    collectTiffMessage("error", module, fmt, ap);
}

void collectTiffWarning(const char *module, const char *fmt, va_list ap)
{
    collectTiffMessage("warning", module, fmt, ap);
}

// ---- pages -----------------------------------------------------------------------------------

enum class Kind { G4, Grey8, Rgb24, Grey16, Grey16Lzw };

// Holds all that is needed to derive the pixels, so a page can be written and checked without
// keeping the image. The byte order concerns the file alone: expectedRow does not look at it.
struct Page {
    Kind kind;
    bool bigEndian;
    int width;
    int height;
    // Shifts the pattern, so that two pages of equal size and kind still differ and a page found
    // in the place of another is noticed.
    int seed;
};

int samplesOf(Kind kind) { return kind == Kind::Rgb24 ? 3 : 1; }
int bitsOf(Kind kind)
{
    switch (kind) {
    case Kind::G4: return 1;
    case Kind::Grey16: case Kind::Grey16Lzw: return 16;
    default: return 8;
    }
}

int rowBytes(const Page &p)
{
    // One-bit rows are rounded up to whole bytes: 203 pixels take (203 + 7) / 8 = 26. The other
    // kinds need no rounding: 37 RGB pixels take 37 * 3 * 8 / 8 = 111 bytes, 19 grey pixels of 16
    // bits take 38.
    return p.kind == Kind::G4 ? (p.width + 7) / 8 : p.width * samplesOf(p.kind) * bitsOf(p.kind) / 8;
}

// A row as a reader gets it: 16-bit samples in host order.
QByteArray expectedRow(const Page &p, int y)
{
    // Starts from zeros because the one-bit case sets single bits with OR and leaves the rest,
    // including the unused bits at the end of the last byte.
    QByteArray row(rowBytes(p), '\0');
    auto *bytes = reinterpret_cast<uint8_t *>(row.data());
    switch (p.kind) {
    case Kind::G4:
        // Blocks of 3 to 7 pixels that swap every four rows, with scattered single pixels on top,
        // give the G4 coder runs of varied length. The leftmost pixel is the highest bit: x = 10
        // falls in byte 1 with the mask 0x80 >> 2 = 0x20.
        for (int x = 0; x < p.width; ++x)
            if (((x / (3 + p.seed % 5) + y / 4) % 2 == 0) || (x * y + p.seed) % 17 == 0)
                bytes[x / 8] |= uint8_t(0x80 >> (x % 8));
        break;
    case Kind::Grey8:
    case Kind::Rgb24:
        // The cast keeps the low eight bits, so the values wrap at 256. The steps of 7 along the
        // row and 13 from row to row make a shifted byte or a swapped row visible.
        for (int i = 0; i < row.size(); ++i)
            bytes[i] = uint8_t(i * 7 + y * 13 + p.seed * 29);
        break;
    case Kind::Grey16:
    case Kind::Grey16Lzw:
        for (int x = 0; x < p.width; ++x) {
            // The factors make both bytes of a sample vary, so a sample with its bytes the wrong
            // way round shows. For x = 1, y = 0 and seed 5 the value is 4254, or 0x109E, which
            // would read as 0x9E10 when swapped.
            const uint16_t v = uint16_t(x * 4099 + y * 977 + p.seed * 31);
            std::memcpy(bytes + 2 * x, &v, 2);
        }
        break;
    }
    return row;
}

bool writePage(const QString &path, const Page &p)
{
    // In libtiff's mode string the b asks for a big-endian file and the l for a little-endian one;
    // the b does not mean binary as it does for fopen.
    TIFF *t = TIFFOpen(QFile::encodeName(path).constData(), p.bigEndian ? "wb" : "wl");
    if (!t)
        return false;
    // TIFFSetField takes variable arguments, so nothing converts them to the type a tag expects.
    // The casts, and the 300.0 written as a double, have to match what libtiff reads for each tag.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsOf(p.kind)));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samplesOf(p.kind)));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    switch (p.kind) {
    case Kind::G4:
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // As many rows per strip as the page has, so the whole page is one strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
        break;
    // The three BitsPerSample values take six bytes and do not fit the four of an entry, so they
    // are stored elsewhere in the file. With 23 rows in strips of five there are five strips.
    case Kind::Rgb24:
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5u); // several strips: an array of strip offsets
        break;
    // The 16-bit samples lie inside compressed data, where their bytes cannot be swapped in place.
    // ConvertII is expected to refuse such a page when it is big-endian.
    case Kind::Grey16Lzw:
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
        break;
    // Uncompressed grey of 8 or 16 bits. Strips of four rows give nine rows three strips, so the
    // offsets form an array here too.
    default:
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
        break;
    }
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
        // A fresh row for each call, because libtiff may swap the 16-bit samples in the caller's
        // buffer while it writes a big-endian file.
        QByteArray row = expectedRow(p, y);
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
    }
    // Closing also writes out the directory, and it has to happen after a failed row as well, or
    // the handle would stay open.
    TIFFClose(t);
    return ok;
}

// Opens the file with libtiff and compares every page with what was written; empty when all match
// and libtiff had nothing to say (but, when allowed, that it met private tags it does not know).
QString readBack(const QString &path, const QList<Page> &pages, bool unknownTagsAllowed = false)
{
    // The list is global and also collects what other calls provoke, so it is emptied for the
    // messages to belong to this reading.
    gTiffMessages.clear();
    TIFF *t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t)
        return "libtiff cannot open the file: " + gTiffMessages.join("; ");
    QString error;
    const int directories = TIFFNumberOfDirectories(t);
    if (directories != pages.size())
        error = QString("%1 directories, %2 expected").arg(directories).arg(pages.size());
    for (int k = 0; k < pages.size() && error.isEmpty(); ++k) {
        const Page &p = pages[k];
        if (!TIFFSetDirectory(t, tdir_t(k))) {
            error = QString("page %1 cannot be read").arg(k + 1);
            break;
        }
        // The variables start at zero, so a size that is absent from the file fails the comparison
        // below.
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, samples = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        // The Defaulted form fills in the standard's default when a page does not carry the tag,
        // so leaving it out is not taken for an error by itself.
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        if (int(width) != p.width || int(height) != p.height || bits != bitsOf(p.kind) || samples != samplesOf(p.kind)) {
            error = QString("page %1: %2x%3, %4 bits, %5 samples").arg(k + 1).arg(width).arg(height).arg(bits).arg(samples);
            break;
        }
        QByteArray row(int(TIFFScanlineSize(t)), '\0');
        for (int y = 0; y < p.height; ++y) {
            // The row is as long as libtiff says, and QByteArray compares lengths too, so a wrong
            // scanline size also counts as a difference. The break leaves the rows; the page loop
            // then stops because error is set.
            if (TIFFReadScanline(t, row.data(), uint32_t(y), 0) != 1 || row != expectedRow(p, y)) {
                error = QString("page %1 row %2 differs").arg(k + 1).arg(y);
                break;
            }
        }
    }
    TIFFClose(t);
    // Looked at after TIFFClose, so messages from closing count too. An error found earlier
    // stands, and otherwise the first message that is not allowed becomes the answer.
    // std::as_const keeps the loop from detaching the global list.
    for (const QString &message : std::as_const(gTiffMessages))
        if (error.isEmpty() && !(unknownTagsAllowed && message.startsWith("warning") && message.contains("Unknown field")))
            error = "libtiff: " + message;
    return error;
}

// tiffinfo reads every page and its data; answers the directory offsets it found.
QList<quint64> tiffinfoDirectories(const QString &path, QString &error)
{
    QProcess tiffinfo;
    // With -D tiffinfo also reads and decompresses the image data, so damaged strips are found and
    // not just damaged directories.
    tiffinfo.start("tiffinfo", {"-D", path});
    // Also false when the program could not be started, so a machine without tiffinfo fails here
    // with a message instead of finding no directories.
    if (!tiffinfo.waitForFinished(60000)) {
        error = "tiffinfo did not finish";
        return {};
    }
    const QString err = QString::fromUtf8(tiffinfo.readAllStandardError()).trimmed();
    // tiffinfo may complain and still end with 0, so any text on its error channel counts as a
    // failure.
    if (tiffinfo.exitCode() != 0 || !err.isEmpty()) {
        error = QString("tiffinfo exit %1: %2").arg(tiffinfo.exitCode()).arg(err);
        return {};
    }
    QList<quint64> offsets;
    // Captures the decimal offset in the brackets: "TIFF Directory at offset 0x8 (8)" gives 8. The
    // expression is static, so it is compiled once for all calls.
    static const QRegularExpression directory("TIFF Directory at offset 0x[0-9a-f]+ \\((\\d+)\\)");
    auto it = directory.globalMatch(QString::fromUtf8(tiffinfo.readAllStandardOutput()));
    while (it.hasNext())
        offsets << it.next().captured(1).toULongLong();
    return offsets;
}

// A missing file and an empty one both read as empty bytes, so a test for which that matters has
// to ask for existence as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as a failure. Empty input still creates the file, or empties an old one,
// and answers true because 0 bytes were asked for and written.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ---- hand-made files, for fields libtiff does not write and for broken structures ------------

struct Field {
    // A directory entry in the making. The type decides through fieldElementSize how many bytes an
    // element takes, and whether the values fit the entry follows from that and their number.
    uint16_t tag;
    uint16_t type;
    QList<quint64> elements; // raw element values; a rational takes two
};

// Answers the size of the unit whose bytes are put in order, not that of a whole value. A rational
// is two 4-byte halves, each with its own order, so it is treated as two elements; a DOUBLE is one
// unit of 8 bytes.
int fieldElementSize(uint16_t type)
{
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: return 4; // halves of a rational
    case 12: return 8;
    default: return 1;
    }
}

// Takes over the bit pattern and not the number: 2.5f becomes 0x40200000, while a plain conversion
// would give 2. putNumber can then write it like an integer of four bytes.
quint64 floatBits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

quint64 doubleBits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// Overwrites size bytes that must already exist. For 42 in two bytes, big-endian gives 00 2A and
// little-endian 2A 00: the shift counts down from the highest byte in the one case and up from the
// lowest in the other.
void putNumber(QByteArray &out, int at, quint64 v, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (bigEndian ? size - 1 - i : i);
        out[at + i] = char((v >> shift) & 0xFF);
    }
}

// Grows the array first, since putNumber does not; the position is taken before the growth.
void appendNumber(QByteArray &out, quint64 v, int size, bool bigEndian)
{
    const int at = out.size();
    out.resize(at + size);
    putNumber(out, at, v, size, bigEndian);
}

// Keeps, next to the bytes, where the parts of the structure ended up, so that makeFile can spoil
// a single field and the link test knows the offsets to expect.
struct Built {
    QByteArray bytes;
    QList<quint32> directories;             // offset of each page's directory
    QList<quint32> links;                   // position of each directory's next link
    QList<QMap<int, quint32>> entries;      // position of each entry, by tag
};

// Uncompressed grey pages (8 or 16 bits) in one strip each, chained, with extra fields.
Built buildTiff(bool bigEndian, const QList<Page> &pages, const QList<QList<Field>> &extra = {})
{
    // Lays out the 8-byte header and then, page by page, the strip, the values too large for their
    // entries, and the directory with its link. The first strip therefore starts at offset 8,
    // which several cases of makeFile depend on.
    Built b;
    b.bytes = bigEndian ? QByteArray("MM") : QByteArray("II");
    appendNumber(b.bytes, 42, 2, bigEndian);
    // Holds the place of the first directory's offset, which is not known yet; it is filled in at
    // position 4 when the first directory is placed.
    appendNumber(b.bytes, 0, 4, bigEndian);
    for (int k = 0; k < pages.size(); ++k) {
        const Page &p = pages[k];
        const quint32 strip = quint32(b.bytes.size());
        for (int y = 0; y < p.height; ++y) {
            const QByteArray row = expectedRow(p, y);
            // expectedRow gives 16-bit samples in host order, so each is read back as a number and
            // then written in the file's order. Copying the bytes would suit just one of the two
            // orders.
            if (bitsOf(p.kind) == 16) {
                for (int x = 0; x < p.width; ++x) {
                    uint16_t v;
                    std::memcpy(&v, row.constData() + 2 * x, 2);
                    appendNumber(b.bytes, v, 2, bigEndian);
                }
            } else {
                b.bytes += row;
            }
        }
        const quint32 stripBytes = quint32(b.bytes.size()) - strip;
        // The basic tags of a grey page by number, among them 256 and 257 for width and height,
        // 273 and 279 for the strip's offset and byte count, and 282 and 283 for the resolutions.
        // Twelve fields in all, before the extra ones.
        QList<Field> fields{
            {256, 4, {quint64(p.width)}},
            {257, 4, {quint64(p.height)}},
            {258, 3, {quint64(bitsOf(p.kind))}},
            {259, 3, {1}},
            {262, 3, {1}},
            {273, 4, {strip}},
            {277, 3, {1}},
            {278, 4, {quint64(p.height)}},
            {279, 4, {stripBytes}},
            {282, 5, {300, 1}},
            {283, 5, {300, 1}},
            {296, 3, {2}},
        };
        if (k < extra.size())
            fields += extra[k];
        // TIFF wants the entries of a directory in rising order of tag, and the extra fields may
        // belong anywhere among the basic ones.
        std::sort(fields.begin(), fields.end(), [](const Field &x, const Field &y) { return x.tag < y.tag; });
        // Values that do not fit the entry go before the directory, each on a word boundary.
        QList<qint64> valueAt;
        for (const Field &f : fields) {
            const int size = fieldElementSize(f.type);
            // Up to four bytes sit in the entry itself, marked by -1. A LONG fits; the rational
            // 300/1 takes two halves of four bytes and goes outside.
            if (size * f.elements.size() <= 4) {
                valueAt << -1;
                continue;
            }
            if (b.bytes.size() % 2)
                b.bytes += '\0';
            valueAt << b.bytes.size();
            for (quint64 v : f.elements)
                appendNumber(b.bytes, v, size, bigEndian);
        }
        // The directory has to start on an even offset as well, and a strip of odd length may come
        // right before it.
        if (b.bytes.size() % 2)
            b.bytes += '\0';
        const quint32 dir = quint32(b.bytes.size());
        b.directories << dir;
        // Links the directory into the chain: the first goes into the header at position 4, a
        // later one into the link of the page before. This page's own link is added to the list
        // further down, so last() is still the earlier one.
        putNumber(b.bytes, k == 0 ? 4 : int(b.links.last()), dir, 4, bigEndian);
        appendNumber(b.bytes, quint64(fields.size()), 2, bigEndian);
        QMap<int, quint32> positions;
        for (int i = 0; i < fields.size(); ++i) {
            const Field &f = fields[i];
            const int size = fieldElementSize(f.type);
            // The count in an entry is of whole values, so the pair {300, 1} counts as one
            // rational.
            const int count = f.type == 5 || f.type == 10 ? int(f.elements.size()) / 2 : int(f.elements.size());
            // The position is that of the entry's first byte. The tag is at +0, the type at +2,
            // the count at +4 and the value or its offset at +8, which are the distances makeFile
            // adds.
            positions[f.tag] = quint32(b.bytes.size());
            appendNumber(b.bytes, f.tag, 2, bigEndian);
            appendNumber(b.bytes, f.type, 2, bigEndian);
            appendNumber(b.bytes, quint64(count), 4, bigEndian);
            if (valueAt[i] >= 0) {
                appendNumber(b.bytes, quint64(valueAt[i]), 4, bigEndian);
            } else {
                // Values shorter than four bytes stand at the front of the field and zeros fill
                // the rest: the SHORT 8 becomes 00 08 00 00 in a big-endian file and 08 00 00 00
                // in a little-endian one.
                QByteArray inlineValue;
                for (quint64 v : f.elements)
                    appendNumber(inlineValue, v, size, bigEndian);
                inlineValue.resize(4, '\0');
                b.bytes += inlineValue;
            }
        }
        b.entries << positions;
        b.links << quint32(b.bytes.size());
        // A zero link ends the chain; it stays zero unless another page follows and writes its
        // offset here.
        appendNumber(b.bytes, 0, 4, bigEndian);
    }
    return b;
}

// ---- the files of the tables -------------------------------------------------------------------

enum class Source {
    Missing,
    Empty,
    Text,
    LibtiffPage,      // the row's first page, written by libtiff
    BuiltPages,       // the row's pages, made by hand
    BuiltSignedAndFloatFields,
    BuiltDirectoryPastEnd,
    BuiltValuesPastEnd,
    BuiltLoop,
    BuiltExifPointer,
    BuiltShortStripOffsets,
    BuiltStripPastEnd,
    BuiltValuesOverStrip,     // a rational's block is also the 16-bit strip
    BuiltValuesOverDirectory, // a rational's block lies in the directory itself
    BuiltValuesOutOfStep,     // a SHORT array starts one byte into the 16-bit strip
    BuiltOverlappingDirectories, // little-endian: the second directory starts in the first one's link
    BuiltStripOffsetsOverDirectory, // two strip offsets stored over the directory's last value and link
};

// Makes a file of the given kind from the row's pages; answers the pages a reader should find.
bool makeFile(const QString &path, Source source, const QList<Page> &pages)
{
    // The rows without pages are those for text, empty and missing files, where the byte order
    // plays no part.
    const bool be = !pages.isEmpty() && pages.first().bigEndian;
    switch (source) {
    case Source::Missing:
        // Leaving the path without a file is what the row asks for, so it counts as done.
        return true;
    case Source::Empty:
        return writeAll(path, {});
    case Source::Text:
        // The text starts with "Th", which is neither of the two byte-order marks.
        return writeAll(path, "This is a text file, not an image.\n");
    case Source::LibtiffPage:
        return writePage(path, pages.first());
    case Source::BuiltPages:
        return writeAll(path, buildTiff(be, pages).bytes);
    case Source::BuiltSignedAndFloatFields:
        // Fields that libtiff does not know, all on the first page, mixing values that fit the
        // entry with values that do not. The ASCII one is ten bytes with its closing zero.
        return writeAll(path, buildTiff(be, pages, {{
            {65000, 11, {floatBits(2.5f)}},                   // FLOAT, inline
            {65001, 11, {floatBits(-1.25f), floatBits(8.0f)}}, // FLOAT, two: out of line
            {65002, 12, {doubleBits(3.141592653589793)}},     // DOUBLE
            {65003, 8, {quint64(uint16_t(-7)), 1234}},          // SSHORT, two inline
            {65004, 10, {quint64(uint32_t(-3)), 4}},            // SRATIONAL -3/4
            {65005, 2, {'o', 'd', 'd', ' ', 'a', 's', 'c', 'i', 'i', 0}},
        }}).bytes);
    // Keeps 20 bytes of the first directory: the count, one whole entry of 12 bytes and six bytes
    // of the next, while the count still promises twelve entries.
    case Source::BuiltDirectoryPastEnd: {
        const Built b = buildTiff(be, pages);
        return writeAll(path, b.bytes.left(int(b.directories.first()) + 20));
    }
    case Source::BuiltValuesPastEnd: {
        Built b = buildTiff(be, pages);
        // Moves the 8-byte rational of tag 282 to four bytes before the end, so its first half is
        // in the file and its second half is not.
        putNumber(b.bytes, int(b.entries.first()[282] + 8), quint64(b.bytes.size() - 4), 4, be);
        return writeAll(path, b.bytes);
    }
    case Source::BuiltLoop: {
        Built b = buildTiff(be, pages);
        // The last directory names the first as its successor, so a walk that just waits for a
        // zero link would not end.
        putNumber(b.bytes, int(b.links.last()), b.directories.first(), 4, be);
        return writeAll(path, b.bytes);
    }
    case Source::BuiltExifPointer:
        // Tag 34665 points to a directory of its own, outside the chain of pages. Its values are
        // offsets too, and both ConvertII and ConcatTiff are expected to refuse the file.
        return writeAll(path, buildTiff(be, pages, {{{34665, 4, {8}}}}).bytes);
    case Source::BuiltShortStripOffsets: {
        Built b = buildTiff(be, pages);
        // Changes the type of the strip offset from LONG to SHORT. The value has to move with it,
        // because a SHORT uses the first two bytes of the field: in a big-endian file 8 is shifted
        // up by 16 bits.
        putNumber(b.bytes, int(b.entries.first()[273] + 2), 3, 2, be);
        const quint32 strip = 8;
        putNumber(b.bytes, int(b.entries.first()[273] + 8), quint64(strip) << (be ? 16 : 0), 4, be);
        return writeAll(path, b.bytes);
    }
    case Source::BuiltStripPastEnd: {
        Built b = buildTiff(be, pages);
        // The offset lies 100 bytes beyond the end, while the directory itself stays whole.
        putNumber(b.bytes, int(b.entries.first()[273] + 8), quint64(b.bytes.size() + 100), 4, be);
        return writeAll(path, b.bytes);
    }
    case Source::BuiltValuesOverStrip: {
        Built b = buildTiff(be, pages);
        // The rational's two 4-byte halves now cover the first four 16-bit samples. The same bytes
        // would have to be turned in units of four and in units of two.
        putNumber(b.bytes, int(b.entries.first()[282] + 8), 8, 4, be); // the strip comes first
        return writeAll(path, b.bytes);
    }
    case Source::BuiltValuesOverDirectory: {
        Built b = buildTiff(be, pages);
        // Fourteen bytes into the directory is its second entry, after the 2-byte count and one
        // entry of 12, so the rational covers the start of that entry.
        putNumber(b.bytes, int(b.entries.first()[282] + 8), b.directories.first() + 14, 4, be);
        return writeAll(path, b.bytes);
    }
    // The count at 8 is 0, so the first link occupies 10 to 13 and holds 0x0B. Offset 11 is its
    // second byte, and the zeros from there read as a count at 11 and a link at 13. The length of
    // 20 has to be given because the text contains zero bytes.
    case Source::BuiltOverlappingDirectories:
        // Two empty directories, at 8 and at 11; the second one's link reads as 0.
        return writeAll(path, QByteArray("II*\0\x08\0\0\0" "\0\0\x0B\0\0\0" "\0\0\0\0\0\0", 20));
    case Source::BuiltStripOffsetsOverDirectory: {
        Built b = buildTiff(be, pages);
        // Two LONG offsets no longer fit the entry, so its value field now says where they are: at
        // the last entry's value, four bytes before the link, and in the link itself. Adjusting
        // the offsets would then change the directory.
        putNumber(b.bytes, int(b.entries.first()[273] + 4), 2, 4, be);
        putNumber(b.bytes, int(b.entries.first()[273] + 8), b.links.first() - 4, 4, be);
        return writeAll(path, b.bytes);
    }
    case Source::BuiltValuesOutOfStep: {
        // Six SHORT values take twelve bytes and are redirected to offset 9. The samples of the
        // strip are pairs that begin at 8, 10 and so on, so the two sets of pairs share bytes
        // without lining up.
        Built b = buildTiff(be, pages, {{{65010, 3, {1, 2, 3, 4, 5, 6}}}});
        putNumber(b.bytes, int(b.entries.first()[65010] + 8), 9, 4, be);
        return writeAll(path, b.bytes);
    }
    }
    return false;
}

// ---- files that ask for far more than they hold --------------------------------------------

enum class Greedy {
    OffsetsShareOneBlock,  // one directory of 65535 StripOffsets entries, all naming one block
    DirectoriesShareArrays,// 10000 directories whose strip offsets and counts name one block
    DirectoriesOverlap,    // 1000 directories of 65535 entries each, 4 bytes apart
};

constexpr quint32 kSharedValues = 16384; // a 64 KiB block of LONG zeros at offset 8

// Makes files whose directories claim much more than the file holds, by naming the same bytes
// again and again. A reader that sets memory aside for each claim would run out of it.
QByteArray greedyTiff(Greedy kind, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("MM") : QByteArray("II");
    appendNumber(bytes, 42, 2, bigEndian);
    appendNumber(bytes, 0, 4, bigEndian);
    // Appends one entry of 12 bytes. The SHORT 16 in a big-endian file is written as 16 << 16,
    // which gives the bytes 00 10 00 00.
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        appendNumber(bytes, tag, 2, bigEndian);
        appendNumber(bytes, type, 2, bigEndian);
        appendNumber(bytes, count, 4, bigEndian);
        if (type == 3 && count == 1)
            value <<= bigEndian ? 16 : 0; // a SHORT sits in the first half of the value field
        appendNumber(bytes, value, 4, bigEndian);
    };
    switch (kind) {
    case Greedy::OffsetsShareOneBlock:
        bytes.append(int(4 * kSharedValues), '\0');
        putNumber(bytes, 4, quint64(bytes.size()), 4, bigEndian);
        // The largest count that two bytes hold. The 65535 entries each claim the 64 KiB block,
        // nearly 4 GiB together, from a file of 851970 bytes.
        appendNumber(bytes, 0xFFFF, 2, bigEndian);
        for (int i = 0; i < 0xFFFF; ++i)
            entry(273, 4, kSharedValues, 8);
        appendNumber(bytes, 0, 4, bigEndian);
        break;
    case Greedy::DirectoriesShareArrays: {
        bytes.append(int(4 * kSharedValues), '\0');
        putNumber(bytes, 4, quint64(bytes.size()), 4, bigEndian);
        // Each directory takes 2 + 4 * 12 + 4 = 54 bytes and claims the 64 KiB block twice, as
        // offsets and as byte counts. The 10000 of them ask for about 1.2 GiB from a file of some
        // 600 KB.
        const int directories = 10000;
        for (int d = 0; d < directories; ++d) {
            appendNumber(bytes, 4, 2, bigEndian);
            entry(258, 3, 1, 16);
            entry(259, 3, 1, 1);
            entry(273, 4, kSharedValues, 8);
            entry(279, 4, kSharedValues, 8);
            // The size is read before the link is appended, so adding its four bytes gives the
            // start of the next directory. The last one gets 0 and ends the chain.
            appendNumber(bytes, d + 1 < directories ? quint64(bytes.size()) + 4 : 0, 4, bigEndian);
        }
        break;
    }
    case Greedy::DirectoriesOverlap: {
        // Directory k starts at 8 + 4k and claims 65535 entries, which run over the directories
        // after it; its link, far behind, names directory k + 1. Every entry reads as a type
        // without values or with a few small ones.
        const int directories = 1000;
        const int entries = 0xFFFF;
        putNumber(bytes, 4, 8, 4, bigEndian);
        for (int k = 0; k < directories; ++k) {
            // The count and two zero bytes fill the four bytes to the next directory, so the
            // starts stay even.
            appendNumber(bytes, entries, 2, bigEndian);
            appendNumber(bytes, 0, 2, bigEndian);
        }
        // The link of directory k is at 8 + 4k + 2 + 12 * 65535, which is 786430 + 4k. The links
        // thus lie side by side, four bytes each, after the directories' common range.
        const int firstLink = 8 + 2 + 12 * entries;
        bytes.resize(firstLink + 4 * directories, '\0');
        for (int k = 0; k < directories; ++k)
            putNumber(bytes, firstLink + 4 * k, k + 1 < directories ? 8 + 4 * (k + 1) : 0, 4, bigEndian);
        break;
    }
    }
    return bytes;
}

// Values apart from the result codes expected in the tables here, the largest of which is 12, and
// small enough for an exit status. The child uses 100 and 101 when it cannot set itself up.
constexpr int kEscapedBadAlloc = 120;
constexpr int kEscapedException = 121;

// Runs call in a child process whose address space may grow by only 256 MiB, so that a file
// that asks for memory without bound fails the call with std::bad_alloc instead of filling the
// machine. Answers the call's result, kEscapedBadAlloc or kEscapedException when an exception
// left the call, or -1 when the child did not end by itself. Under
// AddressSanitizer, which reserves its memory up front, the child runs without the limit.
int inChildWithBoundedMemory(const std::function<uint32_t()> &call)
{
    // Empties the stdio buffers first, so the child does not inherit unwritten output that could
    // appear twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // A failed fork or waitpid answers -2, which keeps it apart from a child that was ended by a
    // signal, -1.
    if (pid < 0)
        return -2;
    if (pid == 0) {
        // The child ends on a plain signal, without Qt Test's crash report or a core file.
        for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            std::signal(sig, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        bool limit = true;
#if defined(__SANITIZE_ADDRESS__)
        limit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        limit = false;
#endif
#endif
        // The first number in statm is the size of the whole address space in pages. Without it no
        // sensible limit can be set, so the child gives up with 100.
        long pages = 0;
        FILE *statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
            _exit(100);
        std::fclose(statm);
        rlimit as{};
        if (limit && getrlimit(RLIMIT_AS, &as) == 0) {
            // RLIMIT_AS bounds the whole address space and not its growth, so the present size is
            // added: 30000 pages of 4096 bytes are about 117 MiB, which gives a limit of about 373
            // MiB. The wide type keeps the product from overflowing.
            as.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
            if (setrlimit(RLIMIT_AS, &as) != 0)
                _exit(101);
        }
        try {
            // _exit skips the destructors and exit handlers that the child inherited from the test
            // program, which would otherwise act on the parent's temporary folder. The mask keeps
            // the result within seven bits of the exit status.
            _exit(int(call() & 0x7F));
        } catch (const std::bad_alloc &) {
            _exit(kEscapedBadAlloc);
        } catch (...) {
            _exit(kEscapedException);
        }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares the space really in use, counted in blocks of 512 bytes, with 64 MiB. The big files
// claim 2 GiB or more but hold a single small page. A failed stat counts as not sparse, so the
// test is skipped.
bool isSparse(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && quint64(st.st_blocks) * 512 < 64 * 1024 * 1024;
}

} // namespace

// Makes the types known to QVariant, through which Qt Test passes the columns from the data slots
// to QFETCH.
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Page)
Q_DECLARE_METATYPE(Greedy)

class tst_TiffFunc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void convertII_data();
    void convertII();
    void convertIIKeepsSignedAndFloatFields();
    void convertIITurnsSharedBlocksOnce();
    void concatPages_data();
    void concatPages();
    void concatRefuses_data();
    void concatRefuses();
    void concatWriteFailureLeavesFileAsItWas();
    void concatWritesLargeBlocksOfTheSameBytes();
    void concatNearOffsetLimit_data();
    void concatNearOffsetLimit();
    void searchLinkPos_data();
    void searchLinkPos();
    void boundedByFileSize_data();
    void boundedByFileSize();

private:
    // One folder serves all the tests, so the file names carry the test and the row. It is removed
    // when the test object goes.
    QTemporaryDir mDir;
    QString path(const QString &name) const { return mDir.filePath(name); }
};

// The handlers are global to libtiff and replace its printing to the error channel. They have to
// be in place before the first file is read, or readBack would see an empty list whatever went
// wrong.
void tst_TiffFunc::initTestCase()
{
    QVERIFY(mDir.isValid());
    TIFFSetErrorHandler(collectTiffError);
    TIFFSetWarningHandler(collectTiffWarning);
}

void tst_TiffFunc::convertII_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QList<Page>>("pages");
    QTest::addColumn<uint>("expected");
    // The seeds differ from page to page, so pixels taken from the wrong page would not match.
    const Page rgbLE{Kind::Rgb24, false, 37, 23, 1};
    const Page rgbBE{Kind::Rgb24, true, 37, 23, 2};
    const Page greyBE{Kind::Grey8, true, 41, 9, 3};
    const Page g4BE{Kind::G4, true, 203, 57, 4};
    const Page grey16BE{Kind::Grey16, true, 19, 11, 5};
    const Page grey16LzwBE{Kind::Grey16Lzw, true, 19, 11, 6};
    const Page builtBE{Kind::Grey8, true, 9, 5, 7};
    const Page built16BE{Kind::Grey16, true, 7, 5, 8};

    // The expected codes fall into groups: 0 for done or nothing to do, 1 for a structure that is
    // refused, 2 for a file that cannot be found, 6 for a file that ends too soon, an empty one
    // included.
    QTest::newRow("little-endian stays byte for byte") << Source::LibtiffPage << QList<Page>{rgbLE} << 0u;
    QTest::newRow("neither byte-order mark") << Source::Text << QList<Page>{} << 1u;
    QTest::newRow("missing file") << Source::Missing << QList<Page>{} << 2u;
    QTest::newRow("empty file") << Source::Empty << QList<Page>{} << 6u;
    QTest::newRow("big-endian RGB, 3-value BitsPerSample") << Source::LibtiffPage << QList<Page>{rgbBE} << 0u;
    QTest::newRow("big-endian grey") << Source::LibtiffPage << QList<Page>{greyBE} << 0u;
    QTest::newRow("big-endian G4") << Source::LibtiffPage << QList<Page>{g4BE} << 0u;
    QTest::newRow("big-endian 16-bit samples keep their values") << Source::LibtiffPage << QList<Page>{grey16BE} << 0u;
    // An 8-bit and a 16-bit page in one file: the samples of the first must keep their bytes,
    // those of the second must be turned.
    QTest::newRow("big-endian two pages, both turned") << Source::BuiltPages << QList<Page>{builtBE, built16BE} << 0u;
    QTest::newRow("big-endian LZW 16-bit refused") << Source::LibtiffPage << QList<Page>{grey16LzwBE} << 1u;
    QTest::newRow("big-endian directory past the end") << Source::BuiltDirectoryPastEnd << QList<Page>{builtBE} << 6u;
    QTest::newRow("big-endian values past the end") << Source::BuiltValuesPastEnd << QList<Page>{builtBE} << 6u;
    QTest::newRow("big-endian chain loops") << Source::BuiltLoop << QList<Page>{builtBE, built16BE} << 1u;
    QTest::newRow("big-endian Exif directory refused") << Source::BuiltExifPointer << QList<Page>{builtBE} << 1u;
    QTest::newRow("big-endian values over the 16-bit strip") << Source::BuiltValuesOverStrip << QList<Page>{built16BE} << 1u;
    QTest::newRow("big-endian values over their directory") << Source::BuiltValuesOverDirectory << QList<Page>{built16BE} << 1u;
    QTest::newRow("big-endian values out of step with the strip") << Source::BuiltValuesOutOfStep << QList<Page>{built16BE} << 1u;
}

void tst_TiffFunc::convertII()
{
    QFETCH(Source, source);
    QFETCH(QList<Page>, pages);
    QFETCH(uint, expected);
    // The row's name becomes part of the file name, so a row must not have a slash in it.
    const QString file = path(QString("convert-%1.tif").arg(QTest::currentDataTag()));
    QVERIFY(makeFile(file, source, pages));
    const QByteArray before = readAll(file);

    QCOMPARE(ConvertII(QFile::encodeName(file).constData()), expected);

    const QByteArray after = readAll(file);
    // Result 0 also covers a file that was little-endian from the start. The first bytes tell
    // whether anything had to change.
    const bool converted = expected == 0 && before.startsWith("MM");
    if (!converted) {
        QCOMPARE(after, before); // refused or already little-endian: not a byte changed
        return;
    }
    // The conversion turns numbers where they stand, so the length may not change. The length of 4
    // in the next check is given because the mark ends in a zero byte.
    QCOMPARE(after.size(), before.size());
    QVERIFY(after.startsWith(QByteArray("II*\0", 4)));
    QString error;
    const QList<quint64> directories = tiffinfoDirectories(file, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(directories.size(), pages.size());
    // The pages still say big-endian, which does not matter: readBack compares the values of the
    // samples and not their order in the file.
    error = readBack(file, pages);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// FLOAT values fit an entry like LONG ones, DOUBLE and SRATIONAL ones never do; all must come out
// as the same numbers for a reader of the little-endian file.
void tst_TiffFunc::convertIIKeepsSignedAndFloatFields()
{
    const QString file = path("convert-fields.tif");
    const Page page{Kind::Grey8, true, 6, 4, 9};
    QVERIFY(makeFile(file, Source::BuiltSignedAndFloatFields, {page}));
    QCOMPARE(ConvertII(QFile::encodeName(file).constData()), 0u);
    QVERIFY(readAll(file).startsWith("II"));

    // Tags from 65000 on are unknown to libtiff, which warns about them; the last argument lets
    // those warnings pass and no others.
    const QString error = readBack(file, {page}, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    TIFF *t = TIFFOpen(QFile::encodeName(file).constData(), "r");
    QVERIFY(t);
    uint32_t count = 0;
    void *data = nullptr;
    // For a tag it does not know libtiff hands out the count and a pointer to the values. The
    // memory belongs to the open file, so all the checks come before TIFFClose.
    QVERIFY(TIFFGetField(t, 65000, &count, &data) && count == 1);
    QCOMPARE(static_cast<float *>(data)[0], 2.5f);
    QVERIFY(TIFFGetField(t, 65001, &count, &data) && count == 2);
    QCOMPARE(static_cast<float *>(data)[0], -1.25f);
    QCOMPARE(static_cast<float *>(data)[1], 8.0f);
    QVERIFY(TIFFGetField(t, 65002, &count, &data) && count == 1);
    QCOMPARE(static_cast<double *>(data)[0], 3.141592653589793);
    QVERIFY(TIFFGetField(t, 65003, &count, &data) && count == 2);
    QCOMPARE(static_cast<int16_t *>(data)[0], int16_t(-7));
    QCOMPARE(static_cast<int16_t *>(data)[1], int16_t(1234));
    QVERIFY(TIFFGetField(t, 65004, &count, &data) && count == 1);
    // libtiff delivers a signed rational as a float. The value -3/4 is exact in binary, so a plain
    // comparison will do.
    QCOMPARE(static_cast<float *>(data)[0], -0.75f);
    QVERIFY(TIFFGetField(t, 65005, &count, &data));
    QCOMPARE(QByteArray(static_cast<const char *>(data)), QByteArray("odd ascii"));
    TIFFClose(t);
}

// Two pages that share one strip, and resolutions that share one rational: each block is turned
// once, however many entries name it.
void tst_TiffFunc::convertIITurnsSharedBlocksOnce()
{
    const QString file = path("convert-shared.tif");
    const Page page{Kind::Grey16, true, 7, 5, 10};
    // Both pages have the same seed and size and therefore the same samples, so they can share a
    // strip and still be checked as two pages.
    Built b = buildTiff(true, {page, page});
    const int stripOffset = int(b.entries[0][273] + 8);
    // Reads the four raw bytes of the first page's offset as one hexadecimal number and writes it
    // into the second page's entry. This works because the file is big-endian, with the highest
    // byte first.
    putNumber(b.bytes, int(b.entries[1][273] + 8), quint64(b.bytes.mid(stripOffset, 4).toHex().toUInt(nullptr, 16)), 4, true);
    const int xResolution = int(b.entries[0][282] + 8);
    // Lets the vertical resolution name the rational of the horizontal one, within the first page.
    putNumber(b.bytes, int(b.entries[0][283] + 8), quint64(b.bytes.mid(xResolution, 4).toHex().toUInt(nullptr, 16)), 4, true);
    QVERIFY(writeAll(file, b.bytes));

    QCOMPARE(ConvertII(QFile::encodeName(file).constData()), 0u);

    const QString error = readBack(file, {page, page});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    TIFF *t = TIFFOpen(QFile::encodeName(file).constData(), "r");
    QVERIFY(t);
    float x = 0, y = 0;
    // A rational turned twice would be back in big-endian order. 300 and 1 would then read as
    // 0x2C010000 and 0x01000000, which makes about 44 instead of 300.
    QVERIFY(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y));
    TIFFClose(t);
    QCOMPARE(x, 300.0f);
    QCOMPARE(y, 300.0f);
}

void tst_TiffFunc::concatPages_data()
{
    QTest::addColumn<QList<Page>>("pages");
    QTest::addColumn<bool>("twoPageSecond"); // the second file appended holds two pages
    QTest::addColumn<bool>("oddFirst");      // the first file ends on an odd byte
    QTest::newRow("G4, grey, RGB, G4") << QList<Page>{{Kind::G4, false, 301, 77, 1}, {Kind::Grey8, false, 45, 31, 2},
                                                      {Kind::Rgb24, false, 33, 21, 3}, {Kind::G4, false, 96, 120, 4}}
                                       << false << false;
    QTest::newRow("big-endian pages turned first")
        << QList<Page>{{Kind::Grey8, true, 45, 31, 5}, {Kind::Rgb24, true, 33, 21, 6},
                       {Kind::Grey16, true, 17, 13, 7}, {Kind::G4, true, 203, 55, 8}}
        << false << false;
    QTest::newRow("first file of odd size") << QList<Page>{{Kind::G4, false, 64, 40, 9}, {Kind::Grey8, false, 13, 7, 10},
                                                           {Kind::Rgb24, false, 11, 5, 11}}
                                            << false << true;
    QTest::newRow("a two-page file appended") << QList<Page>{{Kind::Rgb24, false, 21, 9, 12}, {Kind::Grey8, false, 9, 5, 13},
                                                             {Kind::Grey16, false, 7, 5, 14}}
                                              << true << false;
}

void tst_TiffFunc::concatPages()
{
    QFETCH(QList<Page>, pages);
    QFETCH(bool, twoPageSecond);
    QFETCH(bool, oddFirst);
    const QString tag = QTest::currentDataTag();
    const QString multi = path("multi-" + tag + ".tif");
    QVERIFY(writePage(multi, pages.first()));
    // Does nothing to a little-endian page. The big-endian ones have to be turned first, since
    // ConcatTiff refuses them.
    QCOMPARE(ConvertII(QFile::encodeName(multi).constData()), 0u);
    if (oddFirst) {
        QFile f(multi);
        QVERIFY(f.open(QIODevice::Append));
        // Adds one byte when the size is even. The byte belongs to no strip or directory, so the
        // file remains a valid TIFF.
        if (f.size() % 2 == 0)
            f.write("\0", 1);
    }

    struct Appended {
        quint64 start, end; // where the file's bytes went
        int pages;
    };
    QList<Appended> appended;
    // Starts at 1 because page 0 is already in the file that grows.
    for (int k = 1; k < pages.size(); ++k) {
        const QString page = path(QString("page-%1-%2.tif").arg(tag).arg(k));
        int count = 1;
        if (twoPageSecond && k == 1) {
            // Puts pages 1 and 2 into one file. The count of 2 then moves k past page 2 at the end
            // of the round, so it is not appended again.
            QVERIFY(writeAll(page, buildTiff(false, {pages[1], pages[2]}).bytes));
            count = 2;
        } else {
            QVERIFY(writePage(page, pages[k]));
        }
        QCOMPARE(ConvertII(QFile::encodeName(page).constData()), 0u);
        const QByteArray pageBytes = readAll(page);
        const quint64 sizeBefore = quint64(QFileInfo(multi).size());
        QCOMPARE(ConcatTiff(QFile::encodeName(multi).constData(), QFile::encodeName(page).constData()), 0u);
        QCOMPARE(readAll(page), pageBytes); // the one-page file is only read
        // An appended file has to start on an even offset or its directories would come to lie on
        // odd ones: after 1001 bytes it starts at 1002, with one byte of filling between.
        const quint64 start = sizeBefore + sizeBefore % 2;
        // The file's bytes go in at full length, header included, so the growth is exactly its
        // size plus the filling.
        QCOMPARE(quint64(QFileInfo(multi).size()), start + quint64(pageBytes.size()));
        appended << Appended{start, start + quint64(pageBytes.size()), count};
        k += count - 1;
    }

    QString error;
    const QList<quint64> directories = tiffinfoDirectories(multi, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(directories.size(), pages.size());
    for (quint64 d : directories)
        QVERIFY2(d % 2 == 0, qPrintable(QString("directory at odd offset %1").arg(d)));
    error = readBack(multi, pages);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Every appended page's directory and strips lie in the bytes its file brought.
    TIFF *t = TIFFOpen(QFile::encodeName(multi).constData(), "r");
    QVERIFY(t);
    // Directory 0 is the page the file began with, so the appended ones count from 1.
    int dir = 1;
    for (const Appended &a : appended) {
        for (int i = 0; i < a.pages; ++i, ++dir) {
            QVERIFY(TIFFSetDirectory(t, tdir_t(dir)));
            QVERIFY(directories[dir] >= a.start && directories[dir] < a.end);
            // libtiff sets the pointer to its own array of 64-bit offsets, which belongs to the
            // directory now in use and must not be freed here.
            uint64_t *offsets = nullptr;
            QVERIFY(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
            // An offset that was not moved, or was moved by the wrong amount, would point outside
            // the range the file's bytes went to, possibly into another page.
            for (tstrile_t s = 0; s < TIFFNumberOfStrips(t); ++s)
                QVERIFY(offsets[s] >= a.start && offsets[s] < a.end);
        }
    }
    TIFFClose(t);
}

void tst_TiffFunc::concatRefuses_data()
{
    QTest::addColumn<Source>("first");
    QTest::addColumn<Page>("firstPage");
    QTest::addColumn<Source>("second");
    QTest::addColumn<Page>("secondPage");
    QTest::addColumn<uint>("expected");
    // The big-endian twins have the same pixels, so the byte order alone decides between a row
    // that is refused and one that would work.
    const Page a{Kind::G4, false, 64, 30, 1};
    const Page aBE{Kind::G4, true, 64, 30, 1};
    const Page b{Kind::Grey8, false, 9, 5, 2};
    const Page bBE{Kind::Grey8, true, 9, 5, 2};
    QTest::newRow("big-endian first file") << Source::LibtiffPage << aBE << Source::LibtiffPage << b << 1u;
    // A missing first file answers 2 and a missing second one 3, while an empty file answers 6 on
    // either side.
    QTest::newRow("first file missing") << Source::Missing << a << Source::LibtiffPage << b << 2u;
    QTest::newRow("first file empty") << Source::Empty << a << Source::LibtiffPage << b << 6u;
    QTest::newRow("first file not a TIFF") << Source::Text << a << Source::LibtiffPage << b << 1u;
    QTest::newRow("first file's directory past its end") << Source::BuiltDirectoryPastEnd << b << Source::LibtiffPage << b << 6u;
    QTest::newRow("first file's chain loops") << Source::BuiltLoop << b << Source::LibtiffPage << b << 1u;
    QTest::newRow("second file missing") << Source::LibtiffPage << a << Source::Missing << b << 3u;
    QTest::newRow("second file empty") << Source::LibtiffPage << a << Source::Empty << b << 6u;
    QTest::newRow("second file not a TIFF") << Source::LibtiffPage << a << Source::Text << b << 1u;
    QTest::newRow("second file big-endian") << Source::LibtiffPage << a << Source::LibtiffPage << bBE << 1u;
    QTest::newRow("second file's directory past its end") << Source::LibtiffPage << a << Source::BuiltDirectoryPastEnd << b << 6u;
    QTest::newRow("second file's values past its end") << Source::LibtiffPage << a << Source::BuiltValuesPastEnd << b << 6u;
    QTest::newRow("second file's strip past its end") << Source::LibtiffPage << a << Source::BuiltStripPastEnd << b << 1u;
    QTest::newRow("second file's chain loops") << Source::LibtiffPage << a << Source::BuiltLoop << b << 1u;
    // A 16-bit offset reaches 65535, which the moved strip could pass in a larger file. The files
    // here are small enough for it to fit, and it is refused all the same.
    QTest::newRow("second file with 16-bit strip offsets") << Source::LibtiffPage << a << Source::BuiltShortStripOffsets << b << 1u;
    QTest::newRow("second file with an Exif directory") << Source::LibtiffPage << a << Source::BuiltExifPointer << b << 1u;
    QTest::newRow("first file's directories overlap") << Source::BuiltOverlappingDirectories << b << Source::LibtiffPage << b << 1u;
    QTest::newRow("second file's directories overlap") << Source::LibtiffPage << a << Source::BuiltOverlappingDirectories << b << 1u;
    QTest::newRow("second file's strip offsets over its directory") << Source::LibtiffPage << a << Source::BuiltStripOffsetsOverDirectory << b << 1u;
}

void tst_TiffFunc::concatRefuses()
{
    QFETCH(Source, first);
    QFETCH(Page, firstPage);
    QFETCH(Source, second);
    QFETCH(Page, secondPage);
    QFETCH(uint, expected);
    const QString tag = QTest::currentDataTag();
    const QString a = path("refuse-a-" + tag + ".tif");
    const QString b = path("refuse-b-" + tag + ".tif");
    QVERIFY(makeFile(a, first, {firstPage}));
    QVERIFY(makeFile(b, second, {secondPage}));
    const QByteArray aBefore = readAll(a);
    const QByteArray bBefore = readAll(b);

    QCOMPARE(ConcatTiff(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), expected);

    QCOMPARE(readAll(a), aBefore);
    QCOMPARE(readAll(b), bBefore);
    // readAll gives empty bytes for a missing file and for an empty one, so this check shows that
    // a refused call did not create the first file.
    QCOMPARE(QFileInfo::exists(a), first != Source::Missing);
}

// A write that fails half way (the file-size limit stands in for a full disk) must not leave a
// half-appended page behind.
void tst_TiffFunc::concatWriteFailureLeavesFileAsItWas()
{
    const QString a = path("full-a.tif");
    const QString b = path("full-b.tif");
    QVERIFY(writePage(a, {Kind::G4, false, 64, 30, 1}));
    QVERIFY(writePage(b, {Kind::Rgb24, false, 40, 30, 2}));
    const QByteArray before = readAll(a);
    // The second file has to be larger than the 1500 bytes allowed below, so that the write starts
    // and then breaks off.
    QVERIFY(QFileInfo(b).size() > 2048);

    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit limit = old;
    // Leaves room for 1500 more bytes than the first file has. Lowering the soft limit alone makes
    // it possible to raise it again afterwards.
    limit.rlim_cur = rlim_t(before.size() + 1500);
    // By default the signal for passing the size limit ends the process. When it is ignored, the
    // write fails with an error instead, as it would on a full disk.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    const uint32_t result = ConcatTiff(QFile::encodeName(a).constData(), QFile::encodeName(b).constData());
    // Put back before the first comparison: a failed QCOMPARE leaves the function at once, and
    // later tests would then run under the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(result, uint32_t(TiffFunc_WriteErr));
    QCOMPARE(readAll(a), before);
    QString error;
    QCOMPARE(tiffinfoDirectories(a, error).size(), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Write calls this process has made so far, as the kernel counts them; -1 when it does not tell.
qint64 writeCallsSoFar()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The line looks like "syscw: 42"; what follows the six characters of the name is the number.
    // It counts calls and not bytes.
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Pages of a few hundred kilobytes go in with a handful of writes each, and the file comes out
// byte for byte as it always has (its digest was taken from the file the page-by-page copy made).
void tst_TiffFunc::concatWritesLargeBlocksOfTheSameBytes()
{
    if (writeCallsSoFar() < 0)
        QSKIP("this kernel does not count a process's write calls (/proc/self/io)");
    const QString a = path("blocks-a.tif");
    const QString b = path("blocks-b.tif");
    const QString c = path("blocks-c.tif");
    // The strip of 333 * 101 = 33633 bytes has an odd length, so a filling byte follows it inside
    // the file.
    QVERIFY(writeAll(a, buildTiff(false, {{Kind::Grey8, false, 333, 101, 21}}).bytes));
    QVERIFY(writeAll(b, buildTiff(false, {{Kind::Grey8, false, 1000, 700, 22}}).bytes));
    // The second file appended has two pages of different depth, so a single call has to relocate
    // two directories.
    QVERIFY(writeAll(c, buildTiff(false, {{Kind::Grey16, false, 300, 201, 23}, {Kind::Grey8, false, 640, 480, 24}}).bytes));
    const qint64 appended = QFileInfo(b).size() + QFileInfo(c).size();
    QVERIFY(appended > 1000000);

    const qint64 before = writeCallsSoFar();
    QCOMPARE(ConcatTiff(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0u);
    QCOMPARE(ConcatTiff(QFile::encodeName(a).constData(), QFile::encodeName(c).constData()), 0u);
    // The counter covers the whole process, so nothing that writes, such as output of the test
    // itself, should come between the two readings.
    const qint64 writes = writeCallsSoFar() - before;
    // The bytes and their relinked offsets: far fewer than one write per kilobyte.
    QVERIFY2(writes <= 40, qPrintable(QString("%1 write calls for %2 bytes").arg(writes).arg(appended)));

    const QByteArray bytes = readAll(a);
    // The sum of the three sizes, 33808 + 700174 + 428140. Each is even, so no filling is added
    // between them.
    QCOMPARE(bytes.size(), 1162122);
    // The digest depends on expectedRow and buildTiff as well, so a change to the pattern or the
    // layout there needs a new value here, even when ConcatTiff works as before.
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), QByteArray("9526b23e927b0e3fd990c3d8c7b821bdb0d2ef32068949ee89028027e6c41b53"));
    QString error;
    QCOMPARE(tiffinfoDirectories(a, error).size(), 4);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Offsets of 32 bits reach 4 GiB: a page appended past 2 GiB still works, one that would pass
// 4 GiB is refused and leaves the file as it was. The big files are sparse.
void tst_TiffFunc::concatNearOffsetLimit_data()
{
    QTest::addColumn<qint64>("firstSize");
    QTest::addColumn<uint>("expected");
    // The odd size also asks for the filling byte, at an offset that a signed 32-bit number cannot
    // hold.
    QTest::newRow("past 2 GiB, odd size") << (qint64(1) << 31) + 1001 << 0u;
    QTest::newRow("just under 4 GiB") << (qint64(1) << 32) - 2000 << 0u;
    // With 100 bytes left below 4 GiB the second file cannot fit, as its pixels alone take 13 * 3
    // * 11 = 429 bytes.
    QTest::newRow("would pass 4 GiB") << (qint64(1) << 32) - 100 << 12u;
}

void tst_TiffFunc::concatNearOffsetLimit()
{
    QFETCH(qint64, firstSize);
    QFETCH(uint, expected);
    const QString tag = QTest::currentDataTag();
    const QString a = path("big-a-" + tag + ".tif");
    const QString b = path("big-b-" + tag + ".tif");
    const Page first{Kind::Grey8, false, 16, 8, 1};
    const Page second{Kind::Rgb24, false, 13, 11, 2};
    QVERIFY(writePage(a, first));
    QVERIFY(writePage(b, second));
    {
        QFile f(a);
        // Enlarging leaves the page and its directory at the front, so the file remains a readable
        // TIFF with a long empty tail.
        QVERIFY(f.resize(firstSize));
    }
    if (!isSparse(a)) {
        // The big files are removed as soon as a row is done with them, not with the folder at the
        // end, so they do not add up where they take real space.
        QFile::remove(a);
        QSKIP("the temporary folder's file system does not keep sparse files");
    }
    FILE *f = std::fopen(QFile::encodeName(a).constData(), "rb");
    QVERIFY(f);
    QCOMPARE(GetFileSize(f), -1); // 2 GiB or more does not fit the signed 32-bit size
    std::fclose(f);
    QByteArray head;
    {
        QFile fa(a);
        QVERIFY(fa.open(QIODevice::ReadOnly));
        // The first 4 KiB hold the whole page of 16 * 8 pixels, its directory and the link that an
        // append would change, so comparing them spares reading 4 GiB.
        head = fa.read(4096);
    }

    QCOMPARE(ConcatTiff(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), expected);

    if (expected != 0) {
        QCOMPARE(QFileInfo(a).size(), firstSize);
        QFile fa(a);
        QVERIFY(fa.open(QIODevice::ReadOnly));
        QCOMPARE(fa.read(4096), head);
        QFile::remove(a);
        return;
    }
    QString error;
    const QList<quint64> directories = tiffinfoDirectories(a, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(directories.size(), 2);
    QVERIFY(directories[1] > quint64(firstSize) && directories[1] % 2 == 0);
    error = readBack(a, {first, second});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile::remove(a);
}

void tst_TiffFunc::searchLinkPos_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("expected");
    QTest::addColumn<uint>("countAfter");
    QTest::addColumn<int>("nextDirectory"); // index of the directory the last link names, -1 for 0
    QTest::addColumn<int>("linkOf");        // -1 the header's link, k the link of directory k, -2 untouched
    // The file has three directories and so four links: the header's and one after each directory.
    // The largest count means to walk until a link holds 0, and the call then reports the three
    // directories passed.
    QTest::newRow("walk to the end counts 3") << false << 0xFFFFFFFFu << 0u << 3u << -1 << 2;
    QTest::newRow("no link") << false << 0u << 0u << 0u << -2 << -2;
    QTest::newRow("one link: the header's") << false << 1u << 0u << 1u << 0 << -1;
    // The first link is the header's, which names directory 0; the second stands after directory 0
    // and names directory 1.
    QTest::newRow("two links") << false << 2u << 0u << 2u << 1 << 0;
    QTest::newRow("three links") << false << 3u << 0u << 3u << 2 << 1;
    QTest::newRow("four links, the last holds 0") << false << 4u << 0u << 4u << -1 << 2;
    // There is no fifth link. The call answers 1, leaves the count as it was and still reports the
    // last link it reached.
    QTest::newRow("five links of four") << false << 5u << 1u << 5u << -1 << 2;
    QTest::newRow("big-endian file") << true << 0xFFFFFFFFu << 1u << 0xFFFFFFFFu << -2 << -2;
}

void tst_TiffFunc::searchLinkPos()
{
    QFETCH(bool, bigEndian);
    QFETCH(uint, count);
    QFETCH(uint, expected);
    QFETCH(uint, countAfter);
    QFETCH(int, nextDirectory);
    QFETCH(int, linkOf);
    const QList<Page> pages{{Kind::Grey8, bigEndian, 5, 3, 1}, {Kind::Grey8, bigEndian, 7, 2, 2},
                            {Kind::Grey16, bigEndian, 3, 3, 3}};
    const Built built = buildTiff(bigEndian, pages);
    const QString file = path(QString("links-%1.tif").arg(QTest::currentDataTag()));
    QVERIFY(writeAll(file, built.bytes));

    FILE *f = std::fopen(QFile::encodeName(file).constData(), "rb");
    QVERIFY(f);
    // The value 77 shows which results were not touched. It is odd, while the directories and
    // links that buildTiff makes lie on even offsets, so it cannot be a real answer.
    uint32_t linkCount = count, next = 77, linkPos = 77, fileSize = 77;
    const uint32_t result = SearchLinkPos(f, linkCount, next, linkPos, fileSize);
    // Read before GetFileSize is called, so it tells where SearchLinkPos left the file.
    const long position = std::ftell(f);
    const int32_t size = GetFileSize(f);
    std::fclose(f);

    QCOMPARE(result, expected);
    QCOMPARE(linkCount, countAfter);
    if (linkOf != -2) {
        QCOMPARE(next, nextDirectory < 0 ? 0u : built.directories[nextDirectory]);
        // The header's link is at byte 4, after the mark and the number 42.
        QCOMPARE(linkPos, linkOf == -1 ? 4u : built.links[linkOf]);
    } else {
        QCOMPARE(next, 77u);
        QCOMPARE(linkPos, 77u);
    }
    if (expected == 0) {
        QCOMPARE(fileSize, uint32_t(built.bytes.size()));
        QCOMPARE(position, long(built.bytes.size())); // left at the end
    }
    QCOMPARE(size, int32_t(built.bytes.size()));
}

// Directories and value blocks that share or overlap bytes make a few hundred KiB ask for
// gigabytes; each such file is refused, untouched, within memory of the order of its size.
void tst_TiffFunc::boundedByFileSize_data()
{
    // Names the function and the part the greedy file plays: appended with "concat", appended to
    // with "concat-onto", converted with "convert".
    QTest::addColumn<QString>("call");
    QTest::addColumn<Greedy>("kind");
    QTest::newRow("appended file: offset entries share one block") << "concat" << Greedy::OffsetsShareOneBlock;
    QTest::newRow("appended file: directories share strip arrays") << "concat" << Greedy::DirectoriesShareArrays;
    QTest::newRow("appended file: directories overlap") << "concat" << Greedy::DirectoriesOverlap;
    QTest::newRow("multi-page file: directories overlap") << "concat-onto" << Greedy::DirectoriesOverlap;
    QTest::newRow("converted file: directories share strip arrays") << "convert" << Greedy::DirectoriesShareArrays;
    QTest::newRow("converted file: directories overlap") << "convert" << Greedy::DirectoriesOverlap;
}

void tst_TiffFunc::boundedByFileSize()
{
    QFETCH(QString, call);
    QFETCH(Greedy, kind);
    const QString tag = QTest::currentDataTag();
    const QString greedy = path("greedy-" + tag + ".tif");
    const QString page = path("greedy-page-" + tag + ".tif");
    // Big-endian for ConvertII alone. It leaves a little-endian file untouched with result 0, and
    // ConcatTiff refuses a big-endian one, so with the other order the row would not reach the
    // directories.
    QVERIFY(writeAll(greedy, greedyTiff(kind, call == "convert")));
    QVERIFY(writePage(page, {Kind::Grey8, false, 9, 5, 1}));
    const QByteArray greedyBefore = readAll(greedy);
    const QByteArray pageBefore = readAll(page);
    // The encoded names are kept in variables, so the pointers passed on inside the child stay
    // valid during the call.
    const QByteArray greedyName = QFile::encodeName(greedy);
    const QByteArray pageName = QFile::encodeName(page);

    // The child has its own copy of the memory, so nothing but the exit status and changes to the
    // files comes back to the test.
    const int result = inChildWithBoundedMemory([&]() -> uint32_t {
        if (call == "convert")
            return ConvertII(greedyName.constData());
        if (call == "concat")
            return ConcatTiff(pageName.constData(), greedyName.constData());
        return ConcatTiff(greedyName.constData(), pageName.constData());
    });

    // A plain refusal is asked for: running out of memory would give 120, another exception 121
    // and a crash -1.
    QCOMPARE(result, int(TiffFunc_NotTiffErr));
    QCOMPARE(readAll(greedy), greedyBefore);
    QCOMPARE(readAll(page), pageBefore);
}

// Qt Test supplies the main function with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_TiffFunc)
#include "tst_tifffunc.moc"
