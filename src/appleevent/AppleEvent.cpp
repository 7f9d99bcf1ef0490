/*
 * Builds events in memory and turns them into bytes and back. The setters store typed bytes by
 * keyword and the getters read them out again. encode writes six 32-bit numbers, then for each
 * parameter its keyword, type, length and raw bytes; decode walks the same layout and gives up at
 * the first mismatch, so both must change together. The layout is big-endian, but the integer
 * values inside parameters keep the machine's own order.
 */
#include "AppleEvent.h"

#include <QDataStream>
#include <QIODevice>

#include <cstring>

namespace ae {

QString fourCCString(FourCC code)
{
    const char s[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(s, 4);
}

void AppleEvent::setParam(FourCC keyword, FourCC type, const QByteArray& bytes)
{
    // A second value for the same keyword replaces the first.
    mParams.insert(keyword, Descriptor{type, bytes});
}

void AppleEvent::setInt16(FourCC keyword, qint16 value)
{
    // Native byte order, as the peers on one machine read it.
    setParam(keyword, typeSInt16, QByteArray(reinterpret_cast<const char*>(&value), sizeof value));
}

void AppleEvent::setInt32(FourCC keyword, qint32 value)
{
    setParam(keyword, typeSInt32, QByteArray(reinterpret_cast<const char*>(&value), sizeof value));
}

std::optional<Descriptor> AppleEvent::param(FourCC keyword) const
{
    const auto it = mParams.constFind(keyword);
    if (it == mParams.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<qint32> AppleEvent::int32Param(FourCC keyword) const
{
    const auto d = param(keyword);
    if (!d)
        return std::nullopt;
    // The size decides, not the stored type: two bytes FF FF read as -1, and three bytes as none.
    if (d->bytes.size() == 4) {
        qint32 v;
        std::memcpy(&v, d->bytes.constData(), 4);
        return v;
    }
    if (d->bytes.size() == 2) {
        qint16 v;
        std::memcpy(&v, d->bytes.constData(), 2);
        return v;
    }
    return std::nullopt;
}

QByteArray AppleEvent::dataParam(FourCC keyword) const
{
    const auto d = param(keyword);
    // A missing parameter and an empty one look alike here; param tells them apart.
    return d ? d->bytes : QByteArray();
}

QByteArray AppleEvent::encode() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::BigEndian);
    s << quint32(fourCC("VyAE")) << quint32(1) << mEventClass << mEventID << mSendMode
      << quint32(mParams.size());
    for (auto it = mParams.constBegin(); it != mParams.constEnd(); ++it) {
        s << it.key() << it->type << quint32(it->bytes.size());
        s.writeRawData(it->bytes.constData(), static_cast<int>(it->bytes.size()));
    }
    return out;
}

std::optional<AppleEvent> AppleEvent::decode(const QByteArray& bytes)
{
    if (bytes.size() > kMaxBytes)
        return std::nullopt;
    QDataStream s(bytes);
    s.setByteOrder(QDataStream::BigEndian);
    quint32 magic = 0, version = 0, count = 0;
    AppleEvent ev;
    s >> magic >> version >> ev.mEventClass >> ev.mEventID >> ev.mSendMode >> count;
    // Reading past the end sets the status, so one check after the six reads catches a header cut
    // short.
    if (s.status() != QDataStream::Ok || magic != fourCC("VyAE") || version != 1 || count > kMaxParams)
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        quint32 keyword = 0, type = 0, len = 0;
        s >> keyword >> type >> len;
        // Checked before the allocation, so that a false length cannot ask for more than
        // kMaxBytes.
        if (s.status() != QDataStream::Ok || len > static_cast<quint32>(kMaxBytes))
            return std::nullopt;
        QByteArray data(static_cast<qsizetype>(len), Qt::Uninitialized);
        if (s.readRawData(data.data(), static_cast<int>(len)) != static_cast<int>(len))
            return std::nullopt;
        ev.mParams.insert(keyword, Descriptor{type, data});
    }
    if (!s.atEnd())
        return std::nullopt;
    return ev;
}

}  // namespace ae
