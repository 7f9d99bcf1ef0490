// Settings backup, restore and initialize's panels; a restore is all or nothing.
#include "PrefsCntlr.h"
#include "SettingsBackupFile.h"

#include <ErrorDetail.h>
#include <PropertyList.h>
#include <QV_Func.h>
#include <QV_Message.h>
#include <QvWindow.h>
#include <UserDefaults.h>
#include <VynPluginHost.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString kBackupType = QStringLiteral("plist");

// Files are shown disabled in the save panel: only folders that pass the check are open.

}  // namespace

bool PrefsCntlr::checkIsValidAtPath(const QString& path)
{
    return QV_Func::isDisplaysDirectory(path);
}

QString PrefsCntlr::startFolderOfPanels() const
{
    const QString stored = mPrefsModel ? mPrefsModel->backupFilePath() : QString();
    if (checkIsValidAtPath(stored))
        return stored;
    return QV_Func::defaultDocumentFolder();
}

QString PrefsCntlr::runFilePanel(bool isSave, const QString& startFolder)
{
    QFileDialog panel(mPrefsPanel, QString(), startFolder);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setNameFilter(QStringLiteral("*.") + kBackupType);
    panel.setDefaultSuffix(kBackupType);
    if (isSave) {
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
    } else {
        panel.setAcceptMode(QFileDialog::AcceptOpen);
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setOption(QFileDialog::DontResolveSymlinks, true);
    }
    // Folders the check refuses (Library, system, hidden, temporary) are not entered.
    connect(&panel, &QFileDialog::directoryEntered, &panel, [&panel, startFolder](const QString& folder) {
        if (!checkIsValidAtPath(folder))
            panel.setDirectory(startFolder);
    });
    QString file;
    while (file.isEmpty()) {
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return QString();
        file = panel.selectedFiles().first();
        // A name typed with a folder can still lead where the check refuses: ask again.
        if (!checkIsValidAtPath(QFileInfo(file).absolutePath())) {
            file.clear();
            panel.setDirectory(startFolder);
        }
    }
    if (!file.endsWith(QLatin1Char('.') + kBackupType))
        file += QLatin1Char('.') + kBackupType;
    return file;
}

void PrefsCntlr::runModalSavePanel(QObject* sender)
{
    Q_UNUSED(sender);
    const QString file = runFilePanel(true, startFolderOfPanels());
    if (file.isEmpty())
        return;
    savePanelDidEnd(QFileInfo(file).absolutePath(), file);
}

void PrefsCntlr::savePanelDidEnd(const QString& folder, const QString& file)
{
    if (folder.isEmpty() || file.isEmpty())
        return;
    if (mPrefsModel)
        mPrefsModel->setBackupFilePath(folder);
    if (!mDelegate || !mDelegate->appModelOfPrefs() || !mPrefsModel)
        return;
    std::optional<QByteArray> plugins;
    if (VynPluginHost* host = mDelegate->pluginHostOfPrefs())
        plugins = host->pluginsData();
    const QVariantMap dict =
        SettingsBackupFile::backupDictionary(*mDelegate->appModelOfPrefs(), *mPrefsModel, plugins);
    if (plist::writeFile(file, dict))
        showPanelLater(QStringLiteral("Confirm"), QStringLiteral("Cnfm_BackUpSuccess"), QString(), 1);
    else
        showPanelLater(QStringLiteral("Error"), QStringLiteral("Err_RightOfAccessFile"), QString(), 2);
}

void PrefsCntlr::runModalLoadPanel(QObject* sender)
{
    Q_UNUSED(sender);
    if (showPanel(QStringLiteral("Confirm"), QStringLiteral("Cnfm_RestoreYesOrNo"), QString(), QStringLiteral("OK"),
                  QStringLiteral("Cancel"), 1)
        != QV_Message::kButton1)
        return;
    const QString file = runFilePanel(false, startFolderOfPanels());
    if (file.isEmpty())
        return;
    loadPanelDidEnd(QFileInfo(file).absolutePath(), file);
}

