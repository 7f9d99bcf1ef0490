// SANE's device list is looked for in the background, once as the manager loads the source,
// and kept: an open uses it at once, and one that comes while a look is still under way
// waits for it with the window painting on (with network backends a look takes seconds).
#include "SaneSource.h"
#include "SaneTestBed.h"

#include "Bundle.h"
#include "DataSourceChoice.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TW_IDENTITY application()
{
    TW_IDENTITY app{};
    app.Id = 1;
    return app;
}

TW_UINT16 request(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    TW_IDENTITY app = application();
    return SaneSource::shared().entry(&app, DG_CONTROL, dat, msg, data);
}

// What the manager does as it opens: it hands the source its entry points.
TW_UINT16 introduceManager()
{
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof ep;
    return request(DAT_ENTRYPOINT, MSG_SET, &ep);
}

TW_UINT16 openSource()
{
    TW_IDENTITY id{};
    id.Id = 2;
    return request(DAT_IDENTITY, MSG_OPENDS, &id);
}

TW_UINT16 closeSource()
{
    TW_IDENTITY id{};
    id.Id = 2;
    return request(DAT_IDENTITY, MSG_CLOSEDS, &id);
}

TW_UINT16 identity()
{
    TW_IDENTITY id{};
    return request(DAT_IDENTITY, MSG_GET, &id);
}

// A look at SANE's devices that lasts until the test lets it end (or 20 s have passed).
class SlowLook {
public:
    SlowLook()
    {
        SaneDeviceList::setLookHook([this] {
            mStarted = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!mGo && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    ~SlowLook() { SaneDeviceList::setLookHook(nullptr); }
    bool started() const { return mStarted; }
    void letEnd() { mGo = true; }

private:
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mGo{false};
};

}  // namespace

class TestSaneDeviceList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SaneTestBed::shared();
        Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    }
    void cleanup() { qunsetenv(VYN_DATA_SOURCE_ENV); }

    void openDuringTheLookKeepsTheCallerRunning_data();
    void openDuringTheLookKeepsTheCallerRunning();
    void severalOpensAskSaneOnce_data();
    void severalOpensAskSaneOnce();
    void openThatWaitsForTheDeviceKeepsTheCallerRunning();
};

void TestSaneDeviceList::openDuringTheLookKeepsTheCallerRunning_data()
{
    QTest::addColumn<QByteArray>("choice");
    QTest::newRow("SANE's first scanner") << QByteArray("sane");
    QTest::newRow("automatic") << QByteArray("");
}

void TestSaneDeviceList::openDuringTheLookKeepsTheCallerRunning()
{
    QFETCH(QByteArray, choice);
    // A new configuration: the list made before is out of date, the next look starts SANE again.
    SaneTestBed::shared().configure({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    qputenv(VYN_DATA_SOURCE_ENV, choice);
    SlowLook slow;
    QCOMPARE(introduceManager(), TW_UINT16(TWRC_SUCCESS));
    QTRY_VERIFY_WITH_TIMEOUT(slow.started(), 5000);

    // The caller's thread goes on with its events while the look is under way; then the
    // look ends and the open uses what it found.
    int ticks = 0;
    Qt::CursorShape pointer = Qt::ArrowCursor;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (++ticks == 5) {
            pointer = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor;
            slow.letEnd();
        }
    });
    tick.start();
    if (choice.isEmpty())
        QCOMPARE(identity(), TW_UINT16(TWRC_SUCCESS));
    QCOMPARE(openSource(), TW_UINT16(TWRC_SUCCESS));
    tick.stop();
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks during the open").arg(ticks)));
    QCOMPARE(pointer, Qt::WaitCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(closeSource(), TW_UINT16(TWRC_SUCCESS));
}

void TestSaneDeviceList::severalOpensAskSaneOnce_data()
{
    QTest::addColumn<QByteArray>("choice");
    QTest::newRow("SANE's first scanner") << QByteArray("sane");
    QTest::newRow("a named scanner") << QByteArray("sane:test:1");
    QTest::newRow("automatic") << QByteArray("");
}

void TestSaneDeviceList::severalOpensAskSaneOnce()
{
    QFETCH(QByteArray, choice);
    SaneTestBed::shared().configure({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    qputenv(VYN_DATA_SOURCE_ENV, choice);
    SaneSource& source = SaneSource::shared();
    const int looks = source.deviceLooks();
    const int starts = source.saneStarts();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(identity(), TW_UINT16(TWRC_SUCCESS));
        QCOMPARE(openSource(), TW_UINT16(TWRC_SUCCESS));
        QCOMPARE(closeSource(), TW_UINT16(TWRC_SUCCESS));
    }
    // The new configuration is read once, and SANE asked once.
    QCOMPARE(source.deviceLooks() - looks, 1);
    QCOMPARE(source.saneStarts() - starts, 1);
}

void TestSaneDeviceList::openThatWaitsForTheDeviceKeepsTheCallerRunning()
{
    SaneTestBed::shared().configure({});
    qputenv(VYN_DATA_SOURCE_ENV, "sane");
    QCOMPARE(identity(), TW_UINT16(TWRC_SUCCESS));
    // The agent holds the device for a sensor read: the open waits for it on the SANE
    // thread while the caller's events go on; then it opens.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    QDir().mkpath(runtime + QStringLiteral("/vynalis"));
    const QByteArray lockPath = QFile::encodeName(runtime + QStringLiteral("/vynalis/sane-device.lock"));
    int agent = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(agent >= 0);
    QCOMPARE(::flock(agent, LOCK_EX | LOCK_NB), 0);

    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (++ticks == 10 && agent >= 0) {
            ::close(agent);
            agent = -1;
        }
    });
    tick.start();
    const TW_UINT16 opened = openSource();
    tick.stop();
    if (agent >= 0)
        ::close(agent);
    QCOMPARE(opened, TW_UINT16(TWRC_SUCCESS));
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("%1 ticks during the open").arg(ticks)));
    QCOMPARE(closeSource(), TW_UINT16(TWRC_SUCCESS));
}

QTEST_MAIN(TestSaneDeviceList)
#include "tst_sanedevicelist.moc"
