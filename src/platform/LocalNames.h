// Names the system gives in bytes that this program holds as text: a name that is not in
// the local encoding (a Latin-1 home folder where the system speaks UTF-8) does not come
// back the same, and what is made under the text is a look-alike the user never named.
#pragma once

#include <QByteArray>
#include <QString>

namespace localnames {

// Whether the bytes come back as they are from the text they decode to.
bool isHeld(const QByteArray& name);

// The folder, of those the environment names for this user's files (the home folder, the
// settings folder), that path is or is inside and whose name cannot be held: as the
// program shows it, to be named to the user. Null where path holds no such folder.
QString unheldFolderOf(const QString& path);

}  // namespace localnames
