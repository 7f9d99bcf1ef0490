// What stands for the workspace's sleep, wake and power-off notifications: logind's
// PrepareForSleep and PrepareForShutdown signals on the system bus, where there is one,
// and SIGTERM (with SIGINT) as power-off. Without them nothing is reported.
#pragma once

#include <QObject>

class SystemPowerWatch : public QObject {
    Q_OBJECT
public:
    // With watchLogind false only the termination signals are passed on.
    explicit SystemPowerWatch(QObject* parent = nullptr, bool watchLogind = true);
    ~SystemPowerWatch() override;

    bool hasLogind() const { return mHasLogind; }

    // Turns SIGTERM and SIGINT into terminationRequested on the main loop; once per process.
    static SystemPowerWatch* installTerminationSignals(QObject* parent);

signals:
    void willSleep();
    void didWake();
    void willPowerOff();
    void terminationRequested();

private slots:
    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);

private:
    bool mHasLogind = false;
};
