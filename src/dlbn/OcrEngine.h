// Recognition of one page with tesseract: the lines of the page in reading order, each with
// its words and their boxes in page pixels.
#pragma once

#include <atomic>
#include <cstddef>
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
};

struct OcrLine {
    std::vector<OcrWord> words;
    int baseline = 0;    // the pixel row the words stand on
    double height = 0;   // of its text from the ascenders to the descenders, as the engine reckons it
    int paragraph = 0;   // lines of one paragraph share the number
};

enum class OcrPixels { Bilevel, Grey, BlueGreenRed, RedGreenBlueUnused };

// A page as the engine reads it, copied out of the caller's buffer so that it can wait for a
// free engine: bilevel rows with 1 for black, or grey bytes.
struct OcrImage {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    bool bilevel = false;
    int resolution = 0;

    // Throws std::bad_alloc.
    static OcrImage copyOf(const uint8_t* pixels, int width, int height, int bytesPerRow,
                           OcrPixels kind, int resolution);
};

// What recognises a page; the pool's workers each hold one.
class OcrRecognizer {
public:
    virtual ~OcrRecognizer() = default;
    // Throws DlbnFailure(DLBN_ERR_OCR) or std::bad_alloc. A set cancel flag may cut the work
    // short; what comes back then is of no use.
    virtual std::vector<OcrLine> recognize(const OcrImage& image,
                                           const std::atomic<bool>* cancel) = 0;
};

class OcrEngine : public OcrRecognizer {
public:
    OcrEngine();
    ~OcrEngine() override;
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Loads the languages from the data folder; DLBN_OK, or DLBN_ERR_LOAD_MODULE when a data
    // file is missing or the engine refuses it.
    int32_t load(const std::string& dataFolder, const std::vector<std::string>& languages);

    std::vector<OcrLine> recognize(const OcrImage& image, const std::atomic<bool>* cancel) override;

    // What the engine allocates beside itself while it recognises the page: its own copies
    // of the image at several depths and scales and its analysis of the layout.
    static size_t workingMemoryFor(const OcrImage& image);

private:
    std::unique_ptr<tesseract::TessBaseAPI> mApi;
};

} // namespace dlbn
