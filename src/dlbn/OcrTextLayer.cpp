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

void appendHex4(std::string& out, unsigned v)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    out += text;
}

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

} // namespace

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

std::string OcrTextLayer::pageText(const std::vector<OcrWord>& words, double xScale,
                                   double yScale, double pageHeight)
{
    std::string out = "BT\n3 Tr\n";
    for (size_t i = 0; i < words.size(); ++i) {
        const OcrWord& w = words[i];
        std::u32string text = w.text;
        int right = w.right;
        // A space after each word but the last of its line, stretched with the word up to
        // the next one, so that copied text has its spaces.
        if (!w.endsLine && i + 1 < words.size()) {
            const OcrWord& next = words[i + 1];
            if (!isWrittenWithoutSpaces(text.back()) && !isWrittenWithoutSpaces(next.text.front())) {
                text.push_back(U' ');
                if (next.left > right)
                    right = next.left;
            }
        }
        const double size = (w.bottom - w.top) * yScale;
        const double width = (right - w.left) * xScale;
        if (size < 0.5 || width <= 0)
            continue;
        const double natural = static_cast<double>(text.size()) * size * GlyphlessFont::kAdvance
                / GlyphlessFont::kUnitsPerEm;
        out += "/";
        out += kFontResource;
        out += " " + pdfNumber(size) + " Tf " + pdfNumber(100.0 * width / natural) + " Tz 1 0 0 1 "
                + pdfNumber(w.left * xScale) + " " + pdfNumber(pageHeight - w.bottom * yScale)
                + " Tm <";
        for (char32_t c : text)
            appendHex4(out, codeOf(c));
        out += "> Tj\n";
    }
    out += "ET\n";
    return out;
}

void OcrTextLayer::writeFont(PdfFile& file, int fontObject) const
{
    const int cidFont = file.reserveObject();
    const int descriptor = file.reserveObject();
    const int program = file.reserveObject();
    const int cidToGid = file.reserveObject();
    const int toUnicode = file.reserveObject();
    const std::string name = std::string("/") + GlyphlessFont::kName;

    file.putObject(fontObject, "<< /Type /Font /Subtype /Type0 /BaseFont " + name
                   + " /Encoding /Identity-H /DescendantFonts [" + pdfRef(cidFont)
                   + "] /ToUnicode " + pdfRef(toUnicode) + " >>");
    file.putObject(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name
                   + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                   + " /FontDescriptor " + pdfRef(descriptor)
                   + " /DW " + pdfNumber(GlyphlessFont::kAdvance)
                   + " /CIDToGIDMap " + pdfRef(cidToGid) + " >>");
    file.putObject(descriptor, "<< /Type /FontDescriptor /FontName " + name
                   + " /Flags 5 /FontBBox [0 0 " + pdfNumber(GlyphlessFont::kAdvance) + " "
                   + pdfNumber(GlyphlessFont::kUnitsPerEm) + "] /ItalicAngle 0 /Ascent "
                   + pdfNumber(GlyphlessFont::kUnitsPerEm) + " /Descent 0 /CapHeight "
                   + pdfNumber(GlyphlessFont::kUnitsPerEm) + " /StemV 80 /FontFile2 "
                   + pdfRef(program) + " >>");
    const auto& font = GlyphlessFont::program();
    file.putStream(program, "/Filter /FlateDecode /Length1 " + pdfNumber(static_cast<int64_t>(font.size())),
                   flate(font.data(), font.size()));

    // Every code used is drawn with glyph 1.
    std::vector<uint8_t> map((mCharacters.size() + 1) * 2, 0);
    for (size_t code = 1; code <= mCharacters.size(); ++code)
        map[code * 2 + 1] = 1;
    file.putStream(cidToGid, "/Filter /FlateDecode", flate(map.data(), map.size()));

    std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (size_t first = 0; first < mCharacters.size(); first += 100) {
        const size_t end = std::min(mCharacters.size(), first + 100);
        cmap += pdfNumber(static_cast<int64_t>(end - first)) + " beginbfchar\n";
        for (size_t i = first; i < end; ++i) {
            cmap += "<";
            appendHex4(cmap, static_cast<unsigned>(i + 1));
            cmap += "> <" + utf16Hex(mCharacters[i]) + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    file.putStream(toUnicode, "/Filter /FlateDecode", flate(cmap));
}

} // namespace dlbn
