// Naming and delivery: the collision numbering, the names a whole output run gets, a job of
// two outputs from the first page to the last delivered file, plug-in outputs, names from
// settings that must not be used, and each output's temporary folder and file list.
#include "OutputTestDelegate.h"

#include <QV_Func.h>
#include <VynOutputCntlr.h>
#include <VynPluginException.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace outputtest;

namespace {

// Returns the name of the VynException that fn throws, or a null string when it throws none. An
// exception of another type passes through and fails the test.
QString errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const VynException& e) {
        return e.name();
    }
    return QString();
}

// QVERIFY returns from this helper alone: a failed open is recorded as a test failure, but the
// calling test runs on. An existing file is overwritten.
void touch(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A plug-in that takes the files over: it checks they are there, keeps their names and
// contents, and answers the code it was given.
class FakePlugin : public VynPluginProtocol {
public:
    // Returned by executeOperationWithID(); 0 means success, and another value should reach the
    // error details as the plug-in's code.
    qint32 answer = 0;
    bool isThrowing = false;
    QStringList received;
    QString receivedID;
    bool wasWindowMarked = false;
    bool didFilesExist = false;
    // Asked during the hand-over, because the mark is already cleared when the delivery returns.
    // Left unset, wasWindowMarked stays false.
    std::function<bool()> isWindowShown;

    void connect() override {}
    void disconnect() override {}
    QString getName() override { return QStringLiteral("Fake"); }
    QString getTitle() override { return QString(); }
    QString getDescription() override { return QString(); }
    QString getVersion() override { return QString(); }
    QString getIcon() override { return QString(); }
    bool getShowSettingButton() override { return false; }
    bool getShowCommonSettingButton() override { return false; }
    bool getIsExecutable() override { return true; }
    bool getShowSettingSummary() override { return false; }
    bool getShowFileNameSetting() override { return true; }
    bool getShowFileTypeSetting() override { return true; }
    // Accepts whatever type it is asked about, so file types never decide the outcome of these
    // tests.
    qint32 isSupportedFileType(const QString&, bool* enabled) override { *enabled = true; return 0; }
    qint32 createID(QString*) override { return 0; }
    qint32 copyID(const QString&, QString*) override { return 0; }
    qint32 deleteID(const QString&) override { return 0; }
    qint32 showSettingWithID(const QString&, QWidget*) override { return 0; }
    qint32 showSettingSummaryWithID(const QString&, QString*) override { return 0; }
    qint32 showCommonSettingWithParentWindow(QWidget*) override { return 0; }
    qint32 isSupportLinkButton(const QString&, bool*) override { return 0; }
    qint32 copyLinkLable(const QString&, QString*) override { return 0; }
    qint32 clickedLinkLabel(const QString&) override { return 0; }
    // Records what it received before it throws or answers, so the failing cases can still check
    // which files arrived and under which identifier.
    qint32 executeOperationWithID(const QString& settingsID, const QStringList& fileList, bool,
                                  QWidget*) override
    {
        receivedID = settingsID;
        received = fileList;
        // Starts as false for an empty list; otherwise the loop would run zero times and report
        // that the files were there.
        didFilesExist = !fileList.isEmpty();
        for (const QString& f : fileList)
            didFilesExist = didFilesExist && QFileInfo(f).isFile();
        // Calling an empty std::function throws, so it is tested first.
        wasWindowMarked = isWindowShown && isWindowShown();
        // Not a VynException, so it stands for a fault that carries none of the application's
        // error names.
        if (isThrowing)
            throw std::runtime_error("plug-in fault");
        return answer;
    }
};

}  // namespace

// The tests drive a VynOutputCntlr against an OutputTestDelegate, which holds the job and the
// state and records the states and errors the controller reports. A delivery test fills the
// output's temporary folder, lists the files with addWriteFilePath(), sets state 202 and calls
// deliver(). The outcome is then read from the recorded states: 203 when the last output is
// delivered, 201 when another output follows, 205 on failure. Functions ending in _data supply the
// rows for the test of the same name.
class TstOutputDelivery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void numberInPath_data();
    void numberInPath();
    void changeAndStepNumbers_data();
    void changeAndStepNumbers();
    void namesOfAnOutputRun_data();
    void namesOfAnOutputRun();
    void nameTakenAtTheMoveIsACollision();
    void twoOutputsFromScanToDelivery();
    void pluginOutput_data();
    void pluginOutput();
    void namesFromSettingsAreCheckedAgain_data();
    void namesFromSettingsAreCheckedAgain();
    void destinationFolderBySaveType_data();
    void destinationFolderBySaveType();
    void temporaryFolders();
    void writtenFileLists();

