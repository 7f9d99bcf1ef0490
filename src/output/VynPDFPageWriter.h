// Writes pages into PDF files through the PDF library: opens a file on the first page of
// each file (modes, PDF/A, quality, OCR), adds each page, closes the file after its last.
#pragma once

#include "VynOutputDelegate.h"
#include "VynPDFFramework.h"
#include "VynPageBitmap.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class VynPDFPageWriter {
public:
    struct OcrLangBits {
        int32_t langBits;
        int32_t subLang;
    };

    explicit VynPDFPageWriter(VynOutputDelegate& delegate,
                              std::unique_ptr<VynPDFFramework> framework = std::make_unique<DlbnPDFFramework>());
    VynPDFPageWriter(const VynPDFPageWriter&) = delete;
    VynPDFPageWriter& operator=(const VynPDFPageWriter&) = delete;

    // One page of the current output; path only on the first page of a file. Throws the
    // ErrorKey of the failing step. Pages written while scanning never close the file.
    bool writeToPDF(VynPageBitmap& bitmap, int bpp, int width, int height, float xRes, float yRes,
                    const QString& path, int index, bool isLastIndex);
    // 0, or the library's non-zero answer (the file then still counts as open).
    int closePDF();
    // Closes the open file when the current output writes PDF; the answer is not looked at.
    // The caller must not wait for page writers here: see VynOutputCntlr::checkClosePDF.
    void checkClosePDF();
    // Forgets the open file without finishing it (nothing of it stays on disk).
    void dropOpenPDF();
    // When the last close that checkClosePDF made could not put its file in place: the errno
    // behind it (0 when the system told none, ENOMEM when memory was short). Answered once, and
    // forgotten when a file opens.
    std::optional<int> takeFailedClose();

    // The language pair of an OCRLangType (0, 0 without OCR; English for codes outside).
    static OcrLangBits pdfOcrLangBits(bool isAddOCR, qint32 ocrLangType);
    static int32_t pixelTypeCode(int bpp);
    static constexpr int32_t kMaxPageHeight = 65535;

private:
    int closePDFLocked();
    void dropOpenFileLocked();

    VynOutputDelegate& mDelegate;
    std::unique_ptr<VynPDFFramework> mFramework;
    std::mutex mLock;  // one framework call sequence at a time
    std::optional<int> mFailedClose;
};
