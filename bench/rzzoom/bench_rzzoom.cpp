// Scales an A4 page at 300 dpi (2480 x 3508) in 24-bit colour, 8-bit grey and 1-bit with RZ_Zoom
// and with QImage::scaled(Qt::SmoothTransformation), from the same buffer in the same run, and
// prints the time ratio and the memory each needs. Run by hand: bench_rzzoom [runs]

#include "RZ_Zoom.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <vector>

// ---- allocation tracking: every malloc of the process, Qt's and its threads' included ----------

extern "C" {
// The definitions further down replace the C library's allocator for the whole process, and these
// glibc-internal entry points do the real work. Calling malloc from inside the replacement would
// recurse, so the program needs glibc to link.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
// Constant-initialised, so the counters are valid even for allocations made before any constructor
// or main has run. The sizes are usable sizes, which can be larger than what the caller asked for.
std::atomic<long long> gLiveBytes{0};
std::atomic<long long> gPeakBytes{0};
// Counts successful allocations and never goes down; scaleWithRZ takes the difference of two
// readings.
std::atomic<long long> gAllocCount{0};

// Must not allocate, directly or through a call, because it runs inside malloc and would re-enter
// it without end.
void noteAlloc(void *p)
{
    if (!p)
        return;
    gAllocCount.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the value before the addition, so the size is added once more to get the
    // live total including this block.
    const long long live = gLiveBytes.fetch_add((long long)malloc_usable_size(p)) + (long long)malloc_usable_size(p);
    long long peak = gPeakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends when this thread has stored its total or
    // another thread has stored one at least as high.
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
    }
}

// Has to run before the block is released, since malloc_usable_size reads the block's own
// bookkeeping.
void noteFree(void *p)
{
    if (p)
        gLiveBytes.fetch_sub((long long)malloc_usable_size(p));
}
} // namespace

extern "C" {
void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    noteAlloc(p);
    return p;
}
void *calloc(size_t n, size_t size)
{
    void *p = __libc_calloc(n, size);
    noteAlloc(p);
    return p;
}
void *realloc(void *old, size_t size)
{
    // Taken off first because after the call the old block may no longer exist. If the call fails
    // with a non-zero size, the block is added back below, which also raises gAllocCount by one.
    noteFree(old);
    void *p = __libc_realloc(old, size);
    if (p)
        noteAlloc(p);
    else if (old && size != 0)
        noteAlloc(old); // the old block stays
    return p;
}
void free(void *p)
{
    noteFree(p);
    __libc_free(p);
}
void *memalign(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    noteAlloc(p);
    return p;
}
void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    // Goes through the memalign above, which already counts the block; counting here too would
    // double it.
    void *p = memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

// Peak resident set growth: the kernel's high-water mark, reset before each measurement.
long residentHighWaterKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    // kib keeps its -1 when no line matches, so a missing entry reads the same as a file that
    // cannot be opened.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

long residentKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

// Writing 5 to clear_refs makes the kernel set VmHWM back to the present resident size.
bool resetResidentHighWater()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The text is still buffered after fputs, so a refused write shows up only when fclose flushes
    // it. fclose stands first in the condition so that the file is closed even if fputs failed.
    return std::fclose(f) == 0 && ok;
}

struct Memory {
    long long peakBytes = 0;   // allocated beyond what was live before
    long residentKiB = -1;     // resident high-water growth, -1 when the kernel cannot tell
};

// Measures from its construction to done(). Probes share gPeakBytes and the kernel's mark, so two
// must not overlap: the second would reset the first one's peak.
struct Probe {
    long long liveBefore;
    long rssBefore;
    bool rssOk;
    Probe()
    {
        // The two resident steps come first because they open files, and their buffers must be
        // gone before the live bytes are taken as the baseline.
        rssOk = resetResidentHighWater();
        rssBefore = residentKiB();
        liveBefore = gLiveBytes.load();
        gPeakBytes.store(liveBefore);
    }
    Memory done() const
    {
        Memory m;
        // Read before residentHighWaterKiB opens its file, so that buffer cannot raise the
        // reported peak.
        m.peakBytes = gPeakBytes.load() - liveBefore;
        m.residentKiB = rssOk ? residentHighWaterKiB() - rssBefore : -1;
        return m;
    }
};

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sums the time of all threads, so it can exceed the wall time when the work is spread over
// several.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// bpp and format must agree: makePage picks its way of writing pixels by bpp, while format decides
// the row size.
struct Layout {
    const char *name;
    int bpp;
    QImage::Format format;
};