private:
    // Shared by the tests for the whole run, so files put here need names that no other test uses.
    QTemporaryDir mDir;
};

void TstOutputDelivery::initTestCase()
{
    // A failure here makes QtTest skip the test functions, which would otherwise work with paths
    // in a folder that does not exist.
    QVERIFY(mDir.isValid());
    // The output folders and the work files of later tests lie below this temporary folder.
    QVERIFY(VynUtilsMethod::createTmpFolder());
}

// The counter is what follows the free name and one underscore: "Doc_005.pdf" with the free name
// "Doc" leaves "005", so 5. The value -1 means no counter was found.
void TstOutputDelivery::numberInPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("freeName");
    QTest::addColumn<int>("number");
    QTest::newRow("counter") << "Doc_005.pdf" << "Doc" << 5;
    QTest::newRow("no counter") << "Doc.pdf" << "Doc" << -1;
    // The free name "Inv_2023" is taken off first, which leaves "007". Without that step the year
    // could be read as a counter, as the next row checks.
    QTest::newRow("free name with digits is not the counter") << "Inv_2023_007.pdf" << "Inv_2023" << 7;
    QTest::newRow("free name with digits, no counter") << "Inv_2023.pdf" << "Inv_2023" << -1;
    QTest::newRow("free name not in the name") << "Other_005.pdf" << "Doc" << -1;
    QTest::newRow("nothing after the underscore") << "Doc_.pdf" << "Doc" << -1;
    // Text after the underscore that does not begin with a digit counts as 0, not as -1; with
    // "12ab" the leading digits give 12.
    QTest::newRow("letters read as 0") << "Doc_ab.pdf" << "Doc" << 0;
    QTest::newRow("leading digits") << "Doc_12ab.pdf" << "Doc" << 12;
    QTest::newRow("no free name") << "20130509_003.jpg" << "" << 3;
}

// The method takes a path alone, so the free name has to come from the current output of the job
// set here.
void TstOutputDelivery::numberInPath()
{
    QFETCH(QString, name);
    QFETCH(QString, freeName);
    QFETCH(int, number);
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF, freeName)}));
    VynOutputCntlr cntlr(d);
    QCOMPARE(cntlr.numberInPath(mDir.filePath(name)), number);
    // The same name in a folder that does not exist gives -1. In mDir the file itself is not there
    // either, so it is the folder that matters.
    QCOMPARE(cntlr.numberInPath(mDir.filePath(QStringLiteral("missing/")) + name), -1);
}

// Column "changed" is the name after num is put in as the counter, "stepped" the name after moving
// on by one. Column "isAddedNum" tells whether the name already ends in a counter of digits.
void TstOutputDelivery::changeAndStepNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("num");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("isAddedNum");
    QTest::addColumn<QString>("stepped");

    QTest::newRow("next number, same width") << "Doc_001.pdf" << 2 << "Doc_002.pdf" << true << "Doc_002.pdf";
    // Three digits are a minimum and not a limit: 999 plus one becomes 1000 instead of wrapping to
    // 000.
    QTest::newRow("width grows past the nines") << "Doc_999.pdf" << 1000 << "Doc_1000.pdf" << true
                                                << "Doc_1000.pdf";
    // The width comes from the name, not from a fixed three digits: 3 is written as 03 in place of
    // 12, and the step gives 13.
    QTest::newRow("narrow counter keeps its width") << "Doc_12.pdf" << 3 << "Doc_03.pdf" << true << "Doc_13.pdf";
    // Without an underscore part there is nothing to replace, so putting in 5 leaves the name
    // alone, while the step adds a first counter.
    QTest::newRow("no counter gets _001") << "Doc.pdf" << 5 << "Doc.pdf" << false << "Doc_001.pdf";
    // The two methods differ here. Changing the number replaces all of "01a" by the equally wide
    // "004"; stepping does not accept "01a" as a counter and appends "_001" after it.
    QTest::newRow("not digits only") << "Doc_01a.pdf" << 4 << "Doc_004.pdf" << false << "Doc_01a_001.pdf";
    QTest::newRow("no extension") << "Doc_009" << 10 << "Doc_010" << true << "Doc_010";
}

