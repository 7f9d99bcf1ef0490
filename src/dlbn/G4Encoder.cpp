/*
 * Codes a bilevel image as CCITT Group 4, in which each row is described by its differences from
 * the row above. The rows are split into bands that run in parallel, each writing to its own
 * BitSink. A band takes its first reference row from the source pixels, so it needs no result from
 * the band before it. changesOfRow turns pixels into colour-change positions, codeRow turns two
 * such lists into codes, and encode then joins the bands bit by bit, as if one coder had written
 * them all.
 */
#include "G4Encoder.h"

#include "ParallelFor.h"

#include <cstring>
#include <cstdlib>

namespace dlbn {
namespace {

// The code sits in the low bits, and length keeps its leading zeros: "0111" is bits 7 with length
// 4, "000111" is bits 7 with length 6.
struct Code {
    uint32_t bits = 0;
    int length = 0;
};

Code codeOf(const char* text)
{
    Code c;
    for (; *text; ++text) {
        c.bits = (c.bits << 1) | static_cast<uint32_t>(*text == '1');
        ++c.length;
    }
    return c;
}

// The run-length code tables of T.4, written as bit strings so that they read as the standard
// prints them: terminating codes 0..63, make-up codes 64..1728, shared make-up 1792..2560.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111",
    "10011", "10100", "00111", "01000", "001000", "000011", "110100", "110101",
    "101010", "101011", "0100111", "0001100", "0001000", "0010111", "0000011", "0000100",
    "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kWhiteMakeUp[27] = {
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011"};
const char* const kBlackTerminating[64] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011",
    "000101", "000100", "0000100", "0000101", "0000111", "00000100", "00000111", "000011000",
    "0000010111", "0000011000", "0000001000", "00001100111", "00001101000", "00001101100",
    "00000110111", "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101",
    "000011010110", "000011010111", "000001101100", "000001101101", "000011011010",
    "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100",
    "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
    "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
const char* const kBlackMakeUp[27] = {
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011",
    "000000110100", "000000110101", "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
const char* const kSharedMakeUp[13] = {
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

struct Tables {
    Code terminating[2][64];
    Code makeUp[2][40]; // index run / 64 - 1, for 64 .. 2560 (the last 13 shared)
    Code pass, horizontal, eol;
    Code vertical[7]; // a1 - b1 + 3
};

// Built once, on first use; C++ makes the initialisation of a local static thread-safe, and
// afterwards the bands only read it.
const Tables& tables()
{
    static const Tables t = [] {
        Tables t;
        for (int i = 0; i < 64; ++i) {
            t.terminating[0][i] = codeOf(kWhiteTerminating[i]);
            t.terminating[1][i] = codeOf(kBlackTerminating[i]);
        }
        for (int i = 0; i < 27; ++i) {
            t.makeUp[0][i] = codeOf(kWhiteMakeUp[i]);
            t.makeUp[1][i] = codeOf(kBlackMakeUp[i]);
        }
        for (int i = 0; i < 13; ++i)
            t.makeUp[0][27 + i] = t.makeUp[1][27 + i] = codeOf(kSharedMakeUp[i]);
        t.pass = codeOf("0001");
        t.horizontal = codeOf("001");
        t.eol = codeOf("000000000001");
        // From a1 three pixels left of b1, through the one-bit code for no shift, to three pixels
        // right.
        const char* vertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
        for (int i = 0; i < 7; ++i)
            t.vertical[i] = codeOf(vertical[i]);
        return t;
    }();
    return t;
}

// Packs codes from the high bit down. Putting "0111" and "000111" gives the byte 0x71 and two
// waiting bits; flush makes them 0xC0, while bitCount stays 10.
class BitSink {
public:
    std::vector<uint8_t> bytes;
    // Counts code bits only, not the filling of flush; the joining in encode relies on that to
    // find where a band really ends.
    uint64_t bitCount = 0;

    void put(Code c)
    {
        // Fewer than 8 bits wait here and the longest code has 13, so the live bits always fit.
        // Bits already written drift upwards and are cut off by the cast below.
        mAccumulator = (mAccumulator << c.length) | c.bits;
        mPending += c.length;
        bitCount += static_cast<uint64_t>(c.length);
        while (mPending >= 8) {
            mPending -= 8;
            bytes.push_back(static_cast<uint8_t>(mAccumulator >> mPending));
        }
    }
    void flush()
    {
        // The spare low bits become zero, which the joining needs because it ORs the next band
        // into them.
        if (mPending > 0)
            bytes.push_back(static_cast<uint8_t>(mAccumulator << (8 - mPending)));
        mPending = 0;
    }

private:
    uint64_t mAccumulator = 0;
    int mPending = 0;
};

// Positions where the colour changes along a row, the colour before the row being white,
// then three sentinels at the width so that the coder may look past the last change.
void changesOfRow(const uint8_t* row, int width, std::vector<int>& out)
{
    out.clear();
    const int words = (width + 63) / 64;
    uint64_t previousBit = 0;
    for (int w = 0; w < words; ++w) {
        uint8_t chunk[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const int first = w * 8;
        // The last word may have fewer than 8 bytes left in the row; copying just those avoids
        // reading past its end, and the rest of chunk stays zero.
        const int available = std::min(8, (width + 7) / 8 - first);
        std::memcpy(chunk, row + first, static_cast<size_t>(available));
        uint64_t word;
        std::memcpy(&word, chunk, 8);
        // Puts the leftmost pixel in the top bit on a little-endian machine, so that counting
        // leading zeros gives a position.
        word = __builtin_bswap64(word);
        // Each pixel is compared with its left neighbour, the first of a word with the last of the
        // word before. A row of 10 pixels 0011100000 gives 2 and 5, then 10 three times.
        uint64_t diff = word ^ ((word >> 1) | (previousBit << 63));
        const int bitsHere = std::min(64, width - w * 64);
        // Drops changes in the padding right of the width. A full word skips this, as a shift by
        // 64 is undefined.
        if (bitsHere < 64)
            diff &= ~(~uint64_t(0) >> bitsHere);
        previousBit = word & 1;
        while (diff) {
            const int lead = __builtin_clzll(diff);
            out.push_back(w * 64 + lead);
            diff &= ~(uint64_t(1) << (63 - lead));
        }
    }
    out.push_back(width);
    out.push_back(width);
    out.push_back(width);
}

void putRun(BitSink& sink, const Tables& t, int colour, int run)
{
    // From 2624 on, the index below would run past the table's last entry, 39. A run of 2700
    // becomes 2560, then 128, then the terminating 12.
    while (run >= 2560 + 64) {
        sink.put(t.makeUp[colour][39]);
        run -= 2560;
    }
    if (run >= 64) {
        sink.put(t.makeUp[colour][run / 64 - 1]);
        run %= 64;
    }
    // Sent even when nothing is left: a run of 64 is its make-up code followed by the code for 0.
    sink.put(t.terminating[colour][run]);
}

void codeRow(BitSink& sink, const Tables& t, const std::vector<int>& ref,
             const std::vector<int>& cur, int width)
{
    // Stands just before the first pixel, so a change at position 0 still counts as lying to the
    // right of a0.
    int a0 = -1;
    int colour = 0;
    size_t ci = 0;
    size_t ri = 0;
    while (a0 < width) {
        while (cur[ci] <= a0)
            ++ci;
        const int a1 = cur[ci];
        while (ref[ri] <= a0)
            ++ri;
        // b1 is the first change above, right of a0, to the colour opposite to a0's; changes
        // at even places turn white into black.
        size_t bi = ri;
        // bi is separate from ri because the skipped change may be the right one once the colour
        // has flipped.
        if ((bi & 1) != static_cast<size_t>(colour))
            ++bi;
        const int b1 = ref[bi];
        // ri can reach the first sentinel and bi the second, so b2 may need the third.
        const int b2 = ref[bi + 1];
        if (b2 < a1) {
            sink.put(t.pass);
            // The colour stays: the run in hand continues below the run that ended above.
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            sink.put(t.vertical[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
        } else {
            // Under a white row of 10, changes at 2 and 5 are too far from b1 = 10, so this sends
            // the white run 2 and the black run 3. a0 becomes 5, still white, and the end at 10
            // takes the one-bit vertical code.
            const int a2 = cur[ci + 1];
            sink.put(t.horizontal);
            // At the start of a row a0 is -1, yet the run is counted from pixel 0.
            putRun(sink, t, colour, a1 - std::max(a0, 0));
            putRun(sink, t, colour ^ 1, a2 - a1);
            a0 = a2;
        }
    }
}

} // namespace

std::vector<uint8_t> G4Encoder::encode(const uint8_t* pixels, int width, int height,
                                       int bytesPerRow)
{
    const Tables& t = tables();
    const int bandRows = 128;
    const int bands = (height + bandRows - 1) / bandRows;
    std::vector<BitSink> sinks(static_cast<size_t>(bands));
    parallelFor(bands, [&](int band) {
        const int firstRow = band * bandRows;
        const int endRow = std::min(height, firstRow + bandRows);
        BitSink& sink = sinks[static_cast<size_t>(band)];
        sink.bytes.reserve(static_cast<size_t>(bandRows) * static_cast<size_t>(width) / 64 + 64);
        std::vector<int> ref;
        std::vector<int> cur;
        ref.reserve(256);
        cur.reserve(256);
        // The first row is compared with an imaginary all-white row, which has sentinels and no
        // changes.
        if (firstRow == 0)
            ref.assign(3, width);
        else
            changesOfRow(pixels + static_cast<size_t>(firstRow - 1) * bytesPerRow, width, ref);
        for (int y = firstRow; y < endRow; ++y) {
            changesOfRow(pixels + static_cast<size_t>(y) * bytesPerRow, width, cur);
            codeRow(sink, t, ref, cur, width);
            // The row just coded becomes the reference, and the old list's memory is used again.
            ref.swap(cur);
        }
        // Two end-of-line codes close the whole image, so only the last band may write them.
        if (band == bands - 1) {
            sink.put(t.eol);
            sink.put(t.eol);
        }
        sink.flush();
    });

    uint64_t totalBits = 0;
    for (const auto& s : sinks)
        totalBits += s.bitCount;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>((totalBits + 7) / 8));
    uint64_t bitOffset = 0;
    for (const auto& s : sinks) {
        // After a band of 10 bits the shift is 2: the next byte puts its upper 6 bits into the
        // last byte of out and its lower 2 into a new one. A shift other than 0 means out is not
        // empty, so back() is valid.
        const int shift = static_cast<int>(bitOffset % 8);
        if (shift == 0) {
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        } else {
            for (uint8_t b : s.bytes) {
                out.back() |= static_cast<uint8_t>(b >> shift);
                out.push_back(static_cast<uint8_t>(b << (8 - shift)));
            }
        }
        bitOffset += s.bitCount;
        // Cuts a last byte that holds only filling: 10 bits and then 5 end at bit 15, so the third
        // byte goes.
        out.resize(static_cast<size_t>((bitOffset + 7) / 8));
    }
    return out;
}

} // namespace dlbn
