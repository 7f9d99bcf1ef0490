#include "MorvexStraighten.h"

#include "MorvexFailure.h"
#include "MorvexParallel.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <memory>

namespace morvex {

namespace {

struct PixDeleter {
    void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Leptonica keeps pixels in 32-bit words with the first pixel in the high bits, so our rows of
// bytes go in and out word by word. Its bilevel 1 is black where ours is white: the bits are
// inverted on the way, so that it brings in the white it knows.
inline uint32_t bigEndianWord(const uint8_t* bytes, size_t count)
{
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
        word = (word << 8) | (i < count ? bytes[i] : 0u);
    return word;
}

PixPtr toPix(const PixelsView& in)
{
    const Layout& l = in.layout;
    const int depth = l.bitsPerPixel == 24 ? 32 : l.bitsPerPixel;
    PixPtr pix(pixCreateNoInit(l.width, l.height, depth));
    if (!pix)
        throw MorvexFailure(Morvex_MemErr);
    l_uint32* data = pixGetData(pix.get());
    const size_t wpl = size_t(pixGetWpl(pix.get()));
    forEachBand(l.height, wpl * 4, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            l_uint32* line = data + size_t(y) * wpl;
            if (depth == 32) {
                for (int32_t x = 0; x < l.width; ++x, s += 3)
                    line[x] = (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8);
                continue;
            }
            const size_t bytes = packedRowBytes(l.bitsPerPixel, l.width);
            for (size_t i = 0; i < wpl; ++i) {
                const size_t at = 4 * i;
                line[i] = at < bytes ? bigEndianWord(s + at, bytes - at) : 0u;
            }
            if (depth == 1) {
                const size_t words = (size_t(l.width) + 31) / 32;
                for (size_t i = 0; i < words; ++i)
                    line[i] = ~line[i];
                const int used = l.width % 32;
                if (used)
                    line[words - 1] &= ~uint32_t(0) << (32 - used);
                for (size_t i = words; i < wpl; ++i)
                    line[i] = 0;
            }
        }
    });
    return pix;
}

void fromPix(PIX* pix, Pixels& out, int32_t top, int32_t left)
{
    const Layout& l = out.layout();
    const l_uint32* data = pixGetData(pix);
    const size_t wpl = size_t(pixGetWpl(pix));
    forEachBand(l.height, l.bytesPerRow, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const l_uint32* line = data + size_t(y + top) * wpl;
            uint8_t* d = out.row(y);
            if (l.bitsPerPixel == 24) {
                for (int32_t x = 0; x < l.width; ++x, d += 3) {
                    const uint32_t word = line[x + left];
                    d[0] = uint8_t(word >> 24);
                    d[1] = uint8_t(word >> 16);
                    d[2] = uint8_t(word >> 8);
                }
            } else if (l.bitsPerPixel == 8) {
                for (int32_t x = 0; x < l.width; ++x) {
                    const size_t n = size_t(x + left);
                    d[x] = uint8_t(line[n >> 2] >> (24 - 8 * (n & 3)));
                }
            } else {
                for (size_t i = 0; i < l.bytesPerRow; ++i) {
                    const size_t n = size_t(left) + 8 * i;
                    const size_t word = n >> 5;
                    const uint64_t pair = (uint64_t(line[word]) << 32) | (word + 1 < wpl ? line[word + 1] : 0u);
                    d[i] = uint8_t(~(pair >> (56 - (n & 31))));
                }
                const int used = l.width % 8;
                if (used)
                    d[l.bytesPerRow - 1] &= uint8_t(0xFF00 >> used);
            }
        }
    });
}

} // namespace

Pixels straightenImage(const PixelsView& in, double degree, int32_t trimTop, int32_t trimBottom,
                       int32_t trimLeft, int32_t trimRight)
{
    const Layout& l = in.layout;
    PixPtr source = toPix(in);
    // Leptonica turns clockwise for a positive angle.
    const double angle = -degree * M_PI / 180.0;
    int type = L_ROTATE_AREA_MAP;
    if (l.bitsPerPixel == 1)
        // Bilevel pages stay crisp: shears for small angles, sampling past them, as Leptonica
        // would choose itself (asking for it keeps Leptonica from saying so on stderr).
        type = std::fabs(angle) <= 0.06 ? L_ROTATE_SHEAR : L_ROTATE_SAMPLING;
    PixPtr turned(pixRotate(source.get(), l_float32(angle), type, L_BRING_IN_WHITE, 0, 0));
    if (!turned)
        throw MorvexFailure(Morvex_MemErr);
    source.reset();
    Pixels out(packedLayout(l.width - trimLeft - trimRight, l.height - trimTop - trimBottom, l.bitsPerPixel));
    fromPix(turned.get(), out, trimTop, trimLeft);
    return out;
}

} // namespace morvex
