/*
 * Runs window-modal dialogs through QvWindow's static calls on real widgets and checks what the
 * parent and the dialog look like after each step. Beginning a dialog lays a shield child over its
 * parent and shows the dialog; ending it removes the dialog from the parent's list, and the shield
 * goes with the last one. Input is sent to the parent's native window, so a shield that fails to
 * cover a control lets the click or key through and a counter changes. Fades, hiding and close
 * blocks finish in the event loop, so the tests poll for them, and wait a fixed time where nothing
 * may happen.
 */
#include "AlertDriver.h"

#include "Bundle.h"
#include "QV_Message.h"
#include "QvWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

using namespace alertdriver;

namespace {

// A parent window with a button and a text field to aim input at.
struct ParentWindow : QvWindow {
    QPushButton* button;
    QLineEdit* field;
    // Counts the clicks that reach the button; a click the shield swallows leaves it unchanged.
    int clicks = 0;
    ParentWindow()
        : button(new QPushButton(QStringLiteral("press"), this))
        , field(new QLineEdit(this))
    {
        // Sizes are fixed so that tests can aim by coordinates: the button's centre is about (79,
        // 34), and (300, 250) hits neither control.
        resize(400, 300);
        button->setGeometry(20, 20, 120, 30);
        field->setGeometry(20, 80, 200, 30);
        button->setFocusPolicy(Qt::NoFocus);  // clicks leave the focus in the field
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
};

// Answers as a flat window, the kind whose opening fade stops at its base alpha instead of 1.0.
struct FlatWindow : QvWindow {
    bool isFlatWindow() const override { return true; }
};

// The override only counts the requests to resign, so a test can tell one request from none while
// the popover stays as it is.
struct PopoverWindow : QvWindow {
    int resigned = 0;
    bool isPopoverWindow() const override { return true; }
    void resignKeyWindow() override { ++resigned; }
};

// The dialog comes back hidden. Without an owner it belongs to the caller, who has to delete it or
// hand it to a unique_ptr.
QWidget* makeDialog(QWidget* owner = nullptr)
{
    auto* dialog = new QvWindow(owner, Qt::Dialog);
    dialog->resize(200, 120);
    return dialog;
}

// Goes through the QWindow so that Qt itself looks up the child under pos. Aiming at the button
// widget would bypass the shield and prove nothing. The window must have been shown before,
// because windowHandle() is null until the native window exists.
void clickAt(QWidget* window, QPoint pos)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

// Visible children that cover the whole window: the shields.
int shieldChildren(QWidget* window)
{
    int n = 0;
    // Only direct children count, and their geometry is in the window's coordinates, so it can be
    // compared with rect(). A shield that is already hidden is left out.
    for (QObject* child : window->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible() && w->geometry() == window->rect())
            ++n;
    return n;
}

}  // namespace

// Qt Test calls the private slots by itself: initTestCase once at the start, cleanup after each
// test run, and a slot ending in _data before its namesake to supply the rows.
class tst_QvWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void shieldCoversParentAndSwallowsInput();
    void dialogsShareOneShield();
    void endWithoutOrderOutLeavesDialogOnScreen();
    void closeBlockRunsOnceAfterFadeOut();
    void closeBlockOfUnanimatedBeginNeverRuns();
    void closeBlockOfDestroyedWindowIsDropped();
    void flatWindowFadesToBaseAlpha();
    void fadeEndRunsInsideModalLoop();
    void reopenRightAfterCloseKeepsDialog();
    void destroyedDialogUnlocksParent();
    void parentDestroyedWithItsDialogOpen();
    void popoverKeptOpenWhileItsDialogRuns_data();
    void popoverKeptOpenWhileItsDialogRuns();
    void shieldClickAsksPopoverToResign_data();
    void shieldClickAsksPopoverToResign();
    void shieldedParentHandsKeyToDialog();
    void beginWithoutParent();
    void opacityOnlyWhereItShows_data();
    void opacityOnlyWhereItShows();
};

void tst_QvWindow::opacityOnlyWhereItShows_data()
{
    // Only xcb appears with both compositor values. The other rows pass false, and of those only
    // offscreen is still expected to count as supported.
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("compositor");
    QTest::addColumn<bool>("supported");
    QTest::newRow("X11 with a compositor") << QStringLiteral("xcb") << true << true;
    QTest::newRow("X11 without") << QStringLiteral("xcb") << false << false;
    QTest::newRow("Wayland ignores window opacity") << QStringLiteral("wayland") << false << false;
    QTest::newRow("Wayland on EGL") << QStringLiteral("wayland-egl") << false << false;
    QTest::newRow("offscreen keeps the timings") << QStringLiteral("offscreen") << false << true;
    QTest::newRow("another plug-in") << QStringLiteral("vnc") << false << false;
}

