// Memory that may not be had. Under an address-space limit (`prlimit --as`) an allocation
// past it fails, and code that cannot check every allocation of a library it calls asks
// here first whether the room it will need is there. Tests refuse it on demand.
#pragma once

#include <cstddef>

namespace shortmemory {

// Address space the process may still map: its limit less what it has mapped now; SIZE_MAX
// without a limit.
std::size_t addressSpaceLeft();

// Whether `bytes` more can be mapped now, tried for real and given back at once; false also
// when the environment refuses memory for purpose: VYNALIS_REFUSED_MEMORY="purpose[@n],…"
// refuses the n-th ask of a purpose and every later one (all of them without @n).
bool canHave(const char* purpose, std::size_t bytes);

// Only the refusal of the environment, for memory asked of a library that has no hook.
bool isRefused(const char* purpose);

}  // namespace shortmemory
