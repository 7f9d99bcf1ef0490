/*
 * Turns an image by 90, 180 or 270 degrees into a new packed image, moving pixels without changing
 * their values. turnImage makes the output with its sides swapped for quarter turns, then picks a
 * routine by depth: bilevel images go through 8 x 8 bit blocks or reversed bytes, the others are
 * copied pixel by pixel. The work is split into bands that write separate output rows, so threads
 * need no locking among themselves.
 */
#include "MorvexQuarterTurn.h"

#include "MorvexParallel.h"

#include <algorithm>
#include <cstring>

namespace morvex {

namespace {

// Eight bytes as an 8 x 8 bit matrix, byte j the row j, most significant bit the column 0:
// answers the matrix mirrored on its diagonal, in three rounds of swapping blocks.
inline uint64_t transpose8x8(uint64_t x)
{
    // Here t marks the bits that differ from their partner 7 places away, and the XOR flips both,
    // which swaps them. Row 0 column 1 is bit 62 and its partner, row 1 column 0, is bit 55. The
    // next rounds do the same for 2 x 2 and 4 x 4 blocks.
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// Mirrors the bits of a byte: 0x01 becomes 0x80 and 0x06 becomes 0x60.
struct BitReversal {
    uint8_t table[256];
    BitReversal()
    {
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r = uint8_t(r | (0x80 >> b));
            table[i] = r;
        }
    }
};

// Bilevel quarter turn by blocks of 8 x 8 pixels. Dest row y' is source column x, and dest
// column x' is source row y: clockwise y = H - 1 - x', x = y'; counter-clockwise y = x', x = W - 1 - y'.
void turnBilevelQuarter(const PixelsView& in, Pixels& out, bool clockwise)
{
    const int32_t w = in.layout.width;
    const int32_t h = in.layout.height;
    const int32_t sourceColumns = (w + 7) / 8;
    const int32_t destColumns = (h + 7) / 8;
    // Bands are ranges of source byte columns. One such column becomes up to eight output rows,
    // hence the row size times 8, and no two bands write the same row.
    forEachBand(sourceColumns, out.layout().bytesPerRow * 8, [&](int firstColumn, int lastColumn) {
        for (int32_t dx = 0; dx < destColumns; ++dx) {
            const uint8_t* rows[8];
            for (int j = 0; j < 8; ++j) {
                const int32_t y = clockwise ? h - 1 - (8 * dx + j) : 8 * dx + j;
                // The last block can reach past the image: with h = 10, dx = 1 and j = 2,
                // clockwise gives y = -1. Such rows count as zeros, which also clears the padding
                // bits of the output.
                rows[j] = (y >= 0 && y < h) ? in.row(y) : nullptr;
            }
            for (int32_t sx = firstColumn; sx < lastColumn; ++sx) {
                uint64_t m = 0;
                for (int j = 0; j < 8; ++j)
                    m = (m << 8) | (rows[j] ? rows[j][sx] : 0u);
                m = transpose8x8(m);
                for (int k = 0; k < 8; ++k) {
                    const int32_t x = 8 * sx + k;
                    // Padding bits of the source have no output row; going on would write outside
                    // the image.
                    if (x >= w)
                        break;
                    const int32_t destRow = clockwise ? x : w - 1 - x;
                    // Byte k, counted from the top, now holds source column x over eight source
                    // rows, which is one whole output byte.
                    out.row(destRow)[dx] = uint8_t(m >> (56 - 8 * k));
                }
            }
        }
    });
}

void turnBilevelHalf(const PixelsView& in, Pixels& out)
{
    // Built once, before the bands start, and then just read by the threads.
    static const BitReversal reversal;
    const int32_t w = in.layout.width;
    const int32_t h = in.layout.height;
    const size_t bytes = out.layout().bytesPerRow;
    // Between 0 and 7 unused bits: width 10 takes 2 bytes and leaves 6.
    const int pad = int(bytes * 8 - size_t(w));
    forEachBand(h, bytes, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = in.row(h - 1 - y);
            uint8_t* d = out.row(y);
            // The reversed row starts with the source's padding bits: shifted out by pad.
            for (size_t i = 0; i < bytes; ++i) {
                const unsigned cur = reversal.table[s[bytes - 1 - i]];
                // For width 10, the reversed last byte has pixels 9 and 8 in its low bits.
                // Shifting by 6 brings them to the top, and the next reversed byte, shifted right
                // by 2, adds pixels 7 to 2. After the last byte, zeros fill the padding.
                const unsigned nextByte = i + 1 < bytes ? reversal.table[s[bytes - 2 - i]] : 0u;
                d[i] = pad == 0 ? uint8_t(cur) : uint8_t((cur << pad) | (nextByte >> (8 - pad)));
            }
        }
    });
}

