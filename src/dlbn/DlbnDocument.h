// One document of the C interface: its modes, its OCR languages and the file it has open. Every
// call takes the document's lock for its whole length, so closing waits for a page in work.
// With OCR, a page's image is in the file when its call returns; its text follows, in page
// order, once the shared pool has recognised it, and the close waits for the last of them.
#pragma once

#include "dlbn.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dlbn {

class OcrPool;
class OcrTextLayer;
class PdfFile;

class DlbnDocument {
public:
    DlbnDocument();
    explicit DlbnDocument(OcrPool& pool);
    ~DlbnDocument();
    DlbnDocument(const DlbnDocument&) = delete;
    DlbnDocument& operator=(const DlbnDocument&) = delete;

    int32_t modeSet(int32_t mode, int32_t langBits, int32_t subLang);
    int32_t open(const char* path, int32_t ocrFlag);
    int32_t subModeSet(int32_t subMode, const void* block);
    int32_t makePage(const DLBN_PageImage* image, const DLBN_PageRect* rect);
    int32_t close();
    // The errno behind the last call's DLBN_ERR_CREATE or DLBN_ERR_WRITE, else 0.
    int32_t systemError();

private:
    struct OpenFile;

    struct PendingPage;

    int32_t writePage(const DLBN_PageImage& image, int width, int height);
    // Finishes the pages whose text has come, in page order, and waits for the first of the
    // others until no more than leaveAtMost are left.
    void writeRecognisedPages(size_t leaveAtMost);
    int32_t finishFile();

    OcrPool& mPool;
    std::mutex mLock;
    int32_t mMode = DLBN_MODE_STANDARD;
    std::vector<std::string> mLanguages;
    std::string mDataFolder;
    int32_t mProfile = DLBN_PROFILE_PDF;
    int32_t mQuality = 75;
    std::unique_ptr<OpenFile> mFile;
    int32_t mSystemError = 0;
};

} // namespace dlbn
