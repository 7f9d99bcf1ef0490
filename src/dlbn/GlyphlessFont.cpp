/*
 * Assembles a complete TrueType font in memory, byte by byte, from the metrics constants of
 * GlyphlessFont. Each table is written on its own and appended to a list; once the last one is
 * there, the table directory is laid out from the list's sizes and checksums and the table data
 * follows in the same order. Several tables repeat facts of others (glyph count, box, advance,
 * offsets), so a change to one has to be carried through. The whole-font checksum goes in last,
 * because it covers all other bytes. The work is done on the first request, and later callers
 * share the result.
 */
#include "GlyphlessFont.h"

#include "ByteWriter.h"

#include <iterator>
#include <string>

namespace dlbn {
namespace {

struct Table {
    // Four characters and the terminating null, which the comparison with "head" in the directory
    // loop relies on.
    char tag[5];
    std::vector<uint8_t> data;
};

// Adds the data up as big-endian 32-bit words, wrapping on overflow. Bytes missing from the last
// word count as zero, so a table gives the same sum with or without zero padding: a tail of 01 02
// adds 0x01020000.
uint32_t checksum(const std::vector<uint8_t>& data)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

// A signed value in the two bytes of a 16-bit field.
uint32_t s16(int v)
{
    // Keeps the two's complement bits without sign extension into the upper half: -200 becomes
    // 0xFF38.
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

std::vector<uint8_t> build()
{
    const int glyphs = 2;
    const int em = GlyphlessFont::kUnitsPerEm;
    const int advance = GlyphlessFont::kAdvance;
    const int ascent = GlyphlessFont::kAscent;
    const int descent = GlyphlessFont::kDescent;
    // Tables are added in ascending byte order of their tags, capitals first, because the
    // directory is written in this order and readers may search it by halves.
    std::vector<Table> tables;

    ByteWriter os2; // version 1
    os2.u16(1);
    os2.u16(advance);
    os2.u16(400);
    os2.u16(5);
    os2.u16(0); // installable embedding
    for (int v : {em / 2, em / 2, 0, 0, em / 2, em / 2, 0, em / 2, 50, em / 4}) // sub-, superscript, strikeout
        os2.u16(static_cast<uint32_t>(v));
    os2.u16(0);
    os2.zeros(10); // PANOSE
    os2.zeros(16); // Unicode ranges
    os2.text("NONE");
    os2.u16(0x40);
    // First and last character agree with the cmap, whose only segment is 0xFFFF.
    os2.u16(0xFFFF);
    os2.u16(0xFFFF);
    os2.u16(s16(ascent)); // typographic
    os2.u16(s16(descent));
    os2.u16(0);
    os2.u16(static_cast<uint32_t>(ascent)); // Windows clipping
    // Counted downwards as a positive number, unlike the typographic descent: 200 for a descent of
    // -200.
    os2.u16(static_cast<uint32_t>(-descent));
    os2.u32(0);
    os2.u32(0);
    tables.push_back({"OS/2", os2.bytes});

    ByteWriter cmap; // one format 4 subtable mapping nothing
    cmap.u16(0);
    cmap.u16(1);
    cmap.u16(3);
    cmap.u16(1);
    cmap.u32(12);
    cmap.u16(4);
    // Length of the subtable itself, twelve 16-bit fields; it changes with any segment added.
    cmap.u16(24);
    cmap.u16(0);
    cmap.u16(2);
    cmap.u16(2);
    cmap.u16(0);
    cmap.u16(0);
    cmap.u16(0xFFFF);
    cmap.u16(0);
    cmap.u16(0xFFFF);
    // The delta is added modulo 65536, so 0xFFFF lands on glyph 0.
    cmap.u16(1);
    cmap.u16(0);
    tables.push_back({"cmap", cmap.bytes});

    // .notdef is the em box, one contour of on-curve points drawn clockwise (filled in
    // TrueType); glyph 1 has no outline. Glyphs start on 4-byte bounds.
    const int box[4][2] = {{0, descent}, {0, ascent}, {advance, ascent}, {advance, descent}};
    ByteWriter glyf;
    glyf.u16(1);
    glyf.u16(0);
    glyf.u16(s16(descent));
    glyf.u16(s16(advance));
    glyf.u16(s16(ascent));
    glyf.u16(3); // last point of the contour
    glyf.u16(0); // no instructions
    for (int i = 0; i < 4; ++i)
        glyf.u8(0x01); // on the curve, both coordinates as 16-bit deltas
    // All x deltas come before all y deltas, each from the point before: 0, 0, 500, 0, then -200,
    // 1000, 0, -1000.
    for (int axis = 0; axis < 2; ++axis)
        for (int i = 0; i < 4; ++i)
            glyf.u16(s16(box[i][axis] - (i > 0 ? box[i - 1][axis] : 0)));
    glyf.padTo4();
    // Taken after padding: 34 bytes become 36, an even offset that loca can halve without loss.
    const uint32_t notdefEnd = static_cast<uint32_t>(glyf.size());
    tables.push_back({"glyf", glyf.bytes});

    ByteWriter head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0); // checkSumAdjustment, set below
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);
    head.u16(em);
    head.zeros(16); // created, modified
    head.u16(0); // the bounds of all glyphs: the .notdef box
    head.u16(s16(descent));
    head.u16(s16(advance));
    head.u16(s16(ascent));
    head.u16(0);
    head.u16(8);
    head.u16(2);
    head.u16(0); // short offsets in loca
    head.u16(0);
    tables.push_back({"head", head.bytes});

