/*
 * Builds a PDF from page images, one call per page, with a recognised text layer or as PDF/A if
 * asked. The mode calls keep settings, open reserves the objects that pages refer to, makePage
 * encodes and writes one image, and close writes what depends on the whole set of pages. With OCR,
 * a page's content and dictionary wait in a queue until its text comes, and the queue is written
 * from the front only. The public calls share mLock and clear mSystemError first, except
 * systemError, which reads it; guarded turns exceptions from the work into result codes.
 */
#include "DlbnDocument.h"

#include "DlbnFailure.h"
#include "G4Encoder.h"
#include "JpegEncoder.h"
#include "OcrLanguages.h"
#include "OcrPool.h"
#include "OcrTextLayer.h"
#include "PdfFile.h"
#include "PdfaMetadata.h"
#include "SrgbProfile.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <random>

namespace dlbn {

// A page whose image is in the file and whose text is still being recognised.
struct DlbnDocument::PendingPage {
    OcrJob job;
    std::string imageContent;
    // Both numbers are reserved when the image is written, so the page can be listed and its
    // dictionary built before either object is in the file.
    int contentObject = 0;
    int pageObject = 0;
    std::string pageDictionary;
    double xScale = 0;
    double yScale = 0;
    double pageHeight = 0;
};

// Lives from a successful open to the close; a null mFile is how the calls know that nothing is
// open. catalog, pages and font are object numbers taken at open and filled in by finishFile.
struct DlbnDocument::OpenFile {
    PdfFile file;
    bool ocr = false;
    // Set from mProfile at the first page; once a page is listed it no longer changes, and
    // subModeSet refuses a profile that differs from it.
    bool pdfa = false;
    int catalog = 0;
    int pages = 0;
    int font = 0;
    // Kept in the order of the makePage calls, which becomes the reading order in /Kids, even when
    // objects reach the file in another order.
    std::vector<int> pageObjects;
    std::deque<PendingPage> recognising;
    OcrTextLayer text;
    std::time_t created = 0;
    // A page whose text could not have its memory: the file would not be what was asked
    // for, and its close fails. The pages after it are still written, without being
    // recognised, so that the caller keeps them all for another try.
    int32_t textFailure = DLBN_OK;
};

namespace {

// Four 32-bit draws, each printed as eight digits with leading zeros, always give 32 hex
// characters; part has a ninth place for the NUL.
std::string randomIdHex()
{
    std::random_device source;
    std::string hex;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08X", static_cast<unsigned>(source()));
        hex += part;
    }
    return hex;
}

// A DlbnFailure keeps its own code, lack of memory has a code of its own, and everything else
// counts as an encoding failure. The call must return int32_t.
template <typename Call>
int32_t guarded(Call&& call)
{
    try {
        return call();
    } catch (const DlbnFailure& f) {
        return f.code();
    } catch (const std::bad_alloc&) {
        return DLBN_ERR_MEMORY;
    } catch (...) {
        return DLBN_ERR_ENCODE;
    }
}

// The file's system error goes with a result that a failed system call explains.
int32_t explained(int32_t result, int systemError, int32_t& noted)
{
    // Any other result notes 0, so an old system error is not reported beside a failure it did not
    // cause.
    noted = result == DLBN_ERR_CREATE || result == DLBN_ERR_WRITE ? systemError : 0;
    return result;
}

} // namespace

DlbnDocument::DlbnDocument() : DlbnDocument(OcrPool::shared()) {}
DlbnDocument::DlbnDocument(OcrPool& pool) : mPool(pool) {}
DlbnDocument::~DlbnDocument() = default;

