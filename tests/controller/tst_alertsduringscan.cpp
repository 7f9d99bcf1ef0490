// Real alerts during a scan on the virtual scanner: under an alert that stands over the
// main window the pages keep arriving and the progress window waits for the alert's end;
// under an application-modal one the work waits. The question whether to cancel holds
// the paper while it is open, and a question about the scan goes when the scan has
// ended. An answer given after the work has moved on acts on the state it finds.
#include "ScanFixture.h"

#include "Perform.h"
#include "ScannerDriverCodes.h"
#include "VynAlert.h"
#include "controls/AlertDriver.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTest>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;
constexpr int kPageDelayMs = 300;
const char kStepTag = 0;

// The controller with the real alert facility: alerts open and run their own loops.
class AlertScanCntlr : public ScanCntlr {
protected:
    int showAlertPanel(const QString& title, const QString& msg, const QString& localizedMsg, const QString& btn1,
                       const QString& btn2, const QString& btn3, int style, int defBtnType, bool isUseQvAlert,
                       QWidget* overWindow) override
    {
        alerts << (msg.isEmpty() ? localizedMsg : msg);
        return AppMainCntlr::showAlertPanel(title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType,
                                            isUseQvAlert, overWindow);
    }
};

// The same, with the transfer of one page (1-based) kept at its start until the test lets
// it go: the question it asks then opens while that page is still on its way.
class GatedScanCntlr : public AlertScanCntlr {
public:
    ~GatedScanCntlr() override { openGate(); }
    int gatePage = 0;
    void openGate() { mGate.release(1000); }
    QSizeF previewSizeWithLimitationForIKImageBrowserMemLeak(bool isUsePreviewPane) const override
    {
        // Asked once by each page's transfer thread, before the page's first row.
        if (!perform::isMainThread() && ++mTransferCalls == gatePage)
            mGate.acquire();
        return AlertScanCntlr::previewSizeWithLimitationForIKImageBrowserMemLeak(isUsePreviewPane);
    }

private:
    mutable std::atomic<int> mTransferCalls{0};
    mutable QSemaphore mGate;
};

// What the virtual scanner's request log tells: the sides fed so far, and how often the
// scanner has asked whether to cancel (every tenth of a second while it feeds or waits).
struct ScannerLog {
    int sidesFed = 0;
    int cancelChecks = 0;
};

ScannerLog readScannerLog(const QString& path)
{
    ScannerLog log;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return log;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (e.contains(QStringLiteral("page_fed")))
            log.sidesFed = qMax(log.sidesFed, e.value(QStringLiteral("page_fed")).toInt());
        else if (e.value(QStringLiteral("to_app")).toString().endsWith(QLatin1String("MSG_DEVICEEVENT"))
                 && e.value(QStringLiteral("event")).toInt() == QVDeviceEvent_CheckCancel)
            ++log.cancelChecks;
    }
    return log;
}

VynAlert* openAlert(const VynAlert* other = nullptr)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<VynAlert*>(w); alert && alert->isVisible() && alert != other)
            return alert;
    return nullptr;
}

// Runs act on the next alert that opens (other than skip), from inside its loop.
void onAlert(std::function<void(VynAlert*)> act, const VynAlert* skip = nullptr, int tries = 1000)
{
    perform::after(&kStepTag, 10, [act, skip, tries] {
        if (VynAlert* alert = openAlert(skip))
            act(alert);
        else if (tries > 0)
            onAlert(act, skip, tries - 1);
    }, perform::AllModes);
}

// Calls check every 20 ms from inside whatever loop runs, until it answers true or
// timeoutMs has passed, then done.
void pollInsideLoop(std::function<bool()> check, int timeoutMs, std::function<void()> done)
{
    perform::after(&kStepTag, 20, [check, timeoutMs, done] {
        if (check() || timeoutMs <= 0)
            done();
        else
            pollInsideLoop(check, timeoutMs - 20, done);
    }, perform::AllModes);
}

void clickFirstButton(VynAlert* alert)
{
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
}

}  // namespace

class TestAlertsDuringScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { alertdriver::quietOffscreenPlatform(); }
    void cleanup() { perform::cancelPrevious(&kStepTag); }
    void pagesArriveUnderAnAlertOverTheMainWindow_data();
    void pagesArriveUnderAnAlertOverTheMainWindow();
    void quitConsentGivenAfterTheOutputRunStartedDecidesAnew();
    void cancelQuestionHoldsTheNextSheet_data();
    void cancelQuestionHoldsTheNextSheet();
    void questionAboutTheScanGoesWhenTheScanEnds_data();
    void questionAboutTheScanGoesWhenTheScanEnds();
};

void TestAlertsDuringScan::pagesArriveUnderAnAlertOverTheMainWindow_data()
{
    QTest::addColumn<bool>("isQuit");        // Ctrl+Q's refusal, else an alert of the given kind
    QTest::addColumn<bool>("isUseQvAlert");  // skinned, over the main window; else the system alert
    QTest::addColumn<bool>("isWindowModal");
    QTest::newRow("the quit's refusal") << true << true << true;
    QTest::newRow("a skinned alert") << false << true << true;
    QTest::newRow("the system alert is application-modal") << false << false << false;
}

void TestAlertsDuringScan::pagesArriveUnderAnAlertOverTheMainWindow()
{
    QFETCH(bool, isQuit);
    QFETCH(bool, isUseQvAlert);
    QFETCH(bool, isWindowModal);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 8}, {QStringLiteral("page_delay_ms"), kPageDelayMs}}));
    const QString folder = world.folder(QStringLiteral("out"));
    AlertScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true));
    QVERIFY(c.mainWindow()->isVisible());
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring && c.preImageModel_List().size() >= 1; },
                            kLongWaitMs));
    QVERIFY(c.procWindow()->isVisible());

    // The thumbnails change on the main thread only: they show whether its steps ran.
    qsizetype atOpen = -1, atClose = -1;
    bool isAlertWindowModal = !isWindowModal;
    bool isProcWindowDownWhileOpen = true;
    onAlert([&](VynAlert* alert) {
        atOpen = c.preImageModel_List().size();
        isAlertWindowModal = alert->windowModality() == Qt::WindowModal && alert->parentWidget();
        // Two more pages under a window-modal alert; under an application-modal one the
        // time of a few pages passes without any.
        pollInsideLoop([&] {
            isProcWindowDownWhileOpen = isProcWindowDownWhileOpen && !c.procWindow()->isVisible();
            return isWindowModal && c.preImageModel_List().size() >= atOpen + 2;
        }, isWindowModal ? kLongWaitMs : 5 * kPageDelayMs, [&, alert] {
            atClose = c.preImageModel_List().size();
            clickFirstButton(alert);
        });
    });
    if (isQuit) {
        QVERIFY(!c.terminate());
        QCOMPARE(c.alerts, QStringList{QStringLiteral("Err_NotQuitAppInScanning")});
    } else {
        QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("under the scan"),
                              QStringLiteral("OK"), QString(), QString(), 2, 0, isUseQvAlert);
    }
    QVERIFY(atOpen >= 1);
    if (isWindowModal)
        QVERIFY2(atClose >= atOpen + 2, qPrintable(QStringLiteral("%1 -> %2").arg(atOpen).arg(atClose)));
    else
        QCOMPARE(atClose, atOpen);
    QCOMPARE(isAlertWindowModal, isWindowModal);
    // The progress window stays down for the alert and comes back after it while the
    // scan goes on.
    QVERIFY(isProcWindowDownWhileOpen);
    if (c.appState() == AppState::Transferring)
        QTRY_VERIFY(c.procWindow()->isVisible());

    // The scan ends as it would have without the alert, every page kept.
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && !c.isRunningScanThread()
                                         && c.readImgFileForJobScnCount() == 0; },
                            kLongWaitMs));
    QCOMPARE(c.countOfImgInfoDict(), 8);
    QCOMPARE(c.preImageModel_List().size(), 8);
    QTRY_VERIFY(!c.procWindow()->isVisible());
    QCOMPARE(c.exitCalls, 0);
}

