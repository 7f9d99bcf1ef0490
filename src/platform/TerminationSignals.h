// SIGTERM, SIGHUP and SIGINT, with which a Linux session, a closed terminal or Ctrl-C end a
// program, handed to the main loop as requests to quit instead of ending the process there
// and then. A program whose quit hangs still ends: the third of these signals ends it at once.
#pragma once

#include <QObject>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // From this signal on (counted over the three kinds), the default action ends the process.
    static constexpr int kEndAtOnceCount = 3;

    // The process's one watch, made on the first call, on the main thread, once a
    // QCoreApplication exists. A signal that was ignored when it came (nohup, a background
    // job) stays ignored. Null when no watch could be made: the signals keep their default.
    static TerminationSignals* instance();

signals:
    // On the main loop, once for each signal received.
    void terminationRequested(int signalNumber);

private:
    TerminationSignals(int readFd, QObject* parent);
    void readSignals();

    int mReadFd;
};
