// Bad ground under the output: a full disk while the pages are written and while they are
// delivered to another file system, a destination nobody can write to, written files that
// vanished. Each ends with its error and state, no page is lost and nothing half-made stays.
//
// A full disk is made with a file-size limit on this process (RLIMIT_FSIZE, with SIGXFSZ
// ignored): every write past the limit fails as it would on a full disk, without a mount
// that would need root. The system says EFBIG in place of ENOSPC, and so do the messages:
// the file is larger than the system allows, not the disk full.
#include "OutputTestDelegate.h"
#include "FileSizeLimit.h"

#include <Bundle.h>
#include <ErrorDetail.h>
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
    void writerSaysWhyItsFileFailed_data();
    void writerSaysWhyItsFileFailed();
    void fullDiskAtAnotherFileSystem();
    void failedFileNamesTheFolderToFree_data();
    void failedFileNamesTheFolderToFree();
    void destinationNobodyCanWrite_data();
    void destinationNobodyCanWrite();
    void writtenFileVanished();
    void destinationVanished_data();
    void destinationVanished();
    void retryAfterAPartialDeliveryDeliversOnlyTheRest_data();
    void retryAfterAPartialDeliveryDeliversOnlyTheRest();
    void deliveryStoppedPartWaySaysWhatWasDelivered_data();
    void deliveryStoppedPartWaySaysWhatWasDelivered();
    void fullDiskWhileRewritingSaysWhatWasDelivered_data();
    void fullDiskWhileRewritingSaysWhatWasDelivered();
};

void TstOutputFaults::initTestCase()
{
    QVERIFY(VynUtilsMethod::createTmpFolder());
    // The messages' texts are read from the bundle's strings.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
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
    QTemporaryDir raw, dest;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(format);
    o->setFileSavePath(dest.path());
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
    // The message names the folder the user chose, not the working folder the file was in.
    QCOMPARE(d.errorInfos().value(0).value(QStringLiteral("ErrInfo_Folder")).toString(), dest.path());
    QCOMPARE(d.states(), QList<int>{204});
    QCOMPARE(d.countOfImgInfoDict(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(QFileInfo(d.imgInfoAtIndex(i)->imgInfo_TmpImagePath()).isFile());
    QCOMPARE(filesIn(tmp), QStringList());
}

void TstOutputFaults::writerSaysWhyItsFileFailed_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cause");
    // A page of colour noise makes a file of about 30 KB in every format but PDF, one of
    // black-and-white noise a PDF of some 3 KB.
    QTest::newRow("TIFF, first page") << int(OutputModel::FileFormat_TIFF) << 24 << 1 << 16 * 1024
                                      << "Err_FileCreateFailed" << "ErrCause_FileTooLarge";
    QTest::newRow("TIFF, page added to the file") << int(OutputModel::FileFormat_TIFF) << 24 << 2 << 45 * 1024
                                                  << "Err_TIFFAddPage" << "ErrCause_FileTooLarge";
    QTest::newRow("JPEG") << int(OutputModel::FileFormat_JPEG) << 24 << 1 << 16 * 1024 << "Err_JPEGNotCreate"
                          << "ErrCause_FileTooLarge";
    QTest::newRow("PNG") << int(OutputModel::FileFormat_PNG) << 24 << 1 << 16 * 1024 << "Err_FileCreateFailed"
                         << "ErrCause_FileTooLarge";
    QTest::newRow("PDF, colour") << int(OutputModel::FileFormat_PDF) << 24 << 1 << 4 * 1024 << "Err_FileWriteFailed"
                                 << "ErrCause_FileTooLarge";
    QTest::newRow("PDF, black and white") << int(OutputModel::FileFormat_PDF) << 1 << 1 << 1024
                                          << "Err_FileWriteFailed" << "ErrCause_FileTooLarge";
}

// The output run of state 201 under a file-size limit: the writer's message names the
// output's destination folder, not the working folder the file was made in, and the cause
// the system gave, never a full disk; every page stays.
void TstOutputFaults::writerSaysWhyItsFileFailed()
{
    QFETCH(int, format);
    QFETCH(int, bpp);
    QFETCH(int, pages);
    QFETCH(int, limit);
    QFETCH(QString, error);
    QFETCH(QString, cause);
    QTemporaryDir raw, dest;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(format);
    o->setFileSavePath(dest.path());
    o->setCompRate_JPEG(1);
    o->setCompRate_PDF(1);
    d.setJob(makeJob({o}));
    d.setState(201);
    // Noise that no encoder can predict, so that no file comes out small.
    QByteArray noise(bpp >= 8 ? 100 * 100 * bpp / 8 : (100 + 7) / 8 * 100, '\0');
    quint32 seed = 12345;
    for (qsizetype k = 0; k < noise.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        noise[k] = char(seed >> 24);
    }
    // The pages' work folder, as a scan makes it.
    QVERIFY(VynUtilsMethod::createTmpFolder());
    const QString multi = VynUtilsMethod::createAndMultiFolderPath();
    QVERIFY(!multi.isEmpty());
    for (int i = 0; i < pages; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(100, 100, i), bpp, 300.0f, &noise));
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    {
        FileSizeLimit fileSizeLimit{rlim_t(limit)};
        QVERIFY(fileSizeLimit.isOk());
        runOnWorker([&] { cntlr.readImgFiles(); });
    }
    QCOMPARE(d.errors(), QStringList{error});
    QCOMPARE(d.errorInfos().value(0), at(dest.path(), cause));
    const QString text = errordetail::detailText(d.errorInfos().value(0));
    QVERIFY2(!text.contains(VynLocalizedString(QStringLiteral("ErrCause_DiskFull"))), qPrintable(text));
    QCOMPARE(d.states(), QList<int>{204});
    QCOMPARE(d.countOfImgInfoDict(), pages);
    // The pages before the failing one stay in their file; nothing half-made stays.
    QCOMPARE(filesIn(tmp).size(), qsizetype(pages - 1));
    QCOMPARE(filesIn(multi), QStringList());
    QCOMPARE(filesIn(dest.path()), QStringList());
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
        QVERIFY(deliver(cntlr));
    }
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileWriteFailed")});
    QCOMPARE(d.errorInfos(), QList<QVariantMap>{at(dest.path(), QStringLiteral("ErrCause_FileTooLarge"))});
    QCOMPARE(d.states(), QList<int>{205});
    QCOMPARE(filesIn(dest.path()), QStringList());
    QCOMPARE(QFileInfo(written).size(), qint64(256 * 1024));
    QCOMPARE(o->writeFilePathArray(), QStringList{written});
}

