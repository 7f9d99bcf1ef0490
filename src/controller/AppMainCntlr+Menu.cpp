// The main menu: its four menus with their tagged items, titled by tag, the controller as
// every menu's delegate (menuWillOpen, then each item's state by validateMenuItem), and
// the small commands that act on the application's windows.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "QvWindow.h"
#include "VynUtilsMethod.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

namespace {

// The action an item sends, by which validateMenuItem judges it.
constexpr char kMenuActionProperty[] = "vynMenuAction";
// Off: menuWillOpen has set the items' states itself.
constexpr char kAutoenablesItemsProperty[] = "vynAutoenablesItems";

struct MenuTitle {
    int tag;
    const char* key;
    bool isAppNameFormat;
};

constexpr MenuTitle kMenuTitles[] = {
    {101, "MainMenu_About", true},      {102, "MainMenu_Prefs", false},    {103, "MainMenu_AppHide", true},
    {104, "MainMenu_OtherHide", false}, {105, "MainMenu_ShowAll", false},  {106, "MainMenu_Quit", true},
    {203, "MainMenu_Cut", false},       {204, "MainMenu_Copy", false},     {205, "MainMenu_Paste", false},
    {206, "MainMenu_Delete", false},    {207, "MainMenu_SelectAll", false}, {300, "MainMenu_Window", false},
    {301, "MainMenu_Miniaturize", false}, {302, "MainMenu_Zoom", false},  {303, "MainMenu_Close", false},
    {304, "MainMenu_FrontAll", false},  {401, "MainMenu_ShowHelpHelp", true},
    // Ours: the licence folder has no title of the table.
    {402, "MainMenu_LicenseFolder", false},
};

// The windows of ours that a user sees: not menus, tool tips or shields.
QList<QWidget*> ownVisibleWindows()
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        windows << w;
    }
    return windows;
}

// An editing command for the widget with the focus, when it has that slot (line edits,
// text views and lists do).
void sendToFocus(const char* slot)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    const QMetaObject* meta = focus->metaObject();
    if (meta->indexOfMethod(QMetaObject::normalizedSignature(QByteArray(slot) + "()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

bool isShownKeyWindow(const QWidget* w)
{
    return w && w->isVisible() && w->isActiveWindow() && !w->isMinimized();
}

}  // namespace

QMenuBar* AppMainCntlr::createMainMenuBar(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    const auto addMenu = [&](int tag) {
        QMenu* menu = bar->addMenu(QString());
        VynUtilsMethod::setViewTag(menu->menuAction(), tag);
        // Every menu has the controller as delegate.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
        // Shortcuts of items a closed menu disabled still reach their validated command.
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            for (QAction* item : menu->actions())
                item->setEnabled(true);
        });
        return menu;
    };
    const auto addItem = [&](QMenu* menu, int tag, const char* menuAction, const QKeySequence& key,
                             std::function<void(QAction*)> command) {
        QAction* item = menu->addAction(QString());
        VynUtilsMethod::setViewTag(item, tag);
        if (menuAction)
            item->setProperty(kMenuActionProperty, QString::fromLatin1(menuAction));
        if (!key.isEmpty())
            item->setShortcut(key);
        connect(item, &QAction::triggered, this, [this, item, command] {
            // Shortcuts act on closed menus: the item is judged as an open menu would.
            if (validateMenuItem(item))
                command(item);
        });
        return item;
    };

    QMenu* app = addMenu(100);
    addItem(app, 101, "showVynAbout:", {}, [this](QAction* a) { showAboutWindow(a); })
        ->setMenuRole(QAction::AboutRole);
    app->addSeparator();
    // The desktop gives Preferences no standard key on X11.
    addItem(app, 102, "showVynPrefs:", QKeySequence(Qt::CTRL | Qt::Key_Comma), [this](QAction* a) { showVynPrefs(a); })
        ->setMenuRole(QAction::PreferencesRole);
    app->addSeparator();
    addItem(app, 103, nullptr, QKeySequence(Qt::CTRL | Qt::Key_H), [this](QAction* a) { hideVyn(a); });
    app->addSeparator();
    QAction* quit = addItem(app, 106, "terminateVyn:", QvWindow::quitKeySequence(),
                            [this](QAction* a) { terminateVyn(a); });
    // Also from the progress window and while the main window is shielded.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = addMenu(200);
    // 201 and 202 keep the titles given here.
    addItem(edit, 201, nullptr, QKeySequence::Undo, [](QAction*) { sendToFocus("undo"); })
        ->setText(VynUtilsMethod::menuItemText(VynLocalizedString(QStringLiteral("MainMenu_Undo"))));
    addItem(edit, 202, nullptr, QKeySequence::Redo, [](QAction*) { sendToFocus("redo"); })
        ->setText(VynUtilsMethod::menuItemText(VynLocalizedString(QStringLiteral("MainMenu_Redo"))));
    edit->addSeparator();
    addItem(edit, 203, nullptr, QKeySequence::Cut, [](QAction*) { sendToFocus("cut"); });
    addItem(edit, 204, nullptr, QKeySequence::Copy, [](QAction*) { sendToFocus("copy"); });
    addItem(edit, 205, nullptr, QKeySequence::Paste, [](QAction*) { sendToFocus("paste"); });
    addItem(edit, 206, nullptr, {}, [](QAction*) { sendToFocus("del"); });
    addItem(edit, 207, nullptr, QKeySequence::SelectAll, [](QAction*) { sendToFocus("selectAll"); });

    QMenu* windows = addMenu(300);
    addItem(windows, 301, nullptr, QKeySequence(Qt::CTRL | Qt::Key_M), [](QAction*) {
        if (QWidget* w = QApplication::activeWindow())
            w->showMinimized();
    });
    addItem(windows, 302, nullptr, {}, [](QAction*) {
        if (QWidget* w = QApplication::activeWindow())
            w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
    windows->addSeparator();
    QAction* close = addItem(windows, 303, "performCloseVyn:", QKeySequence::Close,
                             [this](QAction* a) { performCloseVyn(a); });
    // The menu bar is the main window's alone: the key closes About and Preferences too.
    close->setShortcutContext(Qt::ApplicationShortcut);
    windows->addSeparator();
    addItem(windows, 304, nullptr, {}, [](QAction*) {
        for (QWidget* w : ownVisibleWindows())
            w->raise();
    });

    QMenu* help = addMenu(400);
    addItem(help, 401, nullptr, QKeySequence::HelpContents, [this](QAction* a) { openHelp(a); });
    addItem(help, 402, nullptr, {}, [this](QAction* a) { openLicenseFolder(a); });
    return bar;
}

QMenuBar* AppMainCntlr::mainMenuBar() const
{
    return _MainWindow ? _MainWindow->findChild<QMenuBar*>() : nullptr;
}

QMenu* AppMainCntlr::mainMenuOfTag(int tag) const
{
    if (QMenuBar* bar = mainMenuBar())
        for (QAction* top : bar->actions())
            if (VynUtilsMethod::viewTag(top) == tag)
                return top->menu();
    return nullptr;
}

QAction* AppMainCntlr::mainMenuItemOfTag(int tag) const
{
    QMenuBar* bar = mainMenuBar();
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (VynUtilsMethod::viewTag(top) == tag)
            return top;
        if (top->menu())
            for (QAction* item : top->menu()->actions())
                if (!item->isSeparator() && VynUtilsMethod::viewTag(item) == tag)
                    return item;
    }
    return nullptr;
}

void AppMainCntlr::titleMainMenu()
{
    QMenuBar* bar = mainMenuBar();
    if (!bar)
        return;
    const QString appName = VynUtilsMethod::appName();
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        const int tag = VynUtilsMethod::viewTag(top);
        QString title;
        // The desktop shows no application menu of its own: an empty title would hide it.
        if (tag == 100)
            title = appName;
        else if (tag == 200)
            title = VynLocalizedString(QStringLiteral("MainMenu_Edit"));
        else if (tag == 300)
            title = VynLocalizedString(QStringLiteral("MainMenu_Window"));
        else if (tag == 400)
            title = VynLocalizedString(QStringLiteral("MainMenu_Help"));
        if (!title.isNull()) {
            top->setText(VynUtilsMethod::menuItemText(title));
            if (menu)
                menu->setTitle(VynUtilsMethod::menuItemText(title));
        }
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const int itemTag = VynUtilsMethod::viewTag(item);
            for (const MenuTitle& t : kMenuTitles) {
                if (t.tag != itemTag)
                    continue;
                QString text = VynLocalizedString(QString::fromLatin1(t.key));
                if (t.isAppNameFormat)
                    text.replace(QLatin1String("%1"), appName);
                item->setText(VynUtilsMethod::menuItemText(text));
                break;
            }
        }
    }
}

