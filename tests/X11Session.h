// A display of the test's own for what the offscreen platform cannot show: Xvfb with the
// openbox window manager, so that stacking, focus and clicks go through a window manager
// as a user's do, driven with xdotool. It is made before the application, which then runs
// on it through Qt's xcb platform; without the three programs the test says why it skips.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

class X11Session {
public:
    // screen: the size of the display's one screen.
    explicit X11Session(QSize screen = QSize(1280, 1024)) : mScreenSize(screen) { start(); }
    ~X11Session() { stop(); }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool isRunning() const { return mConnection != nullptr && mReason.isEmpty(); }
    // Why there is no display ("" when there is one).
    QString unavailableReason() const { return mReason; }
    QByteArray display() const { return mDisplay; }

    // The application made after this runs on the display, through the xcb platform.
    void useForApplication() const
    {
        if (!isRunning())
            return;
        qputenv("DISPLAY", mDisplay);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The test needs no session bus, and the machine's is none of its business; without
        // one the toolkit's D-Bus library would start its own on this display (left running
        // after the test, and leaking as it starts). So the bus it finds is not there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vynalis-test-bus");
    }

    // The window manager's clients, bottom to top.
    QList<xcb_window_t> stackingOrder() const
    {
        QList<xcb_window_t> list;
        for (quint32 w : rootWindows("_NET_CLIENT_LIST_STACKING"))
            list << w;
        return list;
    }
    xcb_window_t activeWindow() const
    {
        const QList<quint32> w = rootWindows("_NET_ACTIVE_WINDOW");
        return w.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : xcb_window_t(w.first());
    }
    // The major opcode of an extension of the server, or -1.
    int extensionOpcode(const char* name) const
    {
        if (!mConnection)
            return -1;
        std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(mConnection, xcb_query_extension(mConnection, uint16_t(strlen(name)), name),
                                      nullptr),
            &std::free);
        return reply && reply->present ? reply->major_opcode : -1;
    }
    static xcb_window_t idOf(const QWidget* window) { return window ? xcb_window_t(window->window()->winId()) : 0; }
    bool isAbove(const QWidget* upper, const QWidget* lower) const
    {
        const QList<xcb_window_t> order = stackingOrder();
        const qsizetype u = order.indexOf(idOf(upper));
        const qsizetype l = order.indexOf(idOf(lower));
        return u >= 0 && l >= 0 && u > l;
    }
    bool isTopmost(const QWidget* window) const
    {
        const QList<xcb_window_t> order = stackingOrder();
        return !order.isEmpty() && order.last() == idOf(window);
    }
    // The X server has the window where Qt has it: the window manager has placed it.
    bool isPlaced(const QWidget* window) const
    {
        if (!isRunning() || !window)
            return false;
        const xcb_window_t id = idOf(window);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, id), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(mConnection, xcb_translate_coordinates(mConnection, id, mRoot, 0, 0),
                                            nullptr),
            &std::free);
        if (!geometry || !origin)
            return false;
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height) == window->window()->geometry();
    }

    // The rectangle on the screen that the window takes with the window manager's frame
    // around it, as the X server has it; a null one when the server knows no such window.
    QRect framedGeometry(const QWidget* window) const
    {
        if (!isRunning() || !window)
            return QRect();
        // The window manager's frame is the ancestor that is a child of the root.
        xcb_window_t top = idOf(window);
        for (;;) {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, top), nullptr), &std::free);
            if (!tree)
                return QRect();
            if (tree->parent == mRoot || tree->parent == XCB_WINDOW_NONE)
                break;
            top = tree->parent;
        }
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, top), nullptr), &std::free);
        if (!geometry)
            return QRect();
        const int border = geometry->border_width;
        return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }

    // The titles of the windows on the screen (those the window manager manages) of the
    // process pid, as the windows name their process; for a program the test started.
    QStringList titlesOfWindowsOf(qint64 pid) const
    {
        QStringList titles;
        for (quint32 w : rootWindows("_NET_CLIENT_LIST")) {
            const QByteArray owner = property(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (owner.size() == 4 && qint64(*reinterpret_cast<const quint32*>(owner.constData())) == pid)
                titles << QString::fromUtf8(property(w, "_NET_WM_NAME", atom("UTF8_STRING")));
        }
        return titles;
    }

    // A click of the left button at a point of the screen, as the pointer gives it.
    void click(const QPoint& global)
    {
        xdotool({{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                  QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}});
    }
    // A double click of the left button there (openbox maximises a window so from its title
    // bar).
    void doubleClick(const QPoint& global)
    {
        xdotool({{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                  QString::number(global.y()), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                  QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}});
    }
    // Text typed as keys, then the named keys ("Return", "ctrl+comma").
    void type(const QString& text, const QStringList& keys = {})
    {
        QList<QStringList> commands;
        // "type" takes every argument after it as text: the keys are a command of their own.
        if (!text.isEmpty())
            commands << QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text};
        if (!keys.isEmpty())
            commands << (QStringList{QStringLiteral("key")} << keys);
        xdotool(commands);
    }