int32_t DlbnDocument::modeSet(int32_t mode, int32_t langBits, int32_t subLang)
{
    std::lock_guard<std::mutex> lock(mLock);
    mSystemError = 0;
    if (mFile)
        return DLBN_ERR_STATE;
    if (mode != DLBN_MODE_STANDARD && mode != DLBN_MODE_HIGH_COMPRESSION)
        return DLBN_ERR_PARAM;
    std::vector<std::string> languages;
    if (!OcrLanguages::fromBits(langBits, subLang, languages))
        return DLBN_ERR_PARAM;
    return guarded([&]() -> int32_t {
        const std::string folder = OcrLanguages::dataFolder();
        if (!languages.empty()) {
            const int32_t loaded = mPool.prepare({folder, languages});
            if (loaded != DLBN_OK) {
                // The earlier languages go too, so an open with OCR is refused until a later
                // modeSet succeeds. mMode and mDataFolder keep their old values.
                mLanguages.clear();
                return loaded;
            }
        }
        // Reached with no languages as well: the mode is then set without touching the pool, and
        // only files without OCR can be opened.
        mMode = mode;
        mLanguages = languages;
        mDataFolder = folder;
        return DLBN_OK;
    });
}

int32_t DlbnDocument::open(const char* path, int32_t ocrFlag)
{
    std::lock_guard<std::mutex> lock(mLock);
    mSystemError = 0;
    if (!path || (ocrFlag != 0 && ocrFlag != 1))
        return DLBN_ERR_PARAM;
    if (mFile)
        return DLBN_ERR_STATE;
    if (ocrFlag == 1 && mLanguages.empty())
        return DLBN_ERR_STATE;
    return guarded([&]() -> int32_t {
        // The new file stays local until the end, so any failure or exception on the way destroys
        // it and leaves mFile null, ready for another open.
        auto f = std::make_unique<OpenFile>();
        const int32_t created = f->file.create(path);
        if (created != DLBN_OK)
            return explained(created, f->file.systemError(), mSystemError);
        f->ocr = ocrFlag == 1;
        f->catalog = f->file.reserveObject();
        f->pages = f->file.reserveObject();
        // Without OCR no number is taken, since neither the pages nor finishFile would use it.
        if (f->ocr)
            f->font = f->file.reserveObject();
        f->created = std::time(nullptr);
        if (f->file.failed())
            return explained(DLBN_ERR_WRITE, f->file.systemError(), mSystemError);
        mFile = std::move(f);
        return DLBN_OK;
    });
}

int32_t DlbnDocument::subModeSet(int32_t subMode, const void* block)
{
    std::lock_guard<std::mutex> lock(mLock);
    mSystemError = 0;
    if (!block)
        return DLBN_ERR_PARAM;
    // The block's own header says its length; nothing past it is read unless it matches.
    int16_t header[2];
    // Copied rather than read through a cast pointer, since the caller's block may have any
    // alignment. The first number must be 1 and the second the size of the whole block.
    std::memcpy(header, block, sizeof header);
    if (subMode == DLBN_SUBMODE_PROFILE) {
        DLBN_ProfileBlock b;
        if (header[0] != 1 || header[1] != static_cast<int16_t>(sizeof b))
            return DLBN_ERR_PARAM;
        std::memcpy(&b, block, sizeof b);
        if (b.profile != DLBN_PROFILE_PDF && b.profile != DLBN_PROFILE_PDFA)
            return DLBN_ERR_PARAM;
        // The profile is free until a page is listed in the open file. After that, asking again
        // for the one in use passes and the other is refused, as one file cannot be half PDF/A.
        if (mFile && !mFile->pageObjects.empty() && (b.profile == DLBN_PROFILE_PDFA) != mFile->pdfa)
            return DLBN_ERR_STATE;
        mProfile = b.profile;
        return DLBN_OK;
    }
    if (subMode == DLBN_SUBMODE_QUALITY) {
        DLBN_QualityBlock b;
        if (header[0] != 1 || header[1] != static_cast<int16_t>(sizeof b))
            return DLBN_ERR_PARAM;
        std::memcpy(&b, block, sizeof b);
        if (b.quality < 1 || b.quality > 100)
            return DLBN_ERR_PARAM;
        // Read at each JPEG page, so it may change between pages of one file; bilevel pages do not
        // use it.
        mQuality = b.quality;
        return DLBN_OK;
    }
    return DLBN_ERR_PARAM;
}

