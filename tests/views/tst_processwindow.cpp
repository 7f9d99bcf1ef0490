/*
 * Runs the progress window against a real main window and checks what its callers rely on: tagged
 * controls that keep their places, opening and closing as a modal window, texts handed over from
 * other threads, the cancel action and the spinner. init() builds a fresh pair of windows and
 * installs a query that reads mState, so a test decides which texts are accepted by changing that
 * number. Steps handed over from a worker run only when the main event loop turns, so the tests
 * wait with the QTRY_ macros before comparing.
 */
#include "ViewsFixture.h"

#include "Perform.h"
#include "PlistValue.h"
#include "ProcessWindow.h"
#include "QvAnimationImageView.h"
#include "QvButton.h"
#include "QvFlatWindowContentView.h"
#include "QvStaticTextField.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace viewsfixture;

class tst_ProcessWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsCarryTheirTags();
    void controlsKeepTheirPlacesWhenShown();
    void openingTwiceOpensOneModalWindow();
    void closingAClosedWindowDoesNothing();
    void opensAtTheBottomRightOfTheScreen();
    void textsFromAWorkerThread();
    void textsOutsideTheWorkingStatesAreDropped_data();
    void textsOutsideTheWorkingStatesAreDropped();
    void handedOverArrays_data();
    void handedOverArrays();
    void cancelButtonCallsTheAction();
    void spinnerTurnsWhileOpen();

private:
    // Declared before mProc: members are destroyed in reverse order, so the progress window goes
    // first here too.
    std::unique_ptr<QvWindow> mMain;
    std::unique_ptr<ProcessWindow> mProc;
    // Read by the state query whenever it is called. 101 lies between the accepted 100 and 104, so
    // texts pass unless a test changes it.
    int mState = 101;
};

void tst_ProcessWindow::initTestCase()
{
    useBuiltBundle();
}

// Runs before each test function and each data row, so no text, action or open window carries
// over.
void tst_ProcessWindow::init()
{
    mMain = std::make_unique<QvWindow>();
    mMain->resize(640, 480);
    mMain->show();
    mProc = std::make_unique<ProcessWindow>();
    mProc->setMainWindow(mMain.get());
    mState = 101;
    // The lambda captures this and reads mState when it is called, so a later assignment counts
    // without installing the query again.
    mProc->setAppStateQuery([this] { return mState; });
}

void tst_ProcessWindow::cleanup()
{
    // The progress window was given a raw pointer to the main window, so it has to go before that
    // window does.
    mProc.reset();
    mMain.reset();
}

void tst_ProcessWindow::controlsCarryTheirTags()
{
    // The lookup by tag and the accessor must give the same object; two swapped tags would fail
    // here although both controls exist.
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(mProc.get(), 6000), mProc->stateTextField());
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(mProc.get(), 6001), mProc->infoTextField());
    QCOMPARE(VynUtilsMethod::itemInViewFromTag(mProc.get(), 6002), mProc->cancelButton());
}

void tst_ProcessWindow::controlsKeepTheirPlacesWhenShown()
{
    const QList<QWidget*> controls{mProc->stateTextField(), mProc->infoTextField(), mProc->cancelButton(),
                                   mProc->animationImageView()};
    QList<QRect> before;
    for (QWidget* control : controls)
        before << control->geometry();
    // Confirms the starting layout: the state text begins to the right of the spinner, so a label
    // that slid to x = 0 could not match its old place.
    QVERIFY(mProc->stateTextField()->x() > mProc->animationImageView()->geometry().right());

    // The first show hands the content view its size as a resize, which the kit's labels
    // answer by laying themselves out from x = 0.
    mProc->startProcWindow();
    // Geometry read before the window is exposed could match merely because the resize had not
    // arrived yet.
    QVERIFY(QTest::qWaitForWindowExposed(mProc.get()));
    QList<QRect> after;
    for (QWidget* control : controls)
        after << control->geometry();
    QCOMPARE(after, before);
    for (QWidget* control : controls)
        QVERIFY(mProc->contentView()->rect().contains(control->geometry()));
}

