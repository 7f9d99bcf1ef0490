// The alerts of the preferences window on a real X server with a window manager, clicked
// as a user clicks them: the pointer's button goes through the window manager, which
// raises and focuses what it lands on. One click on OK answers the alert, and the
// Preferences window stays in front of the main window, also when the user has clicked
// the main window while the alert was up (the click is refused, the alert stays).
#include "TestCntlr.h"
#include "RealDisplaySteps.h"
#include "X11Session.h"

#include "Perform.h"
#include "PrefsCntlr.h"
#include "QvWindow.h"
#include "UserDefaults.h"
#include "VynAlert.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <memory>

namespace {

using namespace displaysteps;

constexpr int kBackUpButtonTag = 107;
constexpr int kInitializeButtonTag = 301;

VynAlert* openAlertOtherThan(const QWidget* previous)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<VynAlert*>(w); alert && alert != previous && alert->isVisible())
            return alert;
    return nullptr;
}

QFileDialog* openFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(w); panel && panel->isVisible())
            return panel;
    return nullptr;
}

// What one pass through the alerts of a preferences action saw.
struct Run {
    int alertsAnswered = 0;
    int okClicks = 0;
    bool isLost = false;        // one click on OK left an alert open
    bool isMissing = false;     // an alert never came, or the main window had no free spot
    QList<bool> prefsAboveMainAtAlert;  // at each alert, once it is up and settled
    bool isFinished = false;
};

// Where a pass through the alerts stopped, as the user would see it.
QString whatIsOnScreen(const Run& run)
{
    QStringList seen{QStringLiteral("%1 alerts answered, %2 clicks on OK").arg(run.alertsAnswered).arg(run.okClicks)};
    if (QFileDialog* panel = openFileDialog()) {
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen << QStringLiteral("the save panel is open (ready: %1, name \"%2\", focus in %3)")
                    .arg(isReadyForUser(panel))
                    .arg(name ? name->text() : QString())
                    .arg(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                     : "nothing");
    }
    if (VynAlert* alert = openAlertOtherThan(nullptr))
        seen << QStringLiteral("an alert is open (ready: %1, topmost: %2): %3")
                    .arg(isReadyForUser(alert))
                    .arg(gSession->isTopmost(alert))
                    .arg(alert->informativeText());
    seen << QStringLiteral("active window: %1")
                .arg(QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << QString::fromLatin1(w->metaObject()->className()) + (gSession->isPlaced(w) ? "" : " (not placed)");
    seen << QStringLiteral("shown: ") + shown.join(QStringLiteral(", "));
    seen << QStringLiteral("the backup is %1there")
                .arg(QFile::exists(QDir::homePath() + QStringLiteral("/Documents/Settings.plist")) ? "" : "not ");
    return seen.join(QStringLiteral("; "));
}

enum class Action { BackUp, Initialize };

}  // namespace

Q_DECLARE_METATYPE(Action)

class TestPrefsAlertClicks : public QObject {
    Q_OBJECT

    std::unique_ptr<ReleaseWatcher> mReleases;

