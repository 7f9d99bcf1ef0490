/*
 * Turns one page bitmap at a time into a TIFF and collects the pages into output files. Each page
 * is first written as a complete one-page file; the page that starts an output file goes to the
 * given path, a later one to a temporary child file that is appended to the output file and then
 * removed. Pages therefore have to arrive in index order, because a later page needs the file its
 * first page made. Writing reports failure by its return value and an errno, which the page-level
 * method turns into exceptions.
 */
#include "VynTIFFPageWriter.h"

#include "VynReplaceFile.h"

#include <ErrorDetail.h>
#include <QV_Func.h>
#include <VynException.h>
#include <VynUtilsMethod.h>
#include <tifffunc.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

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

// Lets a unique_ptr own the stream, so each early return in the directory walk closes it.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

uint16_t readU16(const uint8_t* p, bool little)
{
    return little ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24
// would overflow a signed int.
uint32_t readU32(const uint8_t* p, bool little)
{
    return little ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                  : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

VynTIFFPageWriter::VynTIFFPageWriter(VynOutputDelegate& delegate) : mDelegate(delegate) {}

QString VynTIFFPageWriter::childImgPathForMultiTiff(int index)
{
    const QString folder = VynUtilsMethod::createAndMultiFolderPath();
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/childImg_") + QString::number(index) + QStringLiteral(".tiff");
}

// Sets the PhotometricInterpretation tag (262) to 0, white is zero, in each directory of the file,
// in place. A file that can't be opened or ends early is left without any report to the caller.
void VynTIFFPageWriter::FixBilevelTiffPhotometricInterpretation(const QString& path)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(QFile::encodeName(path).constData(), "r+b"));
    if (!f)
        return;
    uint8_t header[8];
    if (std::fread(header, 1, 8, f.get()) != 8)
        return;
    // Only "II" counts as little-endian; any other mark is read as big-endian.
    const bool little = header[0] == 'I' && header[1] == 'I';
    uint32_t dir = readU32(header + 4, little);
    // A chain that loops or leaves the file ends the walk.
    std::vector<uint32_t> seen;
    while (dir != 0 && std::find(seen.begin(), seen.end(), dir) == seen.end()) {
        seen.push_back(dir);
        uint8_t countBytes[2];
        if (std::fseek(f.get(), long(dir), SEEK_SET) != 0 || std::fread(countBytes, 1, 2, f.get()) != 2)
            return;
        const uint16_t n = readU16(countBytes, little);
        // A directory is a 2-byte count, n entries of 12 bytes and the 4-byte offset of the next
        // directory. With n = 10 that is 124 bytes after the count, the next offset starting at
        // byte 120.
        std::vector<uint8_t> entries(size_t(n) * 12 + 4);
        if (std::fread(entries.data(), 1, entries.size(), f.get()) != entries.size())
            return;
        int last = -1;
        for (int k = 0; k < n; ++k) {
            const uint8_t* e = entries.data() + size_t(k) * 12;
            // The value sits 8 bytes into an entry, after tag, type and count. Entries already 0
            // don't match, so a correct directory is not written to.
            if (readU16(e, little) == 262 && readU16(e + 8, little) != 0)
                last = k;
        }
        if (last >= 0) {
            const uint8_t zero[2] = {0, 0};
            // The seek is also required by C between a read and a write on one stream. For a
            // directory at 8 and entry 3 the value lies at 8 + 2 + 36 + 8 = 54.
            if (std::fseek(f.get(), long(dir) + 2 + 12L * last + 8, SEEK_SET) != 0 ||
                std::fwrite(zero, 1, 2, f.get()) != 2)
                return;
        }
        dir = readU32(entries.data() + size_t(n) * 12, little);
    }
}

