// Small bitmaps for the image library's tests, and the texts the application sends it.
#pragma once

#include "Morvex.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace morvextest {

inline size_t packedRowBytes(int bpp, int width)
{
    return bpp == 1 ? (size_t(width) + 7) / 8 : size_t(width) * size_t(bpp / 8);
}

// Pixels as the caller holds them, rows sync bytes apart (padding filled with junk, so that a
// step reading it shows).
struct Bitmap {
    int width = 0;
    int height = 0;
    int bpp = 0;
    size_t sync = 0;
    std::vector<uint8_t> bytes;

    Bitmap() = default;
    Bitmap(int w, int h, int b, size_t padding = 0)
        : width(w), height(h), bpp(b), sync(packedRowBytes(b, w) + padding),
          bytes(sync * size_t(h), 0)
    {
        for (int y = 0; y < h; ++y)
            for (size_t i = packedRowBytes(b, w); i < sync; ++i)
                bytes[size_t(y) * sync + i] = 0xA5;
        if (b == 1 && w % 8)
            for (int y = 0; y < h; ++y)
                row(y)[packedRowBytes(b, w) - 1] = uint8_t(0xFF >> (w % 8)); // junk past the width
    }

    uint8_t* row(int y) { return bytes.data() + size_t(y) * sync; }
    const uint8_t* row(int y) const { return bytes.data() + size_t(y) * sync; }

    // Grey value, or 0/255 for a bilevel pixel; channel c of a colour pixel.
    int at(int x, int y, int c = 0) const
    {
        if (bpp == 1)
            return (row(y)[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        return row(y)[size_t(x) * size_t(bpp / 8) + size_t(c)];
    }
    void set(int x, int y, int value, int c = 0)
    {
        if (bpp == 1) {
            uint8_t& byte = row(y)[x / 8];
            const uint8_t bit = uint8_t(0x80 >> (x % 8));
            byte = value >= 128 ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
        } else {
            row(y)[size_t(x) * size_t(bpp / 8) + size_t(c)] = uint8_t(value);
        }
    }
    void setPixel(int x, int y, int r, int g, int b)
    {
        if (bpp == 24) {
            set(x, y, r, 0);
            set(x, y, g, 1);
            set(x, y, b, 2);
        } else {
            set(x, y, r);
        }
    }
    int channels() const { return bpp == 24 ? 3 : 1; }
    void fill(int value)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels(); ++c)
                    set(x, y, value, c);
    }

    // The pixels only, without padding: equal for equal images.
    bool samePixels(const Bitmap& other) const
    {
        if (width != other.width || height != other.height || bpp != other.bpp)
            return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels(); ++c)
                    if (at(x, y, c) != other.at(x, y, c))
                        return false;
        return true;
    }
};

// The MorvexImageDesc text as the application builds it.
inline QByteArray descriptionText(const Bitmap& b)
{
    char text[200];
    std::snprintf(text, sizeof text, "{\"width\":%ld,\"height\":%ld,\"sync\":%ld,\"bpp\":%d,\"xdpi\":%d,\"ydpi\":%d,\"metric\":\"minblack\"}",
                  long(b.width), long(b.height), long(b.sync), b.bpp, 72, 72);
    return QByteArray(text);
}

inline MorvexImagePtr wrap(Bitmap& b)
{
    MorvexImage* image = nullptr;
    if (MorvexImage::newMorvexImage(&image, b.bytes.data(), descriptionText(b).constData()) != Morvex_NoErr)
        return nullptr;
    return MorvexImagePtr(image);
}

// A result image copied back into a bitmap (its own rows), for comparing.
inline Bitmap copyOf(const MorvexImage& image)
{
    Bitmap b;
    b.width = image.width();
    b.height = image.height();
    b.bpp = image.bitsPerPixel();
    b.sync = size_t(image.bytesPerRow());
    b.bytes.assign(image.pixelData(), image.pixelData() + b.sync * size_t(b.height));
    return b;
}

struct Outcome {
    int32_t code = -1;
    Bitmap image;
    bool resultNullOnFailure = true;
};

// Runs one command on a bitmap: the result code and, when 0, the resulting pixels.
inline Outcome run(Bitmap& b, const char* command)
{
    Outcome o;
    MorvexImagePtr in = wrap(b);
    if (!in)
        return o;
    MorvexImage* out = reinterpret_cast<MorvexImage*>(uintptr_t(1));
    o.code = Morvex_ImageProcess(in.get(), &out, command, 0);
    if (o.code == Morvex_NoErr && out) {
        o.image = copyOf(*out);
        out->release();
    } else if (o.code != Morvex_NoErr) {
        o.resultNullOnFailure = out == nullptr;
    }
    return o;
}

// The command texts the application sends, with its own formats.
inline QByteArray brightnessText(int brightness, int contrast, bool grey, bool blackAndWhite)
{
    char text[100];
    std::snprintf(text, sizeof text, "\"Brightness\":{\"brightness\":%d,\"contrast\":%d}", brightness, contrast);
    QByteArray command = "{" + QByteArray(text);
    if (grey)
        command += ",\"CvtColor\":{\"type\":1}";
    if (blackAndWhite)
        command += ",\"Binarize\":{\"whitezero\":false}";
    return command + "}";
}

inline QByteArray straightenText(double degree, int top, int bottom, int left, int right)
{
    char text[200];
    std::snprintf(text, sizeof text, "{\"Straighten\":{\"degree\":%f,\"trim_top\":%d,\"trim_bottom\":%d,\"trim_left\":%d,\"trim_right\":%d}}",
                  degree, top, bottom, left, right);
    return QByteArray(text);
}

inline QByteArray rotateText(int rotate)
{
    return "{\"Rotate\":{\"rotate\":" + QByteArray::number(rotate) + "}}";
}

inline QByteArray resConText(int width, int height)
{
    char text[100];
    std::snprintf(text, sizeof text, "{\"ResCon\":{\"width\":%d,\"height\":%d,\"xdpi\":%d,\"ydpi\":%d}}", width, height, 72, 72);
    return QByteArray(text);
}

} // namespace morvextest
