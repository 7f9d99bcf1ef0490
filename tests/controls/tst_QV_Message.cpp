/*
 * Opens the alerts of QV_Message for real and checks what they show, what they answer and which
 * run-modal notifications they post. Showing a panel blocks in a modal loop, so a test first
 * queues a step with onAlert or seeAndClose and only then makes the call; the step runs inside
 * that loop, copies what it saw into the test's locals and closes the alert, which lets the call
 * return. Comparisons belong after the call: a failing QCOMPARE inside a step would only leave the
 * step, with the alert still open. The fake delegate is shared by the tests and reset before each
 * row, and cleanup cancels leftover steps because they refer to locals of a finished test.
 */
#include "AlertDriver.h"

#include "Bundle.h"
#include "QV_Message.h"
#include "QvAlert.h"
#include "QvApplicationDelegate.h"
#include "VynAlert.h"
#include "VynException.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace alertdriver;

namespace {

// Plays the application delegate: a test sets the answer about the setting window and reads back
// the texts sent to the progress window.
struct FakeAppDelegate : QvApplicationDelegate {
    bool settingWindowVisible = false;
    // One entry per call, each the whole argument list, so both the number of calls and their
    // content can be compared.
    QList<QVariantList> procWinTexts;
    bool isVisibleSettingWindow() const override { return settingWindowVisible; }
    void setStateInfoStrForProcWinForPfm(const QVariantList& texts) override { procWinTexts << texts; }
};

// What a test saw of an alert before closing it.
struct Seen {
    // Stays false when no alert came up, which is how a test tells a refused or silent call from
    // an alert with empty texts.
    bool shown = false;
    QString title;
    QString message;
    QStringList buttons;
    int style = -1;
    bool isQvAlert = false;
    // Only for comparing addresses with a notification's object; the alert may be gone when the
    // test reads it, so don't dereference it.
    const void* alert = nullptr;
};

// Copies everything by value while the alert is open, so that the result can still be read after
// the alert has closed.
Seen look(VynAlert* alert)
{
    Seen s;
    s.shown = true;
    s.title = alert->messageText();
    s.message = alert->informativeText();
    for (QAbstractButton* b : alert->buttons())
        s.buttons << b->text();
    s.style = alert->alertStyle();
    s.isQvAlert = qobject_cast<QvAlert*>(alert) != nullptr;
    s.alert = alert;
    return s;
}

// Closes the next alert with its first button and keeps what it showed.
void seeAndClose(Seen* seen, int button = 0)
{
    // The look has to come before the click, since the click ends the alert. The step keeps the
    // bare pointer seen, so the caller's Seen must live until the step has run or cleanup has
    // cancelled it.
    onAlert([seen, button](VynAlert* alert) {
        *seen = look(alert);
        click(alert, button);
    });
}

// Default-constructed and therefore a null QString: the tests' way to say that a text or button
// key is not given, as opposed to one that is given but empty.
const QString kNoKey;

// Closes every alert but keep, again and again while *flag holds.
void closeOthersWhile(VynAlert* keep, const bool* flag)
{
    // Each pass queues the next one 100 ms later, and the chain ends at the first pass that finds
    // *flag false. The flag is read through its pointer up to 100 ms after it was cleared, so it
    // must outlive that pass or the cancelling in cleanup.
    later(100, [keep, flag] {
        if (!*flag)
            return;
        // openAlerts returns its own list, so closing alerts here does not disturb the loop.
        for (VynAlert* other : openAlerts())
            if (other != keep)
                other->done(0);
        closeOthersWhile(keep, flag);
    });
}

}  // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// rows for the slot of the same name, initTestCase runs once before all of them, and init and
// cleanup surround each single row.
class tst_QV_Message : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void returnCodes_data();
    void returnCodes();
    void keyEquivalents_data();
    void keyEquivalents();
    void texts_data();
    void texts();
    void messageKeyIsLocalized();
    void alertKinds_data();
    void alertKinds();
    void refusesSecondAlertWhileOneIsOpen();
    void confirmPanel_data();
    void confirmPanel();
    void handOverHeldUntilOpenAlertCloses_data();
    void handOverHeldUntilOpenAlertCloses();
    void performShowPanelRequests();
    void errorPanel_data();
    void errorPanel();
    void errorPanelFromExceptions_data();
    void errorPanelFromExceptions();
    void errorPanelKindFollowsSettingWindow_data();
    void errorPanelKindFollowsSettingWindow();
    void refusedErrorStillReachesProgressWindow();
    void knownErrorKeys_data();
    void knownErrorKeys();

private:
    // Handed out by address through setShared, so it is a member and lives across the tests
    // instead of inside one of them.
    FakeAppDelegate mDelegate;
};

void tst_QV_Message::initTestCase()
{
    // Comes first so that the filter is in place before any alert is created.
    quietOffscreenPlatform();
    // VYN_TEST_BUNDLE must be defined by the build as a string literal, as QStringLiteral takes
    // nothing else. The path is set here because errorPanel_data already looks up localized texts,
    // and Qt Test calls the data slots after initTestCase.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    // If this fails, Qt Test runs none of the test slots, so a wrong bundle path shows as one
    // failure and not as many wrong texts.
    QVERIFY(Bundle::main().isValid());
    QvApplicationDelegate::setShared(&mDelegate);
}