int32_t DlbnDocument::makePage(const DLBN_PageImage* image, const DLBN_PageRect* rect)
{
    std::lock_guard<std::mutex> lock(mLock);
    mSystemError = 0;
    if (!image || !rect || !image->pixels)
        return DLBN_ERR_PARAM;
    const DLBN_PageImage& im = *image;
    if (im.pixelType != DLBN_PIXEL_BILEVEL && im.pixelType != DLBN_PIXEL_GREY
            && im.pixelType != DLBN_PIXEL_COLOUR)
        return DLBN_ERR_PARAM;
    // The width limit keeps width + 7, width * 3 and width * 4 within an int in the sums that
    // follow. JPEG holds its height in 16 bits, hence 65535. The rectangle must start at the top
    // left corner, so it can only cut off the right and the bottom.
    if (im.width <= 0 || im.height <= 0 || im.height > 65535 || im.width > (INT32_MAX - 7) / 4
            || im.xResolution <= 0 || im.yResolution <= 0 || rect->x != 0 || rect->y != 0
            || rect->width <= 0 || rect->height <= 0 || rect->width > im.width
            || rect->height > im.height)
        return DLBN_ERR_PARAM;
    // Counted from the rectangle's width, not the image's: 10 pixels need 2 bytes in bilevel, 10
    // in grey and 30 in colour.
    const int minimumRow = im.pixelType == DLBN_PIXEL_BILEVEL ? (rect->width + 7) / 8
            : im.pixelType == DLBN_PIXEL_GREY               ? rect->width
                                                            : rect->width * 3;
    if (im.bytesPerRow < minimumRow)
        return DLBN_ERR_PARAM;
    if (!mFile)
        return DLBN_ERR_NOT_OPEN;
    // A write that failed before, perhaps for an earlier page, still explains this one.
    if (mFile->file.failed())
        return explained(DLBN_ERR_WRITE, mFile->file.systemError(), mSystemError);
    const int32_t result = guarded([&]() -> int32_t { return writePage(im, rect->width, rect->height); });
    return explained(result, mFile->file.systemError(), mSystemError);
}

