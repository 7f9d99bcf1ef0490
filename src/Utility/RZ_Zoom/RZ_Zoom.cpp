/*
 * Resizes an image one row at a time, so neither the source nor the result has to be held whole.
 * The caller opens it with both sizes and a pixel depth, then alternates: Send one source row, and
 * while readyLines is above zero, Read that many destination rows before sending again. The facade
 * checks its state and forwards to the bilinear implementation. Open precomputes one weight entry
 * per destination column and row; Send scales a row horizontally into 32-bit samples and combines
 * it vertically in the line buffers, and Read divides, stores and moves to the next vertical
 * entry. Enlarging blends two neighbouring source samples, while reducing averages all those a
 * destination sample covers.
 */
#include "RZ_Zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

// ---- plain functions ------------------------------------------------------------------------

void RZ_Zoom_MemDeleter::operator()(void *block) const noexcept
{
    // The blocks come from calloc in RZ_Zoom_MemAlloc, so they have to go back through free and
    // not through delete.
    std::free(block);
}

// Puts a new zeroed block in the slot. The old block is released first, so after a failure the
// slot is empty and does not hold stale data.
int32_t RZ_Zoom_MemAlloc(RZ_Zoom_MemSlot &slot, size_t size)
{
    slot.reset();
    // calloc checks the size for us and leaves the tables defined beyond the entries in use.
    void *block = std::calloc(size == 0 ? 1 : size, 1);
    // A size of 0 was raised to one byte above, so a null result can only mean that memory ran
    // out.
    if (!block)
        return RZ_Zoom_MemErr;
    slot.reset(block);
    return RZ_Zoom_NoErr;
}

void RZ_Zoom_MemFree(RZ_Zoom_MemSlot &slot)
{
    slot.reset();
}

// Returns 0 for a depth that is not supported, and Open relies on that 0 to refuse it. A depth of
// 16 is one 16-bit sample, not several packed ones.
int32_t RZ_Zoom_SamplePerPixel(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: case 8: case 16: return 1;
    case 24: case 48: return 3;
    case 32: case 64: return 4;
    default: return 0;
    }
}

// Open passes the working depth here, which is 8 for bilevel images, so sample loading only ever
// has to deal with 8 or 16 bits.
int32_t RZ_Zoom_BitsPerSample(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return 1;
    case 8: case 24: case 32: return 8;
    case 16: case 48: case 64: return 16;
    default: return 0;
    }
}

