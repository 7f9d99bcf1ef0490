// The main window on a small screen, as a window manager frames it: the first window, and
// a stored frame that no longer fits, lie whole on the screen, title bar and bottom edge
// included, as large as fits; a stored frame that fits stays where the user left it. A
// window left at an edge or maximised comes back so, and the first-run guide shows on it.
#include "TestCntlr.h"
#include "RealDisplaySteps.h"
#include "X11Session.h"

#include "Perform.h"
#include "QvPopoverWindowContentView.h"
#include "QvWindow.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

using namespace displaysteps;

const QRect kScreen(0, 0, 1280, 720);

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// With the real first-run navigation, not the stand-in that only answers.
class GuideCntlr : public TestCntlr {
public:
    bool showVynNavigation() override { return AppMainCntlr::showVynNavigation(); }
};

// Framed by the window manager, where the X server has it as Qt does, and drawn.
bool isFramedAndPlaced(const QvWindow* window)
{
    return window->isVisible() && window->windowHandle()->isExposed() && gSession->isPlaced(window)
        && gSession->framedGeometry(window).size() != window->size();
}

// Framed, placed and at rest at the client area given: the window manager has done all
// that was asked of it.
bool waitForWindowAt(const QvWindow* window, const QRect& client, bool isMaximized = false)
{
    return QTest::qWaitFor([&] {
        return isFramedAndPlaced(window) && window->isMaximized() == isMaximized && window->geometry() == client;
    }, kGenerousMs);
}

QString where(const QvWindow* window)
{
    return QStringLiteral("window %1%2 in a frame %3")
        .arg(text(window->geometry()), window->isMaximized() ? QStringLiteral(" maximised") : QString(),
             text(gSession->framedGeometry(window)));
}

QRect storedFrame()
{
    return AppMainCntlr::rectFromString(UserDefaults::standard().stringForKey(AppMainCntlr::MainWindowFrameKey))
        .value_or(QRect());
}

}  // namespace

class TestMainWindowOnScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!gSession->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X display of the test's own: ") + gSession->unavailableReason()));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kScreen);
        useTestBundle();
        AppMainCntlr::initialize();
    }

    void init() { UserDefaults::standard().removePersistentDomain(); }

    void wholeWindowOnTheScreen_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QSize>("wanted");  // the client size asked for
        QTest::addColumn<QPoint>("at");     // where the client area stays; null: anywhere on screen
        QTest::newRow("first start") << QString() << QSize(982, 720) << QPoint();
        QTest::newRow("stored as large as the screen") << QStringLiteral("{{0, 0}, {1280, 720}}") << QSize(1280, 720)
                                                        << QPoint();
        QTest::newRow("stored larger, partly off the screen")
            << QStringLiteral("{{-200, 300}, {1600, 900}}") << QSize(1600, 900) << QPoint();
        QTest::newRow("stored, fits") << QStringLiteral("{{100, 60}, {900, 600}}") << QSize(900, 600)
                                      << QPoint(100, 60);
    }

    void wholeWindowOnTheScreen()
    {
        QFETCH(QString, stored);
        QFETCH(QSize, wanted);
        QFETCH(QPoint, at);
        if (!stored.isEmpty())
            UserDefaults::standard().setObject(AppMainCntlr::MainWindowFrameKey, stored);
        TestCntlr c;
        c.launchInState();
        QvWindow* window = c.mainWindow();
        QVERIFY(window);
        // Framed, placed and drawn, with the frame wholly on the screen as the server has it,
        // as large as fits up to the size asked for, never below the least size. The window
        // manager takes its time: the window is looked at until it is so.
        QRect framed;
        QSize fitted;
        const bool onScreen = QTest::qWaitFor([&] {
            framed = gSession->framedGeometry(window);
            fitted = wanted.boundedTo(kScreen.size() - (framed.size() - window->size()))
                         .expandedTo(QSize(800, 600));
            return window->isVisible() && window->windowHandle()->isExposed() && gSession->isPlaced(window)
                && framed.size() != window->size() && kScreen.contains(framed) && window->size() == fitted;
        }, kGenerousMs);
        QVERIFY2(onScreen, qPrintable(QStringLiteral("window %1 (%2 wanted) in a frame %3 on a screen %4")
                                          .arg(text(window->geometry()), QStringLiteral("%1x%2").arg(fitted.width()).arg(fitted.height()),
                                               text(framed), text(kScreen))));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
        const QRect client = window->geometry();
        if (!at.isNull())
            QCOMPARE(client.topLeft(), at);
        if (stored.isEmpty())
            QVERIFY2(qAbs(framed.center().x() - kScreen.center().x()) <= 1, qPrintable(text(framed)));
    }

    // The first start on a screen the window fits only once it is framed: the window is
    // placed again with its real frame, and the four balloons show over it after that,
    // marked as seen only once they show.
    void theFirstRunGuideShowsOnTheFittedWindow()
    {
        GuideCntlr c;
        c.launchInState();
        QvWindow* window = c.mainWindow();
        QVERIFY(window);
        QVERIFY(!UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey)
                || c.navigationBalloons().size() == 4);
        const bool fitted = QTest::qWaitFor([&] {
            const QRect framed = gSession->framedGeometry(window);
            return isFramedAndPlaced(window) && kScreen.contains(framed) && framed.height() == kScreen.height();
        }, kGenerousMs);
        QVERIFY2(fitted, qPrintable(where(window)));
        // Whatever the placing set off has run: the program's own later steps come before one
        // queued after them.
        static const char kMarker = 0;
        bool isAfter = false;
        perform::after(&kMarker, 0, [&isAfter] { isAfter = true; }, perform::AllModes);
        QVERIFY(QTest::qWaitFor([&] { return isAfter; }, kGenerousMs));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const QList<QWidget*> balloons = c.navigationBalloons();
        QCOMPARE(balloons.size(), 4);
        QWidget* shield = c.darkShieldView();
        QVERIFY(shield && shield->isVisible());
        QCOMPARE(shield->size(), shield->parentWidget()->size());
        QStringList messages;
        for (QWidget* balloon : balloons) {
            QVERIFY(balloon->isVisible());
            QVERIFY2(shield->parentWidget()->rect().intersects(balloon->geometry()), qPrintable(text(balloon->geometry())));
            for (const QLabel* label : balloon->findChildren<QLabel*>())
                messages << label->text();
        }
        QVERIFY2(messages.contains(QStringLiteral("Pick the scan settings.")), qPrintable(messages.join(" | ")));
        QVERIFY(messages.contains(QStringLiteral("Pick where the pages go.")));
        QVERIFY(messages.contains(QStringLiteral("Start scanning with one click.")));
        QVERIFY(UserDefaults::standard().boolForKey(AppMainCntlr::IsShowedNavigationKey));
    }

    // A window left maximised comes back maximised over its normal frame, and leaving that
    // state gives the frame back, to the pixel; maximised in a run, it is stored so.
    void aMaximisedWindowComesBackMaximised()
    {
        const QRect normal(100, 60, 900, 600);
        UserDefaults::standard().setObject(AppMainCntlr::MainWindowFrameKey, AppMainCntlr::stringFromRect(normal));
        {
            TestCntlr c;
            c.launchInState();
            QvWindow* window = c.mainWindow();
            QVERIFY2(waitForWindowAt(window, normal), qPrintable(where(window)));
            // As a user does it: a double click on the title bar, which the window manager
            // answers.
            const QRect framed = gSession->framedGeometry(window);
            gSession->doubleClick(QPoint(framed.center().x(), (framed.top() + window->geometry().top()) / 2));
            QVERIFY2(QTest::qWaitFor([&] { return isFramedAndPlaced(window) && window->isMaximized()
                                              && gSession->framedGeometry(window) == kScreen; }, kGenerousMs),
                     qPrintable(where(window)));
            QVERIFY(c.terminate());
            QCOMPARE(storedFrame(), normal);
            QVERIFY(UserDefaults::standard().boolForKey(AppMainCntlr::MainWindowIsMaximizedKey));
        }
        TestCntlr c;
        c.launchInState();
        QvWindow* window = c.mainWindow();
        const bool maximised = QTest::qWaitFor([&] {
            return isFramedAndPlaced(window) && window->isMaximized() && gSession->framedGeometry(window) == kScreen;
        }, kGenerousMs);
        QVERIFY2(maximised, qPrintable(where(window)));
        window->showNormal();
        QVERIFY2(waitForWindowAt(window, normal), qPrintable(where(window)));
        // Left as it was: quit normal, it is stored normal.
        QVERIFY(c.terminate());
        QCOMPARE(storedFrame(), normal);
        QVERIFY(!UserDefaults::standard().boolForKey(AppMainCntlr::MainWindowIsMaximizedKey));
    }

    // A frame put at an edge of the screen comes back there at the next start, the window's
    // client area to the pixel.
    void aWindowAtAnEdgeComesBackThere_data()
    {
        QTest::addColumn<QString>("stored");  // where the window starts
        QTest::addColumn<QPoint>("frameAt");  // where the user puts its frame
        QTest::newRow("first window to the corner") << QString() << QPoint(0, 0);
        QTest::newRow("to the top edge") << QStringLiteral("{{100, 60}, {900, 600}}") << QPoint(200, 0);
        QTest::newRow("to the left edge") << QStringLiteral("{{100, 60}, {900, 600}}") << QPoint(0, 50);
        QTest::newRow("to the right and bottom edges") << QStringLiteral("{{100, 60}, {900, 600}}") << QPoint(-1, -1);
    }

    void aWindowAtAnEdgeComesBackThere()
    {
        QFETCH(QString, stored);
        QFETCH(QPoint, frameAt);
        if (!stored.isEmpty())
            UserDefaults::standard().setObject(AppMainCntlr::MainWindowFrameKey, stored);
        QRect left;
        {
            TestCntlr c;
            c.launchInState();
            QvWindow* window = c.mainWindow();
            QVERIFY2(QTest::qWaitFor([&] { return isFramedAndPlaced(window); }, kGenerousMs), qPrintable(where(window)));
            const QSize frameSize = gSession->framedGeometry(window).size();
            const QPoint to = frameAt.x() < 0 ? QPoint(kScreen.width() - frameSize.width(), kScreen.height() - frameSize.height())
                                              : frameAt;
            // The frame's position, as a user's drag gives it.
            window->move(to);
            QVERIFY2(QTest::qWaitFor([&] {
                return isFramedAndPlaced(window) && gSession->framedGeometry(window).topLeft() == to;
            }, kGenerousMs), qPrintable(where(window)));
            left = window->geometry();
            QVERIFY(c.terminate());
            QCOMPARE(storedFrame(), left);
        }
        TestCntlr c;
        c.launchInState();
        QvWindow* window = c.mainWindow();
        QVERIFY2(waitForWindowAt(window, left), qPrintable(where(window) + QStringLiteral(", left at ") + text(left)));
    }
};

int main(int argc, char** argv)
{
    // A small screen of the test's own with a window manager, before the application.
    X11Session session(QSize(1280, 720));
    gSession = &session;
    session.useForApplication();
    QApplication app(argc, argv);
    TestMainWindowOnScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowonscreen.moc"
