// Stateless TWAIN helpers: recognising the scanner's data source by its identity, the
// first-error accumulator of the capability exchange, TW_FIX32 and string-buffer conversions.
#pragma once

#include "TwainTypes.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class QV_TWAINCommon {
public:
    QV_TWAINCommon() = delete;

    // Whether the identity names the scanner this build is for: manufacturer, product
    // family and product name equal, case-sensitively, the Info.plist values
    // QVDSManufacturer, QVDSProductFamily and QVDSProductName. Length bytes are clamped
    // to their buffers before the texts are read.
    static bool isQVDS_Identity(const TW_IDENTITY& identity);

    // First-error accumulator: the first non-zero code clears the flag and lands in the
    // result (when that is still 0); later codes change nothing. Either pointer may be null.
    static void setResult(qint32 code, qint16* pResult, bool* pIsSuccess);

    static float fix32ToFloat(TW_FIX32 value);
    // Rounded to the nearest 1/65536, negative values too; values outside what TW_FIX32
    // holds are clamped to its range.
    static void floatToFix32(TW_FIX32* fix, float value);

    // TWTY_STR32 items carry the text with a length byte in front; the data is the text
    // alone. Longer data than the 32 characters the buffer holds is cut.
    static void str32FromNSData(TW_STR32& buffer, const std::optional<QByteArray>& data);
    // None when the length byte is 0; else the text (the length byte clamped to 32).
    static std::optional<QByteArray> nsDataFromStr32(const TW_STR32& buffer);

    // TWTY_STR64 and TWTY_STR255 items travel as the whole buffer, length byte included.
    // At most the buffer's size is copied; shorter data leaves the rest zero, and absent
    // data clears the buffer.
    static void str64FromNSData(TW_STR64& buffer, const std::optional<QByteArray>& data);
    static void str255FromNSData(TW_STR255& buffer, const std::optional<QByteArray>& data);
    static QByteArray nsDataFromStr64(const TW_STR64& buffer);
    static QByteArray nsDataFromStr255(const TW_STR255& buffer);
};
