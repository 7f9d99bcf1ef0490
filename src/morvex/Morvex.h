// The image-processing library of page editing: bitmaps described by a JSON text are scaled,
// made lighter or darker, turned grey or black and white, straightened and trimmed, or turned.
#pragma once

#include <cstdint>
#include <memory>

// Results of both calls. Nothing else is ever thrown or answered.
enum : int32_t {
    Morvex_NoErr = 0,
    Morvex_ParamErr = 1,   // a null pointer, a flag word other than 0
    Morvex_DescErr = 2,    // the image description is not a JSON object of the known keys and values
    Morvex_CommandErr = 3, // the command text: no JSON, an unknown item or key, a missing or out-of-range value
    Morvex_LayoutErr = 4,  // an item that does not apply to the image's pixels (Brightness on 1 bit)
    Morvex_SizeErr = 5,    // an image, given or made, over 65535 pixels a side or over 2 GiB
    Morvex_MemErr = 6,     // memory exhausted
};

// Pixel layouts, by bits per pixel: 1 (8 pixels a byte, first pixel in the most significant bit,
// 1 is white), 8 (grey, 0 is black), 24 (red, green, blue). Rows follow each other bytesPerRow apart.
class MorvexImage {
public:
    // Wraps pixels described by a MorvexImageDesc text
    // {"width":w,"height":h,"sync":bytesPerRow,"bpp":b,"xdpi":72,"ydpi":72,"metric":"minblack"}
    // without copying them: they must stay in place, unchanged, until the image is released.
    // Sizes are pixels. 0 and the image, else a result code and a null image.
    static int32_t newMorvexImage(MorvexImage** image, unsigned char* pixels, const char* description);

    // Frees the object (and the pixels it owns); answers 0.
    virtual int32_t release() = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t bytesPerRow() const = 0;
    virtual int32_t bitsPerPixel() const = 0;
    virtual unsigned char* pixelData() const = 0;

protected:
    virtual ~MorvexImage() = default;
};

// Runs the items of a MorvexCommand text on the image, in the order of the text, and answers 0
// and a new image that owns its pixels (rows without padding); the given image is not changed.
// On any failure: a result code, a null result, and nothing done. flags must be 0.
// Items: "ResCon" {width, height, xdpi, ydpi}, "Brightness" {brightness, contrast},
// "CvtColor" {type: 1}, "Binarize" {whitezero: false},
// "Straighten" {degree, trim_top, trim_bottom, trim_left, trim_right}, "Rotate" {rotate}.
// Calls on different images may run at the same time; each call uses the cores by itself.
int32_t Morvex_ImageProcess(MorvexImage* image, MorvexImage** result, const char* command,
                            unsigned long flags);

// Releases a library image when its owner goes.
struct MorvexImageReleaser {
    void operator()(MorvexImage* image) const noexcept
    {
        if (image)
            image->release();
    }
};
using MorvexImagePtr = std::unique_ptr<MorvexImage, MorvexImageReleaser>;
