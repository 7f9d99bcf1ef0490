// One program's end of the event link: a local server in this user's run-time folder
// that hands each event to its handler on the main thread, and sends to a peer by its
// bundle identifier. Connections from another user's process are refused.
#pragma once

#include "AppleEvent.h"

#include <QObject>

#include <functional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace ae {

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

    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kLongestWaitMs = 60000;

    // The user whose processes may talk to us (this process's user unless a test says otherwise).
    void setAllowedPeerUid(uid_t uid) { mAllowedUid = uid; }

signals:
    void peerRefused();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QLocalServer* mServer = nullptr;
    QMap<QPair<FourCC, FourCC>, Handler> mHandlers;
    uid_t mAllowedUid;
};

}  // namespace ae
