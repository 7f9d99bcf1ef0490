// The driver's own settings from the setting popover, through the whole controller on the
// virtual scanner: its dialog opens window-modal over the popover, the user's pick comes
// back into the input preset on OK and nothing changes on Cancel; a job with a JPEG output
// refuses black and white and keeps its input.
#include "ScanFixture.h"

#include "NotificationCenter.h"
#include "QvPopoverWindow.h"
#include "VynDeviceCntlr.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QScreen>
#include <QTest>

using namespace scanfixture;

namespace {

constexpr int kLongWaitMs = 30000;

class DriverCntlr : public ScanCntlr {
public:
    QWidget* control(int tag) { return settingControl(tag); }
    void reloadPanelBrowsers() override {}
};

// What the user does in the driver's dialog while it is up, and where it stood then.
struct DriverDialog {
    QPointer<QDialog> dialog;
    QvWindow* parentAtShow = nullptr;
    QRect frameAtShow;
    bool wasPopoverHeldOpen = false;
    bool isHidden = false;
    std::function<void(QDialog*)> pick;

    explicit DriverDialog(DriverCntlr& c)
    {
        NotificationCenter& nc = NotificationCenter::defaultCenter();
        nc.addObserver(this, AppMainCntlr::ShowZKWindowNotification, nullptr, [this, &c](const Notification& n) {
            dialog = qobject_cast<QDialog*>(static_cast<QWidget*>(const_cast<void*>(n.object)));
            // The controller's own handler ran first: it has tied the dialog by now.
            parentAtShow = QvWindow::behindWindow(dialog);
            if (dialog)
                frameAtShow = dialog->frameGeometry();
            wasPopoverHeldOpen = c.settingWindow() && !c.settingWindow()->isValidClose();
            if (pick && dialog)
                pick(dialog);
        });
        nc.addObserver(this, AppMainCntlr::HideZKWindowNotification, nullptr,
                       [this](const Notification&) { isHidden = true; });
    }
    ~DriverDialog() { NotificationCenter::defaultCenter().removeObserver(this); }
};

void pickInCombo(QDialog* dialog, const char* name, int data)
{
    auto* combo = dialog->findChild<QComboBox*>(QString::fromLatin1(name));
    QVERIFY(combo);
    const int index = combo->findData(data);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
}

QStringList loggedRequests(const QString& path)
{
    QStringList requests;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            requests << QString::fromUtf8(line);
    return requests;
}

// A JPEG job whose input takes the driver's own settings, launched, its popover open.
JobModelPtr openJpegJobUsingTheDriver(ScanWorld& world, DriverCntlr& c)
{
    const JobModelPtr j =
        job({fileOutput(OutputModel::FileFormat_JPEG, world.folder(QStringLiteral("out")), QStringLiteral("p"))},
            false, false);
    j->jobInputModel_List().first()->setIsUseDriverSetting(true);
    c.launch(j);
    c.openSettingWindow({2, 0});
    return j;
}

}  // namespace

