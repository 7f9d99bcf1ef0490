// The tray item's menu, the shared settings that Vynalis writes, and the About window.
#include "TolvaAppCntlr.h"

#include "Bundle.h"
#include "DesktopOpener.h"
#include "ErrorDetail.h"
#include "PlistValue.h"
#include "SharedSettings.h"
#include "TolvaApp_AboutWindow.h"
#include "TolvaApp_Utility.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cstdio>

// A pair gives a key and a tag, a bare string a separator. The tags are what selectedAction and
// menuNeedsUpdate later go by; the item with WiFiAppTag is not in this list, as
// createCustomMenuItem adds and removes it by need.
void TolvaAppCntlr::createDefaultMenuItem()
{
    const QVariantList list{
        QVariantList{QStringLiteral("LaunchApp"), plist::intValue(LaunchAppTag)},
        QVariantList{QStringLiteral("VersionInfo"), plist::intValue(VersionInfoTag)},
        QStringLiteral("separatorItem"),
        QVariantList{QStringLiteral("CloseApp"), plist::intValue(CloseAppTag)},
    };
    TolvaApp_Utility::setMenuItemStringList(mStatusItemMenu.get(), list, this,
                                            [this](QAction* item) { selectedAction(item); });
}

void TolvaAppCntlr::menuNeedsUpdate(QMenu* menu)
{
    // The settings come first: reading them sets mModalFlag and mAppState, used below, and may add
    // or delete a menu item, so the actions are listed only afterwards.
    if (mOpenAppStatus)
        transAppDataCheck(true);
    else
        checkAppDataPlist(true);
    if (!menu)
        return;
    // With Vynalis open and no modal flag, state 5 greys out the close item while 0 and 203 leave
    // it enabled; with Vynalis closed the state does not count. A set mModalFlag blocks it in
    // either case.
    const bool quitAllowed = !mModalFlag && (mAppState == 0 || mAppState == 203 || !mOpenAppStatus);
    for (QAction* item : menu->actions()) {
        const int tag = TolvaApp_Utility::menuItemTag(item);
        const bool always = tag == LaunchAppTag || tag == VersionInfoTag || tag == WiFiAppTag;
        item->setEnabled(always || quitAllowed);
    }
}

void TolvaAppCntlr::selectedAction(QAction* item)
{
    const int tag = TolvaApp_Utility::menuItemTag(item);
    // Launching and the version window need an installed Vynalis; closing the agent and opening
    // the Wi-Fi tool must work without it.
    if (TolvaApp_Utility::getMainAppPath().isEmpty() && tag != CloseAppTag && tag != WiFiAppTag) {
        showAlert();
        return;
    }
    // While Vynalis is open, the launch and version requests go to it as events; otherwise the
    // agent acts itself.
    switch (tag) {
    case LaunchAppTag:
        if (mOpenAppStatus)
            transAppActiveWindowInfo();
        else
            launchMainApp();
        break;
    case VersionInfoTag:
        if (mOpenAppStatus)
            transVersionPanelInfo();
        else
            openVersionPanel();
        break;
    case CloseAppTag:
        mServices.terminate();
        break;
    case WiFiAppTag: {
        const QString tool = TolvaApp_Utility::wifiToolPath();
        if (!tool.isEmpty() && QFileInfo(tool).isFile())
            mServices.openProgram(tool);
        break;
    }
    default:
        break;
    }
}

void TolvaAppCntlr::checkAppDataPlist(bool flag)
{
    const QString path = TolvaApp_Utility::getPlistPath();
    QString unreadable;
    std::optional<QVariantMap> settings = path.isEmpty() ? std::nullopt : sharedsettings::readFile(path, &unreadable);
    // Said once for as long as it stays so: the file is read at every menu and every answer.
    const QString fault = unreadable.isEmpty() ? QString() : path + QLatin1Char('\n') + unreadable;
    if (fault != mSaidSettingsFault && !fault.isEmpty())
        std::fprintf(stderr, "TolvaApp: the settings Vynalis shares cannot be read from %s: %s.\n",
                     QFile::encodeName(path).constData(), errordetail::causeText(unreadable).toUtf8().constData());
    // A good reading stores an empty text here, so the same fault is said again if it returns
    // later; a new path or cause is also said at once. An empty path is no fault and stays silent.
    mSaidSettingsFault = fault;
    createCustomMenuItem(settings, flag);
}

// Takes over the settings, then fits the menu to the Wi-Fi tool. A key that is absent or of the
// wrong kind leaves its field at the last value, so a partial set changes only what it holds.
void TolvaAppCntlr::createCustomMenuItem(const std::optional<QVariantMap>& settings, bool)
{
    if (settings) {
        const QVariantMap& d = *settings;
        if (const auto v = plist::toBool(d.value(sharedsettings::kIsModalKey)))
            mModalFlag = *v;
        if (const auto v = plist::toInt(d.value(sharedsettings::kAppStateKey)))
            mAppState = static_cast<quint32>(*v);
        if (const auto v = plist::toBool(d.value(sharedsettings::kIsResidingKey))) {
            // Here only a change touches the autostart folder; an entry deleted by hand is not put
            // back while the setting stays the same.
            if (*v != mIsResiding)
                loginEntry(Bundle::main().bundlePath(), *v);
            mIsResiding = *v;
        }
        if (const auto v = plist::toBool(d.value(sharedsettings::kStartAppPlugInScnKey)))
            mStartingAppPlugInScn = *v;
    } else {
        // With no settings to go by, the agent registers itself for login. This may run each time
        // the menu opens, but loginEntry returns when the entry is already there.
        loginEntry(Bundle::main().bundlePath(), true);
    }

    QMenu* menu = mStatusItemMenu.get();
    if (!menu)
        return;
    const QString tool = TolvaApp_Utility::wifiToolPath();
    QAction* toolItem = nullptr;
    for (QAction* item : menu->actions()) {
        if (TolvaApp_Utility::menuItemTag(item) == WiFiAppTag)
            toolItem = item;
    }
    if (!tool.isEmpty() && !toolItem) {
        menu->addSeparator();
        QAction* item = menu->addAction(Bundle::main().localizedString(QStringLiteral("WiFiApp")));
        item->setData(int(WiFiAppTag));
        connect(item, &QAction::triggered, this, [this, item] { selectedAction(item); });
    } else if (tool.isEmpty() && toolItem) {
        // The item and the separator added with it.
        const QList<QAction*> items = menu->actions();
        const int at = items.indexOf(toolItem);
        if (at > 0 && items.at(at - 1)->isSeparator())
            menu->removeAction(items.at(at - 1));
        menu->removeAction(toolItem);
        delete toolItem;
    }
}

