// What the agent's controller reaches outside itself, recorded and scripted for a test.
#pragma once

#include "AEEndpoint.h"
#include "TolvaAppCntlr.h"
#include "TolvaApp_Utility.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace agenttest {

struct FakeWorld {
    // Scanner answers, taken one per call; when they run out the last one repeats.
    QList<QPair<qint32, quint32>> answers{{0, 0}};
    int scannerCalls = 0;
    qint64 clockStepPerCall = 0;
    qint64 now = 0;

    bool launchSucceeds = true;
    int launches = 0;
    static constexpr qint64 kLaunchedPid = 4242;
    bool appProcessRunning = false;

    QList<ae::AppleEvent> sent;
    QStringList sentTargets;
    QList<int> sentTimeouts;

    // Folders go on to the desktop's real opener (a test sets up a stand-in on PATH).
    bool desktopOpensFolders = false;
    int alerts = 0;
    QString alertMessage, alertText;
    QPointer<QWidget> alertOver;  // the window the last alert was to stand over
    std::function<void()> insideAlert;

    int terminations = 0;
    QStringList openedPrograms, openedFolders;

    QList<ae::AppleEvent> sentOf(ae::FourCC eventClass, ae::FourCC eventID) const
    {
        QList<ae::AppleEvent> out;
        for (const ae::AppleEvent& e : sent)
            if (e.eventClass() == eventClass && e.eventID() == eventID)
                out << e;
        return out;
    }

    void forget()
    {
        scannerCalls = 0;
        launches = 0;
        sent.clear();
        sentTargets.clear();
        sentTimeouts.clear();
        alerts = 0;
        terminations = 0;
    }

    TolvaAppCntlr::Services services()
    {
        TolvaAppCntlr::Services s;
        s.buttonStatus = [this](quint32* bits, quint32* usb) {
            ++scannerCalls;
            now += clockStepPerCall;
            const QPair<qint32, quint32> a = answers.size() > 1 ? answers.takeFirst() : answers.first();
            *bits = a.second;
            *usb = 0;
            return a.first;
        };
        s.openApplication = [this](const QString&, qint64* pid) {
            ++launches;
            if (!launchSucceeds)
                return false;
            appProcessRunning = true;
            *pid = kLaunchedPid;
            return true;
        };
        s.sendEvent = [this](const QString& target, const ae::AppleEvent& e, ae::AppleEvent* reply, int timeout) {
            sent << e;
            sentTargets << target;
            sentTimeouts << timeout;
            if (reply && e.eventID() == ae::fourCC("Data"))
                reply->setParam(ae::fourCC("Rtrn"), ae::typeSInt32, QByteArray("\x01\x00", 2));
            return ae::noErr;
        };
        s.runAlert = [this](const QString& message, const QString& text, QWidget* overWindow) {
            alertOver = overWindow;
            ++alerts;
            alertMessage = message;
            alertText = text;
            if (insideAlert)
                insideAlert();
            return 1;
        };
        s.clockMs = [this] { return now; };
        s.findProcess = [this](const QString&) { return appProcessRunning ? kLaunchedPid : qint64(0); };
        // The fake application's process is ours to say; any other (a real sender on the
        // link) is looked up as the agent would.
        s.isProcessRunning = [this](qint64 pid, const QString& exe) {
            return pid == kLaunchedPid ? appProcessRunning : TolvaApp_Utility::isProcessRunning(pid, exe);
        };
        s.terminate = [this] { ++terminations; };
        s.openProgram = [this](const QString& p) {
            openedPrograms << p;
            return true;
        };
        s.openFolder = [this](const QString& f, QObject* context,
                              std::function<void(const desktopopener::Failure&)> failed) {
            openedFolders << f;
            if (desktopOpensFolders)
                TolvaAppCntlr::defaultServices().openFolder(f, context, std::move(failed));
        };
        return s;
    }
};

}  // namespace agenttest
