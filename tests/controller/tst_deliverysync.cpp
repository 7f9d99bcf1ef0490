// A delivered file reaches the disk before it takes its name in the user's folder, and the
// window keeps answering meanwhile: the sync is held where it is made, the main loop runs
// under it, and what the user (or the session) does meanwhile neither breaks the delivery
// nor loses a page.
#include "ScanFixture.h"
#include "SyncCalls.h"

#include "Perform.h"
#include "ProcessWindow.h"

#include <QAbstractButton>
#include <QTimer>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

// The delivery's sync of the job's one file, the TIFF written during the scan.
QList<synccalls::Call> tiffSyncs()
{
    QList<synccalls::Call> tiffs;
    for (const synccalls::Call& c : synccalls::take())
        if (c.path.endsWith(QLatin1String(".tiff")))
            tiffs << c;
    return tiffs;
}

}  // namespace

class TestDeliverySync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppMainCntlr::initialize(); }
    void windowAnswersWhileTheFileReachesTheDisk_data();
    void windowAnswersWhileTheFileReachesTheDisk();
};

void TestDeliverySync::windowAnswersWhileTheFileReachesTheDisk_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("the user quits") << "quit";
    QTest::newRow("a click on the progress window's cancel") << "cancel";
    QTest::newRow("a scanner button starts the job again") << "button";
    QTest::newRow("the session ends, giving the output no time") << "session";
}

void TestDeliverySync::windowAnswersWhileTheFileReachesTheDisk()
{
    QFETCH(QString, meanwhile);
    AppMainCntlr::setIsQuitApp(false);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString folder = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_TIFF, folder, QStringLiteral("doc"))}, false, false, 3));
    synccalls::take();
    synccalls::holdSyncsOf(QStringLiteral(".tiff"));
    struct Release {
        ~Release() { synccalls::release(); }
    } releaseAtEnd;

    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return synccalls::isHolding() || c.states().contains(AppState::OutputComplete); },
                            kLongWaitMs));
    QVERIFY2(synccalls::isHolding(), "the delivered file was synced on the main thread, which stood still meanwhile");

    // Under the sync the main loop runs, and the file keeps its work name until it is on disk.
    bool isTurned = false;
    QTimer::singleShot(0, &c, [&] { isTurned = true; });
    QVERIFY(QTest::qWaitFor([&] { return isTurned; }, kLongWaitMs));
    QCOMPARE(c.appState(), int(AppState::OutputDeliver));
    QCOMPARE(filesIn(folder), QStringList());
    const QStringList written = c.tmpCopyJobModel_Scan()->jobOutputModel_List().first()->writeFilePathArray();
    QCOMPARE(written.size(), 1);
    QVERIFY(QFileInfo::exists(written.first()));

    int token = 0;
    bool isKeptUnderTheQuit = false;
    if (meanwhile == "quit") {
        QVERIFY(!c.terminate());
        QCOMPARE(c.alerts, QStringList{QStringLiteral("Err_NotQuitAppInProcessing")});
    } else if (meanwhile == "cancel") {
        auto* cancel = qobject_cast<QAbstractButton*>(
            VynUtilsMethod::itemInViewFromTag(c.processWindow(), ProcessWindow::CancelButtonTag));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (meanwhile == "button") {
        c.exeJobScanByLogin(0);
    } else if (meanwhile == "session") {
        c.setSessionEndWaitMs(0);
        c.terminateBySession();
        // Let go only once the session's quit has begun: it runs first, as it was asked first.
        perform::after(&token, 0, [&] {
            isKeptUnderTheQuit = c.appState() == AppState::OutputDeliver && filesIn(folder).isEmpty()
                                 && c.exitCalls == 0 && c.countOfImgInfoDict() == 2
                                 && QFileInfo::exists(written.first());
            synccalls::release();
        });
    }
    if (meanwhile == "session") {
        QVERIFY(QTest::qWaitFor([&] { return c.exitCalls > 0; }, kLongWaitMs));
        QVERIFY(isKeptUnderTheQuit);
        // Nothing was dropped: the delivery ended first.
        QVERIFY(!AppMainCntlr::isQuitApp());
        QCOMPARE(c.exitCalls, 1);
    } else {
        QTest::qWait(20);
        QCOMPARE(c.appState(), int(AppState::OutputDeliver));
        QCOMPARE(filesIn(folder), QStringList());
        QCOMPARE(c.exitCalls, 0);
        QCOMPARE(c.countOfImgInfoDict(), 2);
        synccalls::release();
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); },
                                kLongWaitMs));
    }
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(withoutOptional(c.states()),
             (QList<int>{AppState::ScanStarted, AppState::Transferring, AppState::ScanFinished,
                         AppState::OutputStarted, AppState::OutputDeliver, AppState::OutputComplete,
                         AppState::MainTop}));

    // Whole on disk before it took its name, and only then in the folder.
    const QList<synccalls::Call> syncs = tiffSyncs();
    QCOMPARE(syncs.size(), 1);
    QVERIFY(!syncs.first().isMainThread);
    QCOMPARE(syncs.first().path, written.first());
    const QStringList delivered = filesIn(folder);
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(QFileInfo(folder + QLatin1Char('/') + delivered.first()).size(), syncs.first().size);
    QVERIFY(!QFileInfo::exists(written.first()));

    if (meanwhile == "quit") {
        // The refusal held only while the delivery ran.
        QVERIFY(c.terminate());
        QCOMPARE(c.exitCalls, 1);
    }
}

QTEST_MAIN(TestDeliverySync)
#include "tst_deliverysync.moc"