void TstOutputFaults::failedFileNamesTheFolderToFree_data()
{
    QTest::addColumn<QString>("destination");  // "beside": on the working folder's disk; "shm": on another
    QTest::addColumn<bool>("isPlugin");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("named");  // "destination" or "working"
    QTest::newRow("a full disk that holds the destination too")
        << "beside" << false << "ErrCause_DiskFull" << "destination";
    QTest::newRow("a full working disk, the destination on another") << "shm" << false << "ErrCause_DiskFull"
                                                                      << "working";
    QTest::newRow("a read-only working disk, the destination on another")
        << "shm" << false << "ErrCause_ReadOnly" << "working";
    QTest::newRow("a file-size limit, the destination on another disk")
        << "shm" << false << "ErrCause_FileTooLarge" << "destination";
    QTest::newRow("no cause told") << "shm" << false << "" << "destination";
    // A working folder on a memory stick that refuses what it cannot do.
    QTest::newRow("a cause of the working folder's own, the destination on another disk")
        << "shm" << false << "ErrCause_NoPermission" << "working";
    QTest::newRow("a cause of the working folder's own in the system's words")
        << "shm" << false << "Function not implemented" << "working";
    QTest::newRow("a cause of the working folder's own, on the destination's disk")
        << "beside" << false << "Function not implemented" << "working";
    QTest::newRow("a destination that is gone") << "gone" << false << "ErrCause_FileTooLarge" << "working";
    QTest::newRow("a plug-in, whose files go from the working folder")
        << "beside" << true << "ErrCause_FileTooLarge" << "working";
}

