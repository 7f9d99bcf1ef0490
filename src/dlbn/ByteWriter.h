// Big-endian byte building for the binary tables the library makes (font, colour profile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dlbn {

// Appends values to one growing vector, high byte first, each cut to the width its method names,
// so u16(0x12345) leaves 23 45.
class ByteWriter {
public:
    std::vector<uint8_t> bytes;

    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v)
    {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    // The array type asks for four characters and a NUL; the NUL is not written.
    void tag(const char (&t)[5])
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(t[i]));
    }
    void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void padTo4()
    {
        while (bytes.size() % 4)
            u8(0);
    }
    // Overwrites bytes already there and never grows the vector, so at + 4 must not pass size().
    void put32At(size_t at, uint32_t v)
    {
        bytes[at] = static_cast<uint8_t>(v >> 24);
        bytes[at + 1] = static_cast<uint8_t>(v >> 16);
        bytes[at + 2] = static_cast<uint8_t>(v >> 8);
        bytes[at + 3] = static_cast<uint8_t>(v);
    }
    size_t size() const { return bytes.size(); }
};

} // namespace dlbn
