// Bad ground under the output: a full disk while the pages are written and while they are
// delivered to another file system, a destination nobody can write to, written files that
// vanished. Each ends with its error and state, no page is lost and nothing half-made stays.
//
// A full disk is made with a file-size limit on this process (RLIMIT_FSIZE, with SIGXFSZ
// ignored): every write past the limit fails as it would on a full disk (EFBIG in place of
// ENOSPC), without a mount that would need root.
#include "OutputTestDelegate.h"
#include "FileSizeLimit.h"

#include <VynOutputCntlr.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace outputtest;

namespace {

// The user information of an error that names its folder and cause.
QVariantMap at(const QString& folder, const QString& cause)
{
    QVariantMap info{{QStringLiteral("ErrInfo_Folder"), folder}};
    if (!cause.isEmpty())
        info.insert(QStringLiteral("ErrInfo_Cause"), cause);
    return info;
}

void touch(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TstOutputFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fullDiskWhileWriting_data();
    void fullDiskWhileWriting();
    void fullDiskAtAnotherFileSystem();
    void destinationNobodyCanWrite_data();
    void destinationNobodyCanWrite();
    void writtenFileVanished();
    void destinationVanished_data();
    void destinationVanished();
    void retryAfterAPartialDeliveryDeliversOnlyTheRest_data();
    void retryAfterAPartialDeliveryDeliversOnlyTheRest();
};

void TstOutputFaults::initTestCase()
{
    QVERIFY(VynUtilsMethod::createTmpFolder());
}

void TstOutputFaults::fullDiskWhileWriting_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QString>("error");
    QTest::newRow("PDF") << int(OutputModel::FileFormat_PDF) << 24 << "Err_FileWriteFailed";
    QTest::newRow("TIFF") << int(OutputModel::FileFormat_TIFF) << 24 << "Err_FileCreateFailed";
    QTest::newRow("JPEG") << int(OutputModel::FileFormat_JPEG) << 24 << "Err_JPEGNotCreate";
    QTest::newRow("PNG") << int(OutputModel::FileFormat_PNG) << 24 << "Err_FileCreateFailed";
}

// The output run of state 201 on a disk that fills up: 204 with the writer's error, the
// pages all stay for another finish, and no file of the run is left behind.
void TstOutputFaults::fullDiskWhileWriting()
{
    QFETCH(int, format);
    QFETCH(int, bpp);
    QFETCH(QString, error);
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(format);
    o->setCompRate_JPEG(1);
    o->setCompRate_PDF(1);
    d.setJob(makeJob({o}));
    d.setState(201);
    // Noise, so that no encoder can make the page small.
    QByteArray noise(600 * 800 * bpp / 8, '\0');
    for (qsizetype k = 0; k < noise.size(); ++k)
        noise[k] = char((k * 2654435761u) >> 13);
    for (int i = 0; i < 2; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(600, 800, i), bpp, 300.0f, &noise));
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    {
        FileSizeLimit limit(16 * 1024);
        QVERIFY(limit.isOk());
        runOnWorker([&] { cntlr.readImgFiles(); });
    }
    QCOMPARE(d.errors(), QStringList{error});
    // The message names the temporary folder it could not write in.
    QCOMPARE(d.errorInfos().value(0).value(QStringLiteral("ErrInfo_Folder")).toString(), tmp);
    QCOMPARE(d.states(), QList<int>{204});
    QCOMPARE(d.countOfImgInfoDict(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(QFileInfo(d.imgInfoAtIndex(i)->imgInfo_TmpImagePath()).isFile());
    QCOMPARE(filesIn(tmp), QStringList());
}

// Delivery to a folder on another file system that fills up: the copy is dropped whole,
// 205, the file waits in the temporary folder.
void TstOutputFaults::fullDiskAtAnotherFileSystem()
{
    struct stat tmpStat, shmStat;
    if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        tmpStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        QSKIP("no second file system to deliver to");
    QTemporaryDir dest(QStringLiteral("/dev/shm/vyn-faults-XXXXXX"));
    QVERIFY(dest.isValid());
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    o->setFileSavePath(dest.path());
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    const QString written = tmp + QStringLiteral("/w.pdf");
    touch(written, QByteArray(256 * 1024, 'p'));
    cntlr.addWriteFilePath(written);
    {
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isOk());
        cntlr.maybeSendFileToPlugin();
    }
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileWriteFailed")});
    QCOMPARE(d.errorInfos(), QList<QVariantMap>{at(dest.path(), QStringLiteral("ErrCause_DiskFull"))});
    QCOMPARE(d.states(), QList<int>{205});
    QCOMPARE(filesIn(dest.path()), QStringList());
    QCOMPARE(QFileInfo(written).size(), qint64(256 * 1024));
    QCOMPARE(o->writeFilePathArray(), QStringList{written});
}