int32_t DlbnDocument::writePage(const DLBN_PageImage& im, int width, int height)
{
    OpenFile& f = *mFile;
    // A first page that fails is not listed, so the next try reads the profile again.
    if (f.pageObjects.empty())
        f.pdfa = mProfile == DLBN_PROFILE_PDFA;
    const auto* pixels = static_cast<const uint8_t*>(im.pixels);
    const int bytesPerRow = im.bytesPerRow;
    // The row length alone tells the two colour layouts apart: at 100 pixels, 400 bytes or more
    // mean four bytes a pixel, and 300 to 399 mean three.
    const bool fourBytes = im.pixelType == DLBN_PIXEL_COLOUR && bytesPerRow >= width * 4;

    // Recognition runs on the pool while this page is encoded and the pages after it come.
    // Two pages a worker keep every worker busy; more would only hold their pixels here.
    OcrJob job;
    if (f.ocr && f.textFailure == DLBN_OK) {
        // Leaves one place for the page about to be queued: with 4 workers at most 7 stay, and
        // this one makes 8. This is where a caller that is faster than the pool gets held back.
        writeRecognisedPages(2 * static_cast<size_t>(mPool.workers()) - 1);
        if (f.file.failed())
            return DLBN_ERR_WRITE;
        const OcrPixels kind = im.pixelType == DLBN_PIXEL_BILEVEL ? OcrPixels::Bilevel
                : im.pixelType == DLBN_PIXEL_GREY               ? OcrPixels::Grey
                : fourBytes                                     ? OcrPixels::RedGreenBlueUnused
                                                                : OcrPixels::BlueGreenRed;
        try {
            job = mPool.recognize({mDataFolder, mLanguages},
                                  OcrImage::copyOf(pixels, width, height, bytesPerRow, kind,
                                                   im.yResolution));
        } catch (const std::bad_alloc&) {
            // Not returned at once: the page goes on as an image without text, and close answers
            // with this code.
            f.textFailure = DLBN_ERR_MEMORY;
        }
    }
    // Asked again because either the queue or the request just above may have set textFailure in
    // the meantime.
    const bool recognised = f.ocr && f.textFailure == DLBN_OK;

    std::vector<uint8_t> data;
    std::string dictionary = "/Type /XObject /Subtype /Image /Width " + pdfNumber(width)
            + " /Height " + pdfNumber(height);
    if (im.pixelType == DLBN_PIXEL_BILEVEL) {
        data = G4Encoder::encode(pixels, width, height, bytesPerRow);
        // K -1 means pure Group 4 coding. BlackIs1 is left at its default, so black runs decode to
        // 0, which DeviceGray shows as black; a set bit in the source is therefore a black pixel.
        dictionary += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                      " /DecodeParms << /K -1 /Columns " + pdfNumber(width) + " /Rows "
                + pdfNumber(height) + " >>";
    } else {
        const PixelLayout layout = im.pixelType == DLBN_PIXEL_GREY ? PixelLayout::Grey
                : fourBytes ? PixelLayout::RedGreenBlueUnused
                            : PixelLayout::BlueGreenRed;
        data = JpegEncoder::encode(pixels, width, height, bytesPerRow, layout, mQuality,
                                   mMode == DLBN_MODE_HIGH_COMPRESSION);
        dictionary += std::string(" /ColorSpace ")
                + (layout == PixelLayout::Grey ? "/DeviceGray" : "/DeviceRGB")
                + " /BitsPerComponent 8 /Filter /DCTDecode";
    }

    // PDF measures in points, 72 to the inch: 2480 pixels at 300 to the inch give 595.2.
    const double pageWidth = width * 72.0 / im.xResolution;
    const double pageHeight = height * 72.0 / im.yResolution;
    PendingPage page;
    // An image fills the unit square in PDF, so the matrix stretches it to the page's size.
    page.imageContent = "q\n" + pdfNumber(pageWidth) + " 0 0 " + pdfNumber(pageHeight)
            + " 0 0 cm\n/Im0 Do\nQ\n";
    // Numbers are reserved only after the encoding, so an encoder that throws leaves none of them
    // without an object.
    const int imageObject = f.file.reserveObject();
    page.contentObject = f.file.reserveObject();
    page.pageObject = f.file.reserveObject();
    f.file.putStream(imageObject, dictionary, data);
    // Gives the encoded image's memory back now; clear() would keep the capacity through the text
    // work below.
    data = std::vector<uint8_t>();
    std::string resources = "<< /XObject << /Im0 " + pdfRef(imageObject) + " >>";
    // Depends on f.ocr and not on recognised: a page without text may still name the font, because
    // finishFile writes it for any OCR file.
    if (f.ocr)
        resources += std::string(" /Font << /") + OcrTextLayer::kFontResource + " " + pdfRef(f.font) + " >>";
    resources += " >>";
    page.pageDictionary = "<< /Type /Page /Parent " + pdfRef(f.pages) + " /MediaBox [0 0 "
            + pdfNumber(pageWidth) + " " + pdfNumber(pageHeight) + "] /Resources " + resources
            + " /Contents " + pdfRef(page.contentObject) + " >>";
    if (recognised) {
        page.job = std::move(job);
        page.xScale = 72.0 / im.xResolution;
        page.yScale = 72.0 / im.yResolution;
        page.pageHeight = pageHeight;
        f.recognising.push_back(std::move(page));
        // No count is above SIZE_MAX, so this waits for nothing and writes just the pages at the
        // front that are already done.
        writeRecognisedPages(SIZE_MAX);
    } else {
        f.file.putStream(page.contentObject, "",
                         reinterpret_cast<const uint8_t*>(page.imageContent.data()),
                         page.imageContent.size());
        f.file.putObject(page.pageObject, page.pageDictionary);
    }
    f.file.flush();
    if (f.file.failed())
        return DLBN_ERR_WRITE;
    // Listed last, so a page that failed never gets into /Kids. page may have been moved from by
    // now, but a move leaves an int member as it was.
    f.pageObjects.push_back(page.pageObject);
    return DLBN_OK;
}

