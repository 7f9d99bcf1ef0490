// Reader of localized strings tables in the "key" = "value"; syntax, with comments,
// escapes and UTF-8 or UTF-16 text.
#pragma once

#include <QHash>
#include <QString>

namespace strings {

// Entries of the table; a syntax error ends the table there and keeps what came before.
QHash<QString, QString> parse(const QByteArray& bytes, QString* error = nullptr);
QHash<QString, QString> readFile(const QString& path, QString* error = nullptr);

}  // namespace strings
