// The application's side of the agent link: the shared settings (AppSettingForLogin)
// that the agent reads from the application's user defaults and its own file.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "SharedSettings.h"
#include "UserDefaults.h"

QString AppMainCntlr::appSettingForLoginFilePath()
{
    return sharedsettings::sharedFilePath(Bundle::main().bundleIdentifier());
}

std::optional<QVariantMap> AppMainCntlr::pipeAppSettingForLogin() const
{
    const PrefsModelPtr prefs = prefsModel();
    if (!prefs)
        return std::nullopt;
    QVariantMap dict;
    dict.insert(ZK_IsInitializedKey, mIsInitialized);
    dict.insert(ZK_IsModalKey, isModalWindow());
    dict.insert(ZK_AppStateKey, qint64(appState()));
    dict.insert(ZK_IsResidingKey, prefs->isVYNResiding());
    dict.insert(ZK_StartAppPlugInScnKey, prefs->isShowPlugInScan());
    return dict;
}

void AppMainCntlr::saveAppSettingForLogin()
{
    const std::optional<QVariantMap> dict = pipeAppSettingForLogin();
    if (!dict)
        return;
    // The agent's reader decodes this archive form.
    const std::optional<QByteArray> data = sharedsettings::encode(*dict);
    if (!data)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(ZK_AppSettingKey, *data);
    defaults.synchronize();
    sharedsettings::writeSharedFile(Bundle::main().bundleIdentifier(), *data);
}
