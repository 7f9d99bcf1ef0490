#include "AEEndpoint.h"

#include "AEFrameReader.h"
#include "Processes.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ae {
namespace {

constexpr FourCC kReplyClass = fourCC("aevt");
constexpr FourCC kReplyID = fourCC("ansr");
constexpr FourCC keyErrorNumber = fourCC("errn");

// What a socket may read ahead of us; the rest waits in the kernel and holds its sender.
constexpr qint64 kSocketBufferBytes = 64 * 1024;

// The user and the process at the other end, as they were when it connected.
bool peerCredentials(qintptr fd, uid_t* uid, pid_t* pid = nullptr)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    *uid = cred.uid;
    if (pid)
        *pid = cred.pid;
    return true;
}

}  // namespace

// One connection. It belongs to the endpoint, its socket to it; while its handler runs it
// is never freed, only marked dropped, and freed once the handler returns.
class AEPeer : public QObject {
public:
    AEPeer(QLocalSocket* s, AEEndpoint* owner) : QObject(owner), socket(s), timer(new QTimer(this))
    {
        socket->setParent(this);
        timer->setSingleShot(true);
    }

    QLocalSocket* socket;
    QTimer* timer;
    AEFrameReader reader;
    bool isBusy = false;
    bool isDropped = false;
    quint64 handled = 0;
    qint64 pid = 0;
};

AEEndpoint::AEEndpoint(QObject* parent) : QObject(parent), mAllowedUid(getuid()) {}

// A handler still running further up the stack notices through its guard that we are gone.
AEEndpoint::~AEEndpoint() = default;

