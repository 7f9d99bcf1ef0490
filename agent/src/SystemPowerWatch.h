// What stands for the workspace's sleep, wake and power-off notifications: logind's
// PrepareForSleep and PrepareForShutdown signals on the system bus, where there is one.
// Without them nothing is reported. The termination signals of log-out and power-off come
// through TerminationSignals, as they do for Vynalis.
#pragma once

#include <QObject>

class SystemPowerWatch : public QObject {
    Q_OBJECT
public:
    explicit SystemPowerWatch(QObject* parent = nullptr);
    ~SystemPowerWatch() override;

    bool hasLogind() const { return mHasLogind; }

signals:
    void willSleep();
    void didWake();
    void willPowerOff();

private slots:
    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);

private:
    bool mHasLogind = false;
};
