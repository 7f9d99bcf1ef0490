// A job's folder on a share that went away, whose every look (stat, open...) blocks as under
// a hard mount, with the whole controller on the virtual scanner: a click on the job keeps
// the main loop turning and says, naming the folder, that it does not answer; a delivery
// that waits on it, or on a write there, says so in the progress window, and goes on once
// the folder answers.
// The test runs itself again with the library that holds the looks loaded.
#include "ScanFixture.h"

#include <ErrorDetail.h>

#include <QApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

// Set by the first run of the test for the second: the folder whose looks are held, the
// latch that lets them go and the file whose presence arms the hold.
QString held(const char* variable)
{
    return qEnvironmentVariable(variable);
}

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

class TestFolderHang : public QObject {
    Q_OBJECT

    QString mShare;

private slots:
    // Each test has a folder of its own below the share: the looks a test leaves held go
    // on when a later test lets its own go, and only the last one does.
    void init()
    {
        QFile::remove(held("VYN_HOLD_LOOK_FROM"));
        mShare = held("VYN_HOLD_LOOK_OF") + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction());
        QVERIFY(QDir().mkpath(mShare));
    }

    void cleanupTestCase()
    {
        touch(held("VYN_HOLD_LOOK_LATCH"));
        touch(held("VYN_HOLD_WRITE_LATCH"));
    }

    void aClickOnTheJobSaysWhichFolderDoesNotAnswer()
    {
        ScanWorld world;
        QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
        ScanCntlr c;
        c.launch(job({fileOutput(OutputModel::FileFormat_PDF, mShare, QStringLiteral("doc"))}, false, false));
        touch(held("VYN_HOLD_LOOK_FROM"));

        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return !c.errors.isEmpty(); }, kLongWaitMs));
        QCOMPARE(c.errors, QStringList{QStringLiteral("Err_FolderNotAnswering")});
        // A key the alert does not know shows as an unknown error.
        QVERIFY(QV_Message::isVYNErr(c.errors.value(0)));
        QCOMPARE(c.errorInfos.value(0).value(QString::fromLatin1(errordetail::kFolderKey)).toString(), mShare);
        QVERIFY(QFile::exists(held("VYN_HOLD_LOOK_LATCH") + QStringLiteral(".held")));
        QFile heldFile(held("VYN_HOLD_LOOK_LATCH") + QStringLiteral(".held"));
        QVERIFY(heldFile.open(QIODevice::ReadOnly));
        QVERIFY(!heldFile.readAll().contains("on the main thread"));
        QCOMPARE(c.appState(), int(AppState::MainTop));
        QVERIFY(!c.tmpCopyJobModel_Scan());
        QVERIFY(!c.isScanScreenShown());
    }

    // The share goes away once the job's folder has been asked, as the scan starts.
    void aDeliveryThatWaitsOnItsFolderSaysWhichOne()
    {
        ScanWorld world;
        QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
        ScanCntlr c;
        c.launch(job({fileOutput(OutputModel::FileFormat_PDF, mShare, QStringLiteral("doc"))}, false, false));
        c.onState = [](int state) {
            if (state == AppState::ScanStarted)
                touch(held("VYN_HOLD_LOOK_FROM"));
        };
        const auto letGo = qScopeGuard([] { touch(held("VYN_HOLD_LOOK_LATCH")); });

        QVERIFY(c.clickJob(0));
        auto* progress = qobject_cast<ProcessWindow*>(c.processWindow());
        QVERIFY(progress);
        QString expected = VynLocalizedString(QStringLiteral("FixState_FolderNotAnswering"));
        expected.replace(QLatin1String("%@"), mShare);
        const auto heldLooks = [] {
            QFile f(held("VYN_HOLD_LOOK_LATCH") + QStringLiteral(".held"));
            return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
        };
        QVERIFY2(QTest::qWaitFor([&] { return progress->infoText() == expected; }, kLongWaitMs),
                 qPrintable(QStringLiteral("state %1, progress \"%2\", held: %3")
                                .arg(c.appState()).arg(progress->infoText(), heldLooks())));
        QCOMPARE(c.appState(), int(AppState::OutputDeliver));
        // Nothing of the program's looks at the folder on its main thread (nor does the test).
        QVERIFY2(!heldLooks().contains(QLatin1String("on the main thread")), qPrintable(heldLooks()));

        // It answers again: the files arrive whole.
        touch(held("VYN_HOLD_LOOK_LATCH"));
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop; }, kLongWaitMs));
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(filesIn(mShare), QStringList{QStringLiteral("doc_001.pdf")});
        QVERIFY(qpdfCheck(mShare + QStringLiteral("/doc_001.pdf")));
    }

    // The share answers looks but its writes block, as a server gone away mid-copy: the
    // working folder is on another file system, so the PDF is copied there, and the copy
    // waits. The progress window says which folder does not answer; once the writes go
    // on, the file arrives whole.
    void aDeliveryWhoseWritesWaitSaysWhichFolder()
    {
        QTemporaryDir work(QStringLiteral("/dev/shm/folderhang-work-XXXXXX"));
        struct stat workStat, shareStat;
        const QString share = held("VYN_HOLD_WRITE_OF");
        QVERIFY(QDir().mkpath(share));
        if (!work.isValid() || ::stat(QFile::encodeName(work.path()).constData(), &workStat) != 0
            || ::stat(QFile::encodeName(share).constData(), &shareStat) != 0 || workStat.st_dev == shareStat.st_dev)
            QSKIP("no second file system at /dev/shm for the working folder");
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(work.path()));
        const auto restore = qScopeGuard([tmp] {
            touch(held("VYN_HOLD_WRITE_LATCH"));
            qputenv("TMPDIR", tmp);
        });
        ScanWorld world;
        QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
        ScanCntlr c;
        c.launch(job({fileOutput(OutputModel::FileFormat_PDF, share, QStringLiteral("doc"))}, false, false));
        QVERIFY(c.clickJob(0));
        auto* progress = qobject_cast<ProcessWindow*>(c.processWindow());
        QVERIFY(progress);
        QString expected = VynLocalizedString(QStringLiteral("FixState_FolderNotAnswering"));
        expected.replace(QLatin1String("%@"), share);
        const auto heldWrites = [] {
            QFile f(held("VYN_HOLD_WRITE_LATCH") + QStringLiteral(".held"));
            return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
        };
        QVERIFY2(QTest::qWaitFor([&] { return progress->infoText() == expected; }, kLongWaitMs),
                 qPrintable(QStringLiteral("state %1, progress \"%2\", held: %3")
                                .arg(c.appState()).arg(progress->infoText(), heldWrites())));
        QCOMPARE(c.appState(), int(AppState::OutputDeliver));
        QVERIFY2(!heldWrites().contains(QLatin1String("on the main thread")), qPrintable(heldWrites()));
        touch(held("VYN_HOLD_WRITE_LATCH"));
        QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop; }, kLongWaitMs));
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(filesIn(share), QStringList{QStringLiteral("doc_001.pdf")});
        QVERIFY(qpdfCheck(share + QStringLiteral("/doc_001.pdf")));
    }
};

int main(int argc, char** argv)
{
    // The hold must be in the process from its start: the test runs itself again with it.
    if (qEnvironmentVariableIsEmpty("VYN_HOLD_LOOK_OF")) {
        const QByteArray base = QDir::tempPath().toLocal8Bit() + "/folderhang-" + QByteArray::number(::getpid());
        ::setenv("VYN_HOLD_LOOK_OF", (base + "-share").constData(), 1);
        ::setenv("VYN_HOLD_LOOK_LATCH", (base + "-latch").constData(), 1);
        ::setenv("VYN_HOLD_LOOK_FROM", (base + "-gone").constData(), 1);
        ::setenv("VYN_HOLD_WRITE_OF", (base + "-writeshare").constData(), 1);
        ::setenv("VYN_HOLD_WRITE_LATCH", (base + "-writelatch").constData(), 1);
        ::setenv("LD_PRELOAD", VYN_TEST_HOLDCALLS, 1);
        const QByteArray asan = qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", asan.constData(), 1);
        ::execv("/proc/self/exe", argv);
        return 127;
    }
    QApplication app(argc, argv);
    TestFolderHang test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderhang.moc"
