// Folders on a memory stick or card, as the program meets them: a FAT32 disk through the
// fusefat driver (which keeps no mode: its files answer ENOSYS to fchmod) and an exFAT
// disk through exfat-fuse (every folder shown as one that everybody may write to). Jobs on
// the virtual scanner with the real device controller, page writers and delivery.
#include "ScanFixture.h"

#include <ErrorDetail.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

// Set in main, before any thread: whether this process has a mount table of its own,
// so that no disk mounted here shows to anyone else or outlives the test.
bool gHasOwnMountTable = false;

bool isMountPoint(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = ' ' + QFile::encodeName(path) + ' ';
    return table.readAll().contains(needle);
}

// A disk image of the given kind made and mounted in folder/disk; unmounted at the end.
class FuseDisk {
public:
    enum Kind { Fat32, ExFat };

    FuseDisk(Kind kind, const QString& folder) : mMount(folder + QStringLiteral("/disk"))
    {
        mReason = mountIn(kind, folder);
    }
    ~FuseDisk()
    {
        // Lazily when something still holds a file there: the disk goes either way.
        if (isMountPoint(mMount))
            run(QStringLiteral("fusermount"), {QStringLiteral("-u"), mMount});
        if (isMountPoint(mMount))
            run(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), mMount});
        if (mDriver.state() != QProcess::NotRunning && !mDriver.waitForFinished(30000))
            mDriver.kill();
        mDriver.waitForFinished(30000);
        if (!mLoop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), mLoop});
    }
    // Empty once mounted; else why it cannot be.
    QString unavailableReason() const { return mReason; }
    QString folder(const QString& name) const
    {
        const QString path = mMount + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

private:
    QString mountIn(Kind kind, const QString& folder)
    {
        if (!gHasOwnMountTable)
            return QStringLiteral("no mount table of the test's own can be made here");
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("no /dev/fuse here");
        const QString driver = QStandardPaths::findExecutable(kind == Fat32 ? QStringLiteral("fusefat")
                                                                          : QStringLiteral("mount.exfat-fuse"),
                                                              {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"),
                                                               QStringLiteral("/sbin"), QStringLiteral("/bin")});
        const QString maker = QStandardPaths::findExecutable(kind == Fat32 ? QStringLiteral("mkfs.vfat")
                                                                         : QStringLiteral("mkfs.exfat"),
                                                             {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (driver.isEmpty() || maker.isEmpty())
            return kind == Fat32 ? QStringLiteral("fusefat or mkfs.vfat (dosfstools) is not installed")
                                 : QStringLiteral("exfat-fuse or mkfs.exfat (exfatprogs) is not installed");
        const QString image = folder + QStringLiteral("/disk.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024))
            return QStringLiteral("no room for a disk image");
        file.close();
        int code = -1;
        const QStringList makeArgs = kind == Fat32 ? QStringList{QStringLiteral("-F"), QStringLiteral("32"), image}
                                                   : QStringList{image};
        run(maker, makeArgs, &code);
        if (code != 0)
            return QStringLiteral("the disk image could not be formatted");
        QString device = image;
        if (kind == ExFat) {
            // The driver run by root wants a block device.
            code = -1;
            mLoop = run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &code)
                        .trimmed();
            if (code != 0 || !mLoop.startsWith(QLatin1String("/dev/"))) {
                mLoop.clear();
                return QStringLiteral("no loop device can be had here");
            }
            device = mLoop;
        }
        if (!QDir().mkpath(mMount))
            return QStringLiteral("no mount point can be made");
        // In the foreground, as a child that ends with the test.
        mDriver.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Both drivers talk much in the foreground (exfat-fuse has no other way to stay there).
        mDriver.setStandardOutputFile(QProcess::nullDevice());
        mDriver.setStandardErrorFile(QProcess::nullDevice());
        const QStringList args = kind == Fat32
                                     ? QStringList{QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+"),
                                                   device, mMount}
                                     : QStringList{QStringLiteral("-d"), device, mMount};
        mDriver.start(driver, args);
        if (!mDriver.waitForStarted(30000))
            return QStringLiteral("the FUSE driver does not start");
        if (!QTest::qWaitFor([&] { return isMountPoint(mMount) || mDriver.state() == QProcess::NotRunning; },
                             kLongWaitMs) ||
            !isMountPoint(mMount))
            return QStringLiteral("the FUSE driver mounts nothing here");
        return QString();
    }

    QString mMount;
    QString mLoop;
    QString mReason;
    QProcess mDriver;
};

// The temporary folder the program works in, for one test; the folder this process holds
// there is let go at the end, so that its disk can be unmounted.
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

// Every name in folder, hidden ones too.
QStringList everythingIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isWholeFile(int format, const QString& path)
{
    if (format == OutputModel::FileFormat_PDF)
        return qpdfCheck(path) && pdfPages(path) == 2;
    if (format == OutputModel::FileFormat_TIFF) {
        int code = -1;
        const QString info = run(QStringLiteral("tiffinfo"), {path}, &code);
        return code == 0 && info.count(QStringLiteral("Image Width:")) == 2;
    }
    return QImage(path).width() > 0;
}

}  // namespace

class TestFatFolders : public QObject {
    Q_OBJECT

private slots:
    void jobToAFolderOnAFatDiskDeliversWholeFiles_data();
    void jobToAFolderOnAFatDiskDeliversWholeFiles();
    void workingFolderOnAFatDiskDelivers();
    void workingFolderOnExFatSaysWhyAndLeavesNothing();
};

void TestFatFolders::jobToAFolderOnAFatDiskDeliversWholeFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("PDF") << int(OutputModel::FileFormat_PDF) << QStringList{QStringLiteral("doc_001.pdf")};
    QTest::newRow("TIFF") << int(OutputModel::FileFormat_TIFF) << QStringList{QStringLiteral("doc_001.tiff")};
    QTest::newRow("JPEG") << int(OutputModel::FileFormat_JPEG)
                          << QStringList{QStringLiteral("doc_001.jpg"), QStringLiteral("doc_002.jpg")};
}

