// The About window filled from the bundle's information, the help page and licence folder,
// the dark shield over the main window, and what the controller hands over while an alert
// runs.
#include "AppMainCntlr.h"

#include "AboutWindow.h"
#include "Bundle.h"
#include "DesktopOpener.h"
#include "LocalizedFormat.h"
#include "NotificationCenter.h"
#include "Perform.h"
#include "PlistValue.h"
#include "ProcessWindow.h"
#include "QV_Func.h"
#include "QV_Message.h"
#include "QvAlert.h"
#include "QvColoedView.h"
#include "VynUtilsMethod.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

namespace {

const QString kShowDarkShieldRequest = QStringLiteral("showDarkShield");
const QString kHelpAnchor = QStringLiteral("001");

QString infoString(const char* key)
{
    const QVariant v = VynUtilsMethod::objectFromInfoDict(QLatin1String(key));
    return plist::kindOf(v) == plist::Kind::String ? v.toString() : QString();
}

// The named image of the bundle's resources; a name without a suffix is a PNG.
QPixmap bundleImage(const QString& name)
{
    if (name.isEmpty())
        return {};
    const QFileInfo info(name);
    const QString path = Bundle::main().pathForResource(info.completeBaseName(),
                                                        info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix());
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

// Keeps the shield over the whole content view as the window changes size.
class ShieldFollower : public QObject {
public:
    ShieldFollower(QWidget* shield, QWidget* content) : QObject(shield), mShield(shield)
    {
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && mShield && watched == mShield->parentWidget())
            mShield->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> mShield;
};

// The window the skinned alert that posted as object stands over; none for another poster.
QWidget* overWindowOfAlert(const void* object)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<QvAlert*>(window); alert && static_cast<const void*>(alert) == object)
            return alert->overWindow();
    return nullptr;
}

}  // namespace

// ---- About window ------------------------------------------------------------------------------

QIcon AppMainCntlr::applicationIcon()
{
    const QString name = QFileInfo(infoString("CFBundleIconFile")).completeBaseName();
    QIcon icon;
    if (name.isEmpty())
        return icon;
    for (const QString& file : {name, name + QStringLiteral("@2x")}) {
        const QString path = Bundle::main().pathForResource(file, QStringLiteral("png"));
        if (!path.isEmpty())
            icon.addFile(path);
    }
    return icon;
}

void AppMainCntlr::initAboutWindow()
{
    if (!_AboutWindow) {
        auto* about = new AboutWindow;
        connect(about, &AboutWindow::licenceRequested, this, [this, about] { openLicenceFolder(about); });
        _AboutWindow = about;
    }
    QWidget* window = _AboutWindow;
    const auto label = [window](int tag) { return qobject_cast<QLabel*>(VynUtilsMethod::itemInViewFromTag(window, tag)); };

    if (QLabel* icon = label(AboutWindow::IconTag)) {
        QPixmap image = bundleImage(infoString("CFBundleIconFile"));
        if (image.isNull())
            image = qApp->windowIcon().pixmap(AboutWindow::kIconSize, AboutWindow::kIconSize);
        if (image.isNull())
            image = qApp->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(AboutWindow::kIconSize);
        icon->setPixmap(image);
    }
    const QFont systemFont = QApplication::font();
    if (QLabel* name = label(AboutWindow::NameTag)) {
        QFont bold = systemFont;
        bold.setBold(true);
        name->setFont(bold);
        name->setAlignment(Qt::AlignCenter);
        name->setText(infoString("CFBundleName"));
    }
    // The label size stands to the system size as on the desktop the program came from.
    QFont labelFont = systemFont;
    if (labelFont.pixelSize() > 0)
        labelFont.setPixelSize(qMax(1, labelFont.pixelSize() * 10 / 13));
    else
        labelFont.setPointSizeF(labelFont.pointSizeF() * 10.0 / 13.0);
    if (QLabel* version = label(AboutWindow::VersionTag)) {
        version->setFont(labelFont);
        version->setAlignment(Qt::AlignCenter);
        const QString number = infoString("CFBundleShortVersionString");
        version->setText(number.isEmpty() ? QString() : QStringLiteral("Version ") + number);
    }
    if (QLabel* notice = label(AboutWindow::NoticeTag)) {
        notice->setFont(labelFont);
        notice->setAlignment(Qt::AlignCenter);
        notice->setText(infoString("NSHumanReadableCopyright"));
    }
    if (auto* licence = qobject_cast<QPushButton*>(VynUtilsMethod::itemInViewFromTag(window, AboutWindow::LicenceTag)))
        licence->setText(VynLocalizedString(QStringLiteral("About_Licence")));
    window->setWindowTitle(infoString("CFBundleName"));
    window->adjustSize();
}

