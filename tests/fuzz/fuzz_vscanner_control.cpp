// The virtual scanner's control file, which tests, the agent and people write.
#include "ScannerControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    ScannerControl::fromJson(bytes, &error);
    return 0;
}