private:
    void start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        mXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QStringList missing;
        if (xvfb.isEmpty())
            missing << QStringLiteral("Xvfb");
        if (openbox.isEmpty())
            missing << QStringLiteral("openbox");
        if (mXdotool.isEmpty())
            missing << QStringLiteral("xdotool");
        if (!missing.isEmpty()) {
            mReason = QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))
                + QStringLiteral(" (scripts/setup installs the test tools)");
            return;
        }
        // The server picks a free display itself and names it on its standard output.
        mServer.setStandardErrorFile(QProcess::nullDevice());
        mServer.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"),
                             QStringLiteral("%1x%2x24").arg(mScreenSize.width()).arg(mScreenSize.height()),
                             QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        waitFor([this] {
            mServer.waitForReadyRead(50);
            return mServer.canReadLine() || mServer.state() == QProcess::NotRunning;
        });
        if (!mServer.canReadLine()) {
            mReason = QStringLiteral("Xvfb did not start");
            return;
        }
        mDisplay = ":" + mServer.readLine().trimmed();
        mConnection = xcb_connect(mDisplay.constData(), nullptr);
        if (xcb_connection_has_error(mConnection)) {
            xcb_disconnect(mConnection);
            mConnection = nullptr;
            mReason = QStringLiteral("no connection to the display of Xvfb");
            return;
        }
        mRoot = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(mDisplay));
        mWindowManager.setProcessEnvironment(env);
        mWindowManager.setStandardOutputFile(QProcess::nullDevice());
        mWindowManager.setStandardErrorFile(QProcess::nullDevice());
        mWindowManager.start(openbox, {QStringLiteral("--sm-disable")});
        // Managing once it names itself on the root window.
        if (!waitFor([this] {
                return !rootWindows("_NET_SUPPORTING_WM_CHECK").isEmpty() || mWindowManager.state() == QProcess::NotRunning;
            })
            || mWindowManager.state() == QProcess::NotRunning)
            mReason = QStringLiteral("openbox did not start");
    }

    void stop()
    {
        for (QProcess* p : std::as_const(mTools)) {
            p->waitForFinished(10000);
            delete p;
        }
        mTools.clear();
        for (QProcess* p : {&mWindowManager, &mServer}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(10000);
        }
        if (mConnection)
            xcb_disconnect(mConnection);
        mConnection = nullptr;
    }

    // Polls a condition without an event loop (none exists yet), with a generous limit.
    static bool waitFor(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1200; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    xcb_atom_t atom(const char* name) const
    {
        if (!mConnection)
            return XCB_ATOM_NONE;
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(mConnection, xcb_intern_atom(mConnection, 1, uint16_t(strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A window's property of the type, as its bytes; empty when it has none.
    QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type) const
    {
        const xcb_atom_t which = atom(name);
        if (which == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
            return QByteArray();
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(mConnection, xcb_get_property(mConnection, 0, window, which, type, 0, 4096), nullptr),
            &std::free);
        if (!reply || reply->type != type)
            return QByteArray();
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    QList<quint32> rootWindows(const char* property) const
    {
        QList<quint32> list;
        if (!mConnection)
            return list;
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(mConnection, xcb_intern_atom(mConnection, 1, uint16_t(strlen(property)), property),
                                  nullptr),
            &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE)
            return list;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(mConnection,
                                   xcb_get_property(mConnection, 0, mRoot, atom->atom, XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr),
            &std::free);
        if (!reply || reply->format != 32)
            return list;
        const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        for (int i = 0; i < count; ++i)
            list << values[i];
        return list;
    }

    // Runs the commands one after the other without waiting for them: the application
    // under test must go on turning its loop meanwhile.
    void xdotool(QList<QStringList> commands)
    {
        if (commands.isEmpty())
            return;
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(mDisplay));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList args = commands.takeFirst();
        if (!commands.isEmpty())
            QObject::connect(p, &QProcess::finished, p, [this, commands] { xdotool(commands); });
        p->start(mXdotool, args);
        mTools << p;
    }

    QSize mScreenSize;
    QString mReason;
    QString mXdotool;
    QByteArray mDisplay;
    QProcess mServer;
    QProcess mWindowManager;
    QList<QProcess*> mTools;
    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mRoot = XCB_WINDOW_NONE;
};

// The X windows that button releases were delivered to, as the program received them
// (before Qt drops those of windows an alert blocks): installed on the application, it
// tells when a click has reached the program.
class ReleaseWatcher : public QAbstractNativeEventFilter {
public:
    explicit ReleaseWatcher(int inputOpcode) : mInputOpcode(inputOpcode) {}
    int releasesOn(xcb_window_t window) const { return int(mWindows.count(window)); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_BUTTON_RELEASE) {
            mWindows << reinterpret_cast<const xcb_button_release_event_t*>(event)->event;
        } else if (kind == XCB_GE_GENERIC) {
            // An XInput 2 device event: its type, then its window at byte 24.
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            constexpr uint16_t kButtonRelease = 5;
            if (generic->extension == mInputOpcode && generic->event_type == kButtonRelease)
                mWindows << *reinterpret_cast<const xcb_window_t*>(reinterpret_cast<const char*>(event) + 24);
        }
        return false;
    }

private:
    int mInputOpcode;
    QList<xcb_window_t> mWindows;
};