namespace {

// Tells Open which type the weighted sums of an axis need: 32-bit integers, doubles, or neither
// because a divisor does not fit its table field.
enum CalcResult { CalcIntegerSums, CalcDoubleSums, CalcOutOfRange };

// Bends a weight v in 0..m into an S curve: below half it shrinks, above half it grows, and 0, m/2
// and m stay put. With m = 10, a weight of 3 becomes 9 / 5 = 1.8, cut to 1, and 7 becomes 10 - 9 /
// 5 = 8.2, cut to 8.
double Shift_Coefficient(double v, double m)
{
    const double h = 0.5 * m;
    if (v > h)
        return std::trunc(m - (m - v) * (m - v) / h);
    if (v < h)
        return std::trunc(v * v / h);
    return v;
}

// n destination samples from N source samples, n < N. One source sample is n units wide and one
// destination sample N units; only the trailing, partly covered source sample gets a shaped weight.
CalcResult Calc_ReducedParam(RZ_Zoom2_Param *table, int64_t n, int64_t N)
{
    CalcResult result = CalcIntegerSums;
    // R is the part of the shared source sample already counted for the previous destination
    // sample. For 5 samples to 3, entry 0 starts at source 0 with weight 3 and gives source 1 a
    // remainder of 2; entry 1 then starts at source 1 with the 3 - 2 = 1 left over. R ends at 0,
    // so the last entry needs nothing beyond the row.
    int64_t R = 0;
    for (int64_t i = 0; i < n; ++i) {
        RZ_Zoom2_Param &e = table[i];
        const int64_t srcIndex = i * N / n;
        const int64_t firstWeight = n - R;
        const int64_t rest = N - n + R;
        const int64_t q = rest / n;
        const int64_t rem = rest - q * n;
        const int64_t lastWeight = int64_t(Shift_Coefficient(double(rem), double(n)));
        // The divisor is the sum of the weights really used, so an area of one colour keeps its
        // value. Because of the shaping it can differ from N: 17 samples to 10 give 10 + 0 + 8 =
        // 18 for the first entry.
        const int64_t divisor = firstWeight + q * n + lastWeight;
        // A divisor beyond the entry's 32 bits only happens for sizes no buffer could hold.
        if (divisor > std::numeric_limits<int32_t>::max())
            return CalcOutOfRange;
        e.srcIndex = int32_t(srcIndex);
        e.firstWeight = int32_t(firstWeight);
        e.lastFullIndex = int32_t(srcIndex + q);
        e.lastRemainder = int32_t(rem);
        e.lastWeight = int32_t(lastWeight);
        e.divisor = int32_t(divisor);
        // Index of the source sample that finishes this destination sample. A partly covered
        // sample counts even when its shaped weight was cut to 0, since the next entry starts on
        // it.
        e.completion = int32_t(srcIndex + q + (rem != 0 ? 1 : 0));
        // The divisor is tested rather than N, because shaping can push it above the source size.
        // Up to 65535, even 16-bit samples fit: 65535 * 65535 is below 2^32.
        if (divisor > 65535)
            result = CalcDoubleSums;
        R = rem;
    }
    return result;
}

// n destination samples from N source samples, n >= N: linear interpolation, first and last
// samples of both coinciding.
void Calc_ExpandParam(RZ_Zoom2_Param *table, int64_t n, int64_t N)
{
    // A single source sample has no neighbour to blend with, so each entry copies sample 0. The
    // first entry's completion says that all n rows are ready at once.
    if (N == 1) {
        for (int64_t i = 0; i < n; ++i)
            table[i] = RZ_Zoom2_Param{0, 1, 0, 0, 0, 1, 0};
        table[0].completion = int32_t(n);
        return;
    }
    if (n == N) {
        for (int64_t i = 0; i < n; ++i)
            table[i] = RZ_Zoom2_Param{int32_t(i), 1, 0, 0, 0, 1, 1};
        return;
    }
    // Both scales are measured in gaps between samples, n - 1 and N - 1, which makes the ends
    // coincide. N is at least 2 and n is larger here, so d is never 0.
    const int64_t d = n - 1;
    const int64_t m = N - 1;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t quo = i * m / d;
        const int64_t rem = i * m % d;
        RZ_Zoom2_Param &e = table[i];
        // A destination sample that falls exactly on a source sample is described as the right end
        // of the previous pair. Thus srcIndex + 1 stays inside the source, also for the last
        // entry. For 3 samples to 5, entry 4 gives quo 2 and rem 0, stored as source 1 with
        // weights 0 and 4.
        if (rem == 0 && i > 0) {
            e.srcIndex = int32_t(quo - 1);
            e.lastWeight = int32_t(d);
        } else {
            e.srcIndex = int32_t(quo);
            e.lastWeight = int32_t(rem);
        }
        e.firstWeight = int32_t(d) - e.lastWeight;
        e.divisor = int32_t(d);
        e.lastFullIndex = 0;
        e.lastRemainder = 0;
        e.completion = 0;
    }
    // The first entry of each run sharing a source pair gets the run's length, which Send
    // publishes as the number of ready rows. For 3 rows to 5, the entries use sources 0, 0, 0, 1,
    // 1, so entry 0 holds 3 and entry 3 holds 2.
    int64_t runStart = 0;
    for (int64_t i = 1; i <= n; ++i) {
        if (i == n || table[i].srcIndex != table[runStart].srcIndex) {
            table[runStart].completion = int32_t(i - runStart);
            runStart = i;
        }
    }
}

// 16-bit samples come in host byte order at any alignment the caller's buffer has.
template <typename Sample>
inline uint32_t loadSample(const uint8_t *row, size_t index)
{
    if constexpr (sizeof(Sample) == 1) {
        return row[index];
    } else {
        Sample v;
        std::memcpy(&v, row + index * sizeof(Sample), sizeof(Sample));
        return v;
    }
}

// The value is narrowed without clamping. That holds because each result is a weighted average of
// samples, divided by the sum of its weights, and so never exceeds the largest of them.
template <typename Out>
inline void storeSample(uint8_t *row, size_t index, uint32_t value)
{
    if constexpr (sizeof(Out) == 1) {
        row[index] = uint8_t(value);
    } else {
        const Out v = Out(value);
        std::memcpy(row + index * sizeof(Out), &v, sizeof(Out));
    }
}

// Truncating division of 32-bit sums by a multiplication: with m = ceil(2^63 / d), d < 2^31, the
// error m * d - 2^63 stays below d, and n * (m * d - 2^63) < 2^63 for every n < 2^32, so
// (n * m) >> 63 is exactly floor(n / d). A division per sample would cost more than all the rest.
struct Divider {
    uint64_t multiplier;
    int32_t divisor;
};

