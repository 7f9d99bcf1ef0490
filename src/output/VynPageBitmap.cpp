/*
 * Owns the pixel buffer of one page, either allocated here or borrowed from a pool that gets it
 * back on destruction. Both constructors run the same size checks, and only the one without a pool
 * clears the pixels.
 */
#include "VynPageBitmap.h"

#include <VynException.h>

#include <algorithm>
#include <limits>
#include <new>

int VynPageBitmap::bytesPerRowByImgSetting(int bitsPerPixel, int width)
{
    // Ten pixels take 2 bytes at 1 bit, since a started byte counts whole, and 30 bytes at 24
    // bits.
    return bitsPerPixel >= 8 ? (bitsPerPixel / 8) * width : (width + 7) / 8;
}

VynPageBitmap::VynPageBitmap(int width, int height, int bitsPerPixel) : VynPageBitmap(width, height, bitsPerPixel, nullptr)
{
    std::fill_n(mPixels.get(), byteCount(), uint8_t(0));
}

VynPageBitmap::VynPageBitmap(int width, int height, int bitsPerPixel, VynPageBufferPool* pool)
    : mWidth(width), mHeight(height), mBitsPerPixel(bitsPerPixel < 8 ? 1 : bitsPerPixel), mBytesPerRow(0),
      mPool(pool), mSize(width, height)
{
    // The width limit keeps the int row length from overflowing at up to 64 bits per pixel.
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || width > std::numeric_limits<int>::max() / 8)
        throw VynException(QStringLiteral("Err_MemFullError"));
    mBytesPerRow = bytesPerRowByImgSetting(mBitsPerPixel, width);
    const size_t bytes = static_cast<size_t>(mBytesPerRow) * static_cast<size_t>(height);
    if (pool) {
        mPixels = pool->take(bytes, &mCapacity);
    } else {
        mPixels.reset(new (std::nothrow) uint8_t[bytes]);
        mCapacity = bytes;
    }
    if (!mPixels)
        throw VynException(QStringLiteral("Err_MemFullError"));
}

VynPageBitmap::~VynPageBitmap()
{
    if (mPool)
        mPool->give(std::move(mPixels), mCapacity);
}
