// The application's side of the agent link: the shared settings (AppSettingForLogin)
// that the agent reads from the application's user defaults and its own file.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "VynUtilsMethod.h"

QString AppMainCntlr::appSettingForLoginFilePath()
{
    const QString id = Bundle::main().bundleIdentifier();
    if (id.isEmpty())
        return QString();
    // Beside the defaults' own "<id>.plist", without the extension.
    QString path = UserDefaults::domainFilePath(id);
    if (path.endsWith(QLatin1String(".plist")))
        path.chop(6);
    return path;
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
    const std::optional<QByteArray> data = VynUtilsMethod::encodeDictToData(*dict);
    if (!data)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(ZK_AppSettingKey, *data);
    defaults.synchronize();
    const QString path = appSettingForLoginFilePath();
    if (!path.isEmpty())
        plist::writeFile(path, QVariantMap{{ZK_AppSettingKey, *data}});
}