void TstOutputDelivery::changeAndStepNumbers()
{
    QFETCH(QString, name);
    QFETCH(int, num);
    QFETCH(QString, changed);
    QFETCH(bool, isAddedNum);
    QFETCH(QString, stepped);
    OutputTestDelegate d;
    d.setJob(makeJob({makeOutput(OutputModel::FileFormat_PDF, QStringLiteral("Doc"))}));
    VynOutputCntlr cntlr(d);
    // An empty optional becomes a null string, which cannot equal the expected path, so a refusal
    // shows up as a failed comparison.
    QCOMPARE(cntlr.changeNumInPath(mDir.filePath(name), num).value_or(QString()), mDir.filePath(changed));
    QCOMPARE(cntlr.isAddedNumInString(name), isAddedNum);
    // The flag chooses between the two ways of stepping: true raises the counter that is there,
    // false appends a new one.
    QCOMPARE(cntlr.checkPathAndAddNumStrForPath(mDir.filePath(name), isAddedNum).value_or(QString()),
             mDir.filePath(stepped));
    // A folder that is gone gives an empty optional from both methods, so callers have to test the
    // result before using it.
    QVERIFY(!cntlr.checkPathAndAddNumStrForPath(mDir.filePath(QStringLiteral("gone/")) + name, true));
    QVERIFY(!cntlr.changeNumInPath(mDir.filePath(QStringLiteral("gone/")) + name, num));
    // The largest number with that many digits: 10 to the power 3, less 1, is 999, and for no
    // digits 1 less 1 is 0.
    QCOMPARE(VynOutputCntlr::maxDigNumForFileWrite(3), qint64(999));
    QCOMPARE(VynOutputCntlr::maxDigNumForFileWrite(0), qint64(0));
}

// Column "present" lists files already in the destination, "delivered" the names that three new
// files must get, in order.
void TstOutputDelivery::namesOfAnOutputRun_data()
{
    QTest::addColumn<QString>("freeName");
    QTest::addColumn<bool>("isAddNumber");
    QTest::addColumn<int>("startNum");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("delivered");

    QTest::newRow("counter, empty folder") << "Doc" << true << 1 << QStringList()
                                           << QStringList{"Doc_001.jpg", "Doc_002.jpg", "Doc_003.jpg"};
    // Numbering starts at 001, finds 001 and 002 taken and goes on from 003, so the three files
    // end at 005.
    QTest::newRow("counter, first two taken") << "Doc" << true << 1 << QStringList{"Doc_001.jpg", "Doc_002.jpg"}
                                              << QStringList{"Doc_003.jpg", "Doc_004.jpg", "Doc_005.jpg"};
    // The start number 999 is taken, so the first file already needs a fourth digit.
    QTest::newRow("counter at 999 taken") << "Doc" << true << 999 << QStringList{"Doc_999.jpg"}
                                          << QStringList{"Doc_1000.jpg", "Doc_1001.jpg", "Doc_1002.jpg"};
    // The bare name is taken from the start, so the first file already gets a counter and nothing
    // is delivered as Doc.jpg.
    QTest::newRow("no counter, name taken") << "Doc" << false << 1 << QStringList{"Doc.jpg"}
                                            << QStringList{"Doc_001.jpg", "Doc_002.jpg", "Doc_003.jpg"};
    // The first file gets the bare name and thereby takes it; the second then collides with the
    // first and becomes Doc_001.jpg.
    QTest::newRow("no counter, empty folder") << "Doc" << false << 1 << QStringList()
                                              << QStringList{"Doc.jpg", "Doc_001.jpg", "Doc_002.jpg"};
    QTest::newRow("free name ending in digits") << "Inv_2023" << true << 1 << QStringList()
                                                << QStringList{"Inv_2023_001.jpg", "Inv_2023_002.jpg",
                                                               "Inv_2023_003.jpg"};
}

// Three written files of one output delivered one after the other.
void TstOutputDelivery::namesOfAnOutputRun()
{
    QFETCH(QString, freeName);
    QFETCH(bool, isAddNumber);
    QFETCH(int, startNum);
    QFETCH(QStringList, present);
    QFETCH(QStringList, delivered);

    QTemporaryDir dest;
    for (const QString& p : present)
        touch(dest.filePath(p), "old");
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_JPEG, freeName);
    o->setIsAddNumber(isAddNumber);
    o->setStartNum(startNum);
    o->setFileSavePath(dest.path());
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    cntlr.initWriteFilePathArray(true);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        written << tmp + QStringLiteral("/w%1.jpg").arg(i);
        // The content is the file's index, so the checks below can tell which written file got
        // which name and not merely that the names exist.
        touch(written.last(), QByteArray::number(i));
        cntlr.addWriteFilePath(written.last());
    }
    QVERIFY(deliver(cntlr));
    QCOMPARE(d.errors(), QStringList());
    // One state and no other: with a single output in the job the delivery goes straight to 203.
    QCOMPARE(d.states(), QList<int>{203});
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
        expected << dest.filePath(delivered[i]);
        QFile f(expected.last());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(delivered[i]));
        QCOMPARE(f.readAll(), QByteArray::number(i));
    }
    // After the delivery the output's list holds the destination paths in place of the temporary
    // ones, in the order of writing.
    QCOMPARE(o->writeFilePathArray(), expected);
    // Files that were there before must keep their old content, since a collision moves on to
    // another name and never overwrites.
    for (const QString& p : present) {
        QFile f(dest.filePath(p));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
    // An empty temporary folder shows that the files were moved and not copied.
    QCOMPARE(filesIn(tmp), QStringList());
}

