// The scanner's own message: its texts, and a window that comes from any thread without
// holding it, reaches the application by the show and hide notifications, and goes when
// answered, withdrawn, replaced, destroyed by someone else or left by its owner.
#include "DriverMessage.h"

#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <thread>

namespace {

struct Posted {
    QString name;
    const void* object;
};

QList<Posted> gPosted;

void recordPost(const char* name, const void* object)
{
    gPosted << Posted{QString::fromUtf8(name), object};
}

QList<QString> postedNames()
{
    QList<QString> names;
    for (const Posted& p : gPosted)
        names << p.name;
    return names;
}

QDialog* windowOf(const Posted& p)
{
    return qobject_cast<QDialog*>(static_cast<QWidget*>(const_cast<void*>(p.object)));
}

void clickOk(QDialog* window)
{
    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

const QString kShow = QStringLiteral("ShowZKWindowNotification");
const QString kHide = QStringLiteral("HideZKWindowNotification");

}  // namespace

Q_DECLARE_METATYPE(DriverMessage::Condition)

class tst_DriverMessage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textsOfTheScannersConditions_data();
    void textsOfTheScannersConditions();
    void codesOfNoMessage_data();
    void codesOfNoMessage();
    void shownFromTheScannersThreadWithoutHoldingIt();
    void answerHidesTheWindowAndReports();
    void answersItselfInTestMode();
    void withdrawnBeforeOrAfterItCameUp();
    void aNewMessageReplacesTheOpenOne();
    void windowDestroyedBySomeoneElse();
    void ownerGoesWhileTheMessageIsOpenOrOnItsWay();
    void answeredInsideANestedLoopOfTheApplication();
    void goesWhenTheApplicationQuits();

private:
    std::unique_ptr<QWidget> mMain;
    QList<QPair<DriverMessage::Condition, bool>> mReports;
    DriverMessage::Report report()
    {
        return [this](DriverMessage::Condition c, bool answered) { mReports << qMakePair(c, answered); };
    }
};

void tst_DriverMessage::init()
{
    gPosted.clear();
    mReports.clear();
    mMain = std::make_unique<QWidget>();
    mMain->setWindowTitle(QStringLiteral("Application"));
    mMain->resize(640, 480);
    mMain->show();
    mMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(mMain.get()));
}

void tst_DriverMessage::cleanup()
{
    mMain.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Every test leaves no message window behind.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(w->objectName() != QLatin1String("DriverMessage") || !w->isVisible(), "a message was left open");
}

void tst_DriverMessage::textsOfTheScannersConditions_data()
{
    QTest::addColumn<int>("conditionCode");  // -1: TWAIN has no code of its own for it
    QTest::addColumn<DriverMessage::Condition>("condition");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("says");    // the condition, in the text
    QTest::addColumn<QString>("advice");  // what to do about it
    QTest::newRow("paper jam") << int(TWCC_PAPERJAM) << DriverMessage::PaperJam << "paper_jam" << "jammed"
                               << "Remove the jammed paper";
    QTest::newRow("empty feeder") << int(TWCC_NOMEDIA) << DriverMessage::FeederEmpty << "feeder_empty"
                                  << "feeder is empty" << "Load the documents";
    QTest::newRow("cover open") << int(TWCC_INTERLOCK) << DriverMessage::CoverOpen << "cover_open" << "cover is open"
                                << "Close the cover";
    QTest::newRow("disconnected") << int(TWCC_CHECKDEVICEONLINE) << DriverMessage::Disconnected << "disconnected"
                                  << "disconnected" << "Check the scanner's cable";
    QTest::newRow("busy") << -1 << DriverMessage::DeviceBusy << "device_busy" << "in use by another program"
                          << "Wait until the scanner is free";
    QTest::newRow("out of memory") << -1 << DriverMessage::OutOfMemory << "out_of_memory"
                                   << "There is not enough memory." << "Close other programs";
    QTest::newRow("access denied") << -1 << DriverMessage::AccessDenied << "access_denied" << "was denied"
                                   << "Check that you have the right";
    QTest::newRow("blank pages skipped") << -1 << DriverMessage::BlankPagesSkipped << "blank_pages_skipped"
                                         << "The pages were blank and were skipped." << "Check that the pages face";
    QTest::newRow("any other fault") << -1 << DriverMessage::DeviceError << "scanner_error" << "stopped with an error"
                                     << "Wait a moment or switch the scanner off and on";
}

