// The settings backup file: every setting of the application in one property list, and
// the whole check a file passes before a restore may change anything.
#pragma once

#include <AppModel.h>
#include <PrefsModel.h>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

class SettingsBackupFile {
public:
    SettingsBackupFile() = delete;

    // Room for the plug-ins' store at the archive's own limit (16 MB, a third more as text)
    // beside the largest preset lists (about 3 MB).
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
    // Keys and values of the whole backup, the plug-ins' store included: about three times
    // what the largest preset lists hold (66,000), and refused before any of it is parsed,
    // so that a file stuffed with keys costs no more than a moment.
    static constexpr qint64 kMaxValues = 200000;

    // The backup's dictionary: the settings version, the AppModel and PrefsModel keys and,
    // when given, the plug-ins' archived store under "Plugins".
    static QVariantMap backupDictionary(const AppModel& appModel, const PrefsModel& prefsModel,
                                        const std::optional<QByteArray>& pluginsData);

    // Reads and checks the whole file; none with errorKey set when it must be refused:
    // "Err_NotGetSetting" for another or a missing version, "Err_NotSettingsBackupFile"
    // for anything that is not a whole backup of ours or is beyond its bounds.
    static std::optional<QVariantMap> readBackupFile(const QString& path, QString* errorKey);
    // The check of a read dictionary; an empty key when it is acceptable.
    static QString checkBackupDictionary(const QVariantMap& dict);

    static const QString PluginsKey;  // "Plugins"
    static const QString ErrNotGetSetting;         // "Err_NotGetSetting"
    static const QString ErrNotSettingsBackupFile; // "Err_NotSettingsBackupFile"
};
