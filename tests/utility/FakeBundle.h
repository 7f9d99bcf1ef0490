// Builds bundle folders of the application's shape inside a test's temporary folder.
#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <sys/stat.h>

namespace fakebundle {

// Writes files and fills bundle folders on disk for tests. writeFile() makes missing parent
// folders first, replaces old content, and returns true only if the file opened and write()
// accepted every byte. writeInfo() builds its plist in memory and passes it through writeFile(),
// while installProgram() makes its own folder and copies an existing program.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// <path>/Contents/Info.plist holding the given string keys.
inline bool writeInfo(const QString& bundlePath, const QMap<QString, QString>& keys)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
    for (auto it = keys.begin(); it != keys.end(); ++it)
        xml += "\t<key>" + it.key().toUtf8() + "</key>\n\t<string>" + it.value().toUtf8() + "</string>\n";
    xml += "</dict>\n</plist>\n";
    return writeFile(bundlePath + QStringLiteral("/Contents/Info.plist"), xml);
}

// A copy of program as <path>/Contents/bin/<name>.
inline QString installProgram(const QString& bundlePath, const QString& program, const QString& name)
{
    const QString target = bundlePath + QStringLiteral("/Contents/bin/") + name;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() does not overwrite, so a program left from an earlier call has to go first, or
    // the copy fails and the caller gets an empty string.
    QFile::remove(target);
    if (!QFile::copy(program, target))
        return QString();
    ::chmod(QFile::encodeName(target).constData(), 0755);
    return target;
}

}  // namespace fakebundle
