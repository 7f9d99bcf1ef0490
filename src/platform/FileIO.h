// Whole small files written safely: a write replaces the file whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace fileio {

// Gives the file at path the content bytes: written to a new file beside it, every write,
// the sync and the close checked, and only then renamed over it. A link is written
// through, as to the file it names; an existing file keeps its permission bits, a new one
// gets 0666 less the umask. On any failure the old file stays as it was, nothing is left
// beside it, and error says what failed, in the system's words (a full disk, a quota).
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace fileio
