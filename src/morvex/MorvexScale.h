// ResCon: the image scaled to a new size by the line-by-line scaler, its depth kept.
#pragma once

#include "MorvexBitmap.h"

namespace morvex {

Pixels scaleImage(const PixelsView& in, int32_t width, int32_t height);

} // namespace morvex