// A file that cannot be written names the folder the user looks in, the destination, when
// no cause is told, the file is too large, or the disk to free holds the destination too;
// for any other cause it names the working folder, where the file failed.
void TstOutputFaults::failedFileNamesTheFolderToFree()
{
    QFETCH(QString, destination);
    QFETCH(bool, isPlugin);
    QFETCH(QString, cause);
    QFETCH(QString, named);
    struct stat tmpStat, shmStat;
    if (destination == QLatin1String("shm") &&
        (::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
         tmpStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0))
        QSKIP("no second file system for the destination");
    QTemporaryDir work;
    std::unique_ptr<QTemporaryDir> dest = destination == QLatin1String("shm")
                                              ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vyn-faults-XXXXXX"))
                                              : std::make_unique<QTemporaryDir>();
    QVERIFY(dest->isValid());
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    o->setFileSavePath(destination == QLatin1String("gone") ? dest->filePath(QStringLiteral("gone")) : dest->path());
    if (isPlugin)
        o->setPluginID(QStringLiteral("com.example.plugin"));
    const QString folder = VynOutputCntlr::folderOfFileFailure(*o, work.path(), cause);
    QCOMPARE(folder, named == QLatin1String("working") ? work.path() : dest->path());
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
    QVERIFY(deliver(cntlr));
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
    QVERIFY(deliver(cntlr));
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileWriteFailed")});
    QCOMPARE(d.errorInfos(), QList<QVariantMap>{errordetail::withDelivered(
                                 at(dest.path(), QStringLiteral("ErrCause_FileGone")), 1, 3, dest.path())});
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
    QVERIFY(deliver(cntlr));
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
        QVERIFY(deliver(cntlr));
    } else {
        // Room for the first page only.
        FileSizeLimit limit(QFileInfo(o->writeFilePathArray().at(0)).size() + 1024);
        QVERIFY(limit.isOk());
        QVERIFY(QFileInfo(o->writeFilePathArray().at(1)).size() > QFileInfo(o->writeFilePathArray().at(0)).size() + 1024);
        QVERIFY(deliver(cntlr));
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
    QVERIFY(deliver(cntlr));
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

namespace {

// A folder on another file system than the temporary one, where a file-size limit makes a
// delivery copy fail as on a full disk; null when there is none.
std::unique_ptr<QTemporaryDir> folderOnAnotherFileSystem()
{
    struct stat tmpStat, shmStat;
    if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0
        || tmpStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vyn-faults-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString deliveredLine(int delivered, int total, const QString& folder)
{
    return QStringLiteral("%1 of %2 files were delivered to %3.").arg(delivered).arg(total).arg(folder);
}

}  // namespace

void TstOutputFaults::deliveryStoppedPartWaySaysWhatWasDelivered_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("full disk at another file system") << "full" << "ErrCause_FileTooLarge";
    QTest::newRow("a written file gone") << "gone" << "ErrCause_FileGone";
}

// Five files of one page each; the third cannot be delivered. The message says that two
// of the five are in the folder, and which folder; those two are whole there, and the
// other three wait in the temporary folder for another finish.
void TstOutputFaults::deliveryStoppedPartWaySaysWhatWasDelivered()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    std::unique_ptr<QTemporaryDir> dest;
    if (fault == QLatin1String("full")) {
        dest = folderOnAnotherFileSystem();
        if (!dest)
            QSKIP("no second file system to deliver to");
    } else {
        dest = std::make_unique<QTemporaryDir>();
    }
    QVERIFY(dest->isValid());
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_JPEG);
    o->setFileSavePath(dest->path());
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    QStringList written;
    QList<QByteArray> bytes;
    for (int i = 0; i < 5; ++i) {
        written << tmp + QStringLiteral("/%1.jpg").arg(i);
        // The third is too large for the limit below.
        bytes << QByteArray(i == 2 ? 256 * 1024 : 1024 + i, char('a' + i));
        touch(written.last(), bytes.last());
        cntlr.addWriteFilePath(written.last());
    }
    if (fault == QLatin1String("gone")) {
        QVERIFY(QFile::remove(written[2]));
        QVERIFY(deliver(cntlr));
    } else {
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isOk());
        QVERIFY(deliver(cntlr));
    }
    QCOMPARE(d.errors(), QStringList{QStringLiteral("Err_FileWriteFailed")});
    QCOMPARE(d.states(), QList<int>{205});
    const QVariantMap info = d.errorInfos().value(0);
    QCOMPARE(info, errordetail::withDelivered(at(dest->path(), cause), 2, 5, dest->path()));
    const QString text = errordetail::detailText(info);
    QVERIFY2(text.split(QLatin1Char('\n')).contains(deliveredLine(2, 5, dest->path())), qPrintable(text));

    QCOMPARE(filesIn(dest->path()), (QStringList{QStringLiteral("Doc_001.jpg"), QStringLiteral("Doc_002.jpg")}));
    QCOMPARE(contentsOf(dest->filePath(QStringLiteral("Doc_001.jpg"))), bytes[0]);
    QCOMPARE(contentsOf(dest->filePath(QStringLiteral("Doc_002.jpg"))), bytes[1]);
    for (int i = 2; i < 5; ++i)
        if (fault != QLatin1String("gone") || i != 2)
            QCOMPARE(contentsOf(written[i]), bytes[i]);
    QCOMPARE(o->writeFilePathArray(), written);
}

