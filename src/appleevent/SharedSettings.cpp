/*
 * Stores and finds the settings dictionary that two programs share. On the way out encode archives
 * the dictionary and writeSharedFile wraps the bytes as the one entry of a property list; on the
 * way in pathToRead picks a file and readFile unwraps and decodes it. Both paths come from the
 * application identifier, and an empty identifier yields an empty path, which the writer reports
 * as an error and the reader takes as no settings.
 */
#include "SharedSettings.h"

#include "Archiver.h"
#include "ErrorDetail.h"
#include "FileIO.h"
#include "PlistValue.h"
#include "PropertyList.h"
#include "UserDefaults.h"

#include <QFileInfo>

namespace sharedsettings {

const QString kAppSettingKey = QStringLiteral("ZK_AppSetting");
const QString kIsInitializedKey = QStringLiteral("ZK_IsInitialized");
const QString kIsModalKey = QStringLiteral("ZK_IsModal");
const QString kAppStateKey = QStringLiteral("ZK_AppState");
const QString kIsResidingKey = QStringLiteral("ZK_IsResiding");
const QString kStartAppPlugInScnKey = QStringLiteral("ZK_StartAppPlugInScn");

namespace {
// The settings are five numbers; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
}  // namespace

QString defaultsFilePath(const QString& appBundleIdentifier)
{
    if (appBundleIdentifier.isEmpty())
        return QString();
    return UserDefaults::domainFilePath(appBundleIdentifier);
}

QString sharedFilePath(const QString& appBundleIdentifier)
{
    QString path = defaultsFilePath(appBundleIdentifier);
    if (path.isEmpty())
        return QString();
    // The six characters of the ending go first: a defaults file NAME.plist gives
    // NAME.AppSettingForLogin.plist.
    if (path.endsWith(QLatin1String(".plist")))
        path.chop(6);
    return path + QStringLiteral(".AppSettingForLogin.plist");
}

std::optional<QByteArray> encode(const QVariantMap& settings)
{
    return archiver::encode(settings);
}

std::optional<QVariantMap> decode(const QByteArray& archived)
{
    if (archived.isEmpty())
        return std::nullopt;
    const std::optional<QVariant> v = archiver::decode(archived);
    // An archive may hold another kind of value; toMap could turn that into an empty map, which
    // would pass for settings with no entries.
    if (!v || plist::kindOf(*v) != plist::Kind::Dict)
        return std::nullopt;
    return v->toMap();
}

bool writeSharedFile(const QString& appBundleIdentifier, const QByteArray& archived, QString* error)
{
    const QString path = sharedFilePath(appBundleIdentifier);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no application identifier");
        return false;
    }
    return plist::writeFile(path, QVariantMap{{kAppSettingKey, archived}}, error);
}

QString pathToRead(const QString& appBundleIdentifier)
{
    const QString defaults = defaultsFilePath(appBundleIdentifier);
    if (defaults.isEmpty())
        return QString();
    const QString shared = sharedFilePath(appBundleIdentifier);
    // A shared file without a defaults file beside it is passed over, and the path returned then
    // names no existing file.
    if (QFileInfo::exists(defaults) && QFileInfo::exists(shared))
        return shared;
    return defaults;
}

std::optional<QVariantMap> readFile(const QString& path, QString* unreadable)
{
    // Cleared first, so that a cause from an earlier call does not outlive a successful read.
    if (unreadable)
        *unreadable = QString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    // Looked at apart from the parsing, so that a file that is not one is told from one
    // that holds no settings.
    fileio::ReadFault fault = fileio::ReadFault::None;
    QString why;
    const std::optional<QByteArray> bytes = fileio::readRegularFile(path, kMaxFileBytes, &fault, &why);
    if (!bytes) {
        if (unreadable) {
            switch (fault) {
            // A folder is told apart from a device, pipe or socket, since each case has its own
            // cause text.
            case fileio::ReadFault::NotRegular:
                *unreadable = QString::fromLatin1(QFileInfo(path).isDir() ? errordetail::kCauseNameTaken
                                                                          : errordetail::kCauseNotRegularFile);
                break;
            case fileio::ReadFault::TooLarge:
            case fileio::ReadFault::Failed: *unreadable = why; break;
            default: break;
            }
        }
        return std::nullopt;
    }
    const std::optional<QVariant> top = plist::fromData(*bytes, nullptr, kMaxFileBytes);
    if (!top || plist::kindOf(*top) != plist::Kind::Dict)
        return std::nullopt;
    // The key's value is itself an archive, so decoding takes two steps: the property list here,
    // the settings dictionary in decode.
    const QVariant data = top->toMap().value(kAppSettingKey);
    if (plist::kindOf(data) != plist::Kind::Data)
        return std::nullopt;
    return decode(data.toByteArray());
}

}  // namespace sharedsettings
