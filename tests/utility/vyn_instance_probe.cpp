// Claims the single-instance guard of the bundle named by the first argument.
// Ends with 0 after handing over to a running copy, with 3 when it became the first.
#include <VynUtilsMethod.h>

#include <Bundle.h>
#include <Processes.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Bundle::setMainBundlePath(QString::fromLocal8Bit(argv[1]));
    const auto guard = VynUtilsMethod::claimSingleInstance();
    return guard ? 3 : 0;
}
