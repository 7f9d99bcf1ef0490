// The OCR languages of the language bits and sub-language, as tesseract names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dlbn {

class OcrLanguages {
public:
    // Tesseract language names in bit order, or false for a bit or sub-language outside the
    // sets of dlbn.h. Bits 0 give an empty list.
    static bool fromBits(int32_t langBits, int32_t subLang, std::vector<std::string>& names);

    // The folder of the language data: $TESSDATA_PREFIX when set, else the system's.
    static std::string dataFolder();
};

} // namespace dlbn
