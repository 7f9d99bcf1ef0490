// A preferences controller whose alerts and file panels answer from a script, and a
// delegate that records what the window asks of the application.
#pragma once

#include "PrefsCntlr.h"
#include "PrefsCntlrDelegate.h"

#include <AppModel.h>
#include <QV_Message.h>
#include <VynPluginHost.h>

#include <QStringList>
#include <QWidget>

#include <memory>

// One alert as the controller raised it. isLater tells an alert from showPanelLater, which returns
// no answer, from one that showPanel answered.
struct PrefsAlert {
    QString title, msg, localizedMsg;
    int style = 0;
    bool isLater = false;
};

class TestPrefsCntlr : public PrefsCntlr {
public:
    // Used up from the front, one per showPanel call: with {2} the first alert returns 2 and the
    // following ones kButton1.
    QList<int> answers;  // then OK
    QList<PrefsAlert> alerts;
    // Borrowed, so the list has to live longer than this controller; null turns the second copy
    // off.
    QList<PrefsAlert>* alertsOutliving = nullptr;  // also kept here, for a test whose quit deletes us
    QStringList panelFiles;  // then Cancel
    QStringList panelStarts;

    // Gives the msg argument, not localizedMsg. The result is also empty when no alert came.
    QString lastMessage() const
    {
        return alerts.isEmpty() ? QString() : alerts.last().msg;
    }

protected:
    int showPanel(const QString& title, const QString& msg, const QString& localizedMsg, const QString&,
                  const QString&, int style) override
    {
        alerts << PrefsAlert{title, msg, localizedMsg, style, false};
        if (alertsOutliving)
            *alertsOutliving << alerts.last();
        return answers.isEmpty() ? QV_Message::kButton1 : answers.takeFirst();
    }
    // Leaves answers alone, so a scripted answer stays for the next showPanel call.
    void showPanelLater(const QString& title, const QString& msg, const QString& localizedMsg, int style) override
    {
        alerts << PrefsAlert{title, msg, localizedMsg, style, true};
        if (alertsOutliving)
            *alertsOutliving << alerts.last();
    }
    // An empty result stands for Cancel; the start folder is recorded in both cases.
    QString runFilePanel(bool, const QString& startFolder) override
    {
        panelStarts << startFolder;
        return panelFiles.isEmpty() ? QString() : panelFiles.takeFirst();
    }
};

class FakePrefsDelegate : public PrefsCntlrDelegate {
public:
    AppModelPtr app = std::make_shared<AppModel>();
    VynPluginHost* host = nullptr;
    QWidget* main = nullptr;
    // Holds the calls in the order they came, with a flag written as 1 or 0, as in "pluginWin:1",
    // so a test can check order and values in one comparison.
    QStringList calls;
    bool initMark = false;
    bool pluginWinMark = false;
    bool pluginWinMarkDuringCall = false;

    AppModelPtr appModelOfPrefs() const override { return app; }
    VynPluginHost* pluginHostOfPrefs() const override { return host; }
    QWidget* mainWindowOfPrefs() const override { return main; }
    void reloadSettingByPref() override { calls << QStringLiteral("reloadSettingByPref"); }
    void hideVynNavigation() override { calls << QStringLiteral("hideVynNavigation"); }
    void setIsShowedPluginWin(bool v) override
    {
        pluginWinMark = v;
        calls << QStringLiteral("pluginWin:%1").arg(v ? 1 : 0);
    }
    void setIsTerminateByInitInPrefs(bool v) override
    {
        initMark = v;
        calls << QStringLiteral("initMark:%1").arg(v ? 1 : 0);
    }
    // Notes the request and nothing more, so the test process goes on running.
    void terminateByPrefs(QObject*) override { calls << QStringLiteral("terminate"); }
};
