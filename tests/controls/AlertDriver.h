// Drives the open alert of a headless test from steps that also run inside modal loops,
// and records the run-modal notifications.
#pragma once

#include "NotificationCenter.h"
#include "Perform.h"
#include "QV_Message.h"
#include "VynAlert.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace alertdriver {

inline const char kStepTag = 0;

// The offscreen platform warns on every opacity, raise and size-hint call; keep the
// test output readable.
inline void quietOffscreenPlatform()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
            return;
        if (previous)
            previous(type, context, text);
    });
}

inline QList<VynAlert*> openAlerts()
{
    QList<VynAlert*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<VynAlert*>(w); alert && alert->isVisible())
            list << alert;
    return list;
}

// Runs act on the next alert on screen other than skip, polling for up to ten seconds.
inline void onAlert(std::function<void(VynAlert*)> act, QPointer<VynAlert> skip = {}, int tries = 1000)
{
    perform::after(&kStepTag, 10, [act, skip, tries] {
        for (VynAlert* alert : openAlerts()) {
            if (alert != skip.data()) {
                act(alert);
                return;
            }
        }
        if (tries > 0)
            onAlert(act, skip, tries - 1);
    }, perform::AllModes);
}

// Runs fn inside whatever loop is running, after delayMs.
inline void later(int delayMs, std::function<void()> fn)
{
    perform::after(&kStepTag, delayMs, std::move(fn), perform::AllModes);
}

inline void click(VynAlert* alert, int index)
{
    QTest::mouseClick(alert->buttons().at(index), Qt::LeftButton);
}

struct RunModalRecord {
    const void* object;
    bool isStart;
};

// Keeps every "kQvAlertRunModalNotification" posted while it lives.
class RunModalRecorder {
public:
    RunModalRecorder()
    {
        NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kQvAlertRunModalNotification),
                                                        nullptr, [this](const Notification& n) {
            records.push_back({n.object, n.userInfo.value(QString::fromLatin1(kIsStartRunmodalKey)).toBool()});
        });
    }
    ~RunModalRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    RunModalRecorder(const RunModalRecorder&) = delete;
    RunModalRecorder& operator=(const RunModalRecorder&) = delete;

    QList<bool> starts() const
    {
        QList<bool> list;
        for (const RunModalRecord& r : records)
            list << r.isStart;
        return list;
    }

    QList<RunModalRecord> records;
};

}  // namespace alertdriver
