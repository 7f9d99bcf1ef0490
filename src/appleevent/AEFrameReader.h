// Splits the byte stream of one peer into the payloads of its frames: a 4-byte big-endian
// length, then that many bytes. The bytes come from outside, so the reader holds at most
// the frame under way: it takes no byte beyond that frame's end, reserves nothing for the
// length the peer claims, and fails for good on a length above its limit.
#pragma once

#include "AppleEvent.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ae {

class AEFrameReader {
public:
    static constexpr int kHeaderBytes = 4;

    explicit AEFrameReader(qsizetype maxPayload = AppleEvent::kMaxBytes) : mMaxPayload(maxPayload) {}

    // How many bytes the frame under way still lacks, as far as its length is known: the
    // rest of the header, then the rest of the payload. 0 once a whole payload waits to be
    // taken, and after a failure.
    qsizetype room() const;
    // Takes bytes from the front of bytes up to the end of the frame under way; returns how
    // many it took. It stops short only at that end or at a failure.
    qsizetype append(QByteArrayView bytes);
    // The payload of the frame that is complete, if any; the next frame starts after it.
    std::optional<QByteArray> takePayload();

    bool hasFailed() const { return mHasFailed; }
    // Some bytes of a frame came, not all of them.
    bool isMidFrame() const { return !mHasFailed && mHeaderGot > 0 && !isComplete(); }
    qsizetype bufferedBytes() const { return mHeaderGot + mPayload.size(); }

    // The wire form of one payload.
    static QByteArray frame(const QByteArray& payload);

private:
    bool isComplete() const { return mHeaderGot == kHeaderBytes && mPayload.size() == mLength; }

    qsizetype mMaxPayload;
    char mHeader[kHeaderBytes] = {};
    int mHeaderGot = 0;
    qsizetype mLength = 0;
    QByteArray mPayload;
    bool mHasFailed = false;
};

}  // namespace ae
