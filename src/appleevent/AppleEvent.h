// Events between Vynalis and its agent: a 4-character class and id, a send mode and
// keyword parameters of typed bytes, carried over a local socket (AEEndpoint).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace ae {

using FourCC = quint32;

// First character in the highest byte.
constexpr FourCC fourCC(const char (&s)[5])
{
    return (FourCC(quint8(s[0])) << 24) | (FourCC(quint8(s[1])) << 16) | (FourCC(quint8(s[2])) << 8)
        | FourCC(quint8(s[3]));
}
QString fourCCString(FourCC code);

// Send modes: the receiver may interact; with kWaitReply the sender waits for the answer.
constexpr quint32 kNoReply = 0x01;
constexpr quint32 kWaitReply = 0x03;
constexpr quint32 kCanInteract = 0x20;

// Time-outs in the sender's terms: the default, or none (we still bound it, see AEEndpoint).
constexpr int kDefaultTimeout = -1;
constexpr int kNoTimeout = -2;

// Results of a send.
constexpr int noErr = 0;
constexpr int procNotFound = -600;
constexpr int errAETimeout = -1712;
constexpr int errAEEventNotHandled = -1708;
constexpr int errAEBadMessage = -1703;

// Descriptor types.
constexpr FourCC typeSInt16 = fourCC("shor");
constexpr FourCC typeSInt32 = fourCC("long");
constexpr FourCC typeAppParameters = fourCC("appa");

struct Descriptor {
    FourCC type = 0;
    QByteArray bytes;
};

class AppleEvent {
public:
    AppleEvent() = default;
    AppleEvent(FourCC eventClass, FourCC eventID) : mEventClass(eventClass), mEventID(eventID) {}

    FourCC eventClass() const { return mEventClass; }
    FourCC eventID() const { return mEventID; }
    quint32 sendMode() const { return mSendMode; }
    void setSendMode(quint32 mode) { mSendMode = mode; }
    bool wantsReply() const { return (mSendMode & 0x03) == kWaitReply; }

    void setParam(FourCC keyword, FourCC type, const QByteArray& bytes);
    void setInt16(FourCC keyword, qint16 value);
    void setInt32(FourCC keyword, qint32 value);
    std::optional<Descriptor> param(FourCC keyword) const;
    // The parameter as a signed 32-bit integer: a 2-byte value is widened, a missing or
    // odd-sized one reads as none.
    std::optional<qint32> int32Param(FourCC keyword) const;
    QByteArray dataParam(FourCC keyword) const;
    const QMap<FourCC, Descriptor>& params() const { return mParams; }

    // The process that sent the event, as the receiving end learnt it from the socket; 0
    // when not known. It is not part of the wire form.
    qint64 senderPid() const { return mSenderPid; }
    void setSenderPid(qint64 pid) { mSenderPid = pid; }

    // Wire form; decode refuses anything malformed or oversized.
    QByteArray encode() const;
    static std::optional<AppleEvent> decode(const QByteArray& bytes);

    static constexpr int kMaxParams = 64;
    static constexpr int kMaxBytes = 1 << 20;

private:
    FourCC mEventClass = 0;
    FourCC mEventID = 0;
    quint32 mSendMode = kCanInteract | kNoReply;
    QMap<FourCC, Descriptor> mParams;
    qint64 mSenderPid = 0;
};

}  // namespace ae
