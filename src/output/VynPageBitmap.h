// One page in memory as the page writers take it: rows of bytesPerRow bytes from the top,
// 1 bit per pixel (first pixel in the high bit), 8-bit grey, or 3 or 4 bytes per pixel.
#pragma once

#include "VynPageBufferPool.h"

#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <memory>

class VynPageBitmap {
public:
    // A zero-filled buffer for a w x h page of bitsPerPixel (below 8: one bit per pixel).
    // Throws "Err_MemFullError" when the buffer cannot be had or the size makes no sense.
    VynPageBitmap(int width, int height, int bitsPerPixel);
    // The same with a buffer from pool, which gets it back; its contents are undefined.
    VynPageBitmap(int width, int height, int bitsPerPixel, VynPageBufferPool* pool);
    ~VynPageBitmap();
    VynPageBitmap(const VynPageBitmap&) = delete;
    VynPageBitmap& operator=(const VynPageBitmap&) = delete;

    // The row length of the page layout: (w + 7) / 8 below 8 bits, else bpp / 8 * w.
    static int bytesPerRowByImgSetting(int bitsPerPixel, int width);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // 1 for every depth below 8.
    int bitsPerPixel() const { return mBitsPerPixel; }
    int samplesPerPixel() const { return mBitsPerPixel < 8 ? 1 : mBitsPerPixel / 8; }
    int bytesPerRow() const { return mBytesPerRow; }
    size_t byteCount() const { return static_cast<size_t>(mBytesPerRow) * static_cast<size_t>(mHeight); }
    uint8_t* bitmapData() { return mPixels.get(); }
    const uint8_t* bitmapData() const { return mPixels.get(); }
    uint8_t* row(int y) { return mPixels.get() + static_cast<size_t>(y) * static_cast<size_t>(mBytesPerRow); }
    const uint8_t* row(int y) const
    {
        return mPixels.get() + static_cast<size_t>(y) * static_cast<size_t>(mBytesPerRow);
    }

    // The size in points (1/72 inch) the page is drawn at.
    QSizeF size() const { return mSize; }
    void setSize(const QSizeF& size) { mSize = size; }

private:
    int mWidth;
    int mHeight;
    int mBitsPerPixel;
    int mBytesPerRow;
    std::unique_ptr<uint8_t[]> mPixels;
    size_t mCapacity = 0;
    VynPageBufferPool* mPool = nullptr;
    QSizeF mSize;
};
