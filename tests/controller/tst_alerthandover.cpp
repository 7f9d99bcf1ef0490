// The dark shield over the main window, and what an alert's modal run takes from the
// setting popover and the progress window and gives back at its end.
#include "TestCntlr.h"

#include "NotificationCenter.h"
#include "QV_Message.h"
#include "QvAlert.h"
#include "QvColoedView.h"
#include "QvWindow.h"
#include "UserDefaults.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The main window's content view, where the shield and the balloons go.
QWidget* contentView(const AppMainCntlr& c)
{
    // Yields null before the main window exists. The lookup goes by object name through the whole
    // widget tree, and callers use the result unchecked, so launch must have run first.
    return c.mainWindow() ? c.mainWindow()->findChild<QWidget*>(QStringLiteral("ContentView")) : nullptr;
}

// Replaces the progress window with a flag and a log entry. Tests set procWindowOpen directly to
// choose the starting state without logging a call, then read the log to see which calls the
// controller made by itself.
class HandOverCntlr : public TestCntlr {
public:
    bool procWindowOpen = false;
    bool isShowProcWindow() const override { return procWindowOpen; }
    void startProcWindow() override
    {
        procWindowOpen = true;
        note(QStringLiteral("startProcWindow"));
    }
    void endProcWindow() override
    {
        procWindowOpen = false;
        note(QStringLiteral("endProcWindow"));
    }
};

// Brings the controller up in start-up order; the window is sized and shown last because
// mainWindow() must exist by then. It has to be shown, since isVisible() on a shield is false
// while its window is hidden.
void launch(HandOverCntlr& c)
{
    c.init();
    c.loadMainNib();
    c.awakeFromNib();
    c.applicationWillFinishLaunching();
    c.mainWindow()->resize(800, 600);
    c.mainWindow()->show();
}

// Plays an alert's announcement without running a modal loop. Start and end share one notification
// name and differ only in the flag; the object posted tells the controller which kind of alert it
// is.
void postRunModal(const void* alert, bool isStart)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQvAlertRunModalNotification), alert,
                                             {{QString::fromLatin1(kIsStartRunmodalKey), isStart}});
}

// Deferred deletions are flushed first, because a view handed to deleteLater() would otherwise
// still be found among the children. Hidden views are not counted.
QList<QvColoedView*> shieldsShown(QWidget* content)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QvColoedView*> shown;
    for (QvColoedView* v : content->findChildren<QvColoedView*>())
        if (v->isVisible())
            shown << v;
    return shown;
}

}  // namespace