    // Answers the alerts that come, one after another, each with one click on its OK; before
    // the first of them, when asked, the user clicks the main window first and waits until
    // the window manager and the program have answered that click.
    void answerAlerts(Run& run, int count, bool clickMainFirst, QPointer<QWidget> main, QPointer<QWidget> prefs,
                      QPointer<VynAlert> previous = {})
    {
        if (count == 0) {
            run.isFinished = true;
            return;
        }
        auto alert = std::make_shared<QPointer<VynAlert>>();
        whenReady([alert, previous] {
            *alert = openAlertOtherThan(previous);
            return *alert && isReadyForUser(*alert) && gSession->isTopmost(*alert);
        }, [=, &run] {
            const auto clickOk = [=, &run] {
                run.prefsAboveMainAtAlert << gSession->isAbove(prefs, main);
                QPointer<VynAlert> clicked = *alert;
                if (clickFirstButton(clicked, run.isMissing, run.isLost, [=, &run] {
                        ++run.alertsAnswered;
                        answerAlerts(run, count - 1, false, main, prefs, clicked);
                    }))
                    ++run.okClicks;
            };
            if (clickMainFirst)
                clickMainWindowFirst(*mReleases, main, prefs, *alert, run.isMissing, clickOk);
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
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Documents"));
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
        QFile::remove(QDir::homePath() + QStringLiteral("/Documents/Settings.plist"));
    }

    void cleanup() { perform::cancelPrevious(&kStepTag); }

    void oneClickAnswersTheAlert_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("clickMainFirst");
        QTest::addColumn<int>("alerts");
        QTest::newRow("Back Up, OK") << Action::BackUp << false << 1;
        QTest::newRow("Back Up, a click on the main window, OK") << Action::BackUp << true << 1;
        QTest::newRow("Initialize, a click on the main window, OK, OK") << Action::Initialize << true << 2;
    }

    void oneClickAnswersTheAlert()
    {
        QFETCH(Action, action);
        QFETCH(bool, clickMainFirst);
        QFETCH(int, alerts);

        TestCntlr c;
        c.launchInState();
        QPointer<QWidget> main = c.mainWindow();
        QVERIFY(main);
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(main); }, kGenerousMs));

        // Opened by its shortcut, as a user opens it.
        gSession->type(QString(), {QStringLiteral("ctrl+comma")});
        PrefsCntlr* prefsCntlr = c.prefsCntlr();
        QVERIFY(prefsCntlr);
        QPointer<QWidget> prefs = prefsCntlr->prefsPanel();
        QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(prefs) && gSession->isAbove(prefs, main); }, kGenerousMs));

        QWidget* page = prefsCntlr->tabBasicView();
        int tag = kBackUpButtonTag;
        if (action == Action::Initialize) {
            auto* toolbar = prefs->findChild<QToolBar*>();
            QVERIFY(toolbar);
            QAction* item = nullptr;
            for (QAction* a : toolbar->actions())
                if (a->objectName() == PrefsCntlr::ToolItem_Maintenance_ID)
                    item = a;
            QVERIFY(item && toolbar->widgetForAction(item));
            page = prefsCntlr->tabMaintenanceView();
            // The window takes the page's height: placed anew, and focused, before the next click.
            QVERIFY(clickOnTheWay(toolbar->widgetForAction(item),
                                  [&] { return page->isVisible() && isReadyForUser(prefs); }));
            tag = kInitializeButtonTag;
        }
        auto* button = qobject_cast<QAbstractButton*>(VynUtilsMethod::itemInViewFromTag(page, tag));
        QVERIFY(button && button->isVisible());

        const QString backup = QDir::homePath() + QStringLiteral("/Documents/Settings.plist");
        if (action == Action::BackUp) {
            // In the save panel: the file's name, then Return.
            whenReady([] { return isReadyForUser(openFileDialog()); },
                      [] { gSession->type(QStringLiteral("Settings"), {QStringLiteral("Return")}); });
        }
        Run run;
        answerAlerts(run, alerts, clickMainFirst, main, prefs);
        clickOnTheWay(button, [&] { return openFileDialog() || openAlertOtherThan(nullptr) || run.isFinished; });
        QVERIFY2(QTest::qWaitFor([&] { return run.isFinished || run.isLost || run.isMissing; }, 4 * kGenerousMs),
                 qPrintable(whatIsOnScreen(run)));

        QVERIFY2(!run.isMissing, "an alert did not come, or the main window showed no spot to click");
        QVERIFY2(!run.isLost, "one click on OK left the alert open");
        QCOMPARE(run.alertsAnswered, alerts);
        QCOMPARE(run.okClicks, alerts);
        QCOMPARE(run.prefsAboveMainAtAlert.size(), alerts);
        for (int i = 0; i < alerts; ++i)
            QVERIFY2(run.prefsAboveMainAtAlert.at(i), "the main window came over the Preferences window");
        if (action == Action::BackUp) {
            QVERIFY(QFile::exists(backup));
            // Back from the alert, the Preferences window is in front, where the user was.
            QVERIFY(QTest::qWaitFor([&] { return isReadyForUser(prefs); }, kGenerousMs));
            QVERIFY2(gSession->isAbove(prefs, main), "the main window came over the Preferences window");
        } else {
            // The second OK asked for the quit that resets the settings and starts anew.
            QVERIFY(QTest::qWaitFor([&] { return c.exitCalls > 0; }, kGenerousMs));
        }
    }
};

int main(int argc, char** argv)
{
    // The display comes before the application, which runs on it.
    X11Session session;
    gSession = &session;
    session.useForApplication();
    QApplication app(argc, argv);
    TestPrefsAlertClicks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prefsalertclicks.moc"
