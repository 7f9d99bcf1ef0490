// The scanner's own messages through the whole controller on the virtual scanner: an
// empty feeder, a jam, an open cover and a lost connection each bring up the driver's
// window once, which the controller takes as the driver's window; the scan ends as before
// once it is answered, with the pages that came; the application's quit and cancel leave
// it alone, and it goes with the connection.
#include "ScanFixture.h"

#include "NotificationCenter.h"
#include "VynDeviceCntlr.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 60000;
// How long the controller's teardown waits for its workers before it gives up.
constexpr int kTeardownWorkerWaitMs = 10000;

// The show and hide notifications of the driver's windows, as the controller gets them.
struct DriverWindows {
    QList<QPair<QString, const void*>> posted;

    DriverWindows()
    {
        const auto record = [this](const Notification& n) { posted << qMakePair(n.name, n.object); };
        NotificationCenter& nc = NotificationCenter::defaultCenter();
        nc.addObserver(this, QStringLiteral("ShowZKWindowNotification"), nullptr, record);
        nc.addObserver(this, QStringLiteral("HideZKWindowNotification"), nullptr, record);
    }
    ~DriverWindows() { NotificationCenter::defaultCenter().removeObserver(this); }

    int count(const QString& name) const
    {
        int n = 0;
        for (const auto& p : posted)
            n += p.first == name ? 1 : 0;
        return n;
    }
    int shows() const { return count(QStringLiteral("ShowZKWindowNotification")); }
    int hides() const { return count(QStringLiteral("HideZKWindowNotification")); }
    QDialog* first() const
    {
        return posted.isEmpty() ? nullptr
                                : qobject_cast<QDialog*>(static_cast<QWidget*>(const_cast<void*>(posted[0].second)));
    }
};

// Sees each page as the controller takes it, before the driver is told the page ended.
class PageCntlr : public ScanCntlr {
public:
    std::function<void(int)> onPage;

    void addImgInfo(const ImageInfoModelPtr& imgInfo) override
    {
        ScanCntlr::addImgInfo(imgInfo);
        if (onPage)
            onPage(countOfImgInfoDict());
    }
};

void answer(QDialog* message)
{
    message->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

}  // namespace

class TestDriverMessages : public QObject {
    Q_OBJECT

private slots:
    void conditionShowsTheDriversMessageAndKeepsThePages_data();
    void conditionShowsTheDriversMessageAndKeepsThePages();
    void messageGoesWhenTheApplicationClosesTheSource();
    void controllerGoesWhileTheMessageIsOpen();
};

void TestDriverMessages::conditionShowsTheDriversMessageAndKeepsThePages_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<int>("disconnectAfterPage");  // 0: the scanner stays connected
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("pages");
    QTest::newRow("empty feeder") << QJsonObject{{"sheets", 0}} << 0 << "feeder_empty" << 0;
    QTest::newRow("paper jam at page 2") << QJsonObject{{"sheets", 3}, {"jam_at_page", 2}} << 0 << "paper_jam" << 1;
    QTest::newRow("cover open after page 2") << QJsonObject{{"sheets", 4}, {"cover_open_after_page", 2}} << 0
                                             << "cover_open" << 2;
    // Unplugged while the third sheet goes through.
    QTest::newRow("disconnected after page 2") << QJsonObject{{"sheets", 4}, {"page_delay_ms", 1500}} << 2
                                               << "disconnected" << 2;
}