void tst_DriverMessage::textsOfTheScannersConditions()
{
    QFETCH(int, conditionCode);
    QFETCH(DriverMessage::Condition, condition);
    QFETCH(QString, key);
    QFETCH(QString, says);
    QFETCH(QString, advice);
    if (conditionCode >= 0)
        QCOMPARE(DriverMessage::conditionOf(TW_UINT16(conditionCode)), condition);
    QCOMPARE(DriverMessage::keyOf(condition), key);
    const DriverMessage::Text t = DriverMessage::textOf(condition);
    QVERIFY(!t.title.isEmpty());
    QVERIFY2(t.text.contains(says), qPrintable(t.text));
    QVERIFY2(t.advice.startsWith(advice), qPrintable(t.advice));
    // Whole sentences, each telling the user to try again once the cause is gone.
    QVERIFY(t.text.endsWith(QLatin1Char('.')));
    QVERIFY2(t.advice.endsWith(QLatin1String(", then scan again.")), qPrintable(t.advice));
    // No two conditions read alike.
    for (DriverMessage::Condition other :
         {DriverMessage::PaperJam, DriverMessage::FeederEmpty, DriverMessage::CoverOpen, DriverMessage::Disconnected,
          DriverMessage::DeviceBusy, DriverMessage::OutOfMemory, DriverMessage::AccessDenied,
          DriverMessage::BlankPagesSkipped, DriverMessage::DeviceError}) {
        if (other == condition)
            continue;
        QVERIFY(DriverMessage::keyOf(other) != key);
        QVERIFY(DriverMessage::textOf(other).title != t.title);
        QVERIFY(DriverMessage::textOf(other).text != t.text);
        QVERIFY(DriverMessage::textOf(other).advice != t.advice);
    }
}

void tst_DriverMessage::codesOfNoMessage_data()
{
    QTest::addColumn<int>("conditionCode");
    QTest::newRow("success") << int(TWCC_SUCCESS);
    QTest::newRow("sequence error") << int(TWCC_SEQERROR);
    QTest::newRow("bad value") << int(TWCC_BADVALUE);
    QTest::newRow("operation error") << int(TWCC_OPERATIONERROR);
    QTest::newRow("low memory") << int(TWCC_LOWMEMORY);
}

void tst_DriverMessage::codesOfNoMessage()
{
    QFETCH(int, conditionCode);
    QCOMPARE(DriverMessage::conditionOf(TW_UINT16(conditionCode)), DriverMessage::None);
    QVERIFY(DriverMessage::textOf(DriverMessage::None).title.isEmpty());
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::conditionOf(TW_UINT16(conditionCode)), &recordPost);
    QTest::qWait(50);
    QCOMPARE(gPosted.size(), 0);
    QCOMPARE(mReports.size(), 0);
}

void tst_DriverMessage::shownFromTheScannersThreadWithoutHoldingIt()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    // The scanner's thread reports the jam and ends before the application's thread has
    // run a single event: nothing waited for the window.
    std::thread worker([&] { message.show(DriverMessage::PaperJam, &recordPost); });
    worker.join();
    QCOMPARE(gPosted.size(), 0);

    QTRY_COMPARE(gPosted.size(), 1);
    QCOMPARE(gPosted[0].name, kShow);
    QDialog* window = windowOf(gPosted[0]);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->objectName(), QStringLiteral("DriverMessage"));
    QCOMPARE(window->property("condition").toString(), QStringLiteral("paper_jam"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Test Driver"));
    const DriverMessage::Text t = DriverMessage::textOf(DriverMessage::PaperJam);
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("title"))->text(), t.title);
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("text"))->text(), t.text);
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("advice"))->text(), t.advice);
    // Window-modal over the application's window, which the driver does not own.
    QCOMPARE(window->windowModality(), Qt::WindowModal);
    QCOMPARE(window->windowHandle()->transientParent(), mMain->windowHandle());
    QVERIFY(!window->parent());
    QCOMPARE(QApplication::activeModalWidget(), window);
    QCOMPARE(mReports, (QList<QPair<DriverMessage::Condition, bool>>{{DriverMessage::PaperJam, false}}));
    clickOk(window);
}

