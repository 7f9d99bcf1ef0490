/*
 * Queues closures from any thread and runs them on the application object's thread. Each step goes
 * into one mutex-guarded list ordered by due time, and a wake-up arms a single-shot timer there;
 * when it fires, the pump takes the first due step that the current mode allows, arms the next
 * timer and runs the step. Modal scopes keep counters and a dialog list that the pump consults to
 * hold back default-mode steps. That modal state has no lock, so scopes must be opened and closed
 * on the main thread.
 */
#include "Perform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace perform {
namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    quint64 seq;
    const void* target;
    QString name;
    // On the steady clock, so setting the system time neither hastens nor delays a step.
    Clock::time_point due;
    unsigned modes;
    std::function<void()> fn;
};

// Main thread only.
int gAppModalDepth = 0;
int gWindowModalDepth = 0;
int gDefaultStepsUnderWindowModal = 0;  // such steps running now, nested ones included
std::vector<const QWidget*> gWindowModalDialogs;  // of the window-modal scopes open

class Scheduler {
public:
    static Scheduler& instance()
    {
        static Scheduler s;
        return s;
    }

    void add(Step step)
    {
        {
            std::lock_guard<std::mutex> g(mLock);
            step.seq = ++mSeq;
            // Keep the list in due order; equal times keep their queuing order.
            auto it = mSteps.begin();
            while (it != mSteps.end() && it->due <= step.due)
                ++it;
            mSteps.insert(it, std::move(step));
        }
        // Woken for each step added, since the new one may be due before the time an armed timer
        // waits for.
        wake(0);
    }

    // Reaches only steps still in the list: the pump takes a step out before running it, so one
    // that has begun is neither cancelled nor counted as pending.
    void cancel(const void* target, const QString& name)
    {
        std::lock_guard<std::mutex> g(mLock);
        mSteps.remove_if([&](const Step& s) { return matches(s, target, name); });
    }

    int count(const void* target, const QString& name)
    {
        std::lock_guard<std::mutex> g(mLock);
        int n = 0;
        for (const Step& s : mSteps)
            n += matches(s, target, name) ? 1 : 0;
        return n;
    }

    // Re-arms the main-thread pump; called from any thread.
    void wake(int delayMs)
    {
        // Without an application object nothing is armed, and the steps stay listed until a later
        // wake finds one.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // Queued, so that the timer is created in the application object's thread, whose event
        // loop has to serve it.
        QMetaObject::invokeMethod(app, [this, delayMs] { arm(delayMs); }, Qt::QueuedConnection);
    }

private:
    static bool matches(const Step& s, const void* target, const QString& name)
    {
        return s.target == target && (name.isEmpty() || s.name == name);
    }

    void arm(int delayMs)
    {
        // A fresh single-shot timer each time, so that a pump entered inside a nested loop
        // (a step that opens a dialog) is not blocked by the outer pump still running.
        QTimer::singleShot(delayMs, QCoreApplication::instance(), [this] { pump(); });
    }

    // Runs at most one step a call. With an empty list it arms nothing; the next step added starts
    // it again.
    void pump()
    {
        const bool held = isDefaultModeHeld();
        Step next;
        bool found = false;
        int waitMs = -1;
        {
            std::lock_guard<std::mutex> g(mLock);
            const auto now = Clock::now();
            for (auto it = mSteps.begin(); it != mSteps.end(); ++it) {
                if (it->due > now) {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(it->due - now).count();
                    // The cast drops the fraction, so one is added to keep the timer from firing
                    // early: 7.4 ms left gives 7, and the wait is 8. A wait of 20 set by a held
                    // step stays unless this one is shorter.
                    if (waitMs < 0 || ms < waitMs)
                        waitMs = static_cast<int>(ms) + 1;
                    break;  // later steps are due later still
                }
                // Only the default bit set means held: modes 1 leaves 0 after the mask, while
                // AllModes, 7, leaves 6 and runs. Held steps are passed over, so a later due step
                // may overtake them.
                if (held && !(it->modes & ~DefaultMode)) {
                    waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);  // held: look again soon
                    continue;
                }
                next = std::move(*it);
                mSteps.erase(it);
                found = true;
                break;
            }
        }
        if (found) {
            arm(0);  // the rest, also inside a modal loop this step may open
            // Worked out before the step runs, because the step may itself open or close a modal
            // scope; the same value is then added and taken back.
            const bool underWindowModal = gWindowModalDepth > 0 && !(next.modes & ~DefaultMode);
            gDefaultStepsUnderWindowModal += underWindowModal ? 1 : 0;
            struct Leave {
                bool counted;
                // A destructor takes the count back even when the step leaves by an exception.
                ~Leave() { gDefaultStepsUnderWindowModal -= counted ? 1 : 0; }
            } leave{underWindowModal};
            next.fn();
        } else if (waitMs >= 0) {
            arm(waitMs);
        }
    }

    std::mutex mLock;
    std::list<Step> mSteps;
    quint64 mSeq = 0;
};

}  // namespace

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void after(const void* target, const QString& name, int delayMs, std::function<void()> fn, unsigned modes)
{
    // A negative delay counts as 0. The sequence number is a placeholder that the scheduler
    // replaces under its lock.
    Step s{0, target, name, Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), modes, std::move(fn)};
    Scheduler::instance().add(std::move(s));
}

