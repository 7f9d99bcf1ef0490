// Straighten: a turn by any angle about the centre, on the same canvas, then the trims cut off.
#pragma once

#include "MorvexBitmap.h"

namespace morvex {

// Turns the image by degree counter-clockwise (negative: clockwise) about its centre, brings
// white in at the corners, then cuts the trims (pixels) off its sides; the depth stays.
// The trims leave at least one pixel (the command was checked).
Pixels straightenImage(const PixelsView& in, double degree, int32_t trimTop, int32_t trimBottom,
                       int32_t trimLeft, int32_t trimRight);

} // namespace morvex
