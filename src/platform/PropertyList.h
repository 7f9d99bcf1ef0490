// Property-list files and bytes: XML and binary read through libplist, XML written.
// Malformed, truncated, too deep or too large input is an error the caller sees.
#pragma once

#include "PlistValue.h"

#include <limits>
#include <optional>

namespace plist {

constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;
constexpr int kMaxDepth = 256;
// No bound on the number of values beyond the reader's own (a binary list's object limit).
constexpr qint64 kAnyNumberOfValues = std::numeric_limits<qint64>::max();

// maxValues bounds the values (dictionary keys included) the input may hold; it is
// checked on the bytes, before anything is parsed, so refusing a huge list costs little.
std::optional<QVariant> fromData(const QByteArray& bytes, QString* error = nullptr,
                                 qint64 maxBytes = kDefaultMaxBytes, qint64 maxValues = kAnyNumberOfValues);
// Only a regular file (or a link to one) is read: a pipe or a device is an error.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr,
                                 qint64 maxBytes = kDefaultMaxBytes, qint64 maxValues = kAnyNumberOfValues);

// Empty on a value that has no property-list form (an invalid QVariant, another type).
std::optional<QByteArray> toXml(const QVariant& value);
// Atomic (fileio::replaceFile): on any failure, a full disk too, the old file stays as it
// was and error says why, as a cause (errordetail::causeText says it).
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr);

}  // namespace plist