void tst_QV_Message::init()
{
    mDelegate.settingWindowVisible = false;
    mDelegate.procWinTexts.clear();
    // Set again for each row because errorPanelKindFollowsSettingWindow may have left no delegate
    // at all.
    QvApplicationDelegate::setShared(&mDelegate);
}

void tst_QV_Message::cleanup()
{
    // Rows that expect no alert leave their onAlert step polling, with pointers to locals that no
    // longer exist. Cancelling by the tag removes those steps before the next row opens an alert
    // they would act on.
    perform::cancelPrevious(&kStepTag);
    // A row must not leave an alert behind: the next showPanel would be refused, and the failure
    // would appear in the wrong test.
    QVERIFY(!QV_Message::isDisplayedMessageNow());
    QVERIFY(openAlerts().isEmpty());
}

// The answer belongs to the key's position, not to the place on screen: first 1, second 0, third
// -1. The column clicked, however, counts the buttons actually shown, from 0.
void tst_QV_Message::returnCodes_data()
{
    QTest::addColumn<QString>("btn1");
    QTest::addColumn<QString>("btn2");
    QTest::addColumn<QString>("btn3");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("titles");

    const QString ok = QStringLiteral("OK"), cancel = QStringLiteral("Cancel"), other = QStringLiteral("Xyz_Other");
    QTest::newRow("one button") << ok << kNoKey << kNoKey << 0 << 1 << QStringList{"OK"};
    QTest::newRow("two, first") << ok << cancel << kNoKey << 0 << 1 << QStringList{"OK", "Cancel"};
    QTest::newRow("two, second") << ok << cancel << kNoKey << 1 << 0 << QStringList{"OK", "Cancel"};
    QTest::newRow("three, third") << ok << cancel << other << 2 << -1 << QStringList{"OK", "Cancel", "Xyz_Other"};
    // A missing first key still gives a first button, titled OK, so an alert can always be closed.
    QTest::newRow("no first key: OK stands in") << kNoKey << cancel << kNoKey << 0 << 1 << QStringList{"OK", "Cancel"};
    // Only two buttons are shown, so the third key's button has index 1, yet it answers -1 and not
    // the 0 of a second button.
    QTest::newRow("third without second answers -1") << ok << kNoKey << other << 1 << -1
                                                     << QStringList{"OK", "Xyz_Other"};
}

void tst_QV_Message::returnCodes()
{
    QFETCH(QString, btn1);
    QFETCH(QString, btn2);
    QFETCH(QString, btn3);
    QFETCH(int, clicked);
    QFETCH(int, expected);
    QFETCH(QStringList, titles);

    Seen seen;
    bool firstRightmost = true;
    onAlert([&](VynAlert* alert) {
        seen = look(alert);
        const QList<QAbstractButton*> buttons = alert->buttons();
        // Each button must lie strictly to the right of the one after it; x positions 200, 110 and
        // 20 would pass. With one button the loop does not run and the flag stays true. Positions
        // are read before the click, while the alert is laid out.
        for (int i = 1; i < buttons.size(); ++i)
            firstRightmost = firstRightmost && buttons[i - 1]->x() > buttons[i]->x();
        click(alert, clicked);
    });
    // Blocks until the step queued above clicks a button, so the step has to be queued first.
    const int result = QV_Message::showPanel(QStringLiteral("Confirm"), QStringLiteral("Xyz_Message"), QString(),
                                             btn1, btn2, btn3, 1, 0, true);
    QCOMPARE(result, expected);
    QCOMPARE(seen.buttons, titles);
    QVERIFY(firstRightmost);
}

// Marks rows where the key must not close the alert; it lies apart from 1, 0 and -1, the answers
// expected in the other rows.
enum { kNoEffect = 99 };

// The rows fix two rules. Return and Enter press the default button: 0 the first, 1 the second, 2
// the third. Escape presses the second button, but only when there are exactly two and the first
// is the default.
void tst_QV_Message::keyEquivalents_data()
{
    QTest::addColumn<int>("buttonCount");
    QTest::addColumn<int>("defBtnType");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    // With a single button the default number has no say, so even 5 leaves Return on that button.
    QTest::newRow("one button: Return whatever the default") << 1 << 5 << int(Qt::Key_Return) << 1;
    QTest::newRow("one button: Escape does nothing") << 1 << 0 << int(Qt::Key_Escape) << int(kNoEffect);
    QTest::newRow("two, default 0: Return first") << 2 << 0 << int(Qt::Key_Return) << 1;
    QTest::newRow("two, default 0: Enter first") << 2 << 0 << int(Qt::Key_Enter) << 1;
    QTest::newRow("two, default 0: Escape second") << 2 << 0 << int(Qt::Key_Escape) << 0;
    // There is no third button to be the default here, so 2 falls back to 0 and the keys act as in
    // the default 0 rows.
    QTest::newRow("two, default 2 reads 0: Return first") << 2 << 2 << int(Qt::Key_Return) << 1;
    QTest::newRow("two, default 2 reads 0: Escape second") << 2 << 2 << int(Qt::Key_Escape) << 0;
    QTest::newRow("two, default 1: Return second") << 2 << 1 << int(Qt::Key_Return) << 0;
    QTest::newRow("two, default 1: Escape nothing") << 2 << 1 << int(Qt::Key_Escape) << int(kNoEffect);
    QTest::newRow("three, default 1: Return second") << 3 << 1 << int(Qt::Key_Return) << 0;
    QTest::newRow("three, default 1: Escape nothing") << 3 << 1 << int(Qt::Key_Escape) << int(kNoEffect);
    QTest::newRow("three, default 2: Return third") << 3 << 2 << int(Qt::Key_Return) << -1;
    QTest::newRow("three, default 0: Escape nothing") << 3 << 0 << int(Qt::Key_Escape) << int(kNoEffect);
}

