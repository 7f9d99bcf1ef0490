// The event link's receiving side on outside bytes: the frame reader splits a peer's
// stream, in pieces of the size the first byte gives, and every payload is decoded as an
// event. A decoded event must encode to bytes that decode to the same event again.
#include "AEFrameReader.h"
#include "AppleEvent.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void decodeAndCompare(const QByteArray& payload)
{
    const std::optional<ae::AppleEvent> event = ae::AppleEvent::decode(payload);
    if (!event)
        return;
    const QByteArray again = event->encode();
    const std::optional<ae::AppleEvent> back = ae::AppleEvent::decode(again);
    check(back.has_value());
    check(back->encode() == again);
}

// Feeds the whole stream as the endpoint does: never more than the reader takes.
void feed(ae::AEFrameReader& reader, const QByteArray& stream, qsizetype piece, qsizetype maxPayload)
{
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype offered = std::min(piece, stream.size() - at);
        const qsizetype taken = reader.append(QByteArrayView(stream.constData() + at, offered));
        check(taken >= 0 && taken <= offered);
        check(taken == offered || reader.room() == 0);
        check(reader.bufferedBytes() <= ae::AEFrameReader::kHeaderBytes + maxPayload);
        at += taken;
        while (const std::optional<QByteArray> payload = reader.takePayload()) {
            check(payload->size() <= maxPayload);
            decodeAndCompare(*payload);
        }
        if (reader.hasFailed()) {
            check(reader.room() == 0 && reader.append(QByteArrayView("x", 1)) == 0);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    ae::AEFrameReader reader;
    feed(reader, stream, piece, ae::AppleEvent::kMaxBytes);
    // A small limit reaches the refusal of a long frame with short inputs.
    constexpr qsizetype kSmallLimit = 48;
    ae::AEFrameReader small(kSmallLimit);
    feed(small, stream, piece, kSmallLimit);
    return 0;
}