// Choosing a name and moving the file are separate steps, so another program can take the name in
// between. The move has to notice this itself and step to the next number.
void TstOutputDelivery::nameTakenAtTheMoveIsACollision()
{
    QTemporaryDir dest;
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF);
    d.setJob(makeJob({o}));
    VynOutputCntlr cntlr(d);
    const QString file = mDir.filePath(QStringLiteral("collide.pdf"));
    touch(file, "new");
    // Free when the name was made, taken by the time of the move.
    touch(dest.filePath(QStringLiteral("Doc_004.pdf")), "other");
    const QString to = cntlr.moveFileToDestination(file, dest.filePath(QStringLiteral("Doc_004.pdf")), dest.path());
    // Doc_004.pdf is taken, so the counter goes up by one and the path actually used is returned.
    // A caller must go by this value and not by the path it passed in.
    QCOMPARE(to, dest.filePath(QStringLiteral("Doc_005.pdf")));
    QFile other(dest.filePath(QStringLiteral("Doc_004.pdf")));
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("other"));
    QVERIFY(!QFileInfo::exists(file));
    // A target outside the folder is refused, and a source that is gone fails the write.
    touch(file, "again");
    // The first move used the file up, so it was written again; the refusal therefore comes from
    // the target in mDir, not from a missing source.
    QCOMPARE(errorOf([&] { cntlr.moveFileToDestination(file, mDir.filePath(QStringLiteral("x.pdf")), dest.path()); }),
             QStringLiteral("Err_MakeFileNameFailed"));
    QCOMPARE(errorOf([&] {
                 cntlr.moveFileToDestination(mDir.filePath(QStringLiteral("gone.pdf")),
                                             dest.filePath(QStringLiteral("y.pdf")), dest.path());
             }),
             QStringLiteral("Err_FileWriteFailed"));
}