void tst_QV_Message::keyEquivalents()
{
    QFETCH(int, buttonCount);
    QFETCH(int, defBtnType);
    QFETCH(int, key);
    QFETCH(int, expected);

    bool stayedOpen = false;
    onAlert([&](VynAlert* alert) {
        // The key may close the alert and destroy it; the guard then reads null, where the bare
        // pointer would dangle.
        QPointer<VynAlert> guard(alert);
        // Keys reach the focused control first, as typing does.
        QWidget* target = alert->focusWidget() ? alert->focusWidget() : alert;
        // Key_Enter is the key on the numeric pad, and Qt reports it with KeypadModifier, so the
        // event is sent the way a real key press arrives.
        const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), mods);
        // Still open means the key did nothing. The click is then needed to end the modal loop, or
        // showPanel would never return.
        if (guard && guard->isVisible()) {
            stayedOpen = true;
            click(alert, 0);
        }
    });
    const int result = QV_Message::showPanel(QStringLiteral("Confirm"), QString(), QStringLiteral("Keys"),
                                             QStringLiteral("OK"), buttonCount > 1 ? QStringLiteral("Cancel") : kNoKey,
                                             buttonCount > 2 ? QStringLiteral("Xyz_Other") : kNoKey, 1, defBtnType,
                                             true);
    if (expected == kNoEffect) {
        QVERIFY(stayedOpen);
        // This 1 comes from the fallback click on the first button, not from the key.
        QCOMPARE(result, 1);
    } else {
        QVERIFY(!stayedOpen);
        QCOMPARE(result, expected);
    }
}

// hasLocalizedMsg is a column of its own so that a row can tell "not given" from "given but
// empty"; the localized text alone would not show which one is meant.
void tst_QV_Message::texts_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<bool>("hasLocalizedMsg");
    QTest::addColumn<QString>("localizedMsg");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedMessage");

    QTest::newRow("nothing given: a space each") << kNoKey << kNoKey << false << QString() << " " << " ";
    QTest::newRow("localized message wins over the key")
        << "Confirm" << "Err_UnknownError" << true << "Shown as given" << "Confirm" << "Shown as given";
    // The given text must not pass through any formatting or rich text: %1, %d, %@ and the <b>
    // tags have to come out as typed.
    QTest::newRow("percent signs shown unchanged")
        << kNoKey << kNoKey << true << "100% of %1 pages, %d %@ <b>x</b>" << " " << "100% of %1 pages, %d %@ <b>x</b>";
    QTest::newRow("missing keys answer themselves")
        << "Xyz_NoSuchTitle" << "Xyz_NoSuchMessage" << false << QString() << "Xyz_NoSuchTitle" << "Xyz_NoSuchMessage";
    // The key Err_UnknownError is given as well, but a localized message wins even when it is
    // empty, so the expected message is empty and not the key's text.
    QTest::newRow("empty localized message is still given")
        << kNoKey << "Err_UnknownError" << true << "" << " " << "";
}

void tst_QV_Message::texts()
{
    QFETCH(QString, title);
    QFETCH(QString, msg);
    QFETCH(bool, hasLocalizedMsg);
    QFETCH(QString, localizedMsg);
    QFETCH(QString, expectedTitle);
    QFETCH(QString, expectedMessage);

    Seen seen;
    seeAndClose(&seen);
    QV_Message::showPanel(title, msg, hasLocalizedMsg ? localizedMsg : QString(), QStringLiteral("OK"), QString(),
                          QString(), 0, 0, true);
    // Checked first, because without an alert the other fields would just hold their initial
    // values and the comparisons below would mislead.
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, expectedTitle);
    QCOMPARE(seen.message, expectedMessage);
}

