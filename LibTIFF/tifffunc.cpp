#include "tifffunc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

uint32_t MyEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0x4949 : 0x4D4D;

uint32_t GetUInt32Value(uint32_t value, bool flag)
{
    if (flag)
        return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t GetUInt16Value(uint16_t value, bool flag)
{
    if (flag)
        return value;
    return uint16_t((value >> 8) | (value << 8));
}

namespace {

constexpr uint32_t kLittleEndian = 0x4949;
constexpr uint32_t kBigEndian = 0x4D4D;
constexpr uint64_t kOffsetLimit = 0xFFFFFFFFu;
// The block in which an appended file is copied.
constexpr uint64_t kCopyBlockBytes = uint64_t(1) << 20;

// errno of the first system call that failed in the function running on this thread: the
// cause of its result, which later calls (putting a file back as it was) must not hide.
thread_local int tSystemError = 0;

void noteSystemError()
{
    if (tSystemError == 0)
        tSystemError = errno;
}

void setMyEndian()
{
    const uint32_t host = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? kLittleEndian : kBigEndian;
    // Written only when it differs, so that threads setting the same value never race.
    if (MyEndian != host)
        MyEndian = host;
}

// Values of either byte order, read from and written to byte buffers.
uint16_t get16(const uint8_t *p, bool bigEndian)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return GetUInt16Value(v, MyEndian == (bigEndian ? kBigEndian : kLittleEndian));
}

uint32_t get32(const uint8_t *p, bool bigEndian)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return GetUInt32Value(v, MyEndian == (bigEndian ? kBigEndian : kLittleEndian));
}

void putLE16(uint8_t *p, uint16_t v)
{
    v = GetUInt16Value(v, MyEndian == kLittleEndian);
    std::memcpy(p, &v, 2);
}

void putLE32(uint8_t *p, uint32_t v)
{
    v = GetUInt32Value(v, MyEndian == kLittleEndian);
    std::memcpy(p, &v, 4);
}

// Closes on every exit; close() reports the result of the one that counts.
class File {
public:
    File(const char *path, const char *mode) : mFile(path ? std::fopen(path, mode) : nullptr)
    {
        if (path && !mFile)
            noteSystemError();
    }
    ~File()
    {
        if (mFile)
            std::fclose(mFile);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    FILE *get() const { return mFile; }
    explicit operator bool() const { return mFile != nullptr; }
    bool close()
    {
        FILE *f = mFile;
        mFile = nullptr;
        if (f == nullptr || std::fclose(f) == 0)
            return true;
        noteSystemError();
        return false;
    }

private:
    FILE *mFile;
};

bool seekTo(FILE *f, uint64_t pos)
{
    if (pos > uint64_t(std::numeric_limits<off_t>::max()))
        return false;
    if (fseeko(f, off_t(pos), SEEK_SET) == 0)
        return true;
    noteSystemError();
    return false;
}

bool readAt(FILE *f, uint64_t pos, void *data, size_t size, uint32_t &code)
{
    if (!seekTo(f, pos)) {
        code = TiffFunc_SeekErr;
        return false;
    }
    if (std::fread(data, 1, size, f) != size) {
        // A file that ends early is no failure of the system's.
        if (std::ferror(f))
            noteSystemError();
        code = TiffFunc_ReadErr;
        return false;
    }
    return true;
}

bool writeAt(FILE *f, uint64_t pos, const void *data, size_t size, uint32_t &code)
{
    if (!seekTo(f, pos)) {
        code = TiffFunc_SeekErr;
        return false;
    }
    if (std::fwrite(data, 1, size, f) != size) {
        noteSystemError();
        code = TiffFunc_WriteErr;
        return false;
    }
    return true;
}

// Size of the file; the file is left at its end.
bool sizeOf(FILE *f, uint64_t &size)
{
    const off_t end = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
    if (end < 0) {
        noteSystemError();
        return false;
    }
    size = uint64_t(end);
    return true;
}

// Bytes per value of a TIFF field type; 0 for a type TIFF 6.0 does not define.
uint32_t elementSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;    // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                    // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;          // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

// Width of the units whose bytes a change of byte order reverses; 0 for bytes.
uint32_t swapUnit(uint16_t type)
{
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: case 5: case 10: return 4; // rationals are two 32-bit numbers
    case 12: return 8;
    default: return 0;
    }
}

