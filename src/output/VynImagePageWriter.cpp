/*
 * Encodes a page bitmap to JPEG or PNG through the C libraries and raises a failure as an
 * exception. Both public writers open a VynReplaceFile, encode into its stream and commit only if
 * the encoder succeeded. Inside the encoders the libraries report errors by longjmp back to a
 * cleanup branch that answers false; encodeInto then saves the errno of a failed write, and
 * failWriting turns it into the cause sent with the error key.
 */
#include "VynImagePageWriter.h"

#include "VynReplaceFile.h"

#include <ErrorDetail.h>
#include <VynException.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace {

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

// The file could not be written: the message says why, when the system told.
[[noreturn]] void failWriting(const char* errorKey, const VynReplaceFile& file)
{
    throw VynException(QString::fromLatin1(errorKey),
                       errordetail::info(QString(), errordetail::causeOfErrno(file.error())));
}

// Encodes into the file's stream; a write the stream saw fail leaves its errno with the file.
template <typename Encode>
bool encodeInto(VynReplaceFile& file, Encode encode)
{
    FILE* out = file.isOpen() ? file.stream() : nullptr;
    if (!out)
        return false;
    // Cleared so that a value left by an earlier call is not taken for the cause of this failure.
    errno = 0;
    if (encode(out))
        return true;
    if (std::ferror(out))
        file.noteError(errno);
    return false;
}

// mgr must stay the first member: jpegErrorExit gets a pointer to it and casts that back to
// JpegError to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    // libjpeg's error_exit must not return, and its default would end the process.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

uint16_t densityOf(float dpi)
{
    // The JPEG density fields hold 16 bits; 299.7 becomes 300, and a resolution that rounds to 0
    // is raised to 1.
    return static_cast<uint16_t>(std::clamp(std::lround(dpi), 1L, 65535L));
}

// Kept apart from C++ objects with destructors: longjmp must not skip any.
bool encodeJpeg(const VynPageBitmap& bitmap, int quality, float xRes, float yRes, FILE* out)
{
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(bitmap.width());
    c.image_height = JDIMENSION(bitmap.height());
    switch (bitmap.bitsPerPixel()) {
    case 8:
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
        break;
    case 32:
        c.input_components = 4;
        // The fourth byte of each pixel is padding, which this libjpeg-turbo colour space skips.
        c.in_color_space = JCS_EXT_RGBX;
        break;
    default:
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        break;
    }
    // The defaults depend on in_color_space and overwrite quality and density, so this call comes
    // after the one and before the others.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 1;  // dots per inch
    c.X_density = densityOf(xRes);
    c.Y_density = densityOf(yRes);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.row(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

void pngErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

bool encodePng(const VynPageBitmap& bitmap, float xRes, float yRes, FILE* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorExit, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // info may still be null here, which png_destroy_write_struct accepts.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    const int bpp = bitmap.bitsPerPixel();
    const int colour = bpp >= 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, png_uint_32(bitmap.width()), png_uint_32(bitmap.height()), bpp < 8 ? 1 : 8, colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Dots per inch as pixels per metre, rounded.
    png_set_pHYs(png, info, png_uint_32(std::lround(xRes / 0.0254)), png_uint_32(std::lround(yRes / 0.0254)),
                 PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Set after png_write_info, since the header describes three channels and the filler concerns
    // only the rows handed in.
    if (bpp == 32)
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // the fourth byte is not written
    for (int y = 0; y < bitmap.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(bitmap.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int VynImagePageWriter::jpegQuality(float compressionFactor)
{
    // A factor of 0.75 gives 75, 0 is raised to 1, and 1.5 is held to 100.
    return std::clamp(int(std::lround(compressionFactor * 100.0f)), 1, 100);
}

bool VynImagePageWriter::writeToJPEG(const VynPageBitmap& bitmap, float compressionFactor, float xRes, float yRes,
                                     const QString& path)
{
    // The encoder's default case would read such a row as three bytes per pixel and run past its
    // end.
    if (bitmap.bitsPerPixel() < 8)
        fail("Err_JPEGInvalidParam");
    VynReplaceFile file(path);
    const int quality = jpegQuality(compressionFactor);
    if (!encodeInto(file, [&](FILE* out) { return encodeJpeg(bitmap, quality, xRes, yRes, out); }) || !file.commit())
        failWriting("Err_JPEGNotCreate", file);
    return true;
}

bool VynImagePageWriter::writeToPNG(const VynPageBitmap& bitmap, float xRes, float yRes, const QString& path)
{
    VynReplaceFile file(path);
    if (!encodeInto(file, [&](FILE* out) { return encodePng(bitmap, xRes, yRes, out); }) || !file.commit())
        failWriting("Err_FileCreateFailed", file);
    return true;
}
