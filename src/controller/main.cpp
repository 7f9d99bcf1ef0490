// Vynalis: the scanning application.
#include "AppMainCntlr.h"
#include "DataSourceChoice.h"
#include "Processes.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vynalis"));
    // Quitting is the controller's decision, never a side effect of closing a window.
    app.setQuitOnLastWindowClosed(false);

    // --data-source: the agent, started later, inherits the choice.
    QString error;
    if (!DataSourceChoice::applyArguments(app.arguments(), &error)) {
        std::fprintf(stderr, "Vynalis: %s\n", qPrintable(error));
        return 2;
    }

    // Another installed copy of the application or of its agent: end, silently.
    if (VynUtilsMethod::isAppLaunched())
        return 0;
    // This same copy started twice: the running one comes forward, this one ends.
    std::unique_ptr<InstanceGuard> guard = VynUtilsMethod::claimSingleInstance();
    if (!guard)
        return 0;

    AppMainCntlr::initialize();
    AppMainCntlr cntlr;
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
        // Ended by something other than the quit request (a session logout): still save.
        if (!cntlr.isTerminating())
            cntlr.applicationWillTerminate();
    });
    return app.exec();
}