    ByteWriter hhea;
    hhea.u32(0x00010000);
    hhea.u16(s16(ascent));
    hhea.u16(s16(descent));
    hhea.u16(0);
    hhea.u16(advance);
    hhea.u16(0); // least left side bearing
    hhea.u16(0); // least right side bearing
    hhea.u16(static_cast<uint32_t>(advance)); // widest extent
    hhea.u16(1);
    hhea.u16(0);
    hhea.u16(0);
    hhea.zeros(8);
    hhea.u16(0);
    // The number of full records in hmtx, which the loop below writes for every glyph.
    hhea.u16(glyphs);
    tables.push_back({"hhea", hhea.bytes});

    ByteWriter hmtx;
    for (int g = 0; g < glyphs; ++g) {
        hmtx.u16(advance);
        hmtx.u16(0);
    }
    tables.push_back({"hmtx", hmtx.bytes});

    ByteWriter loca; // short offsets: halves
    loca.u16(0);
    loca.u16(notdefEnd / 2);
    // The same offset twice, 18 and 18, gives glyph 1 a length of zero, which is how an empty
    // glyph is told.
    loca.u16(notdefEnd / 2);
    tables.push_back({"loca", loca.bytes});

    ByteWriter maxp;
    maxp.u32(0x00010000);
    maxp.u16(glyphs);
    maxp.u16(4); // points
    maxp.u16(1); // contours
    maxp.zeros(4);
    maxp.u16(2);
    maxp.zeros(16);
    tables.push_back({"maxp", maxp.bytes});

    ByteWriter name;
    const std::string family = GlyphlessFont::kName;
    const std::pair<int, std::string> names[] = {{1, family}, {2, "Regular"}, {3, family},
                                                 {4, family}, {5, "Version 1.000"}, {6, family}};
    const int count = static_cast<int>(std::size(names));
    name.u16(0);
    name.u16(count);
    // Where the strings start: a 6-byte header and six 12-byte records make 78.
    name.u16(6 + 12 * count);
    int offset = 0;
    for (const auto& n : names) {
        name.u16(3);
        name.u16(1);
        name.u16(0x409);
        name.u16(static_cast<uint32_t>(n.first));
        name.u16(static_cast<uint32_t>(n.second.size() * 2));
        name.u16(static_cast<uint32_t>(offset));
        // Two bytes per character: the 13 letters of the family take 26, so "Regular" starts at 26
        // and the third name at 40.
        offset += static_cast<int>(n.second.size() * 2);
    }
    for (const auto& n : names)
        for (char c : n.second)
            name.u16(static_cast<uint8_t>(c));
    tables.push_back({"name", name.bytes});

    ByteWriter post;
    post.u32(0x00030000);
    post.u32(0);
    post.u16(s16(-100));
    post.u16(50);
    post.u32(1); // fixed pitch
    post.zeros(16);
    tables.push_back({"post", post.bytes});

    const int n = static_cast<int>(tables.size());
    int power = 1;
    int selector = 0;
    // Finds the largest power of two not above the table count: 10 tables give 8 and selector 3,
    // hence the fields 128, 3 and 32.
    while (power * 2 <= n) {
        power *= 2;
        ++selector;
    }
    ByteWriter font;
    font.u32(0x00010000);
    font.u16(static_cast<uint32_t>(n));
    font.u16(static_cast<uint32_t>(power * 16));
    font.u16(static_cast<uint32_t>(selector));
    font.u16(static_cast<uint32_t>(n * 16 - power * 16));
    // Data begins after the 12-byte header and 16 bytes per table, at 172 for 10 tables.
    uint32_t at = static_cast<uint32_t>(12 + 16 * n);
    size_t headOffset = 0;
    for (const Table& t : tables) {
        font.tag(t.tag);
        font.u32(checksum(t.data));
        font.u32(at);
        font.u32(static_cast<uint32_t>(t.data.size()));
        if (std::string(t.tag) == "head")
            headOffset = at;
        // Must advance exactly as the padding in the loop below does, or the offsets miss their
        // tables; 86 bytes take 88.
        at += static_cast<uint32_t>((t.data.size() + 3) / 4 * 4);
    }
    for (const Table& t : tables) {
        font.bytes.insert(font.bytes.end(), t.data.begin(), t.data.end());
        font.padTo4();
    }
    // The field is still zero while the sum is taken, so adding the difference makes the whole
    // font sum to 0xB1B0AFBA.
    font.put32At(headOffset + 8, 0xB1B0AFBAu - checksum(font.bytes));
    return font.bytes;
}

} // namespace

const std::vector<uint8_t>& GlyphlessFont::program()
{
    // Initialised once even when several threads ask at the same time, so the returned reference
    // can be shared.
    static const std::vector<uint8_t> bytes = build();
    return bytes;
}

} // namespace dlbn
