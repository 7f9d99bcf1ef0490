// The settings the application shares with its agent (AppSettingForLogin): where the
// file lives, its one-entry form, and which file the agent reads.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace sharedsettings {

// The file's only key; its value is the archived settings dictionary.
extern const QString kAppSettingKey;  // "ZK_AppSetting"
// Entries of the dictionary.
extern const QString kIsInitializedKey;       // "ZK_IsInitialized" (bool)
extern const QString kIsModalKey;             // "ZK_IsModal" (bool)
extern const QString kAppStateKey;            // "ZK_AppState" (integer)
extern const QString kIsResidingKey;          // "ZK_IsResiding" (bool)
extern const QString kStartAppPlugInScnKey;   // "ZK_StartAppPlugInScn" (bool)

// The file the application writes for the agent:
// $XDG_CONFIG_HOME/<application bundle identifier>.AppSettingForLogin.plist
// (beside the application's own defaults file <identifier>.plist). Empty without an identifier.
QString sharedFilePath(const QString& appBundleIdentifier);
// The application's own defaults file, which carries the same key.
QString defaultsFilePath(const QString& appBundleIdentifier);

// The archived dictionary, as stored under kAppSettingKey in both places; none when it
// cannot be archived.
std::optional<QByteArray> encode(const QVariantMap& settings);
std::optional<QVariantMap> decode(const QByteArray& archived);

// Writes {kAppSettingKey: archived} to sharedFilePath atomically, as an XML property list.
bool writeSharedFile(const QString& appBundleIdentifier, const QByteArray& archived, QString* error = nullptr);

// The file the agent reads: the shared file when it and the defaults file both exist,
// otherwise the defaults file (whether or not it exists). Empty without an identifier.
QString pathToRead(const QString& appBundleIdentifier);

// The decoded dictionary of a file of either kind; none when the file is missing,
// unreadable, has no kAppSettingKey data or the data does not decode to a dictionary.
// unreadable, when given, is why a file that is there was not read at all (a folder, a
// device, a pipe, a socket, larger than such settings are, refused by the system), as a
// cause; null for every other outcome.
std::optional<QVariantMap> readFile(const QString& path, QString* unreadable = nullptr);

}  // namespace sharedsettings
