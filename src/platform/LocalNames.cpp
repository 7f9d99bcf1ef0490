/*
 * Tests names by decoding their bytes to text and encoding that back, and finds the environment's
 * folder that fails this.
 */
#include "LocalNames.h"

#include <QDir>
#include <QFile>

namespace localnames {

bool isHeld(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

QString unheldFolderOf(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(path);
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME"}) {
        const QByteArray raw = qgetenv(variable);
        if (raw.isEmpty() || isHeld(raw))
            continue;
        const QString folder = QDir::cleanPath(QFile::decodeName(raw));
        // The added slash keeps /home/ab from passing as inside /home/a.
        if (clean == folder || clean.startsWith(folder + QLatin1Char('/')))
            return folder;
    }
    return QString();
}

}  // namespace localnames
