/*
 * Reads a scanned page into memory and changes its pixels to what the output format expects. An
 * existing edited TIFF wins over the raw file and is decoded row by row, or through libtiff's RGBA
 * reader when its layout is unusual. Raw rows are read by several threads, each preparing its
 * chunk right after reading it. Both routes end in the same invert and red-blue swap loops. Either
 * change undoes itself when applied twice, so a page must be prepared exactly once.
 */
#include "VynPageLoader.h"

#include <ErrorDetail.h>
#include <OutputModel.h>
#include <QV_Func.h>
#include <VynException.h>

#include <QFile>
#include <QFileInfo>

#include "VynParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Below this much work per thread, more threads cost more than they bring.
constexpr size_t kParallelBytes = 2 * 1024 * 1024;
// Read and prepared in one go: small enough to stay in the cache, whole pixels.
constexpr size_t kChunkBytes = 3 * 64 * 1024;

// What a format needs done to the pixels of a page.
enum class Preparation { None, Invert, SwapRedBlue };

// Has to agree with the conditions in reversalImageBW and conversionRGBToBGRImage: edited pages
// are prepared by those two, raw pages by this choice. Depth 1 for TIFF gives Invert and depth 24
// for PDF gives SwapRedBlue, while depth 24 for TIFF or depth 8 for PDF gives None.
Preparation preparationOf(int bpp, qint32 fileFormatType)
{
    if (bpp <= 7 && (fileFormatType == OutputModel::FileFormat_PDF || fileFormatType == OutputModel::FileFormat_TIFF))
        return Preparation::Invert;
    if (bpp == 24 && fileFormatType == OutputModel::FileFormat_PDF)
        return Preparation::SwapRedBlue;
    return Preparation::None;
}

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

// A page file of the working folder that cannot be read back: which folder, and why (the
// system's reason, else what the folder shows).
[[noreturn]] void failReading(const QString& path, int error)
{
    const QString folder = QFileInfo(path).absolutePath();
    QString cause = errordetail::causeOfErrno(error);
    if (cause.isEmpty())
        cause = errordetail::causeOfFolder(folder);
    throw VynException(QStringLiteral("Err_FileDecodeFailed"), errordetail::info(folder, cause));
}

// The errno of a read of the file at path that fails, 0 when it reads through.
int readFailureOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The bytes read are thrown away; only whether the whole file can be read counts.
    std::vector<char> chunk(kChunkBytes);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Saved before close, which may set errno itself. End of file (n is 0) leaves the error at
        // 0.
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
    }
    ::close(fd);
    return error;
}

// Depths a raw page may have: bilevel, grey, RGB, RGB with an unused fourth byte.
bool isWritableDepth(int bpp)
{
    // Depths 2 to 7 pass too and are inverted like bilevel ones; 16, for example, is refused.
    return bpp >= 1 && (bpp < 8 || bpp == 8 || bpp == 24 || bpp == 32);
}

// Closes the handle on every way out of bitmapFromTiffFile, early returns and exceptions included.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

