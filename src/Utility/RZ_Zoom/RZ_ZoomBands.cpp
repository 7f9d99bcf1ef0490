#include "RZ_ZoomBands.h"

#include "RZ_Zoom.h"
#include "ThreadStart.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// Source rows read and scaled in one go: a few hundred kilobytes of a page, so they stay in the cache.
constexpr int32_t kRowsPerBand = 32;
// Below this many source pixels a second thread costs more than it brings.
constexpr int64_t kPixelsPerThread = 256 * 1024;
constexpr int32_t kMostThreads = 16;

template <typename T>
std::unique_ptr<T[]> allocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// Runs worker on `threads` threads, this one among them; a thread that cannot be made leaves its
// share to the others.
template <typename Worker>
void runWorkers(int32_t threads, Worker &worker)
{
    threadstart::runOnThreads("scaling", threads, [&worker] { worker(); });
}

// The first failure of any task wins; the others stop at their next task.
void noteFailure(std::atomic<int32_t> &status, int32_t result)
{
    int32_t expected = RZ_Zoom_NoErr;
    status.compare_exchange_strong(expected, result);
}

// Bilevel rows as the scaler spreads them itself before scaling: one byte a pixel, 0xFF for a 1.
void spreadBilevelRow(const uint8_t *packed, int32_t width, uint8_t *bytes)
{
    for (int32_t x = 0; x < width; ++x)
        bytes[x] = uint8_t(0u - ((packed[x / 8] >> (7 - x % 8)) & 1u));
}

// The scaler's own packing of a bilevel row: a pixel of 128 or more is a 1, the padding 0.
void packBilevelRow(const uint8_t *bytes, int32_t width, uint8_t *packed)
{
    std::memset(packed, 0, (size_t(width) + 7) / 8);
    for (int32_t x = 0; x < width; ++x)
        if (bytes[x] >= 128)
            packed[x / 8] |= uint8_t(0x80u >> (x % 8));
}

}  // namespace

