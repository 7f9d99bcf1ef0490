// Loads a scanned page into a bitmap for the page writers (the edited page file when the
// page has one, else its raw rows) and prepares its pixels for the output format.
#pragma once

#include "VynPageBitmap.h"

#include <ImageInfoModel.h>

#include <QString>

#include <memory>
#include <optional>

class VynPageLoader {
public:
    VynPageLoader() = delete;

    struct Geometry {
        int bpp = 0;
        int width = 0;
        int height = 0;
        float xRes = 0.0f;
        float yRes = 0.0f;
    };

    // The page's bitmap with its geometry. Throws "NoErr_OnlyThrow" without a record or
    // when neither an edited file nor the raw file exists, "Err_FileDecodeFailed" for a
    // raw file that cannot be read or holds no byte (naming its folder and the cause), or a
    // depth the writers do not take, the same for an edited file its disk cannot give
    // back, "Err_MemFullError" when the bitmap cannot be had or the edited file cannot be
    // decoded.
    // Rows a short raw file does not cover are zero. pool, when given, lends the buffer.
    // With prepareForFormat the bitmap comes back prepared for that FileFormatType, as
    // reversalImageBW and conversionRGBToBGRImage would leave it (a raw page while read).
    static std::unique_ptr<VynPageBitmap> imageRepByImageInfoModel(const ImageInfoModel* page, Geometry* geometry,
                                                                   VynPageBufferPool* pool = nullptr,
                                                                   std::optional<qint32> prepareForFormat = {});

    // An image file (TIFF, as page editing writes it) as a bitmap: bilevel with 1 for
    // white, grey with 0 for black, RGB, or RGB with a fourth byte; none when unreadable.
    static std::unique_ptr<VynPageBitmap> bitmapFromTiffFile(const QString& path);

    // Bilevel pages for PDF (0) and TIFF (1): every byte of the rows complemented, so that
    // 1 is black. Others untouched.
    static void reversalImageBW(VynPageBitmap& bitmap, int bpp, int width, int height, qint32 fileFormatType);
    // 24-bit pages for PDF: red and blue change places in every pixel.
    static void conversionRGBToBGRImage(VynPageBitmap& bitmap, int bpp, int width, int height,
                                        qint32 fileFormatType);
};
