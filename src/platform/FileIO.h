// Whole small files, read and written safely: a read never blocks on a pipe or a device
// and never takes more than its bound; a write replaces the file whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace fileio {

enum class ReadFault {
    None,
    Missing,     // nothing at the path (or a link to nothing)
    NotRegular,  // a folder, a pipe, a socket or a device, or a link to one
    TooLarge,    // more than the bound
    Failed,      // the system refused to open or read it
};

// The content of the regular file at path, a link to one followed, when it holds at most
// maxBytes. Anything else is never opened for reading (a pipe would block, a device may
// never end): then fault and error (the system's words, or what was refused) say why.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, ReadFault* fault = nullptr,
                                          QString* error = nullptr);

// Gives the file at path the content bytes: written to a new file beside it, every write,
// the sync and the close checked, and only then renamed over it. A link is written
// through, as to the file it names, when that is a regular file or nothing yet; a folder,
// a device, a pipe or a socket there is refused, and stays, as is a path in a folder whose
// name is not held (localnames). An existing file keeps its permission bits, a new one
// gets 0666 less the umask. On any failure the old file stays as it was, nothing is left
// beside it, and error is why, as errordetail's cause (a full disk, a file-size limit).
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace fileio
