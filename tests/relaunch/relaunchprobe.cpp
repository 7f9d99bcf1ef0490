// Stands in for the application in a bundle: notes each start in the file named by
// VYN_PROBE_LOG, then lives for the milliseconds of its first argument (0 without one).
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QFile log(qEnvironmentVariable("VYN_PROBE_LOG"));
    if (log.open(QIODevice::Append)) {
        log.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' '
                  + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        log.close();
    }
    const int lifeMs = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    QThread::msleep(lifeMs);
    return 0;
}
