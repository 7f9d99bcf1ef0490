// The wait for a program's end of the link: an end comes into place already listening, and
// the wait ends when it does, or when the watched process ends, and not for anything else.
#include "AEEndpoint.h"
#include "AEListenerWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

using namespace ae;

namespace {

const QString kIdentifier = QStringLiteral("org.vynalis.test.listenerwatch");

// An end of the link on a thread of its own, opened when the thread starts.
class Listener : public QThread {
protected:
    void run() override
    {
        AEEndpoint endpoint;
        if (endpoint.listen(kIdentifier))
            exec();
    }
};

}  // namespace

class TestAEListenerWatch : public QObject {
    Q_OBJECT

private slots:
    // What the wait relies on: the socket's name appears by a rename, once it listens, so
    // that whoever sees the name can connect at once.
    void endComesIntoPlaceListening()
    {
        const QString path = AEEndpoint::socketPathFor(kIdentifier);
        QVERIFY(!QFileInfo::exists(path));
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(inotify_add_watch(fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  IN_CREATE | IN_MOVED_TO) >= 0);
        {
            AEEndpoint endpoint;
            QVERIFY(endpoint.listen(kIdentifier));
            const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
            alignas(struct inotify_event) char buffer[4096];
            QList<quint32> events;
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                    if (e->len > 0 && name == e->name)
                        events << (e->mask & (IN_CREATE | IN_MOVED_TO));
                    at += ssize_t(sizeof(struct inotify_event)) + ssize_t(e->len);
                }
            QCOMPARE(events, QList<quint32>{IN_MOVED_TO});
        }
        close(fd);
    }

    void waitEnds_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("isWoken");
        QTest::newRow("the end opens") << "listen" << true;
        QTest::newRow("the watched process ends") << "exit" << true;
        QTest::newRow("another name in the folder") << "other" << false;
        QTest::newRow("nothing") << "nothing" << false;
    }

    void waitEnds()
    {
        QFETCH(QString, what);
        QFETCH(bool, isWoken);
        const QString path = AEEndpoint::socketPathFor(kIdentifier);
        QVERIFY(!QFileInfo::exists(path));
        QProcess process;
        process.start(QStringLiteral("cat"), QStringList());
        QVERIFY(process.waitForStarted());
        Listener listener;
        {
            ListenerWatch watch(kIdentifier, what == "exit" ? process.processId() : 0);
            if (what == "listen")
                listener.start();
            else if (what == "exit")
                process.closeWriteChannel();
            else if (what == "other")
                QVERIFY(QFile(QFileInfo(path).absolutePath() + QStringLiteral("/other")).open(QIODevice::WriteOnly));
            // Never woken, the wait ends at its deadline; woken, long before.
            QCOMPARE(watch.waitForChange(QDeadlineTimer(isWoken ? 60000 : 300)), isWoken);
        }
        if (what == "listen") {
            QLocalSocket socket;
            socket.connectToServer(path);
            QVERIFY(socket.waitForConnected(10000));
            listener.quit();
            listener.wait();
        }
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QFile::remove(QFileInfo(path).absolutePath() + QStringLiteral("/other"));
    }
};

QTEST_MAIN(TestAEListenerWatch)
#include "tst_aelistenerwatch.moc"
