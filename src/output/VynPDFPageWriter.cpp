/*
 * Turns a run of page bitmaps into one or more PDF files, choosing from the page index and the
 * current output's settings when a file begins and ends. A first page drops whatever is still
 * open, sets the modes and opens the path; each page is then added, and a last page closes the
 * file. The framework holds the document, while the delegate's open flag decides whether a close
 * reaches the library at all. One mutex covers each whole sequence, so a close or drop from
 * another thread waits until the page in hand is done.
 */
#include "VynPDFPageWriter.h"

#include <ErrorDetail.h>
#include <VynException.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

// A failed write says why, when the system told (errno 0: nothing is added).
[[noreturn]] void failWithCause(const char* errorKey, int error)
{
    throw VynException(QString::fromLatin1(errorKey), errordetail::info(QString(), errordetail::causeOfErrno(error)));
}

// Short memory is said as such wherever the library met it, never as the file's fault.
void failIfShortOfMemory(int32_t result)
{
    if (result == DLBN_ERR_MEMORY)
        fail("Err_MemFullError");
}

}  // namespace

VynPDFPageWriter::VynPDFPageWriter(VynOutputDelegate& delegate, std::unique_ptr<VynPDFFramework> framework)
    : mDelegate(delegate), mFramework(std::move(framework))
{
}

// The two values belong together: codes 8 and 9 share the Chinese bit, and 4 and 11 the French
// bit, so only the sub-language tells them apart.
VynPDFPageWriter::OcrLangBits VynPDFPageWriter::pdfOcrLangBits(bool isAddOCR, qint32 ocrLangType)
{
    if (!isAddOCR)
        return {0, 0};
    switch (ocrLangType) {
    case 0: return {DLBN_LANG_JAPANESE | DLBN_LANG_ENGLISH, 0};
    case 1: return {DLBN_LANG_JAPANESE, 0};
    case 2: return {DLBN_LANG_ENGLISH, 0};
    case 3: return {DLBN_LANG_SPANISH, 0};
    case 4: return {DLBN_LANG_FRENCH, 0};
    case 5: return {DLBN_LANG_GERMAN, 0};
    case 6: return {DLBN_LANG_ITALIAN, 0};
    case 7: return {DLBN_LANG_DUTCH, 0};
    case 8: return {DLBN_LANG_CHINESE, 0};
    case 9: return {DLBN_LANG_CHINESE, DLBN_SUBLANG_TRADITIONAL_CHINESE};
    case 10: return {DLBN_LANG_PORTUGUESE, 0};
    case 11: return {DLBN_LANG_FRENCH, DLBN_SUBLANG_RUSSIAN};
    case 12: return {DLBN_LANG_TURKISH, DLBN_SUBLANG_TURKISH};
    default: return {DLBN_LANG_ENGLISH, 0};
    }
}

// Depths are taken as ranges: 24 and 32 give colour, 8 to 23 grey, and all below 8 bilevel.
int32_t VynPDFPageWriter::pixelTypeCode(int bpp)
{
    if (bpp >= 24)
        return DLBN_PIXEL_COLOUR;
    if (bpp >= 8)
        return DLBN_PIXEL_GREY;
    return DLBN_PIXEL_BILEVEL;
}

