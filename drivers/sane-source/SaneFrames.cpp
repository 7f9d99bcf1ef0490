/*
 * Turns the lines a SANE backend delivers into page rows of 1, 8 or 24 bits a pixel. A caller lets
 * formatOf accept a frame's parameters and describe the row, then gives readFrame a read function
 * and a line callback, and in that callback passes whole lines to convertLine, or to
 * convertPlaneLine for a frame of one colour. The converters check no sizes themselves: they rely
 * on what formatOf has verified. Nothing is kept between calls, as each works on the buffers it is
 * handed.
 */
#include "SaneFrames.h"

#include "TwainTypes.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <vector>

namespace saneframes {

namespace {

// 16-bit samples come in the machine's byte order; the high byte is kept.
inline unsigned char high8(const unsigned char* sample)
{
    // Copied rather than read through a cast pointer, since a sample may lie at an odd address.
    // The shift works on the value, so 0x12FF gives 0x12 whatever the machine's byte order.
    quint16 v;
    std::memcpy(&v, sample, sizeof v);
    return static_cast<unsigned char>(v >> 8);
}

inline unsigned char bitAt(const unsigned char* in, int i)
{
    // Samples are packed from the top bit down: for i = 10 the byte is 1 and the shift is 5, which
    // takes the third bit from the left.
    return (in[i >> 3] >> (7 - (i & 7))) & 1;
}

}  // namespace

bool isSinglePlane(SANE_Frame f)
{
    return f == SANE_FRAME_RED || f == SANE_FRAME_GREEN || f == SANE_FRAME_BLUE;
}

int channelOf(SANE_Frame frame)
{
    switch (frame) {
    case SANE_FRAME_RED: return 0;
    case SANE_FRAME_GREEN: return 1;
    case SANE_FRAME_BLUE: return 2;
    default: return -1;
    }
}

bool formatOf(const SANE_Parameters& p, PageFormat* f, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0)
        return refuse(QStringLiteral("a frame of %1 pixels in %2 bytes a line").arg(p.pixels_per_line).arg(p.bytes_per_line));
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        return refuse(QStringLiteral("a depth of %1 bits").arg(p.depth));
    const qint64 samples = p.format == SANE_FRAME_RGB ? 3 : 1;
    // Taken in 64 bits, so a huge width cannot overflow. An RGB line of 1001 pixels at 8 bits
    // needs 3003 bytes, a one-bit grey line (1001 + 7) / 8 = 126. A longer line passes as padded;
    // a shorter one would make the converters read past its end.
    const qint64 needed = (qint64(p.pixels_per_line) * samples * p.depth + 7) / 8;
    if (p.bytes_per_line < needed)
        return refuse(QStringLiteral("%1 bytes a line for %2 pixels").arg(p.bytes_per_line).arg(p.pixels_per_line));

    PageFormat r;
    r.width = p.pixels_per_line;
    r.height = p.lines > 0 ? p.lines : -1;
    switch (p.format) {
    case SANE_FRAME_GRAY:
        if (p.depth == 1) {
            r.pixelType = TWPT_BW;
            r.bitsPerPixel = 1;
            r.samplesPerPixel = 1;
            r.bitsPerSample = 1;
            r.bytesPerRow = (r.width + 7) / 8;
        } else {
            r.pixelType = TWPT_GRAY;
            r.bitsPerPixel = 8;
            r.samplesPerPixel = 1;
            r.bitsPerSample = 8;
            r.bytesPerRow = r.width;
        }
        break;
    case SANE_FRAME_RGB:
    case SANE_FRAME_RED:
    case SANE_FRAME_GREEN:
    case SANE_FRAME_BLUE:
        // A single-colour frame is described as the RGB page it becomes part of, so bytesPerRow is
        // three times what convertPlaneLine writes for a line.
        r.pixelType = TWPT_RGB;
        r.bitsPerPixel = 24;
        r.samplesPerPixel = 3;
        r.bitsPerSample = 8;
        r.bytesPerRow = r.width * 3;
        break;
    default:
        return refuse(QStringLiteral("a frame of format %1").arg(int(p.format)));
    }
    *f = r;
    return true;
}

