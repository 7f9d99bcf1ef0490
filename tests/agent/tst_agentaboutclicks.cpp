// The agent's About window on a real X server with a window manager, clicked as a user
// clicks it: the alert of its Licences button stands over it, and once OK has answered
// the alert the About window is in front and focused again, where the user was.
#include "AgentFixture.h"
#include "FakeDesktopOpener.h"
#include "FakeWorld.h"
#include "RealDisplaySteps.h"
#include "X11Session.h"

#include "Bundle.h"
#include "Perform.h"
#include "TolvaAppCntlr.h"
#include "TolvaApp_AboutWindow.h"
#include "TolvaApp_Utility.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace agenttest;

namespace {

using namespace displaysteps;


QDialog* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QDialog*>(w); alert && alert->isVisible())
            return alert;
    return nullptr;
}

}  // namespace

class TestAgentAboutClicks : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    FakeInstall mInstall;

private slots:
    void initTestCase()
    {
        if (!gSession->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X display of the test's own: ") + gSession->unavailableReason()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(mDir.isValid());
        QVERIFY(mInstall.make(mDir.path() + "/install"));
        Bundle::setMainBundlePath(mInstall.agentPath);
        QVERIFY(QDir().mkpath(mInstall.appPath + "/Contents/Resources/LicenseFiles"));
    }

    void cleanup() { perform::cancelPrevious(&kStepTag); }

    void theAlertStandsOverTheAboutWindow()
    {
        fakeopener::FakeDesktopOpener desktop(fakeopener::Opener::Gio, 2, "gio: no program for the licences");
        QVERIFY(desktop.isOk());
        // The agent's own alert and opener; the rest of the world is a stand-in.
        FakeWorld world;
        world.desktopOpensFolders = true;
        TolvaAppCntlr::Services services = world.services();
        services.runAlert = TolvaAppCntlr::defaultServices().runAlert;
        TolvaAppCntlr c(services);
        c.init();
        c.terminateTimer();

        c.openVersionPanel();
        QPointer<QWidget> about = c.versionPanel();
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(about); }, kGenerousMs));
        auto* licence = qobject_cast<QPushButton*>(TolvaApp_Utility::itemInViewFromTag(about, 5004));
        QVERIFY(licence && licence->isVisible());

        bool isAnswered = false;
        bool hasOk = false;
        bool isOverAbout = false;
        bool isCentredOnAbout = false;
        QString text;
        auto alert = std::make_shared<QPointer<QDialog>>();
        whenReady([alert] {
            *alert = openAlert();
            return *alert && isReadyForUser(*alert) && gSession->isTopmost(*alert);
        }, [&, alert] {
            isOverAbout = gSession->isAbove(*alert, about);
            isCentredOnAbout =
                ((*alert)->frameGeometry().center() - about->frameGeometry().center()).manhattanLength() <= 40;
            for (QLabel* label : (*alert)->findChildren<QLabel*>())
                text += label->text() + QLatin1Char('\n');
            auto* ok = (*alert)->findChild<QPushButton*>();
            if (!ok) {
                (*alert)->reject();
                isAnswered = true;
                return;
            }
            hasOk = true;
            gSession->click(centreOf(ok));
            QPointer<QDialog> clicked = *alert;
            whenReady([clicked] { return !clicked || !clicked->isVisible(); }, [&] { isAnswered = true; });
        });
        clickOnTheWay(licence, [&] { return openAlert() || isAnswered; });
        QVERIFY(QTest::qWaitFor([&] { return isAnswered; }, 4 * kGenerousMs));
        QVERIFY2(hasOk, "the alert had no OK button");

        QVERIFY2(isOverAbout, "the alert did not stand over the About window");
        QVERIFY2(isCentredOnAbout, "the alert did not open over the About window");
        QVERIFY2(text.contains("The licences could not be shown: gio answered \"no program for the licences\""),
                 qPrintable(text));
        // Back from the alert, the About window is in front and focused.
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(about) && gSession->isTopmost(about); }, kGenerousMs));
    }
};

int main(int argc, char** argv)
{
    // The display comes before the application, which runs on it.
    X11Session session;
    gSession = &session;
    session.useForApplication();
    QApplication app(argc, argv);
    TestAgentAboutClicks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_agentaboutclicks.moc"
