/*
 * Builds an ICC profile byte by byte in memory and hands out the same copy to each caller. The tag
 * data come first, then a body in which each tag gets its offset, and last the header and tag
 * table, which need those offsets and the total size. Offsets count from the start of the profile,
 * not of the body, so header and table lengths are fixed before the body is filled.
 */
#include "SrgbProfile.h"

#include "ByteWriter.h"

#include <cmath>
#include <string>

namespace dlbn {
namespace {

// Signed 16.16 fixed point, rounded to the nearest step: 0.9642 * 65536 is 63189.8, stored as
// 63190 or 0xF6D6.
uint32_t s15Fixed16(double v)
{
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0)));
}

std::vector<uint8_t> xyzTag(double x, double y, double z)
{
    ByteWriter w;
    w.tag("XYZ ");
    w.u32(0);
    w.u32(s15Fixed16(x));
    w.u32(s15Fixed16(y));
    w.u32(s15Fixed16(z));
    return w.bytes;
}

std::vector<uint8_t> build()
{
    struct Tag {
        char signature[5];
        std::vector<uint8_t> data;
    };
    std::vector<Tag> tags;

    ByteWriter desc;
    const std::string description = SrgbProfile::kDescription;
    desc.tag("desc");
    desc.u32(0);
    // The count includes the terminating zero written after the text.
    desc.u32(static_cast<uint32_t>(description.size() + 1));
    desc.text(description);
    desc.u8(0);
    desc.u32(0); // no Unicode description
    desc.u32(0);
    desc.u16(0); // no ScriptCode description
    desc.u8(0);
    // This field has a fixed length in the tag, so it is filled even though its count is 0.
    desc.zeros(67);
    tags.push_back({"desc", desc.bytes});

    ByteWriter cprt;
    cprt.tag("text");
    cprt.u32(0);
    cprt.text("No copyright, use freely");
    cprt.u8(0);
    tags.push_back({"cprt", cprt.bytes});

    // The D50 white of the connection space, and the sRGB primaries adapted to it.
    tags.push_back({"wtpt", xyzTag(0.9642, 1.0, 0.8249)});
    tags.push_back({"rXYZ", xyzTag(0.4361, 0.2225, 0.0139)});
    tags.push_back({"gXYZ", xyzTag(0.3851, 0.7169, 0.0971)});
    tags.push_back({"bXYZ", xyzTag(0.1431, 0.0606, 0.7141)});

    ByteWriter curve;
    const int points = 1024;
    curve.tag("curv");
    curve.u32(0);
    curve.u32(points);
    for (int i = 0; i < points; ++i) {
        // Dividing by points - 1 puts the last entry at exactly 1.0, so the table runs from 0 to
        // 65535.
        const double v = static_cast<double>(i) / (points - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        curve.u16(static_cast<uint32_t>(std::lround(linear * 65535.0)));
    }

    // The three curve entries are added after the loop but must be counted now: 6 + 3 = 9 tags put
    // the first data at 128 + 4 + 108 = 240.
    const uint32_t tagCount = static_cast<uint32_t>(tags.size() + 3);
    uint32_t offset = 128 + 4 + 12 * tagCount;
    struct Entry {
        char signature[5];
        uint32_t offset;
        uint32_t size;
    };
    std::vector<Entry> entries;
    ByteWriter body;
    for (const Tag& t : tags) {
        Entry e{};
        for (int i = 0; i < 5; ++i)
            e.signature[i] = t.signature[i];
        e.offset = offset + static_cast<uint32_t>(body.size());
        // The size leaves out the padding; only the next tag's offset takes it in.
        e.size = static_cast<uint32_t>(t.data.size());
        entries.push_back(e);
        body.bytes.insert(body.bytes.end(), t.data.begin(), t.data.end());
        body.padTo4();
    }
    const uint32_t curveOffset = offset + static_cast<uint32_t>(body.size());
    body.bytes.insert(body.bytes.end(), curve.bytes.begin(), curve.bytes.end());
    body.padTo4();
    // The three channels share one curve.
    for (const char* s : {"rTRC", "gTRC", "bTRC"}) {
        Entry e{};
        for (int i = 0; i < 4; ++i)
            e.signature[i] = s[i];
        e.offset = curveOffset;
        e.size = static_cast<uint32_t>(curve.size());
        entries.push_back(e);
    }

    ByteWriter p;
    p.u32(static_cast<uint32_t>(offset + body.size()));
    p.u32(0);
    p.u32(0x02100000);
    p.tag("mntr");
    p.tag("RGB ");
    p.tag("XYZ ");
    // A constant time stamp keeps the bytes the same from run to run.
    for (uint32_t v : {2024u, 1u, 1u, 0u, 0u, 0u})
        p.u16(v);
    p.tag("acsp");
    p.u32(0);
    p.u32(0);
    p.u32(0);
    p.u32(0);
    p.zeros(8);
    p.u32(0); // perceptual
    p.u32(s15Fixed16(0.9642));
    p.u32(s15Fixed16(1.0));
    p.u32(s15Fixed16(0.8249));
    p.u32(0);
    p.zeros(16 + 28);
    p.u32(tagCount);
    for (const Entry& e : entries) {
        for (int i = 0; i < 4; ++i)
            p.u8(static_cast<uint8_t>(e.signature[i]));
        p.u32(e.offset);
        p.u32(e.size);
    }
    p.bytes.insert(p.bytes.end(), body.bytes.begin(), body.bytes.end());
    return p.bytes;
}

} // namespace

const std::vector<uint8_t>& SrgbProfile::bytes()
{
    // Built at the first call; the language makes this initialization thread-safe, and the
    // reference stays valid until the process ends.
    static const std::vector<uint8_t> profile = build();
    return profile;
}

} // namespace dlbn
