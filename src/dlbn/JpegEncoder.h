// Baseline JPEG coder for colour and grey pages (libjpeg-turbo).
#pragma once

#include <cstdint>
#include <vector>

namespace dlbn {

enum class PixelLayout { Grey, BlueGreenRed, RedGreenBlueUnused };

class JpegEncoder {
public:
    // With standard Huffman tables the page is cut into bands of whole restart intervals that
    // are coded on several threads and joined with restart markers; with optimized tables
    // (smaller, one pass over the whole page) it is coded on one thread.
    // Throws DlbnFailure(DLBN_ERR_ENCODE) or std::bad_alloc.
    static std::vector<uint8_t> encode(const uint8_t* pixels, int width, int height,
                                       int bytesPerRow, PixelLayout layout, int quality,
                                       bool optimizeCoding);
};

} // namespace dlbn