bool VynPDFPageWriter::writeToPDF(VynPageBitmap& bitmap, int bpp, int width, int height, float xRes, float yRes,
                                  const QString& path, int index, bool isLastIndex)
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output)
        fail("Err_UnknownError");
    // This clears only the caller's last-page mark. A file that reaches its page count below is
    // still closed during the scan.
    if (mDelegate.isExecuteScnState())
        isLastIndex = false;  // closed by checkClosePDF when the user finishes

    bool isFirst = false;
    bool isLast = isLastIndex;
    if (output->fileOp_MultiType_PDF() != OutputModel::Multi_AllPage) {
        // With n = 3, pages 0, 3 and 6 open files and pages 2, 5 and 8 close them; the caller's
        // last page closes a shorter file early. A count of 0 or less is raised to 1, which gives
        // each page its own file and keeps the modulo from dividing by zero.
        const int n = std::max(1, int(output->multiPageNum_PDF()));
        isFirst = index % n == 0;
        isLast = isLastIndex || index % n == n - 1;
    } else {
        isFirst = index == 0;
    }

    const int32_t quality = OutputModel::pdfImageQuality(output->compRate_PDF());
    const OcrLangBits lang = pdfOcrLangBits(output->isAddOCR(), output->fileOp_OCRLangType());
    // Rows past the limit are left out, not scaled: a page of 70000 rows goes in as its top 65535.
    // Image and rectangle must use this same height.
    const int32_t pageHeight = std::min(height, kMaxPageHeight);
    const DLBN_PageImage image{bitmap.bitmapData(), bitmap.bytesPerRow(), width, pageHeight,
                               static_cast<int32_t>(xRes), static_cast<int32_t>(yRes), pixelTypeCode(bpp), 0, 0};
    const DLBN_PageRect rect{0, 0, width, pageHeight};
    const DLBN_ProfileBlock profile{1, 16, output->isPDFA() ? DLBN_PROFILE_PDFA : DLBN_PROFILE_PDF, 0, 0};
    const DLBN_QualityBlock qualityBlock{1, 8, quality};

    std::lock_guard<std::mutex> g(mLock);
    if (isFirst) {
        // A first page starts a new file: one left open by an abandoned run is dropped.
        dropOpenFileLocked();
        mFailedClose.reset();
        const int32_t mode = output->fileOp_CompType() != OutputModel::Compress_Non ? DLBN_MODE_HIGH_COMPRESSION
                                                                                   : DLBN_MODE_STANDARD;
        const int32_t r = mFramework->exmodeset(mode, lang.langBits, lang.subLang);
        if (r < 0) {
            mFramework->drop();
            failIfShortOfMemory(r);
            fail(r == DLBN_ERR_LOAD_MODULE ? "Err_LoadModuleFailed" : "Err_PDFInitFault");
        }
        const int32_t opened =
            mFramework->exopen(QFile::encodeName(path).constData(), output->isAddOCR() ? 1 : 0, 0);
        if (opened < 0) {
            const int error = mFramework->systemError();
            mFramework->drop();
            failIfShortOfMemory(opened);
            failWithCause("Err_FileCreateFailed", error);
        }
        // closePDFLocked does nothing while this flag is off, so it has to be set before the first
        // page is added.
        if (opened == 0)
            mDelegate.setIsOpenPDF(true);
        // A file that cannot be set up is dropped whole: nothing half-made stays on disk.
        if (mFramework->submodeset(DLBN_SUBMODE_PROFILE, &profile) != 0 ||
            mFramework->submodeset(DLBN_SUBMODE_QUALITY, &qualityBlock) != 0) {
            // The open flag may already be set here and must be cleared along with the file. The
            // two failures above happen while it is still off, so there drop alone is enough.
            dropOpenFileLocked();
            fail("Err_PDFInitFault");
        }
    }
    if (const int32_t made = mFramework->spmake(&image, &rect); made < 0) {
        // Read before the close, whose own result replaces the stored errno and would hide why the
        // page failed.
        const int error = mFramework->systemError();
        closePDFLocked();
        failIfShortOfMemory(made);
        failWithCause("Err_FileWriteFailed", error);
    }
    if (isLast) {
        // A close that could not write the file's end is a failed write, not a file that
        // was never open.
        const int closed = closePDFLocked();
        failIfShortOfMemory(closed);
        if (closed == DLBN_ERR_WRITE)
            failWithCause("Err_FileWriteFailed", mFramework->systemError());
        if (closed < 0)
            fail("Err_PDFNotOpen");
    }
    return true;
}

int VynPDFPageWriter::closePDF()
{
    std::lock_guard<std::mutex> g(mLock);
    return closePDFLocked();
}

// The caller must hold mLock, which is not recursive; that is why writeToPDF calls this and not
// closePDF. With no file open the answer is 0, so closing again after a good close changes
// nothing. Any other answer than 0 leaves the open flag set.
int VynPDFPageWriter::closePDFLocked()
{
    if (!mDelegate.isOpenPDF())
        return 0;
    const int32_t r = mFramework->exclose(0);
    if (r == 0)
        mDelegate.setIsOpenPDF(false);
    return r;
}

void VynPDFPageWriter::dropOpenFileLocked()
{
    mFramework->drop();
    mDelegate.setIsOpenPDF(false);
}

void VynPDFPageWriter::checkClosePDF()
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output || output->fileFormatType() != OutputModel::FileFormat_PDF)
        return;
    // Only the first failure is kept. The flag stays set after it, so a repeated call would find
    // no document and answer with errno 0, which must not replace the real cause.
    std::lock_guard<std::mutex> g(mLock);
    // The caller goes on to deliver the file, which is not there: the delivery says why.
    if (const int closed = closePDFLocked(); closed < 0 && !mFailedClose)
        mFailedClose = closed == DLBN_ERR_MEMORY ? ENOMEM : mFramework->systemError();
}

std::optional<int> VynPDFPageWriter::takeFailedClose()
{
    std::lock_guard<std::mutex> g(mLock);
    // The exchange empties the field under the lock, so one failure is handed out once.
    return std::exchange(mFailedClose, std::nullopt);
}

void VynPDFPageWriter::dropOpenPDF()
{
    std::lock_guard<std::mutex> g(mLock);
    dropOpenFileLocked();
    mFailedClose.reset();
}
