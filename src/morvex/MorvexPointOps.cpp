/*
 * Makes a new packed image in which each pixel depends on the same pixel of the input. Brightness
 * and contrast are folded into one 256-entry table, while grey conversion and binarizing share one
 * weighting for colour. Rows are split into bands that may run on several threads; each band
 * writes its own output rows and just reads the input and the table.
 */
#include "MorvexPointOps.h"

#include "MorvexParallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvex {

namespace {

inline uint32_t greyOf(const uint8_t* rgb)
{
    // The weights add up to 1000, so white stays 255, and the 500 rounds to nearest. Pure red
    // gives (76245 + 500) / 1000 = 76.
    return (299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] + 500u) / 1000u;
}

// Bits past the width stay 0, so that two images of the same pixels have the same bytes.
inline uint8_t lastByteMask(int32_t width)
{
    // Keeps the pixels of the last byte: width 10 uses 2 bits and gives 0xC0, width 16 gives 0xFF.
    return uint8_t(0xFF00 >> (((width - 1) & 7) + 1));
}

void copyBilevelRow(uint8_t* out, const uint8_t* in, int32_t width)
{
    const size_t bytes = packedRowBytes(1, width);
    std::memcpy(out, in, bytes);
    // Needs a width of at least 1, or the index would wrap.
    out[bytes - 1] &= lastByteMask(width);
}

// Packs width pixels, 8 a byte, first in the most significant bit; isWhite(x) gives each pixel.
template <typename IsWhite>
void packRow(uint8_t* out, int32_t width, IsWhite&& isWhite)
{
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        uint8_t byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = uint8_t((byte << 1) | (isWhite(x + k) ? 1 : 0));
        *out++ = byte;
    }
    if (x < width) {
        uint8_t byte = 0;
        // The width test comes first, so isWhite is not asked about pixels past the row; their
        // bits become 0.
        for (int k = 0; k < 8; ++k)
            byte = uint8_t((byte << 1) | (x + k < width && isWhite(x + k) ? 1 : 0));
        *out = byte;
    }
}

} // namespace

std::array<uint8_t, 256> brightnessTable(int32_t brightness, int32_t contrast)
{
    const double b = brightness / 100.0;
    // Contrast 0 gives tan(45 degrees) = 1 and changes nothing; -100 gives 0, so each sample ends
    // at middle grey, 128.
    const double slope = std::tan((contrast / 100.0 + 1.0) * M_PI / 4.0);
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double v = i / 255.0;
        // Negative brightness scales towards black, positive moves towards white: at contrast 0,
        // -50 takes 200 to 100 and +50 takes 55 to 155.
        const double v1 = b < 0 ? v * (1.0 + b) : v + (1.0 - v) * b;
        double v2;
        if (contrast >= 100)
            v2 = v1 >= 0.5 ? 1.0 : 0.0; // the slope is infinite: a step at the middle
        else
            v2 = (v1 - 0.5) * slope + 0.5;
        table[size_t(i)] = uint8_t(std::lround(std::clamp(v2, 0.0, 1.0) * 255.0));
    }
    return table;
}

Pixels applyBrightness(const PixelsView& in, int32_t brightness, int32_t contrast)
{
    const std::array<uint8_t, 256> table = brightnessTable(brightness, contrast);
    Pixels out(packedLayout(in.layout.width, in.layout.height, in.layout.bitsPerPixel));
    // Counts the samples of a packed row, three a pixel for colour, so padding in the input rows
    // is not read.
    const size_t samples = out.layout().bytesPerRow;
    forEachBand(in.layout.height, samples, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            uint8_t* d = out.row(y);
            for (size_t i = 0; i < samples; ++i)
                d[i] = table[s[i]];
        }
    });
    return out;
}

Pixels convertToGrey(const PixelsView& in)
{
    const Layout& l = in.layout;
    Pixels out(packedLayout(l.width, l.height, 8));
    forEachBand(l.height, size_t(l.width) * 3, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            uint8_t* d = out.row(y);
            if (l.bitsPerPixel == 24) {
                for (int32_t x = 0; x < l.width; ++x, s += 3)
                    d[x] = uint8_t(greyOf(s));
            } else if (l.bitsPerPixel == 8) {
                // Copies the width, not the input's row bytes, which may be larger than the output
                // row.
                std::memcpy(d, s, size_t(l.width));
            } else {
                // The leftmost pixel is the top bit: x = 10 tests mask 0x20 of byte 1.
                for (int32_t x = 0; x < l.width; ++x)
                    d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
        }
    });
    return out;
}

Pixels binarize(const PixelsView& in)
{
    const Layout& l = in.layout;
    Pixels out(packedLayout(l.width, l.height, 1));
    forEachBand(l.height, size_t(l.width) * 3, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = in.row(y);
            uint8_t* d = out.row(y);
            // Colour is weighted to grey and compared in one go, with no grey image in between.
            if (l.bitsPerPixel == 24)
                packRow(d, l.width, [s](int32_t x) { return greyOf(s + 3 * size_t(x)) >= 128; });
            else if (l.bitsPerPixel == 8)
                packRow(d, l.width, [s](int32_t x) { return s[x] >= 128; });
            else
                copyBilevelRow(d, s, l.width);
        }
    });
    return out;
}

} // namespace morvex
