// An ICC version 2 display profile of sRGB, made in code: the output intent of PDF/A files.
#pragma once

#include <cstdint>
#include <vector>

namespace dlbn {

class SrgbProfile {
public:
    static constexpr const char* kDescription = "sRGB IEC61966-2.1";
    static const std::vector<uint8_t>& bytes();
};

} // namespace dlbn
