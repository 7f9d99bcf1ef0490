// Writes a page as a JPEG file (libjpeg-turbo, quality from the output's compression
// level) or a PNG file (libpng), each carrying the page's resolution.
#pragma once

#include "VynPageBitmap.h"

#include <QString>

class VynImagePageWriter {
public:
    VynImagePageWriter() = delete;

    // Throws "Err_JPEGInvalidParam" for a bilevel page, before any file is made, and
    // "Err_JPEGNotCreate" when the file cannot be written.
    static bool writeToJPEG(const VynPageBitmap& bitmap, float compressionFactor, float xRes, float yRes,
                            const QString& path);
    // Throws "Err_FileCreateFailed" when the file cannot be written. Bilevel rows are
    // written as they come (1 is white).
    static bool writeToPNG(const VynPageBitmap& bitmap, float xRes, float yRes, const QString& path);

    // The encoder's quality for a compression factor (1.0 = least compression).
    static int jpegQuality(float compressionFactor);
};
