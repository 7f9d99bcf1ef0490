// Movable memory handles in the Macintosh manner (a pointer to the block's pointer),
// with their size kept, so that a container's size can be checked before it is read.
#pragma once

#include "TwainTypes.h"

extern "C" {
// A cleared block of size bytes, or null when it cannot be had (size 0 gives a valid
// handle to an empty block).
TW_HANDLE NewHandleClear(TW_UINT32 size);
// Releases the handle and its block; null does nothing.
void DisposeHandle(TW_HANDLE h);
// The block's size in bytes; 0 for null.
TW_UINT32 GetHandleSize(TW_HANDLE h);
}