void tst_QvWindow::opacityOnlyWhereItShows()
{
    QFETCH(QString, platform);
    QFETCH(bool, compositor);
    QFETCH(bool, supported);
    // Both facts are passed as arguments, so the answer for platforms other than the running one
    // can be checked without a window.
    QCOMPARE(QvWindow::isWindowOpacitySupported(platform, compositor), supported);
}

void tst_QvWindow::initTestCase()
{
    quietOffscreenPlatform();
    // VYN_TEST_BUNDLE has to expand to a string literal, because QStringLiteral glues a prefix
    // onto it.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

void tst_QvWindow::cleanup()
{
    // A driver step still pending would otherwise fire in the next test. The check after it fails
    // the test that left an alert open.
    perform::cancelPrevious(&kStepTag);
    QVERIFY(openAlerts().isEmpty());
}

void tst_QvWindow::shieldCoversParentAndSwallowsInput()
{
    ParentWindow parent;
    parent.show();
    // Keys go to the focus widget only once the window is active, so the test waits for that
    // before typing.
    QVERIFY(QTest::qWaitForWindowActive(&parent));
    parent.field->setFocus();
    const QPoint onButton = parent.button->geometry().center();

    // This baseline shows that the click and the key do reach their targets, so unchanged values
    // later mean blocked input and not a bad aim. The button takes no focus, so 'a' still lands in
    // the field after the click.
    clickAt(&parent, onButton);
    QTest::keyClick(parent.windowHandle(), 'a');
    QCOMPARE(parent.clicks, 1);
    QCOMPARE(parent.field->text(), QStringLiteral("a"));

    // Declared after the parent, so the dialog is destroyed before the window it is modal to.
    std::unique_ptr<QWidget> dialog(makeDialog());
    QvWindow::beginModalWindow(dialog.get(), &parent, false);
    QWidget* shield = QvWindow::shieldWindow(&parent);
    QVERIFY(shield);
    QCOMPARE(shield->geometry(), parent.rect());
    QVERIFY(shield->isVisible());
    // childAt() answers with the topmost visible child, so the shield must be stacked above the
    // button and not merely exist.
    QCOMPARE(parent.childAt(onButton), shield);
    QCOMPARE(parent.modalWindows(), QList<QWidget*>{dialog.get()});
    QCOMPARE(QvWindow::behindWindow(dialog.get()), &parent);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowHandle()->transientParent(), parent.windowHandle());

    // Typed before any click, which would focus the shield by itself.
    QTest::keyClick(parent.windowHandle(), 'b');
    // Tab could carry the focus from the shield to a control beneath it. The 'c' typed next would
    // then show up in the field.
    QTest::keyClick(parent.windowHandle(), Qt::Key_Tab);
    QTest::keyClick(parent.windowHandle(), 'c');
    clickAt(&parent, onButton);
    QCOMPARE(parent.clicks, 1);
    QCOMPARE(parent.field->text(), QStringLiteral("a"));

    // The shield follows the window's size.
    parent.resize(520, 410);
    QTRY_COMPARE(shield->geometry(), parent.rect());
    // The point lies outside the old 400 by 300 area, so only a shield that has grown to 520 by
    // 410 can be found there.
    QCOMPARE(parent.childAt(QPoint(500, 400)), shield);

    // The lookup must answer null as soon as the dialog has ended, while the widget may live until
    // the event loop runs. The guard shows its deletion without leaving a dangling pointer.
    QPointer<QWidget> shieldGuard(shield);
    QvWindow::endModalWindow(dialog.get(), false);
    QVERIFY(!QvWindow::shieldWindow(&parent));
    QTRY_VERIFY(!shieldGuard);
    clickAt(&parent, onButton);
    // Nothing sets the focus again here, so the field must have got it back from the shield. The
    // text \"ad\" also shows that 'b' and 'c' were dropped and not held back for later.
    QTest::keyClick(parent.windowHandle(), 'd');
    QCOMPARE(parent.clicks, 2);
    QCOMPARE(parent.field->text(), QStringLiteral("ad"));
}