void tst_DriverMessage::answerHidesTheWindowAndReports()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::CoverOpen, &recordPost);
    QTRY_COMPARE(gPosted.size(), 1);
    const QPointer<QDialog> window = windowOf(gPosted[0]);
    clickOk(window);
    QCOMPARE(postedNames(), (QList<QString>{kShow, kHide}));
    QCOMPARE(gPosted[1].object, gPosted[0].object);
    QVERIFY(!window->isVisible());
    QCOMPARE(mReports.last(), qMakePair(DriverMessage::CoverOpen, true));
    // Gone once the loop that answered it is left; a withdraw finds nothing more to hide.
    QTRY_VERIFY(!window);
    message.withdraw();
    QCOMPARE(gPosted.size(), 2);

    // Escape and the window manager's close button answer it as well.
    message.show(DriverMessage::Disconnected, &recordPost);
    QTRY_COMPARE(gPosted.size(), 3);
    QDialog* second = windowOf(gPosted[2]);
    second->close();
    QCOMPARE(postedNames().mid(2), (QList<QString>{kShow, kHide}));
    QCOMPARE(mReports.last(), qMakePair(DriverMessage::Disconnected, true));
}

void tst_DriverMessage::answersItselfInTestMode()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::FeederEmpty, &recordPost, 100);
    QTRY_COMPARE(gPosted.size(), 1);
    QTRY_COMPARE(gPosted.size(), 2);
    QCOMPARE(postedNames(), (QList<QString>{kShow, kHide}));
    QCOMPARE(mReports.last(), qMakePair(DriverMessage::FeederEmpty, true));
}

void tst_DriverMessage::withdrawnBeforeOrAfterItCameUp()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    // The connection ends before the window from the scanner's thread could come up: it
    // never does.
    std::thread([&] { message.show(DriverMessage::PaperJam, &recordPost); }).join();
    message.withdraw();
    QTest::qWait(50);
    QCOMPARE(gPosted.size(), 0);
    QCOMPARE(mReports.size(), 0);

    // Once up, it goes unanswered, with its hide announced; from another thread too.
    // On the application's thread it is up at once.
    message.show(DriverMessage::PaperJam, &recordPost);
    QCOMPARE(gPosted.size(), 1);
    const QPointer<QDialog> window = windowOf(gPosted[0]);
    std::thread([&] { message.withdraw(); }).join();
    QTRY_COMPARE(postedNames(), (QList<QString>{kShow, kHide}));
    QCOMPARE(gPosted[1].object, gPosted[0].object);
    QTRY_VERIFY(!window);
    QCOMPARE(mReports, (QList<QPair<DriverMessage::Condition, bool>>{{DriverMessage::PaperJam, false}}));
}

void tst_DriverMessage::aNewMessageReplacesTheOpenOne()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::PaperJam, &recordPost);
    QTRY_COMPARE(gPosted.size(), 1);
    message.show(DriverMessage::CoverOpen, &recordPost);
    QTRY_COMPARE(gPosted.size(), 3);
    QCOMPARE(postedNames(), (QList<QString>{kShow, kHide, kShow}));
    QCOMPARE(gPosted[1].object, gPosted[0].object);
    QDialog* second = windowOf(gPosted[2]);
    QVERIFY(gPosted[2].object != gPosted[0].object);
    QCOMPARE(second->property("condition").toString(), QStringLiteral("cover_open"));
    clickOk(second);
    QCOMPARE(gPosted.size(), 4);
    // The replaced one was never answered.
    QCOMPARE(mReports, (QList<QPair<DriverMessage::Condition, bool>>{
                           {DriverMessage::PaperJam, false}, {DriverMessage::CoverOpen, false},
                           {DriverMessage::CoverOpen, true}}));
}