void onMainThread(std::function<void()> fn, bool wait, unsigned modes)
{
    // Queuing here and then waiting would block the very loop that has to run the step.
    if (wait && isMainThread()) {
        fn();
        return;
    }
    if (!wait) {
        after(nullptr, QString(), 0, std::move(fn), modes);
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Owned by both the waiting caller and the queued step, so it lives until the later of the two
    // lets go.
    auto done = std::make_shared<Done>();
    after(nullptr, QString(), 0, [fn = std::move(fn), done] {
        fn();
        std::lock_guard<std::mutex> g(done->m);
        done->done = true;
        done->cv.notify_all();
    }, modes);
    std::unique_lock<std::mutex> lk(done->m);
    // The flag is tested under the mutex, so a step that finished before the wait began is not
    // missed and a spurious wake-up does not end it.
    done->cv.wait(lk, [&] { return done->done; });
}

void cancelPrevious(const void* target, const QString& name)
{
    Scheduler::instance().cancel(target, name);
}

int pendingCount(const void* target, const QString& name)
{
    return Scheduler::instance().count(target, name);
}

ModalScope::ModalScope(Modality modality, const QWidget* dialog) : mModality(modality), mDialog(dialog)
{
    ++(mModality == Modality::Window ? gWindowModalDepth : gAppModalDepth);
    if (mModality == Modality::Window && mDialog)
        gWindowModalDialogs.push_back(mDialog);
}

ModalScope::~ModalScope()
{
    --(mModality == Modality::Window ? gWindowModalDepth : gAppModalDepth);
    if (mModality == Modality::Window && mDialog) {
        // Searched by pointer rather than popped, so scopes need not end in reverse order; one
        // entry goes for each scope.
        auto it = std::find(gWindowModalDialogs.begin(), gWindowModalDialogs.end(), mDialog);
        if (it != gWindowModalDialogs.end())
            gWindowModalDialogs.erase(it);
    }
    // Held steps get their turn at once instead of at the pump's next look, up to 20 ms away.
    Scheduler::instance().wake(0);
}

bool isModalLoopOpen()
{
    if (gAppModalDepth > 0 || gWindowModalDepth > 0)
        return true;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::activePopupWidget() || QApplication::activeModalWidget();
    return false;
}

bool isDefaultModeHeld()
{
    if (gAppModalDepth > 0)
        return true;
    // A plain QCoreApplication has no widgets to ask about.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    if (QApplication::activePopupWidget())
        return true;
    // The active modal widget is only the topmost: another may lie under a window-modal
    // alert.
    if (!QApplication::activeModalWidget())
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows) {
        if (!w->isVisible() || w->windowModality() == Qt::NonModal)
            continue;
        // A window-modal widget is let through only while an open scope names it; one that no
        // scope names holds the steps just as an application-modal one does.
        if (w->windowModality() == Qt::ApplicationModal
            || std::find(gWindowModalDialogs.begin(), gWindowModalDialogs.end(), w) == gWindowModalDialogs.end())
            return true;
    }
    return false;
}

bool isRunningDefaultStepUnderWindowModal()
{
    return gDefaultStepsUnderWindowModal > 0;
}

}  // namespace perform
