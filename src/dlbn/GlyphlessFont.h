// A TrueType font whose one character glyph is empty and half an em wide: the font of the
// invisible OCR text, which only has to give the text a place, a width and a way back to
// Unicode. Its .notdef is a box, so that the font carries glyph data as readers require.
#pragma once

#include <cstdint>
#include <vector>

namespace dlbn {

class GlyphlessFont {
public:
    static constexpr int kUnitsPerEm = 1000;
    static constexpr int kAdvance = 500;
    // The em split as in Latin type: readers put the text's box from the descent to the
    // ascent, so that a line's size is the height of its text.
    static constexpr int kAscent = kUnitsPerEm * 4 / 5;
    static constexpr int kDescent = kAscent - kUnitsPerEm;
    static constexpr const char* kName = "GlyphLessFont";

    // Glyph 0 is .notdef, glyph 1 the one glyph every character is drawn with.
    static const std::vector<uint8_t>& program();
};

} // namespace dlbn