// Tags whose values are themselves offsets into the file.
bool isOffsetTag(uint16_t tag)
{
    switch (tag) {
    case 273: // StripOffsets
    case 324: // TileOffsets
    case 513: // JPEGInterchangeFormat
    case 519: // JPEGQTables
    case 520: // JPEGDCTables
    case 521: // JPEGACTables
        return true;
    default:
        return false;
    }
}

// Tags that point at further directories, which neither function follows: a file carrying
// them is refused rather than left with directories in the wrong order or place.
bool isSubDirectoryTag(uint16_t tag, uint16_t type)
{
    return type == 13 || tag == 330 || tag == 34665 || tag == 34853 || tag == 40965;
}

// What one call may take on from a file, in bytes. The directories of a sound file lie apart, and
// so do the value blocks they point to, so together they never pass the file's size; entries or
// directories that share or overlap bytes could otherwise make a small file ask for memory and
// time without bound.
class Budget {
public:
    explicit Budget(uint64_t bytes) : mLeft(bytes) {}
    bool take(uint64_t bytes)
    {
        if (bytes > mLeft)
            return false;
        mLeft -= bytes;
        return true;
    }

private:
    uint64_t mLeft;
};

// Byte ranges of a file's directories. A sound file keeps them apart; in one that does not, a
// link or value written into one directory lands in another, and a revisited directory is a loop.
class Extents {
public:
    // False when [offset, offset + length) meets a range already added.
    bool add(uint64_t offset, uint64_t length)
    {
        const auto next = mEnds.lower_bound(offset);
        if (next != mEnds.end() && next->first < offset + length)
            return false;
        if (next != mEnds.begin() && std::prev(next)->second > offset)
            return false;
        mEnds.emplace_hint(next, offset, offset + length);
        return true;
    }

private:
    std::map<uint64_t, uint64_t> mEnds; // start -> end
};

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // the value field as a 32-bit number
    uint8_t raw[12] = {};
    uint64_t bytes() const { return uint64_t(elementSize(type)) * count; }
    bool outOfLine() const { return elementSize(type) != 0 && bytes() > 4; }
};

struct Directory {
    uint64_t offset = 0;
    std::vector<Entry> entries;
    uint32_t next = 0;
    uint64_t linkPos() const { return offset + 2 + 12 * uint64_t(entries.size()); }
};

// Reads the whole directory chain from the first directory at firstOffset and checks that every
// directory and every value it points to lies inside the file, and that no two directories
// overlap (nor the chain loops). The directories' bytes come out of budget.
uint32_t readChain(FILE *f, uint64_t fileSize, bool bigEndian, uint32_t firstOffset, std::vector<Directory> &chain,
                   Budget &budget)
{
    Extents extents;
    uint32_t code = TiffFunc_NoErr;
    for (uint32_t offset = firstOffset; offset != 0;) {
        if (offset < 8)
            return TiffFunc_NotTiffErr;
        uint8_t countBytes[2];
        if (uint64_t(offset) + 2 > fileSize)
            return TiffFunc_ReadErr;
        if (!readAt(f, offset, countBytes, 2, code))
            return code;
        Directory dir;
        dir.offset = offset;
        const uint16_t n = get16(countBytes, bigEndian);
        if (dir.offset + 2 + 12 * uint64_t(n) + 4 > fileSize)
            return TiffFunc_ReadErr;
        if (!extents.add(dir.offset, 2 + 12 * uint64_t(n) + 4) || !budget.take(2 + 12 * uint64_t(n) + 4))
            return TiffFunc_NotTiffErr;
        std::vector<uint8_t> block(12 * size_t(n) + 4);
        if (!readAt(f, dir.offset + 2, block.data(), block.size(), code))
            return code;
        dir.entries.resize(n);
        for (uint16_t i = 0; i < n; ++i) {
            Entry &e = dir.entries[i];
            std::memcpy(e.raw, block.data() + 12 * size_t(i), 12);
            e.tag = get16(e.raw, bigEndian);
            e.type = get16(e.raw + 2, bigEndian);
            e.count = get32(e.raw + 4, bigEndian);
            e.value = get32(e.raw + 8, bigEndian);
            if (e.outOfLine() && uint64_t(e.value) + e.bytes() > fileSize)
                return TiffFunc_ReadErr;
        }
        dir.next = get32(block.data() + 12 * size_t(n), bigEndian);
        offset = dir.next;
        chain.push_back(std::move(dir));
    }
    return TiffFunc_NoErr;
}

