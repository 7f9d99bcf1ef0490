#include "OcrEngine.h"

#include "DlbnFailure.h"
#include "dlbn.h"

#include <cstdio>
#include <cstring>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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

} // namespace

OcrEngine::OcrEngine() = default;
OcrEngine::~OcrEngine()
{
    if (mApi)
        mApi->End();
}

bool OcrEngine::isLoadedFor(const std::string& dataFolder,
                            const std::vector<std::string>& languages) const
{
    return mApi && mDataFolder == dataFolder && mLanguages == languages;
}

int32_t OcrEngine::load(const std::string& dataFolder, const std::vector<std::string>& languages)
{
    if (mApi) {
        mApi->End();
        mApi.reset();
    }
    mDataFolder.clear();
    mLanguages.clear();
    // Checked first, so that a missing pack is a clear answer rather than the engine's noise.
    for (const auto& l : languages)
        if (!readable(dataFolder + "/" + l + ".traineddata"))
            return DLBN_ERR_LOAD_MODULE;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(dataFolder.c_str(), joined(languages).c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return DLBN_ERR_LOAD_MODULE;
    mApi = std::move(api);
    mDataFolder = dataFolder;
    mLanguages = languages;
    return DLBN_OK;
}

std::vector<OcrWord> OcrEngine::recognize(const uint8_t* pixels, int width, int height,
                                          int bytesPerRow, OcrPixels kind, int resolution)
{
    if (!mApi)
        throw DlbnFailure(DLBN_ERR_OCR);
    switch (kind) {
    case OcrPixels::Bilevel: {
        // Leptonica's 1-bit images also have 1 for black; its words hold the bytes in host order.
        std::unique_ptr<Pix, PixDeleter> pix(pixCreate(width, height, 1));
        if (!pix)
            throw std::bad_alloc();
        l_uint32* data = pixGetData(pix.get());
        const int wpl = pixGetWpl(pix.get());
        const size_t rowBytes = static_cast<size_t>(width + 7) / 8;
        const uint8_t lastMask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint8_t*>(data + static_cast<size_t>(y) * wpl);
            std::memcpy(row, pixels + static_cast<size_t>(y) * bytesPerRow, rowBytes);
            row[rowBytes - 1] &= lastMask;
        }
        pixEndianByteSwap(pix.get());
        pixSetResolution(pix.get(), resolution, resolution);
        mApi->SetImage(pix.get());
        break;
    }
    case OcrPixels::Grey:
        mApi->SetImage(pixels, width, height, 1, bytesPerRow);
        break;
    case OcrPixels::BlueGreenRed:
    case OcrPixels::RedGreenBlueUnused: {
        const bool bgr = kind == OcrPixels::BlueGreenRed;
        const int step = bgr ? 3 : 4;
        std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = pixels + static_cast<size_t>(y) * bytesPerRow;
            uint8_t* d = grey.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x, s += step) {
                const unsigned r = bgr ? s[2] : s[0];
                const unsigned b = bgr ? s[0] : s[2];
                d[x] = static_cast<uint8_t>((r * 77 + s[1] * 150 + b * 29) >> 8);
            }
        }
        mApi->SetImage(grey.data(), width, height, 1, width);
        break;
    }
    }
    mApi->SetSourceResolution(resolution);
    if (mApi->Recognize(nullptr) != 0) {
        mApi->Clear();
        throw DlbnFailure(DLBN_ERR_OCR);
    }
    std::vector<OcrWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(mApi->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            OcrWord w;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom))
                continue;
            w.text = fromUtf8(text.get());
            w.endsLine = it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD);
            if (!w.text.empty() && w.right > w.left && w.bottom > w.top)
                words.push_back(std::move(w));
        } while (it->Next(tesseract::RIL_WORD));
    }
    it.reset();
    mApi->Clear();
    return words;
}

} // namespace dlbn
