#include "AEEndpoint.h"

#include "Processes.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <sys/socket.h>
#include <unistd.h>

namespace ae {
namespace {

constexpr FourCC kReplyClass = fourCC("aevt");
constexpr FourCC kReplyID = fourCC("ansr");
constexpr FourCC keyErrorNumber = fourCC("errn");

bool peerUid(qintptr fd, uid_t* uid)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    *uid = cred.uid;
    return true;
}

QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, '\0');
    const quint32 n = static_cast<quint32>(payload.size());
    out[0] = char(n >> 24);
    out[1] = char(n >> 16);
    out[2] = char(n >> 8);
    out[3] = char(n);
    return out + payload;
}

// Takes one whole frame off the front of buf; false when none is complete yet, and
// *bad when the length is impossible.
bool takeFrame(QByteArray& buf, QByteArray* payload, bool* bad)
{
    *bad = false;
    if (buf.size() < 4)
        return false;
    const quint32 n = (quint32(quint8(buf[0])) << 24) | (quint32(quint8(buf[1])) << 16)
        | (quint32(quint8(buf[2])) << 8) | quint32(quint8(buf[3]));
    if (n > static_cast<quint32>(AppleEvent::kMaxBytes)) {
        *bad = true;
        return false;
    }
    if (static_cast<quint32>(buf.size()) < 4 + n)
        return false;
    *payload = buf.mid(4, n);
    buf.remove(0, 4 + n);
    return true;
}

}  // namespace

AEEndpoint::AEEndpoint(QObject* parent) : QObject(parent), mAllowedUid(getuid()) {}

AEEndpoint::~AEEndpoint() = default;

QString AEEndpoint::socketPathFor(const QString& bundleIdentifier)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    const QString name = plain.match(bundleIdentifier).hasMatch()
        ? bundleIdentifier
        : QString::fromLatin1(QCryptographicHash::hash(bundleIdentifier.toUtf8(), QCryptographicHash::Sha1).toHex());
    const QString folder = processes::runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/ae-") + name;
}

bool AEEndpoint::listen(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return false;
    delete mServer;
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPathFor(bundleIdentifier);
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path);
    if (!mServer->listen(path))
        return false;
    connect(mServer, &QLocalServer::newConnection, this, &AEEndpoint::onNewConnection);
    return true;
}

bool AEEndpoint::isListening() const
{
    return mServer && mServer->isListening();
}

void AEEndpoint::installHandler(FourCC eventClass, FourCC eventID, Handler handler)
{
    mHandlers.insert(qMakePair(eventClass, eventID), std::move(handler));
}

void AEEndpoint::removeHandler(FourCC eventClass, FourCC eventID)
{
    mHandlers.remove(qMakePair(eventClass, eventID));
}

void AEEndpoint::onNewConnection()
{
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
        uid_t uid = 0;
        if (!peerUid(socket->socketDescriptor(), &uid) || uid != mAllowedUid) {
            socket->abort();
            socket->deleteLater();
            emit peerRefused();
            continue;
        }
        socket->setProperty("vynBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void AEEndpoint::onReadyRead(QLocalSocket* socket)
{
    QByteArray buf = socket->property("vynBuffer").toByteArray() + socket->readAll();
    QByteArray payload;
    bool bad = false;
    while (takeFrame(buf, &payload, &bad)) {
        const auto event = AppleEvent::decode(payload);
        if (!event) {
            bad = true;
            break;
        }
        AppleEvent reply(kReplyClass, kReplyID);
        const auto it = mHandlers.constFind(qMakePair(event->eventClass(), event->eventID()));
        if (it == mHandlers.constEnd()) {
            reply.setInt32(keyErrorNumber, errAEEventNotHandled);
        } else {
            const Handler handler = *it;  // a handler may remove itself
            handler(*event, reply);
        }
        if (event->wantsReply() && socket->state() == QLocalSocket::ConnectedState)
            socket->write(frame(reply.encode()));
    }
    if (bad) {
        socket->abort();
        return;
    }
    socket->setProperty("vynBuffer", buf);
}

int AEEndpoint::send(const QString& targetBundleIdentifier, const AppleEvent& event, AppleEvent* reply, int timeout)
{
    const int waitMs = timeout == kNoTimeout ? kLongestWaitMs
                       : timeout < 0         ? kDefaultTimeoutMs
                                             : std::min(timeout, kLongestWaitMs);
    QDeadlineTimer deadline(waitMs);
    const QString path = socketPathFor(targetBundleIdentifier);
    if (path.isEmpty())
        return procNotFound;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        return procNotFound;
    uid_t uid = 0;
    if (!peerUid(socket.socketDescriptor(), &uid) || uid != getuid())
        return procNotFound;
    socket.write(frame(event.encode()));
    if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        return errAETimeout;
    if (!event.wantsReply()) {
        socket.disconnectFromServer();
        return noErr;
    }
    QByteArray buf, payload;
    bool bad = false;
    while (!takeFrame(buf, &payload, &bad)) {
        if (bad)
            return errAEBadMessage;
        const qint64 left = deadline.remainingTime();
        if (left == 0 || !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, left))))
            return socket.state() == QLocalSocket::ConnectedState ? errAETimeout : errAEBadMessage;
        buf += socket.readAll();
    }
    const auto answer = AppleEvent::decode(payload);
    if (!answer)
        return errAEBadMessage;
    if (const auto err = answer->int32Param(keyErrorNumber); err && *err != noErr)
        return *err;
    if (reply)
        *reply = *answer;
    return noErr;
}

}  // namespace ae