void tst_QV_Message::messageKeyIsLocalized()
{
    const QString key = QStringLiteral("Err_UnknownError");
    const QString text = VynLocalizedString(key);
    // A key that is missing from the bundle answers itself, so without this check the comparison
    // of the message below could succeed with nothing localized at all.
    QVERIFY2(text != key, "the bundle's strings lack the key");
    Seen seen;
    seeAndClose(&seen);
    QV_Message::showPanel(QStringLiteral("Error"), key, QString(), QStringLiteral("OK"), QString(), QString(), 2, 0,
                          true);
    QCOMPARE(seen.message, text);
    QCOMPARE(seen.title, VynLocalizedString(QStringLiteral("Error")));
}

void tst_QV_Message::alertKinds_data()
{
    QTest::addColumn<bool>("isUseQvAlert");
    QTest::newRow("skinned") << true;
    QTest::newRow("plain") << false;
}

// Checks the frame around one alert: a start notification before the loop, an end notification
// after it, and steps of DefaultMode held back in between. The recorder has to exist before
// showPanel so that it catches the start.
void tst_QV_Message::alertKinds()
{
    QFETCH(bool, isUseQvAlert);

    RunModalRecorder recorder;
    Seen seen;
    QList<bool> duringRun;
    bool modalDuringRun = false;
    std::atomic<bool> defaultStepRan{false};
    bool defaultStepHeld = false;
    onAlert([&](VynAlert* alert) {
        seen = look(alert);
        // Taken while the alert is open, so it must hold just the start, {true}; the end, false,
        // may follow only after the click.
        duringRun = recorder.starts();
        modalDuringRun = perform::isModalLoopOpen();
        // Due at once but limited to DefaultMode, so the modal loop must not run it. The next step
        // is queued for all modes and looks 100 ms later, which gives this one ample time to run
        // wrongly.
        perform::after(&kStepTag, 0, [&] { defaultStepRan = true; }, perform::DefaultMode);
        // alert is captured by value because it is a parameter of the outer step, which has
        // returned by the time this one runs.
        later(100, [&, alert] {
            defaultStepHeld = !defaultStepRan;
            click(alert, 0);
        });
    });
    QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("kind"), QStringLiteral("OK"), QString(),
                          QString(), 2, 0, isUseQvAlert);

    QCOMPARE(seen.isQvAlert, isUseQvAlert);
    QCOMPARE(duringRun, QList<bool>{true});
    QCOMPARE(recorder.starts(), (QList<bool>{true, false}));
    // The skinned alert posts itself as the notification's object, while the plain one is
    // announced in the name of the QV_Message class.
    const void* expectedObject = isUseQvAlert ? seen.alert : QV_Message::classObject();
    QCOMPARE(recorder.records[0].object, expectedObject);
    QCOMPARE(recorder.records[1].object, expectedObject);
    QVERIFY(modalDuringRun);
    QVERIFY(defaultStepHeld);
    // QTRY_VERIFY runs the event loop while it waits; with no alert open the held step must now
    // get its turn.
    QTRY_VERIFY(defaultStepRan);
}

// Calls QV_Message again from inside an open alert. Both inner calls must return at once without a
// second alert, and the starting values 99 and true are ones that a proper refusal overwrites.
void tst_QV_Message::refusesSecondAlertWhileOneIsOpen()
{
    RunModalRecorder recorder;
    int inner = 99;
    bool innerConfirmed = true;
    int alertsOpen = 0;
    bool displayed = false;
    bool acting = true;
    onAlert([&](VynAlert* alert) {
        // Should a second alert open after all, close it so that the test fails, not hangs.
        closeOthersWhile(alert, &acting);
        inner = QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("second"),
                                      QStringLiteral("OK"), QString(), QString(), 2, 0, true);
        innerConfirmed = QV_Message::showConfirmPanel(QStringLiteral("Xyz_Confirm"));
        alertsOpen = int(openAlerts().size());
        displayed = QV_Message::isDisplayedMessageNow();
        // Ends the closing chain. If it went on, it would also close the "again" alert further
        // down, which is not the one to keep, and spoil that answer.
        acting = false;
        click(alert, 0);
    });
    const int outer = QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("first"),
                                            QStringLiteral("OK"), QString(), QString(), 2, 0, true);
    QCOMPARE(outer, 1);
    // A refusal has its own result, kNotShown, where showConfirmPanel can only answer false, the
    // same as Cancel.
    QCOMPARE(inner, QV_Message::kNotShown);
    QVERIFY(!innerConfirmed);
    QCOMPARE(alertsOpen, 1);
    QVERIFY(displayed);
    // One pair only: the refused calls post no notification.
    QCOMPARE(recorder.starts(), (QList<bool>{true, false}));
    QVERIFY(!QV_Message::isDisplayedMessageNow());

    // Once it has closed, the next alert opens as usual.
    onAlert([](VynAlert* alert) { click(alert, 1); });
    QCOMPARE(QV_Message::showPanel(QStringLiteral("Confirm"), QString(), QStringLiteral("again"), QStringLiteral("OK"),
                                   QStringLiteral("Cancel"), QString(), 1, 0, true),
             0);
}

void tst_QV_Message::confirmPanel_data()
{
    QTest::addColumn<int>("action");  // a button index, or a key
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("OK") << 0 << true;
    QTest::newRow("Cancel") << 1 << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
}

