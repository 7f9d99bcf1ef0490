/*
 * Login items are kept as small text files: adding one builds a desktop entry and writes it under
 * a free name, and the marker line inside is how the other functions later know it as the agent's.
 * Listing reads each file back through markerOf, and removal reads the file once more before
 * deleting it. Paths go out through escapeString and come back through unescapeString, so these
 * two must stay inverse. Nothing is cached; the folder is the only state.
 */
#include "LoginItems.h"

#include "FileIO.h"
#include "LocalNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace loginitems {

const QString kMarkerKey = QStringLiteral("X-Vynalis-TolvaApp-Bundle");

namespace {

constexpr qint64 kMaxEntryBytes = 64 * 1024;

bool hasControlCharacters(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The marker's value of a desktop entry, or empty when it has none.
QString markerOf(const QString& filePath)
{
    QFile f(filePath);
    // A file over 64 KiB, or one that cannot be opened, counts as unmarked and is thus neither
    // listed nor removed.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxEntryBytes)
        return QString();
    const QString text = QString::fromUtf8(f.read(kMaxEntryBytes));
    bool inMainGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.left(eq).trimmed() != kMarkerKey)
            continue;
        // Trimming comes before unescaping, so a space written as \s at the end of the path
        // survives. The first marker line decides: if its value is relative, the entry counts as
        // unmarked.
        const QString value = unescapeString(line.mid(eq + 1).trimmed());
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
    }
    return QString();
}

QString baseName(const QString& bundleIdentifier, const QString& bundlePath)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    // An identifier with a slash, say, would change the folder of the file, so one outside this
    // set gives way to a fixed name. The 12 hex digits keep apart copies that share an identifier
    // but not a path.
    const QString id = plain.match(bundleIdentifier).hasMatch() ? bundleIdentifier : QStringLiteral("TolvaApp");
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(bundlePath.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    return id + QLatin1Char('-') + hash;
}

}  // namespace

QString autostartFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

std::optional<QList<LoginItem>> copyLoginItems()
{
    QList<LoginItem> items;
    const QDir dir(autostartFolder());
    if (!dir.exists())
        return items;
    // An unreadable folder must differ from an empty one: loginEntry would otherwise add a further
    // entry each time.
    if (!QFileInfo(dir.absolutePath()).isReadable())
        return std::nullopt;
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        const QString bundle = markerOf(fi.absoluteFilePath());
        if (!bundle.isEmpty())
            items << LoginItem{fi.absoluteFilePath(), bundle};
    }
    return items;
}

QString escapeString(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

QString unescapeString(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end is kept as it is; without this test the next read would run
        // past the end.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += n; break;
        }
    }
    return out;
}

QString execValue(const QString& path)
{
    if (!QDir::isAbsolutePath(path) || hasControlCharacters(path))
        return QString();
    // Inside the quotes the launcher unescapes ", `, $ and \; "%" is a field code
    // unless doubled; then the whole value is a desktop-entry string.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // For /opt/a$b/50% the quoting gives "/opt/a\$b/50%%", and this step doubles the backslash:
    // "/opt/a\\$b/50%%".
    return escapeString(quoted);
}

bool addLoginItem(const QString& bundlePath, const QString& executablePath, const QString& displayName,
                  const QString& bundleIdentifier)
{
    const QString bundle = QDir::cleanPath(bundlePath);
    const QString exec = execValue(executablePath);
    if (exec.isEmpty() || !QDir::isAbsolutePath(bundle) || hasControlCharacters(bundle))
        return false;
    // escapeString handles only backslashes, so a line break in the name would begin a new line in
    // the entry.
    const QString name = hasControlCharacters(displayName) || displayName.isEmpty() ? QStringLiteral("TolvaApp")
                                                                                     : displayName;
    const QString folder = autostartFolder();
    // Never a look-alike of a settings folder whose name is not held.
    if (!localnames::unheldFolderOf(folder).isEmpty() || !QDir().mkpath(folder))
        return false;
    const QString base = folder + QLatin1Char('/') + baseName(bundleIdentifier, bundle);
    QString path = base + QStringLiteral(".desktop");
    // exists() follows links and is false for a dangling one, hence the second test. The names run
    // from base to base-100; when all 101 are taken, nothing is written.
    for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
        if (n > 100)
            return false;
        path = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".desktop");
    }
    // One arg call with four texts fills them in a single pass, so a %1 inside a name or path
    // stays as it is.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%3=%4\n")
                             .arg(escapeString(name), exec, kMarkerKey, escapeString(bundle));
    // Whole or not at all: an entry cut short by a full disk would carry no marker and stay.
    return fileio::replaceFile(path, text.toUtf8());
}

bool removeLoginItem(const LoginItem& item)
{
    // markerOf returns a cleaned path, so the caller's is cleaned too: /opt/x/../agent matches a
    // marker of /opt/agent.
    const QString marker = item.filePath.isEmpty() ? QString() : markerOf(item.filePath);
    if (marker.isEmpty() || marker != QDir::cleanPath(item.bundlePath))
        return false;
    return QFile::remove(item.filePath);
}

}  // namespace loginitems