// The divisor must be at least 1. Both table builders ensure it: a reduced entry has a first
// weight of at least 1, and an enlarged one has n - 1 or 1.
inline Divider makeDivider(int32_t d)
{
    const uint64_t top = uint64_t(1) << 63;
    return Divider{top / uint32_t(d) + (top % uint32_t(d) != 0 ? 1 : 0), d};
}

inline uint32_t divideSum(uint32_t sum, const Divider &by)
{
    return uint32_t((static_cast<unsigned __int128>(sum) * by.multiplier) >> 63);
}

// Chosen by the type of the sum when integers could overflow. It cuts the fraction off too, so
// both kinds of sum round the same way.
inline uint32_t divideSum(double sum, const Divider &by)
{
    return uint32_t(std::trunc(sum / double(by.divisor)));
}

// Scales one row horizontally into 32-bit samples, already divided, so the vertical pass starts
// again from plain sample values. The row holds SPP interleaved samples per pixel, and fixing SPP
// at compile time keeps the inner loops short. The prefix buffer is touched only when reducing
// with integer sums.
template <typename Sum, typename Sample, int SPP>
void Expand_Horz(uint32_t *out, const uint8_t *in, const RZ_Zoom2_Param *table, const Divider *dividers,
                 uint32_t *prefix, int32_t dstWidth, int32_t srcWidth)
{
    if (dstWidth == srcWidth) {
        const size_t count = size_t(dstWidth) * SPP;
        for (size_t i = 0; i < count; ++i)
            out[i] = loadSample<Sample>(in, i);
        return;
    }
    if (srcWidth == 1) {
        uint32_t pixel[SPP];
        for (int s = 0; s < SPP; ++s)
            pixel[s] = loadSample<Sample>(in, s);
        for (int32_t j = 0; j < dstWidth; ++j)
            for (int s = 0; s < SPP; ++s)
                out[size_t(j) * SPP + s] = pixel[s];
        return;
    }
    if constexpr (std::is_same_v<Sum, uint32_t>) {
        // Example with the row 10, 20, 30, 40, 50 reduced to 3: the prefix is 0, 10, 30, 60, 100,
        // 150, 150. Entry 1 starts at source 1 with weight 1 and has source 2 as its last full
        // sample, so the sum is (30 - 10) * 1 + (60 - 30) * 3 = 110, and 110 / 4 gives 27.
        if (dstWidth < srcWidth) {
            // Running sums of the row turn every run of full samples into one difference, with no
            // loop of varying length per destination pixel. The sums may wrap; a difference of
            // them is still exact, as every weighted sum fits in 32 bits.
            uint32_t running[SPP] = {};
            for (int s = 0; s < SPP; ++s)
                prefix[s] = 0;
            for (int32_t k = 0; k < srcWidth; ++k)
                for (int s = 0; s < SPP; ++s) {
                    running[s] += loadSample<Sample>(in, size_t(k) * SPP + s);
                    prefix[(size_t(k) + 1) * SPP + s] = running[s];
                }
            // One more entry, so that a last weight of 0 at the row's end reads a defined value.
            for (int s = 0; s < SPP; ++s)
                prefix[(size_t(srcWidth) + 1) * SPP + s] = running[s];
            const uint32_t fullWeight = uint32_t(dstWidth);
            for (int32_t j = 0; j < dstWidth; ++j) {
                const RZ_Zoom2_Param &e = table[j];
                const uint32_t *p0 = prefix + size_t(e.srcIndex) * SPP;
                const uint32_t *p1 = p0 + SPP;
                // When no sample is fully covered, lastFullIndex equals srcIndex, pl equals p1 and
                // the middle term vanishes without a branch.
                const uint32_t *pl = prefix + (size_t(e.lastFullIndex) + 1) * SPP;
                const uint32_t *pl2 = pl + SPP;
                for (int s = 0; s < SPP; ++s) {
                    const uint32_t sum = (p1[s] - p0[s]) * uint32_t(e.firstWeight) + (pl[s] - p1[s]) * fullWeight
                                       + (pl2[s] - pl[s]) * uint32_t(e.lastWeight);
                    out[size_t(j) * SPP + s] = divideSum(sum, dividers[j]);
                }
            }
            return;
        }
    }
    // Reached with double sums only. The samples are added one by one here, as the prefix
    // differences depend on 32-bit wrap-around.
    if (dstWidth < srcWidth) {
        const Sum fullWeight = Sum(dstWidth);
        for (int32_t j = 0; j < dstWidth; ++j) {
            const RZ_Zoom2_Param &e = table[j];
            Sum sum[SPP];
            const size_t first = size_t(e.srcIndex) * SPP;
            for (int s = 0; s < SPP; ++s)
                sum[s] = Sum(loadSample<Sample>(in, first + s)) * Sum(e.firstWeight);
            if (e.lastFullIndex > e.srcIndex) {
                // Every full sample has the same weight, so it is applied once to their sum.
                Sum full[SPP] = {};
                const size_t end = (size_t(e.lastFullIndex) + 1) * SPP;
                for (size_t k = first + SPP; k < end; k += SPP)
                    for (int s = 0; s < SPP; ++s)
                        full[s] += Sum(loadSample<Sample>(in, k + s));
                for (int s = 0; s < SPP; ++s)
                    sum[s] += full[s] * fullWeight;
            }
            // The test also guards the read: the last entry ends on the last source pixel with a
            // weight of 0, and the pixel after it would lie outside the row.
            if (e.lastWeight != 0) {
                const size_t last = (size_t(e.lastFullIndex) + 1) * SPP;
                for (int s = 0; s < SPP; ++s)
                    sum[s] += Sum(loadSample<Sample>(in, last + s)) * Sum(e.lastWeight);
            }
            for (int s = 0; s < SPP; ++s)
                out[size_t(j) * SPP + s] = divideSum(sum[s], dividers[j]);
        }
        return;
    }
    // Enlarging always reads the pair srcIndex and srcIndex + 1, even where one weight is 0. The
    // table never names the last source pixel as the left one, so the right one exists.
    for (int32_t j = 0; j < dstWidth; ++j) {
        const RZ_Zoom2_Param &e = table[j];
        const size_t a = size_t(e.srcIndex) * SPP;
        for (int s = 0; s < SPP; ++s) {
            const Sum sum = Sum(loadSample<Sample>(in, a + s)) * Sum(e.firstWeight)
                          + Sum(loadSample<Sample>(in, a + SPP + s)) * Sum(e.lastWeight);
            out[size_t(j) * SPP + s] = divideSum(sum, dividers[j]);
        }
    }
}

