// Localized strings tables, in UTF-8 or UTF-16.
#include "StringsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    strings::parse(bytes, &error);
    return 0;
}