// A page with smooth areas, hard edges and fine detail, so neither scaler meets only flat input.
QImage makePage(const Layout &layout, int width, int height)
{
    QImage page(width, height, layout.format);
    if (layout.bpp == 1)
        page.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // A fixed seed gives the same page in each run, and the unsigned arithmetic wraps by
    // definition.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uchar *row = page.scanLine(y);
        const bool textLine = (y / 40) % 3 == 1;
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const bool ink = textLine && ((x / 7 + y / 5) % 4 == 0 || (seed >> 28) == 0);
            const int base = ink ? 20 : 200 + (x * 55) / width;
            switch (layout.bpp) {
            case 24:
                row[3 * x] = uchar(base);
                row[3 * x + 1] = uchar(ink ? base : (y * 255) / height);
                row[3 * x + 2] = uchar(ink ? base : 255 - (x + y) % 256);
                break;
            case 8:
                row[x] = uchar(base);
                break;
            default:
                // Index 1 is white, so paper sets the bit and ink clears it. The leftmost pixel is
                // the high bit: x = 10 is byte 1, mask 0x20.
                if (!ink)
                    row[x / 8] |= uchar(0x80 >> (x % 8));
                else
                    row[x / 8] &= uchar(~(0x80 >> (x % 8)));
                break;
            }
        }
    }
    return page;
}

struct RzResult {
    QImage image;
    long long allocsWhileStreaming = 0;
    bool ok = false;
};

// Streams the page through the scaler row by row. ok stays false unless exactly dstHeight lines
// came out.
RzResult scaleWithRZ(const QImage &page, int bpp, int dstWidth, int dstHeight)
{
    RzResult r;
    QImage dst(dstWidth, dstHeight, page.format());
    if (bpp == 1)
        dst.setColorTable(page.colorTable());
    RZ_Zoom zoom;
    if (zoom.Open(dstWidth, dstHeight, page.width(), page.height(), bpp, RZ_Zoom_Method_Bilinear) != 0)
        return r;
    // Read after Open, so the scaler's set-up allocations are left out and only those made while
    // rows flow are counted.
    const long long allocsBefore = gAllocCount.load();
    int y = 0;
    for (int row = 0; row < page.height(); ++row) {
        if (zoom.Send(page.constScanLine(row)) != 0)
            return r;
        // One sent row may complete no line or several, so the ready ones are drained before the
        // next Send. Shrinking 3508 rows to 300 takes about 12 rows a line.
        while (zoom.readyLines() > 0)
            if (zoom.Read(dst.scanLine(y++)) != 0)
                return r;
    }
    r.allocsWhileStreaming = gAllocCount.load() - allocsBefore;
    zoom.Close();
    r.ok = y == dstHeight;
    r.image = dst;
    return r;
}

struct Timing {
    double wallMs;
    double cpuMs;
};

// The best of several runs: on a shared machine the other runs measure its load, not the code.
template <typename F>
Timing bestOf(int runs, F &&work)
{
    Timing best{1e300, 1e300};
    for (int i = 0; i < runs; ++i) {
        const double w0 = nowMs(), c0 = cpuMs();
        work();
        // The two minima are kept separately and may come from different runs.
        best.wallMs = std::min(best.wallMs, nowMs() - w0);
        best.cpuMs = std::min(best.cpuMs, cpuMs() - c0);
    }
    return best;
}

