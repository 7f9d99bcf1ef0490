// Vynalis: the scanning application.
#include "Bundle.h"
#include "Processes.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vynalis"));

    // A second start of this same copy brings the first forward and ends.
    InstanceGuard guard(QApplication::applicationFilePath());
    if (!guard.claim())
        return 0;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vynalis"));
    window.setMinimumSize(800, 600);
    window.resize(982, 720);
    window.setCentralWidget(new QLabel(QStringLiteral("Vynalis"), &window));
    QObject::connect(&guard, &InstanceGuard::activationRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return app.exec();
}
