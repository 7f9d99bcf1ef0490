// Property lists, XML and binary, as read from settings, presets and bundles.
#include "PlistValueCount.h"
#include "PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<QVariant> value = plist::fromData(bytes, &error);
    // What was read is written again, as the settings do, and that must read back.
    if (value && plistValuesIn(*value, kRoundTripValues) < kRoundTripValues) {
        const std::optional<QByteArray> xml = plist::toXml(*value);
        if (xml && !plist::fromData(*xml, &error))
            __builtin_trap();
    }
    return 0;
}