class TestDriverSettings : public QObject {
    Q_OBJECT

private slots:
    void roundTripFromThePopover_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<float>("resolution");
        QTest::newRow("OK brings the driver's values back") << "ok" << 600.0f;
        QTest::newRow("cancel changes nothing") << "cancel" << 200.0f;
    }

    void roundTripFromThePopover()
    {
        QFETCH(QString, answer);
        QFETCH(float, resolution);
        ScanWorld world;
        const QString log = world.dir.filePath(QStringLiteral("requests.log"));
        QVERIFY(world.scanner({{QStringLiteral("dialog_answer"), answer}, {QStringLiteral("log"), log}}));
        DriverCntlr c;
        c.launch(nullptr);
        auto input = std::make_shared<InputModel>();
        input->setIsUseDriverSetting(true);
        QCOMPARE(input->icap_XRESOLUTION(), 200.0f);
        c.appModel()->setInputModel_List({input});
        c.openSettingWindow({0, 0});
        QvWindow* popover = c.settingWindow();
        QVERIFY(popover && popover->isVisible());

        DriverDialog driver(c);
        driver.pick = [](QDialog* dialog) { pickInCombo(dialog, "resolution", 600); };
        c.actionFromSettingWindow(c.control(2115));
        QVERIFY(QTest::qWaitFor([&] { return driver.dialog != nullptr; }, kLongWaitMs));
        QCOMPARE(driver.parentAtShow, popover);
        // Centred over the popover it belongs to, not wherever the driver put it; kept on
        // the screen, which may push it aside.
        const QRect area = popover->screen()->availableGeometry();
        QRect expected = driver.frameAtShow;
        expected.moveCenter(popover->frameGeometry().center());
        expected.moveLeft(std::clamp(expected.left(), area.left(), area.right() + 1 - expected.width()));
        expected.moveTop(std::clamp(expected.top(), area.top(), area.bottom() + 1 - expected.height()));
        QCOMPARE(driver.frameAtShow, expected);
        QVERIFY(driver.frameAtShow.intersects(popover->frameGeometry()));
        QVERIFY(driver.wasPopoverHeldOpen);
        QCOMPARE(c.zkMainWin(), driver.dialog.data());
        QVERIFY(!c.validateMenuItem(c.mainMenuItemOfTag(106)));

        QVERIFY(QTest::qWaitFor([&] { return driver.isHidden && !c.tmpCopyInputModel_Setting(); }, kLongWaitMs));
        QCOMPARE(input->icap_XRESOLUTION(), resolution);
        QCOMPARE(c.appModel()->inputModel_List().first(), input);
        // Nothing of it is left: no driver window, no shield, the popover may close again.
        QVERIFY(!c.isOpenZKWin());
        QVERIFY(!QvWindow::shieldWindow(popover));
        QVERIFY(popover->isValidClose());
        QCOMPARE(c.errors, QStringList());
        // OK asked the driver for its values; Cancel did not.
        const QStringList requests = loggedRequests(log);
        QVERIFY(!requests.isEmpty());
        const bool readBack = std::any_of(requests.cbegin(), requests.cend(), [](const QString& line) {
            // ICAP_XRESOLUTION
            return line.contains(QLatin1String("/MSG_GETCURRENT\"")) && line.contains(QLatin1String("\"cap\":4376"));
        });
        QCOMPARE(readBack, answer == QLatin1String("ok"));

        // Closed, the popover leaves the menu's quit free again.
        const QPointer<QvWindow> guarded(popover);
        c.actionFromSettingWindow(c.control(2000));
        QTRY_VERIFY_WITH_TIMEOUT(!guarded || !guarded->isVisible(), 5000);
        QVERIFY(c.validateMenuItem(c.mainMenuItemOfTag(106)));
    }

    void blackAndWhiteRefusedForAJpegJob()
    {
        ScanWorld world;
        QVERIFY(world.scanner({{QStringLiteral("dialog_answer"), QStringLiteral("ok")}}));
        DriverCntlr c;
        const JobModelPtr j = openJpegJobUsingTheDriver(world, c);
        QVERIFY(c.settingWindow() && c.settingWindow()->isVisible());

        DriverDialog driver(c);
        driver.pick = [](QDialog* dialog) { pickInCombo(dialog, "colourMode", 0); };
        c.actionFromSettingWindow(c.control(2115));
        QVERIFY(QTest::qWaitFor([&] { return driver.isHidden && !c.tmpCopyInputModel_Setting(); }, kLongWaitMs));
        QCOMPARE(c.errors, QStringList{QStringLiteral("Err_NotCreateJpegFromAutoBW")});
        QCOMPARE(j->jobInputModel_List().size(), 1);
        QVERIFY(j->jobInputModel_List().first()->icap_PIXELTYPE() != 0);
    }

    // Minimized and brought back, the dialog still belongs to the popover: a click beside
    // the popover meanwhile does not close it, and OK is checked against the job's outputs.
    void minimizedDialogKeepsThePopoverAndItsCheck()
    {
        ScanWorld world;
        QVERIFY(world.scanner({}));
        DriverCntlr c;
        const JobModelPtr j = openJpegJobUsingTheDriver(world, c);
        const QPointer<QvWindow> popover(c.settingWindow());
        QVERIFY(popover && popover->isVisible());

        DriverDialog driver(c);
        c.actionFromSettingWindow(c.control(2115));
        QVERIFY(QTest::qWaitFor([&] { return driver.dialog != nullptr; }, kLongWaitMs));
        QCOMPARE(driver.parentAtShow, popover.data());

        driver.dialog->showMinimized();
        QVERIFY(!QvWindow::behindWindow(driver.dialog));
        QVERIFY(!popover->isValidClose());
        QWidget* shield = QvWindow::shieldWindow(c.mainWindow());
        QVERIFY(shield);
        QTest::mouseClick(shield, Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::qWait(QvWindow::kFadeDurationMs * 2);
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(c.tmpPanelModel_Setting(), j);

        driver.dialog->showNormal();
        QCOMPARE(QvWindow::behindWindow(driver.dialog), popover.data());
        pickInCombo(driver.dialog, "colourMode", 0);
        driver.dialog->accept();
        QVERIFY(QTest::qWaitFor([&] { return driver.isHidden && !c.tmpCopyInputModel_Setting(); }, kLongWaitMs));
        QCOMPARE(c.errors, QStringList{QStringLiteral("Err_NotCreateJpegFromAutoBW")});
        QCOMPARE(j->jobInputModel_List().size(), 1);
        QVERIFY(j->jobInputModel_List().first()->icap_PIXELTYPE() != 0);
        QVERIFY(popover && popover->isVisible());
        QVERIFY(popover->isValidClose());
        QVERIFY(!c.isOpenZKWin());
    }
};

QTEST_MAIN(TestDriverSettings)
#include "tst_driversettings.moc"