bool VynTIFFPageWriter::writeOnePageTiff(const VynPageBitmap& bitmap, float xRes, float yRes, const QString& path,
                                         int* error)
{
    VynReplaceFile file(path);
    const auto failed = [&] {
        if (error)
            *error = file.error();
        return false;
    };
    if (!file.isOpen())
        return failed();
    TIFF* tif = TIFFFdOpen(file.descriptor(), QFile::encodeName(file.tmpPath()).constData(), "wl");
    if (!tif)
        return failed();
    const int bpp = bitmap.bitsPerPixel();
    const int spp = bitmap.samplesPerPixel();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(bitmap.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(bitmap.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp < 8 ? 1 : 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole page is one strip, which is why the single write of strip 0 below carries all the
    // rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(bitmap.height()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xRes);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, yRes);
    if (bpp < 8) {
        // The rows come inverted (1 is black), which is what white-is-zero declares.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION,
                     bitmap.height() < kG3FromHeight ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        if (spp == 4) {
            const uint16_t extra[1] = {EXTRASAMPLE_UNSPECIFIED};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
        }
    }
    // libtiff writes through the descriptor: its failed write leaves errno behind.
    errno = 0;
    bool ok = TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bitmap.bitmapData()),
                                    tmsize_t(bitmap.byteCount())) >= 0;
    // The flush also writes the directory. TIFFCleanup, unlike TIFFClose, writes nothing, so
    // without this the file would lack its tags.
    ok = ok && TIFFFlush(tif) == 1;
    if (!ok)
        file.noteError(errno);
    TIFFCleanup(tif);  // the descriptor stays open for the checked close
    // The commit runs only after a good write; otherwise the hidden file is removed when file goes
    // out of scope.
    return (ok && file.commit()) || failed();
}

bool VynTIFFPageWriter::writeToTIFF(const VynPageBitmap& bitmap, int bpp, float xRes, float yRes,
                                    const QString& path, int index, bool isLastIndex,
                                    const WriteFilePathAtIndex& writeFilePathAtIndex)
{
    Q_UNUSED(isLastIndex);
    const OutputModelPtr output = mDelegate.curOutputModel();
    if (!output)
        fail("Err_UnknownError");
    bool isFirst = false;
    int fileNumber = 0;
    int pagesInFile = index;  // before this page
    if (output->fileOp_MultiType_TIFF() != OutputModel::Multi_AllPage) {
        // At least 1, so the division is defined. With n = 3, index 7 is not a first page: it
        // belongs to file 2, which already holds 1 page.
        const int n = std::max(1, int(output->multiPageNum_TIFF()));
        isFirst = index % n == 0;
        fileNumber = index / n;
        pagesInFile = index % n;
    } else {
        isFirst = index == 0;
    }

    QString target = isFirst ? path : QString();
    if (target.isEmpty()) {
        target = childImgPathForMultiTiff(index);
        if (target.isEmpty())
            fail("Err_FileCreateFailed");
    }
    int writeError = 0;
    if (!writeOnePageTiff(bitmap, xRes, yRes, target, &writeError))
        failWithCause("Err_FileCreateFailed", writeError);
    // The bpp argument decides only this step; the layout of the written page comes from the
    // bitmap itself.
    if (bpp < 8)
        FixBilevelTiffPhotometricInterpretation(target);
    if (ConvertII(QFile::encodeName(target).constData()) != TiffFunc_NoErr) {
        const int convertError = TiffFuncSystemError();
        if (!isFirst)
            QV_Func::isRemoveFile(target);
        failWithCause("Err_FileCreateFailed", convertError);
    }
    if (isFirst)
        return true;

    // With all pages in one file the number stays 0.
    const QString file = writeFilePathAtIndex ? writeFilePathAtIndex(fileNumber) : QString();
    if (!QV_Func::isExistsFile(file) || !QV_Func::isExistsFile(target)) {
        QV_Func::isRemoveFile(target);
        fail("Err_FileWriteFailed");
    }
    const uint32_t code = ConcatTiff(QFile::encodeName(file).constData(), QFile::encodeName(target).constData());
    const int concatError = TiffFuncSystemError();
    // The child file goes before the result is looked at, so neither throw below leaves it behind.
    QV_Func::isRemoveFile(target);
    // Reports how many pages fitted: if the third page of a file is refused, the exception carries
    // 2.
    if (code == TiffFunc_TooLargeErr)
        throw VynException(QStringLiteral("Err_TIFFAddPage"),
                           QVariantMap{{QString::fromLatin1(kErrInfo_TIFFPagesPerFileKey), std::max(1, pagesInFile)}});
    if (code != TiffFunc_NoErr)
        failWithCause("Err_TIFFAddPage", concatError);
    return true;
}