void tst_DriverMessage::windowDestroyedBySomeoneElse()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::PaperJam, &recordPost);
    QTRY_COMPARE(gPosted.size(), 1);
    delete windowOf(gPosted[0]);
    // Nothing is announced for a window that is gone, and nothing of it is touched again.
    message.withdraw();
    message.show(DriverMessage::CoverOpen, &recordPost);
    QTRY_COMPARE(gPosted.size(), 2);
    QCOMPARE(gPosted[1].name, kShow);
    clickOk(windowOf(gPosted[1]));
    QCOMPARE(postedNames(), (QList<QString>{kShow, kShow, kHide}));
}

void tst_DriverMessage::ownerGoesWhileTheMessageIsOpenOrOnItsWay()
{
    // Left while its window is up: the window goes, and the owner hears nothing more.
    auto message = std::make_unique<DriverMessage>(QStringLiteral("Test Driver"), report());
    message->show(DriverMessage::PaperJam, &recordPost);
    QTRY_COMPARE(gPosted.size(), 1);
    const QPointer<QDialog> window = windowOf(gPosted[0]);
    message.reset();
    QCOMPARE(postedNames(), (QList<QString>{kShow, kHide}));
    QTRY_VERIFY(!window);

    // Left by its owner on another thread while the window was still on its way.
    message = std::make_unique<DriverMessage>(QStringLiteral("Test Driver"), report());
    std::thread([&] {
        message->show(DriverMessage::CoverOpen, &recordPost);
        message.reset();
    }).join();
    QTest::qWait(50);
    QCOMPARE(gPosted.size(), 2);
    QCOMPARE(mReports.size(), 1);
}

void tst_DriverMessage::answeredInsideANestedLoopOfTheApplication()
{
    // The application answers the show with a loop of its own (an alert), in which the
    // user answers the message; the driver's step that showed it then returns.
    static QEventLoop* loop = nullptr;
    static const auto nestedPost = [](const char* name, const void* object) {
        recordPost(name, object);
        if (QString::fromUtf8(name) != kShow)
            return;
        auto* window = windowOf(gPosted.last());
        QEventLoop nested;
        loop = &nested;
        QTimer::singleShot(20, window, [window] {
            clickOk(window);
            loop->quit();
        });
        nested.exec();
        loop = nullptr;
    };
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::PaperJam, +nestedPost);
    QTRY_COMPARE(gPosted.size(), 2);
    QCOMPARE(postedNames(), (QList<QString>{kShow, kHide}));
    QTRY_VERIFY(QApplication::topLevelWidgets().size() == 1);
    QCOMPARE(mReports.last(), qMakePair(DriverMessage::PaperJam, true));
}

void tst_DriverMessage::goesWhenTheApplicationQuits()
{
    DriverMessage message(QStringLiteral("Test Driver"), report());
    message.show(DriverMessage::Disconnected, &recordPost);
    QTRY_COMPARE(gPosted.size(), 1);
    const QPointer<QDialog> window = windowOf(gPosted[0]);
    // The application's loop ends without closing its windows first (exit, not quit): the
    // driver's window does not outlast it, and counts as withdrawn, not answered.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QCOMPARE(postedNames(), (QList<QString>{kShow, kHide}));
    QVERIFY(!window || !window->isVisible());
    QCOMPARE(mReports, (QList<QPair<DriverMessage::Condition, bool>>{{DriverMessage::Disconnected, false}}));
}

QTEST_MAIN(tst_DriverMessage)
#include "tst_drivermessage.moc"
