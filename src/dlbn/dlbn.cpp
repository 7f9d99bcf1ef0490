/*
 * Puts a plain C interface over the C++ document class. The functions that work on a document and
 * answer a result code pass a small lambda to one helper, which checks the handle and turns
 * exceptions into codes. Creation, destruction, the system error and the result texts need no such
 * translation and bypass it.
 */
#include "dlbn.h"

#include "DlbnDocument.h"

#include <new>

struct DLBN_Document {
    dlbn::DlbnDocument document;
};

namespace {

// Nothing may leave the C interface as an exception.
template <typename Call>
int32_t call(DLBN_Document* doc, Call&& c) noexcept
{
    if (!doc)
        return DLBN_ERR_PARAM;
    try {
        // The document's own result passes through unchanged; only exceptions are mapped here.
        // bad_alloc has to be caught before the catch-all, or it would be reported as a state
        // error.
        return c(doc->document);
    } catch (const std::bad_alloc&) {
        return DLBN_ERR_MEMORY;
    } catch (...) {
        return DLBN_ERR_STATE;
    }
}

} // namespace

extern "C" {

DLBN_Document* DLBN_create(void)
{
    // When the handle's memory cannot be had this yields null, which call() later answers with
    // DLBN_ERR_PARAM.
    return new (std::nothrow) DLBN_Document;
}

void DLBN_destroy(DLBN_Document* doc)
{
    delete doc;
}

int32_t DLBN_exmodeset(DLBN_Document* doc, int32_t mode, int32_t langBits, int32_t subLang)
{
    return call(doc, [&](dlbn::DlbnDocument& d) { return d.modeSet(mode, langBits, subLang); });
}

int32_t DLBN_exopen(DLBN_Document* doc, const char* path, int32_t ocrFlag, int32_t)
{
    return call(doc, [&](dlbn::DlbnDocument& d) { return d.open(path, ocrFlag); });
}

int32_t DLBN_submodeset(DLBN_Document* doc, int32_t subMode, const void* block)
{
    return call(doc, [&](dlbn::DlbnDocument& d) { return d.subModeSet(subMode, block); });
}

int32_t DLBN_spmake(DLBN_Document* doc, const DLBN_PageImage* image, const DLBN_PageRect* rect)
{
    return call(doc, [&](dlbn::DlbnDocument& d) { return d.makePage(image, rect); });
}

int32_t DLBN_exclose(DLBN_Document* doc, int32_t)
{
    return call(doc, [&](dlbn::DlbnDocument& d) { return d.close(); });
}

int32_t DLBN_syserror(DLBN_Document* doc)
{
    // Answers an errno, not a DLBN_ code, so a null handle gives 0 instead of DLBN_ERR_PARAM.
    return doc ? doc->document.systemError() : 0;
}

const char* DLBN_resultText(int32_t result)
{
    // The texts are string literals: they live as long as the program and must not be freed.
    switch (result) {
    case DLBN_OK: return "success";
    case DLBN_ERR_PARAM: return "invalid argument";
    case DLBN_ERR_STATE: return "call out of order";
    case DLBN_ERR_MEMORY: return "out of memory";
    case DLBN_ERR_LOAD_MODULE: return "OCR engine or language data cannot be loaded";
    case DLBN_ERR_CREATE: return "file cannot be created";
    case DLBN_ERR_WRITE: return "file cannot be written";
    case DLBN_ERR_ENCODE: return "image cannot be encoded";
    case DLBN_ERR_OCR: return "page cannot be recognized";
    case DLBN_ERR_NOT_OPEN: return "no file is open";
    case DLBN_ERR_NO_PAGE: return "no page was written";
    default: return "unknown result";
    }
}

} // extern "C"
