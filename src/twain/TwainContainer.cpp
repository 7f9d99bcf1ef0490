/*
 * Sizes, builds and reads one-value containers, and converts length-prefixed strings and
 * fixed-point numbers. The container functions rest on itemSize, whose 0 for an unknown type
 * passes through the size helpers and stops building and reading alike. Reading checks the handle,
 * its item type, its size and the caller's buffer in turn before the item is copied. No state is
 * kept between calls.
 */
#include "TwainContainer.h"

#include "MemoryHandle.h"

#include <cmath>
#include <cstring>

namespace twain {

std::size_t itemSize(TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
        return 4;
    case TWTY_FRAME:
        return sizeof(TW_FRAME);
    case TWTY_STR32:
        return sizeof(TW_STR32);
    case TWTY_STR64:
        return sizeof(TW_STR64);
    case TWTY_STR128:
        return sizeof(TW_STR128);
    case TWTY_STR255:
        return sizeof(TW_STR255);
    default:
        return 0;
    }
}

std::size_t oneValueItemBytes(TW_UINT16 itemType)
{
    const std::size_t n = itemSize(itemType);
    // A 2-byte UINT16 takes 4 bytes here and a STR32 keeps its 34; 0 has to stay 0, or an unknown
    // type would pass as a word.
    return n == 0 ? 0 : (n < 4 ? 4 : n);
}

std::size_t oneValueContainerBytes(TW_UINT16 itemType)
{
    const std::size_t n = oneValueItemBytes(itemType);
    if (n == 0)
        return 0;
    const std::size_t total = kOneValueItemOffset + n;
    return total < sizeof(TW_ONEVALUE) ? sizeof(TW_ONEVALUE) : total;
}

TW_HANDLE newOneValue(TW_UINT16 itemType, const void* item)
{
    const std::size_t bytes = oneValueContainerBytes(itemType);
    if (bytes == 0 || !item)
        return nullptr;
    TW_HANDLE h = NewHandleClear(TW_UINT32(bytes));
    if (!h)
        return nullptr;
    std::memcpy(*h, &itemType, sizeof itemType);
    // Copies the padded size, so item must point to 4 readable bytes even for a BOOL or an INT8.
    std::memcpy(*h + kOneValueItemOffset, item, oneValueItemBytes(itemType));
    return h;
}

TW_HANDLE newOneValueWord(TW_UINT16 itemType, TW_UINT32 word)
{
    if (oneValueItemBytes(itemType) != 4)
        return nullptr;
    return newOneValue(itemType, &word);
}

ContainerCheck oneValueItemType(TW_HANDLE h, TW_UINT16* itemType)
{
    if (!h || !*h)
        return ContainerCheck::NoContainer;
    if (GetHandleSize(h) < sizeof(TW_UINT16))
        return ContainerCheck::TooSmall;
    TW_UINT16 t;
    std::memcpy(&t, *h, sizeof t);
    // Handed out before the type is judged, so the caller gets the value with UnknownType too.
    if (itemType)
        *itemType = t;
    return itemSize(t) == 0 ? ContainerCheck::UnknownType : ContainerCheck::Ok;
}

ContainerCheck readOneValue(TW_HANDLE h, TW_UINT16 expectedType, void* out, std::size_t outBytes)
{
    TW_UINT16 t = 0;
    const ContainerCheck c = oneValueItemType(h, &t);
    if (c != ContainerCheck::Ok)
        return c;
    // Drivers answer in a number type of their own (a UINT16 for a BOOL); what counts is
    // that the item has the size the caller reads.
    if (t != expectedType && itemSize(t) != itemSize(expectedType))
        return ContainerCheck::WrongType;
    const std::size_t n = oneValueItemBytes(t);
    if (GetHandleSize(h) < kOneValueItemOffset + n)
        return ContainerCheck::TooSmall;
    // n is the padded size: reading a BOOL needs 4 bytes in out, not 2.
    if (!out || outBytes < n)
        return ContainerCheck::BufferTooSmall;
    std::memcpy(out, *h + kOneValueItemOffset, n);
    return ContainerCheck::Ok;
}

ContainerCheck readOneValueWord(TW_HANDLE h, TW_UINT16 expectedType, TW_UINT32* word)
{
    if (oneValueItemBytes(expectedType) != 4)
        return ContainerCheck::BufferTooSmall;
    return readOneValue(h, expectedType, word, sizeof *word);
}

std::size_t stringCapacity(std::size_t bufferBytes)
{
    if (bufferBytes < 2)
        return 0;
    // One length byte counts no further than 255, so a buffer of 256 bytes or more stops there.
    if (bufferBytes >= 256)
        return 255;
    return bufferBytes - 2;
}

void setString(TW_UINT8* buffer, std::size_t bufferBytes, const QByteArray& text)
{
    if (!buffer || bufferBytes == 0)
        return;
    // The clearing leaves a zero after the text in a 34-byte buffer even at 32 characters; 255
    // characters in a 256-byte buffer leave no room for one.
    std::memset(buffer, 0, bufferBytes);
    std::size_t n = std::size_t(text.size());
    if (n > stringCapacity(bufferBytes))
        n = stringCapacity(bufferBytes);
    buffer[0] = TW_UINT8(n);
    std::memcpy(buffer + 1, text.constData(), n);
}

QByteArray stringOf(const TW_UINT8* buffer, std::size_t bufferBytes)
{
    if (!buffer || bufferBytes == 0)
        return QByteArray();
    std::size_t n = buffer[0];
    // A length byte of 200 in a 34-byte buffer yields 32 characters instead of a read past its
    // end.
    if (n > stringCapacity(bufferBytes))
        n = stringCapacity(bufferBytes);
    return QByteArray(reinterpret_cast<const char*>(buffer + 1), int(n));
}

namespace {
template <std::size_t N>
void clampString(TW_UINT8 (&buffer)[N])
{
    const std::size_t cap = stringCapacity(N);
    // Must precede the clearing: with a length beyond the buffer, N - 1 - buffer[0] would wrap to
    // a huge count.
    if (buffer[0] > cap)
        buffer[0] = TW_UINT8(cap);
    std::memset(buffer + 1 + buffer[0], 0, N - 1 - buffer[0]);
}
}  // namespace

void clampIdentity(TW_IDENTITY& identity)
{
    clampString(identity.Version.Info);
    clampString(identity.Manufacturer);
    clampString(identity.ProductFamily);
    clampString(identity.ProductName);
}

double fix32ToDouble(TW_FIX32 v)
{
    return double(v.Whole) + double(v.Frac) / 65536.0;
}

TW_FIX32 doubleToFix32(double v)
{
    // Flooring keeps Frac positive for negative values: -0.25 gives -16384, split into Whole -1
    // and Frac 49152, which is -1 + 0.75. v must lie between -32768 and just under 32768 to fit.
    const auto w = TW_INT32(std::floor(v * 65536.0 + 0.5));
    TW_FIX32 f;
    f.Whole = TW_INT16(w >> 16);
    f.Frac = TW_UINT16(w & 0xFFFF);
    return f;
}

}  // namespace twain