void TestDriverMessages::conditionShowsTheDriversMessageAndKeepsThePages()
{
    QFETCH(QJsonObject, control);
    QFETCH(int, disconnectAfterPage);
    QFETCH(QString, message);
    QFETCH(int, pages);
    ScanWorld world;
    QVERIFY(world.scanner(control));
    const QString folder = world.folder(QStringLiteral("out"));
    DriverWindows windows;
    PageCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_JPEG, folder, QStringLiteral("page"))}, false, false));
    c.onPage = [&](int n) {
        if (n == disconnectAfterPage) {
            QJsonObject unplugged = control;
            unplugged.insert("connected", false);
            QVERIFY(world.scanner(unplugged));
        }
    };
    QVERIFY(c.clickJob(0));

    QVERIFY(QTest::qWaitFor([&] { return windows.shows() > 0; }, kLongWaitMs));
    QDialog* shown = windows.first();
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->property("condition").toString(), message);
    // The controller has it as the driver's window; it is window-modal over the main window.
    QCOMPARE(c.zkMainWin(), shown);
    QCOMPARE(shown->windowModality(), Qt::WindowModal);
    QCOMPARE(shown->windowHandle()->transientParent(), c.mainWindow()->windowHandle());
    QVERIFY(c.isModalWindow());

    // The scan ends only once the message is read; meanwhile quitting is refused and the
    // progress window's cancel is not taken.
    QTest::qWait(300);
    QVERIFY(c.appState() == AppState::ScanStarted || c.appState() == AppState::Transferring);
    c.terminateVyn(nullptr);
    QCOMPARE(c.exitCalls, 0);
    QVERIFY(c.procWindow()->isShowProcWindow());
    QTest::mouseClick(c.procWindow()->cancelButton(), Qt::LeftButton);
    QVERIFY(!c.isScnCancelOnMain());
    QCOMPARE(c.alerts, QStringList());
    QVERIFY(shown->isVisible());

    answer(shown);
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QTest::qWait(300);
    QCOMPARE(c.appState(), int(AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), pages);
    QCOMPARE(windows.shows(), 1);
    QCOMPARE(windows.hides(), 1);
    QCOMPARE(windows.posted[1].second, windows.posted[0].second);
    QVERIFY(!c.zkMainWin());
    QVERIFY(!c.isModalWindow());
    QCOMPARE(c.alerts, QStringList());
    QCOMPARE(c.errors, QStringList());
    if (pages == 0)
        return;

    // The pages that came are written at the finish.
    QVERIFY(c.isScanScreenShown());
    QTest::mouseClick(c.scanScreenButton(4042), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.appState() == AppState::MainTop; }, kLongWaitMs));
    QCOMPARE(filesIn(folder).size(), pages);
}

void TestDriverMessages::messageGoesWhenTheApplicationClosesTheSource()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("jam_at_page"), 2}}));
    DriverWindows windows;
    ScanCntlr c;
    c.launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                 false, false));
    QVERIFY(c.clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return windows.shows() > 0; }, kLongWaitMs));
    const QPointer<QDialog> shown = windows.first();

    // What the device controller does when it goes: the connection ends, the driver's
    // message with it, and the scan still ends as after the user's answer.
    c.deviceCntlr()->twHandler()->closeDS();
    QCOMPARE(windows.hides(), 1);
    QVERIFY(!c.zkMainWin());
    QVERIFY(QTest::qWaitFor([&] { return !shown; }, kLongWaitMs));
    QVERIFY(waitForState(c, AppState::ScanCancelled));
    QCOMPARE(c.countOfImgInfoDict(), 1);
    QCOMPARE(windows.shows(), 1);
}

void TestDriverMessages::controllerGoesWhileTheMessageIsOpen()
{
    ScanWorld world;
    QVERIFY(world.scanner({{QStringLiteral("sheets"), 3}, {QStringLiteral("jam_at_page"), 2}}));
    DriverWindows windows;
    auto c = std::make_unique<ScanCntlr>();
    c->launch(job({fileOutput(OutputModel::FileFormat_PDF, world.folder(QStringLiteral("out")), QStringLiteral("doc"))},
                  false, false));
    QVERIFY(c->clickJob(0));
    QVERIFY(QTest::qWaitFor([&] { return windows.shows() > 0; }, kLongWaitMs));
    const QPointer<QDialog> shown = windows.first();

    // The teardown waits for the page transfer, whose steps a modal window would hold:
    // the driver's windows go first, and nothing of the controller is used once it is gone.
    // Held, the teardown would give up its wait for the workers only after all of it.
    QElapsedTimer clock;
    clock.start();
    c.reset();
    QVERIFY2(clock.elapsed() < kTeardownWorkerWaitMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(windows.hides(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !shown; }, kLongWaitMs));
    QTest::qWait(300);
}

QTEST_MAIN(TestDriverMessages)
#include "tst_drivermessages.moc"
