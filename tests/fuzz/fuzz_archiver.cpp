// Archived values, as they come from another process or a stored file.
#include "Archiver.h"
#include "PlistValueCount.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> value = archiver::decode(bytes);
    // A decoded value is a plain one, which always encodes, and decodes again.
    if (value && plistValuesIn(*value, kRoundTripValues) < kRoundTripValues) {
        const std::optional<QByteArray> encoded = archiver::encode(*value);
        if (!encoded || !archiver::decode(*encoded))
            __builtin_trap();
    }
    return 0;
}