// A job whose folder is on a FAT32 stick: the stick cannot keep the files' mode, and the
// files are delivered whole all the same, nothing of the copy left beside them.
void TestFatFolders::jobToAFolderOnAFatDiskDeliversWholeFiles()
{
    QFETCH(int, format);
    QFETCH(QStringList, files);
    ScanWorld world;
    FuseDisk disk(FuseDisk::Fat32, world.folder(QStringLiteral("stick")));
    if (!disk.unavailableReason().isEmpty())
        QSKIP(qPrintable(disk.unavailableReason()));
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = disk.folder(QStringLiteral("scans"));
    {
        ScanCntlr c;
        c.launch(job({fileOutput(format, dest, QStringLiteral("doc"))}, false, false));
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return c.states().contains(AppState::OutputComplete) || !c.errors.isEmpty(); },
                                kLongWaitMs));
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.errorInfos, QList<QVariantMap>());
    }
    QCOMPARE(everythingIn(dest), files);
    for (const QString& f : files)
        QVERIFY2(isWholeFile(format, dest + QLatin1Char('/') + f), qPrintable(f));
}

// The temporary folder on a FAT32 stick: the pages and the file are made there, and the
// finish delivers the whole file to the destination.
void TestFatFolders::workingFolderOnAFatDiskDelivers()
{
    ScanWorld world;
    FuseDisk disk(FuseDisk::Fat32, world.folder(QStringLiteral("stick")));
    if (!disk.unavailableReason().isEmpty())
        QSKIP(qPrintable(disk.unavailableReason()));
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = world.folder(QStringLiteral("out"));
    TemporaryFolderAt tmp(disk.folder(QStringLiteral("tmp")));
    {
        ScanCntlr c;
        c.launch(job({fileOutput(OutputModel::FileFormat_PDF, dest, QStringLiteral("doc"))}, false, true));
        QVERIFY(c.clickJob(0));
        QVERIFY(waitForState(c, AppState::ScanFinished));
        QCOMPARE(c.alerts, QStringList());
        QCOMPARE(c.errors, QStringList());
        QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return c.states().contains(AppState::OutputComplete) || !c.errors.isEmpty(); },
                                kLongWaitMs));
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.errorInfos, QList<QVariantMap>());
    }
    QCOMPARE(everythingIn(dest), QStringList{QStringLiteral("doc_001.pdf")});
    QVERIFY(isWholeFile(OutputModel::FileFormat_PDF, dest + QStringLiteral("/doc_001.pdf")));
}

// The temporary folder on an exFAT stick, where no folder can be kept from other users:
// the scan stops with a message that names the folder and says why, and each try leaves
// the stick as it was, with no folder set aside.
void TestFatFolders::workingFolderOnExFatSaysWhyAndLeavesNothing()
{
    ScanWorld world;
    FuseDisk disk(FuseDisk::ExFat, world.folder(QStringLiteral("stick")));
    if (!disk.unavailableReason().isEmpty())
        QSKIP(qPrintable(disk.unavailableReason()));
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = world.folder(QStringLiteral("out"));
    const QString tmpFolder = disk.folder(QStringLiteral("tmp"));
    TemporaryFolderAt tmp(tmpFolder);
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, dest, QStringLiteral("doc"))}, false, false));
    const QString cause = VynLocalizedString(QStringLiteral("ErrCause_ModeNotKept"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        c.clearStates();
        c.alerts.clear();
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return !c.alerts.isEmpty() || !c.errors.isEmpty(); }, kLongWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !c.isRunningScanThread() && c.readImgFileForJobScnCount() == 0; },
                                kLongWaitMs));
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.alerts.size(), 1);
        const QString text = c.alerts.first();
        QVERIFY2(text.startsWith(VynLocalizedString(QStringLiteral("Err_TmpPageNotStored"))), qPrintable(text));
        QVERIFY2(text.contains(tmpFolder), qPrintable(text));
        QVERIFY2(text.contains(cause), qPrintable(text));
        QCOMPARE(everythingIn(tmpFolder), QStringList());
        QCOMPARE(filesIn(dest), QStringList());
        c.cancelToMain(nullptr);
    }
}

int main(int argc, char** argv)
{
    // Before any thread, so that every thread of the program sees the disks mounted here.
    gHasOwnMountTable = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QApplication app(argc, argv);
    TestFatFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fatfolders.moc"