void TstOutputFaults::destinationNobodyCanWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    // Root may write anywhere by the permission bits, yet nothing can be made in /proc.
    QTest::newRow("read-only file system")
        << "proc" << (::geteuid() == 0 ? "ErrCause_CannotCreate" : "ErrCause_NoPermission");
    QTest::newRow("folder without write permission") << "mode" << "ErrCause_NoPermission";
}

void TstOutputFaults::destinationNobodyCanWrite()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    QTemporaryDir base;
    QString dest = QStringLiteral("/proc");
    if (kind == QLatin1String("mode")) {
        if (::geteuid() == 0)
            QSKIP("permission bits do not stop root");
        dest = base.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(QFile::setPermissions(dest, QFile::ReadOwner | QFile::ExeOwner));
    }
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PNG);
    o->setFileSavePath(dest);
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    touch(tmp + QStringLiteral("/a.png"), "png");
    cntlr.addWriteFilePath(tmp + QStringLiteral("/a.png"));
    cntlr.maybeSendFileToPlugin();
    QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileWriteFailed")});
    QCOMPARE(d.errorInfos(), QList<QVariantMap>{at(dest, cause)});
    QCOMPARE(d.states(), QList<int>{205});
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/Doc_001.png")));
    QVERIFY(QFileInfo(tmp + QStringLiteral("/a.png")).isFile());
}

// The second of three files is gone by the time of the delivery: the first is delivered,
// the failure is reported with 205, and the list still names the temporary files.
void TstOutputFaults::writtenFileVanished()
{
    QTemporaryDir dest;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_JPEG);
    o->setFileSavePath(dest.path());
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        written << tmp + QStringLiteral("/%1.jpg").arg(i);
        if (i != 1)
            touch(written.last(), "jpg");
        cntlr.addWriteFilePath(written.last());
    }
    cntlr.maybeSendFileToPlugin();
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileWriteFailed")});
    QCOMPARE(d.errorInfos(), QList<QVariantMap>{at(dest.path(), QStringLiteral("ErrCause_FileGone"))});
    QCOMPARE(d.states(), QList<int>{205});
    QCOMPARE(filesIn(dest.path()), QStringList{QStringLiteral("Doc_001.jpg")});
    QVERIFY(QFileInfo(written[2]).isFile());
    QCOMPARE(o->writeFilePathArray(), written);
}

void TstOutputFaults::destinationVanished_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("gone") << "gone" << "ErrCause_Missing";
    QTest::newRow("a file in its place") << "file" << "ErrCause_NotFolder";
}

// The folder the user chose has gone: the files go nowhere else and wait for another finish;
// the message names the folder and what became of it.
void TstOutputFaults::destinationVanished()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    QTemporaryDir base;
    const QString dest = base.filePath(QStringLiteral("gone"));
    if (kind == QLatin1String("file"))
        touch(dest, "in the way");
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF, QStringLiteral("Fallback"));
    o->setFileSavePath(dest);
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    touch(tmp + QStringLiteral("/f.pdf"), "pdf");
    cntlr.addWriteFilePath(tmp + QStringLiteral("/f.pdf"));
    cntlr.maybeSendFileToPlugin();
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_NotFindSaveFPath")});
    QCOMPARE(d.errorInfos(), QList<QVariantMap>{at(dest, cause)});
    QCOMPARE(d.states(), QList<int>{205});
    QCOMPARE(filesIn(QDir::homePath() + QStringLiteral("/Pictures")), QStringList());
    QCOMPARE(QFileInfo::exists(dest), kind == QLatin1String("file"));
    QVERIFY(QFileInfo(tmp + QStringLiteral("/f.pdf")).isFile());
}

