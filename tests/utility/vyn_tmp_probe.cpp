// Another running copy of the application, for the temporary-tree and delivery tests.
//   base                   prints this user's temporary folder
//   hold                   makes this copy's temporary folder with a work file in it,
//                          prints the folder's path and waits until its input ends
//   move|named SRC DST N   moves SRC to DST (named: through the named copy) with files
//                          held to N bytes, so the write past N ends the process as a kill
//                          would; ends with 0 or 1 when the move finishes first
//   open URL               hands URL to the desktop's opener and quits at once
#include <DesktopOpener.h>
#include <SafeFileOps.h>
#include <VynUtilsMethod.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "base") == 0) {
        const QString base = VynUtilsMethod::userTmpFolderPath();
        std::printf("%s\n", QFile::encodeName(base).constData());
        return base.isEmpty() ? 1 : 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "hold") == 0) {
        const QString folder = VynUtilsMethod::copyTmpFolderPath();
        QFile work(folder + QStringLiteral("/work.pdf"));
        if (folder.isEmpty() || !work.open(QIODevice::WriteOnly) || work.write("%PDF-1.4 half") < 0)
            return 1;
        work.close();
        std::printf("%s\n", QFile::encodeName(folder).constData());
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    if (argc == 3 && qstrcmp(argv[1], "open") == 0) {
        QCoreApplication app(argc, argv);
        desktopopener::openUrl(QUrl(QString::fromUtf8(argv[2])), nullptr, {});
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (argc != 5)
        return 2;
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(std::strtoull(argv[4], nullptr, 10));
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    const QString src = QFile::decodeName(argv[2]);
    const QString dst = QFile::decodeName(argv[3]);
    const bool moved = qstrcmp(argv[1], "named") == 0 ? safefs::copyFileByNamedFile(src, dst)
                                                        : VynUtilsMethod::enhancedMovePath(src, dst);
    return moved ? 0 : 1;
}