// Turns the run-time sample count into the template argument. Open lets through only depths with
// 1, 3 or 4 samples, so the default case means 4.
template <typename Sum, typename Sample>
void Expand_Horz(uint32_t *out, const uint8_t *in, const RZ_Zoom2_Param *table, const Divider *dividers,
                 uint32_t *prefix, int32_t dstWidth, int32_t srcWidth, int32_t samplesPerPixel)
{
    switch (samplesPerPixel) {
    case 1: Expand_Horz<Sum, Sample, 1>(out, in, table, dividers, prefix, dstWidth, srcWidth); break;
    case 3: Expand_Horz<Sum, Sample, 3>(out, in, table, dividers, prefix, dstWidth, srcWidth); break;
    default: Expand_Horz<Sum, Sample, 4>(out, in, table, dividers, prefix, dstWidth, srcWidth); break;
    }
}

// Adds one weighted row to the running sums of the current destination row. The weights added
// between two clearings total the entry's divisor, which is what Reduce_Vert divides by.
template <typename Acc>
void Add_ReduceVert(Acc *acc, const uint32_t *row, size_t count, uint32_t weight)
{
    const Acc w = Acc(weight);
    for (size_t i = 0; i < count; ++i)
        acc[i] += Acc(row[i]) * w;
}

// Blends two horizontally scaled rows into one output row. The divider is built once per row,
// which costs little next to the samples it serves.
template <typename Out, typename Sum>
void Expand_Vert(uint8_t *out, const uint32_t *older, const uint32_t *newer, size_t count,
                 const RZ_Zoom2_Param &e)
{
    const Sum first = Sum(e.firstWeight);
    const Sum last = Sum(e.lastWeight);
    const Divider by = makeDivider(e.divisor);
    for (size_t i = 0; i < count; ++i)
        storeSample<Out>(out, i, divideSum(Sum(older[i]) * first + Sum(newer[i]) * last, by));
}

template <typename Out, typename Acc>
void Reduce_Vert(uint8_t *out, const Acc *acc, size_t count, int32_t divisor)
{
    const Divider by = makeDivider(divisor);
    for (size_t i = 0; i < count; ++i)
        storeSample<Out>(out, i, divideSum(acc[i], by));
}

template <typename Out>
void Copy_Vert(uint8_t *out, const uint32_t *row, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        storeSample<Out>(out, i, row[i]);
}

} // namespace

// ---- facade ---------------------------------------------------------------------------------

RZ_Zoom::RZ_Zoom() = default;

RZ_Zoom::~RZ_Zoom()
{
    if (mImplementation)
        mImplementation->Close();
}