int32_t RZ_ZoomBands_Scale(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                           int32_t bitsPerPixel, const RZ_ZoomBands_RowReader &readRows, uint8_t *dst,
                           size_t dstBytesPerRow, int32_t threads)
{
    const int32_t samplesPerPixel = RZ_Zoom_SamplePerPixel(bitsPerPixel);
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || samplesPerPixel == 0 || !dst
        || !readRows)
        return RZ_Zoom_ParamErr;
    const bool isBilevel = bitsPerPixel == 1;
    // Bilevel pixels are scaled as bytes, as the scaler does inside, and packed at the end.
    const int32_t workBitsPerPixel = isBilevel ? 8 : bitsPerPixel;
    const size_t sampleBytes = size_t(RZ_Zoom_BitsPerSample(workBitsPerPixel) / 8);
    const size_t pixelBytes = size_t(samplesPerPixel) * sampleBytes;
    const size_t srcRowBytes = isBilevel ? (size_t(srcWidth) + 7) / 8 : size_t(srcWidth) * pixelBytes;
    const size_t dstRowBytes = isBilevel ? (size_t(dstWidth) + 7) / 8 : size_t(dstWidth) * pixelBytes;
    if (dstBytesPerRow < dstRowBytes)
        return RZ_Zoom_ParamErr;
    // The horizontal pass's rows: every source row at the destination width.
    const size_t midRowBytes = size_t(dstWidth) * pixelBytes;
    if (midRowBytes > std::numeric_limits<size_t>::max() / size_t(srcHeight))
        return RZ_Zoom_MemErr;
    const std::unique_ptr<uint8_t[]> mid = allocate<uint8_t>(midRowBytes * size_t(srcHeight));
    if (!mid)
        return RZ_Zoom_MemErr;

    if (threads <= 0) {
        const int64_t pixels = int64_t(std::max(srcWidth, dstWidth)) * std::max(srcHeight, dstHeight);
        const int64_t cores = std::min<int64_t>(std::max(1u, std::thread::hardware_concurrency()), kMostThreads);
        threads = int32_t(std::clamp<int64_t>(pixels / kPixelsPerThread, 1, cores));
    }
    std::atomic<int32_t> status{RZ_Zoom_NoErr};

    // Horizontal pass: each band of source rows by a scaler of the band's height, which only copies
    // rows vertically, so every row comes out as the whole-image scaler makes it before it mixes rows.
    const int32_t bands = (srcHeight + kRowsPerBand - 1) / kRowsPerBand;
    std::atomic<int32_t> nextBand{0};
    auto horizontal = [&] {
        const std::unique_ptr<uint8_t[]> rows = allocate<uint8_t>(srcRowBytes * kRowsPerBand);
        const std::unique_ptr<uint8_t[]> spread = allocate<uint8_t>(isBilevel ? size_t(srcWidth) : 0);
        if (!rows || !spread) {
            noteFailure(status, RZ_Zoom_MemErr);
            return;
        }
        for (int32_t band = nextBand++; band < bands && status == RZ_Zoom_NoErr; band = nextBand++) {
            const int32_t first = band * kRowsPerBand;
            const int32_t count = std::min(kRowsPerBand, srcHeight - first);
            if (!readRows(first, count, rows.get())) {
                noteFailure(status, RZ_ZoomBands_ReadErr);
                return;
            }
            RZ_Zoom zoom;
            const int32_t opened = zoom.Open(dstWidth, count, srcWidth, count, workBitsPerPixel, RZ_Zoom_Method_Bilinear);
            if (opened != RZ_Zoom_NoErr) {
                noteFailure(status, opened);
                return;
            }
            for (int32_t y = 0; y < count; ++y) {
                const uint8_t *row = rows.get() + size_t(y) * srcRowBytes;
                if (isBilevel) {
                    spreadBilevelRow(row, srcWidth, spread.get());
                    row = spread.get();
                }
                if (zoom.Send(row) != RZ_Zoom_NoErr || zoom.readyLines() != 1
                    || zoom.Read(mid.get() + size_t(first + y) * midRowBytes) != RZ_Zoom_NoErr) {
                    noteFailure(status, RZ_Zoom_StateErr);
                    return;
                }
            }
        }
    };
    runWorkers(std::min(threads, bands), horizontal);
    if (status != RZ_Zoom_NoErr)
        return status;

    // Vertical pass: each strip of columns by a scaler of the strip's width, which only copies
    // columns. Strips start on a whole byte of a bilevel row, so no two share a byte of dst.
    const int32_t stripWidth = std::max<int32_t>(32, (dstWidth / 24 + 7) / 8 * 8);
    const int32_t strips = (dstWidth + stripWidth - 1) / stripWidth;
    std::atomic<int32_t> nextStrip{0};
    auto vertical = [&] {
        const std::unique_ptr<uint8_t[]> spread = allocate<uint8_t>(isBilevel ? size_t(stripWidth) : 0);
        if (!spread) {
            noteFailure(status, RZ_Zoom_MemErr);
            return;
        }
        for (int32_t strip = nextStrip++; strip < strips && status == RZ_Zoom_NoErr; strip = nextStrip++) {
            const int32_t x0 = strip * stripWidth;
            const int32_t width = std::min(stripWidth, dstWidth - x0);
            RZ_Zoom zoom;
            const int32_t opened = zoom.Open(width, dstHeight, width, srcHeight, workBitsPerPixel, RZ_Zoom_Method_Bilinear);
            if (opened != RZ_Zoom_NoErr) {
                noteFailure(status, opened);
                return;
            }
            int32_t out = 0;
            for (int32_t y = 0; y < srcHeight; ++y) {
                if (zoom.Send(mid.get() + size_t(y) * midRowBytes + size_t(x0) * pixelBytes) != RZ_Zoom_NoErr) {
                    noteFailure(status, RZ_Zoom_StateErr);
                    return;
                }
                while (zoom.readyLines() > 0) {
                    uint8_t *row = dst + size_t(out) * dstBytesPerRow;
                    if (out >= dstHeight || zoom.Read(isBilevel ? spread.get() : row + size_t(x0) * pixelBytes)
                                                != RZ_Zoom_NoErr) {
                        noteFailure(status, RZ_Zoom_StateErr);
                        return;
                    }
                    if (isBilevel)
                        packBilevelRow(spread.get(), width, row + size_t(x0) / 8);
                    ++out;
                }
            }
            if (out != dstHeight) {
                noteFailure(status, RZ_Zoom_StateErr);
                return;
            }
        }
    };
    runWorkers(std::min(threads, strips), vertical);
    return status;
}
