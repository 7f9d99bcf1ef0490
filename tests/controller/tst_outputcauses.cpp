// A job whose pages cannot go where its settings say, on the virtual scanner with the real
// device controller, page writers and delivery: a file-size limit is said as such (never as
// a full disk), in every writer's message, which names the output's folder; and an output
// folder from the settings file that the folder chooser would refuse is refused with the
// chooser's message before anything is written there.
#include "ScanFixture.h"

#include "../FileSizeLimit.h"

#include <ErrorDetail.h>

#include <QTest>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;

// The plain files of a folder, hidden ones too.
QStringList plainFilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The job as the settings file holds it, read back as the program reads it at start.
void storeJob(const JobModelPtr& job)
{
    UserDefaults& defaults = UserDefaults::standard();
    AppModel::saveFileVersionToFile(nullptr);
    defaults.setObject(AppModel::JobModel_DictListKey, JobModel::dictListFromModelList({job}));
    QVERIFY(defaults.synchronize());
    defaults.reload();
}

}  // namespace

class TestOutputCauses : public QObject {
    Q_OBJECT

    qint64 mRawPageBytes = 0;

private slots:
    void initTestCase();
    void scanUnderAFileSizeLimitSaysSo_data();
    void scanUnderAFileSizeLimitSaysSo();
    void finishUnderAFileSizeLimitNamesTheOutputFolderAndTheCause_data();
    void finishUnderAFileSizeLimitNamesTheOutputFolderAndTheCause();
    void folderFromTheSettingsFileThatTheChooserRefuses_data();
    void folderFromTheSettingsFileThatTheChooserRefuses();
    void folderThatBecomesTheTemporaryFolderKeepsThePages();
};

// The size of one raw page of the scanner as the jobs below scan: a page kept on the scan
// screen by a job that goes on scanning.
void TestOutputCauses::initTestCase()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 1}}));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                 false, true));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.countOfImgInfoDict(), 1);
    mRawPageBytes = QFileInfo(c.imgInfoAtIndex(0)->imgInfo_TmpImagePath()).size();
    QVERIFY(mRawPageBytes > 0);
}

void TestOutputCauses::scanUnderAFileSizeLimitSaysSo_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("limitInPages");  // in eighths of a raw page
    QTest::addColumn<QString>("error");     // an error alert's key, or empty for the scan's own alert
    // The raw page itself does not fit: the scan stops with its own message.
    QTest::newRow("a page larger than a file may be") << int(OutputModel::FileFormat_PDF) << 4 << QString();
    // Each page fits, two in one TIFF file do not.
    QTest::newRow("a TIFF file that grows past the limit") << int(OutputModel::FileFormat_TIFF) << 12
                                                           << "Err_TIFFAddPage";
}

// A scan under a file-size limit, as `prlimit --fsize` sets one: the message says that the
// file is larger than the system allows, not that the disk is full, and names the folder.
void TestOutputCauses::scanUnderAFileSizeLimitSaysSo()
{
    QFETCH(int, format);
    QFETCH(int, limitInPages);
    QFETCH(QString, error);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    c.launch(job({fileOutput(format, dest, QStringLiteral("doc"))}, false, false));
    {
        FileSizeLimit limit{rlim_t(mRawPageBytes * limitInPages / 8)};
        QVERIFY(limit.isOk());
        QVERIFY(c.clickJob(0));
        QVERIFY(QTest::qWaitFor([&] { return !c.alerts.isEmpty() || !c.errors.isEmpty(); }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::ScanCancelled));
    }
    const QString tooLarge = VynLocalizedString(QStringLiteral("ErrCause_FileTooLarge"));
    const QString diskFull = VynLocalizedString(QStringLiteral("ErrCause_DiskFull"));
    if (error.isEmpty()) {
        QCOMPARE(c.errors, QStringList());
        QCOMPARE(c.alerts.size(), 1);
        const QString text = c.alerts.first();
        QVERIFY2(text.startsWith(VynLocalizedString(QStringLiteral("Err_TmpPageNotStored"))), qPrintable(text));
        QVERIFY2(text.contains(VynUtilsMethod::createAndTmpImgFolderPath()), qPrintable(text));
        QVERIFY2(text.contains(tooLarge), qPrintable(text));
        QVERIFY2(!text.contains(diskFull), qPrintable(text));
    } else {
        QCOMPARE(c.alerts, QStringList());
        QCOMPARE(c.errors, QStringList{error});
        const QVariantMap info = c.errorInfos.value(0);
        QVERIFY(!info.value(QStringLiteral("ErrInfo_Folder")).toString().isEmpty());
        QCOMPARE(info.value(QStringLiteral("ErrInfo_Cause")).toString(), QStringLiteral("ErrCause_FileTooLarge"));
        // Both pages stay on the scan screen for another finish.
        QCOMPARE(c.countOfImgInfoDict(), 2);
        QVERIFY(c.isScanScreenShown());
    }
    QCOMPARE(filesIn(dest), QStringList());
}