// The shield lasts as long as the parent's list of dialogs is not empty: two begins give one
// shield, the first end keeps the same widget, the second removes it.
void tst_QvWindow::dialogsShareOneShield()
{
    ParentWindow parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    std::unique_ptr<QWidget> first(makeDialog()), second(makeDialog());

    QvWindow::beginModalWindow(first.get(), &parent, false);
    QWidget* shield = QvWindow::shieldWindow(&parent);
    QvWindow::beginModalWindow(second.get(), &parent, false);
    QCOMPARE(QvWindow::shieldWindow(&parent), shield);
    QCOMPARE(shieldChildren(&parent), 1);
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    QCOMPARE(parent.modalWindows(), (QList<QWidget*>{first.get(), second.get()}));
    QCOMPARE(QvWindow::behindWindow(second.get()), &parent);

    QvWindow::endModalWindow(first.get(), false);
    QCOMPARE(QvWindow::shieldWindow(&parent), shield);
    QCOMPARE(parent.modalWindows(), QList<QWidget*>{second.get()});
    QVERIFY(!QvWindow::behindWindow(first.get()));
    clickAt(&parent, parent.button->geometry().center());
    QCOMPARE(parent.clicks, 0);

    QvWindow::endModalWindow(second.get(), false);
    QVERIFY(!QvWindow::shieldWindow(&parent));
    QVERIFY(parent.modalWindows().isEmpty());
    clickAt(&parent, parent.button->geometry().center());
    QCOMPARE(parent.clicks, 1);
}

void tst_QvWindow::endWithoutOrderOutLeavesDialogOnScreen()
{
    ParentWindow parent;
    parent.show();
    std::unique_ptr<QWidget> dialog(makeDialog());
    QvWindow::beginModalWindow(dialog.get(), &parent, false);
    // False means no order-out: the parent is released and the transient link cut, but the dialog
    // is left for the caller to hide. The wait that follows gives a wrongly queued hide time to
    // show itself.
    QvWindow::endModalWindow(dialog.get(), false);
    QTest::qWait(50);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->windowHandle()->transientParent());
    QVERIFY(!QvWindow::shieldWindow(&parent));
}

void tst_QvWindow::closeBlockRunsOnceAfterFadeOut()
{
    ParentWindow parent;
    parent.show();
    std::unique_ptr<QWidget> dialog(makeDialog());
    int runs = 0;
    QvWindow::beginModalWindow(dialog.get(), &parent, true, QRect(), [&] { ++runs; });
    QVERIFY(dialog->isVisible());
    // The dialog counts as visible from the start of the fade, so the end of the fade is read from
    // the opacity.
    QTRY_COMPARE(dialog->windowOpacity(), 1.0);
    QCOMPARE(runs, 0);

    QvWindow::endModalWindow(dialog.get());
    QVERIFY(!QvWindow::shieldWindow(&parent));
    QCOMPARE(runs, 0);  // only after the fade's end handling
    QTRY_COMPARE(runs, 1);
    QVERIFY(!dialog->isVisible());
    // The opacity is put back to 1.0 once the window is hidden, so a later opening without a fade
    // does not show a transparent window.
    QCOMPARE(dialog->windowOpacity(), 1.0);

    // Closing again finds no block.
    QvWindow::endCloseWindow(dialog.get());
    QTest::qWait(100);
    QCOMPARE(runs, 1);
}

void tst_QvWindow::closeBlockOfUnanimatedBeginNeverRuns()
{
    ParentWindow parent;
    parent.show();
    std::unique_ptr<QWidget> dialog(makeDialog());
    int runs = 0;
    QvWindow::beginModalWindow(dialog.get(), &parent, false, QRect(), [&] { ++runs; });
    // The end is animated, the begin was not, and the begin decides: its block is dropped even
    // though the dialog fades out. The extra wait after hiding catches a late call.
    QvWindow::endModalWindow(dialog.get());
    QTRY_VERIFY(!dialog->isVisible());
    QTest::qWait(100);
    QCOMPARE(runs, 0);
}

