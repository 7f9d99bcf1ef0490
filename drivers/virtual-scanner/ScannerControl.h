// The virtual scanner's control file: a small JSON object through which tests, the agent
// and a person load sheets, cause faults, press a button and connect the scanner.
#pragma once

#include <QSet>
#include <QString>

class ScannerControl {
public:
    // $VYNALIS_VSCANNER_CONTROL, else $XDG_RUNTIME_DIR/vynalis/virtual-scanner.json.
    static QString path();
    // The file as it stands now; no file (or a malformed one, one larger than 1 MiB, or
    // anything but a regular file or a link to one, each reported once) gives the defaults,
    // and a value of the wrong kind keeps its default. Never blocks on a pipe or a device.
    static ScannerControl read();
    static ScannerControl fromJson(const QByteArray& json, QString* error = nullptr);

    bool connected = true;
    bool hasPress = false;
    qint64 pressSeq = 0;
    quint32 pressBits = 0;
    int sheets = 3;
    bool sheetsGiven = false;
    QString images;
    int jamAtPage = 0;
    int coverOpenAfterPage = 0;
    bool offline = false;
    QSet<int> refuseCapabilities;
    int pageDelayMs = 0;
    // "close_delay_ms": the time the device takes to close its connection (read as the
    // source closes); like a real device's, the application's loop keeps turning meanwhile.
    int closeDelayMs = 0;
    QString dialogAnswer;
    QString messageAnswer;
    QString log;
};