void tst_ProcessWindow::openingTwiceOpensOneModalWindow()
{
    mProc->startProcWindow();
    mProc->startProcWindow();
    QVERIFY(mProc->isShowProcWindow());
    // The comparison is with the whole list, so a second entry added by the second call would
    // fail.
    QCOMPARE(mMain->modalWindows(), QList<QWidget*>{mProc.get()});
    QVERIFY(QvWindow::shieldWindow(mMain.get()));
    QVERIFY(mProc->isVisible());
    // One step is about 0.004, so the rounding stays inside the 0.01 allowed, where an exact
    // comparison could fail.
    QVERIFY(qAbs(mProc->windowOpacity() - ProcessWindow::kBaseAlpha) < 0.01);  // kept in 1/255 steps

    // A single close undoes both openings: they are not counted.
    mProc->endProcWindow();
    QVERIFY(!mProc->isShowProcWindow());
    QVERIFY(mMain->modalWindows().isEmpty());
    QVERIFY(!QvWindow::shieldWindow(mMain.get()));
    // The flag, the modal list and the shield must change within the call; the window itself may
    // leave the screen a little later.
    QTRY_VERIFY(!mProc->isVisible());
}

void tst_ProcessWindow::closingAClosedWindowDoesNothing()
{
    mProc->endProcWindow();
    QVERIFY(!mProc->isShowProcWindow());
    QVERIFY(!mProc->isVisible());
    QVERIFY(!QvWindow::shieldWindow(mMain.get()));

    // Open, close, close again: the second close leaves the window closed and the main
    // window free.
    mProc->startProcWindow();
    mProc->endProcWindow();
    mProc->endProcWindow();
    QVERIFY(!QvWindow::shieldWindow(mMain.get()));
    // The surplus closes are not held against the next opening, which must again register exactly
    // one modal window.
    mProc->startProcWindow();
    QCOMPARE(mMain->modalWindows().size(), 1);
}

void tst_ProcessWindow::opensAtTheBottomRightOfTheScreen()
{
    mProc->startProcWindow();
    QScreen* screen = mProc->screen();
    QVERIFY(screen);
    const QRect visible = screen->availableGeometry();
    const QRect frame = mProc->frameGeometry();
    // The gap is measured between the last pixel columns, with the window frame included: 1919 for
    // the screen and 1916 for the frame give 1919 - 1916 - 3 = 0. One pixel either way is allowed.
    QVERIFY2(qAbs(visible.right() - frame.right() - 3) <= 1, qPrintable(QStringLiteral("%1 %2").arg(visible.right()).arg(frame.right())));
    QVERIFY2(qAbs(visible.bottom() - frame.bottom() - 3) <= 1, qPrintable(QStringLiteral("%1 %2").arg(visible.bottom()).arg(frame.bottom())));
}

void tst_ProcessWindow::textsFromAWorkerThread()
{
    mProc->startProcWindow();
    // Not waited for: the worker goes on at once.
    std::thread worker([this] {
        mProc->setStateInfoStrForProcWinForPfm({QStringLiteral("Saving page 2 of 5"), QStringLiteral("file.pdf")});
    });
    // Joining before the event loop turns proves that the call does not wait for the main thread;
    // if it did, both threads would stand still here.
    worker.join();
    QTRY_COMPARE(mProc->stateText(), QStringLiteral("Saving page 2 of 5"));
    // Both texts belong to one step, so once the state text has arrived the info needs no wait of
    // its own.
    QCOMPARE(mProc->infoText(), QStringLiteral("file.pdf"));

    // Waited for: when the call returns the text is in the window.
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        // The second element is a number, not a string, so it leaves "file.pdf" in place.
        mProc->setStateInfoStrForProcWinForPfm({QStringLiteral("Saving page 3 of 5"), 0}, true);
        returned = true;
    });
    // The event loop must turn before the join: the worker is waiting for a step that runs on this
    // thread, and joining first would block both.
    QTRY_VERIFY(returned.load());
    waiting.join();
    QCOMPARE(mProc->stateText(), QStringLiteral("Saving page 3 of 5"));
    QCOMPARE(mProc->infoText(), QStringLiteral("file.pdf"));
}

void tst_ProcessWindow::textsOutsideTheWorkingStatesAreDropped_data()
{
    // The rows sit on the edges of the accepted ranges: 100 and 104 are in while 99 and 105 are
    // out, and 205 is in while 206 is out.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("taken");
    QTest::newRow("0 main screen") << 0 << false;
    QTest::newRow("99") << 99 << false;
    QTest::newRow("100") << 100 << true;
    QTest::newRow("104") << 104 << true;
    QTest::newRow("105") << 105 << false;
    QTest::newRow("200") << 200 << true;
    QTest::newRow("205") << 205 << true;
    QTest::newRow("206") << 206 << false;
}

