/*
 * Allocates the pixel buffers that steps fill, destroys image objects on release, and checks a
 * layout's numbers.
 */
#include "MorvexBitmap.h"

#include "MorvexFailure.h"

#include <algorithm>
#include <limits>
#include <new>

namespace morvex {

Pixels::Pixels(Layout layout) : mLayout(layout)
{
    // Left uninitialised: every step writes each byte of its rows, on the threads that read them next.
    mData.reset(new (std::nothrow) uint8_t[std::max<size_t>(1, layout.bytesPerRow * size_t(layout.height))]);
    if (!mData)
        throw MorvexFailure(Morvex_MemErr);
}

int32_t MorvexBitmap::release()
{
    // The object must come from new and may not be touched after this; owned pixels go with it, a
    // caller's pixels stay.
    delete this;
    return 0;
}

int32_t checkLayout(const Layout& layout)
{
    if (layout.width <= 0 || layout.height <= 0 || !isKnownDepth(layout.bitsPerPixel))
        return Morvex_DescErr;
    if (layout.width > kMaxSide || layout.height > kMaxSide)
        return Morvex_SizeErr;
    if (layout.bytesPerRow < packedRowBytes(layout.bitsPerPixel, layout.width))
        return Morvex_DescErr;
    // bytesPerRow() answers an int32_t, so the row bytes must fit one.
    if (layout.bytesPerRow > size_t(std::numeric_limits<int32_t>::max())
        || uint64_t(layout.bytesPerRow) * uint64_t(layout.height) > kMaxBytes)
        return Morvex_SizeErr;
    return Morvex_NoErr;
}

} // namespace morvex