void tst_QV_Message::confirmPanel()
{
    QFETCH(int, action);
    QFETCH(bool, confirmed);

    Seen seen;
    onAlert([&](VynAlert* alert) {
        seen = look(alert);
        // One column serves both kinds of action, as the key codes of Return and Escape are far
        // above the button indexes 0 and 1.
        if (action < 2)
            click(alert, action);
        else
            QTest::keyClick(alert, Qt::Key(action));
    });
    QCOMPARE(QV_Message::showConfirmPanel(QStringLiteral("Xyz_DeleteIt")), confirmed);
    QCOMPARE(seen.title, VynLocalizedString(QStringLiteral("Confirm")));
    QCOMPARE(seen.message, QStringLiteral("Xyz_DeleteIt"));
    QCOMPARE(seen.buttons, (QStringList{VynLocalizedString(QStringLiteral("OK")),
                                        VynLocalizedString(QStringLiteral("Cancel"))}));
    QCOMPARE(seen.style, int(VynAlert::InformationalAlertStyle));
}

void tst_QV_Message::handOverHeldUntilOpenAlertCloses_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("performShowPanel") << "performShowPanel";
    QTest::newRow("showPanel") << "showPanel";
    QTest::newRow("showErrorPanel") << "showErrorPanel";
}

// A worker thread asks for an alert while the main thread already shows one. The request must
// wait, not be refused, until the first alert has closed, and the worker must stay blocked for as
// long. The steps run in this order: open the first alert, start the worker, see its request
// queued, see it still held, close the first, then close the second.
void tst_QV_Message::handOverHeldUntilOpenAlertCloses()
{
    QFETCH(QString, entry);

    RunModalRecorder recorder;
    std::thread worker;
    std::atomic<bool> workerDone{false};
    // 99 stands for "no answer yet"; performShowPanel gives no result, so its row leaves the value
    // alone and does not compare it.
    std::atomic<int> workerResult{99};
    bool queuedWhileOpen = false;
    bool heldWhileOpen = false;
    Seen second;

    // Runs on the worker thread and captures this function's locals by reference, which is why the
    // thread is joined before they go.
    auto work = [&] {
        if (entry == QLatin1String("performShowPanel")) {
            QV_Message::performShowPanel(QV_Message::paramShowPanel(QStringLiteral("Error"), QString(),
                                                                    QStringLiteral("from the worker"),
                                                                    QStringLiteral("OK"), QString(), QString(), 2, 0,
                                                                    true));
        } else if (entry == QLatin1String("showPanel")) {
            workerResult = QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("from the worker"),
                                                 QStringLiteral("OK"), QString(), QString(), 2, 0, true);
        } else {
            workerResult = QV_Message::showErrorPanel(VynException(QStringLiteral("Err_FileWriteFailed"))) ? 1 : 0;
        }
        workerDone = true;
    };

    // Polls (inside the first alert's loop) until the worker's request waits on the main
    // thread, keeps it waiting a while longer, then closes the first alert.
    std::function<void(VynAlert*, int)> waitForRequest = [&](VynAlert* first, int tries) {
        // Up to 500 further tries of 10 ms, so about five seconds at least. When they run out the
        // test goes on, and queuedWhileOpen records false. The function object is captured by
        // reference to call itself again, so it has to outlive the chain.
        later(10, [&, first, tries] {
            // The hand-over is an untargeted main-thread step.
            if (perform::pendingCount(nullptr) == 0 && tries > 0) {
                waitForRequest(first, tries - 1);
                return;
            }
            queuedWhileOpen = perform::pendingCount(nullptr) > 0;
            // The extra 150 ms separate a request that is really held from one that has just
            // arrived and has not been handled yet.
            later(150, [&, first] {
                heldWhileOpen = openAlerts().size() == 1 && !workerDone && perform::pendingCount(nullptr) > 0;
                QPointer<VynAlert> firstGuard(first);
                // Queued before the first alert is clicked, so that something is waiting when the
                // second opens. firstGuard makes it pass over the first alert while that is still
                // visible; once the first is destroyed the guard is null and excludes nothing.
                onAlert([&](VynAlert* alert) {
                    second = look(alert);
                    click(alert, 0);
                }, firstGuard);
                click(first, 0);
            });
        });
    };
    // The worker starts from within the first alert's loop, so that alert is certain to be open
    // when the request is made.
    onAlert([&](VynAlert* first) {
        worker = std::thread(work);
        waitForRequest(first, 500);
    });

    const int firstResult = QV_Message::showPanel(QStringLiteral("Confirm"), QString(), QStringLiteral("first"),
                                                  QStringLiteral("OK"), QString(), QString(), 1, 0, true);
    QCOMPARE(firstResult, 1);
    // The wait has to run the event loop: the held request is carried out there, and the second
    // alert opens inside it. Calling join straight away would block the main thread while the
    // worker waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(workerDone, 10000);
    worker.join();

    QVERIFY(queuedWhileOpen);
    QVERIFY(heldWhileOpen);
    QVERIFY(second.shown);
    // The second alert started only after the first had ended.
    QCOMPARE(recorder.starts(), (QList<bool>{true, false, true, false}));
    if (entry == QLatin1String("showErrorPanel")) {
        QCOMPARE(second.message, VynLocalizedString(QStringLiteral("Err_FileWriteFailed")));
        // 0 stands for false, the answer of showErrorPanel for this error.
        QCOMPARE(int(workerResult), 0);
    } else {
        QCOMPARE(second.message, QStringLiteral("from the worker"));
        if (entry == QLatin1String("showPanel"))
            QCOMPARE(int(workerResult), 1);
    }
}