// Fills the About window from the info dictionary of Vynalis, not the agent's own. Each label is
// looked up by tag and skipped when absent; without an installed Vynalis the values read are
// empty.
void TolvaAppCntlr::awakeFromNib()
{
    TolvaApp_AboutWindow* window = mVersionPanel;
    if (!window)
        return;
    const std::unique_ptr<Bundle> app = TolvaApp_Utility::mainAppBundle();
    const auto info = [&app](const char* key) {
        const QVariant v = app ? TolvaApp_Utility::objectFromInfoDict(QLatin1String(key), app.get()) : QVariant();
        return plist::kindOf(v) == plist::Kind::String ? v.toString() : QString();
    };

    const auto label = [window](int tag) {
        return qobject_cast<QLabel*>(TolvaApp_Utility::itemInViewFromTag(window, tag));
    };
    if (QLabel* icon = label(TolvaApp_AboutWindow::IconTag)) {
        QPixmap image;
        const QString name = info("CFBundleIconFile");
        if (app && !name.isEmpty()) {
            const QString file = app->resourcePath() + QLatin1Char('/') + name;
            // A name without a suffix gets .png: "app" loads app.png, while "app.ico" is loaded as
            // named. If nothing loads, the agent's own picture and then the style's computer icon
            // step in.
            image.load(QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".png") : file);
        }
        if (image.isNull())
            image.load(Bundle::main().pathForResource(QStringLiteral("icn_Agent"), QStringLiteral("png")));
        if (image.isNull())
            image = qApp->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64);
        icon->setPixmap(image);
    }
    if (QLabel* name = label(TolvaApp_AboutWindow::NameTag)) {
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setText(info("CFBundleName"));
    }
    if (QLabel* version = label(TolvaApp_AboutWindow::VersionTag))
        version->setText(QStringLiteral("Version ") + info("CFBundleShortVersionString"));
    if (QLabel* notice = label(TolvaApp_AboutWindow::NoticeTag))
        notice->setText(info("NSHumanReadableCopyright"));
    QWidget* button = TolvaApp_Utility::itemInViewFromTag(window, TolvaApp_AboutWindow::LicenceTag);
    if (auto* licence = qobject_cast<QPushButton*>(button))
        licence->setText(Bundle::main().localizedString(QStringLiteral("About_Licence")));
    window->setWindowTitle(info("CFBundleName"));
    // Sized last, since the texts set above decide how much room is needed.
    window->adjustSize();
}

void TolvaAppCntlr::openVersionPanel()
{
    TolvaApp_AboutWindow* window = mVersionPanel;
    if (!window)
        return;
    // A window already on screen stays where the user put it. A hidden one is sized first, because
    // centring uses its width and height.
    if (!window->isVisible()) {
        window->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void TolvaAppCntlr::openLicenceFolder()
{
    const std::unique_ptr<Bundle> app = TolvaApp_Utility::mainAppBundle();
    const QString folder = app ? app->pathForResource(QStringLiteral("LicenseFiles"), QString()) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        showLicenceAlert(QStringLiteral("Err_LicensesNotFound"), folder);
        return;
    }
    // The callback holds its own copy of the folder, so it does not depend on this method still
    // running.
    mServices.openFolder(folder, this, [this, folder](const desktopopener::Failure& failure) {
        showLicenceAlert(QStringLiteral("Err_LicensesNotOpened"), folder, &failure);
    });
}

// A click that shows nothing is said, as the application says it, over the About window.
void TolvaAppCntlr::showLicenceAlert(const QString& key, const QString& folder, const desktopopener::Failure* failure)
{
    if (mAlertOpen)
        return;
    const Bundle& own = Bundle::main();
    QString text;
    // The text under key serves when no failure is given or the opener itself is missing;
    // otherwise the text tells what the opener answered.
    if (failure && !failure->isOpenerMissing()) {
        const QString answer =
            desktopopener::answerText(*failure, [&own](const QString& k) { return own.localizedString(k); });
        // Filled in one pass, so that neither the path nor the answer is read as a placeholder.
        text = own.localizedString(QStringLiteral("Err_LicensesOpenerFailed"))
                   .arg(QDir::toNativeSeparators(folder), answer);
    } else {
        text = own.localizedString(key);
        text.replace(QLatin1String("%1"), QDir::toNativeSeparators(folder));
    }
    // checkConnectStatus skips its ticks while this is set, and showAlert returns at once, so no
    // second alert opens on top of this one.
    mAlertOpen = true;
    mServices.runAlert(own.localizedString(QStringLiteral("Error")), text, mVersionPanel);
    mAlertOpen = false;
}
