/*
 * Exercises delayed steps, modal loops, calls onto the main thread and notifications against a
 * live Qt event loop. Steps run from that loop, so the tests spin it with the QTRY macros and then
 * compare what the lambdas recorded in local variables. Modal dialogs are opened from a zero-delay
 * timer: exec() then nests inside the spinning loop, and the test function goes on after it
 * returns. Those lambdas capture locals by reference, so a step or observer left behind would
 * write into a dead stack frame.
 */
#include "NotificationCenter.h"
#include "Perform.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

class TestPerform : public QObject {
    Q_OBJECT

private slots:
    void runsStepsInOrderAfterTheirDelays()
    {
        QStringList order;
        int target = 0;
        // Scheduled first but due last, so the expected order can come from the delays alone; the
        // two zero-delay steps must keep their call order.
        perform::after(&target, 60, [&] { order << "late"; });
        perform::after(&target, 0, [&] { order << "first"; });
        perform::after(&target, 0, [&] { order << "second"; });
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QStringList{"first", "second", "late"}));
    }

    void cancelDropsOnlyTheTargetsSteps()
    {
        int a = 0, b = 0;
        int ran = 0;
        // The weights 1, 10 and 100 make the sum name the steps that ran: 110 is a's "other" plus
        // b's "step", with a's "step" dropped.
        perform::after(&a, "step", 10, [&] { ran += 1; });
        perform::after(&a, "other", 10, [&] { ran += 10; });
        perform::after(&b, "step", 10, [&] { ran += 100; });
        QCOMPARE(perform::pendingCount(&a), 2);
        perform::cancelPrevious(&a, "step");
        QCOMPARE(perform::pendingCount(&a), 1);
        QTRY_COMPARE(ran, 110);
        perform::after(&a, 10, [&] { ran = -1; });
        perform::cancelPrevious(&a);
        // Outlasts the 10 ms delay, so a step that survived the cancel would have set ran to -1 by
        // the check.
        QTest::qWait(50);
        QCOMPARE(ran, 110);
    }

    void defaultModeStepWaitsWhileAModalLoopIsOpen()
    {
        bool defaultRan = false, allRan = false, defaultRanInsideModal = false;
        QDialog dialog;
        bool inModal = false;
        QTimer::singleShot(0, [&] {
            perform::after(nullptr, 0, [&] {
                defaultRan = true;
                // Sampled while the step runs, because inModal is false again by the time the test
                // checks it.
                defaultRanInsideModal = inModal;
            });
            perform::after(nullptr, 30, [&] { allRan = true; }, perform::AllModes);
            // Must be an AllModes step: a default one would wait for the very dialog it has to
            // close, and exec() would not return.
            perform::after(nullptr, 150, [&] { dialog.accept(); }, perform::AllModes);
            inModal = true;
            perform::ModalScope modal;
            dialog.exec();
            // Cleared before the scope ends with the lambda, so a default step released afterwards
            // records false.
            inModal = false;
        });
        QTRY_VERIFY(allRan);
        QTRY_VERIFY(defaultRan);
        QVERIFY(!defaultRanInsideModal);
    }

    void qtModalDialogsHoldDefaultSteps()
    {
        bool ran = false, ranDuring = false;
        QDialog dialog;
        dialog.setModal(true);
        QTimer::singleShot(0, [&] {
            perform::after(nullptr, 0, [&] { ran = true; ranDuring = dialog.isVisible(); });
            perform::after(nullptr, 100, [&] { dialog.reject(); }, perform::AllModes);
            // No ModalScope here: the dialog's own modality has to hold the default step.
            dialog.exec();
        });
        QTRY_VERIFY(ran);
        QVERIFY(!ranDuring);
    }

    void windowModalLoopKeepsDefaultStepsRunning_data()
    {
        QTest::addColumn<bool>("withScope");
        QTest::newRow("a window-modal alert's loop") << true;
        // A driver's window-modal message holds the scan until it is read.
        QTest::newRow("another window-modal dialog holds them") << false;
    }

    void windowModalLoopKeepsDefaultStepsRunning()
    {
        QFETCH(bool, withScope);
        QWidget parent;
        parent.show();
        QDialog dialog(&parent);
        dialog.setWindowModality(Qt::WindowModal);
        // These start at the opposite of what the scoped row expects, ranDuring included, so a
        // step that never ran cannot pass for a good result.
        bool ranDuring = false, underWindowModal = !withScope, held = true, open = false, closed = false;
        bool stepRan = false;
        QTimer::singleShot(0, [&] {
            perform::after(nullptr, 0, [&] {
                stepRan = true;
                ranDuring = dialog.isVisible();
                underWindowModal = perform::isRunningDefaultStepUnderWindowModal();
                held = perform::isDefaultModeHeld();
                open = perform::isModalLoopOpen();
                dialog.accept();
            });
            // Should the step be held after all, the dialog ends all the same.
            perform::after(&dialog, 3000, [&] { dialog.reject(); }, perform::AllModes);
            if (withScope) {
                perform::ModalScope modal(perform::Modality::Window, &dialog);
                dialog.exec();
            } else {
                dialog.exec();
            }
            closed = true;
        });
        // Leaves room for the 3000 ms fallback, which is what closes the dialog in the row without
        // a scope.
        QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
        // A held step runs once the dialog is gone, in a later turn of the loop.
        QTRY_VERIFY_WITH_TIMEOUT(stepRan, 10000);
        // The fallback must not outlive the dialog it ends and reach the next test's.
        perform::cancelPrevious(&dialog);
        QTRY_VERIFY(!perform::isModalLoopOpen());
        QCOMPARE(ranDuring, withScope);
        QCOMPARE(underWindowModal, withScope);
        // Without the scope the step runs after the dialog has closed, so these two values would
        // say nothing about the dialog.
        if (withScope) {
            QVERIFY(!held);
            QVERIFY(open);
        }
        QVERIFY(!perform::isRunningDefaultStepUnderWindowModal());
    }

    void applicationModalLoopInsideAWindowModalOneHolds()
    {
        QWidget parent;
        parent.show();
        QDialog sheet(&parent);
        sheet.setWindowModality(Qt::WindowModal);
        QDialog panel;
        panel.setModal(true);
        bool ranDuringPanel = true, ran = false, held = false;
        QTimer::singleShot(0, [&] {
            // Runs inside the sheet's loop and opens the panel there. The sheet's window scope
            // alone would let the inner default step run; the panel's application-modal scope must
            // hold it.
            perform::after(nullptr, 0, [&] {
                perform::after(nullptr, 0, [&] {
                    ran = true;
                    ranDuringPanel = panel.isVisible();
                });
                perform::after(nullptr, 150, [&] {
                    held = perform::isDefaultModeHeld();
                    panel.accept();
                }, perform::AllModes);
                perform::ModalScope modal;
                panel.exec();
                // Reached once the panel's loop has returned, so the nested loops end from the
                // inside out.
                sheet.accept();
            }, perform::AllModes);
            perform::ModalScope modal(perform::Modality::Window, &sheet);
            sheet.exec();
        });
        QTRY_VERIFY(ran);
        QVERIFY(held);
        QVERIFY(!ranDuringPanel);
    }

    void waitedStepRunsAtOnceOnTheMainThread()
    {
        bool ran = false;
        perform::onMainThread([&] { ran = true; }, true);
        // Checked without spinning the loop: a waited call from the main thread has to run in
        // place, as queueing it would block the loop meant to run it.
        QVERIFY(ran);
    }

    void workerWaitsForTheMainThread()
    {
        std::atomic<bool> mainRan{false}, workerDone{false};
        std::atomic<bool> onMain{false};
        std::thread worker([&] {
            perform::onMainThread([&] {
                onMain = perform::isMainThread();
                mainRan = true;
            }, true);
            // Becomes true only if the step had finished when the waited call returned.
            workerDone = mainRan.load();
        });
        // The loop must spin before join(): joining first would block the main thread that the
        // worker is waiting for.
        QTRY_VERIFY(workerDone);
        worker.join();
        QVERIFY(onMain);
    }

    void notificationsFilterByNameAndObject()
    {
        auto& nc = NotificationCenter::defaultCenter();
        int senderA = 0, senderB = 0, observer = 0;
        QStringList seen;
        nc.addObserver(&observer, "Changed", &senderA, [&](const Notification& n) { seen << "A:" + n.name; });
        // A null object matches every sender, so senderB's post reaches this observer alone and
        // senderA's reaches both, in order of registration.
        nc.addObserver(&observer, "Changed", nullptr, [&](const Notification& n) {
            seen << "any:" + n.userInfo.value("v").toString();
        });
        nc.post("Changed", &senderB, {{"v", "b"}});
        nc.post("Changed", &senderA, {{"v", "a"}});
        nc.post("Other", &senderA);
        QCOMPARE(seen, (QStringList{"any:b", "A:Changed", "any:a"}));
        // Drops both registrations at once; the shared center outlives this test, and its
        // callbacks refer to the local list.
        nc.removeObserver(&observer);
        nc.post("Changed", &senderA);
        QCOMPARE(seen.size(), 3);
    }
};

QTEST_MAIN(TestPerform)
#include "tst_perform.moc"