void tst_QV_Message::performShowPanelRequests()
{
    RunModalRecorder recorder;
    // Style 1, default button 1 and the plain alert are chosen to differ from the fallbacks 2, 0
    // and skinned, so that the later checks can tell a fallback from the given value.
    const QVariantList good = QV_Message::paramShowPanel(QString(), QStringLiteral("Xyz_Msg"), QString(),
                                                         QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), 1,
                                                         1, false);
    QCOMPARE(good.size(), 9);
    QVERIFY(!good[0].isValid());  // an absent text stays absent

    // Anything but nine elements is ignored.
    QV_Message::performShowPanel(good.mid(0, 8));
    QV_Message::performShowPanel(good + QVariantList{QVariant()});
    QV_Message::performShowPanel({});
    // No alert may have run: no step is queued at this point that could close one.
    QVERIFY(recorder.records.isEmpty());

    // Absent or wrongly typed numbers read as style 2, default button 0, skinned.
    QVariantList defaults = good;
    defaults[6] = QVariant();
    // A string, not an int: it must fall back to 0 and not be converted to 1. Escape shows the
    // difference, as it presses the second button with default 0 and does nothing with default 1.
    defaults[7] = QStringLiteral("1");
    defaults[8] = QVariant();
    Seen seen;
    bool escapeClosed = false;
    onAlert([&](VynAlert* alert) {
        seen = look(alert);
        QPointer<VynAlert> guard(alert);
        QTest::keyClick(alert, Qt::Key_Escape);  // default 0 of two buttons: Escape is the second
        escapeClosed = !guard || !guard->isVisible();
        if (!escapeClosed)
            click(alert, 1);
    });
    QV_Message::performShowPanel(defaults);
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral(" "));
    QCOMPARE(seen.message, QStringLiteral("Xyz_Msg"));
    // Style 2, the fallback for the missing element 6, is the critical one.
    QCOMPARE(seen.style, int(VynAlert::CriticalAlertStyle));
    QVERIFY(seen.isQvAlert);
    QVERIFY(escapeClosed);
    QCOMPARE(recorder.starts(), (QList<bool>{true, false}));
}

// No user info and an empty user info are different cases: for the plug-in and OCR errors the
// first shows nothing, while the second shows the message with 0 or an empty text filled in.
void tst_QV_Message::errorPanel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasUserInfo");
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");      // the whole message, when not empty
    QTest::addColumn<QString>("contains");  // else a part of it
    const QVariantMap none;

    QTest::newRow("known key") << "Err_FileWriteFailed" << false << none << true
                               << VynLocalizedString(QStringLiteral("Err_FileWriteFailed")) << QString();
    QTest::newRow("plug-in code formatted in")
        << "Err_NotPossibleContinue" << true << QVariantMap{{"ErrInfo_PluginErrCodeKey", 7}} << true << QString() << "7";
    QTest::newRow("plug-in code missing reads 0")
        << "Err_NotPossibleContinue" << true << QVariantMap{} << true << QString() << "0";
    QTest::newRow("plug-in error without user info shows nothing")
        << "Err_NotPossibleContinue" << false << none << false << QString() << QString();
    QTest::newRow("OCR language formatted in")
        << "Err_NotCreatePdfAFromOCRLang" << true << QVariantMap{{"ErrInfo_OCRLangSetting", "Xyzish"}} << true
        << QString() << "Xyzish";
    QTest::newRow("OCR language missing formats empty")
        << "Err_NotCreatePdfAFromOCRLang" << true << QVariantMap{} << true
        << VynLocalizedString(QStringLiteral("Err_NotCreatePdfAFromOCRLang")).arg(QString()) << QString();
    QTest::newRow("OCR error without user info shows nothing")
        << "Err_NotCreatePdfAFromOCRLang" << false << none << false << QString() << QString();
    // The folder and the cause come on lines of their own after the key's text; a cause
    // that is not one of ours is the system's words and stands as it is.
    const QString writeFailed = VynLocalizedString(QStringLiteral("Err_FileWriteFailed"));
    // The folder name contains %1 on purpose: it must be added after the formatting and come out
    // unchanged. The cause is a known key here and is replaced by its sentence.
    QTest::newRow("folder and cause added")
        << "Err_FileWriteFailed" << true
        << QVariantMap{{"ErrInfo_Folder", "/home/u/Scans %1"}, {"ErrInfo_Cause", "ErrCause_DiskFull"}} << true
        << writeFailed + "\n\nFolder: /home/u/Scans %1\nCause: the disk has no room left" << QString();
    QTest::newRow("folder alone")
        << "Err_NotFindSaveFPath" << true << QVariantMap{{"ErrInfo_Folder", "/gone"}} << true
        << VynLocalizedString(QStringLiteral("Err_NotFindSaveFPath")) + "\n\nFolder: /gone" << QString();
    QTest::newRow("cause in the system's words")
        << "Err_FileWriteFailed" << true << QVariantMap{{"ErrInfo_Cause", "Input/output error"}} << true
        << writeFailed + "\n\nCause: Input/output error" << QString();
    // The code is formatted into the key's text first, then the folder line is appended.
    QTest::newRow("plug-in code and folder")
        << "Err_NotPossibleContinue" << true
        << QVariantMap{{"ErrInfo_PluginErrCodeKey", 3}, {"ErrInfo_Folder", "/tmp/x"}} << true
        << VynLocalizedString(QStringLiteral("Err_NotPossibleContinue")).arg(3) + "\n\nFolder: /tmp/x" << QString();
    QTest::newRow("TIFF past 4 GB: the split that avoids it")
        << "Err_TIFFAddPage" << true << QVariantMap{{"ErrInfo_TIFFPagesPerFileKey", 163}} << true << QString()
        << "a new file every 163 pages";
    QTest::newRow("TIFF page not added for another reason")
        << "Err_TIFFAddPage" << false << none << true << VynLocalizedString(QStringLiteral("Err_TIFFAddPage"))
        << QString();
    QTest::newRow("only-throw shows nothing") << "NoErr_OnlyThrow" << false << none << false << QString() << QString();
    QTest::newRow("empty name shows nothing") << "" << false << none << false << QString() << QString();
    QTest::newRow("unknown name: unknown error")
        << "Xyz_SomethingElse" << false << none << true << VynLocalizedString(QStringLiteral("Err_UnknownError"))
        << QString();
}