// The values of an entry as numbers (SHORT or LONG), inline or out of line; values out of line
// come out of budget.
uint32_t readValues(FILE *f, const Entry &e, bool bigEndian, std::vector<uint32_t> &values, Budget &budget)
{
    values.clear();
    const uint32_t size = elementSize(e.type);
    if (e.type != 3 && e.type != 4)
        return TiffFunc_NotTiffErr;
    std::vector<uint8_t> data;
    const uint8_t *p = e.raw + 8;
    if (e.outOfLine()) {
        if (!budget.take(e.bytes()))
            return TiffFunc_NotTiffErr;
        data.resize(size_t(e.bytes()));
        uint32_t code = TiffFunc_NoErr;
        if (!readAt(f, e.value, data.data(), data.size(), code))
            return code;
        p = data.data();
    }
    values.reserve(e.count);
    for (uint32_t i = 0; i < e.count; ++i)
        values.push_back(size == 2 ? get16(p + 2 * size_t(i), bigEndian) : get32(p + 4 * size_t(i), bigEndian));
    return TiffFunc_NoErr;
}

const Entry *findEntry(const Directory &dir, uint16_t tag)
{
    for (const Entry &e : dir.entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// Reverses the bytes of every unit of the given width in [offset, offset + length), in place,
// through buffer, whose size is a multiple of every unit width (2, 3, 4, 8).
uint32_t swapBlock(FILE *f, uint64_t offset, uint64_t length, uint32_t unit, std::vector<uint8_t> &buffer)
{
    if (unit < 2)
        return TiffFunc_NoErr;
    length -= length % unit;
    uint32_t code = TiffFunc_NoErr;
    for (uint64_t done = 0; done < length;) {
        const size_t chunk = size_t(std::min<uint64_t>(buffer.size(), length - done));
        if (!readAt(f, offset + done, buffer.data(), chunk, code))
            return code;
        for (size_t i = 0; i < chunk; i += unit)
            std::reverse(buffer.begin() + i, buffer.begin() + i + unit);
        if (!writeAt(f, offset + done, buffer.data(), chunk, code))
            return code;
        done += chunk;
    }
    return TiffFunc_NoErr;
}

// Bytes that a rewrite changes: units of the given width, each changed on its own (turned, or an
// offset moved), or, with unit 0, a structure written anew (a header, a directory).
struct Region {
    uint64_t offset;
    uint64_t length;
    uint32_t unit;
};

// Sorts the regions and joins the blocks that overlap in step, as entries sharing values or
// strips do, so that every unit is changed once. Regions overlapping in any other way would
// come out wrong whatever the order of writing; such a file is refused.
bool joinRegions(std::vector<Region> &regions)
{
    std::sort(regions.begin(), regions.end(), [](const Region &x, const Region &y) { return x.offset < y.offset; });
    std::vector<Region> joined;
    joined.reserve(regions.size());
    for (Region r : regions) {
        if (r.unit != 0)
            r.length -= r.length % r.unit;
        if (r.length == 0)
            continue;
        if (!joined.empty() && r.offset < joined.back().offset + joined.back().length) {
            Region &last = joined.back();
            if (r.unit == 0 || r.unit != last.unit || (r.offset - last.offset) % r.unit != 0)
                return false;
            last.length = std::max(last.length, r.offset + r.length - last.offset);
            continue;
        }
        joined.push_back(r);
    }
    regions.swap(joined);
    return true;
}

// Uncompressed samples of 16 bits or more are stored in the file's byte order and have to be
// turned with it; compressed ones cannot be without decoding them, so such a file is refused.
uint32_t planPixelSwap(FILE *f, const Directory &dir, uint64_t fileSize, Budget &budget, std::vector<Region> &regions)
{
    uint32_t code = TiffFunc_NoErr;
    std::vector<uint32_t> bits{1};
    if (const Entry *e = findEntry(dir, 258))
        if ((code = readValues(f, *e, true, bits, budget)) != TiffFunc_NoErr)
            return code;
    const uint32_t widest = bits.empty() ? 0 : *std::max_element(bits.begin(), bits.end());
    if (widest <= 8)
        return TiffFunc_NoErr;
    std::vector<uint32_t> compression{1};
    if (const Entry *e = findEntry(dir, 259))
        if ((code = readValues(f, *e, true, compression, budget)) != TiffFunc_NoErr)
            return code;
    const bool sameWidth = std::all_of(bits.begin(), bits.end(), [&](uint32_t b) { return b == widest; });
    if (compression.empty() || compression[0] != 1 || !sameWidth
        || (widest != 16 && widest != 24 && widest != 32 && widest != 64))
        return TiffFunc_NotTiffErr;
    const Entry *offsets = findEntry(dir, 273);
    const Entry *counts = findEntry(dir, 279);
    if (!offsets) {
        offsets = findEntry(dir, 324);
        counts = findEntry(dir, 325);
    }
    if (!offsets || !counts)
        return TiffFunc_NotTiffErr;
    std::vector<uint32_t> starts, lengths;
    if ((code = readValues(f, *offsets, true, starts, budget)) != TiffFunc_NoErr
        || (code = readValues(f, *counts, true, lengths, budget)) != TiffFunc_NoErr)
        return code;
    if (starts.size() != lengths.size())
        return TiffFunc_NotTiffErr;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (uint64_t(starts[i]) + lengths[i] > fileSize)
            return TiffFunc_ReadErr;
        regions.push_back({starts[i], lengths[i], widest / 8});
    }
    return TiffFunc_NoErr;
}

uint32_t walkLinks(FILE *file, uint32_t &linkCount, uint32_t &nextOffset, uint32_t &linkPos, uint32_t &fileSize)
{
    uint64_t size = 0;
    if (!file || !sizeOf(file, size))
        return TiffFunc_SeekErr;
    uint32_t code = TiffFunc_NoErr;
    uint8_t header[4];
    if (!readAt(file, 0, header, 4, code))
        return code;
    if (header[0] != 'I' || header[1] != 'I' || header[2] != 42 || header[3] != 0)
        return TiffFunc_NotTiffErr;

    Extents extents;
    uint64_t position = 4;
    // Takes the link at position: its value becomes nextOffset, and position moves to the link
    // field of the directory it names. A directory must lie inside the file, clear of the others.
    auto takeLink = [&]() -> bool {
        uint8_t bytes[4];
        if (!readAt(file, position, bytes, 4, code))
            return false;
        linkPos = uint32_t(position);
        nextOffset = get32(bytes, false);
        if (nextOffset == 0)
            return true;
        if (nextOffset < 8) {
            code = TiffFunc_NotTiffErr;
            return false;
        }
        uint8_t countBytes[2];
        if (!readAt(file, nextOffset, countBytes, 2, code))
            return false;
        position = uint64_t(nextOffset) + 2 + 12 * uint64_t(get16(countBytes, false));
        if (position + 4 > size) {
            code = TiffFunc_ReadErr;
            return false;
        }
        if (position + 4 > kOffsetLimit + 1) { // a link field that 32-bit offsets cannot name
            code = TiffFunc_NotTiffErr;
            return false;
        }
        if (!extents.add(nextOffset, position + 4 - nextOffset)) {
            code = TiffFunc_NotTiffErr;
            return false;
        }
        return true;
    };

    uint32_t remaining = 0;
    if (linkCount == 0xFFFFFFFFu) {
        linkCount = 0;
        for (;;) {
            if (!takeLink())
                return code;
            if (nextOffset == 0)
                break;
            ++linkCount;
        }
    } else {
        uint32_t taken = 0;
        while (taken < linkCount) {
            if (!takeLink())
                return code;
            ++taken;
            if (nextOffset == 0)
                break;
        }
        remaining = linkCount - taken;
    }
    if (!sizeOf(file, size))
        return TiffFunc_SeekErr;
    fileSize = uint32_t(std::min<uint64_t>(size, kOffsetLimit));
    return remaining == 0 ? TiffFunc_NoErr : TiffFunc_NotTiffErr;
}

uint32_t convertToLittleEndian(const char *path)
{
    setMyEndian();
    File file(path, "r+b");
    if (!file)
        return TiffFunc_OpenFirstErr;
    FILE *f = file.get();
    uint32_t code = TiffFunc_NoErr;
    uint8_t header[8];
    if (!readAt(f, 0, header, 8, code))
        return code;
    if (header[0] == 'I' && header[1] == 'I')
        return TiffFunc_NoErr;
    if (header[0] != 'M' || header[1] != 'M' || get16(header + 2, true) != 42)
        return TiffFunc_NotTiffErr;
    uint64_t fileSize = 0;
    if (!sizeOf(f, fileSize))
        return TiffFunc_SeekErr;

    // Everything is read and checked first, so that a truncated or corrupt file is refused
    // before a byte of it has changed.
    const uint32_t first = get32(header + 4, true);
    Budget budget(fileSize);
    std::vector<Directory> chain;
    if ((code = readChain(f, fileSize, true, first, chain, budget)) != TiffFunc_NoErr)
        return code;
    if (chain.empty())
        return TiffFunc_NotTiffErr;
    std::vector<Region> regions{{0, 8, 0}};
    for (const Directory &dir : chain) {
        regions.push_back({dir.offset, dir.linkPos() + 4 - dir.offset, 0});
        for (const Entry &e : dir.entries) {
            if (isSubDirectoryTag(e.tag, e.type))
                return TiffFunc_NotTiffErr;
            if (e.outOfLine() && swapUnit(e.type) != 0)
                regions.push_back({e.value, e.bytes(), swapUnit(e.type)});
        }
        if ((code = planPixelSwap(f, dir, fileSize, budget, regions)) != TiffFunc_NoErr)
            return code;
    }
    if (!joinRegions(regions))
        return TiffFunc_NotTiffErr;
    std::vector<uint8_t> buffer(65520);

    // From here on nothing allocates: the file changes only by writes that can fail cleanly.
    for (const Directory &dir : chain) {
        for (size_t i = 0; i < dir.entries.size(); ++i) {
            const Entry &e = dir.entries[i];
            uint8_t raw[12];
            putLE16(raw, e.tag);
            putLE16(raw + 2, e.type);
            putLE32(raw + 4, e.count);
            const uint32_t size = elementSize(e.type);
            if ((size == 0 && e.count > 0) || e.outOfLine()) {
                // An offset, or a field of an unknown type whose size cannot be told: the value
                // field is turned as a number; the values an offset points to are turned below.
                putLE32(raw + 8, e.value);
            } else if (size == 2) {
                raw[8] = e.raw[9];
                raw[9] = e.raw[8];
                raw[10] = e.raw[11];
                raw[11] = e.raw[10];
            } else if (size == 4) {
                putLE32(raw + 8, e.value);
            } else {
                std::memcpy(raw + 8, e.raw + 8, 4);
            }
            if (!writeAt(f, dir.offset + 2 + 12 * uint64_t(i), raw, 12, code))
                return code;
        }
        uint8_t count[2];
        putLE16(count, uint16_t(dir.entries.size()));
        uint8_t link[4];
        putLE32(link, dir.next);
        if (!writeAt(f, dir.offset, count, 2, code) || !writeAt(f, dir.linkPos(), link, 4, code))
            return code;
    }
    for (const Region &region : regions)
        if ((code = swapBlock(f, region.offset, region.length, region.unit, buffer)) != TiffFunc_NoErr)
            return code;

    uint8_t littleHeader[8] = {'I', 'I'};
    putLE16(littleHeader + 2, 42);
    putLE32(littleHeader + 4, first);
    if (!writeAt(f, 0, littleHeader, 8, code))
        return code;
    if (!file.close())
        return TiffFunc_CloseFirstErr;
    return TiffFunc_NoErr;
}

uint32_t concatenate(const char *multiPagePath, const char *onePagePath)
{
    setMyEndian();
    File a(multiPagePath, "r+b");
    if (!a)
        return TiffFunc_OpenFirstErr;
    FILE *fa = a.get();
    // Unbuffered, so that after a failure nothing written late can land behind the restored end.
    std::setvbuf(fa, nullptr, _IONBF, 0);

    uint32_t linkCount = 0xFFFFFFFFu, nextOffset = 0, lastLink = 0, size32 = 0;
    uint32_t code = walkLinks(fa, linkCount, nextOffset, lastLink, size32);
    if (code != TiffFunc_NoErr)
        return code;

    File b(onePagePath, "rb");
    if (!b)
        return TiffFunc_OpenSecondErr;
    FILE *fb = b.get();

    uint64_t sizeA = 0, sizeB = 0;
    if (!sizeOf(fa, sizeA) || !sizeOf(fb, sizeB))
        return TiffFunc_SeekErr;

    // B is read and checked whole before A changes.
    uint8_t header[8];
    if (!readAt(fb, 0, header, 8, code))
        return code;
    if (header[0] != 'I' || header[1] != 'I' || get16(header + 2, false) != 42)
        return TiffFunc_NotTiffErr;
    Budget budget(sizeB);
    std::vector<Directory> chain;
    if ((code = readChain(fb, sizeB, false, get32(header + 4, false), chain, budget)) != TiffFunc_NoErr)
        return code;
    if (chain.empty())
        return TiffFunc_NotTiffErr;
    struct OffsetArray {
        uint64_t position; // in B
        std::vector<uint32_t> values;
    };
    std::vector<OffsetArray> arrays;
    for (const Directory &dir : chain)
        for (const Entry &e : dir.entries) {
            if (isSubDirectoryTag(e.tag, e.type))
                return TiffFunc_NotTiffErr;
            if (!isOffsetTag(e.tag))
                continue;
            // Offsets are moved by adding to them in place, which 16-bit ones may not survive.
            if (e.type != 4)
                return TiffFunc_NotTiffErr;
            OffsetArray array{e.value, {}};
            if ((code = readValues(fb, e, false, array.values, budget)) != TiffFunc_NoErr)
                return code;
            // Offsets beyond B would come out pointing anywhere in A.
            for (uint32_t v : array.values)
                if (v > sizeB)
                    return TiffFunc_NotTiffErr;
            if (e.count >= 2)
                arrays.push_back(std::move(array));
        }
    // The moved offsets are written over the arrays; one that lies in a directory, or across
    // another array out of step, would overwrite what the relinking writes there.
    std::vector<Region> written;
    for (const Directory &dir : chain)
        written.push_back({dir.offset, dir.linkPos() + 4 - dir.offset, 0});
    for (const OffsetArray &array : arrays)
        written.push_back({array.position, 4 * uint64_t(array.values.size()), 4});
    if (!joinRegions(written))
        return TiffFunc_NotTiffErr;

    // Appended pages start on a word boundary, as TIFF wants its offsets even.
    const uint64_t pad = sizeA % 2;
    const uint64_t shift = sizeA + pad;
    if (shift + sizeB > kOffsetLimit)
        return TiffFunc_TooLargeErr;
    const uint32_t S = uint32_t(shift);

    auto appendAndRelink = [&]() -> uint32_t {
        uint32_t result = TiffFunc_NoErr;
        if (pad != 0) {
            const uint8_t zero = 0;
            if (!writeAt(fa, sizeA, &zero, 1, result))
                return result;
        }
        // B goes over in large blocks, read and written in turn from one place on: a page of
        // tens of megabytes takes a few dozen calls.
        std::vector<uint8_t> buffer;
        try {
            buffer.resize(size_t(std::min<uint64_t>(kCopyBlockBytes, std::max<uint64_t>(sizeB, 1))));
        } catch (const std::bad_alloc &) {
            return TiffFunc_ReadErr;
        }
        if (!seekTo(fb, 0) || !seekTo(fa, shift))
            return TiffFunc_SeekErr;
        for (uint64_t done = 0; done < sizeB;) {
            const size_t chunk = size_t(std::min<uint64_t>(buffer.size(), sizeB - done));
            if (std::fread(buffer.data(), 1, chunk, fb) != chunk) {
                if (std::ferror(fb))
                    noteSystemError();
                return TiffFunc_ReadErr;
            }
            if (std::fwrite(buffer.data(), 1, chunk, fa) != chunk) {
                noteSystemError();
                return TiffFunc_WriteErr;
            }
            done += chunk;
        }
        // The appended directories' offsets, then their links, then A's last link: until that
        // last write, A's chain does not reach the appended bytes.
        for (const Directory &dir : chain) {
            for (size_t i = 0; i < dir.entries.size(); ++i) {
                const Entry &e = dir.entries[i];
                const bool offsetValue = isOffsetTag(e.tag) && e.count >= 1;
                if (!offsetValue && !e.outOfLine())
                    continue;
                uint8_t value[4];
                putLE32(value, e.value + S);
                if (!writeAt(fa, shift + dir.offset + 2 + 12 * uint64_t(i) + 8, value, 4, result))
                    return result;
            }
            if (dir.next != 0) {
                uint8_t link[4];
                putLE32(link, dir.next + S);
                if (!writeAt(fa, shift + dir.linkPos(), link, 4, result))
                    return result;
            }
        }
        for (const OffsetArray &array : arrays) {
            for (size_t i = 0; i < array.values.size(); i += buffer.size() / 4) {
                const size_t n = std::min<size_t>(buffer.size() / 4, array.values.size() - i);
                for (size_t k = 0; k < n; ++k)
                    putLE32(buffer.data() + 4 * k, array.values[i + k] + S);
                if (!writeAt(fa, shift + array.position + 4 * uint64_t(i), buffer.data(), 4 * n, result))
                    return result;
            }
        }
        uint8_t link[4];
        putLE32(link, uint32_t(chain.front().offset) + S);
        if (!writeAt(fa, lastLink, link, 4, result))
            return result;
        return TiffFunc_NoErr;
    };

    code = appendAndRelink();
    if (code != TiffFunc_NoErr) {
        // Put A back as it was: its last link holds 0 again and the appended bytes go.
        const uint8_t zero[4] = {};
        uint32_t ignored = TiffFunc_NoErr;
        writeAt(fa, lastLink, zero, 4, ignored);
        if (ftruncate(fileno(fa), off_t(sizeA)) != 0) {
            // Nothing more can be done; A's chain ends where it ended before.
        }
        return code;
    }
    const bool closedA = a.close();
    const bool closedB = b.close();
    if (!closedA)
        return TiffFunc_CloseFirstErr;
    if (!closedB)
        return TiffFunc_CloseSecondErr;
    return TiffFunc_NoErr;
}

// A result whose failure, if any, keeps its system error; a success keeps none.
uint32_t succeededOrNoted(uint32_t code)
{
    if (code == TiffFunc_NoErr)
        tSystemError = 0;
    return code;
}

} // namespace

