/*
 * Turns language bits and a sub-language into tesseract's language names by walking a fixed table,
 * and finds the folder that holds their data.
 */
#include "OcrLanguages.h"

#include "dlbn.h"

#include <cstdlib>

namespace dlbn {

bool OcrLanguages::fromBits(int32_t langBits, int32_t subLang, std::vector<std::string>& names)
{
    // Cleared before the first check, so that a rejected sub-language leaves an empty list too.
    names.clear();
    if (subLang != DLBN_SUBLANG_NONE && subLang != DLBN_SUBLANG_RUSSIAN
            && subLang != DLBN_SUBLANG_TURKISH && subLang != DLBN_SUBLANG_TRADITIONAL_CHINESE)
        return false;
    struct Bit {
        int32_t bit;
        const char* name;
        int32_t variantSubLang;
        const char* variantName;
    };
    // A sub-language swaps the name only in its own row, and only when that row's bit is set:
    // English and French with DLBN_SUBLANG_RUSSIAN give eng, rus.
    static const Bit bits[] = {
        {DLBN_LANG_JAPANESE, "jpn", -1, nullptr},
        {DLBN_LANG_ENGLISH, "eng", -1, nullptr},
        {DLBN_LANG_CHINESE, "chi_sim", DLBN_SUBLANG_TRADITIONAL_CHINESE, "chi_tra"},
        {DLBN_LANG_FRENCH, "fra", DLBN_SUBLANG_RUSSIAN, "rus"},
        {DLBN_LANG_ITALIAN, "ita", -1, nullptr},
        {DLBN_LANG_GERMAN, "deu", -1, nullptr},
        {DLBN_LANG_SPANISH, "spa", -1, nullptr},
        {DLBN_LANG_DUTCH, "nld", -1, nullptr},
        {DLBN_LANG_PORTUGUESE, "por", -1, nullptr},
        {DLBN_LANG_TURKISH, "tur", -1, nullptr},
    };
    int32_t known = 0;
    for (const Bit& b : bits) {
        known |= b.bit;
        if (langBits & b.bit)
            names.emplace_back(subLang == b.variantSubLang ? b.variantName : b.name);
    }
    // The known bits are complete only after the loop, so names may have been added by now.
    if (langBits & ~known) {
        names.clear();
        return false;
    }
    return true;
}

std::string OcrLanguages::dataFolder()
{
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    // An empty variable counts as unset.
    if (prefix && *prefix)
        return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

} // namespace dlbn
