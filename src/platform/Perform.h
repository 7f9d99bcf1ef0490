// Steps performed later on the main thread: after a delay, waited for or not, cancelled
// by target, held while a modal loop runs unless queued for every run-loop mode.
#pragma once

#include <QString>

#include <functional>

namespace perform {

// Run-loop modes a step may run in.
enum Mode : unsigned {
    DefaultMode = 1,
    ModalPanelMode = 2,
    EventTrackingMode = 4,
    AllModes = DefaultMode | ModalPanelMode | EventTrackingMode,
};

bool isMainThread();

// Queues fn to run on the main thread delayMs from now (0: at the next turn of the loop).
// target and name group steps for cancelPrevious; either may be null/empty.
void after(const void* target, const QString& name, int delayMs, std::function<void()> fn,
           unsigned modes = DefaultMode);
inline void after(const void* target, int delayMs, std::function<void()> fn, unsigned modes = DefaultMode)
{
    after(target, QString(), delayMs, std::move(fn), modes);
}

// Runs fn on the main thread. With wait the caller blocks until fn has run; on the main
// thread itself a waited step runs at once.
void onMainThread(std::function<void()> fn, bool wait, unsigned modes = DefaultMode);

// Drops pending steps of the target (only those of that name when a name is given).
void cancelPrevious(const void* target, const QString& name = QString());
// Pending steps of the target (and name), for tests and for callers that must not queue twice.
int pendingCount(const void* target, const QString& name = QString());

// Marks a modal loop (alert, dialog, menu) open on the main thread for its lifetime.
// Qt's own modal widgets and pop-up menus count as well.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};
bool isModalLoopOpen();

}  // namespace perform
