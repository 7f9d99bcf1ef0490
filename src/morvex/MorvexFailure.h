// A failure inside the library, carrying the result code that the calls answer.
#pragma once

#include <cstdint>
#include <exception>

namespace morvex {

class MorvexFailure : public std::exception {
public:
    explicit MorvexFailure(int32_t code) : mCode(code) {}
    int32_t code() const { return mCode; }
    const char* what() const noexcept override { return "morvex failure"; }

private:
    int32_t mCode;
};

} // namespace morvex