// A job of two outputs, PDF then JPEG, three pages, no page editing: the pages go into the
// PDF while scanning; the finish delivers it and moves on to the JPEG output, whose run
// writes three files, delivered with 203.
void TstOutputDelivery::twoOutputsFromScanToDelivery()
{
    QTemporaryDir raw, pdfDest, jpegDest;
    OutputTestDelegate d;
    OutputModelPtr pdf = makeOutput(OutputModel::FileFormat_PDF, QStringLiteral("Scan"));
    pdf->setFileSavePath(pdfDest.path());
    OutputModelPtr jpeg = makeOutput(OutputModel::FileFormat_JPEG, QStringLiteral("Photo"));
    jpeg->setFileSavePath(jpegDest.path());
    JobModelPtr job = makeJob({pdf, jpeg});
    d.setJob(job);
    VynOutputCntlr cntlr(d);
    cntlr.initWriteFilePathArray(true);
    d.setState(101);
    for (int i = 0; i < 3; ++i)
        d.addPage(makeRawPage(raw.path(), i, drawPage(425, 550, i + 1), 24, 50.0f));
    for (int i = 0; i < 3; ++i) {
        // Set before the last page is read, so reading that page is what completes the scan and
        // reports 103. The -1 goes along with no error expected.
        if (i == 2)
            d.isFinScanAndWritedFile(true, -1);  // the transfer ends with the third page
        runOnWorker([&] { cntlr.readImgFileForJobScn({i, d.imgInfoAtIndex(i)}); });
    }
    QCOMPARE(d.states(), QList<int>{103});
    // Three pages make one list entry, because they share a single PDF, which stays open between
    // the pages.
    QCOMPARE(pdf->writeFilePathArray().size(), 1);
    QVERIFY(d.isOpenPDF());

    // Has to come before the delivery: the PDF must be complete when it is moved, as the qpdf
    // check of the delivered file confirms.
    cntlr.checkClosePDF();  // the finish
    QVERIFY(!d.isOpenPDF());
    d.setState(202);
    QVERIFY(deliver(cntlr));
    // With a second output waiting, the delivery ends in 201 instead of 203 and has already raised
    // the job's output index from 0 to 1.
    QCOMPARE(d.states().last(), 201);
    QCOMPARE(job->outputIndex(), 1);
    // The count shows that the switch to the next output was announced to the delegate once, not
    // once per page or file.
    QCOMPARE(d.setCurrentOutputCount(), 1);
    QCOMPARE(filesIn(pdfDest.path()), QStringList{QStringLiteral("Scan_001.pdf")});
    // Starts at -1 so that a tool that never ran cannot pass for exit code 0.
    int code = -1;
    runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfDest.filePath(QStringLiteral("Scan_001.pdf"))},
            &code);
    QCOMPARE(code, 0);
    // The pattern allows any amount of space, since pdfinfo pads its values into a column.
    QVERIFY(runTool(QStringLiteral("pdfinfo"), {pdfDest.filePath(QStringLiteral("Scan_001.pdf"))})
                .contains(QRegularExpression(QStringLiteral("Pages:\\s+3"))));

    // State 201 as the controller runs it: a fresh list, then the output thread.
    cntlr.releaseWriteFilePathArray(false, false);
    cntlr.initWriteFilePathArray(false);
    // The second output has no scan behind it; it reads the pages kept from the first pass and
    // writes one JPEG for each of the three.
    runOnWorker([&] { cntlr.readImgFiles(); });
    QCOMPARE(d.states().last(), 202);
    QVERIFY(deliver(cntlr));
    QCOMPARE(d.states().last(), 203);
    QCOMPARE(filesIn(jpegDest.path()),
             (QStringList{QStringLiteral("Photo_001.jpg"), QStringLiteral("Photo_002.jpg"),
                          QStringLiteral("Photo_003.jpg")}));
    QCOMPARE(d.errors(), QStringList());
    // Clearing the list for the second output must leave the first one's list alone, so that both
    // outputs still know their delivered files at the end.
    QCOMPARE(pdf->writeFilePathArray(), QStringList{pdfDest.filePath(QStringLiteral("Scan_001.pdf"))});
    QCOMPARE(jpeg->writeFilePathArray().size(), 3);
}

// Column "code" is the plug-in's own answer as it should appear in the error details; 0 means the
// test does not look for one.
void TstOutputDelivery::pluginOutput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("code");

    QTest::newRow("plug-in takes the files") << "ok" << 203 << "" << qint64(0);
    // An answer other than 0 and an exception are reported differently: the answer keeps its
    // number, here 3, while the exception becomes Err_UnknownError.
    QTest::newRow("plug-in answers 3") << "fails" << 205 << "Err_NotPossibleContinue" << qint64(3);
    QTest::newRow("plug-in throws") << "throws" << 205 << "Err_UnknownError" << qint64(0);
    // The output names a plug-in that the delegate does not have, which must end in 205 and not in
    // a call on a null pointer.
    QTest::newRow("plug-in not loaded") << "missing" << 205 << "Err_UnknownError" << qint64(0);
    QTest::newRow("no files") << "nofiles" << 205 << "Err_NotFoundFile" << qint64(0);
}

void TstOutputDelivery::pluginOutput()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    QFETCH(QString, error);
    QFETCH(qint64, code);

    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_PDF, QStringLiteral("Mail"));
    o->setPluginID(QStringLiteral("Fake.plugin"));
    o->setPluginGUID(QStringLiteral("settings-7"));
    d.setJob(makeJob({o}));
    d.setState(202);
    auto plugin = std::make_shared<FakePlugin>();
    plugin->answer = kind == QLatin1String("fails") ? 3 : 0;
    plugin->isThrowing = kind == QLatin1String("throws");
    // Reads the delegate's mark at the moment of the call, so the plug-in can record whether its
    // window was announced before it began.
    plugin->isWindowShown = [&] { return d.isPluginWindowShown(); };
    if (kind != QLatin1String("missing"))
        d.setPlugin(QStringLiteral("Fake.plugin"), plugin);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    // For "nofiles" the folder exists but nothing is listed, so the delivery fails before a
    // plug-in is involved.
    if (kind != QLatin1String("nofiles")) {
        for (int i = 0; i < 2; ++i) {
            touch(tmp + QStringLiteral("/p%1.pdf").arg(i));
            cntlr.addWriteFilePath(tmp + QStringLiteral("/p%1.pdf").arg(i));
        }
    }
    // True in the failing rows too: it does not tell success from failure, which is read from the
    // state and the errors.
    QVERIFY(deliver(cntlr));
    QCOMPARE(d.states(), QList<int>{state});
    QCOMPARE(d.errors(), error.isEmpty() ? QStringList() : QStringList{error});
    // The mark must be cleared on every path, including the one where the plug-in throws;
    // otherwise the window would count as open from then on.
    QVERIFY(!d.isPluginWindowShown());
    if (kind == QLatin1String("ok") || kind == QLatin1String("fails") || kind == QLatin1String("throws")) {
        // The files reach the plug-in under the output's names, in its temporary folder.
        QCOMPARE(plugin->received, (QStringList{tmp + QStringLiteral("/Mail_001.pdf"), tmp + QStringLiteral("/Mail_002.pdf")}));
        QVERIFY(plugin->didFilesExist);
        QVERIFY(plugin->wasWindowMarked);
        QCOMPARE(plugin->receivedID, QStringLiteral("settings-7"));
    }
    if (code)
        QCOMPARE(d.errorInfos().first().value(QStringLiteral("ErrInfo_PluginErrCodeKey")).toLongLong(), code);
}

