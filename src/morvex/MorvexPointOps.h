// Steps that change each pixel on its own: brightness and contrast, grey, black and white.
#pragma once

#include "MorvexBitmap.h"

#include <array>
#include <cstdint>

namespace morvex {

// The 256 output values of one sample for brightness b and contrast c, both -100 to 100.
std::array<uint8_t, 256> brightnessTable(int32_t brightness, int32_t contrast);

// Every sample through the table; grey and colour only.
Pixels applyBrightness(const PixelsView& in, int32_t brightness, int32_t contrast);
// 8-bit grey: colour by (299 R + 587 G + 114 B + 500) / 1000, bilevel as 0 and 255.
Pixels convertToGrey(const PixelsView& in);
// 1 bit: white where the grey value is 128 or more.
Pixels binarize(const PixelsView& in);

} // namespace morvex