void tst_QvWindow::closeBlockOfDestroyedWindowIsDropped()
{
    ParentWindow parent;
    parent.show();
    QWidget* dialog = makeDialog();
    int runs = 0;
    QvWindow::beginModalWindow(dialog, &parent, true, QRect(), [&] { ++runs; });
    QvWindow::endModalWindow(dialog);
    // Deleted while its close is still under way, so the end handling must neither touch the
    // window nor run its block. A raw pointer is used to allow this.
    delete dialog;
    QTest::qWait(150);
    QCOMPARE(runs, 0);
}

void tst_QvWindow::flatWindowFadesToBaseAlpha()
{
    FlatWindow window;
    window.resize(200, 100);
    window.setBaseAlpha(0.9);
    QvWindow::beginOpenWindow(&window, true);
    QVERIFY(window.isVisible());
    // QWidget keeps the opacity in steps of 1/255, so 0.9 reads back as about 0.898 and an exact
    // comparison would fail.
    QTRY_VERIFY(qAbs(window.windowOpacity() - 0.9) < 0.01);

    QvWindow::endCloseWindow(&window);
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(window.windowOpacity(), 1.0);

    // A window that is no flat window ends at full opacity.
    QvWindow plain;
    plain.setBaseAlpha(0.5);
    QvWindow::beginOpenWindow(&plain, true);
    // The value is read once after this wait, without polling, so the opening has to be finished
    // within 50 ms.
    QTest::qWait(50);
    QCOMPARE(plain.windowOpacity(), 1.0);
}

void tst_QvWindow::fadeEndRunsInsideModalLoop()
{
    ParentWindow parent;
    parent.show();
    std::unique_ptr<QWidget> dialog(makeDialog());
    int runs = 0;
    QvWindow::beginModalWindow(dialog.get(), &parent, true, QRect(), [&] { ++runs; });

    // The dialog ends while an alert's modal loop runs; its end handling and block still run.
    bool hiddenInLoop = false;
    // The -1 stands for \"never recorded\", so a step that did not run cannot pass for a block
    // that ran zero times.
    int runsInLoop = -1;
    onAlert([&](VynAlert* alert) {
        QvWindow::endModalWindow(dialog.get());
        // The alert pointer is copied because the handler's parameter is gone when this step runs.
        // The locals can be held by reference, since showPanel() returns only after the click
        // below.
        later(100, [&, alert] {
            // Both values are taken before the click ends the modal loop; read after showPanel(),
            // they could not tell whether the work was done inside it.
            hiddenInLoop = !dialog->isVisible();
            runsInLoop = runs;
            click(alert, 0);
        });
    });
    QV_Message::showPanel(QStringLiteral("Error"), QString(), QStringLiteral("over the dialog"), QStringLiteral("OK"),
                          QString(), QString(), 2, 0, true);
    QVERIFY(hiddenInLoop);
    QCOMPARE(runsInLoop, 1);
}

void tst_QvWindow::reopenRightAfterCloseKeepsDialog()
{
    ParentWindow parent;
    parent.show();
    std::unique_ptr<QWidget> dialog(makeDialog());
    int firstRuns = 0, secondRuns = 0;
    QvWindow::beginModalWindow(dialog.get(), &parent, true, QRect(), [&] { ++firstRuns; });
    QvWindow::endModalWindow(dialog.get());
    // Opened again before the close's end handling ran.
    QvWindow::beginModalWindow(dialog.get(), &parent, true, QRect(), [&] { ++secondRuns; });
    // The first close still owes its block a run, but its end handling must not hide the dialog
    // that is open again, nor use up the second block. The wait below gives either mistake time to
    // appear.
    QTRY_COMPARE(firstRuns, 1);
    QTest::qWait(100);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowOpacity(), 1.0);
    QCOMPARE(secondRuns, 0);
    QVERIFY(QvWindow::shieldWindow(&parent));

    QvWindow::endModalWindow(dialog.get());
    QTRY_COMPARE(secondRuns, 1);
    QCOMPARE(firstRuns, 1);
    QVERIFY(!dialog->isVisible());
}

void tst_QvWindow::destroyedDialogUnlocksParent()
{
    ParentWindow parent;
    parent.show();
    QWidget* dialog = makeDialog();
    QvWindow::beginModalWindow(dialog, &parent, false);
    QVERIFY(QvWindow::shieldWindow(&parent));
    // No end call comes first. The checks follow without running the event loop, so the
    // destruction itself has to release the parent.
    delete dialog;
    QVERIFY(parent.modalWindows().isEmpty());
    QVERIFY(!QvWindow::shieldWindow(&parent));
    clickAt(&parent, parent.button->geometry().center());
    QCOMPARE(parent.clicks, 1);
}