void convertLine(const SANE_Parameters& p, const PageFormat& f, const unsigned char* in, unsigned char* out)
{
    const int w = f.width;
    if (p.format == SANE_FRAME_GRAY) {
        if (p.depth == 1) {
            // Whole bytes are inverted, so the unused low bits of the last byte are turned as
            // well: a row of 10 pixels has six of them.
            for (int i = 0; i < f.bytesPerRow; ++i)
                out[i] = static_cast<unsigned char>(~in[i]);
        } else if (p.depth == 8) {
            std::memcpy(out, in, std::size_t(w));
        } else {
            for (int i = 0; i < w; ++i)
                out[i] = high8(in + 2 * i);
        }
        return;
    }
    // RGB: one-bit colour has 1 for full intensity.
    const int n = 3 * w;
    // At one bit the samples follow each other across pixels: bits 0, 1 and 2 are red, green and
    // blue of the first pixel.
    if (p.depth == 8)
        std::memcpy(out, in, std::size_t(n));
    else if (p.depth == 16)
        for (int i = 0; i < n; ++i)
            out[i] = high8(in + 2 * i);
    else
        for (int i = 0; i < n; ++i)
            out[i] = bitAt(in, i) ? 0xFF : 0x00;
}

void convertPlaneLine(const SANE_Parameters& p, const PageFormat& f, const unsigned char* in, unsigned char* out)
{
    const int w = f.width;
    if (p.depth == 8)
        std::memcpy(out, in, std::size_t(w));
    else if (p.depth == 16)
        for (int i = 0; i < w; ++i)
            out[i] = high8(in + 2 * i);
    else
        for (int i = 0; i < w; ++i)
            out[i] = bitAt(in, i) ? 0xFF : 0x00;
}

SANE_Status readFrame(const ReadFunction& read, int bytesPerLine, const std::function<bool(const unsigned char*)>& onLine,
                      const std::function<bool()>& cancelled, const ReadLimits& limits)
{
    using Clock = std::chrono::steady_clock;
    if (bytesPerLine <= 0)
        return SANE_STATUS_INVAL;
    // Large reads for speed, whole lines handed on as soon as they are complete.
    const int chunk = std::max(bytesPerLine, 256 * 1024);
    // Less than one line is held over between reads, so the extra line of room leaves at least
    // chunk bytes free for the next read.
    std::vector<unsigned char> buffer(std::size_t(chunk) + std::size_t(bytesPerLine));
    std::size_t held = 0;  // bytes of an incomplete line at the buffer's start
    auto lastData = Clock::now();
    for (;;) {
        if (cancelled && cancelled())
            return SANE_STATUS_CANCELLED;
        SANE_Int got = 0;
        const SANE_Status st = read(buffer.data() + held, SANE_Int(buffer.size() - held), &got);
        // Bytes of an unfinished last line are dropped here, at the normal end too.
        if (st != SANE_STATUS_GOOD)
            return st;
        if (got < 0 || std::size_t(got) > buffer.size() - held)
            return SANE_STATUS_IO_ERROR;  // a backend that claims more than it was given
        if (got == 0) {
            if (Clock::now() - lastData > limits.stall)
                return SANE_STATUS_IO_ERROR;
            // At least a millisecond, so that an idlePause of zero does not spin the processor.
            QThread::msleep(std::max<qint64>(1, limits.idlePause.count()));
            continue;
        }
        lastData = Clock::now();
        held += std::size_t(got);
        std::size_t used = 0;
        while (held - used >= std::size_t(bytesPerLine)) {
            if (!onLine(buffer.data() + used))
                return SANE_STATUS_CANCELLED;
            used += std::size_t(bytesPerLine);
        }
        if (used > 0) {
            // The remainder moves to the front, so a pointer given to onLine is valid during that
            // call only.
            std::memmove(buffer.data(), buffer.data() + used, held - used);
            held -= used;
        }
    }
}

}  // namespace saneframes