void TstOutputFaults::fullDiskWhileRewritingSaysWhatWasDelivered_data()
{
    QTest::addColumn<bool>("isDeliveredBefore");
    QTest::newRow("two of five delivered before") << true;
    QTest::newRow("nothing delivered before") << false;
}

// The output run after a delivery that stopped part-way meets a full disk: its message
// says which of the output's files are in place already, and where; a first run that
// delivered nothing claims nothing. The pages stay either way.
void TstOutputFaults::fullDiskWhileRewritingSaysWhatWasDelivered()
{
    QFETCH(bool, isDeliveredBefore);
    QTemporaryDir raw, dest;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_JPEG);
    o->setFileSavePath(dest.path());
    o->setCompRate_JPEG(1);
    d.setJob(makeJob({o}));
    // Noise, so that no page makes a small file.
    for (int i = 0; i < 5; ++i) {
        QByteArray noise(300 * 400 * 3, '\0');
        for (qsizetype k = 0; k < noise.size(); ++k)
            noise[k] = char(((k + i) * 2654435761u) >> 13);
        d.addPage(makeRawPage(raw.path(), i, drawPage(300, 400, i), 24, 300.0f, &noise));
    }
    VynOutputCntlr cntlr(d);
    cntlr.remakeTmpDirForSendPlugin();
    const auto outputRun = [&] {
        d.setState(201);
        runOnWorker([&] { cntlr.readImgFiles(); });
    };
    if (isDeliveredBefore) {
        outputRun();
        QCOMPARE(d.lastState(), 202);
        QCOMPARE(o->writeFilePathArray().size(), 5);
        QVERIFY(QFile::remove(o->writeFilePathArray().at(2)));
        d.setState(202);
        QVERIFY(deliver(cntlr));
        QCOMPARE(d.lastState(), 205);
        QCOMPARE(filesIn(dest.path()), (QStringList{QStringLiteral("Doc_001.jpg"), QStringLiteral("Doc_002.jpg")}));
        // What the controller does on 205, before the user's next finish.
        d.setIsErrInFinalOutput(true);
        cntlr.remakeTmpDirForSendPlugin();
        cntlr.releaseWriteFilePathArray(false, false);
        cntlr.initWriteFilePathArray(false);
    }
    const int errorsBefore = int(d.errors().size());
    {
        FileSizeLimit limit(16 * 1024);
        QVERIFY(limit.isOk());
        outputRun();
    }
    QCOMPARE(d.lastState(), 204);
    QCOMPARE(d.errors().mid(errorsBefore), QStringList{QStringLiteral("Err_JPEGNotCreate")});
    const QVariantMap info = d.errorInfos().value(errorsBefore);
    QCOMPARE(info.value(QStringLiteral("ErrInfo_Folder")).toString(), dest.path());
    const QString text = errordetail::detailText(info);
    if (isDeliveredBefore) {
        QCOMPARE(info.value(QStringLiteral("ErrInfo_DeliveredCount")).toLongLong(), 2);
        QCOMPARE(info.value(QStringLiteral("ErrInfo_FileCount")).toLongLong(), 5);
        QCOMPARE(info.value(QStringLiteral("ErrInfo_DeliveredFolder")).toString(), dest.path());
        QVERIFY2(text.split(QLatin1Char('\n')).contains(deliveredLine(2, 5, dest.path())), qPrintable(text));
    } else {
        QVERIFY2(!info.contains(QStringLiteral("ErrInfo_DeliveredCount")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("delivered")), qPrintable(text));
    }
    QCOMPARE(filesIn(dest.path()).size(), isDeliveredBefore ? 2 : 0);
    QCOMPARE(d.countOfImgInfoDict(), 5);
    for (int i = 0; i < 5; ++i)
        QVERIFY(QFileInfo(d.imgInfoAtIndex(i)->imgInfo_TmpImagePath()).isFile());
}

QTEST_MAIN(TstOutputFaults)
#include "tst_outputfaults.moc"