void PrefsCntlr::loadPanelDidEnd(const QString& folder, const QString& file)
{
    if (folder.isEmpty() || file.isEmpty() || !mDelegate || !mDelegate->appModelOfPrefs())
        return;
    // Everything is read and checked before anything changes, the backup folder included.
    QString errorKey;
    const std::optional<QVariantMap> dict = SettingsBackupFile::readBackupFile(file, &errorKey);
    if (!dict) {
        showPanelLater(QStringLiteral("Error"), errorKey, QString(), 2);
        return;
    }
    QString saveError;
    switch (applyRestore(*dict, folder, &saveError)) {
    case RestoreResult::Restored:
        showPanelLater(QStringLiteral("Confirm"), QStringLiteral("Cnfm_RestoreSuccess"), QString(), 1);
        break;
    case RestoreResult::NotSaved:
        showSettingsNotSaved(QStringLiteral("Err_SettingsNotSaved"), saveError);
        break;
    case RestoreResult::RestoredNotSaved:
        showSettingsNotSaved(QStringLiteral("Err_RestoredSettingsNotSaved"), saveError);
        break;
    }
}

void PrefsCntlr::showSettingsNotSaved(const QString& key, const QString& saveError)
{
    // The folder's own state names the usual causes (full, read-only, not ours); a limit
    // that only the write met is said in the system's words.
    const QString settingsFolder = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
    QString cause = errordetail::causeOfFolder(settingsFolder);
    if (cause.isEmpty())
        cause = saveError;
    showPanelLater(QStringLiteral("Error"), key,
                   errordetail::messageText(key, errordetail::info(settingsFolder, cause)), 2);
}

PrefsCntlr::RestoreResult PrefsCntlr::applyRestore(const QVariantMap& dict, const QString& folder, QString* saveError)
{
    const std::shared_ptr<AppModel> restoredApp = AppModel::initWithAppModelDict(&dict);
    const PrefsModelPtr restoredPrefs = PrefsModel::initWithPrefsModelDict(&dict);
    restoredPrefs->setBackupFilePath(folder);
    const AppModelPtr live = mDelegate->appModelOfPrefs();
    UserDefaults& defaults = UserDefaults::standard();

    // The settings file takes the restored presets and preferences first: until it holds
    // them nothing the window shows changes, so a save that fails leaves all as it was
    // and as the next start reads it.
    QVariantMap restoredKeys;
    {
        AppModel merged;
        merged.setPluginInfoList(live->pluginInfoList());
        AppModel::loadDataByRestore(restoredApp.get(), &merged);
        merged.saveAppModel(&restoredKeys);
    }
    restoredPrefs->savePrefsModel(&restoredKeys);
    const QVariantMap before = defaults.dictionaryRepresentation();
    defaults.setObjects(restoredKeys);
    if (!defaults.synchronize(saveError)) {
        QVariantMap previous;
        for (auto it = restoredKeys.cbegin(); it != restoredKeys.cend(); ++it)
            previous.insert(it.key(), before.value(it.key()));  // none there: removed again
        defaults.setObjects(previous);
        return RestoreResult::NotSaved;
    }

    mDelegate->hideVynNavigation();
    VynPluginHost* host = mDelegate->pluginHostOfPrefs();
    AppModel::loadDataByRestore(restoredApp.get(), live.get());
    setPrefsModel(restoredPrefs);
    if (host && dict.contains(SettingsBackupFile::PluginsKey))
        host->loadPluginsData(dict.value(SettingsBackupFile::PluginsKey).toByteArray());
    mDelegate->reloadSettingByPref();
    initPrefsPanel();

    // Again after the plug-ins' settings and the outputs' recheck, so that a quit that
    // never comes loses none of them.
    live->saveAppModel(nullptr);
    restoredPrefs->savePrefsModel(nullptr);
    return defaults.synchronize(saveError) ? RestoreResult::Restored : RestoreResult::RestoredNotSaved;
}
