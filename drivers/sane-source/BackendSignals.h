// The process's signals as the program set them up, kept through the backends. A backend
// written for a reader process sets its reader up as such a process would (SIGTERM at its
// default, SIGPIPE back to its default once the reader is joined); run as a thread, it sets
// them for the whole program, which a log-out or a write into a closed socket then ends on
// the spot. What the program had set up before the first backend ran is put back after each
// backend call, and the quit signals never reach a thread that runs backend code.
#pragma once

class BackendSignals {
public:
    // Takes SIGTERM, SIGHUP, SIGINT and SIGPIPE as they are set up now as the program's own;
    // the first call only, before the first backend call.
    static void keepProgramsOwn();

    // After a backend call, on any thread: each of the program's own that a backend changed
    // is put back. A signal the program left at its default is left to the backend (one that
    // ignores SIGPIPE while its reader writes into a pipe needs it so).
    static void restore();

    // For a thread that calls backends, for good: the quit signals are held back from it and
    // from the threads it starts, so that none lands in a backend's read or wait; they go to
    // the program's other threads. A process it forks starts without the hold.
    static void holdQuitSignals();
};
