// The image description and the command texts, read and checked before any pixel is touched.
#pragma once

#include "MorvexBitmap.h"

#include <cstdint>
#include <vector>

namespace morvex {

// Longer texts are not ours; reading stops there.
constexpr size_t kMaxTextLength = 64 * 1024;

// A MorvexImageDesc into a layout: 0, or the result code of the first fault.
int32_t readImageDescription(const char* text, Layout& layout);

struct Step {
    enum class Kind { ResCon, Brightness, CvtColor, Binarize, Straighten, Rotate };

    Kind kind = Kind::ResCon;
    int32_t width = 0, height = 0;         // ResCon
    int32_t brightness = 0, contrast = 0;  // Brightness
    double degree = 0;                     // Straighten: counter-clockwise
    int32_t trimTop = 0, trimBottom = 0, trimLeft = 0, trimRight = 0;
    int32_t rotate = 0;                    // Rotate: 90, 180 or 270 clockwise
};

// A MorvexCommand into its items in text order: 0, or Morvex_CommandErr.
int32_t readCommand(const char* text, std::vector<Step>& steps);

// The layout each item leaves, checked against the image it gets (trims, depth, sizes):
// 0 and the last layout, or the result code of the first item that cannot run.
int32_t planSteps(const Layout& input, const std::vector<Step>& steps, Layout& output);

} // namespace morvex
