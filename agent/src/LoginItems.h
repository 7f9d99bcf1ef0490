// The agent's login items as XDG autostart entries ($XDG_CONFIG_HOME/autostart/*.desktop).
// Only entries that carry our marker key are listed, changed or removed; others are never touched.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace loginitems {

// The marker: its value is the absolute bundle path of the agent copy the entry starts.
extern const QString kMarkerKey;  // "X-Vynalis-TolvaApp-Bundle"

struct LoginItem {
    QString filePath;    // the .desktop file
    QString bundlePath;  // the marker's value
};

QString autostartFolder();

// Our entries in file-name order; none when the folder exists but cannot be read.
std::optional<QList<LoginItem>> copyLoginItems();

// Writes a new entry that starts executablePath (quoted, absolute) and marks bundlePath.
// A file of the same name that is not ours is left alone (another name is taken).
bool addLoginItem(const QString& bundlePath, const QString& executablePath, const QString& displayName,
                  const QString& bundleIdentifier);
// Removes the entry's file when it still carries our marker for the same bundle.
bool removeLoginItem(const LoginItem& item);

// The Exec= value that runs path with no arguments: quoted and escaped for the
// desktop-entry format; empty for a path that is not absolute or has control characters.
QString execValue(const QString& path);
// The marker's text for path, escaped as a desktop-entry string, and back.
QString escapeString(const QString& value);
QString unescapeString(const QString& value);

}  // namespace loginitems
