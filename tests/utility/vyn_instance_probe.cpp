// Claims the single-instance guard of the bundle named by the first argument.
// Ends with 0 after handing over to a running copy, with 3 when it became the first, and
// with 4 when a running copy holds the guard and never answered.
// With "hold" as the second argument, a first claim writes "held" and keeps the guard
// until its standard input ends.
#include <VynUtilsMethod.h>

#include <Bundle.h>
#include <Processes.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Bundle::setMainBundlePath(QString::fromLocal8Bit(argv[1]));
    bool holderSilent = false;
    const auto guard = VynUtilsMethod::claimSingleInstance(&holderSilent);
    if (!guard)
        return holderSilent ? 4 : 0;
    if (argc > 2 && qstrcmp(argv[2], "hold") == 0) {
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
    }
    return 3;
}
