// The byte masks the SAM line scan reads a line by, 64 bytes at a time, on
// the widest vectors the processor offers (chosen once, at start-up).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
namespace line_scan {

// Bit k of `low`: byte p[k] is at or below ' ' (blank, TAB, control byte,
// NUL); of `tab`: it is a TAB; of `z`: it is a 'Z'. Reads p[0..63].
using Masks64 = void (*)(const char* p, uint64_t& low, uint64_t& tab, uint64_t& z);

// The masks on 16-byte vectors, which every x86-64 processor has.
void masks64_narrow(const char* p, uint64_t& low, uint64_t& tab, uint64_t& z);
// The masks on 32-byte vectors (AVX2); null where the build or the
// processor has none.
Masks64 masks64_wide();
// The one the scan uses: the wide masks where there are, else the narrow.
Masks64 masks64();

}  // namespace line_scan
#endif