// The implementation's count is the live one; the facade's own field matters only while nothing is
// open.
int32_t RZ_Zoom::readyLines() const
{
    return mImplementation ? mImplementation->mReadyLines : mReadyLines;
}

int32_t RZ_Zoom::Open(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                      int32_t bitsPerPixel, int32_t method)
{
    // An open object has to be closed before it can be opened with other sizes.
    if (mImplementation)
        return RZ_Zoom_StateErr;
    // A reduction in either direction, a bilevel image, or a source of at most 5 pixels in one
    // direction (unless method 1 was asked for) uses the bilinear method whatever the caller
    // chose.
    if (dstWidth < srcWidth || dstHeight < srcHeight
        || ((srcWidth <= 5 || srcHeight <= 5) && method != 1) || bitsPerPixel == 1)
        method = RZ_Zoom_Method_Bilinear;
    // Only method 2 is implemented; any other code still standing is refused rather than
    // leaving the facade without an implementation.
    if (method != 0 && method != RZ_Zoom_Method_Bilinear)
        return RZ_Zoom_ParamErr;
    mImplementation.reset(new (std::nothrow) RZ_ZoomBilinear);
    if (!mImplementation)
        return RZ_Zoom_ParamErr;
    mMethod = method;
    mDstWidth = dstWidth;
    mDstHeight = dstHeight;
    mSrcWidth = srcWidth;
    mSrcHeight = srcHeight;
    mBitsPerPixel = bitsPerPixel;
    // If this call fails, the implementation object stays in place, so Close has to come before
    // another Open.
    return mImplementation->Open(dstWidth, dstHeight, srcWidth, srcHeight, bitsPerPixel, method);
}

// Can be called in any state, also when nothing is open, and makes the object ready for a new
// Open.
int32_t RZ_Zoom::Close()
{
    if (mImplementation) {
        mImplementation->Close();
        mImplementation.reset();
    }
    mReadyLines = 0;
    mMethod = 0;
    mDstWidth = mDstHeight = mSrcWidth = mSrcHeight = mBitsPerPixel = 0;
    return RZ_Zoom_NoErr;
}

int32_t RZ_Zoom::Send(const void *srcRow)
{
    if (!mImplementation)
        return RZ_Zoom_StateErr;
    return mImplementation->Send(srcRow);
}

int32_t RZ_Zoom::Read(void *dstRow)
{
    if (!dstRow)
        return RZ_Zoom_ParamErr;
    if (!mImplementation)
        return RZ_Zoom_StateErr;
    return mImplementation->Read(dstRow);
}

// ---- implementation -------------------------------------------------------------------------

RZ_ZoomBilinear::RZ_ZoomBilinear() = default;

RZ_ZoomBilinear::~RZ_ZoomBilinear()
{
    Close();
}

int32_t RZ_ZoomBilinear::Close()
{
    RZ_Zoom_MemFree(mLineBufferA);
    RZ_Zoom_MemFree(mLineBufferB);
    RZ_Zoom_MemFree(mBilevelBuffer);
    RZ_Zoom_MemFree(mHorzTable);
    RZ_Zoom_MemFree(mHorzDividers);
    RZ_Zoom_MemFree(mPrefixBuffer);
    RZ_Zoom_MemFree(mVertTable);
    // These pointers only look into the table slots freed above, so they are cleared together with
    // them.
    mHorzParam = mVertParam = nullptr;
    mCurVertParam = nullptr;
    mWorkBitsPerPixel = 0;
    mLineBufferSize = 0;
    mLineIndex = 0;
    mBufferToggle = 0;
    mRepeatPending = false;
    mHorzDouble = mVertDouble = false;
    mSamplesPerPixel = mBitsPerSample = 0;
    mReadyLines = 0;
    mMethod = 0;
    mDstWidth = mDstHeight = mSrcWidth = mSrcHeight = mBitsPerPixel = 0;
    return RZ_Zoom_NoErr;
}

