// The alerts of the About window's Licences button on a real X server with a window
// manager, clicked as a user clicks them: the alert stands over the About window, also
// after a click on the main window while it is up, and once OK has answered it the About
// window is still in front of the main window, where the user was.
#include "TestCntlr.h"
#include "FakeDesktopOpener.h"
#include "RealDisplaySteps.h"
#include "X11Session.h"

#include "Perform.h"
#include "UserDefaults.h"
#include "VynAlert.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

using namespace displaysteps;

constexpr int kLicenceTag = 5004;

VynAlert* openAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<VynAlert*>(w); alert && alert->isVisible())
            return alert;
    return nullptr;
}

// What the user saw of the alert.
struct Run {
    bool isAnswered = false;
    bool isLost = false;     // one click on OK left the alert open
    bool isMissing = false;  // the alert never came, or the main window had no free spot
    bool isOverAbout = false;       // with the alert up and settled: alert over About over main
    bool isCentredOnAbout = false;
    QString text;
};

enum class Cause { OpenerFails, LicencesMissing };

}  // namespace

Q_DECLARE_METATYPE(Cause)

class TestAboutAlertClicks : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseWatcher> mReleases;

    // Answers the alert with one click on its OK; before that, when asked, the user clicks
    // the main window and waits until the window manager and the program have answered.
    void answerAlert(Run& run, bool clickMainFirst, QPointer<QWidget> main, QPointer<QWidget> about)
    {
        auto alert = std::make_shared<QPointer<VynAlert>>();
        whenReady([alert] {
            *alert = openAlert();
            return *alert && isReadyForUser(*alert) && gSession->isTopmost(*alert);
        }, [=, &run] {
            const auto clickOk = [=, &run] {
                run.isOverAbout = gSession->isAbove(*alert, about) && gSession->isAbove(about, main);
                run.isCentredOnAbout =
                    ((*alert)->frameGeometry().center() - about->frameGeometry().center()).manhattanLength() <= 40;
                run.text = (*alert)->informativeText();
                clickFirstButton(*alert, run.isMissing, run.isLost, [&run] { run.isAnswered = true; });
            };
            if (clickMainFirst)
                clickMainWindowFirst(*mReleases, main, about, *alert, run.isMissing, clickOk);
            else
                clickOk();
        });
    }

private slots:
    void initTestCase()
    {
        if (!gSession->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X display of the test's own: ") + gSession->unavailableReason()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        mReleases = std::make_unique<ReleaseWatcher>(gSession->extensionOpcode("XInputExtension"));
        qApp->installNativeEventFilter(mReleases.get());
        useTestBundle();
        AppMainCntlr::initialize();
    }

    void cleanupTestCase()
    {
        if (mReleases)
            qApp->removeNativeEventFilter(mReleases.get());
    }

    void init()
    {
        AppMainCntlr::setIsQuitApp(false);
        UserDefaults::standard().removePersistentDomain();
        useTestBundle();
    }

    void cleanup() { perform::cancelPrevious(&kStepTag); }

    void theAlertStandsOverTheAboutWindow_data()
    {
        QTest::addColumn<Cause>("cause");
        QTest::addColumn<bool>("clickMainFirst");
        QTest::newRow("the opener fails, OK") << Cause::OpenerFails << false;
        QTest::newRow("the opener fails, a click on the main window, OK") << Cause::OpenerFails << true;
        QTest::newRow("the licences are missing, OK") << Cause::LicencesMissing << false;
    }

    void theAlertStandsOverTheAboutWindow()
    {
        QFETCH(Cause, cause);
        QFETCH(bool, clickMainFirst);

        fakeopener::FakeDesktopOpener desktop(fakeopener::Opener::XdgOpen, 3,
                                              "xdg-open: no method available for opening the licences");
        QVERIFY(desktop.isOk());
        TestCntlr c;
        c.realAlerts = true;
        c.launchInState();
        QPointer<QWidget> main = c.mainWindow();
        QVERIFY(main);
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(main); }, kGenerousMs));

        c.mainMenuItemOfTag(101)->trigger();
        QPointer<QWidget> about = c.aboutWindow();
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(about) && gSession->isAbove(about, main); }, kGenerousMs));
        auto* licence = qobject_cast<QPushButton*>(VynUtilsMethod::itemInViewFromTag(about, kLicenceTag));
        QVERIFY(licence && licence->isVisible());

        // The same bundle, with its words but without its licences.
        QTemporaryDir copy;
        const auto restore = qScopeGuard([] { useTestBundle(); });
        if (cause == Cause::LicencesMissing) {
            const QString contents = copy.path() + QStringLiteral("/Vynalis.app/Contents");
            const QString strings = QStringLiteral("/Resources/en.lproj/Localizable.strings");
            QVERIFY(QDir().mkpath(contents + QStringLiteral("/Resources/en.lproj")));
            for (const QString& file : {QStringLiteral("/Info.plist"), strings})
                QVERIFY(QFile::copy(Bundle::main().contentsPath() + file, contents + file));
            Bundle::setMainBundlePath(copy.path() + QStringLiteral("/Vynalis.app"));
        }

        Run run;
        answerAlert(run, clickMainFirst, main, about);
        clickOnTheWay(licence, [&] { return openAlert() || run.isAnswered; });
        QVERIFY(QTest::qWaitFor([&] { return run.isAnswered || run.isLost || run.isMissing; }, 4 * kGenerousMs));

        QVERIFY2(!run.isMissing, "the alert did not come, or the main window showed no spot to click");
        QVERIFY2(!run.isLost, "one click on OK left the alert open");
        QVERIFY2(run.isOverAbout, "the alert did not stand over the About window, in front of the main window");
        QVERIFY2(run.isCentredOnAbout, "the alert did not open over the About window");
        QVERIFY2(run.text.startsWith(cause == Cause::OpenerFails
                                         ? QStringLiteral("The licences could not be shown: xdg-open answered")
                                         : QStringLiteral("The licences could not be found")),
                 qPrintable(run.text));
        // Back from the alert, the About window is in front, where the user was.
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(about); }, kGenerousMs));
        QVERIFY2(gSession->isAbove(about, main), "the main window came over the About window");
        QCOMPARE(c.alerts.size(), 1);
        QCOMPARE(c.alerts.first().overWindow.data(), about.data());
    }
};

int main(int argc, char** argv)
{
    // The display comes before the application, which runs on it.
    X11Session session;
    gSession = &session;
    session.useForApplication();
    QApplication app(argc, argv);
    TestAboutAlertClicks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aboutalertclicks.moc"