void TstOutputFaults::retryAfterAPartialDeliveryDeliversOnlyTheRest_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("a written file gone") << "gone" << "Err_FileWriteFailed";
    QTest::newRow("full disk at another file system") << "full" << "Err_FileWriteFailed";
}

// Three JPEG pages, the delivery stops after the first: the files already delivered stay,
// and the next finish (the output run again, as after 205) writes and delivers the other
// two only, so that every page is in the folder once and the list names all three.
void TstOutputFaults::retryAfterAPartialDeliveryDeliversOnlyTheRest()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QString destFolder;
    std::unique_ptr<QTemporaryDir> dest;
    if (fault == QLatin1String("full")) {
        struct stat tmpStat, shmStat;
        if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmpStat) != 0
            || ::stat("/dev/shm", &shmStat) != 0 || tmpStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0)
            QSKIP("no second file system to deliver to");
        dest = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vyn-faults-XXXXXX"));
    } else {
        dest = std::make_unique<QTemporaryDir>();
    }
    QVERIFY(dest->isValid());
    QTemporaryDir raw;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_JPEG);
    o->setFileSavePath(dest->path());
    o->setCompRate_JPEG(1);
    d.setJob(makeJob({o}));
    // Pages told apart by their width; the second is noise, which no encoder makes small.
    const QList<int> widths{300, 320, 340};
    for (int i = 0; i < 3; ++i) {
        QByteArray noise(widths[i] * 400 * 3, '\0');
        for (qsizetype k = 0; k < noise.size(); ++k)
            noise[k] = char((k * 2654435761u) >> 13);
        d.addPage(makeRawPage(raw.path(), i, drawPage(widths[i], 400, i), 24, 300.0f, i == 1 ? &noise : nullptr));
    }
    VynOutputCntlr cntlr(d);
    cntlr.remakeTmpDirForSendPlugin();

    const auto outputRun = [&] {
        d.setState(201);
        runOnWorker([&] { cntlr.readImgFiles(); });
        QCOMPARE(d.lastState(), 202);
    };
    outputRun();
    QCOMPARE(o->writeFilePathArray().size(), 3);
    d.setState(202);
    if (fault == QLatin1String("gone")) {
        QVERIFY(QFile::remove(o->writeFilePathArray().at(1)));
        cntlr.maybeSendFileToPlugin();
    } else {
        // Room for the first page only.
        FileSizeLimit limit(QFileInfo(o->writeFilePathArray().at(0)).size() + 1024);
        QVERIFY(limit.isOk());
        QVERIFY(QFileInfo(o->writeFilePathArray().at(1)).size() > QFileInfo(o->writeFilePathArray().at(0)).size() + 1024);
        cntlr.maybeSendFileToPlugin();
    }
    QCOMPARE(d.errors(), QStringList{error});
    QCOMPARE(d.lastState(), 205);
    QCOMPARE(filesIn(dest->path()), QStringList{QStringLiteral("Doc_001.jpg")});

    // What the controller does on 205, then the user's next finish.
    d.setIsErrInFinalOutput(true);
    cntlr.remakeTmpDirForSendPlugin();
    cntlr.releaseWriteFilePathArray(false, false);
    cntlr.initWriteFilePathArray(false);
    outputRun();
    QCOMPARE(o->writeFilePathArray().size(), 2);
    d.setState(202);
    cntlr.maybeSendFileToPlugin();
    QCOMPARE(d.lastState(), 203);
    QCOMPARE(d.errors().size(), 1);

    const QStringList delivered = filesIn(dest->path());
    QCOMPARE(delivered, (QStringList{QStringLiteral("Doc_001.jpg"), QStringLiteral("Doc_002.jpg"),
                                     QStringLiteral("Doc_003.jpg")}));
    QList<int> seen;
    for (const QString& name : delivered)
        seen << QImage(dest->path() + QLatin1Char('/') + name).width();
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, widths);
    QStringList listed = o->writeFilePathArray();
    for (QString& path : listed)
        path = QFileInfo(path).fileName();
    listed.sort();
    QCOMPARE(listed, delivered);
}

QTEST_MAIN(TstOutputFaults)
#include "tst_outputfaults.moc"