// Column "isUseFNSetting" varies because the name must be checked with and without the naming
// rule, and "isPlugin" because both kinds of delivery build file names from it.
void TstOutputDelivery::namesFromSettingsAreCheckedAgain_data()
{
    QTest::addColumn<QString>("freeName");
    QTest::addColumn<bool>("isUseFNSetting");
    QTest::addColumn<bool>("isPlugin");
    QTest::addColumn<QString>("error");
    QTest::newRow("a folder in the name") << "sub/escape" << true << false << "Err_InValidFileName";
    QTest::newRow("leading dot") << ".hidden" << false << false << "Err_HeadCharDotFileName";
    QTest::newRow("dot dot only") << ".." << false << false << "Err_HeadCharDotFileName";
    // Put together from parts, because a plain char literal converted to a QString would end at
    // the NUL and test the name "a".
    QTest::newRow("NUL") << QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b") << true << false
                         << "Err_InValidFileName";
    QTest::newRow("line break") << "line1\nline2" << true << false << "Err_InValidFileName";
    // A break at the very end is listed separately because a pattern's end anchor can match just
    // before it and let the name through.
    QTest::newRow("line break at the end") << "name\n" << true << false << "Err_InValidFileName";
    QTest::newRow("tab inside") << "a\tb" << false << false << "Err_InValidFileName";
    QTest::newRow("colon") << "a:b" << true << false << "Err_InValidFileName";
    QTest::newRow("question mark") << "why?" << true << false << "Err_InValidFileName";
    QTest::newRow("yen sign") << QStringLiteral("a\u00A5b") << true << false << "Err_InValidFileName";
    QTest::newRow("double quote") << "say \"x\"" << true << false << "Err_InValidFileName";
    // 250 letters fit the usual limit of 255 bytes by themselves, but with a counter such as _001
    // and .pdf the name reaches 258.
    QTest::newRow("longer than a file name can be") << QString(250, QLatin1Char('x')) << true << false
                                                    << "Err_TooLongFileName";
    // Too long even before a counter or an extension is added.
    QTest::newRow("300 letters, no naming rule") << QString(300, QLatin1Char('x')) << false << false
                                                 << "Err_TooLongFileName";
    QTest::newRow("a counter alone") << "" << true << false << "Err_NonFileNameOnlyNum";
    // Blanks do not count as a name, and without the naming rule this has an error of its own.
    QTest::newRow("spaces only, no naming rule") << "   " << false << false << "Err_NonFileNameForJobScan";
    // The files of a plug-in output are named in the temporary folder before the hand-over.
    QTest::newRow("line break, plug-in output") << "line1\nline2" << true << true << "Err_InValidFileName";
    QTest::newRow("colon, plug-in output") << "a:b" << true << true << "Err_InValidFileName";
}

