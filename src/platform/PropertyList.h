// Property-list files and bytes: XML and binary read through libplist, XML written.
// Malformed, truncated, too deep or too large input is an error the caller sees.
#pragma once

#include "PlistValue.h"

#include <optional>

namespace plist {

constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;
constexpr int kMaxDepth = 256;

std::optional<QVariant> fromData(const QByteArray& bytes, QString* error = nullptr,
                                 qint64 maxBytes = kDefaultMaxBytes);
// Only a regular file (or a link to one) is read: a pipe or a device is an error.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr,
                                 qint64 maxBytes = kDefaultMaxBytes);

// Empty on a value that has no property-list form (an invalid QVariant, another type).
std::optional<QByteArray> toXml(const QVariant& value);
// Atomic (fileio::replaceFile): on any failure, a full disk too, the old file stays as it
// was and error says why.
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr);

}  // namespace plist
