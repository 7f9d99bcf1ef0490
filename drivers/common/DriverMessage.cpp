/*
 * Shows a scanner driver's trouble as a dialog over the application's window without waiting for
 * the answer, and reports when it opens and when it is answered. A call from another thread is
 * queued to the application's thread, where the windows are made and taken away. The object and
 * its queued steps share one State. Each show takes a number from it, so a step that was overtaken
 * or withdrawn while queued does nothing. At most one message is open: a new one first takes away
 * the old. Without a QApplication the text goes to the log.
 */
#include "DriverMessage.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>

// Held by a shared pointer apart from the DriverMessage, so that a step in the queue can find out
// whether its owner still exists. The atomic members may be used from different threads.
struct DriverMessage::State {
    QString driverName;
    Report report;
    // Each show has a number; a present step whose number is withdrawn, or not the last
    // one, shows nothing.
    std::atomic<quint64> lastShown{0};
    // Shows numbered up to and including this one are off. After shows 1 and 2, withdraw stores 2:
    // a step for 2 still in the queue does nothing, while a later show gets 3 and appears.
    std::atomic<quint64> withdrawnUpTo{0};
    // The report goes to the owner only while there is one.
    std::atomic<bool> isOwned{true};
    // Touched on the application's thread only.
    QPointer<QDialog> window;
    Condition condition = None;
    // Kept from the show for the hide, so both go to the same receiver.
    PostNotification post = nullptr;
};

namespace {

using State = DriverMessage::State;

const char kShowNotification[] = "ShowZKWindowNotification";
const char kHideNotification[] = "HideZKWindowNotification";
// Marks our own dialogs, so that a message is not taken for an application window and made the
// owner of another.
const char kWindowName[] = "DriverMessage";

// Looks among the top-level widgets only. Null means that the handle belongs to no widget, as with
// a plain QWindow.
QWidget* widgetOf(const QWindow* handle)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == handle)
            return w;
    return nullptr;
}

// Takes visible windows and dialogs only. Popups, tool tips and splash screens have other window
// types and may vanish at any moment, so they make poor owners.
bool isApplicationWindow(const QWindow* handle)
{
    if (!handle || !handle->isVisible())
        return false;
    const QWidget* w = widgetOf(handle);
    return w && w->objectName() != QLatin1String(kWindowName)
           && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
}

// The window the message belongs over: the root of the active window's dialogs (the
// progress window and the alerts hang off the main window), else the first window of the
// application that hangs off none, so that a scan left to run in the background still
// gets its message tied to the application.
QWindow* applicationWindow()
{
    if (QWidget* active = QApplication::activeWindow()) {
        // Climbs from an alert over a progress window over the main window up to the main window.
        // If the root found is not fit, the search below still runs.
        QWindow* root = active->windowHandle();
        while (root && root->transientParent())
            root = root->transientParent();
        if (isApplicationWindow(root))
            return root;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QWindow* handle = w->windowHandle();
        if (handle && !handle->transientParent() && isApplicationWindow(handle))
            return handle;
    }
    return nullptr;
}

QLabel* newLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A label with word wrap can shrink to a narrow column; the least width keeps the lines
    // readable.
    label->setMinimumWidth(320);
    return label;
}

// Builds the dialog without showing or announcing it. The object names and the "condition"
// property let other code find the window and its parts without reading the text.
QDialog* newWindow(const QString& driverName, DriverMessage::Condition condition)
{
    const DriverMessage::Text t = DriverMessage::textOf(condition);
    auto* window = new QDialog;
    window->setObjectName(QString::fromLatin1(kWindowName));
    window->setProperty("condition", DriverMessage::keyOf(condition));
    window->setWindowTitle(driverName);
    // Closing must not delete the window, because the hide is announced with its pointer
    // afterwards. answered() and withdrawNow() delete it later.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* icon = new QLabel(window);
    const int side = window->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, window);
    icon->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, window).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    QLabel* title = newLabel(QStringLiteral("title"), t.title, window);
    QFont bold = title->font();
    bold.setBold(true);
    // A tenth and a half larger than the normal text: 10 points become 11.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);

    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(newLabel(QStringLiteral("text"), t.text, window));
    texts->addWidget(newLabel(QStringLiteral("advice"), t.advice, window));
    // Takes up the spare height, so the texts stay at the top beside the icon.
    texts->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, window);
    QObject::connect(buttons, &QDialogButtonBox::accepted, window, &QDialog::accept);

    auto* layout = new QVBoxLayout(window);
    layout->addLayout(row);
    layout->addWidget(buttons);
    return window;
}

void post(const State& s, const char* name, QDialog* window)
{
    // The object is the window as a QWidget, the form every driver window is announced in.
    if (s.post)
        s.post(name, static_cast<QWidget*>(window));
}

