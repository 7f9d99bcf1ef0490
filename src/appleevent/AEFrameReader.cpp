/*
 * Cuts a peer's byte stream into frames with a small state machine: append fills the header, then
 * the payload, and stops at the frame's end until takePayload hands the payload over and resets
 * the counts.
 */
#include "AEFrameReader.h"

#include <algorithm>
#include <utility>

namespace ae {

qsizetype AEFrameReader::room() const
{
    if (mHasFailed)
        return 0;
    if (mHeaderGot < kHeaderBytes)
        return kHeaderBytes - mHeaderGot;
    return mLength - mPayload.size();
}

qsizetype AEFrameReader::append(QByteArrayView bytes)
{
    qsizetype taken = 0;
    while (taken < bytes.size() && room() > 0) {
        if (mHeaderGot < kHeaderBytes) {
            mHeader[mHeaderGot++] = bytes[taken++];
            if (mHeaderGot < kHeaderBytes)
                continue;
            // Each byte goes through quint8 first: where char is signed, a byte from 0x80 up would
            // otherwise fill the higher bits with ones. 00 00 01 02 gives 258.
            const quint32 n = (quint32(quint8(mHeader[0])) << 24) | (quint32(quint8(mHeader[1])) << 16)
                | (quint32(quint8(mHeader[2])) << 8) | quint32(quint8(mHeader[3]));
            if (n > quint64(mMaxPayload)) {
                mHasFailed = true;
                break;
            }
            mLength = qsizetype(n);
            // A length of 0 leaves room() at 0, so the loop ends with an empty payload already
            // complete.
            continue;
        }
        const qsizetype n = std::min(room(), bytes.size() - taken);
        mPayload.append(bytes.data() + taken, n);
        taken += n;
    }
    return taken;
}

std::optional<QByteArray> AEFrameReader::takePayload()
{
    if (mHasFailed || !isComplete())
        return std::nullopt;
    mHeaderGot = 0;
    mLength = 0;
    return std::exchange(mPayload, QByteArray());
}

QByteArray AEFrameReader::frame(const QByteArray& payload)
{
    QByteArray out(kHeaderBytes, '\0');
    const quint32 n = static_cast<quint32>(payload.size());
    out[0] = char(n >> 24);
    out[1] = char(n >> 16);
    out[2] = char(n >> 8);
    out[3] = char(n);
    return out + payload;
}

}  // namespace ae