void AppMainCntlr::menuNeedsUpdate(QMenu* menu)
{
    if (!menu)
        return;
    menu->setProperty(kAutoenablesItemsProperty, true);
    menuWillOpen(menu);
    if (!menu->property(kAutoenablesItemsProperty).toBool())
        return;
    for (QAction* item : menu->actions())
        if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item));
}

void AppMainCntlr::menuWillOpen(QMenu* menu)
{
    QWidget* responder = _MainWindow ? _MainWindow->focusWidget() : nullptr;
    setIsAutoCloseApp(false);
    if (!menu || menu != mainMenuOfTag(200))
        return;
    const auto isFocus = [responder](const QPointer<QWidget>& view) { return responder && responder == view; };
    const bool isPanelFocus = isFocus(_InputPanel_IBView) || isFocus(_OutputPanel_IBView) || isFocus(_JobPanel_IBView);
    const bool isThumbnailFocus = isFocus(_Scan_PreImage_IBView);
    menu->setProperty(kAutoenablesItemsProperty, true);
    if (!isPanelFocus && !isThumbnailFocus)
        return;
    menu->setProperty(kAutoenablesItemsProperty, false);
    for (QAction* item : menu->actions()) {
        const int tag = VynUtilsMethod::viewTag(item);
        if (tag >= 201 && tag <= 206)
            item->setEnabled(false);
        else if (tag == 207)
            item->setEnabled(isThumbnailFocus);
    }
}

bool AppMainCntlr::validateMenuItem(QAction* item) const
{
    if (!item)
        return false;
    const QString action = item->property(kMenuActionProperty).toString();
    if (action == QLatin1String("terminateVyn:"))
        return !isModalWindow();
    if (action == QLatin1String("showVynAbout:"))
        return !isShowedPluginWin() && !isModalWindow();
    if (action == QLatin1String("showVynPrefs:"))
        return !isModalWindow() && isMainTopState();
    if (action == QLatin1String("performCloseVyn:")) {
        if (isShownKeyWindow(_MainWindow))
            return !isModalWindow();
        if (isShownKeyWindow(aboutWindow()))
            return true;
        return isShownKeyWindow(prefsPanel());
    }
    return true;
}

void AppMainCntlr::hideVyn(QObject* sender)
{
    Q_UNUSED(sender);
    // No desktop hides an application as a whole: its windows go to the task bar.
    for (QWidget* w : ownVisibleWindows())
        w->showMinimized();
}
