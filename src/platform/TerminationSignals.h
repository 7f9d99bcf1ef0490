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

    // Catches the signals from now on, before the application object exists: the first
    // thing a program's main does, so that a signal during its start-up asks it to quit
    // as any other does instead of ending it. What comes before instance() waits for the
    // watch and reaches the main loop through it. A signal that was ignored when it came
    // (nohup, a background job) stays ignored. False when the signals keep their default.
    static bool catchSignals();

    // The process's one watch, made on the first call, on the main thread, once a
    // QCoreApplication exists; it catches the signals first if nothing has yet. Null when
    // no watch could be made: the signals keep their default.
    static TerminationSignals* instance();

    // Ends the process as signalNumber would have with its default action, now.
    [[noreturn]] static void endAtOnce(int signalNumber);

signals:
    // On the main loop, once for each signal received.
    void terminationRequested(int signalNumber);

private:
    TerminationSignals(int readFd, QObject* parent);
    void readSignals();

    int mReadFd;
};