void TestOutputCauses::finishUnderAFileSizeLimitNamesTheOutputFolderAndTheCause_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("colorType");
    QTest::addColumn<bool>("isAtTheClose");  // the pages are in the file, its end is not
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("file");  // the first file the finish after it delivers
    QTest::newRow("PDF, black and white") << int(OutputModel::FileFormat_PDF) << 5 << false << "Err_FileWriteFailed"
                                          << "doc_001.pdf";
    QTest::newRow("PDF, colour") << int(OutputModel::FileFormat_PDF) << 1 << false << "Err_FileWriteFailed"
                                 << "doc_001.pdf";
    QTest::newRow("TIFF") << int(OutputModel::FileFormat_TIFF) << 1 << false << "Err_FileCreateFailed"
                          << "doc_001.tiff";
    QTest::newRow("JPEG") << int(OutputModel::FileFormat_JPEG) << 1 << false << "Err_JPEGNotCreate" << "doc_001.jpg";
    QTest::newRow("PNG") << int(OutputModel::FileFormat_PNG) << 1 << false << "Err_FileCreateFailed" << "doc_001.png";
    QTest::newRow("PDF, black and white, written while scanning, closed at the finish")
        << int(OutputModel::FileFormat_PDF) << 5 << true << "Err_FileWriteFailed" << "doc_001.pdf";
}

// The finish of a scan under a file-size limit, as `prlimit --fsize` sets one on the
// running program: whichever file cannot be written, the message names the folder the
// output's files go to and says that the file is larger than the system allows. The pages
// stay, and the next finish without the limit delivers them all.
void TestOutputCauses::finishUnderAFileSizeLimitNamesTheOutputFolderAndTheCause()
{
    QFETCH(int, format);
    QFETCH(int, colorType);
    QFETCH(bool, isAtTheClose);
    QFETCH(QString, error);
    QFETCH(QString, file);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString dest = world.folder(QStringLiteral("out"));
    ScanCntlr c;
    // Pages kept for editing are written only at the finish; a job that goes on scanning
    // writes them while it scans, and the finish closes the file.
    c.launch(job({fileOutput(format, dest, QStringLiteral("doc"))}, !isAtTheClose, isAtTheClose, colorType));
    QVERIFY(c.clickJob(0));
    QVERIFY(waitForState(c, AppState::ScanFinished));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 2);
    rlim_t limit = 4 * 1024;
    if (isAtTheClose) {
        // Room for what is in the file, not for its end.
        const OutputModelPtr output = c.curOutputModelOfJobModel(c.tmpCopyJobModel_Scan());
        QVERIFY(output);
        const QFileInfoList open = QDir(output->tmpDirForSendPlugin()).entryInfoList(QDir::Files | QDir::Hidden);
        QCOMPARE(open.size(), 1);
        limit = rlim_t(open.first().size() + 16);
    }
    {
        FileSizeLimit fileSizeLimit{limit};
        QVERIFY(fileSizeLimit.isOk());
        QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !c.errors.isEmpty(); }, kLongWaitMs));
        QVERIFY(waitForState(c, AppState::ScanCancelled));
    }
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.errors, QStringList{error});
    const QVariantMap named{{QStringLiteral("ErrInfo_Folder"), dest},
                            {QStringLiteral("ErrInfo_Cause"), QStringLiteral("ErrCause_FileTooLarge")}};
    QCOMPARE(c.errorInfos.value(0), named);
    const QStringList lines = errordetail::messageText(error, named).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(VynLocalizedString(QStringLiteral("ErrDetail_Folder")).arg(dest)));
    QVERIFY(lines.contains(VynLocalizedString(QStringLiteral("ErrDetail_Cause"))
                               .arg(VynLocalizedString(QStringLiteral("ErrCause_FileTooLarge")))));
    QCOMPARE(filesIn(dest), QStringList());
    QCOMPARE(c.countOfImgInfoDict(), 2);
    QVERIFY(c.isScanScreenShown());

    c.clearStates();
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); },
                            kLongWaitMs));
    QCOMPARE(c.errors.size(), 1);
    const QStringList delivered = filesIn(dest);
    QVERIFY2(delivered.value(0) == file, qPrintable(delivered.join(QLatin1Char(' '))));
    if (format == OutputModel::FileFormat_PDF)
        QCOMPARE(pdfPages(dest + QLatin1Char('/') + file), 2);
    else if (format != OutputModel::FileFormat_TIFF)
        QCOMPARE(delivered.size(), 2);
}

