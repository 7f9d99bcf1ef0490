// The invisible text of a file's pages: words placed and stretched over their boxes in the
// glyphless font, each character a code of its own whose Unicode value the font carries.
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
    std::string pageText(const std::vector<OcrWord>& words, double xScale, double yScale,
                         double pageHeight);

    // The font objects, the composite font at fontObject, after the file's last page.
    void writeFont(PdfFile& file, int fontObject) const;

private:
    uint16_t codeOf(char32_t c);

    std::unordered_map<char32_t, uint16_t> mCodes;
    std::vector<char32_t> mCharacters; // code - 1
};

} // namespace dlbn
