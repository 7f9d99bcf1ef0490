#include "JpegEncoder.h"

#include "DlbnFailure.h"
#include "ParallelFor.h"
#include "dlbn.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace dlbn {
namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void keepQuiet(j_common_ptr) {}

// A growing malloc buffer, so that a failure half-way leaves one block to free and nothing
// that libjpeg itself may have freed.
struct MemoryDestination {
    jpeg_destination_mgr manager;
    unsigned char* buffer;
    size_t capacity;
    size_t size;
};

void initDestination(j_compress_ptr info)
{
    auto* d = reinterpret_cast<MemoryDestination*>(info->dest);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = d->capacity;
}

boolean growDestination(j_compress_ptr info)
{
    auto* d = reinterpret_cast<MemoryDestination*>(info->dest);
    const size_t larger = d->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(d->buffer, larger));
    if (!grown)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    d->buffer = grown;
    d->manager.next_output_byte = grown + d->capacity;
    d->manager.free_in_buffer = larger - d->capacity;
    d->capacity = larger;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    auto* d = reinterpret_cast<MemoryDestination*>(info->dest);
    d->size = d->capacity - d->manager.free_in_buffer;
}

struct Malloced {
    void operator()(unsigned char* p) const { std::free(p); }
};
using JpegBytes = std::unique_ptr<unsigned char, Malloced>;

struct Layout {
    J_COLOR_SPACE space;
    int components;
};

Layout layoutOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey:
        return {JCS_GRAYSCALE, 1};
    case PixelLayout::BlueGreenRed:
        return {JCS_EXT_BGR, 3};
    case PixelLayout::RedGreenBlueUnused:
        return {JCS_EXT_RGBX, 4};
    }
    return {JCS_GRAYSCALE, 1};
}

// Kept free of C++ objects with destructors, because a libjpeg error leaves by longjmp.
bool encodeRows(const uint8_t* pixels, int width, int height, int bytesPerRow, Layout layout,
                int quality, bool optimizeCoding, unsigned char** bytes, size_t* size)
{
    jpeg_compress_struct info;
    ErrorJump error;
    MemoryDestination destination;
    destination.capacity = static_cast<size_t>(width) * static_cast<size_t>(height)
            * static_cast<size_t>(layout.components) / 8 + 65536;
    destination.size = 0;
    destination.buffer = static_cast<unsigned char*>(std::malloc(destination.capacity));
    if (!destination.buffer)
        throw std::bad_alloc();
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = growDestination;
    destination.manager.term_destination = termDestination;

    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOnError;
    error.manager.output_message = keepQuiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(destination.buffer);
        // Short memory is said as such, not as a page that cannot be encoded.
        if (error.manager.msg_code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &destination.manager;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = layout.components;
    info.in_color_space = layout.space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = optimizeCoding ? TRUE : FALSE;
    // The PDF image dictionary says all that the JFIF marker would.
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    JSAMPROW rows[16];
    while (info.next_scanline < info.image_height) {
        const JDIMENSION first = info.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, info.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(pixels + static_cast<size_t>(first + i) * bytesPerRow);
        jpeg_write_scanlines(&info, rows, count);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    *bytes = destination.buffer;
    *size = destination.size;
    return true;
}

JpegBytes encodeOrFail(const uint8_t* pixels, int width, int height, int bytesPerRow,
                       Layout layout, int quality, bool optimizeCoding, size_t& size)
{
    unsigned char* bytes = nullptr;
    if (!encodeRows(pixels, width, height, bytesPerRow, layout, quality, optimizeCoding, &bytes,
                    &size))
        throw DlbnFailure(DLBN_ERR_ENCODE);
    return JpegBytes(bytes);
}

int read16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

// Offset of the first byte after the start-of-scan header; patches the frame height to
// fullHeight when asked. Throws when the stream is not the one libjpeg writes.
size_t scanDataStart(unsigned char* data, size_t size, int fullHeight)
{
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            break;
        const int marker = data[pos + 1];
        const size_t length = static_cast<size_t>(read16(data + pos + 2));
        if (pos + 2 + length > size)
            break;
        if (marker == 0xC0 && fullHeight > 0 && length >= 7) {
            data[pos + 5] = static_cast<unsigned char>(fullHeight >> 8);
            data[pos + 6] = static_cast<unsigned char>(fullHeight & 0xFF);
        }
        if (marker == 0xDA)
            return pos + 2 + length;
        pos += 2 + length;
    }
    throw DlbnFailure(DLBN_ERR_ENCODE);
}

} // namespace

