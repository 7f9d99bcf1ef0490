/*
 * Converts between TWAIN's fixed structures and Qt or C++ values, and keeps no state. Short
 * strings travel as bare text through the twain helpers, while the longer two kinds are copied
 * byte for byte as whole buffers. The identity check compares the device's texts with the
 * program's own info entries.
 */
#include "QV_TWAINCommon.h"

#include "TwainContainer.h"
#include "VynUtilsMethod.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// An empty text or a missing info entry never matches, so an incomplete Info.plist recognises no
// device instead of any.
bool matchesInfo(const QByteArray& text, const char* key)
{
    if (text.isEmpty())
        return false;
    const QString wanted = VynUtilsMethod::objectFromInfoDict(QString::fromLatin1(key)).toString();
    return !wanted.isEmpty() && QString::fromUtf8(text) == wanted;
}

// N is deduced from the array itself, so the size cannot disagree with the buffer. With N = 66 and
// 10 bytes of data, the first 10 are copied and the other 56 stay zero.
template <std::size_t N>
void wholeBufferFromData(TW_UINT8 (&buffer)[N], const std::optional<QByteArray>& data)
{
    std::memset(buffer, 0, N);
    if (!data || data->isEmpty())
        return;
    // The preset keeps these values as it read them; never copy more than the buffer holds.
    const std::size_t n = std::min<std::size_t>(N, std::size_t(data->size()));
    std::memcpy(buffer, data->constData(), n);
}

}  // namespace

bool QV_TWAINCommon::isQVDS_Identity(const TW_IDENTITY& identity)
{
    // Byte 0 is the length, so a zero there means an empty name.
    if (identity.Manufacturer[0] == 0 || identity.ProductFamily[0] == 0 || identity.ProductName[0] == 0)
        return false;
    return matchesInfo(twain::stringOf(identity.Manufacturer), "QVDSManufacturer")
           && matchesInfo(twain::stringOf(identity.ProductFamily), "QVDSProductFamily")
           && matchesInfo(twain::stringOf(identity.ProductName), "QVDSProductName");
}

void QV_TWAINCommon::setResult(qint32 code, qint16* pResult, bool* pIsSuccess)
{
    // The flag gates everything: when it is null or already false, the result stays untouched.
    // Codes 0, 5, 7 in turn leave 5.
    if (code == 0 || !pIsSuccess || !*pIsSuccess)
        return;
    *pIsSuccess = false;
    if (pResult && *pResult == 0)
        *pResult = qint16(code);
}

float QV_TWAINCommon::fix32ToFloat(TW_FIX32 value)
{
    return float(twain::fix32ToDouble(value));
}

void QV_TWAINCommon::floatToFix32(TW_FIX32* fix, float value)
{
    if (!fix)
        return;
    // Worked in double because float cannot hold kMax: it would round up to 32768, just out of
    // range.
    double v = double(value);
    // std::clamp would pass NaN through, as its comparisons with NaN are false.
    if (std::isnan(v))
        v = 0.0;
    // Beyond this the 32-bit conversion would not be defined.
    constexpr double kMax = 32767.0 + 65535.0 / 65536.0;
    // For example, 40000 becomes 32767 + 65535/65536, the largest value, and -40000 becomes
    // -32768.
    v = std::clamp(v, -32768.0, kMax);
    *fix = twain::doubleToFix32(v);
}

void QV_TWAINCommon::str32FromNSData(TW_STR32& buffer, const std::optional<QByteArray>& data)
{
    twain::setString(buffer, data.value_or(QByteArray()));
}

std::optional<QByteArray> QV_TWAINCommon::nsDataFromStr32(const TW_STR32& buffer)
{
    if (buffer[0] == 0)
        return std::nullopt;
    return twain::stringOf(buffer);
}

void QV_TWAINCommon::str64FromNSData(TW_STR64& buffer, const std::optional<QByteArray>& data)
{
    wholeBufferFromData(buffer, data);
}

void QV_TWAINCommon::str255FromNSData(TW_STR255& buffer, const std::optional<QByteArray>& data)
{
    wholeBufferFromData(buffer, data);
}

QByteArray QV_TWAINCommon::nsDataFromStr64(const TW_STR64& buffer)
{
    // The size is given explicitly, so zero bytes inside the buffer don't end the copy.
    return QByteArray(reinterpret_cast<const char*>(buffer), int(sizeof(TW_STR64)));
}

QByteArray QV_TWAINCommon::nsDataFromStr255(const TW_STR255& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer), int(sizeof(TW_STR255)));
}