void invert(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// Red and blue change places in count / 3 pixels of 3 bytes.
void swapRedBlueBytes(uint8_t* p, size_t count)
{
    // Rounds down to whole pixels: a count of 10 handles 9 bytes and leaves the tenth alone.
    for (uint8_t* end = p + count / 3 * 3; p < end; p += 3) {
        const uint8_t red = p[0];
        p[0] = p[2];
        p[2] = red;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte shuffles over 48 bytes (16 pixels) in three vectors: for each output vector and each
// input vector, where its bytes come from (0x80: from another vector).
struct SwapMasks {
    // The aligned load in swapRedBlueSsse3 needs 16-byte addresses; each mask is 16 bytes long, so
    // all nine stay aligned.
    alignas(16) uint8_t mask[3][3][16];
};

const SwapMasks& swapMasks()
{
    // Built on first use; the language makes this initialisation safe when several threads arrive
    // at once.
    static const SwapMasks masks = [] {
        SwapMasks m;
        for (int out = 0; out < 3; ++out)
            for (int in = 0; in < 3; ++in)
                for (int j = 0; j < 16; ++j) {
                    const int at = out * 16 + j;
                    // Start of the pixel plus the mirrored place inside it. Output byte 0 comes
                    // from byte 2, byte 16 (a green one) from itself, and byte 15 from byte 17,
                    // which is byte 1 of the second input vector.
                    const int from = at / 3 * 3 + (2 - at % 3);
                    m.mask[out][in][j] = from / 16 == in ? uint8_t(from % 16) : uint8_t(0x80);
                }
        return m;
    }();
    return masks;
}

// Only this function is compiled for SSSE3, so it may be called only after the processor check in
// swapRedBlue.
__attribute__((target("ssse3"))) void swapRedBlueSsse3(uint8_t* p, size_t count)
{
    const SwapMasks& m = swapMasks();
    const auto mask = [&](int out, int in) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m.mask[out][in])); };
    // Two of the nine masks are left out: the first output vector needs source bytes 0 to 17 only,
    // and the last one needs 30 to 47 only, so neither reaches the vector at the far end.
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                  m21 = mask(2, 1), m22 = mask(2, 2);
    const size_t blocks = count / 48;
    for (size_t b = 0; b < blocks; ++b, p += 48) {
        // All three vectors are loaded before any is stored, because the swap is in place and
        // pixels straddle the vector borders.
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // A mask byte of 0x80 makes the shuffle write zero, so OR puts the partial results
        // together.
        const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(v0, m00), _mm_shuffle_epi8(v1, m01));
        const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m10), _mm_shuffle_epi8(v1, m11)),
                                        _mm_shuffle_epi8(v2, m12));
        const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(v1, m21), _mm_shuffle_epi8(v2, m22));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), o2);
    }
    // The tail goes through the plain loop: 150 bytes are 3 blocks of 48, and the last 6 bytes are
    // two pixels. p already points behind the blocks.
    swapRedBlueBytes(p, count - blocks * 48);
}
#endif

void swapRedBlue(uint8_t* p, size_t count)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (hasSsse3) {
        swapRedBlueSsse3(p, count / 3 * 3);
        return;
    }
#endif
    swapRedBlueBytes(p, count);
}

void prepare(uint8_t* bytes, size_t count, Preparation prep)
{
    if (prep == Preparation::Invert)
        invert(bytes, count);
    else if (prep == Preparation::SwapRedBlue)
        swapRedBlue(bytes, count);
}

// Pages whose layout the scanline reader does not take go through libtiff's RGBA reader.
std::unique_ptr<VynPageBitmap> rgbFromAnyTiff(TIFF* tif, uint32_t w, uint32_t h)
{
    std::vector<uint32_t> raster;
    try {
        // Widened before multiplying, since 70000 x 70000 pixels would overflow 32 bits.
        raster.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // With the top-left orientation the first raster row is the top of the page, so the rows can
    // be copied in order. The final 0 asks libtiff to go on after a decoding error where it can.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
        return nullptr;
    auto bitmap = std::make_unique<VynPageBitmap>(int(w), int(h), 24);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap->row(int(y));
        const uint32_t* in = raster.data() + static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            // The alpha byte of the raster is dropped; the result has 24 bits per pixel.
            out[3 * x] = uint8_t(TIFFGetR(in[x]));
            out[3 * x + 1] = uint8_t(TIFFGetG(in[x]));
            out[3 * x + 2] = uint8_t(TIFFGetB(in[x]));
        }
    }
    return bitmap;
}

}  // namespace