// The open message goes without an answer.
void withdrawNow(State& s)
{
    const QPointer<QDialog> window = s.window;
    // The state is emptied before anything else runs, so code called by the hide or the
    // announcement finds no message open.
    s.window.clear();
    s.condition = DriverMessage::None;
    if (!window)
        return;  // answered, or destroyed by someone else: nothing left to announce
    // Cuts the window off from answered(): an accept still to come, such as the timed one, then
    // reports nothing.
    window->disconnect();
    window->hide();
    // Announced before the deletion, so the receiver still gets a living window.
    post(s, kHideNotification, window);
    window->deleteLater();
}

void answered(State& s, QDialog* window)
{
    // Only the open message can be answered; a signal from one already replaced or withdrawn is
    // ignored.
    if (s.window != window)
        return;
    // Copied, because the state is cleared before the report needs it.
    const DriverMessage::Condition condition = s.condition;
    s.window.clear();
    s.condition = DriverMessage::None;
    post(s, kHideNotification, window);
    // Later: this runs inside the window's own signal, maybe in a loop that still holds it.
    window->deleteLater();
    // The report comes last, with the state already empty, so the owner may show the next message
    // from inside it.
    if (s.report && s.isOwned.load())
        s.report(condition, true);
}

// The one place where a message is opened, on the application's thread only. It drops outdated
// steps, takes away the old message, builds and places the new one, then reports and announces it.
void present(const std::shared_ptr<State>& state, quint64 number, DriverMessage::Condition condition,
             DriverMessage::PostNotification postProc, int answerAfterMs)
{
    State& s = *state;
    // With shows 5 and 6 both queued, the step for 5 finds 6 as the last one and returns, so the
    // user sees only the newest message.
    if (number <= s.withdrawnUpTo.load() || number != s.lastShown.load())
        return;
    // A message replaced in this way gets its hide announced but no answered report.
    withdrawNow(s);
    QDialog* window = newWindow(s.driverName, condition);
    // Without an owner the message still appears, as a window on its own that blocks nothing.
    if (QWindow* owner = applicationWindow()) {
        // Window-modal over the application but without a loop of its own: nothing waits
        // here, while the application's default-mode steps hold until it is answered.
        window->setWindowModality(Qt::WindowModal);
        // Asking for the id creates the native window; until then windowHandle() is null and no
        // owner could be set.
        window->winId();
        window->windowHandle()->setTransientParent(owner);
        // The size must be settled before the move, which centres by it. With the owner's centre
        // at (800, 500) and a message of 400 x 200, whose own centre is (199, 99), the corner goes
        // to (601, 401).
        window->adjustSize();
        window->move(owner->frameGeometry().center() - window->rect().center());
    }
    // Weak, so that an open window does not keep the state alive after its owner has gone.
    const std::weak_ptr<State> weak = state;
    // finished comes from OK, Escape and the close box alike, so each way of closing counts as an
    // answer.
    QObject::connect(window, &QDialog::finished, window, [weak, window](int) {
        if (const std::shared_ptr<State> alive = weak.lock())
            answered(*alive, window);
        else
            window->deleteLater();
    });
    // The application's teardown must not find its steps held behind a modal window.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [weak, window] {
        const std::shared_ptr<State> alive = weak.lock();
        if (alive && alive->window == window)
            withdrawNow(*alive);
    });
    // A negative time waits for the user, and 0 accepts on the next turn of the event loop. The
    // timer is bound to the window, so nothing fires once that is gone.
    if (answerAfterMs >= 0)
        QTimer::singleShot(answerAfterMs, window, &QDialog::accept);
    // Filled in before the report and the show, so that code they run already finds this message
    // as the open one.
    s.window = window;
    s.condition = condition;
    s.post = postProc;
    // False tells the owner that the message is opening, true in answered() that it was closed.
    if (s.report && s.isOwned.load())
        s.report(condition, false);
    window->show();
    window->raise();
    window->activateWindow();
    post(s, kShowNotification, window);
}

// Null also when the process has only a QCoreApplication or QGuiApplication, since widgets need a
// full QApplication.
QApplication* guiApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace

// Only these four codes lead to a message. The rest give None, which show() ignores, so a caller
// must pass conditions such as DeviceBusy or OutOfMemory itself.
DriverMessage::Condition DriverMessage::conditionOf(TW_UINT16 conditionCode)
{
    switch (conditionCode) {
    case TWCC_PAPERJAM:
        return PaperJam;
    case TWCC_NOMEDIA:
        return FeederEmpty;
    case TWCC_INTERLOCK:
        return CoverOpen;
    case TWCC_CHECKDEVICEONLINE:
        return Disconnected;
    default:
        return None;
    }
}

