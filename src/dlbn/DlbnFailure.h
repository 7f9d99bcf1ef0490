// A failure inside the library, carrying the result code that the C calls answer.
#pragma once

#include <cstdint>
#include <exception>

namespace dlbn {

class DlbnFailure : public std::exception {
public:
    explicit DlbnFailure(int32_t code) : mCode(code) {}
    int32_t code() const { return mCode; }
    const char* what() const noexcept override { return "dlbn failure"; }

private:
    int32_t mCode;
};

} // namespace dlbn
