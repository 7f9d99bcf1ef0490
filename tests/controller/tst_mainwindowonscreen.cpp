// The main window on a small screen, as a window manager frames it: the first window, and
// a stored frame that no longer fits, lie whole on the screen, title bar and bottom edge
// included, as large as fits; a stored frame that fits stays where the user left it.
#include "TestCntlr.h"
#include "RealDisplaySteps.h"
#include "X11Session.h"

#include "QvWindow.h"
#include "UserDefaults.h"

#include <QApplication>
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
