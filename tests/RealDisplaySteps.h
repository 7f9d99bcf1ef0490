#pragma once
// Steps of the tests that click real windows on a display of their own: wait for what a user
// would wait for, from inside whatever loop turns, and find where to click.

#include "Perform.h"
#include "X11Session.h"

#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace displaysteps {

inline X11Session* gSession = nullptr;
inline const char kStepTag = 0;
constexpr int kGenerousMs = 60000;

// Runs act from inside whatever loop turns (a file panel's, an alert's), once ready holds.
inline void whenReady(std::function<bool()> ready, std::function<void()> act)
{
    perform::after(&kStepTag, 20, [ready, act] {
        if (ready())
            act();
        else
            whenReady(ready, act);
    }, perform::AllModes);
}

// On screen as a user meets it: shown, drawn, placed by the window manager and focused.
inline bool isReadyForUser(const QWidget* window)
{
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed()
        && QApplication::activeWindow() == window && gSession->isPlaced(window);
}

inline QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A click on the way to what is tested, not itself tested: on a busy machine the window
// manager may still move or lay out the window when it first shows, so a click that landed
// where the widget was is made again where it is now, until done holds (or five tries).
inline bool clickOnTheWay(const QWidget* widget, const std::function<bool()>& done)
{
    for (int i = 0; i < 5; ++i) {
        gSession->click(centreOf(widget));
        if (QTest::qWaitFor(done, kGenerousMs / 5))
            return true;
    }
    return false;
}

// A point of the main window that neither the other window nor the alert covers.
inline QPoint freeSpotOfMainWindow(const QWidget* main, const QWidget* other, const QWidget* alert)
{
    const QRect content = main->geometry().adjusted(8, 40, -8, -8);
    for (const QPoint& p : {content.bottomLeft() + QPoint(4, -4), content.topLeft() + QPoint(4, 4),
                            content.bottomRight() + QPoint(-4, -4), content.topRight() + QPoint(-4, 4)})
        if (!other->frameGeometry().contains(p) && !alert->frameGeometry().contains(p))
            return p;
    return QPoint();
}

// One click on the alert's first button, as a user clicks it; answered runs once the alert is
// gone. Without a button it is dismissed as missing. A lost click leaves the alert up for good:
// it is ended after a while and counted as lost, so the loops unwind. False when nothing was
// clicked.
template <class Alert>
bool clickFirstButton(QPointer<Alert> alert, bool& isMissing, bool& isLost, std::function<void()> answered)
{
    if (alert->buttons().isEmpty()) {
        isMissing = true;
        alert->dismiss();
        return false;
    }
    gSession->click(centreOf(alert->buttons().first()));
    perform::after(&kStepTag, kGenerousMs, [alert, &isLost] {
        if (alert && alert->isVisible()) {
            isLost = true;
            alert->dismiss();
        }
    }, perform::AllModes);
    whenReady([alert] { return !alert || !alert->isVisible(); }, answered);
    return true;
}

// The user clicks the main window where neither the other window nor the alert covers it,
// then act runs once the click has settled: the window manager raised the main window before
// the program got the click, and the alert is in front and focused again.
template <class Alert>
void clickMainWindowFirst(const ReleaseWatcher& releases, QPointer<QWidget> main, QPointer<QWidget> other,
                          QPointer<Alert> alert, bool& isMissing, std::function<void()> act)
{
    const QPoint spot = freeSpotOfMainWindow(main, other, alert);
    if (spot.isNull()) {
        isMissing = true;
        alert->dismiss();
        return;
    }
    const int before = releases.releasesOn(X11Session::idOf(main));
    gSession->click(spot);
    whenReady([=, &releases] {
        return releases.releasesOn(X11Session::idOf(main)) > before && alert && isReadyForUser(alert)
            && gSession->isTopmost(alert);
    }, act);
}

}  // namespace displaysteps