bool AppMainCntlr::isValidShowVynAbout() const
{
    return !isShowedPluginWin() && !isModalWindow();
}

void AppMainCntlr::showVynAbout(QObject* sender)
{
    Q_UNUSED(sender);
    setIsAutoCloseApp(false);
    QWidget* about = aboutWindow();
    if (!about)
        return;
    if (!about->isVisible()) {
        about->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = about->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            about->move(frame.topLeft());
        }
    }
    about->show();
    about->raise();
    about->activateWindow();
}

void AppMainCntlr::showVynHelp(QObject* sender)
{
    Q_UNUSED(sender);
    setIsAutoCloseApp(false);
    const QString book = infoString("CFBundleHelpBookName");
    const QString page = Bundle::main().resourcePath() + QLatin1Char('/') + book + QStringLiteral("/index.html");
    // A Help command that shows nothing and says nothing looks broken: the user is told
    // why, and where the help is when only the program to show it is missing.
    if (book.isEmpty() || !QFileInfo(page).isFile()) {
        showAlertPanel(QStringLiteral("Error"), QStringLiteral("Err_HelpNotFound"), QString(), QStringLiteral("OK"),
                       QString(), QString(), 2, 0, true);
        return;
    }
    QUrl url = QUrl::fromLocalFile(page);
    url.setFragment(kHelpAnchor);
    desktopopener::openUrl(url, this, [this, page](const desktopopener::Failure& failure) {
        showNotOpened(QStringLiteral("Err_HelpNotOpened"), QStringLiteral("Err_HelpOpenerFailed"), page, failure);
    });
}

void AppMainCntlr::openLicenceFolder(QObject* sender)
{
    // Asked for from a window of ours (About), its alerts stand over that window.
    const auto* widget = qobject_cast<QWidget*>(sender);
    const QPointer<QWidget> from = widget ? widget->window() : nullptr;
    const QString folder = Bundle::main().resourcePath() + QStringLiteral("/LicenseFiles");
    if (!QV_Func::isDirectory(folder)) {
        showAlertPanel(QStringLiteral("Error"), QStringLiteral("Err_LicensesNotFound"), QString(), QStringLiteral("OK"),
                       QString(), QString(), 2, 0, true, from);
        return;
    }
    VynUtilsMethod::openLinkPath(folder, this, [this, folder, from](const desktopopener::Failure& failure) {
        showNotOpened(QStringLiteral("Err_LicensesNotOpened"), QStringLiteral("Err_LicensesOpenerFailed"), folder,
                      failure, from);
    });
}

void AppMainCntlr::showNotOpened(const QString& key, const QString& path, QWidget* overWindow)
{
    showAlertPanel(QStringLiteral("Error"), QString(), LocalizedFormat::localized(key, {path}), QStringLiteral("OK"),
                   QString(), QString(), 2, 0, true, overWindow);
}

void AppMainCntlr::showNotOpened(const QString& missingKey, const QString& failedKey, const QString& path,
                                 const desktopopener::Failure& failure, QWidget* overWindow)
{
    if (failure.isOpenerMissing()) {
        showNotOpened(missingKey, path, overWindow);
        return;
    }
    const QString answer = desktopopener::answerText(failure, [](const QString& key) { return VynLocalizedString(key); });
    showAlertPanel(QStringLiteral("Error"), QString(), LocalizedFormat::localized(failedKey, {path, answer}),
                   QStringLiteral("OK"), QString(), QString(), 2, 0, true, overWindow);
}

// The main menu's items call these.
void AppMainCntlr::showAboutWindow(QObject* sender)
{
    showVynAbout(sender);
}

void AppMainCntlr::openHelp(QObject* sender)
{
    showVynHelp(sender);
}

void AppMainCntlr::openLicenseFolder(QObject* sender)
{
    openLicenceFolder(sender);
}

// ---- Dark shield -------------------------------------------------------------------------------

