#include "OcrEngine.h"

#include "DlbnFailure.h"
#include "dlbn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

namespace dlbn {
namespace {

std::u32string fromUtf8(const char* s)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t c = *p;
        int more = 0;
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;
        }
        ++p;
        for (; more > 0; --more, ++p) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (more == 0 && c != 0)
            out.push_back(c);
    }
    return out;
}

bool readable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

std::string joined(const std::vector<std::string>& languages)
{
    std::string s;
    for (const auto& l : languages)
        s += (s.empty() ? "" : "+") + l;
    return s;
}

struct PixDeleter {
    void operator()(Pix* p) const { pixDestroy(&p); }
};

// Tesseract's own threads spend far more processor time than they save, and the pool already
// gives every page a core of its own. Their limit in the environment is read only when the
// OpenMP runtime loads, before main; keeping parallel regions inactive is the setting left,
// and it holds for the thread that sets it. Looked up in the process, so that it reaches the
// runtime tesseract was built with, and nothing happens when it was built without.
void keepThisThreadToOneEngineThread()
{
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool done = false;
    if (set && !done)
        set(0);
    done = true;
}

bool cancelled(void* flag, int)
{
    return static_cast<const std::atomic<bool>*>(flag)->load();
}

} // namespace

OcrImage OcrImage::copyOf(const uint8_t* pixels, int width, int height, int bytesPerRow,
                          OcrPixels kind, int resolution)
{
    OcrImage image;
    image.width = width;
    image.height = height;
    image.resolution = resolution;
    image.bilevel = kind == OcrPixels::Bilevel;
    if (image.bilevel) {
        image.bytesPerRow = (width + 7) / 8;
        image.pixels.resize(static_cast<size_t>(image.bytesPerRow) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.pixels.data() + static_cast<size_t>(y) * image.bytesPerRow,
                        pixels + static_cast<size_t>(y) * bytesPerRow, image.bytesPerRow);
        return image;
    }
    image.bytesPerRow = width;
    image.pixels.resize(static_cast<size_t>(width) * height);
    if (kind == OcrPixels::Grey) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image.pixels.data() + static_cast<size_t>(y) * width,
                        pixels + static_cast<size_t>(y) * bytesPerRow, width);
        return image;
    }
    const bool bgr = kind == OcrPixels::BlueGreenRed;
    const int step = bgr ? 3 : 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = pixels + static_cast<size_t>(y) * bytesPerRow;
        uint8_t* d = image.pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x, s += step) {
            const unsigned r = bgr ? s[2] : s[0];
            const unsigned b = bgr ? s[0] : s[2];
            d[x] = static_cast<uint8_t>((r * 77 + s[1] * 150 + b * 29) >> 8);
        }
    }
    return image;
}

size_t OcrEngine::workingMemoryFor(const OcrImage& image)
{
    // With room to spare for pages of dense patterns, whose layout analysis takes far more
    // than text does: a grey page is copied, thresholded and scaled; a bilevel one needs
    // less of that.
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    return pixels * (image.bilevel ? 4 : 8) + (size_t(128) << 20);
}

OcrEngine::OcrEngine() = default;
OcrEngine::~OcrEngine()
{
    if (mApi)
        mApi->End();
}

