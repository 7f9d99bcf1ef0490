#include "VynPageLoader.h"

#include <OutputModel.h>
#include <QV_Func.h>
#include <VynException.h>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include <tiffio.h>

namespace {

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

// Depths a raw page may have: bilevel, grey, RGB, RGB with an unused fourth byte.
bool isWritableDepth(int bpp)
{
    return bpp >= 1 && (bpp < 8 || bpp == 8 || bpp == 24 || bpp == 32);
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

void invert(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// Pages whose layout the scanline reader does not take go through libtiff's RGBA reader.
std::unique_ptr<VynPageBitmap> rgbFromAnyTiff(TIFF* tif, uint32_t w, uint32_t h)
{
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
        return nullptr;
    auto bitmap = std::make_unique<VynPageBitmap>(int(w), int(h), 24);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap->row(int(y));
        const uint32_t* in = raster.data() + static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            out[3 * x] = uint8_t(TIFFGetR(in[x]));
            out[3 * x + 1] = uint8_t(TIFFGetG(in[x]));
            out[3 * x + 2] = uint8_t(TIFFGetB(in[x]));
        }
    }
    return bitmap;
}

}  // namespace

std::unique_ptr<VynPageBitmap> VynPageLoader::bitmapFromTiffFile(const QString& path)
{
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    if (!tif)
        return nullptr;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0 || w > 0x7FFFFFF || h > 0x7FFFFFF)
        return nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;  // the TIFF default for bilevel and grey

    int depth = 0;
    if (planar == PLANARCONFIG_CONTIG && bps == 1 && spp == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        depth = 1;
    else if (planar == PLANARCONFIG_CONTIG && bps == 8 && spp == 1 &&
             (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        depth = 8;
    else if (planar == PLANARCONFIG_CONTIG && bps == 8 && (spp == 3 || spp == 4) && photometric == PHOTOMETRIC_RGB)
        depth = 8 * spp;

    try {
        if (depth == 0)
            return rgbFromAnyTiff(tif.get(), w, h);
        auto bitmap = std::make_unique<VynPageBitmap>(int(w), int(h), depth);
        if (TIFFScanlineSize(tif.get()) > bitmap->bytesPerRow())
            return nullptr;
        for (uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(tif.get(), bitmap->row(int(y)), y, 0) < 0)
                return nullptr;
        // The writers take bilevel pages white-is-one and grey pages black-is-zero.
        if (depth <= 8 && photometric == PHOTOMETRIC_MINISWHITE)
            invert(bitmap->bitmapData(), bitmap->byteCount());
        return bitmap;
    } catch (const VynException&) {
        return nullptr;
    }
}

std::unique_ptr<VynPageBitmap> VynPageLoader::imageRepByImageInfoModel(const ImageInfoModel* page,
                                                                       Geometry* geometry)
{
    Geometry g;
    if (page) {
        const QString edited = page->imgInfo_DstImagePath();
        if (QV_Func::isExistsFile(edited)) {
            std::unique_ptr<VynPageBitmap> bitmap = bitmapFromTiffFile(edited);
            if (!bitmap)
                fail("Err_MemFullError");
            // The edited file carries its own geometry; the resolution stays the scan's.
            g.bpp = bitmap->bitsPerPixel();
            g.width = bitmap->width();
            g.height = bitmap->height();
            g.xRes = page->imgInfo_XRes();
            g.yRes = page->imgInfo_YRes();
            if (geometry)
                *geometry = g;
            return bitmap;
        }
    }
    const QString raw = page ? page->imgInfo_TmpImagePath() : QString();
    if (!page || !QV_Func::isExistsFile(raw))
        fail(VynException::kOnlyThrow);
    g.bpp = page->imgInfo_bpp();
    g.width = page->imgInfo_Width();
    g.height = page->imgInfo_Height();
    g.xRes = page->imgInfo_XRes();
    g.yRes = page->imgInfo_YRes();
    if (!isWritableDepth(g.bpp))
        fail("Err_FileDecodeFailed");

    auto bitmap = std::make_unique<VynPageBitmap>(g.width, g.height, g.bpp);
    FILE* f = std::fopen(QFile::encodeName(raw).constData(), "rb");
    if (!f)
        fail("Err_FileDecodeFailed");
    const size_t got = std::fread(bitmap->bitmapData(), 1, bitmap->byteCount(), f);
    std::fclose(f);
    if (got == 0)
        fail("Err_FileDecodeFailed");
    if (geometry)
        *geometry = g;
    return bitmap;
}

void VynPageLoader::reversalImageBW(VynPageBitmap& bitmap, int bpp, int width, int height, qint32 fileFormatType)
{
    if (bpp > 7 || (fileFormatType != OutputModel::FileFormat_PDF && fileFormatType != OutputModel::FileFormat_TIFF))
        return;
    const size_t rows = static_cast<size_t>(std::max(0, height));
    const size_t bytes = static_cast<size_t>(std::max(0, VynPageBitmap::bytesPerRowByImgSetting(bpp, width))) * rows;
    invert(bitmap.bitmapData(), std::min(bytes, bitmap.byteCount()));
}

void VynPageLoader::conversionRGBToBGRImage(VynPageBitmap& bitmap, int bpp, int width, int height,
                                            qint32 fileFormatType)
{
    if (fileFormatType != OutputModel::FileFormat_PDF || bpp != 24)
        return;
    const int rowBytes = VynPageBitmap::bytesPerRowByImgSetting(bpp, width);
    if (rowBytes > bitmap.bytesPerRow() || height > bitmap.height())
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = bitmap.row(y);
        for (int x = 0; x < width; ++x, p += 3)
            std::swap(p[0], p[2]);
    }
}