// Compares the proportions by cross-multiplying, in 64 bits against overflow. For 2480 x 3508 in
// 400 x 300, 744000 <= 1403200, so height is the limit and the width is 744000 / 3508 = 212.
// Rounding down keeps the result inside the box, and no side falls below 1.
QSize fitInto(int width, int height, int maxWidth, int maxHeight)
{
    if (qint64(width) * maxHeight <= qint64(height) * maxWidth)
        return {std::max(1, int(qint64(width) * maxHeight / height)), maxHeight};
    return {maxWidth, std::max(1, int(qint64(height) * maxWidth / width))};
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number gives 0 and is raised to one run, which bestOf needs to return a
    // real time.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int pageWidth = 2480, pageHeight = 3508;
    const Layout layouts[] = {
        {"24-bit colour", 24, QImage::Format_RGB888},
        {"8-bit grey", 8, QImage::Format_Grayscale8},
        {"1-bit", 1, QImage::Format_Mono},
    };
    struct Target {
        const char *name;
        int maxWidth, maxHeight;
    } targets[] = {{"thumbnail 400x300", 400, 300}, {"preview 1000", 1000, 1000}};

    std::printf("RZ_Zoom against QImage::scaled(Qt::SmoothTransformation), page %d x %d, best of %d runs\n",
                pageWidth, pageHeight, runs);
    std::printf("(Qt cpu = processor time of all threads; peak = bytes allocated beyond the page; "
                "RSS = resident high-water growth)\n\n");
    std::printf("%-14s %-18s %-10s %8s %8s %9s %7s %11s %11s %9s %9s %7s\n", "layout", "target", "size",
                "RZ ms", "Qt ms", "Qt cpu ms", "Qt/RZ", "RZ peak KiB", "Qt peak KiB", "RZ RSS", "Qt RSS",
                "allocs");

    bool allOk = true;
    for (const Layout &layout : layouts) {
        const QImage page = makePage(layout, pageWidth, pageHeight);
        for (const Target &target : targets) {
            const QSize size = fitInto(pageWidth, pageHeight, target.maxWidth, target.maxHeight);
            // Warm both up once so that neither pays for first-touch page faults in the timing.
            scaleWithRZ(page, layout.bpp, size.width(), size.height());
            (void)page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

            RzResult rz;
            const Timing rzTime = bestOf(runs, [&] { rz = scaleWithRZ(page, layout.bpp, size.width(), size.height()); });
            QImage qt;
            const Timing qtTime = bestOf(runs, [&] { qt = page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
            // Drops the timed runs' images so that they are not part of the baselines the probes
            // take next.
            rz = RzResult();
            qt = QImage();

            Memory rzMem, qtMem;
            {
                const Probe probe;
                rz = scaleWithRZ(page, layout.bpp, size.width(), size.height());
                rzMem = probe.done();
            }
            {
                const Probe probe;
                qt = page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                qtMem = probe.done();
            }
            allOk = allOk && rz.ok && qt.size() == size;
            std::printf("%-14s %-18s %4dx%-5d %8.2f %8.2f %9.2f %7.2f %11.1f %11.1f %9ld %9ld %7lld\n",
                        layout.name, target.name, size.width(), size.height(), rzTime.wallMs, qtTime.wallMs,
                        qtTime.cpuMs, qtTime.wallMs / rzTime.wallMs, rzMem.peakBytes / 1024.0,
                        qtMem.peakBytes / 1024.0, rzMem.residentKiB, qtMem.residentKiB, rz.allocsWhileStreaming);
        }
    }

    // The scaler's memory must not grow with the page: the same width at one, two and four page
    // heights (the row table alone grows, by 28 bytes a row).
    std::printf("\nRZ_Zoom peak memory against page height (24-bit colour, 2480 wide):\n");
    for (int pages : {1, 2, 4}) {
        const Layout &colour = layouts[0];
        const QImage page = makePage(colour, pageWidth, pageHeight * pages);
        // Built after the page, so the page belongs to the baseline. The destination does count:
        // 212 x 3 x 300 bytes, about 186 KiB at each height.
        const Probe probe;
        const RzResult r = scaleWithRZ(page, colour.bpp, 212, 300);
        const Memory memory = probe.done();
        allOk = allOk && r.ok;
        std::printf("  %d page(s) high (%5d rows) to 212x300: peak %7.1f KiB (destination included)\n", pages,
                    page.height(), memory.peakBytes / 1024.0);
    }
    if (!allOk)
        std::printf("\nA scaling failed.\n");
    return allOk ? 0 : 1;
}
