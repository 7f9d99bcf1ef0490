// Signals that come while a program starts, after the first line of its main has caught
// them and before it has an application object or the watch: they wait, and reach the
// main loop as requests, in the order they came, once the watch is made.
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>

class TestStartupSignals : public QObject {
    Q_OBJECT

    QList<int> mReceived;

private slots:
    void signalsBeforeTheWatchReachTheLoop()
    {
        TerminationSignals* watch = TerminationSignals::instance();
        QVERIFY(watch);
        connect(watch, &TerminationSignals::terminationRequested, this, [this](int s) { mReceived << s; });
        QTRY_COMPARE(mReceived, (QList<int>{SIGHUP, SIGINT}));
    }
};

// As the programs' main begins. Fewer signals than the count that ends the process at once.
int main(int argc, char** argv)
{
    TerminationSignals::catchSignals();
    ::raise(SIGHUP);
    ::raise(SIGINT);
    QCoreApplication app(argc, argv);
    TestStartupSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupsignals.moc"
