// Steps performed later on the main thread: after a delay, waited for or not, cancelled
// by target. An application-modal loop (a modal panel, a menu, a blocking fade) holds the
// steps queued for the default mode only; a window-modal loop (an alert over one window,
// as a sheet is) leaves the main loop in its default mode, so they go on running.
#pragma once

#include <QString>

#include <functional>

class QWidget;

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

// What a nested loop blocks.
enum class Modality {
    Application,  // the whole application: default-mode steps wait for its end
    Window,       // one window only: default-mode steps keep running
};

// Marks a modal loop (alert, dialog, menu) open on the main thread for its lifetime. A
// window-modal one names its dialog. Every other modal widget shown, Qt's own and the
// driver's windows among them, holds default-mode steps, as do pop-up menus.
class ModalScope {
public:
    explicit ModalScope(Modality modality = Modality::Application, const QWidget* dialog = nullptr);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    Modality mModality;
    const QWidget* mDialog;
};
// Whether any modal loop, of either kind, is open.
bool isModalLoopOpen();
// Whether the main loop is in a modal mode now: an application-modal loop, a modal
// widget of the application or a pop-up menu is open, and default-mode steps wait.
bool isDefaultModeHeld();
// Whether the main thread is running, under a window-modal loop, a step queued for the
// default mode only: one that an application-modal loop would have held. What such a
// step starts that must wait for the open alert (another alert) waits for it itself.
bool isRunningDefaultStepUnderWindowModal();

}  // namespace perform
