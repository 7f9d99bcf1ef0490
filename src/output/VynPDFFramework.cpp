/*
 * Keeps at most one library document, which lives for one output file: exmodeset creates it, the
 * open, sub-mode and page calls work on it, and exclose or drop destroys it. Without a document
 * those calls answer an error code and never reach the library.
 */
#include "VynPDFFramework.h"

DlbnPDFFramework::~DlbnPDFFramework()
{
    drop();
}

int32_t DlbnPDFFramework::exmodeset(int32_t mode, int32_t langBits, int32_t subLang)
{
    // The modes belong to the next file: whatever the last one left behind goes first.
    drop();
    mSystemError = 0;
    mDocument = DLBN_create();
    if (!mDocument)
        return DLBN_ERR_MEMORY;
    return DLBN_exmodeset(mDocument, mode, langBits, subLang);
}

int32_t DlbnPDFFramework::noteResult(int32_t result)
{
    // A result that is not negative, or a call without a document, resets the value to 0, so an
    // older errno never explains a newer failure.
    mSystemError = result < 0 && mDocument ? DLBN_syserror(mDocument) : 0;
    return result;
}

int32_t DlbnPDFFramework::exopen(const char* path, int32_t ocrFlag, int32_t reserved)
{
    return noteResult(mDocument ? DLBN_exopen(mDocument, path, ocrFlag, reserved) : DLBN_ERR_STATE);
}

int32_t DlbnPDFFramework::submodeset(int32_t subMode, const void* block)
{
    return mDocument ? DLBN_submodeset(mDocument, subMode, block) : DLBN_ERR_NOT_OPEN;
}

int32_t DlbnPDFFramework::spmake(const DLBN_PageImage* image, const DLBN_PageRect* rect)
{
    return noteResult(mDocument ? DLBN_spmake(mDocument, image, rect) : DLBN_ERR_NOT_OPEN);
}

int32_t DlbnPDFFramework::exclose(int32_t flags)
{
    if (!mDocument)
        return noteResult(DLBN_ERR_NOT_OPEN);
    // The errno is read from the document, so noteResult has to run before drop destroys it.
    const int32_t r = noteResult(DLBN_exclose(mDocument, flags));
    drop();
    return r;
}

void DlbnPDFFramework::drop()
{
    if (mDocument) {
        DLBN_destroy(mDocument);
        mDocument = nullptr;
    }
}
