/*
 * Builds one compact JSON line per entry and appends it to the file the caller names. A caller
 * usually turns a request's three codes into text with tripletName, and append adds the name of
 * the calling thread just before writing. The worker mark belongs to a thread, so a thread has to
 * mark itself before its entries read "worker". The file is opened and closed for each line, so no
 * descriptor is held between calls.
 */
#include "RequestLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QThreadStorage>

#include "TwainTypes.h"

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Qt's per-thread storage rather than the library's own thread-local: a source is loaded
// at run time, and its dynamic thread-local blocks upset the leak checker's scan of the
// threads' memory at exit.
QThreadStorage<bool>& workerMark()
{
    // Built on first use; the single object holds a separate value for each thread that sets one.
    static QThreadStorage<bool> mark;
    return mark;
}
// Held in append from open to close, so threads of this process write one after another.
std::mutex gLogLock;

QString dgName(quint32 dg)
{
    // An unlisted group prints as unpadded hex, so 0x10 becomes DG_0x10.
    switch (dg) {
    case DG_CONTROL: return QStringLiteral("DG_CONTROL");
    case DG_IMAGE: return QStringLiteral("DG_IMAGE");
    default: return QStringLiteral("DG_0x%1").arg(dg, 0, 16);
    }
}

QString datName(quint16 dat)
{
    // Unlisted codes are padded to four hex digits: 0x2a would read DAT_0x002a. msgName does the
    // same.
    switch (dat) {
    case DAT_NULL: return QStringLiteral("DAT_NULL");
    case DAT_CAPABILITY: return QStringLiteral("DAT_CAPABILITY");
    case DAT_IDENTITY: return QStringLiteral("DAT_IDENTITY");
    case DAT_PARENT: return QStringLiteral("DAT_PARENT");
    case DAT_PENDINGXFERS: return QStringLiteral("DAT_PENDINGXFERS");
    case DAT_SETUPMEMXFER: return QStringLiteral("DAT_SETUPMEMXFER");
    case DAT_STATUS: return QStringLiteral("DAT_STATUS");
    case DAT_USERINTERFACE: return QStringLiteral("DAT_USERINTERFACE");
    case DAT_DEVICEEVENT: return QStringLiteral("DAT_DEVICEEVENT");
    case DAT_PASSTHRU: return QStringLiteral("DAT_PASSTHRU");
    case DAT_CALLBACK: return QStringLiteral("DAT_CALLBACK");
    case DAT_IMAGEINFO: return QStringLiteral("DAT_IMAGEINFO");
    case DAT_IMAGEMEMXFER: return QStringLiteral("DAT_IMAGEMEMXFER");
    case DAT_ENTRYPOINT: return QStringLiteral("DAT_ENTRYPOINT");
    default: return QStringLiteral("DAT_0x%1").arg(dat, 4, 16, QLatin1Char('0'));
    }
}

QString msgName(quint16 msg)
{
    switch (msg) {
    case MSG_GET: return QStringLiteral("MSG_GET");
    case MSG_GETCURRENT: return QStringLiteral("MSG_GETCURRENT");
    case MSG_GETDEFAULT: return QStringLiteral("MSG_GETDEFAULT");
    case MSG_SET: return QStringLiteral("MSG_SET");
    case MSG_RESET: return QStringLiteral("MSG_RESET");
    case MSG_QUERYSUPPORT: return QStringLiteral("MSG_QUERYSUPPORT");
    case MSG_XFERREADY: return QStringLiteral("MSG_XFERREADY");
    case MSG_CLOSEDSREQ: return QStringLiteral("MSG_CLOSEDSREQ");
    case MSG_CLOSEDSOK: return QStringLiteral("MSG_CLOSEDSOK");
    case MSG_DEVICEEVENT: return QStringLiteral("MSG_DEVICEEVENT");
    case MSG_OPENDS: return QStringLiteral("MSG_OPENDS");
    case MSG_CLOSEDS: return QStringLiteral("MSG_CLOSEDS");
    case MSG_DISABLEDS: return QStringLiteral("MSG_DISABLEDS");
    case MSG_ENABLEDS: return QStringLiteral("MSG_ENABLEDS");
    case MSG_ENABLEDSUIONLY: return QStringLiteral("MSG_ENABLEDSUIONLY");
    case MSG_ENDXFER: return QStringLiteral("MSG_ENDXFER");
    case MSG_PASSTHRU: return QStringLiteral("MSG_PASSTHRU");
    default: return QStringLiteral("MSG_0x%1").arg(msg, 4, 16, QLatin1Char('0'));
    }
}
}  // namespace

void RequestLog::markWorkerThread()
{
    workerMark().setLocalData(true);
}

bool RequestLog::isWorkerThread()
{
    // Asking for localData on an unmarked thread would create a value for it, so its presence is
    // tested first.
    return workerMark().hasLocalData() && workerMark().localData();
}

QString RequestLog::threadName()
{
    if (isWorkerThread())
        return QStringLiteral("worker");
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no main thread to compare with, and the name falls
    // through to "other".
    if (app && QThread::currentThread() == app->thread())
        return QStringLiteral("main");
    return QStringLiteral("other");
}

QString RequestLog::tripletName(quint32 dg, quint16 dat, quint16 msg)
{
    return dgName(dg) + QLatin1Char('/') + datName(dat) + QLatin1Char('/') + msgName(msg);
}

void RequestLog::append(const QString& path, QJsonObject entry)
{
    if (path.isEmpty())
        return;
    // The entry came by value, so the caller's object stays as it was; a "thread" key already in
    // it is replaced.
    entry.insert(QStringLiteral("thread"), threadName());
    // Compact output holds no line breaks, which keeps the newline added below as the one
    // separator between entries.
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    line.append('\n');
    // Taken only after the line is built, so the lock covers just the file work.
    std::lock_guard<std::mutex> g(gLogLock);
    // Never waits: the agent's main thread logs each poll, and a pipe nobody reads would
    // hold it in open() for good. Such a line is lost.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // One write per line in append mode, so lines of several processes do not mix.
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    Q_UNUSED(written);
    ::close(fd);
}
