// Opens the output-setting dialogs over a window of a headless test and answers their
// alerts, keeping the texts they showed.
#pragma once

#include "Bundle.h"
#include "QvWindow.h"
#include "VynAlert.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

namespace dialogdriver {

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

// Dismisses every alert as soon as it is up, also inside the alert's own modal loop.
class AlertAnswerer {
public:
    AlertAnswerer()
    {
        mTimer.setInterval(20);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* alert = qobject_cast<VynAlert*>(w);
                if (alert && alert->isVisible() && !mAnswered.contains(alert)) {
                    mAnswered << alert;
                    messages << alert->messageText() + QLatin1Char('|') + alert->informativeText();
                    alert->dismiss();
                }
            }
        });
        mTimer.start();
    }
    // Whether some alert showed the localized text of key.
    bool shown(const QString& key) const
    {
        const QString text = VynLocalizedString(key).section(QLatin1Char('%'), 0, 0).left(30);
        for (const QString& m : messages)
            if (m.contains(text))
                return true;
        return false;
    }
    QStringList messages;

private:
    QTimer mTimer;
    QList<QObject*> mAnswered;
};

// The window the dialogs open over.
inline QvWindow* makeParentWindow()
{
    auto* parent = new QvWindow;
    parent->resize(600, 400);
    parent->show();
    return parent;
}

template <typename T>
T* tagged(QWidget* panel, int tag)
{
    return qobject_cast<T*>(VynUtilsMethod::itemInViewFromTag(panel, tag));
}

}  // namespace dialogdriver
