// Writes pages into TIFF files: each page is encoded as a one-page little-endian TIFF
// (bilevel pages CCITT G4, or G3 from 10001 rows; others uncompressed) and further pages
// of a file are appended to it by relinking the image directories (libtifffunc).
#pragma once

#include "VynOutputDelegate.h"
#include "VynPageBitmap.h"

#include <QString>

#include <functional>

class VynTIFFPageWriter {
public:
    // The written file of the current output at a position, or none.
    using WriteFilePathAtIndex = std::function<QString(int)>;

    explicit VynTIFFPageWriter(VynOutputDelegate& delegate);

    // One page; path only on the first page of a file. Throws the ErrorKey of the step.
    bool writeToTIFF(const VynPageBitmap& bitmap, int bpp, float xRes, float yRes, const QString& path, int index,
                     bool isLastIndex, const WriteFilePathAtIndex& writeFilePathAtIndex);

    // "childImg_<index>.tiff" in the temporary tree's Multi folder; none without the folder.
    static QString childImgPathForMultiTiff(int index);
    // Makes every image directory declare PhotometricInterpretation 0 (white is zero).
    static void FixBilevelTiffPhotometricInterpretation(const QString& path);
    // The page as a one-page TIFF at path, written under a hidden name first. On failure
    // error (when given) holds the errno of the write that failed, or 0 when none is known.
    static bool writeOnePageTiff(const VynPageBitmap& bitmap, float xRes, float yRes, const QString& path,
                                 int* error = nullptr);

    static constexpr int kG3FromHeight = 10001;
    // "Err_TIFFAddPage" for a file that would pass the 4 GiB that 32-bit TIFF offsets reach
    // carries under this key the pages the file holds: a new file every that many pages
    // would have taken the page.
    static constexpr char kErrInfo_TIFFPagesPerFileKey[] = "ErrInfo_TIFFPagesPerFileKey";

private:
    VynOutputDelegate& mDelegate;
};
