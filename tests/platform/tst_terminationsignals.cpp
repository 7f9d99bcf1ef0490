// The termination signals reach the main loop as requests and leave the process running;
// a signal ignored when the watch was made stays ignored. Each signal counts towards the
// one that ends the process at once, so this program raises fewer than that.
#include "TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TestTerminationSignals : public QObject {
    Q_OBJECT

    QList<int> mReceived;

private slots:
    void initTestCase()
    {
        // As nohup leaves it for the program it starts.
        ::signal(SIGTERM, SIG_IGN);
        TerminationSignals* watch = TerminationSignals::instance();
        QVERIFY(watch);
        QCOMPARE(TerminationSignals::instance(), watch);
        connect(watch, &TerminationSignals::terminationRequested, this, [this](int s) { mReceived << s; });
    }

    void aSignalBecomesARequestOnTheMainLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("terminal closed") << int(SIGHUP);
        QTest::newRow("Ctrl-C") << int(SIGINT);
    }

    void aSignalBecomesARequestOnTheMainLoop()
    {
        QFETCH(int, signalNumber);
        mReceived.clear();
        QCOMPARE(::raise(signalNumber), 0);
        // Nothing in the handler itself: the request waits for the loop.
        QVERIFY(mReceived.isEmpty());
        QTRY_COMPARE(mReceived, QList<int>{signalNumber});
        QTest::qWait(50);
        QCOMPARE(mReceived, QList<int>{signalNumber});
    }

    void aSignalIgnoredAtTheStartStaysIgnored()
    {
        mReceived.clear();
        QCOMPARE(::raise(SIGTERM), 0);
        QTest::qWait(100);
        QVERIFY(mReceived.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
