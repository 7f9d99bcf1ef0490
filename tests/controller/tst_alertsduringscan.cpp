// Real alerts during a scan on the virtual scanner: under an alert that stands over the
// main window the pages keep arriving and the progress window waits for the alert's end;
// under an application-modal one the work waits. An answer given after the work has
// moved on acts on the state it finds.
#include "ScanFixture.h"

#include "Perform.h"
#include "VynAlert.h"
#include "controls/AlertDriver.h"

#include <QApplication>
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
                       const QString& btn2, const QString& btn3, int style, int defBtnType, bool isUseQvAlert) override
    {
        alerts << (msg.isEmpty() ? localizedMsg : msg);
        return AppMainCntlr::showAlertPanel(title, msg, localizedMsg, btn1, btn2, btn3, style, defBtnType,
                                            isUseQvAlert);
    }
};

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

QTEST_MAIN(TestAlertsDuringScan)
#include "tst_alertsduringscan.moc"