void tst_QV_Message::errorPanel()
{
    QFETCH(QString, name);
    QFETCH(bool, hasUserInfo);
    QFETCH(QVariantMap, userInfo);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    QFETCH(QString, contains);

    RunModalRecorder recorder;
    Seen seen;
    seeAndClose(&seen);
    // The column hasUserInfo decides between no value at all and a map that may be empty.
    const bool result = QV_Message::showErrorPanel(name, hasUserInfo ? std::optional<QVariantMap>(userInfo)
                                                                     : std::nullopt);
    QVERIFY(!result);
    QCOMPARE(seen.shown, shown);
    // A silent error must leave no trace: no notification and no text for the progress window. The
    // step from seeAndClose has found nothing to close and is cancelled in cleanup.
    if (!shown) {
        QVERIFY(recorder.records.isEmpty());
        QVERIFY(mDelegate.procWinTexts.isEmpty());
        return;
    }
    if (!text.isEmpty())
        QCOMPARE(seen.message, text);
    if (!contains.isEmpty()) {
        QVERIFY2(seen.message.contains(contains), qPrintable(seen.message));
        // The placeholder must have been filled. This is checked only for the rows with a partial
        // text, since a folder name may rightly hold %1.
        QVERIFY2(!seen.message.contains(QLatin1String("%1")), qPrintable(seen.message));
    }
    QCOMPARE(seen.title, VynLocalizedString(QStringLiteral("Error")));
    QCOMPARE(seen.buttons, QStringList{VynLocalizedString(QStringLiteral("OK"))});
    QCOMPARE(seen.style, int(VynAlert::CriticalAlertStyle));
    QVERIFY(seen.isQvAlert);
    // Exactly one call, with an empty first text and then the same message as the alert showed.
    QCOMPARE(mDelegate.procWinTexts, (QList<QVariantList>{{QString(""), seen.message}}));
}

void tst_QV_Message::errorPanelFromExceptions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("textKey");  // empty: nothing shown
    QTest::addColumn<bool>("result");
    QTest::newRow("ErrorKey") << "vyn" << "Err_TooLongPath" << false;
    QTest::newRow("memory exhaustion answers true") << "bad_alloc" << "Err_MemFullError" << true;
    QTest::newRow("foreign exception") << "runtime_error" << "Err_UnknownError" << false;
    QTest::newRow("only-throw") << "onlythrow" << "" << false;
}

void tst_QV_Message::errorPanelFromExceptions()
{
    QFETCH(QString, kind);
    QFETCH(QString, textKey);
    QFETCH(bool, result);

    Seen seen;
    seeAndClose(&seen);
    // Starts as the opposite of the expected answer, so the comparison can succeed only if the
    // handler really ran and set it.
    bool answer = !result;
    try {
        if (kind == QLatin1String("vyn"))
            throw VynException(QStringLiteral("Err_TooLongPath"));
        if (kind == QLatin1String("bad_alloc"))
            throw std::bad_alloc();
        if (kind == QLatin1String("runtime_error"))
            throw std::runtime_error("boom");
        // Reached by the "onlythrow" row, the one kind that matches none of the tests above.
        throw VynException(QString::fromLatin1(VynException::kOnlyThrow));
    } catch (const std::exception& e) {
        // The exception arrives as a plain std::exception reference, so showErrorPanel has to find
        // out from the object itself which kind it is.
        answer = QV_Message::showErrorPanel(e);
    }
    QCOMPARE(answer, result);
    QCOMPARE(seen.shown, !textKey.isEmpty());
    if (seen.shown)
        QCOMPARE(seen.message, VynLocalizedString(textKey));
}