QString AEEndpoint::socketPathFor(const QString& bundleIdentifier)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    const QString folder = processes::runtimeFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QStringLiteral("/ae-") + bundleIdentifier;
    // A name too long for a socket's address where the folder takes sockets is hashed.
    if (plain.match(bundleIdentifier).hasMatch() && size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path))
        return path;
    return folder + QStringLiteral("/ae-")
        + QString::fromLatin1(QCryptographicHash::hash(bundleIdentifier.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString AEEndpoint::whyUnreachable(const QString& bundleIdentifier)
{
    const QString path = socketPathFor(bundleIdentifier);
    if (path.isEmpty())
        return processes::chooseRuntimeFolder().failure;
    const QString cause = processes::causeOfNoSocket(path);
    return cause.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(QFileInfo(path).path(), cause);
}

bool AEEndpoint::listen(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return false;
    mPath = socketPathFor(bundleIdentifier);
    if (mPath.isEmpty())
        return false;
    if (!mListenCheck) {
        mListenCheck = new QTimer(this);
        connect(mListenCheck, &QTimer::timeout, this, &AEEndpoint::checkListening);
    }
    mListenCheck->start(kListenCheckMs);
    return startServer();
}

bool AEEndpoint::startServer()
{
    // Closing first: a closing server removes the file at its path, which must not be
    // the new one.
    delete mServer;
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(mPath);
    if (!mServer->listen(mPath))
        return false;
    connect(mServer, &QLocalServer::newConnection, this, &AEEndpoint::onNewConnection);
    return true;
}

void AEEndpoint::checkListening()
{
    // The server closes itself when accepting fails (no descriptor left), and its file
    // can be removed under it; either way nobody could reach us any more.
    if (mServer && mServer->isListening() && QFileInfo::exists(mPath))
        return;
    startServer();
    emit listeningRestarted();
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

qint64 AEEndpoint::bufferedBytes() const
{
    qint64 total = 0;
    for (const AEPeer* peer : mPeers)
        total += peer->reader.bufferedBytes() + peer->socket->bytesAvailable();
    return total;
}

void AEEndpoint::onNewConnection()
{
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
        uid_t uid = 0;
        pid_t pid = 0;
        if (!peerCredentials(socket->socketDescriptor(), &uid, &pid) || uid != mAllowedUid) {
            socket->abort();
            socket->deleteLater();
            emit peerRefused();
            continue;
        }
        if (mPeers.size() >= kMaxPeers) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* peer = new AEPeer(socket, this);
        peer->pid = pid;
        mPeers << peer;
        socket->setReadBufferSize(kSocketBufferBytes);
        connect(socket, &QLocalSocket::readyRead, peer, [this, peer] { serve(peer); });
        connect(socket, &QLocalSocket::disconnected, peer, [this, peer] { dropPeer(peer); });
        connect(peer->timer, &QTimer::timeout, peer, [this, peer] { onPeerTimeout(peer); });
        peer->timer->start(mPeerTimeoutMs);
        // Handlers never run from here: the server's own signal stays out of their loops.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(peer, [this, peer] { serve(peer); }, Qt::QueuedConnection);
    }
}

void AEEndpoint::serve(AEPeer* peer)
{
    // One event of a peer at a time: what it sends while its handler runs waits, and is
    // read when the handler returns.
    if (peer->isBusy || peer->isDropped)
        return;
    const QPointer<AEEndpoint> self(this);
    bool isBad = false;
    for (;;) {
        while (peer->reader.room() > 0 && peer->socket->bytesAvailable() > 0) {
            const QByteArray bytes = peer->socket->read(peer->reader.room());
            if (bytes.isEmpty())
                break;
            peer->reader.append(bytes);
        }
        const std::optional<QByteArray> payload = peer->reader.takePayload();
        if (!payload) {
            isBad = peer->reader.hasFailed();
            break;
        }
        std::optional<AppleEvent> event = AppleEvent::decode(*payload);
        if (!event) {
            isBad = true;
            break;
        }
        event->setSenderPid(peer->pid);
        AppleEvent reply(kReplyClass, kReplyID);
        peer->isBusy = true;
        peer->timer->stop();
        dispatch(*event, reply);
        if (!self)
            return;
        peer->isBusy = false;
        ++peer->handled;
        if (event->wantsReply() && !peer->isDropped && peer->socket->state() == QLocalSocket::ConnectedState)
            peer->socket->write(AEFrameReader::frame(reply.encode()));
        if (!peer->isDropped)
            peer->timer->start(mPeerTimeoutMs);
    }
    if (isBad || peer->isDropped)
        dropPeer(peer);
}

void AEEndpoint::dispatch(const AppleEvent& event, AppleEvent& reply)
{
    const auto it = mHandlers.constFind(qMakePair(event.eventClass(), event.eventID()));
    if (it == mHandlers.constEnd()) {
        reply.setInt32(keyErrorNumber, errAEEventNotHandled);
        return;
    }
    // A copy: the handler may remove or replace itself, or delete us, while it runs.
    const Handler handler = *it;
    handler(event, reply);
}

void AEEndpoint::onPeerTimeout(AEPeer* peer)
{
    if (peer->isBusy || peer->isDropped)
        return;
    // The timer may fire first after a long step on the main thread: what the peer sent
    // meanwhile still counts.
    const quint64 handled = peer->handled;
    const QPointer<AEEndpoint> self(this);
    const QPointer<AEPeer> alive(peer);
    peer->socket->waitForReadyRead(0);
    if (!self || !alive || peer->isBusy || peer->handled != handled)
        return;
    dropPeer(peer);
}

void AEEndpoint::dropPeer(AEPeer* peer)
{
    if (!peer->isDropped) {
        peer->isDropped = true;
        mPeers.removeOne(peer);
        peer->timer->stop();
        // Its descriptor goes now, its memory once nothing of ours uses it.
        if (peer->socket->state() != QLocalSocket::UnconnectedState)
            peer->socket->abort();
    }
    if (!peer->isBusy)
        peer->deleteLater();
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
    socket.setReadBufferSize(kSocketBufferBytes);
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        return procNotFound;
    uid_t uid = 0;
    if (!peerCredentials(socket.socketDescriptor(), &uid) || uid != getuid())
        return procNotFound;
    socket.write(AEFrameReader::frame(event.encode()));
    if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        return errAETimeout;
    if (!event.wantsReply()) {
        socket.disconnectFromServer();
        return noErr;
    }
    AEFrameReader reader;
    std::optional<QByteArray> payload;
    while (!(payload = reader.takePayload())) {
        if (reader.hasFailed())
            return errAEBadMessage;
        if (socket.bytesAvailable() > 0) {
            reader.append(socket.read(reader.room()));
            continue;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0 || !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, left))))
            return socket.state() == QLocalSocket::ConnectedState ? errAETimeout : errAEBadMessage;
    }
    const auto answer = AppleEvent::decode(*payload);
    if (!answer)
        return errAEBadMessage;
    if (const auto err = answer->int32Param(keyErrorNumber); err && *err != noErr)
        return *err;
    if (reply)
        *reply = *answer;
    return noErr;
}

}  // namespace ae
