// The calls of the PDF library as the PDF page writer makes them, one file at a time. The
// default form drives our dlbn library; tests put a recording or failing one in its place.
#pragma once

#include <dlbn.h>

#include <cstdint>

class VynPDFFramework {
public:
    virtual ~VynPDFFramework() = default;
    virtual int32_t exmodeset(int32_t mode, int32_t langBits, int32_t subLang) = 0;
    virtual int32_t exopen(const char* path, int32_t ocrFlag, int32_t reserved) = 0;
    virtual int32_t submodeset(int32_t subMode, const void* block) = 0;
    virtual int32_t spmake(const DLBN_PageImage* image, const DLBN_PageRect* rect) = 0;
    virtual int32_t exclose(int32_t flags) = 0;
    // Forgets a file that will never be closed: nothing of it stays on disk.
    virtual void drop() = 0;
    // errno of the system call behind the last failed open, page or close; 0 when none is known.
    virtual int systemError() const { return 0; }
};

// Our PDF library: a new document for every file, so a file left open by an abandoned run
// never takes the pages of the next one.
class DlbnPDFFramework : public VynPDFFramework {
public:
    DlbnPDFFramework() = default;
    ~DlbnPDFFramework() override;
    DlbnPDFFramework(const DlbnPDFFramework&) = delete;
    DlbnPDFFramework& operator=(const DlbnPDFFramework&) = delete;

    int32_t exmodeset(int32_t mode, int32_t langBits, int32_t subLang) override;
    int32_t exopen(const char* path, int32_t ocrFlag, int32_t reserved) override;
    int32_t submodeset(int32_t subMode, const void* block) override;
    int32_t spmake(const DLBN_PageImage* image, const DLBN_PageRect* rect) override;
    int32_t exclose(int32_t flags) override;
    void drop() override;
    int systemError() const override { return mSystemError; }

private:
    // Kept from the document, which a failed close has already let go.
    int32_t noteResult(int32_t result);

    DLBN_Document* mDocument = nullptr;
    int mSystemError = 0;
};
