// The library's image object and the pixel buffers its steps read and write.
#pragma once

#include "Morvex.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvex {

constexpr int32_t kMaxSide = 65535;
constexpr uint64_t kMaxBytes = uint64_t(1) << 31; // 2 GiB

struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0; // 1, 8 or 24
    size_t bytesPerRow = 0;
};

// Bytes of a row with no padding.
inline size_t packedRowBytes(int32_t bitsPerPixel, int32_t width)
{
    return bitsPerPixel == 1 ? (size_t(width) + 7) / 8 : size_t(width) * size_t(bitsPerPixel / 8);
}

inline bool isKnownDepth(int32_t bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

// A layout of packed rows with the given size and depth.
inline Layout packedLayout(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    return Layout{width, height, bitsPerPixel, packedRowBytes(bitsPerPixel, width)};
}

// Pixels a step reads.
struct PixelsView {
    const uint8_t* data = nullptr;
    Layout layout;

    const uint8_t* row(int32_t y) const { return data + size_t(y) * layout.bytesPerRow; }
};

// Pixels a step makes: packed rows, uninitialised until the step writes them.
class Pixels {
public:
    // Throws MorvexFailure(Morvex_MemErr) when memory is exhausted.
    explicit Pixels(Layout layout);

    const Layout& layout() const { return mLayout; }
    uint8_t* data() { return mData.get(); }
    uint8_t* row(int32_t y) { return mData.get() + size_t(y) * mLayout.bytesPerRow; }
    PixelsView view() const { return PixelsView{mData.get(), mLayout}; }
    std::unique_ptr<uint8_t[]> take() { return std::move(mData); }

private:
    Layout mLayout;
    std::unique_ptr<uint8_t[]> mData;
};

// The image object: the caller's pixels, or pixels it owns.
class MorvexBitmap : public MorvexImage {
public:
    MorvexBitmap(const Layout& layout, unsigned char* pixels) : mLayout(layout), mPixels(pixels) {}
    MorvexBitmap(const Layout& layout, std::unique_ptr<uint8_t[]> owned)
        : mLayout(layout), mPixels(owned.get()), mOwned(std::move(owned))
    {
    }

    int32_t release() override;
    int32_t width() const override { return mLayout.width; }
    int32_t height() const override { return mLayout.height; }
    int32_t bytesPerRow() const override { return int32_t(mLayout.bytesPerRow); }
    int32_t bitsPerPixel() const override { return mLayout.bitsPerPixel; }
    unsigned char* pixelData() const override { return mPixels; }

private:
    Layout mLayout;
    unsigned char* mPixels;
    std::unique_ptr<uint8_t[]> mOwned;
};

// The first failing check of a layout: its sides, depth, row bytes and total size.
int32_t checkLayout(const Layout& layout);

} // namespace morvex
