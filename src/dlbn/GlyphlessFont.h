// A TrueType font whose glyphs are all empty and half an em wide: the font of the invisible
// OCR text, which only has to give the text a place, a width and a way back to Unicode.
#pragma once

#include <cstdint>
#include <vector>

namespace dlbn {

class GlyphlessFont {
public:
    static constexpr int kUnitsPerEm = 1000;
    static constexpr int kAdvance = 500;
    static constexpr const char* kName = "GlyphLessFont";

    // Glyph 0 is .notdef, glyph 1 the one glyph every character is drawn with.
    static const std::vector<uint8_t>& program();
};

} // namespace dlbn