void AppMainCntlr::showDarkShield()
{
    QWidget* content = mainWindowContentView();
    if (!content)
        return;
    auto* shield = new QvColoedView(content);
    shield->setObjectName(QStringLiteral("DarkShieldView"));
    QColor black(Qt::black);
    black.setAlphaF(0.2f);
    shield->setColor(black);
    shield->setWrapMode(true);
    shield->setGeometry(content->rect());
    new ShieldFollower(shield, content);

    // At most one shield: a new one takes the place of the one shown.
    hideDarkShield();
    mDarkShieldView = shield;
    shield->show();
    shield->raise();
    shield->setFocus(Qt::OtherFocusReason);
}

void AppMainCntlr::hideDarkShield()
{
    if (!mDarkShieldView)
        return;
    // Its own click may be what ends it: gone from the window now, freed after the click.
    QWidget* shield = mDarkShieldView;
    mDarkShieldView = nullptr;
    shield->hide();
    shield->deleteLater();
}

// ---- Alert hand-over ---------------------------------------------------------------------------

bool AppMainCntlr::isShowProcWindow() const
{
    return mProcessWindow && mProcessWindow->isShowProcWindow();
}

void AppMainCntlr::qvAlertRunModalNotification(const Notification& note)
{
    if (!note.object || note.userInfo.isEmpty())
        return;
    // The object is the skinned alert itself, or the class marker for a plain one.
    const bool isSkinned = note.object != QV_Message::classObject();
    const QVariant start = note.userInfo.value(QString::fromLatin1(kIsStartRunmodalKey));
    const bool isStart = start.typeId() == QMetaType::Bool && start.toBool();

    if (isStart) {
        setIsAutoCloseApp(false);
        // An alert inside another keeps what the outer one saved.
        if (mRunningAlertCount++ == 0) {
            mIsValidCloseBeforeAlert = _SettingWindow && _SettingWindow->isValidClose();
            if (_SettingWindow)
                _SettingWindow->setIsValidClose(false);
            mIsShowProcWinBeforeAlert = isShowProcWindow();
            if (mIsShowProcWinBeforeAlert)
                endProcWindow();
            // Under a window-modal alert the scan goes on and opens or closes the window
            // as it moves: that waits for the alert's end.
            if (mProcessWindow)
                mProcessWindow->holdDown(mIsShowProcWinBeforeAlert);
        }
        if (isSkinned) {
            // Shown from inside the alert's modal loop, once it runs.
            perform::cancelPrevious(this, kShowDarkShieldRequest);
            perform::after(this, kShowDarkShieldRequest, 0, [this] { showDarkShield(); }, perform::AllModes);
        }
        return;
    }

    if (isSkinned) {
        perform::cancelPrevious(this, kShowDarkShieldRequest);
        hideDarkShield();
        // The window the alert stood over is where the user was: it comes back to the
        // front, not the main window. An open popover likewise takes the focus back, which
        // the main window would take from it and so close it.
        QWidget* over = overWindowOfAlert(note.object);
        if (over && over->isVisible() && !over->isMinimized() && over != _MainWindow) {
            over->raise();
            over->activateWindow();
        } else if (_MainWindow && !_MainWindow->isMinimized()) {
            QvWindow* front = _SettingWindow && _SettingWindow->isVisible() ? _SettingWindow.data() : _MainWindow.data();
            front->raise();
            front->activateWindow();
        }
    }
    // An end without its start has nothing to give back: the popover and the progress
    // window stay as they are.
    if (mRunningAlertCount == 0 || --mRunningAlertCount > 0)
        return;
    if (_SettingWindow)
        _SettingWindow->setIsValidClose(mIsValidCloseBeforeAlert);
    bool isWanted = mIsShowProcWinBeforeAlert;
    if (mProcessWindow)
        isWanted = mProcessWindow->releaseHold();
    if (isWanted)
        startProcWindow();
    mIsShowProcWinBeforeAlert = false;
}

QWidget* AppMainCntlr::alertModalWindow() const
{
    // A start kept hidden ends with the alert that is about to run: the window comes now,
    // so that the alert stands over it rather than alone on the screen.
    if (_MainWindow && !_MainWindow->isVisible() && mIsAutoCloseApp && mIsMainWindowShowRequested)
        const_cast<AppMainCntlr*>(this)->setIsAutoCloseApp(false);
    if (!_MainWindow || !_MainWindow->isVisible() || _MainWindow->isMinimized())
        return nullptr;
    return _MainWindow;
}