void TestOutputCauses::folderFromTheSettingsFileThatTheChooserRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("saveType");
    QTest::newRow("the temporary folder") << "temporary" << int(OutputModel::FileSave_Custom);
    QTest::newRow("the temporary folder, stored under another code") << "temporary" << 7;
    QTest::newRow("the temporary folder, stored as the chooser's item")
        << "temporary" << int(OutputModel::FileSave_Action);
    QTest::newRow("a link to the temporary folder") << "link" << int(OutputModel::FileSave_Custom);
    QTest::newRow("a hidden folder") << "hidden" << int(OutputModel::FileSave_Custom);
}

// A job from the settings file whose output folder is one the folder chooser refuses: the
// click says so with the chooser's message, naming the folder, and nothing is scanned or
// written there.
void TestOutputCauses::folderFromTheSettingsFileThatTheChooserRefuses()
{
    QFETCH(QString, kind);
    QFETCH(int, saveType);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    QString folder = QDir::tempPath();
    if (kind == QLatin1String("link")) {
        folder = world.dir.filePath(QStringLiteral("scans"));
        QVERIFY(QFile::link(QDir::tempPath(), folder));
    } else if (kind == QLatin1String("hidden")) {
        folder = world.folder(QStringLiteral(".scans"));
    }
    const OutputModelPtr output = fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"));
    output->setSaveType(saveType);
    storeJob(job({output}, false, false));
    const QStringList before = plainFilesIn(folder);
    ScanCntlr c;
    c.launch(nullptr);
    QCOMPARE(c.appModel()->jobModel_List().size(), 1);
    QCOMPARE(c.appModel()->jobModel_List().first()->jobOutputModel_List().first()->fileSavePath(), folder);
    c.clearStates();

    QVERIFY(c.clickJob(0));
    // The job browser holds a click back for the double-click time.
    QTRY_COMPARE_WITH_TIMEOUT(c.errors, QStringList{QStringLiteral("Err_NotChoosableFolder")}, kLongWaitMs);
    QCOMPARE(c.errorInfos, (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), folder}}}));
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.states(), QList<int>());
    QCOMPARE(c.appState(), int(AppState::MainTop));
    QVERIFY(!c.tmpCopyJobModel_Scan());
    QCOMPARE(plainFilesIn(folder), before);
}

// The output folder is a link that leads to the temporary folder by the time the pages are
// delivered: the delivery refuses it with the chooser's message before any file goes there,
// the pages stay on the scan screen as after any output error, and once the link leads to
// an ordinary folder again the next finish delivers them there.
void TestOutputCauses::folderThatBecomesTheTemporaryFolderKeepsThePages()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("page_delay_ms"), 200}}));
    const QString real = world.folder(QStringLiteral("real"));
    const QString link = world.dir.filePath(QStringLiteral("scans"));
    QVERIFY(QFile::link(real, link));
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, link, QStringLiteral("doc"))}, false, false));
    const QStringList before = plainFilesIn(QDir::tempPath());
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring; }, kLongWaitMs));
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(QDir::tempPath(), link));

    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTRY_COMPARE(c.errors, QStringList{QStringLiteral("Err_NotChoosableFolder")});
    QCOMPARE(c.errorInfos, (QList<QVariantMap>{{{QStringLiteral("ErrInfo_Folder"), link}}}));
    QVERIFY(c.states().contains(AppState::DeliveryFailed));
    QVERIFY(c.isErrInFinalOutput());
    QCOMPARE(c.countOfImgInfoDict(), 3);
    QVERIFY(c.isScanScreenShown());
    QCOMPARE(plainFilesIn(QDir::tempPath()), before);
    QCOMPARE(filesIn(real), QStringList());

    // The finish is refused the same way while the link leads there.
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QCOMPARE(c.errors.size(), 2);
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(real, link));
    c.clearStates();
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && !c.isRunningScanThread(); },
                            kLongWaitMs));
    QCOMPARE(filesIn(real), QStringList{QStringLiteral("doc_001.pdf")});
    QCOMPARE(pdfPages(real + QStringLiteral("/doc_001.pdf")), 3);
    QCOMPARE(plainFilesIn(QDir::tempPath()), before);
}

QTEST_MAIN(TestOutputCauses)
#include "tst_outputcauses.moc"