// A preset as the settings file holds it, with a name the file-name dialog refuses: the
// delivery refuses it with the dialog's message before any file moves, reports 205 and
// keeps the written file for another finish.
void TstOutputDelivery::namesFromSettingsAreCheckedAgain()
{
    QFETCH(QString, freeName);
    QFETCH(bool, isUseFNSetting);
    QFETCH(bool, isPlugin);
    QFETCH(QString, error);
    QTemporaryDir base;
    // The destination lies inside base, so a file that escaped one level up would show in the
    // listing of base below.
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("dest")));
    const QString dest = base.filePath(QStringLiteral("dest"));
    OutputModelPtr made = makeOutput(OutputModel::FileFormat_PDF, freeName);
    made->setIsUseFNSetting(isUseFNSetting);
    made->setFileSavePath(dest);
    if (isPlugin) {
        made->setPluginID(QStringLiteral("Fake.plugin"));
        made->setPluginGUID(QStringLiteral("settings-1"));
    }
    // The trip through the dictionary form gives the model as it comes back from stored settings,
    // which the file-name dialog has not seen.
    const QList<OutputModelPtr> loaded = OutputModel::modelListFromDictList(OutputModel::dictListFromModelList({made}));
    QCOMPARE(loaded.size(), 1);
    const OutputModelPtr o = loaded.first();
    // Loading must not repair the name; if it did, the refusal below would be testing a different
    // one.
    QCOMPARE(o->freeFileName(), freeName);
    OutputTestDelegate d;
    auto plugin = std::make_shared<FakePlugin>();
    // Registered in every row, so that an empty "received" list means the plug-in was held back
    // and not that it was absent.
    d.setPlugin(QStringLiteral("Fake.plugin"), plugin);
    d.setJob(makeJob({o}));
    d.setState(202);
    VynOutputCntlr cntlr(d);
    const QString tmp = cntlr.remakeTmpDirForSendPlugin();
    touch(tmp + QStringLiteral("/f.pdf"));
    cntlr.addWriteFilePath(tmp + QStringLiteral("/f.pdf"));
    QVERIFY(deliver(cntlr));
    QCOMPARE(d.states(), QList<int>{205});
    QCOMPARE(d.errors(), QStringList{error});
    QCOMPARE(filesIn(dest), QStringList());
    QCOMPARE(filesIn(base.path()), QStringList());
    QCOMPARE(filesIn(tmp), QStringList{QStringLiteral("f.pdf")});  // the file waits for another finish
    // The list still points to the temporary file, so another finish can find it once the name is
    // corrected.
    QCOMPARE(o->writeFilePathArray(), QStringList{tmp + QStringLiteral("/f.pdf")});
    QCOMPARE(plugin->received, QStringList());
}

// Codes 0 to 2 name fixed folders below the home folder; from 3 on the custom path is used. An
// empty "expected" stands for no usable folder.
void TstOutputDelivery::destinationFolderBySaveType_data()
{
    QTest::addColumn<int>("saveType");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    QTest::newRow("Pictures") << 0 << "" << home + "/Pictures";
    QTest::newRow("Documents") << 1 << "" << home + "/Documents";
    QTest::newRow("Desktop") << 2 << "" << home + "/Desktop";
    QTest::newRow("custom") << 3 << home + "/Documents" << home + "/Documents";
    QTest::newRow("custom folder gone: none") << 3 << home + "/gone" << "";
    // The home folder has a Documents folder and is made the current one by the test, so this is
    // refused for being relative and not for being missing.
    QTest::newRow("relative custom folder: none") << 3 << "Documents" << "";
    QTest::newRow("code outside the set is the custom folder") << 9 << home + "/Desktop" << home + "/Desktop";
}

void TstOutputDelivery::destinationFolderBySaveType()
{
    QFETCH(int, saveType);
    QFETCH(QString, custom);
    QFETCH(QString, expected);
    // Makes the relative path "Documents" resolvable, without which that row would prove nothing
    // about relative paths.
    QDir::setCurrent(QDir::homePath());
    OutputModel o;
    o.setSaveType(saveType);
    o.setFileSavePath(custom);
    // The result is compared in cleaned form, so double slashes or dots in the expected path do
    // not matter.
    QCOMPARE(VynOutputCntlr::destinationFolder(o), expected.isEmpty() ? QString() : QDir::cleanPath(expected));
}