std::vector<uint8_t> JpegEncoder::encode(const uint8_t* pixels, int width, int height,
                                         int bytesPerRow, PixelLayout pixelLayout, int quality,
                                         bool optimizeCoding)
{
    const Layout layout = layoutOf(pixelLayout);
    // Restart intervals of whole MCU rows (16 pixel rows with 2x2 chroma, 8 for grey), 16 MCU
    // rows each: enough bands for the cores of a desktop, few markers. An interval counts at
    // most 65535 MCUs.
    const int mcuSize = layout.components == 1 ? 8 : 16;
    const int mcusPerRow = (width + mcuSize - 1) / mcuSize;
    const int rowsPerInterval = std::min(16, 65535 / std::max(1, mcusPerRow));
    const int bandHeight = rowsPerInterval * mcuSize;
    const int bands = bandHeight > 0 ? (height + bandHeight - 1) / bandHeight : 1;

    // Banding does not depend on the number of cores, so the same page gives the same bytes.
    if (optimizeCoding || bands <= 1) {
        size_t size = 0;
        JpegBytes bytes = encodeOrFail(pixels, width, height, bytesPerRow, layout, quality,
                                       optimizeCoding, size);
        return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
    }

    struct Band {
        JpegBytes bytes;
        size_t size = 0;
        size_t dataStart = 0;
    };
    std::vector<Band> parts(static_cast<size_t>(bands));
    parallelFor(bands, [&](int b) {
        const int firstRow = b * bandHeight;
        const int rows = std::min(bandHeight, height - firstRow);
        Band& part = parts[static_cast<size_t>(b)];
        part.bytes = encodeOrFail(pixels + static_cast<size_t>(firstRow) * bytesPerRow, width,
                                  rows, bytesPerRow, layout, quality, false, part.size);
        if (part.size < 4 || part.bytes.get()[part.size - 2] != 0xFF
                || part.bytes.get()[part.size - 1] != 0xD9)
            throw DlbnFailure(DLBN_ERR_ENCODE);
        part.dataStart = scanDataStart(part.bytes.get(), part.size, b == 0 ? height : 0);
    });

    // Header of the first band up to its scan header, with the full height and a restart
    // interval; then every band's entropy data, a restart marker between two bands.
    const Band& first = parts.front();
    size_t sosStart = 0;
    {
        size_t pos = 2;
        while (pos < first.dataStart) {
            if (first.bytes.get()[pos + 1] == 0xDA) {
                sosStart = pos;
                break;
            }
            pos += 2 + static_cast<size_t>(read16(first.bytes.get() + pos + 2));
        }
        if (sosStart == 0)
            throw DlbnFailure(DLBN_ERR_ENCODE);
    }
    size_t total = first.dataStart + 6 + 2;
    for (const Band& part : parts)
        total += part.size - 2 - part.dataStart + 2;
    std::vector<uint8_t> out;
    out.reserve(total);
    const unsigned char* head = first.bytes.get();
    out.insert(out.end(), head, head + sosStart);
    const int interval = mcusPerRow * rowsPerInterval;
    const uint8_t restart[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8),
                                static_cast<uint8_t>(interval & 0xFF)};
    out.insert(out.end(), restart, restart + 6);
    out.insert(out.end(), head + sosStart, head + first.dataStart);
    for (size_t b = 0; b < parts.size(); ++b) {
        if (b > 0) {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(0xD0 + (b - 1) % 8));
        }
        const unsigned char* data = parts[b].bytes.get();
        out.insert(out.end(), data + parts[b].dataStart, data + parts[b].size - 2);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace dlbn