int32_t GetFileSize(FILE *file)
{
    uint64_t size = 0;
    if (!file || !sizeOf(file, size) || size > uint64_t(std::numeric_limits<int32_t>::max()))
        return -1;
    return int32_t(size);
}

// A worker thread calls these functions; an exception leaving one would end the process. All
// their memory is taken before the first write, so one caught here leaves the files as they were.

uint32_t SearchLinkPos(FILE *file, uint32_t &linkCount, uint32_t &nextOffset, uint32_t &linkPos,
                       uint32_t &fileSize)
{
    tSystemError = 0;
    try {
        return succeededOrNoted(walkLinks(file, linkCount, nextOffset, linkPos, fileSize));
    } catch (...) {
        return TiffFunc_ReadErr;
    }
}

uint32_t ConvertII(const char *path)
{
    tSystemError = 0;
    try {
        return succeededOrNoted(convertToLittleEndian(path));
    } catch (...) {
        return TiffFunc_ReadErr;
    }
}

uint32_t ConcatTiff(const char *multiPagePath, const char *onePagePath)
{
    tSystemError = 0;
    try {
        return succeededOrNoted(concatenate(multiPagePath, onePagePath));
    } catch (...) {
        return TiffFunc_ReadErr;
    }
}

int TiffFuncSystemError()
{
    return tSystemError;
}
