// The invisible text of a file's pages in the glyphless font, each character a code of its own
// whose Unicode value the font carries. Written line by line in reading order, each line on
// one baseline in one size, so that readers put lines and columns together again; each word
// is stretched over its box and the spaces over the gaps between them.
#pragma once

#include "OcrEngine.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace dlbn {

class PdfFile;

class OcrTextLayer {
public:
    static constexpr const char* kFontResource = "F1";

    // Content-stream operators for one page. Pixel boxes become points by the scales; the
    // page is pageHeight points high.
    std::string pageText(const std::vector<OcrLine>& lines, double xScale, double yScale,
                         double pageHeight);

    // The font objects, the composite font at fontObject, after the file's last page.
    void writeFont(PdfFile& file, int fontObject) const;

private:
    uint16_t codeOf(char32_t c);

    std::unordered_map<char32_t, uint16_t> mCodes;
    std::vector<char32_t> mCharacters; // code - 1
};

} // namespace dlbn
