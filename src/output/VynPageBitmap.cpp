#include "VynPageBitmap.h"

#include <VynException.h>

#include <limits>
#include <new>

int VynPageBitmap::bytesPerRowByImgSetting(int bitsPerPixel, int width)
{
    return bitsPerPixel >= 8 ? (bitsPerPixel / 8) * width : (width + 7) / 8;
}

VynPageBitmap::VynPageBitmap(int width, int height, int bitsPerPixel)
    : mWidth(width), mHeight(height), mBitsPerPixel(bitsPerPixel < 8 ? 1 : bitsPerPixel), mBytesPerRow(0),
      mSize(width, height)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || width > std::numeric_limits<int>::max() / 8)
        throw VynException(QStringLiteral("Err_MemFullError"));
    mBytesPerRow = bytesPerRowByImgSetting(mBitsPerPixel, width);
    const size_t bytes = static_cast<size_t>(mBytesPerRow) * static_cast<size_t>(height);
    mPixels.reset(new (std::nothrow) uint8_t[bytes]());
    if (!mPixels)
        throw VynException(QStringLiteral("Err_MemFullError"));
}
