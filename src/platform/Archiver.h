// Archiving of a property-list value to bytes and back (XML property-list bytes).
// Decoding takes untrusted bytes: it builds only plain values, bounded in size and depth.
#pragma once

#include "PropertyList.h"

#include <optional>

namespace archiver {

constexpr qint64 kMaxArchiveBytes = 16 * 1024 * 1024;

std::optional<QByteArray> encode(const QVariant& value);
// maxValues as for plist::fromData.
std::optional<QVariant> decode(const QByteArray& bytes, qint64 maxValues = plist::kAnyNumberOfValues);

}  // namespace archiver