int32_t RZ_ZoomBilinear::Open(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                              int32_t srcHeight, int32_t bitsPerPixel, int32_t method)
{
    // Starting from the closed state means that a refused call leaves no buffers or sizes of an
    // earlier image behind.
    Close();
    // Negative sizes are refused like zero ones: they would turn into huge buffer sizes.
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0
        || RZ_Zoom_SamplePerPixel(bitsPerPixel) == 0 || method != RZ_Zoom_Method_Bilinear)
        return RZ_Zoom_ParamErr;

    mMethod = method;
    mDstWidth = dstWidth;
    mDstHeight = dstHeight;
    mSrcWidth = srcWidth;
    mSrcHeight = srcHeight;
    mBitsPerPixel = bitsPerPixel;
    // Bilevel rows are widened to one byte per pixel, so that they can hold the grey values
    // between black and white until storeRow packs them again.
    mWorkBitsPerPixel = bitsPerPixel == 1 ? 8 : bitsPerPixel;
    mSamplesPerPixel = RZ_Zoom_SamplePerPixel(bitsPerPixel);
    mBitsPerSample = RZ_Zoom_BitsPerSample(mWorkBitsPerPixel);

    const size_t maxWidth = size_t(std::max(srcWidth, dstWidth));
    const size_t maxHeight = size_t(std::max(srcHeight, dstHeight));
    // A table holds one entry per destination column or row: entries past the destination size
    // would never be used, and sized by the source they would make memory grow with the page.
    mLineBufferSize = maxWidth * size_t(mWorkBitsPerPixel + 7);

    // Below the limit a full-scale weighted sum fits in 32 bits: 65535 * 65535 for 16-bit samples,
    // and 255 * 16777215 = 4278189825 for 8-bit ones. An axis whose size does not change is copied
    // and needs no wide sums.
    const int64_t limit = mBitsPerSample == 16 ? 65536 : 16777216;
    mHorzDouble = srcWidth != dstWidth && int64_t(maxWidth) >= limit;
    mVertDouble = srcHeight != dstHeight && int64_t(maxHeight) >= limit;

    // The prefix buffer needs srcWidth + 2 entries per sample: the leading zero, one per source
    // pixel, and the repeated last one. If one allocation fails, Close releases those that
    // succeeded.
    if (RZ_Zoom_MemAlloc(mLineBufferA, mLineBufferSize) != RZ_Zoom_NoErr
        || RZ_Zoom_MemAlloc(mLineBufferB, mLineBufferSize) != RZ_Zoom_NoErr
        || (bitsPerPixel == 1 && RZ_Zoom_MemAlloc(mBilevelBuffer, maxWidth) != RZ_Zoom_NoErr)
        || RZ_Zoom_MemAlloc(mHorzTable, size_t(dstWidth) * sizeof(RZ_Zoom2_Param)) != RZ_Zoom_NoErr
        || RZ_Zoom_MemAlloc(mHorzDividers, size_t(dstWidth) * sizeof(Divider)) != RZ_Zoom_NoErr
        || RZ_Zoom_MemAlloc(mVertTable, size_t(dstHeight) * sizeof(RZ_Zoom2_Param)) != RZ_Zoom_NoErr
        || (dstWidth < srcWidth
            && RZ_Zoom_MemAlloc(mPrefixBuffer, (size_t(srcWidth) + 2) * size_t(mSamplesPerPixel) * sizeof(uint32_t))
                   != RZ_Zoom_NoErr)) {
        Close();
        return RZ_Zoom_MemErr;
    }
    auto *horz = static_cast<RZ_Zoom2_Param *>(mHorzTable.get());
    auto *vert = static_cast<RZ_Zoom2_Param *>(mVertTable.get());

    CalcResult horzCalc = CalcIntegerSums;
    CalcResult vertCalc = CalcIntegerSums;
    if (dstWidth < srcWidth)
        horzCalc = Calc_ReducedParam(horz, dstWidth, srcWidth);
    else
        Calc_ExpandParam(horz, dstWidth, srcWidth);
    if (dstHeight < srcHeight)
        vertCalc = Calc_ReducedParam(vert, dstHeight, srcHeight);
    else
        Calc_ExpandParam(vert, dstHeight, srcHeight);
    if (horzCalc == CalcOutOfRange || vertCalc == CalcOutOfRange) {
        Close();
        return RZ_Zoom_ParamErr;
    }
    // Either test is enough to ask for doubles: the size limit, or a divisor that the table
    // builder found too large.
    mHorzDouble = mHorzDouble || horzCalc == CalcDoubleSums;
    mVertDouble = mVertDouble || vertCalc == CalcDoubleSums;

    // The column divisors are the same for each row, so their multipliers are worked out once
    // here.
    auto *dividers = static_cast<Divider *>(mHorzDividers.get());
    for (int32_t j = 0; j < dstWidth; ++j)
        dividers[j] = makeDivider(horz[j].divisor);

    mHorzParam = horz;
    mVertParam = vert;
    mCurVertParam = vert;
    return RZ_Zoom_NoErr;
}