void TestAlertsDuringScan::quitConsentGivenAfterTheOutputRunStartedDecidesAnew()
{
    // The pages stay on screen after the scan (state 103) and the quit asks. While the
    // question is open the output run starts, as the finish of a job that runs through
    // does: the OK that follows cannot drop the pages under the run.
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}}));
    const QString folder = world.folder(QStringLiteral("out"));
    AlertScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, true, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::ScanFinished && !c.isRunningScanThread()
                                         && c.readImgFileForJobScnCount() == 0; },
                            kLongWaitMs));

    int stateAtAnswer = 0;
    onAlert([&](VynAlert* question) {
        c.executeFunction(nullptr);
        pollInsideLoop([&] { return c.appState() >= AppState::OutputStarted; }, kLongWaitMs, [&, question] {
            stateAtAnswer = c.appState();
            onAlert([](VynAlert* refusal) { clickFirstButton(refusal); }, question);
            clickFirstButton(question);
        });
    });
    QVERIFY(!c.isValidAppTerminate());
    QVERIFY(stateAtAnswer >= AppState::OutputStarted);
    const QStringList asked{VynLocalizedString(QStringLiteral("Cnfm_ScanCancelToMainYesOrNo")),
                            QStringLiteral("Err_NotQuitAppInProcessing")};
    QCOMPARE(c.alerts, asked);
    QVERIFY(!AppMainCntlr::isQuitApp());

    // The run delivers every page.
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop; }, kLongWaitMs));
    QCOMPARE(c.errors, QStringList());
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 3);
}

void TestAlertsDuringScan::cancelQuestionHoldsTheNextSheet_data()
{
    QTest::addColumn<bool>("isOK");
    QTest::addColumn<bool>("isDuplex");
    QTest::newRow("Cancel goes on scanning") << false << false;
    QTest::newRow("OK ends the scan") << true << false;
    QTest::newRow("duplex: Cancel goes on scanning") << false << true;
    QTest::newRow("duplex: OK ends the scan on a whole sheet") << true << true;
}

void TestAlertsDuringScan::cancelQuestionHoldsTheNextSheet()
{
    QFETCH(bool, isOK);
    QFETCH(bool, isDuplex);
    constexpr int kSheets = 8;
    const int sides = isDuplex ? 2 : 1;
    ScanWorld world;
    const QString log = world.dir.filePath(QStringLiteral("requests.jsonl"));
    QVERIFY(world.scanner({{QStringLiteral("sheets"), kSheets}, {QStringLiteral("page_delay_ms"), 100},
                           {QStringLiteral("log"), log}}));
    const QString folder = world.folder(QStringLiteral("out"));
    GatedScanCntlr c;
    // The question comes while the second sheet's first side is on its way.
    c.gatePage = sides + 1;
    const JobModelPtr j = job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, true);
    j->jobInputModel_List().first()->setScnStReaderSideType(isDuplex ? 2 : 1);
    c.launch(j);
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring && c.countOfImgInfoDict() >= sides; },
                            kLongWaitMs));
    QVERIFY(c.procWindow()->isVisible());

    auto sheets = [&](int sidesFed) { return (sidesFed + sides - 1) / sides; };
    int sheetsAtOpen = -1, sheetsAtAnswer = -1, checksWhileOpen = -1;
    bool answered = false;
    onAlert([&](VynAlert* question) {
        const ScannerLog atOpen = readScannerLog(log);
        sheetsAtOpen = sheets(atOpen.sidesFed);
        c.openGate();
        // The time of many sheets, as the scanner counts it, before the answer.
        pollInsideLoop([&, atOpen] {
            return readScannerLog(log).cancelChecks >= atOpen.cancelChecks + 20
                   || c.appState() != AppState::Transferring;
        }, kLongWaitMs, [&, question, atOpen] {
            const ScannerLog atAnswer = readScannerLog(log);
            sheetsAtAnswer = sheets(atAnswer.sidesFed);
            checksWhileOpen = atAnswer.cancelChecks - atOpen.cancelChecks;
            answered = true;
            QTest::mouseClick(question->buttons().at(isOK ? 0 : 1), Qt::LeftButton);
        });
    });
    QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
    QVERIFY(answered);
    QCOMPARE(c.alerts, QStringList{VynLocalizedString(QStringLiteral("Cnfm_ScanCancelYesOrNo"))});
    // While the question was open the sheet on its way went through and no further one.
    QVERIFY2(sheetsAtAnswer <= 2 && sheetsAtAnswer - sheetsAtOpen <= 1,
             qPrintable(QStringLiteral("sheets fed %1 -> %2 over %3 checks").arg(sheetsAtOpen).arg(sheetsAtAnswer)
                            .arg(checksWhileOpen)));
    QVERIFY(checksWhileOpen >= 20);

    if (isOK) {
        // The scan ends with the sheet that was on its way, both its sides.
        QVERIFY(waitForState(c, AppState::ScanCancelled));
        QCOMPARE(c.countOfImgInfoDict(), 2 * sides);
        QVERIFY(c.isScanScreenShown());
    } else {
        // The scanner is asked for sheets again, to the last one.
        QVERIFY(waitForState(c, AppState::ScanFinished));
        QCOMPARE(c.countOfImgInfoDict(), kSheets * sides);
        QCOMPARE(c.preImageModel_List().size(), kSheets * sides);
    }
    QCOMPARE(c.errors, QStringList());
    QVERIFY(openAlert() == nullptr);
}

