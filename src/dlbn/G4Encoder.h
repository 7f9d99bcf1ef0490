// CCITT Group 4 (T.6) coder for bilevel pages, as PDF's CCITTFaxDecode with K -1 reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace dlbn {

class G4Encoder {
public:
    // Rows of bytesPerRow bytes, first pixel in the high bit, 1 is black. Bits beyond the
    // width are ignored. The result ends with the end-of-block code and is padded to a byte.
    // Bands of rows are coded on several threads and joined bit by bit, which gives the same
    // bits as one pass because every row is coded against the row above it.
    static std::vector<uint8_t> encode(const uint8_t* pixels, int width, int height,
                                       int bytesPerRow);
};

} // namespace dlbn
