// Vynalis: the scanning application.
#include "AppMainCntlr.h"
#include "Processes.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vynalis"));
    // Quitting is the controller's decision, never a side effect of closing a window.
    app.setQuitOnLastWindowClosed(false);

    // Another installed copy of the application or of its agent: end, silently.
    if (VynUtilsMethod::isAppLaunched())
        return 0;
    // This same copy started twice: the running one comes forward, this one ends.
    std::unique_ptr<InstanceGuard> guard = VynUtilsMethod::claimSingleInstance();
    if (!guard)
        return 0;

    AppMainCntlr::initialize();
    AppMainCntlr cntlr;
    // Log-out, power-off and a terminal end the application through its quit, from the start.
    cntlr.watchSessionEnd();
    cntlr.init();
    cntlr.loadMainNib();
    cntlr.awakeFromNib();
    cntlr.applicationWillFinishLaunching();
    cntlr.applicationDidFinishLaunching();

    QObject::connect(guard.get(), &InstanceGuard::activationRequested, &cntlr, [&cntlr] {
        if (QvWindow* window = cntlr.mainWindow()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &cntlr, [&cntlr] {
        // Ended by something other than the quit request: still save.
        if (!cntlr.isTerminating())
            cntlr.applicationWillTerminate();
    });
    return app.exec();
}
