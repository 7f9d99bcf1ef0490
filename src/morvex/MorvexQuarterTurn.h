// Quarter and half turns, pixel for pixel.
#pragma once

#include "MorvexBitmap.h"

namespace morvex {

// Turns the image clockwise by 90, 180 or 270 degrees; the depth stays.
Pixels turnImage(const PixelsView& in, int32_t clockwiseDegrees);

} // namespace morvex
