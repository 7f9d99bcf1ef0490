// The temporary folder the program works in on a disk that fails (EIO), with the whole
// controller on the virtual scanner: whichever of its files fails (a raw page's write or
// its sync and close, the output's file, the read of a page), the one message names the
// folder and says that its disk could not read or write; every page that was whole stays
// for the next finish, which delivers them all once the disk works again; and nothing
// half-written stays in the folder. The test runs itself again with the library that
// makes the disk fail loaded.
#include "ScanFixture.h"

#include <ErrorDetail.h>

#include <QApplication>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 30000;
constexpr int kSheets = 30;
constexpr int kBlackAndWhite = 5;

// The file whose presence and words make the disk fail ("<how> <bytes> <path part>").
QString armFile()
{
    return qEnvironmentVariable("VYN_FAIL_FROM");
}

bool arm(const QString& how, qint64 bytes, const QString& part)
{
    QSaveFile f(armFile());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("%1 %2 %3\n").arg(how).arg(bytes).arg(part).toLocal8Bit());
    return f.commit();
}

QString failedCalls()
{
    QFile f(armFile() + QStringLiteral(".failed"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// The temporary folder the program works in, for one test.
struct TemporaryFolderAt {
    QByteArray saved = qgetenv("TMPDIR");
    explicit TemporaryFolderAt(const QString& path) { qputenv("TMPDIR", QFile::encodeName(path)); }
    ~TemporaryFolderAt()
    {
        VynUtilsMethod::removeTmpFolder();
        VynUtilsMethod::removeDisusedTmpFolders(true);
        qputenv("TMPDIR", saved);
    }
};

// Every file below folder, hidden ones too.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

}  // namespace

class TestFailingWorkFolder : public QObject {
    Q_OBJECT

    qint64 mRawPageBytes = 0;

private slots:
    void initTestCase();
    void cleanup();
    void aFailingWorkFolderIsSaidAndKeepsThePages_data();
    void aFailingWorkFolderIsSaidAndKeepsThePages();
};

// The size of one raw page as the job below scans it.
void TestFailingWorkFolder::initTestCase()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                 false, true, kBlackAndWhite));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.countOfImgInfoDict(), 1);
    mRawPageBytes = QFileInfo(c.imgInfoAtIndex(0)->imgInfo_TmpImagePath()).size();
    QVERIFY(mRawPageBytes > 0);
}

void TestFailingWorkFolder::cleanup()
{
    QFile::remove(armFile());
    QFile::remove(armFile() + QStringLiteral(".failed"));
}

void TestFailingWorkFolder::aFailingWorkFolderIsSaidAndKeepsThePages_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("halfPages");  // raw pages' bytes that go through first, in halves
    QTest::addColumn<QString>("part");   // of the paths that fail
    QTest::addColumn<QString>("error");  // the message's key
    QTest::addColumn<int>("minPages");   // pages that must stay
    QTest::addColumn<int>("maxPages");
    const QString rawPages = QStringLiteral("/tmpImg/tmpImg_");
    // The third page's write fails: the two before it stay.
    QTest::newRow("a raw page's write fails") << "eio" << 5 << rawPages << "Err_TmpPageNotStored" << 2 << 2;
    // The third page's writes seem to go through, its sync and its close fail.
    QTest::newRow("a raw page fails at its sync and close")
        << "late" << 5 << rawPages << "Err_TmpPageNotStored" << 2 << 2;
    // A local disk tells a failed write-back only at the sync: without it the page would
    // be taken as whole, and found empty when it is read back.
    QTest::newRow("a raw page fails only at its sync")
        << "sync" << 5 << rawPages << "Err_TmpPageNotStored" << 2 << 2;
    QTest::newRow("the first raw page's write fails") << "eio" << 0 << rawPages << "Err_TmpPageNotStored" << 0 << 0;
    // Once the third page is being written, no page can be read back: the writer stops at
    // the page it reads then, the pages scanned so far stay.
    QTest::newRow("a raw page cannot be read back")
        << "reads" << 5 << rawPages << "Err_FileDecodeFailed" << 2 << kSheets - 1;
    // The output's own file in the working folder (the PDF written while the scan goes on).
    QTest::newRow("the output's file fails its writes")
        << "eio" << 0 << QStringLiteral(".pdf.") << "Err_FileWriteFailed" << 1 << kSheets;
    QTest::newRow("the output's file fails at its sync and close")
        << "late" << 0 << QStringLiteral(".pdf.") << "Err_FileWriteFailed" << 1 << kSheets;
    QTest::newRow("the output's file fails only at its sync")
        << "sync" << 0 << QStringLiteral(".pdf.") << "Err_FileWriteFailed" << 1 << kSheets;
}