void TestAlertsDuringScan::questionAboutTheScanGoesWhenTheScanEnds_data()
{
    QTest::addColumn<bool>("isQuit");  // Ctrl+Q's refusal, else the progress window's cancel question
    QTest::newRow("the cancel question") << false;
    QTest::newRow("the quit's refusal") << true;
}

void TestAlertsDuringScan::questionAboutTheScanGoesWhenTheScanEnds()
{
    // A short job that runs through to its output: the question comes while its last page
    // is on its way, and the job ends and delivers under it.
    QFETCH(bool, isQuit);
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 2}}));
    const QString folder = world.folder(QStringLiteral("out"));
    GatedScanCntlr c;
    c.gatePage = 2;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, folder, QStringLiteral("doc"))}, false, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::Transferring && c.countOfImgInfoDict() >= 1; },
                            kLongWaitMs));

    bool isDecided = false;
    bool isGoneByItself = false;
    int stateWhenGone = -1;
    onAlert([&](VynAlert* alert) {
        QPointer<VynAlert> question(alert);
        c.openGate();
        // Should it stay, it is still there when the job has delivered.
        pollInsideLoop([&, question] { return !question || !question->isVisible() || c.msAtCompleteWindow() >= 0; },
                       kLongWaitMs, [&, question] {
            isDecided = true;
            isGoneByItself = !question || !question->isVisible();
            stateWhenGone = c.appState();
            if (!isGoneByItself)
                clickFirstButton(question);
        });
    });
    if (isQuit)
        QVERIFY(!c.terminate());
    else
        QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
    const QString asked = isQuit ? QStringLiteral("Err_NotQuitAppInScanning")
                                 : VynLocalizedString(QStringLiteral("Cnfm_ScanCancelYesOrNo"));
    QCOMPARE(c.alerts, QStringList{asked});
    QVERIFY(QTest::qWaitFor([&] { return isDecided; }, kLongWaitMs));
    QVERIFY2(isGoneByItself, qPrintable(QString::number(stateWhenGone)));

    // The job was not cancelled: it delivers every page, and nothing is left over the
    // complete window.
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop && c.msAtCompleteWindow() >= 0; },
                            kLongWaitMs));
    QCOMPARE(pdfPages(folder + QStringLiteral("/doc_001.pdf")), 2);
    QCOMPARE(c.errors, QStringList());
    QVERIFY(openAlert() == nullptr);
    QCOMPARE(c.exitCalls, 0);
}

QTEST_MAIN(TestAlertsDuringScan)
#include "tst_alertsduringscan.moc"