// Apart from the last test, alerts are imitated through postRunModal, so the state between start
// and end can be checked step by step. Each test launches a controller of its own.
class TestAlertHandOver : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTestBundle(); }
    // Runs before every test function and every data row, so no stored setting reaches the next
    // one.
    void init() { UserDefaults::standard().removePersistentDomain(); }

    void shieldCoversTheContentAndSwallowsClicks()
    {
        HandOverCntlr c;
        launch(c);
        QWidget* content = contentView(c);
        auto* button = new QPushButton(QStringLiteral("Under"), content);
        button->setGeometry(100, 100, 120, 40);
        button->show();
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });

        c.showDarkShield();
        auto* shield = qobject_cast<QvColoedView*>(c.darkShieldView());
        QVERIFY(shield);
        QCOMPARE(shield->parentWidget(), content);
        QCOMPARE(shield->geometry(), content->rect());
        // rgb() leaves the alpha out, so the opacity needs a check of its own. 0.2 of QColor's
        // 16-bit range is 13107 of 65535, which is exact.
        QCOMPARE(shield->color()->rgb(), QColor(Qt::black).rgb());
        QCOMPARE(shield->color()->alphaF(), 0.2f);
        QVERIFY(shield->wrapMode());
        QVERIFY(!shield->clickActionBlock());
        // Among siblings the last child is the topmost, so the shield lies above the button
        // created before it.
        QCOMPARE(content->children().last(), shield);

        // The point is 10,10 inside the button, thus 110,110 in the content view, mapped to the
        // main window because childAt() and the click both take window coordinates. Clicking the
        // window handle lets Qt pick the receiver; a click sent to the button itself would bypass
        // the shield.
        const QPoint atButton = button->mapTo(c.mainWindow(), QPoint(10, 10));
        QCOMPARE(c.mainWindow()->childAt(atButton), shield);
        QTest::mouseClick(c.mainWindow()->windowHandle(), Qt::LeftButton, {}, atButton);
        QCOMPARE(clicks, 0);
        // It follows the window's size.
        c.mainWindow()->resize(1000, 720);
        QTRY_COMPARE(shield->size(), content->size());

        // At most one: a second takes the first one's place.
        c.showDarkShield();
        QCOMPARE(shieldsShown(content).size(), 1);
        QVERIFY(c.darkShieldView() != shield || !shield);
        c.hideDarkShield();
        QVERIFY(!c.darkShieldView());
        QVERIFY(shieldsShown(content).isEmpty());
        // Hiding with no shield up must do nothing. The click that follows, at the same point as
        // before, now reaches the button and takes the count from 0 to 1.
        c.hideDarkShield();
        QTest::mouseClick(c.mainWindow()->windowHandle(), Qt::LeftButton, {}, atButton);
        QCOMPARE(clicks, 1);
    }

    // Start and end of one alert: closing the popover is suspended, an open progress window
    // is put away, and both come back; a skinned alert dims the window meanwhile.
    void alertHandOver_data()
    {
        QTest::addColumn<bool>("isSkinned");
        QTest::addColumn<bool>("popoverMayClose");
        QTest::addColumn<bool>("procWindowOpen");
        // Each kind of alert runs once with both things to put away and once with neither, so a
        // restore that always says true, or always false, fails in one row.
        QTest::newRow("skinned, popover closable, progress open") << true << true << true;
        QTest::newRow("skinned, popover held, progress closed") << true << false << false;
        QTest::newRow("plain, popover closable, progress open") << false << true << true;
        QTest::newRow("plain, popover held, progress closed") << false << false << false;
    }
    void alertHandOver()
    {
        QFETCH(bool, isSkinned);
        QFETCH(bool, popoverMayClose);
        QFETCH(bool, procWindowOpen);
        HandOverCntlr c;
        launch(c);
        QvWindow popover;
        popover.setIsValidClose(popoverMayClose);
        c.setSettingWindow(&popover);
        c.procWindowOpen = procWindowOpen;
        // Set to true so that the start's switching it off can be seen. Unlike the popover and the
        // progress window, it is not given back: it is still false after the end.
        c.setIsAutoCloseApp(true);
        QvAlert alert;
        // A QvAlert instance marks the skinned alert, the QV_Message class object the plain one.
        const void* object = isSkinned ? static_cast<const void*>(&alert) : QV_Message::classObject();
        c.clearLog();

        postRunModal(object, true);
        QVERIFY(!c.isAutoCloseApp());
        QVERIFY(!popover.isValidClose());
        QVERIFY(!c.procWindowOpen);
        QCOMPARE(c.count("endProcWindow"), procWindowOpen ? 1 : 0);
        // The shield comes from inside the alert's loop, not at once.
        QVERIFY(!c.darkShieldView());
        if (isSkinned) {
            // The retrying check runs the event loop, which is what lets the delayed shield
            // appear.
            QTRY_VERIFY(c.darkShieldView());
        } else {
            // Gives a wrongly scheduled shield time to show up before its absence is checked.
            QTest::qWait(20);
            QVERIFY(!c.darkShieldView());
        }

        postRunModal(object, false);
        QVERIFY(!c.darkShieldView());
        QVERIFY(shieldsShown(contentView(c)).isEmpty());
        QCOMPARE(popover.isValidClose(), popoverMayClose);
        QCOMPARE(c.procWindowOpen, procWindowOpen);
        QCOMPARE(c.count("startProcWindow"), procWindowOpen ? 1 : 0);
        QVERIFY(!c.isAutoCloseApp());

        // Nothing is carried to the next alert.
        c.clearLog();
        // In the rows that began with an open progress window, a remembered "open" from the first
        // alert would reopen it here and be logged as startProcWindow.
        c.procWindowOpen = false;
        postRunModal(object, true);
        postRunModal(object, false);
        QCOMPARE(c.count("startProcWindow"), 0);
        QCOMPARE(popover.isValidClose(), popoverMayClose);
        // The popover is declared after the controller and so destroyed before it; the controller
        // must let go of the pointer first.
        c.setSettingWindow(nullptr);
    }

    // At the end of a skinned alert the focus goes back to the open popover, not to the
    // main window behind it, whose activation would close the popover.
    void theOpenPopoverTakesTheFocusBack_data()
    {
        QTest::addColumn<bool>("isPopoverOpen");
        QTest::newRow("popover open") << true;
        QTest::newRow("no popover") << false;
    }
    void theOpenPopoverTakesTheFocusBack()
    {
        QFETCH(bool, isPopoverOpen);
        HandOverCntlr c;
        launch(c);
        QVERIFY(QTest::qWaitForWindowExposed(c.mainWindow()));
        QvWindow popover;
        popover.resize(240, 120);
        c.setSettingWindow(&popover);
        if (isPopoverOpen) {
            popover.show();
            QVERIFY(QTest::qWaitForWindowExposed(&popover));
        }
        // An ordinary widget takes the activation as the alert's window would; the QvAlert below
        // is never shown and serves only as the notification's object.
        QWidget alertWindow;
        alertWindow.resize(200, 80);
        alertWindow.show();
        alertWindow.activateWindow();
        // Without this wait the popover or main window might never have lost the focus, and the
        // final check would prove nothing.
        QTRY_VERIFY(alertWindow.isActiveWindow());
        QvAlert alert;
        postRunModal(&alert, true);
        alertWindow.hide();
        postRunModal(&alert, false);
        QWidget* front = isPopoverOpen ? static_cast<QWidget*>(&popover) : c.mainWindow();
        QTRY_VERIFY(front->isActiveWindow());
        c.setSettingWindow(nullptr);
    }

    // An end that no start came before gives nothing back: the popover keeps its permission
    // and no progress window opens.
    void anUnmatchedEndIsIgnored_data()
    {
        QTest::addColumn<bool>("afterAnAlert");
        QTest::newRow("first alert of the run") << false;
        QTest::newRow("after a whole alert") << true;
    }
    void anUnmatchedEndIsIgnored()
    {
        QFETCH(bool, afterAnAlert);
        HandOverCntlr c;
        launch(c);
        QvWindow popover;
        c.setSettingWindow(&popover);
        QvAlert alert;
        // The whole alert remembers "not closable, progress open". The state is then set to the
        // opposite, so old values given back by the stray end would show.
        if (afterAnAlert) {
            popover.setIsValidClose(false);
            c.procWindowOpen = true;
            postRunModal(&alert, true);
            postRunModal(&alert, false);
            QVERIFY(c.procWindowOpen);
        }
        popover.setIsValidClose(true);
        c.procWindowOpen = false;
        c.clearLog();
        postRunModal(&alert, false);
        QVERIFY(popover.isValidClose());
        QVERIFY(!c.procWindowOpen);
        QCOMPARE(c.count("startProcWindow"), 0);
        c.setSettingWindow(nullptr);
    }

    void notificationsWithoutObjectOrInfoAreIgnored()
    {
        HandOverCntlr c;
        launch(c);
        QvWindow popover;
        popover.setIsValidClose(true);
        c.setSettingWindow(&popover);
        QvAlert alert;
        // First a start without an object, then a valid object without the flag. The popover
        // staying closable shows that neither was taken for a start.
        postRunModal(nullptr, true);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kQvAlertRunModalNotification), &alert, {});
        QCoreApplication::processEvents();
        QVERIFY(popover.isValidClose());
        QVERIFY(!c.darkShieldView());
        c.setSettingWindow(nullptr);
    }

    void anAlertEndingBeforeItsLoopRanLeavesNoShield()
    {
        HandOverCntlr c;
        launch(c);
        QvAlert alert;
        // Both posts happen before the event loop turns, so the shield is still pending when the
        // alert ends. The loop is run afterwards to show that it no longer appears.
        postRunModal(&alert, true);
        postRunModal(&alert, false);
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QVERIFY(!c.darkShieldView());
        QVERIFY(shieldsShown(contentView(c)).isEmpty());
    }

    // Over the first-run navigation's shield, the alert's own takes its place and goes with
    // the alert: no second shield stays behind.
    void anAlertOverTheNavigationLeavesNoShieldBehind()
    {
        HandOverCntlr c;
        launch(c);
        c.showDarkShield();
        QvAlert alert;
        postRunModal(&alert, true);
        QTRY_VERIFY(c.darkShieldView() && c.darkShieldView()->isVisible());
        QCOMPARE(shieldsShown(contentView(c)).size(), 1);
        postRunModal(&alert, false);
        QVERIFY(shieldsShown(contentView(c)).isEmpty());
    }

    // A real skinned alert, run modally: the shield shows inside its loop.
    void theShieldShowsWhileARealAlertRuns()
    {
        HandOverCntlr c;
        launch(c);
        QvAlert alert;
        bool shieldDuringRun = false;
        // Must be set up before runModal(), which blocks until done() is called; the timer fires
        // inside the alert's own loop and also ends it. Here the alert itself announces its start
        // and end.
        QTimer::singleShot(100, [&] {
            shieldDuringRun = c.darkShieldView() && c.darkShieldView()->isVisible();
            alert.done(0);
        });
        alert.runModal();
        QVERIFY(shieldDuringRun);
        QVERIFY(!c.darkShieldView());
    }
};

QTEST_MAIN(TestAlertHandOver)
#include "tst_alerthandover.moc"
