// Recognition of one page with tesseract: the words with their boxes in page pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace dlbn {

struct OcrWord {
    std::u32string text;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool endsLine = false;
};

enum class OcrPixels { Bilevel, Grey, BlueGreenRed, RedGreenBlueUnused };

class OcrEngine {
public:
    OcrEngine();
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Loads the languages from the data folder; DLBN_OK, or DLBN_ERR_LOAD_MODULE when a data
    // file is missing or the engine refuses it.
    int32_t load(const std::string& dataFolder, const std::vector<std::string>& languages);
    bool isLoadedFor(const std::string& dataFolder, const std::vector<std::string>& languages) const;

    // Throws DlbnFailure(DLBN_ERR_OCR) or std::bad_alloc.
    std::vector<OcrWord> recognize(const uint8_t* pixels, int width, int height, int bytesPerRow,
                                   OcrPixels kind, int resolution);

private:
    std::unique_ptr<tesseract::TessBaseAPI> mApi;
    std::string mDataFolder;
    std::vector<std::string> mLanguages;
};

} // namespace dlbn
