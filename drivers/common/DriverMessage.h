// The scanner's own messages, as its driver shows them: what stopped the scanner and what
// to do, in a small window of the driver that never blocks the thread that reports it.
#pragma once

#include "TwainTypes.h"

#include <QString>

#include <functional>
#include <memory>

class DriverMessage {
public:
    enum Condition {
        None,
        PaperJam,
        FeederEmpty,
        CoverOpen,
        Disconnected,
        DeviceBusy,
        OutOfMemory,
        AccessDenied,
        BlankPagesSkipped,
        DeviceError,  // any other fault the scanner reports
    };

    struct Text {
        QString title;
        QString text;
        QString advice;
    };

    // How the window reaches the application: the manager's PostNotification, which
    // announces it with "ShowZKWindowNotification" and its end with "HideZKWindowNotification".
    using PostNotification = void (*)(const char* nameUtf8, const void* object);
    // Told on the application's thread when a message is shown and when it is answered.
    using Report = std::function<void(Condition condition, bool answered)>;

    // The condition a TWAIN condition code reports; None for the codes that need no message.
    // The conditions TWAIN has no code of its own for are the driver's to choose.
    static Condition conditionOf(TW_UINT16 conditionCode);
    static Text textOf(Condition condition);
    // A name for logs and tests: "paper_jam", "feeder_empty", "cover_open", "disconnected",
    // "device_busy", "out_of_memory", "access_denied", "blank_pages_skipped", "scanner_error".
    static QString keyOf(Condition condition);

    // driverName titles the window.
    explicit DriverMessage(const QString& driverName, Report report = {});
    ~DriverMessage();
    DriverMessage(const DriverMessage&) = delete;
    DriverMessage& operator=(const DriverMessage&) = delete;

    // Whether this process can show messages at all (it runs a widget application).
    static bool canShow();

    // Shows the message in place of one still open, window-modal over the application's
    // window, and returns without waiting for an answer. On the application's thread the
    // window is up when this returns, so whatever the application does next finds it; from
    // another thread it comes up at the application's next turn. It goes when answered,
    // withdrawn or when the application quits. With answerAfterMs of 0 or more it answers
    // itself after that time, for tests without a person.
    void show(Condition condition, PostNotification post, int answerAfterMs = -1);
    // Takes the message away unanswered, also one still on its way: the connection it
    // belongs to has ended. From any thread; at once on the application's.
    void withdraw();

    struct State;

private:
    std::shared_ptr<State> mState;
};
