// RelaunchVYN <bundle path>: started by the application as it quits after an initialize.
#include "RelaunchVYN.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: RelaunchVYN <bundle path>\n", stderr);
        return 1;
    }
    const int result = relaunch::relaunchBundle(args.at(1));
    if (result == 2)
        std::fputs("RelaunchVYN: the application did not end; not started again\n", stderr);
    return result;
}