void tst_QV_Message::errorPanelKindFollowsSettingWindow_data()
{
    QTest::addColumn<int>("delegate");  // 0 none, 1 popover hidden, 2 popover visible
    QTest::addColumn<bool>("skinned");
    QTest::newRow("no application delegate") << 0 << true;
    QTest::newRow("setting popover hidden") << 1 << true;
    QTest::newRow("setting popover visible") << 2 << false;
}

// The error alert is skinned unless the delegate reports a visible setting window. Without a
// delegate it still opens, and no text is sent on.
void tst_QV_Message::errorPanelKindFollowsSettingWindow()
{
    QFETCH(int, delegate);
    QFETCH(bool, skinned);

    QvApplicationDelegate::setShared(delegate ? &mDelegate : nullptr);
    mDelegate.settingWindowVisible = delegate == 2;
    Seen seen;
    seeAndClose(&seen);
    QV_Message::showErrorPanel(QStringLiteral("Err_NotFoundFile"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.isQvAlert, skinned);
    QCOMPARE(mDelegate.procWinTexts.size(), delegate ? 1 : 0);
}

// An error raised while another alert is open cannot be shown, but its text must still go to the
// progress window.
void tst_QV_Message::refusedErrorStillReachesProgressWindow()
{
    bool innerResult = true;
    QList<QVariantList> procWinDuring;
    onAlert([&](VynAlert* alert) {
        innerResult = QV_Message::showErrorPanel(QStringLiteral("Err_FileCreateFailed"));
        // Copied while the first alert is still open, to prove that the text was sent during the
        // refused call and not after the alert closed.
        procWinDuring = mDelegate.procWinTexts;
        click(alert, 0);
    });
    QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("open"), QStringLiteral("OK"), QString(),
                          QString(), 2, 0, true);
    QVERIFY(!innerResult);
    const QString text = VynLocalizedString(QStringLiteral("Err_FileCreateFailed"));
    QCOMPARE(procWinDuring, (QList<QVariantList>{{QString(""), text}}));
}

void tst_QV_Message::knownErrorKeys_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    // Each key also serves as the name of its row, so a failure names the key at fault.
    for (const char* key : {"Err_NotFoundScannerDriver", "Err_NotLoadScannerDriver", "Err_NotUseScannerDriver",
                            "Err_DriverSetFault", "Err_NotQuitAppInScanning", "Err_NotQuitAppInProcessing",
                            "Err_NotGetSetting", "Err_NotSelectedInput", "Err_NotSelectedOutput",
                            "Err_NotAddNewSetting", "Err_NonSaveFilePath", "Err_NotFindSaveFPath",
                            "Err_NotCreateJpegFromAutoBW", "Err_NotCreateJpegFromFullAuto",
                            "Err_NotCreatePdfAFromOCRLang", "Err_NonFileNameForJobScan", "Err_TooLongPath",
                            "Err_RightOfAccessFile", "Err_NonFileName", "Err_NonFileNameOnlyNum",
                            "Err_InValidFileName", "Err_HeadCharDotFileName", "Err_TooLongFileName",
                            "Err_NotChoosableFolder", "Err_NotFoundFile", "Err_NotMakePath",
                            "Err_MakeFileNameFailed", "Err_ImportedFailed", "Err_FileCreateFailed",
                            "Err_FileWriteFailed", "Err_LoadModuleFailed", "Err_FileDecodeFailed", "Err_PDFInitFault",
                            "Err_PDFAlreadyOpen", "Err_PDFNotOpen", "Err_TIFFAddPage", "Err_JPEGNotCreate",
                            "Err_JPEGInvalidParam", "Err_UnableExecute", "Err_NotPossibleContinue",
                            "Err_MemFullError", "Err_UnknownError"})
        QTest::newRow(key) << QString::fromLatin1(key) << true;
    QTest::newRow("only-throw") << "NoErr_OnlyThrow" << false;
    QTest::newRow("empty") << "" << false;
    // The comparison is case-sensitive.
    QTest::newRow("other case") << "err_unknownerror" << false;
    // Keys of the user info also begin with "Err", so a test of that prefix alone would not do.
    QTest::newRow("info key") << "ErrInfo_PluginErrCodeKey" << false;
}

void tst_QV_Message::knownErrorKeys()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QCOMPARE(QV_Message::isVYNErr(name), known);
    // Every known key has its text in the bundle.
    if (known)
        QVERIFY2(VynLocalizedString(name) != name, qPrintable(name));
}

// Supplies main() with the application object that the alerts need as widgets. The .moc include
// below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_QV_Message)
#include "tst_QV_Message.moc"