std::unique_ptr<VynPageBitmap> VynPageLoader::bitmapFromTiffFile(const QString& path)
{
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    if (!tif)
        return nullptr;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    // Zero and oversized dimensions are refused here, so the casts to int below cannot turn
    // negative.
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0 || w > 0x7FFFFFF || h > 0x7FFFFFF)
        return nullptr;
    // Tags missing from the file take the TIFF defaults: one bit, one sample, samples stored
    // together.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;  // the TIFF default for bilevel and grey

    // Stays 0 for every layout the branches below do not name, such as palette colour, 16-bit
    // samples or separate planes; those go to rgbFromAnyTiff. Contiguous 8-bit RGB with three
    // samples gives 24, with four samples 32.
    int depth = 0;
    if (planar == PLANARCONFIG_CONTIG && bps == 1 && spp == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        depth = 1;
    else if (planar == PLANARCONFIG_CONTIG && bps == 8 && spp == 1 &&
             (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        depth = 8;
    else if (planar == PLANARCONFIG_CONTIG && bps == 8 && (spp == 3 || spp == 4) && photometric == PHOTOMETRIC_RGB)
        depth = 8 * spp;

    try {
        if (depth == 0)
            return rgbFromAnyTiff(tif.get(), w, h);
        auto bitmap = std::make_unique<VynPageBitmap>(int(w), int(h), depth);
        // TIFFReadScanline writes a full scanline into the row, so one longer than the row would
        // run past it.
        if (TIFFScanlineSize(tif.get()) > bitmap->bytesPerRow())
            return nullptr;
        for (uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif.get(), bitmap->row(int(y)), y, 0) < 0)
                return nullptr;
        // The writers take bilevel pages white-is-one and grey pages black-is-zero.
        if (depth <= 8 && photometric == PHOTOMETRIC_MINISWHITE)
            invert(bitmap->bitmapData(), bitmap->byteCount());
        return bitmap;
    } catch (const VynException&) {
        // The caller sees null for this as well as for a file that cannot be decoded.
        return nullptr;
    }
}

std::unique_ptr<VynPageBitmap> VynPageLoader::imageRepByImageInfoModel(const ImageInfoModel* page,
                                                                       Geometry* geometry, VynPageBufferPool* pool,
                                                                       std::optional<qint32> prepareForFormat)
{
    Geometry g;
    if (page) {
        const QString edited = page->imgInfo_DstImagePath();
        if (QV_Func::isExistsFile(edited)) {
            std::unique_ptr<VynPageBitmap> bitmap = bitmapFromTiffFile(edited);
            if (!bitmap) {
                // A file its disk cannot give back is the disk's failure, not the memory's.
                if (const int e = readFailureOf(edited))
                    failReading(edited, e);
                fail("Err_MemFullError");
            }
            // The edited file carries its own geometry; the resolution stays the scan's.
            g.bpp = bitmap->bitsPerPixel();
            g.width = bitmap->width();
            g.height = bitmap->height();
            g.xRes = page->imgInfo_XRes();
            g.yRes = page->imgInfo_YRes();
            if (prepareForFormat) {
                // Both are called without a test, as each checks depth and format itself and at
                // most one of them acts.
                reversalImageBW(*bitmap, g.bpp, g.width, g.height, *prepareForFormat);
                conversionRGBToBGRImage(*bitmap, g.bpp, g.width, g.height, *prepareForFormat);
            }
            if (geometry)
                *geometry = g;
            return bitmap;
        }
    }
    const QString raw = page ? page->imgInfo_TmpImagePath() : QString();
    if (!page || !QV_Func::isExistsFile(raw))
        fail(VynException::kOnlyThrow);
    // The raw file is read as bare rows from its first byte, so the geometry can only come from
    // the record.
    g.bpp = page->imgInfo_bpp();
    g.width = page->imgInfo_Width();
    g.height = page->imgInfo_Height();
    g.xRes = page->imgInfo_XRes();
    g.yRes = page->imgInfo_YRes();
    if (!isWritableDepth(g.bpp))
        fail("Err_FileDecodeFailed");

    auto bitmap = std::make_unique<VynPageBitmap>(g.width, g.height, g.bpp, pool);
    const int fd = ::open(QFile::encodeName(raw).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failReading(raw, errno);
    struct stat st;
    const size_t want = bitmap->byteCount();
    // Never more than the bitmap holds: a longer file is cut off. A failed fstat or an empty file
    // gives 0, which ends in failReading below.
    const size_t have = ::fstat(fd, &st) == 0 && st.st_size > 0 ? std::min(want, size_t(st.st_size)) : 0;
    const Preparation prep = prepareForFormat ? preparationOf(g.bpp, *prepareForFormat) : Preparation::None;
    // Work is counted in whole pixels when colours are swapped, so no part starts inside one. For
    // 30,000,000 bytes that is 10,000,000 units; in eight parts each thread gets 1,250,000 units,
    // or 3,750,000 bytes.
    const size_t unit = prep == Preparation::SwapRedBlue ? 3 : 1;
    std::atomic<bool> isReadFailed{false};
    std::atomic<int> readError{0};
    uint8_t* const out = bitmap->bitmapData();
    // Parts of the file at once, each prepared while it is still in the cache; rows the
    // file does not cover are zero before they are prepared.
    VynParallelFor::run(want / unit, kParallelBytes / unit, [&](size_t firstUnit, size_t endUnit) {
        const size_t end = endUnit * unit;
        // A failure in one part stops the others at their next chunk.
        for (size_t pos = firstUnit * unit; pos < end && !isReadFailed;) {
            const size_t stop = std::min(end, pos + kChunkBytes);
            // With 500,000 bytes in the file, the chunk from 393,216 to 589,824 reads up to
            // 500,000 and zeroes the rest. A chunk wholly behind the end has readEnd equal to pos
            // and reads nothing.
            const size_t readEnd = std::min(stop, std::max(pos, have));
            for (size_t at = pos; at < readEnd;) {
                // pread takes its own offset, so the threads can share one descriptor without
                // moving each other's position.
                const ssize_t n = ::pread(fd, out + at, readEnd - at, off_t(at));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // A file shorter than it was when looked at ends like a failed read.
                    int expected = 0;
                    // Stored only while the value is still 0, so the first real errno is the one
                    // reported.
                    readError.compare_exchange_strong(expected, n < 0 ? errno : 0);
                    isReadFailed = true;
                    return;
                }
                at += size_t(n);
            }
            // A buffer lent by the pool has undefined contents, so the uncovered bytes must be
            // written.
            std::fill(out + readEnd, out + stop, uint8_t(0));
            prepare(out + pos, stop - pos, prep);
            pos = stop;
        }
    });
    ::close(fd);
    // A file that was empty or shrank leaves no errno, and failReading then gets 0.
    if (have == 0 || isReadFailed)
        failReading(raw, readError.load());
    if (geometry)
        *geometry = g;
    return bitmap;
}

void VynPageLoader::reversalImageBW(VynPageBitmap& bitmap, int bpp, int width, int height, qint32 fileFormatType)
{
    if (bpp > 7 || (fileFormatType != OutputModel::FileFormat_PDF && fileFormatType != OutputModel::FileFormat_TIFF))
        return;
    const size_t rows = static_cast<size_t>(std::max(0, height));
    // Covers the full rows, padding included. Negative dimensions count as 0, and the call below
    // also limits the range to the bitmap's own size.
    const size_t bytes = static_cast<size_t>(std::max(0, VynPageBitmap::bytesPerRowByImgSetting(bpp, width))) * rows;
    uint8_t* data = bitmap.bitmapData();
    VynParallelFor::run(std::min(bytes, bitmap.byteCount()), kParallelBytes,
                        [data](size_t begin, size_t end) { invert(data + begin, end - begin); });
}

void VynPageLoader::conversionRGBToBGRImage(VynPageBitmap& bitmap, int bpp, int width, int height,
                                            qint32 fileFormatType)
{
    if (fileFormatType != OutputModel::FileFormat_PDF || bpp != 24)
        return;
    const int rowBytes = VynPageBitmap::bytesPerRowByImgSetting(bpp, width);
    // A geometry larger than the bitmap leaves it untouched instead of swapping only a part.
    if (rowBytes > bitmap.bytesPerRow() || height > bitmap.height())
        return;
    // Turns the byte threshold into rows: with 7,440 bytes a row, a part has at least 281 rows.
    // The inner max avoids dividing by zero, the outer one keeps very long rows from giving 0.
    const size_t minRows = std::max<size_t>(1, kParallelBytes / size_t(std::max(1, rowBytes)));
    VynParallelFor::run(size_t(std::max(0, height)), minRows, [&](size_t begin, size_t end) {
        // Each row starts afresh at its first pixel, and any padding behind the last pixel is left
        // alone.
        for (size_t y = begin; y < end; ++y)
            swapRedBlue(bitmap.row(int(y)), size_t(width) * 3);
    });
}