// Picks the sample and sum types for the row. The method is const but writes to the shared prefix
// buffer, so two calls on one object must not overlap.
void RZ_ZoomBilinear::scaleHorz(uint32_t *out, const uint8_t *in) const
{
    const auto *dividers = static_cast<const Divider *>(mHorzDividers.get());
    auto *prefix = static_cast<uint32_t *>(mPrefixBuffer.get());
    if (mBitsPerSample == 16) {
        if (mHorzDouble)
            Expand_Horz<double, uint16_t>(out, in, mHorzParam, dividers, prefix, mDstWidth, mSrcWidth, mSamplesPerPixel);
        else
            Expand_Horz<uint32_t, uint16_t>(out, in, mHorzParam, dividers, prefix, mDstWidth, mSrcWidth, mSamplesPerPixel);
    } else {
        if (mHorzDouble)
            Expand_Horz<double, uint8_t>(out, in, mHorzParam, dividers, prefix, mDstWidth, mSrcWidth, mSamplesPerPixel);
        else
            Expand_Horz<uint32_t, uint8_t>(out, in, mHorzParam, dividers, prefix, mDstWidth, mSrcWidth, mSamplesPerPixel);
    }
}

// Adds the row in buffer B to the sums in buffer A, which hold doubles or 32-bit integers
// depending on mVertDouble. Each user of A has to read it by the same flag.
void RZ_ZoomBilinear::addReduceVert(int32_t weight)
{
    if (weight == 0)
        return;
    const size_t count = size_t(mDstWidth) * size_t(mSamplesPerPixel);
    const auto *row = static_cast<const uint32_t *>(mLineBufferB.get());
    if (mVertDouble)
        Add_ReduceVert(static_cast<double *>(mLineBufferA.get()), row, count, uint32_t(weight));
    else
        Add_ReduceVert(static_cast<uint32_t *>(mLineBufferA.get()), row, count, uint32_t(weight));
}

// Takes the next source row, and is refused while finished rows wait to be read, since it would
// overwrite the buffers they come from. Read also calls it with null to feed the last row again
// when that row is shared by two destination rows.
int32_t RZ_ZoomBilinear::Send(const void *srcRow)
{
    if (!isOpen() || mReadyLines > 0)
        return RZ_Zoom_StateErr;
    const bool repeat = mRepeatPending;
    if (!srcRow && !repeat)
        return RZ_Zoom_ParamErr;
    // Every source row has been consumed: a further row would read past the vertical table.
    if (mLineIndex >= mSrcHeight)
        return RZ_Zoom_StateErr;

    const uint8_t *src = static_cast<const uint8_t *>(srcRow);
    if (mBitsPerPixel == 1 && !repeat) {
        auto *bytes = static_cast<uint8_t *>(mBilevelBuffer.get());
        const int32_t whole = mSrcWidth / 8;
        for (int32_t i = 0; i < whole; ++i) {
            const uint8_t b = src[i];
            uint8_t *p = bytes + size_t(i) * 8;
            // The highest bit is the leftmost pixel. Subtracting the bit from 0 turns 1 into 255
            // and 0 into 0.
            for (int k = 0; k < 8; ++k)
                p[k] = uint8_t(0u - ((b >> (7 - k)) & 1u));
        }
        for (int32_t x = whole * 8; x < mSrcWidth; ++x)
            bytes[x] = uint8_t(0u - ((src[x / 8] >> (7 - x % 8)) & 1u));
        src = bytes;
    }

    const RZ_Zoom2_Param &e = *mCurVertParam;
    // Same height or enlarging: a row is only stored here, and the vertical blend waits for Read.
    // Rows go to A and B in turn, so the last two are always at hand; with equal heights or a
    // single source row A alone is used.
    if (mDstHeight >= mSrcHeight) {
        auto *target = static_cast<uint32_t *>(mBufferToggle == 0 ? mLineBufferA.get() : mLineBufferB.get());
        scaleHorz(target, src);
        // Blending needs two rows, so the first one makes nothing ready unless it is the only one
        // or the heights match. For 3 rows to 5, the three Sends make 0, 3 and 2 rows ready.
        if ((mLineIndex >= 1 && mLineIndex >= e.srcIndex)
            || (mLineIndex == 0 && (mSrcHeight == 1 || mDstHeight == mSrcHeight)))
            mReadyLines = e.completion;
        if (mDstHeight > mSrcHeight && mSrcHeight >= 2)
            mBufferToggle ^= 1;
        ++mLineIndex;
        return RZ_Zoom_NoErr;
    }

    mRepeatPending = false;
    // On a repeat, buffer B still holds the scaled row, so the source row is not needed a second
    // time.
    if (!repeat)
        scaleHorz(static_cast<uint32_t *>(mLineBufferB.get()), src);
    const int32_t k = mLineIndex;
    int32_t weight;
    // The first row of a destination row clears the sums. This is done here and not in Read,
    // because storeRow still needs them until the finished row is out. For 5 rows to 3, row 1 ends
    // destination row 0 with weight 2, then comes back with weight 1 and starts destination row 1.
    if (k == e.srcIndex) {
        const size_t count = size_t(mDstWidth) * size_t(mSamplesPerPixel);
        std::memset(mLineBufferA.get(), 0, count * (mVertDouble ? sizeof(double) : sizeof(uint32_t)));
        weight = e.firstWeight;
    } else if (k > e.lastFullIndex) {
        weight = e.lastWeight;
    } else {
        weight = mDstHeight;
    }
    addReduceVert(weight);
    if (k == e.completion) {
        mReadyLines = 1;
        // The partly covered row also starts the next destination row; Read feeds it again.
        if (e.lastRemainder != 0)
            mRepeatPending = true;
        else
            ++mLineIndex;
    } else {
        ++mLineIndex;
    }
    return RZ_Zoom_NoErr;
}