void DlbnDocument::writeRecognisedPages(size_t leaveAtMost)
{
    OpenFile& f = *mFile;
    // A finished page behind an unfinished one has to wait. With three queued and leaveAtMost 1,
    // the first two are written even if that means waiting, the third only if it is done.
    while (!f.recognising.empty()
           && (f.recognising.size() > leaveAtMost || f.recognising.front().job.isDone())) {
        PendingPage& page = f.recognising.front();
        std::string content = page.imageContent;
        try {
            // If this throws, nothing has been appended, so content is still the image alone and
            // the page is written below all the same.
            content += f.text.pageText(page.job.take(), page.xScale, page.yScale, page.pageHeight);
        } catch (const DlbnFailure& e) {
            // A page the engine cannot read (a sheet longer than it takes) keeps its image
            // without text; one it could not have the memory for is not such a page.
            if (e.code() == DLBN_ERR_MEMORY && f.textFailure == DLBN_OK)
                f.textFailure = DLBN_ERR_MEMORY;
        } catch (const std::bad_alloc&) {
            if (f.textFailure == DLBN_OK)
                f.textFailure = DLBN_ERR_MEMORY;
        } catch (...) {
        }
        f.file.putStream(page.contentObject, "/Filter /FlateDecode", flate(content));
        f.file.putObject(page.pageObject, page.pageDictionary);
        // Must come last, since page refers to the front element.
        f.recognising.pop_front();
    }
}

int32_t DlbnDocument::close()
{
    std::lock_guard<std::mutex> lock(mLock);
    mSystemError = 0;
    if (!mFile)
        return DLBN_ERR_NOT_OPEN;
    const int32_t result = guarded([&] { return finishFile(); });
    // Read before the reset, which destroys the file object that holds it.
    const int error = mFile->file.systemError();
    // The document is closed whatever the result, so a second close answers DLBN_ERR_NOT_OPEN and
    // a new open is possible.
    mFile.reset(); // removes the hidden file unless it became the path
    return explained(result, error, mSystemError);
}

int32_t DlbnDocument::systemError()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mSystemError;
}

int32_t DlbnDocument::finishFile()
{
    OpenFile& f = *mFile;
    // Comes before the checks, because the last pages can still bring a write or a text failure.
    // Every early return below skips finish().
    writeRecognisedPages(0);
    if (f.file.failed())
        return DLBN_ERR_WRITE;
    if (f.textFailure != DLBN_OK)
        return f.textFailure;
    if (f.pageObjects.empty())
        return DLBN_ERR_NO_PAGE;
    // Has to follow the last pageText call, which the emptied queue guarantees.
    if (f.ocr)
        f.text.writeFont(f.file, f.font);

    std::string kids;
    for (int page : f.pageObjects)
        kids += (kids.empty() ? "" : " ") + pdfRef(page);
    f.file.putObject(f.pages, "<< /Type /Pages /Kids [" + kids + "] /Count "
                     + pdfNumber(static_cast<int64_t>(f.pageObjects.size())) + " >>");

    // Both the info dictionary and the XMP packet come from this one object and the time of open,
    // so the two are made from the same moment.
    const PdfaMetadata metadata(f.created);
    const int info = f.file.reserveObject();
    f.file.putObject(info, metadata.infoDictionary());
    std::string catalog = "<< /Type /Catalog /Pages " + pdfRef(f.pages);
    if (f.pdfa) {
        const int xmp = f.file.reserveObject();
        const int profile = f.file.reserveObject();
        const int intent = f.file.reserveObject();
        // PDF/A wants the metadata readable without a filter.
        const std::string packet = metadata.xmpPacket();
        f.file.putStream(xmp, "/Type /Metadata /Subtype /XML",
                         reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
        const auto& icc = SrgbProfile::bytes();
        // N is the number of colour components in the profile, three for RGB.
        f.file.putStream(profile, "/N 3 /Filter /FlateDecode", flate(icc.data(), icc.size()));
        const std::string condition = SrgbProfile::kDescription;
        // condition goes between parentheses unescaped, so the description must hold no backslash
        // or unbalanced parenthesis.
        f.file.putObject(intent, "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier ("
                         + condition + ") /Info (" + condition
                         + ") /RegistryName (http://www.color.org) /DestOutputProfile "
                         + pdfRef(profile) + " >>");
        catalog += " /Metadata " + pdfRef(xmp) + " /OutputIntents [" + pdfRef(intent) + "]";
    }
    catalog += " >>";
    f.file.putObject(f.catalog, catalog);
    return f.file.finish(f.catalog, info, randomIdHex());
}

} // namespace dlbn