template <int PixelBytes>
void turnSamples(const PixelsView& in, Pixels& out, int32_t clockwiseDegrees)
{
    constexpr int32_t kTile = PixelBytes == 1 ? 64 : 32;
    const int32_t w = in.layout.width;
    const int32_t h = in.layout.height;
    const int32_t ow = out.layout().width;
    const int32_t oh = out.layout().height;
    // The band size passed at the end is at least kTile output rows, so that wide images are not
    // cut into bands thinner than a tile.
    forEachBand(oh, out.layout().bytesPerRow, [&](int first, int last) {
        if (clockwiseDegrees == 180) {
            for (int y = first; y < last; ++y) {
                // Starts at the last pixel of the mirrored row and walks backwards. Whole pixels
                // are copied, so the order of colour samples is kept.
                const uint8_t* s = in.row(h - 1 - y) + size_t(w - 1) * PixelBytes;
                uint8_t* d = out.row(y);
                for (int32_t x = 0; x < w; ++x, s -= PixelBytes, d += PixelBytes)
                    std::memcpy(d, s, PixelBytes);
            }
            // Leaves this band alone; the others do their own rows.
            return;
        }
        // Tiles keep the source rows that one tile reads in the cache.
        for (int32_t ty = first; ty < last; ty += kTile) {
            // Tiles are cut off at the end of the band, so they do not reach into rows of another
            // thread.
            const int32_t yEnd = std::min<int32_t>(last, ty + kTile);
            for (int32_t tx = 0; tx < ow; tx += kTile) {
                const int32_t xEnd = std::min(ow, tx + kTile);
                for (int32_t y = ty; y < yEnd; ++y) {
                    uint8_t* d = out.row(y) + size_t(tx) * PixelBytes;
                    for (int32_t x = tx; x < xEnd; ++x, d += PixelBytes) {
                        // At 90 degrees the output's top left pixel comes from the source's bottom
                        // left, row h - 1 and column 0. Otherwise it comes from the top right, row
                        // 0 and column w - 1.
                        const uint8_t* s = clockwiseDegrees == 90
                                               ? in.row(h - 1 - x) + size_t(y) * PixelBytes
                                               : in.row(x) + size_t(w - 1 - y) * PixelBytes;
                        std::memcpy(d, s, PixelBytes);
                    }
                }
            }
        }
    }, std::max<size_t>(256 * 1024, size_t(kTile) * out.layout().bytesPerRow));
}

} // namespace

// Expects 90, 180 or 270, which readStep ensures for commands; anything other than 90 and 180
// takes the 270 path.
Pixels turnImage(const PixelsView& in, int32_t clockwiseDegrees)
{
    const Layout& l = in.layout;
    const bool half = clockwiseDegrees == 180;
    Pixels out(half ? packedLayout(l.width, l.height, l.bitsPerPixel)
                    : packedLayout(l.height, l.width, l.bitsPerPixel));
    switch (l.bitsPerPixel) {
    case 1:
        if (half)
            turnBilevelHalf(in, out);
        else
            turnBilevelQuarter(in, out, clockwiseDegrees == 90);
        break;
    case 8: turnSamples<1>(in, out, clockwiseDegrees); break;
    // Takes three bytes a pixel for granted, so the depth must have been checked before.
    default: turnSamples<3>(in, out, clockwiseDegrees); break;
    }
    return out;
}

} // namespace morvex
