// One program's end of the event link: a local server in this user's run-time folder
// that hands each event to its handler on the main thread, and sends to a peer by its
// bundle identifier. Connections from another user's process are refused; an event handed
// to a handler names the process that sent it (senderPid).
//
// A handler may run a nested event loop (an alert, a fade); meanwhile its peer may go,
// other peers are served, and the endpoint itself may be deleted: nothing it uses is freed
// under it, and its peer's later events wait until it returns. The endpoint holds a few
// dozen peers at most, each with at most one frame buffered, drops peers that send no
// whole event for a while, and listens again when its socket closes or its file goes.
#pragma once

#include "AppleEvent.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <sys/types.h>

class QLocalServer;
class QTimer;

namespace ae {

class AEPeer;

class AEEndpoint : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const AppleEvent& event, AppleEvent& reply)>;

    explicit AEEndpoint(QObject* parent = nullptr);
    ~AEEndpoint() override;

    // Starts receiving events addressed to bundleIdentifier.
    bool listen(const QString& bundleIdentifier);
    bool isListening() const;
    void installHandler(FourCC eventClass, FourCC eventID, Handler handler);
    void removeHandler(FourCC eventClass, FourCC eventID);

    // Sends an event to the program that listens for targetBundleIdentifier. With a reply
    // wanted the caller blocks until it comes or the time-out passes. The default time-out
    // is kDefaultTimeoutMs; "no time-out" is still bounded by kLongestWaitMs, so that two
    // programs waiting on each other cannot hang for ever.
    static int send(const QString& targetBundleIdentifier, const AppleEvent& event, AppleEvent* reply = nullptr,
                    int timeout = kDefaultTimeout);
    static QString socketPathFor(const QString& bundleIdentifier);
    // Why no program can listen for bundleIdentifier, so that nothing sent to it arrives:
    // the folder and the cause, "FOLDER (CAUSE)", where no socket can be made at its path
    // or there is no run-time folder; empty where one can.
    static QString whyUnreachable(const QString& bundleIdentifier);

    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kLongestWaitMs = 60000;
    // Peers served at once; more are closed as they come.
    static constexpr int kMaxPeers = 32;
    // A peer that sends no whole event for this long is dropped (never while its handler runs).
    static constexpr int kPeerTimeoutMs = 5000;
    // How often the listening socket and its file are checked.
    static constexpr int kListenCheckMs = 1000;

    // The user whose processes may talk to us (this process's user unless a test says otherwise).
    void setAllowedPeerUid(uid_t uid) { mAllowedUid = uid; }
    void setPeerTimeoutMs(int ms) { mPeerTimeoutMs = ms; }
    int peerCount() const { return int(mPeers.size()); }
    // Bytes held for all peers, ours and the sockets' buffers.
    qint64 bufferedBytes() const;

signals:
    void peerRefused();
    // The server was found closed or its file gone, and a new one was started.
    void listeningRestarted();

private:
    void onNewConnection();
    void serve(AEPeer* peer);
    void dispatch(const AppleEvent& event, AppleEvent& reply);
    void onPeerTimeout(AEPeer* peer);
    void dropPeer(AEPeer* peer);
    void checkListening();
    bool startServer();

    QLocalServer* mServer = nullptr;
    QTimer* mListenCheck = nullptr;
    QString mPath;
    QMap<QPair<FourCC, FourCC>, Handler> mHandlers;
    QList<AEPeer*> mPeers;
    uid_t mAllowedUid;
    int mPeerTimeoutMs = kPeerTimeoutMs;
};

}  // namespace ae
