// The request log for tests: every request the virtual scanner takes (and every message
// it sends) appended to the file the control file names, one JSON object a line.
#pragma once

#include <QJsonObject>
#include <QString>

class RequestLog {
public:
    // Appends the entry with the calling thread's name ("main", "worker" or "other");
    // an empty path logs nothing.
    static void append(const QString& path, QJsonObject entry);
    // Marks the calling thread as the scanner's own worker thread.
    static void markWorkerThread();
    static bool isWorkerThread();
    static QString threadName();
    static QString tripletName(quint32 dg, quint16 dat, quint16 msg);
};
