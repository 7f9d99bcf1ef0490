/*
 * Passes values through to plist, answering nullopt for an invalid value or empty bytes and giving
 * decoding the 16 MiB limit.
 */
#include "Archiver.h"

#include "PropertyList.h"

namespace archiver {

std::optional<QByteArray> encode(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    return plist::toXml(value);
}

std::optional<QVariant> decode(const QByteArray& bytes, qint64 maxValues)
{
    if (bytes.isEmpty())
        return std::nullopt;
    return plist::fromData(bytes, nullptr, kMaxArchiveBytes, maxValues);
}

}  // namespace archiver
