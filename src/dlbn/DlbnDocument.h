// One document of the C interface: its modes, its OCR engine and the file it has open. Every
// call takes the document's lock for its whole length, so closing waits for a page in work.
#pragma once

#include "dlbn.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dlbn {

class OcrEngine;
class OcrTextLayer;
class PdfFile;

class DlbnDocument {
public:
    DlbnDocument();
    ~DlbnDocument();
    DlbnDocument(const DlbnDocument&) = delete;
    DlbnDocument& operator=(const DlbnDocument&) = delete;

    int32_t modeSet(int32_t mode, int32_t langBits, int32_t subLang);
    int32_t open(const char* path, int32_t ocrFlag);
    int32_t subModeSet(int32_t subMode, const void* block);
    int32_t makePage(const DLBN_PageImage* image, const DLBN_PageRect* rect);
    int32_t close();

private:
    struct OpenFile;

    int32_t writePage(const DLBN_PageImage& image, int width, int height);
    int32_t finishFile();

    std::mutex mLock;
    int32_t mMode = DLBN_MODE_STANDARD;
    std::vector<std::string> mLanguages;
    std::unique_ptr<OcrEngine> mOcr;
    int32_t mProfile = DLBN_PROFILE_PDF;
    int32_t mQuality = 75;
    std::unique_ptr<OpenFile> mFile;
};

} // namespace dlbn
