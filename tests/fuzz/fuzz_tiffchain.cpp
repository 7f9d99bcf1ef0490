// The TIFF chain functions on a file of any bytes: as the multi-page file a page is appended
// to, as the page appended, as the file turned to little-endian, and walked.
#include "tifffunc.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A little-endian 2x2 8-bit grey page in one uncompressed strip, with a rational out of line.
Bytes validPage()
{
    Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)); put16(uint16_t(v >> 16)); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    const uint32_t entries = 10;
    const uint32_t rational = 8 + 2 + 12 * entries + 4;
    const uint32_t strip = rational + 8;
    put16(uint16_t(entries));
    entry(256, 3, 1, 2);        // ImageWidth
    entry(257, 3, 1, 2);        // ImageLength
    entry(258, 3, 1, 8);        // BitsPerSample
    entry(259, 3, 1, 1);        // Compression: none
    entry(262, 3, 1, 1);        // PhotometricInterpretation: black is zero
    entry(273, 4, 1, strip);    // StripOffsets
    entry(277, 3, 1, 1);        // SamplesPerPixel
    entry(278, 3, 1, 2);        // RowsPerStrip
    entry(279, 4, 1, 4);        // StripByteCounts
    entry(282, 5, 1, rational); // XResolution
    put32(0);
    put32(300);
    put32(1);
    for (uint8_t v : {0x00, 0x40, 0x80, 0xFF})
        b.push_back(v);
    return b;
}

// A file of its own for one run, removed when the run ends.
class TempFile {
public:
    TempFile()
    {
        const char *dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_tiffchain.XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0)
            std::abort();
        close(fd);
        mPath = name;
    }
    ~TempFile() { unlink(mPath.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const char *path() const { return mPath.c_str(); }

    void write(const Bytes &bytes) const
    {
        FILE *f = std::fopen(mPath.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            std::abort();
    }
    Bytes read() const
    {
        Bytes bytes;
        FILE *f = std::fopen(mPath.c_str(), "rb");
        if (!f)
            std::abort();
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        return bytes;
    }

private:
    std::string mPath;
};

// Directories of the file's chain, or -1 when SearchLinkPos refuses it.
int64_t directories(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        std::abort();
    uint32_t count = 0xFFFFFFFFu, next = 0, linkPos = 0, size = 0;
    const uint32_t code = SearchLinkPos(f, count, next, linkPos, size);
    std::fclose(f);
    return code == TiffFunc_NoErr ? int64_t(count) : -1;
}

bool isCloseError(uint32_t code)
{
    return code == TiffFunc_CloseFirstErr || code == TiffFunc_CloseSecondErr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Bytes input(data, data + size);
    const Bytes page = validPage();
    TempFile fuzzed, valid;

    // The input as the multi-page file: it grows by the page, or stays as it was.
    fuzzed.write(input);
    valid.write(page);
    const int64_t before = directories(fuzzed.path());
    uint32_t code = ConcatTiff(fuzzed.path(), valid.path());
    if (code == TiffFunc_NoErr) {
        if (before < 0 || directories(fuzzed.path()) != before + 1)
            __builtin_trap();
    } else if (!isCloseError(code) && fuzzed.read() != input) {
        __builtin_trap();
    }
    if (valid.read() != page)
        __builtin_trap();

    // The input as the page appended.
    fuzzed.write(input);
    const int64_t appended = directories(fuzzed.path());
    code = ConcatTiff(valid.path(), fuzzed.path());
    if (code == TiffFunc_NoErr) {
        if (appended < 0 || directories(valid.path()) != 1 + appended)
            __builtin_trap();
    } else if (!isCloseError(code) && valid.read() != page) {
        __builtin_trap();
    }
    if (fuzzed.read() != input)
        __builtin_trap();

    // The input turned to little-endian: then a whole chain, or not a byte changed.
    code = ConvertII(fuzzed.path());
    if (code == TiffFunc_NoErr) {
        if (directories(fuzzed.path()) < 0 && size >= 2 && input[0] == 'M' && input[1] == 'M')
            __builtin_trap();
    } else if (!isCloseError(code) && fuzzed.read() != input) {
        __builtin_trap();
    }

    // Walks of every length the first bytes ask for, and the size.
    fuzzed.write(input);
    FILE *f = std::fopen(fuzzed.path(), "rb");
    if (!f)
        std::abort();
    uint32_t count = size > 0 ? input[size - 1] % 8 : 0, next = 0, linkPos = 0, fileSize = 0;
    SearchLinkPos(f, count, next, linkPos, fileSize);
    if (GetFileSize(f) != int32_t(size))
        __builtin_trap();
    std::fclose(f);
    return 0;
}