// The dialog a window owns goes with it, after the window's own part is gone: nothing of
// that part may be called then.
void tst_QvWindow::parentDestroyedWithItsDialogOpen()
{
    auto* parent = new ParentWindow;
    parent->show();
    QPointer<QWidget> dialog = makeDialog();
    // The flags are passed again because setParent() with the parent alone would turn the dialog
    // into an embedded child widget.
    dialog->setParent(parent, dialog->windowFlags());
    QvWindow::beginModalWindow(dialog, parent, false);
    QVERIFY(QvWindow::shieldWindow(parent));
    delete parent;
    QVERIFY(!dialog);
}

void tst_QvWindow::popoverKeptOpenWhileItsDialogRuns_data()
{
    QTest::addColumn<int>("ending");  // 0 end with order-out, 1 end without, 2 destroyed
    QTest::newRow("ended and ordered out") << 0;
    QTest::newRow("ended, left for the caller") << 1;
    QTest::newRow("destroyed without an end") << 2;
}

void tst_QvWindow::popoverKeptOpenWhileItsDialogRuns()
{
    QFETCH(int, ending);
    PopoverWindow popover;
    popover.resize(300, 200);
    popover.show();
    // Set to true first, so the false read after the two begins can only come from them.
    popover.setIsValidClose(true);
    std::unique_ptr<QWidget> first(makeDialog());
    std::unique_ptr<QWidget> second(makeDialog());

    QvWindow::beginModalWindow(first.get(), &popover, false);
    QvWindow::beginModalWindow(second.get(), &popover, false);
    QVERIFY(!popover.isValidClose());
    // The hold lasts for as long as any dialog is open, so ending one of two must not release it.
    QvWindow::endModalWindow(first.get(), true);
    QVERIFY(!popover.isValidClose());  // still held by the second dialog

    switch (ending) {
    case 0: QvWindow::endModalWindow(second.get(), true); break;
    case 1: QvWindow::endModalWindow(second.get(), false); break;
    default: second.reset(); break;
    }
    // However its last dialog ends, the popover may close again.
    QVERIFY(popover.isValidClose());
}

void tst_QvWindow::shieldClickAsksPopoverToResign_data()
{
    QTest::addColumn<bool>("isValidClose");
    QTest::addColumn<int>("resigned");
    QTest::newRow("may close") << true << 1;
    QTest::newRow("may not close") << false << 0;
}

void tst_QvWindow::shieldClickAsksPopoverToResign()
{
    QFETCH(bool, isValidClose);
    QFETCH(int, resigned);

    ParentWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    PopoverWindow popover;
    popover.resize(200, 150);
    // Here the popover is itself the modal window and main is the shielded parent.
    QvWindow::beginModalWindow(&popover, &main, false);
    // Set after the begin, so this is the value the shield finds when it is clicked.
    popover.setIsValidClose(isValidClose);
    clickAt(&main, QPoint(300, 250));
    QCOMPARE(popover.resigned, resigned);
    QCOMPARE(main.clicks, 0);
    QvWindow::endModalWindow(&popover, false);
}

void tst_QvWindow::shieldedParentHandsKeyToDialog()
{
    ParentWindow parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowActive(&parent));
    std::unique_ptr<QWidget> dialog(makeDialog());
    QvWindow::beginModalWindow(dialog.get(), &parent, false);
    QTRY_COMPARE(QApplication::activeWindow(), dialog.get());

    parent.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), dialog.get());
    // The check above could pass before the parent's activation has even arrived, so the active
    // window is read again after a pause.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), dialog.get());

    QvWindow::endModalWindow(dialog.get(), false);
    parent.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &parent);
}

void tst_QvWindow::beginWithoutParent()
{
    std::unique_ptr<QWidget> dialog(makeDialog());
    QvWindow::beginModalWindow(dialog.get(), nullptr, false);
    QVERIFY(dialog->isVisible());
    QVERIFY(!QvWindow::behindWindow(dialog.get()));
    // Ending a dialog no window holds only fades it out.
    QvWindow::endModalWindow(dialog.get());
    QTRY_VERIFY(!dialog->isVisible());
}

// The Q_OBJECT class is declared in a source and not in a header, so moc's output has to be
// included after it.
QTEST_MAIN(tst_QvWindow)
#include "tst_QvWindow.moc"