void TestFailingWorkFolder::aFailingWorkFolderIsSaidAndKeepsThePages()
{
    QFETCH(QString, how);
    QFETCH(int, halfPages);
    QFETCH(QString, part);
    QFETCH(QString, error);
    QFETCH(int, minPages);
    QFETCH(int, maxPages);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), kSheets}}));
    const QString dest = world.folder(QStringLiteral("out"));
    const QString disk = world.folder(QStringLiteral("disk"));
    TemporaryFolderAt tmp(disk);
    ScanCntlr c;
    // A job that writes its pages while it scans and delivers them after the last sheet.
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, dest, QStringLiteral("doc"))}, false, false,
                 kBlackAndWhite));
    QVERIFY(arm(how, mRawPageBytes * halfPages / 2, part));
    const auto disarm = qScopeGuard([] { QFile::remove(armFile()); });

    QVERIFY(c.clickJob(0));
    QVERIFY2(QTest::qWaitFor([&] { return !c.alerts.isEmpty() || !c.errors.isEmpty(); }, kLongWaitMs),
             qPrintable(QStringLiteral("state %1, files %2, failed: %3")
                            .arg(c.appState())
                            .arg(filesIn(dest).join(QLatin1Char(' ')), failedCalls())));
    QVERIFY(QTest::qWaitFor([&] { return !c.isRunningScanThread() && c.readImgFileForJobScnCount() == 0; },
                            kLongWaitMs));
    QVERIFY2(!failedCalls().isEmpty(), qPrintable(QStringLiteral("the disk never failed; alerts: %1; errors: %2")
                                                      .arg(c.alerts.join(QLatin1Char('|')), c.errors.join(QLatin1Char(' ')))));

    // One message, naming a folder of the working tree and the disk's failure.
    const QString ioError = VynLocalizedString(QStringLiteral("ErrCause_IOError"));
    QVERIFY(!ioError.isEmpty() && ioError != QLatin1String("ErrCause_IOError"));
    QString folder;
    if (error == QLatin1String("Err_TmpPageNotStored")) {
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.alerts.size(), 1);
        const QString text = c.alerts.first();
        QVERIFY2(text.startsWith(VynLocalizedString(error)), qPrintable(text));
        QVERIFY2(text.contains(VynUtilsMethod::createAndTmpImgFolderPath()), qPrintable(text));
        QVERIFY2(text.contains(ioError), qPrintable(text));
        folder = VynUtilsMethod::createAndTmpImgFolderPath();
    } else {
        QCOMPARE(c.alerts, QStringList());
        QCOMPARE(c.errors, QStringList{error});
        const QVariantMap info = c.errorInfos.value(0);
        folder = info.value(QString::fromLatin1(errordetail::kFolderKey)).toString();
        QCOMPARE(info.value(QString::fromLatin1(errordetail::kCauseKey)).toString(), QStringLiteral("ErrCause_IOError"));
        QVERIFY2(errordetail::messageText(error, info).contains(ioError), qPrintable(errordetail::messageText(error, info)));
    }
    QVERIFY2(folder.startsWith(QDir(disk).canonicalPath() + QLatin1Char('/')) ||
                 folder.startsWith(disk + QLatin1Char('/')),
             qPrintable(folder));
    QCOMPARE(filesIn(dest), QStringList());

    // The pages that were whole stay, and nothing else is left in the working folder: no
    // half-written page, no hidden file of an output.
    const int kept = c.countOfImgInfoDict();
    QVERIFY2(kept >= minPages && kept <= maxPages, qPrintable(QString::number(kept)));
    QStringList pageFiles;
    for (int i = 0; i < kept; ++i)
        pageFiles << c.imgInfoAtIndex(i)->imgInfo_TmpImagePath();
    pageFiles.sort();
    QCOMPARE(filesBelow(disk).join(QLatin1Char('\n')), pageFiles.join(QLatin1Char('\n')));
    for (const QString& page : pageFiles)
        QCOMPARE(QFileInfo(page).size(), mRawPageBytes);
    if (kept == 0)
        return;

    // The disk works again: the next finish delivers every page kept.
    QFile::remove(armFile());
    QVERIFY(c.isScanScreenShown());
    c.clearStates();
    QVERIFY(QTest::qWaitFor([&] { return c.scanScreenButton(4042)->isEnabled(); }, kLongWaitMs));
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    const auto statesSeen = [&] {
        QStringList seen;
        for (int state : c.states())
            seen << QString::number(state);
        return QStringLiteral("states %1, errors %2, failed: %3")
            .arg(seen.join(QLatin1Char(' ')), c.errors.join(QLatin1Char(' ')), failedCalls());
    };
    QVERIFY2(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); },
                             kLongWaitMs),
             qPrintable(statesSeen()));
    QCOMPARE(c.errors.size(), error == QLatin1String("Err_TmpPageNotStored") ? 0 : 1);
    QCOMPARE(filesIn(dest), QStringList{QStringLiteral("doc_001.pdf")});
    QVERIFY(qpdfCheck(dest + QStringLiteral("/doc_001.pdf")));
    QCOMPARE(pdfPages(dest + QStringLiteral("/doc_001.pdf")), kept);
}

int main(int argc, char** argv)
{
    // The failing disk must be in the process from its start: the test runs itself again
    // with it.
    if (qEnvironmentVariableIsEmpty("VYN_FAIL_FROM")) {
        const QByteArray base = QDir::tempPath().toLocal8Bit() + "/failingdisk-" + QByteArray::number(::getpid());
        ::setenv("VYN_FAIL_FROM", (base + "-armed").constData(), 1);
        ::setenv("LD_PRELOAD", VYN_TEST_FAILWRITES, 1);
        const QByteArray asan = qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", asan.constData(), 1);
        ::execv("/proc/self/exe", argv);
        return 127;
    }
    QApplication app(argc, argv);
    TestFailingWorkFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failingworkfolder.moc"