void TstOutputDelivery::temporaryFolders()
{
    OutputTestDelegate d;
    OutputModelPtr o = makeOutput(OutputModel::FileFormat_TIFF);
    d.setJob(makeJob({o}));
    VynOutputCntlr cntlr(d);
    const QString first = cntlr.remakeTmpDirForSendPlugin();
    QCOMPARE(QFileInfo(first).absolutePath(), VynUtilsMethod::copyTmpFolderPath());
    QVERIFY(VynOutputCntlr::isOutputTmpFolder(first));
    // This file is on no list, yet it must vanish with the folder: a temporary folder of the
    // application is removed whole.
    touch(first + QStringLiteral("/unlisted"));
    const QString second = cntlr.remakeTmpDirForSendPlugin();
    // The new folder has a new name and does not reuse the old one, so paths kept from before
    // cannot point to new files.
    QVERIFY(second != first);
    QVERIFY(!QFileInfo::exists(first));

    // The Pictures folder taken as a fall-back is never removed, nor what else is in it;
    // only the listed files go.
    const QString pictures = QV_Func::defaultPictureFolder();
    touch(pictures + QStringLiteral("/holiday.jpg"));
    touch(pictures + QStringLiteral("/written.tiff"));
    // Makes the Pictures folder the output's old temporary folder, which the next call would clear
    // away if it did not check what the folder is.
    o->setTmpDirForSendPlugin(pictures);
    o->setWriteFilePathArray({pictures + QStringLiteral("/written.tiff")});
    QVERIFY(!VynOutputCntlr::isOutputTmpFolder(pictures));
    // Here the call goes by the list: written.tiff is on it and is deleted, holiday.jpg is not and
    // stays.
    cntlr.remakeTmpDirForSendPlugin();
    QVERIFY(QFileInfo(pictures + QStringLiteral("/holiday.jpg")).isFile());
    QVERIFY(!QFileInfo::exists(pictures + QStringLiteral("/written.tiff")));

    // A folder of the same shape that is not ours, elsewhere, stays too.
    const QString lookalike = mDir.filePath(VynUtilsMethod::uuidString());
    QVERIFY(QDir().mkpath(lookalike));
    o->setTmpDirForSendPlugin(lookalike);
    cntlr.remakeTmpDirForSendPlugin();
    QVERIFY(QFileInfo(lookalike).isDir());

    // Without a current output there is no folder.
    JobModelPtr job = d.tmpCopyJobModel_Scan();
    // The job has one output, so index 5 is out of range. The pointer is shared with the delegate,
    // which is how the controller sees the change.
    job->setOutputIndex(5);
    QCOMPARE(cntlr.remakeTmpDirForSendPlugin(), QString());
    // An empty optional and not an empty list, so "no current output" stays distinct from "nothing
    // written yet".
    QVERIFY(!cntlr.cpyWriteFilePathArray());
}

void TstOutputDelivery::writtenFileLists()
{
    OutputTestDelegate d;
    OutputModelPtr a = makeOutput(OutputModel::FileFormat_PDF);
    OutputModelPtr b = makeOutput(OutputModel::FileFormat_PNG);
    JobModelPtr job = makeJob({a, b});
    d.setJob(job);
    VynOutputCntlr cntlr(d);
    // Work files in this copy's temporary folder; a delivered one in the user's folder.
    const QString work = VynUtilsMethod::copyTmpFolderPath();
    // With an empty folder path the names below would turn into /a.pdf and /b.png at the root of
    // the file system.
    QVERIFY(!work.isEmpty());
    const QString fa = work + QStringLiteral("/a.pdf"), fb = work + QStringLiteral("/b.png");
    const QString delivered = mDir.filePath(QStringLiteral("delivered.pdf"));
    touch(fa);
    touch(fb);
    touch(delivered);
    cntlr.addWriteFilePath(fa);
    QCOMPARE(cntlr.writeFilePathAtIndex(0), fa);
    // An index past the end gives a null string, so a caller can probe without asking for the size
    // first.
    QCOMPARE(cntlr.writeFilePathAtIndex(1), QString());
    // Both calls of addWriteFilePath() look alike, but the list they add to follows the output
    // index: fa goes to the first output, fb to the second.
    job->setOutputIndex(1);
    cntlr.addWriteFilePath(fb);
    QCOMPARE(cntlr.cpyWriteFilePathArray().value_or(QStringList()), QStringList{fb});

    cntlr.releaseWriteFilePathArray(true, false);  // drops the current list, deletes nothing
    // The second output's list is dropped while the first one still has its entry, and the file
    // stays on disk.
    QVERIFY(b->writeFilePathArray().isEmpty());
    QVERIFY(QFileInfo::exists(fb));
    // Fills the dropped list again, now with one work file and one delivered file, so the next
    // call has to tell them apart.
    b->setWriteFilePathArray({fb, delivered});
    // With the second flag true the files go too, for both outputs although the index is at the
    // second. The delivered file survives because it lies outside the temporary folder, even
    // though it was on the list.
    cntlr.releaseWriteFilePathArray(true, true);
    QVERIFY(!QFileInfo::exists(fa));
    QVERIFY(!QFileInfo::exists(fb));
    QVERIFY(QFileInfo::exists(delivered));
    QVERIFY(a->writeFilePathArray().isEmpty() && b->writeFilePathArray().isEmpty());
}

QTEST_MAIN(TstOutputDelivery)
#include "tst_outputdelivery.moc"