// Produces one destination row from the line buffers with the weights of entry e, without changing
// them, so several rows can be made from one pair when enlarging.
void RZ_ZoomBilinear::storeRow(void *dstRow, const RZ_Zoom2_Param &e)
{
    const size_t count = size_t(mDstWidth) * size_t(mSamplesPerPixel);
    const bool bilevel = mBitsPerPixel == 1;
    // Bilevel output is first made as bytes in the buffer Send used for unpacking; that is free by
    // now, as the source row has already been scaled.
    uint8_t *out = bilevel ? static_cast<uint8_t *>(mBilevelBuffer.get()) : static_cast<uint8_t *>(dstRow);
    const auto *a = static_cast<const uint32_t *>(mLineBufferA.get());
    const auto *b = static_cast<const uint32_t *>(mLineBufferB.get());

    if (mDstHeight > mSrcHeight) {
        // The buffer the toggle selects now is the older row; with one source row both are A.
        const uint32_t *older = mBufferToggle == 0 ? a : b;
        const uint32_t *newer = mSrcHeight >= 2 ? (mBufferToggle == 0 ? b : a) : a;
        if (mBitsPerSample <= 8) {
            if (mVertDouble) Expand_Vert<uint8_t, double>(out, older, newer, count, e);
            else Expand_Vert<uint8_t, uint32_t>(out, older, newer, count, e);
        } else {
            if (mVertDouble) Expand_Vert<uint16_t, double>(out, older, newer, count, e);
            else Expand_Vert<uint16_t, uint32_t>(out, older, newer, count, e);
        }
    } else if (mDstHeight < mSrcHeight) {
        if (mBitsPerSample <= 8) {
            if (mVertDouble) Reduce_Vert<uint8_t>(out, static_cast<const double *>(mLineBufferA.get()), count, e.divisor);
            else Reduce_Vert<uint8_t>(out, a, count, e.divisor);
        } else {
            if (mVertDouble) Reduce_Vert<uint16_t>(out, static_cast<const double *>(mLineBufferA.get()), count, e.divisor);
            else Reduce_Vert<uint16_t>(out, a, count, e.divisor);
        }
    } else {
        if (mBitsPerSample <= 8) Copy_Vert<uint8_t>(out, a, count);
        else Copy_Vert<uint16_t>(out, a, count);
    }

    if (bilevel) {
        auto *packed = static_cast<uint8_t *>(dstRow);
        // Clearing first lets the loop set only the white bits, and leaves the unused bits of the
        // last byte at 0.
        std::memset(packed, 0, (size_t(mDstWidth) + 7) / 8);
        for (int32_t x = 0; x < mDstWidth; ++x)
            if (out[x] >= 128)
                packed[x / 8] |= uint8_t(0x80u >> (x % 8));
    }
}

int32_t RZ_ZoomBilinear::Read(void *dstRow)
{
    if (!dstRow)
        return RZ_Zoom_ParamErr;
    if (!isOpen() || mReadyLines == 0)
        return RZ_Zoom_StateErr;
    storeRow(dstRow, *mCurVertParam);
    // The entry has to move on before the repeat below, because Send weighs the shared row by the
    // entry of the next destination row.
    ++mCurVertParam;
    --mReadyLines;
    // Feeding the shared row here hides it from the caller, who just sends each source row once.
    // This cannot finish another row by itself, as a reduced row always needs more than the source
    // row it starts on.
    if (mRepeatPending)
        return Send(nullptr);
    return RZ_Zoom_NoErr;
}
