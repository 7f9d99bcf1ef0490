/*
 * Turns recognised lines into invisible PDF text and afterwards writes the one font that all the
 * pages share. Each page's text hands out character codes as new characters turn up, and the
 * font's maps are built from the codes gathered by then. The font therefore has to be written
 * after the text of the last page, or characters first met later would have no entry in it.
 * Objects and streams go out through PdfFile.
 */
#include "OcrTextLayer.h"

#include "GlyphlessFont.h"
#include "PdfFile.h"

#include <algorithm>
#include <cstdio>

namespace dlbn {
namespace {

// Scripts written without spaces between words; a space there would turn up when copying.
bool isWrittenWithoutSpaces(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)
            || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)
            || (c >= 0x20000 && c <= 0x3FFFF);
}

// Appends exactly four digits, since both the codes in the text and the UTF-16 units are two bytes
// wide; higher bits are cut off.
void appendHex4(std::string& out, unsigned v)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    out += text;
}

// Characters from 0x10000 up become a surrogate pair. For 0x1F600, v is 0xF600: its upper bits
// 0x3D give D83D and its lower ten bits 0x200 give DE00, together D83DDE00.
std::string utf16Hex(char32_t c)
{
    std::string s;
    if (c < 0x10000) {
        appendHex4(s, static_cast<unsigned>(c));
    } else {
        const char32_t v = c - 0x10000;
        appendHex4(s, static_cast<unsigned>(0xD800 + (v >> 10)));
        appendHex4(s, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
    return s;
}

// The engine's height of each line, the same for all lines of a paragraph: readers join lines
// into paragraphs and columns only when their sizes nearly agree, and the engine's estimate
// strays by a few per cent from line to line.
std::vector<double> paragraphHeights(const std::vector<OcrLine>& lines)
{
    std::vector<double> heights(lines.size());
    for (size_t first = 0; first < lines.size();) {
        size_t end = first + 1;
        // Only neighbouring lines form a group, so a paragraph number that comes back later in the
        // page starts a group of its own.
        while (end < lines.size() && lines[end].paragraph == lines[first].paragraph)
            ++end;
        std::vector<double> own;
        for (size_t i = first; i < end; ++i)
            own.push_back(lines[i].height);
        // The median is taken because one badly estimated line does not shift it: 30, 31 and 40
        // give 31. With an even count it is the upper of the middle two, so 30 and 32 give 32. The
        // reordering touches only the copy in own.
        std::nth_element(own.begin(), own.begin() + own.size() / 2, own.end());
        std::fill(heights.begin() + first, heights.begin() + end, own[own.size() / 2]);
        first = end;
    }
    return heights;
}

} // namespace

// Gives a character the same code on all pages. Codes count up from 1 in the order of first use,
// so the character of a code stands at code - 1 in mCharacters; writeFont relies on that. Code 0
// belongs to no character.
uint16_t OcrTextLayer::codeOf(char32_t c)
{
    auto it = mCodes.find(c);
    if (it != mCodes.end())
        return it->second;
    if (mCharacters.size() >= 0xFFFE)
        return 0; // beyond the two-byte code space the character is left out
    mCharacters.push_back(c);
    const auto code = static_cast<uint16_t>(mCharacters.size());
    mCodes.emplace(c, code);
    return code;
}

std::string OcrTextLayer::pageText(const std::vector<OcrLine>& lines, double xScale,
                                   double yScale, double pageHeight)
{
    // Width of a character as a fraction of the font size; it is the same for all characters, so a
    // word's natural width follows from its length alone.
    const double advance = static_cast<double>(GlyphlessFont::kAdvance) / GlyphlessFont::kUnitsPerEm;
    // Text rendering mode 3 neither fills nor strokes, so the text can be searched and copied but
    // does not show.
    std::string out = "BT\n3 Tr\n";
    const std::vector<double> heights = paragraphHeights(lines);
    for (size_t n = 0; n < lines.size(); ++n) {
        const OcrLine& line = lines[n];
        // Text of this size standing on the baseline covers the line from its ascenders to
        // its descenders, by the ascent and descent of the font.
        const double size = heights[n] * yScale;
        // Also keeps a line of no height away from the divisions by em below.
        if (size < 0.5)
            continue;
        // Pixel rows count down from the top, PDF points up from the bottom: with a page 792
        // points high and a scale of 0.24, row 1000 lies at 552.
        const double baseline = pageHeight - line.baseline * yScale;
        out += "/";
        out += kFontResource;
        out += " " + pdfNumber(size) + " Tf\n";
        const double em = size * advance;
        for (size_t i = 0; i < line.words.size(); ++i) {
            const OcrWord& w = line.words[i];
            const double width = (w.right - w.left) * xScale;
            if (w.text.empty() || width <= 0)
                continue;
            // Tm places each word absolutely, so rounding does not add up along the line. Tz is
            // the percentage that stretches the word's natural width to its box: with em at 5
            // points, four characters take 20 points, and a box of 30 points needs 150.
            out += "1 0 0 1 " + pdfNumber(w.left * xScale) + " " + pdfNumber(baseline) + " Tm "
                    + pdfNumber(100.0 * width / (em * static_cast<double>(w.text.size()))) + " Tz <";
            for (char32_t c : w.text)
                appendHex4(out, codeOf(c));
            out += "> Tj";
            if (i + 1 < line.words.size()) {
                const OcrWord& next = line.words[i + 1];
                if (!next.text.empty() && !isWrittenWithoutSpaces(w.text.back())
                        && !isWrittenWithoutSpaces(next.text.front())) {
                    // Up to the next word, but never nothing: a space of no width is lost
                    // to some readers.
                    const double gap = std::max((next.left - w.right) * xScale, em * 0.05);
                    // No Tm comes before the space, so it starts where the word just shown ends.
                    // Where boxes touch or overlap the gap falls back to a twentieth of em, which
                    // gives 5.
                    out += " " + pdfNumber(100.0 * gap / em) + " Tz <";
                    appendHex4(out, codeOf(U' '));
                    out += "> Tj";
                }
            }
            out += "\n";
        }
    }
    out += "ET\n";
    return out;
}

void OcrTextLayer::writeFont(PdfFile& file, int fontObject) const
{
    // The numbers are reserved first because the objects refer to each other before they are
    // written.
    const int cidFont = file.reserveObject();
    const int descriptor = file.reserveObject();
    const int program = file.reserveObject();
    const int cidToGid = file.reserveObject();
    const int toUnicode = file.reserveObject();
    const std::string name = std::string("/") + GlyphlessFont::kName;

    file.putObject(fontObject, "<< /Type /Font /Subtype /Type0 /BaseFont " + name
                   + " /Encoding /Identity-H /DescendantFonts [" + pdfRef(cidFont)
                   + "] /ToUnicode " + pdfRef(toUnicode) + " >>");
    // DW is the width of all codes, as there is no table of single widths; it has to stay the
    // advance that pageText stretches by.
    file.putObject(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name
                   + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                   + " /FontDescriptor " + pdfRef(descriptor)
                   + " /DW " + pdfNumber(GlyphlessFont::kAdvance)
                   + " /CIDToGIDMap " + pdfRef(cidToGid) + " >>");
    const std::string ascent = pdfNumber(GlyphlessFont::kAscent);
    const std::string descent = pdfNumber(GlyphlessFont::kDescent);
    file.putObject(descriptor, "<< /Type /FontDescriptor /FontName " + name
                   + " /Flags 5 /FontBBox [0 " + descent + " " + pdfNumber(GlyphlessFont::kAdvance)
                   + " " + ascent + "] /ItalicAngle 0 /Ascent " + ascent + " /Descent " + descent
                   + " /CapHeight " + ascent + " /StemV 80 /FontFile2 " + pdfRef(program) + " >>");
    const auto& font = GlyphlessFont::program();
    file.putStream(program, "/Filter /FlateDecode /Length1 " + pdfNumber(static_cast<int64_t>(font.size())),
                   flate(font.data(), font.size()));

    // Every code used is drawn with glyph 1.
    std::vector<uint8_t> map((mCharacters.size() + 1) * 2, 0);
    // Two bytes for each code, high byte first: code 1 sets byte 3, so bytes 2 and 3 read 0001.
    // The entry of code 0 stays at glyph 0.
    for (size_t code = 1; code <= mCharacters.size(); ++code)
        map[code * 2 + 1] = 1;
    file.putStream(cidToGid, "/Filter /FlateDecode", flate(map.data(), map.size()));

    std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A bfchar block may hold at most 100 entries, so 250 characters make blocks of 100, 100 and
    // 50.
    for (size_t first = 0; first < mCharacters.size(); first += 100) {
        const size_t end = std::min(mCharacters.size(), first + 100);
        cmap += pdfNumber(static_cast<int64_t>(end - first)) + " beginbfchar\n";
        for (size_t i = first; i < end; ++i) {
            cmap += "<";
            // The same numbering as in codeOf: the character at index i has code i + 1.
            appendHex4(cmap, static_cast<unsigned>(i + 1));
            cmap += "> <" + utf16Hex(mCharacters[i]) + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    file.putStream(toUnicode, "/Filter /FlateDecode", flate(cmap));
}

} // namespace dlbn