void tst_ProcessWindow::textsOutsideTheWorkingStatesAreDropped()
{
    QFETCH(int, state);
    QFETCH(bool, taken);
    mProc->stateTextField()->setText(QStringLiteral("before"));
    // Handed over while scanning, run after the state changed: the state when it runs counts.
    std::thread worker([this] { mProc->setStateInfoStrForProcWinForPfm({QStringLiteral("late"), QStringLiteral("late")}); });
    worker.join();
    // Changed after the worker has ended and before the step runs. A check made at hand-over would
    // have seen 101 and let "late" through in every row.
    mState = state;
    // A dropped text leaves nothing visible to wait for, so the test waits for the queue to empty
    // instead.
    QTRY_COMPARE(perform::pendingCount(nullptr), 0);  // the handed-over step has run
    QCOMPARE(mProc->stateText(), taken ? QStringLiteral("late") : QStringLiteral("before"));
    QCOMPARE(mProc->infoText(), taken ? QStringLiteral("late") : QString());
}

void tst_ProcessWindow::handedOverArrays_data()
{
    QTest::addColumn<QVariantList>("texts");
    QTest::addColumn<QString>("expState");
    QTest::addColumn<QString>("expInfo");
    // The starting texts that handedOverArrays() puts into the two fields; a row expecting s or i
    // expects that field untouched.
    const QString s = QStringLiteral("state"), i = QStringLiteral("info");
    QTest::newRow("two strings") << QVariantList{QStringLiteral("S"), QStringLiteral("I")} << QStringLiteral("S") << QStringLiteral("I");
    QTest::newRow("a number leaves the state") << QVariantList{plist::intValue(3), QStringLiteral("I")} << s << QStringLiteral("I");
    QTest::newRow("an empty variant leaves the info") << QVariantList{QStringLiteral("S"), QVariant()} << QStringLiteral("S") << i;
    QTest::newRow("an empty string empties") << QVariantList{QString(QLatin1String("")), QStringLiteral("I")} << QString() << QStringLiteral("I");
    QTest::newRow("one element does nothing") << QVariantList{QStringLiteral("S")} << s << i;
    QTest::newRow("three elements do nothing") << QVariantList{QStringLiteral("S"), QStringLiteral("I"), QStringLiteral("X")} << s << i;
}

void tst_ProcessWindow::handedOverArrays()
{
    QFETCH(QVariantList, texts);
    QFETCH(QString, expState);
    QFETCH(QString, expInfo);
    mProc->stateTextField()->setText(QStringLiteral("state"));
    mProc->infoTextField()->setText(QStringLiteral("info"));
    // Called on the main thread and compared without a wait, so the texts must be in place when
    // the call returns.
    mProc->setStateInfoStrForProcWinForPfm(texts);
    QCOMPARE(mProc->stateText(), expState);
    QCOMPARE(mProc->infoText(), expInfo);
}

void tst_ProcessWindow::cancelButtonCallsTheAction()
{
    QObject* sender = nullptr;
    int calls = 0;
    // The action captures locals by reference, so it may fire only while this function is running.
    mProc->setCancelAction([&](QObject* s) {
        sender = s;
        ++calls;
    });
    mProc->startProcWindow();
    QTest::mouseClick(mProc->cancelButton(), Qt::LeftButton);
    QCOMPARE(calls, 1);
    QCOMPARE(sender, mProc->cancelButton());
    QCOMPARE(VynUtilsMethod::viewTag(sender), 6002);
}

void tst_ProcessWindow::spinnerTurnsWhileOpen()
{
    QvAnimationImageView* spinner = mProc->animationImageView();
    QVERIFY(!spinner->isAnimating());
    mProc->startProcWindow();
    QTRY_VERIFY(spinner->isAnimating());
    // The spinner's twelve frames, a tenth of a second each.
    QCOMPARE(spinner->frameCount(), 12);
    QCOMPARE(spinner->duration(), 0.1);
    // Any of the twelve frames may be showing by now, so the test asks only that the frame
    // changes.
    const int first = spinner->currentFrame();
    QTRY_VERIFY(spinner->currentFrame() != first);
    mProc->endProcWindow();
    QTRY_VERIFY(!spinner->isAnimating());

    // Not a number: nothing.
    mProc->animatesProcWinOnMain(QStringLiteral("yes"));
    // Once the queue is empty, a spinner at rest means the value was ignored, not that it is still
    // waiting to be handled.
    QTRY_COMPARE(perform::pendingCount(nullptr), 0);
    QVERIFY(!spinner->isAnimating());
}

// Supplies main() and runs the private slots. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(tst_ProcessWindow)
#include "tst_processwindow.moc"