// The switch has no default, so a compiler that checks enums can point out a condition added
// without a text. None gives empty strings.
DriverMessage::Text DriverMessage::textOf(Condition condition)
{
    switch (condition) {
    case PaperJam:
        return {QStringLiteral("Paper jam"), QStringLiteral("The paper is jammed in the scanner."),
                QStringLiteral("Remove the jammed paper, then scan again.")};
    case FeederEmpty:
        return {QStringLiteral("No paper"), QStringLiteral("The feeder is empty."),
                QStringLiteral("Load the documents into the feeder, then scan again.")};
    case CoverOpen:
        return {QStringLiteral("Cover open"), QStringLiteral("The scanner's cover is open."),
                QStringLiteral("Close the cover until it clicks, then scan again.")};
    case Disconnected:
        return {QStringLiteral("Scanner disconnected"), QStringLiteral("The scanner was disconnected."),
                QStringLiteral("Check the scanner's cable and power, then scan again.")};
    case DeviceBusy:
        return {QStringLiteral("Scanner busy"), QStringLiteral("The scanner is in use by another program."),
                QStringLiteral("Wait until the scanner is free, then scan again.")};
    case OutOfMemory:
        return {QStringLiteral("Not enough memory"), QStringLiteral("There is not enough memory."),
                QStringLiteral("Close other programs or choose a lower resolution, then scan again.")};
    case AccessDenied:
        return {QStringLiteral("Access denied"), QStringLiteral("Access to the scanner was denied."),
                QStringLiteral("Check that you have the right to use the scanner, then scan again.")};
    case BlankPagesSkipped:
        return {QStringLiteral("Blank pages skipped"), QStringLiteral("The pages were blank and were skipped."),
                QStringLiteral("Check that the pages face the right way, or scan without skipping blank pages, "
                               "then scan again.")};
    case DeviceError:
        return {QStringLiteral("Scanner error"), QStringLiteral("The scanner stopped with an error."),
                QStringLiteral("Wait a moment or switch the scanner off and on, then scan again.")};
    case None:
        break;
    }
    return {};
}

// Fixed names that do not depend on the displayed wording; newWindow stores them as the dialog's
// property.
QString DriverMessage::keyOf(Condition condition)
{
    switch (condition) {
    case PaperJam:
        return QStringLiteral("paper_jam");
    case FeederEmpty:
        return QStringLiteral("feeder_empty");
    case CoverOpen:
        return QStringLiteral("cover_open");
    case Disconnected:
        return QStringLiteral("disconnected");
    case DeviceBusy:
        return QStringLiteral("device_busy");
    case OutOfMemory:
        return QStringLiteral("out_of_memory");
    case AccessDenied:
        return QStringLiteral("access_denied");
    case BlankPagesSkipped:
        return QStringLiteral("blank_pages_skipped");
    case DeviceError:
        return QStringLiteral("scanner_error");
    case None:
        break;
    }
    return QString();
}

DriverMessage::DriverMessage(const QString& driverName, Report report)
    : mState(std::make_shared<State>())
{
    mState->driverName = driverName;
    mState->report = std::move(report);
}

DriverMessage::~DriverMessage()
{
    // The window may be touched on the application's thread only; the step that takes it
    // away keeps the state alive until it has run. Nothing reports to the owner any more.
    const std::shared_ptr<State> state = std::move(mState);
    state->isOwned.store(false);
    // Shows still in the queue must be withdrawn too: the step below keeps the state alive, so
    // their weak pointers could still find it.
    state->withdrawnUpTo.store(state->lastShown.load());
    QApplication* app = guiApplication();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        withdrawNow(*state);
    else
        QMetaObject::invokeMethod(app, [state] { withdrawNow(*state); }, Qt::QueuedConnection);
}

// Tells a caller beforehand whether show() would open a window or only write to the log.
bool DriverMessage::canShow()
{
    return guiApplication() != nullptr;
}

// Does not wait for an answer. On the application's thread the window is open when this returns;
// from another thread it opens once the event loop gets to the step.
void DriverMessage::show(Condition condition, PostNotification post, int answerAfterMs)
{
    if (condition == None)
        return;
    QApplication* app = guiApplication();
    if (!app) {
        // No windows in this process: the message goes to the log at least.
        const Text t = textOf(condition);
        qWarning("%s: %s %s", qPrintable(mState->driverName), qPrintable(t.text), qPrintable(t.advice));
        return;
    }
    // Taken on the caller's thread, so the order of the calls decides which message is the last,
    // not the moment a step runs.
    const quint64 number = ++mState->lastShown;
    if (QThread::currentThread() == app->thread()) {
        present(mState, number, condition, post, answerAfterMs);
        return;
    }
    // Weak, so a show whose DriverMessage is destroyed before its turn comes to nothing.
    const std::weak_ptr<State> weak = mState;
    QMetaObject::invokeMethod(
        app,
        [weak, number, condition, post, answerAfterMs] {
            if (const std::shared_ptr<State> state = weak.lock())
                present(state, number, condition, post, answerAfterMs);
        },
        Qt::QueuedConnection);
}

void DriverMessage::withdraw()
{
    // Done at once on the caller's thread, before the window is dealt with, so a show still queued
    // is already void when its step runs.
    mState->withdrawnUpTo.store(mState->lastShown.load());
    QApplication* app = guiApplication();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        withdrawNow(*mState);
        return;
    }
    const std::weak_ptr<State> weak = mState;
    QMetaObject::invokeMethod(
        app,
        [weak] {
            if (const std::shared_ptr<State> state = weak.lock())
                withdrawNow(*state);
        },
        Qt::QueuedConnection);
}