int32_t OcrEngine::load(const std::string& dataFolder, const std::vector<std::string>& languages)
{
    if (mApi) {
        mApi->End();
        mApi.reset();
    }
    // Checked first, so that a missing pack is a clear answer rather than the engine's noise.
    for (const auto& l : languages)
        if (!readable(dataFolder + "/" + l + ".traineddata"))
            return DLBN_ERR_LOAD_MODULE;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(dataFolder.c_str(), joined(languages).c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return DLBN_ERR_LOAD_MODULE;
    // The library's default takes the page for one block of text, so that the lines of two
    // columns run into each other.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    mApi = std::move(api);
    return DLBN_OK;
}

std::vector<OcrLine> OcrEngine::recognize(const OcrImage& image, const std::atomic<bool>* cancel)
{
    if (!mApi)
        throw DlbnFailure(DLBN_ERR_OCR);
    const int width = image.width;
    const int height = image.height;
    // Tesseract takes no side longer than this.
    if (width > 32767 || height > 32767)
        throw DlbnFailure(DLBN_ERR_OCR);
    // The engine and its image library go on after an allocation they could not have
    // and fail somewhere later. So the page's image is made and checked here; the room the
    // engine needs for the page is had by the pool before it hands the page on.
    std::unique_ptr<Pix, PixDeleter> pix(pixCreate(width, height, image.bilevel ? 1 : 8));
    if (!pix || !pixGetData(pix.get()))
        throw std::bad_alloc();
    // Leptonica's 1-bit images also have 1 for black; its words hold the bytes in host
    // order, so rows are copied as bytes and the words turned once.
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    const size_t rowBytes = static_cast<size_t>(image.bilevel ? image.bytesPerRow : width);
    const uint8_t lastMask = image.bilevel ? static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8)) : 0xFF;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(data + static_cast<size_t>(y) * wpl);
        std::memcpy(row, image.pixels.data() + static_cast<size_t>(y) * image.bytesPerRow, rowBytes);
        row[rowBytes - 1] &= lastMask;
    }
    pixEndianByteSwap(pix.get());
    pixSetResolution(pix.get(), image.resolution, image.resolution);
    mApi->SetImage(pix.get());
    // The engine keeps a copy of its own, made without a check: none is a page it cannot do.
    pix.reset();
    if (!mApi->GetInputImage()) {
        mApi->Clear();
        throw std::bad_alloc();
    }
    mApi->SetSourceResolution(image.resolution);
    keepThisThreadToOneEngineThread();
    tesseract::ETEXT_DESC monitor;
    if (cancel) {
        monitor.cancel = &cancelled;
        monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
    }
    if (mApi->Recognize(&monitor) != 0) {
        mApi->Clear();
        throw DlbnFailure(DLBN_ERR_OCR);
    }
    std::vector<OcrLine> lines;
    int paragraph = -1;
    std::unique_ptr<tesseract::ResultIterator> it(mApi->GetIterator());
    if (it) {
        // The iterator walks the page in reading order: block by block, line by line.
        do {
            // A page without text, or a picture block, has no line here: the line's
            // attributes would read the engine's missing row.
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            if (paragraph < 0 || it->IsAtBeginningOf(tesseract::RIL_PARA))
                ++paragraph;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                if (lines.empty() || !lines.back().words.empty())
                    lines.emplace_back();
                OcrLine& line = lines.back();
                int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                line.baseline = it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)
                        ? (y1 + y2 + 1) / 2
                        : -1;
                float rowHeight = 0, descenders = 0, ascenders = 0;
                it->RowAttributes(&rowHeight, &descenders, &ascenders);
                line.height = rowHeight;
                line.paragraph = paragraph;
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            OcrWord w;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom))
                continue;
            w.text = fromUtf8(text.get());
            if (!w.text.empty() && w.right > w.left && w.bottom > w.top)
                lines.back().words.push_back(std::move(w));
        } while (it->Next(tesseract::RIL_WORD));
    }
    it.reset();
    mApi->Clear();
    if (!lines.empty() && lines.back().words.empty())
        lines.pop_back();
    for (OcrLine& line : lines) {
        int top = line.words.front().top;
        int bottom = line.words.front().bottom;
        for (const OcrWord& w : line.words) {
            top = std::min(top, w.top);
            bottom = std::max(bottom, w.bottom);
        }
        if (line.baseline <= top || line.baseline > bottom)
            line.baseline = bottom;
        if (!(line.height > 0) || line.height > 2.0 * (bottom - top))
            line.height = bottom - top;
    }
    return lines;
}

} // namespace dlbn
