// One-value capability containers and length-prefixed strings: building them, and
// reading them only after their item type and size have been checked.
#pragma once

#include "TwainTypes.h"

#include <QByteArray>

#include <cstddef>

namespace twain {

// The item sits this far into a one-value container.
constexpr std::size_t kOneValueItemOffset = offsetof(TW_ONEVALUE, Item);

// Bytes of an item of the type (TWTY_BOOL 2, TWTY_FRAME 16, TWTY_STR32 34, ...); 0 for
// a type this system does not know.
std::size_t itemSize(TW_UINT16 itemType);
// Bytes the item takes in a one-value container: numbers and booleans fill one 32-bit
// word, the others their own size; 0 for an unknown type.
std::size_t oneValueItemBytes(TW_UINT16 itemType);
// Size of the one-value container of that item type; 0 for an unknown type.
std::size_t oneValueContainerBytes(TW_UINT16 itemType);

// A new cleared one-value container holding oneValueItemBytes(itemType) bytes from
// item; null for an unknown type or when memory lacks.
TW_HANDLE newOneValue(TW_UINT16 itemType, const void* item);
// The same for a number or boolean given as one 32-bit word.
TW_HANDLE newOneValueWord(TW_UINT16 itemType, TW_UINT32 word);

enum class ContainerCheck {
    Ok,
    NoContainer,    // null handle
    TooSmall,       // the handle is smaller than its item type needs
    UnknownType,    // an item type this system does not know
    WrongType,      // an item type of another size than the expected one
    BufferTooSmall, // the caller's buffer cannot take the item
};

// The container's item type, when the handle holds at least the type word.
ContainerCheck oneValueItemType(TW_HANDLE h, TW_UINT16* itemType);
// Copies the item (oneValueItemBytes of the expected type) into out after checking that
// the item type has the expected type's size and that both the container and out are
// large enough; out is untouched otherwise.
ContainerCheck readOneValue(TW_HANDLE h, TW_UINT16 expectedType, void* out, std::size_t outBytes);
// The 32-bit item word of a number or boolean of the expected type.
ContainerCheck readOneValueWord(TW_HANDLE h, TW_UINT16 expectedType, TW_UINT32* word);

// Characters a length-prefixed buffer of that size holds: 34 → 32, 66 → 64,
// 130 → 128, 256 → 255.
std::size_t stringCapacity(std::size_t bufferBytes);
// Clears the buffer and writes the text with its length byte, cut to the capacity.
void setString(TW_UINT8* buffer, std::size_t bufferBytes, const QByteArray& text);
// The text of a length-prefixed buffer, its length byte clamped to the capacity.
QByteArray stringOf(const TW_UINT8* buffer, std::size_t bufferBytes);
template <std::size_t N>
void setString(TW_UINT8 (&buffer)[N], const QByteArray& text) { setString(buffer, N, text); }
template <std::size_t N>
QByteArray stringOf(const TW_UINT8 (&buffer)[N]) { return stringOf(buffer, N); }

// Clamps the identity's length bytes to their buffers and clears what follows each text.
void clampIdentity(TW_IDENTITY& identity);

// TW_FIX32 conversions: Whole + Frac / 65536, rounded to the nearest 1/65536.
double fix32ToDouble(TW_FIX32 v);
TW_FIX32 doubleToFix32(double v);

}  // namespace twain
