/*
 * Classifies 64 bytes at a time into three bitmasks, one bit per byte, so that a scan can step
 * over set bits instead of testing characters. The 16-byte and the 32-byte routine give the same
 * masks; masks64 asks the processor once which one to use and returns that pointer from then on.
 */
#include "line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LINE_SCAN_WIDE 1
#endif

namespace line_scan {

void masks64_narrow(const char* p, uint64_t& low, uint64_t& tab, uint64_t& z) {
  const __m128i space = _mm_set1_epi8(' '), tab_byte = _mm_set1_epi8('\t'), z_byte = _mm_set1_epi8('Z');
  uint64_t l = 0, t = 0, zz = 0;
  for (unsigned k = 0; k < 64; k += 16) {
    // The load is unaligned, so p may point anywhere, but all 64 bytes must be readable. Byte 3 of
    // the block at k = 16 becomes bit 19.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // A byte is at or below ' ' when min(byte, ' ') is the byte itself.
    l |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v)))} << k;
    t |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab_byte)))} << k;
    zz |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, z_byte)))} << k;
  }
  low = l;
  tab = t;
  z = zz;
}

#ifdef LINE_SCAN_WIDE
namespace {

// The cast to uint32_t must come before widening: a match in byte 31 makes the int negative, and
// sign extension would fill the upper half.
__attribute__((target("avx2"))) inline uint64_t bits(__m256i lo, __m256i hi) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(lo))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

__attribute__((target("avx2"))) void masks64_avx2(const char* p, uint64_t& low, uint64_t& tab, uint64_t& z) {
  const __m256i space = _mm256_set1_epi8(' '), tab_byte = _mm256_set1_epi8('\t'), z_byte = _mm256_set1_epi8('Z');
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  low = bits(_mm256_cmpeq_epi8(_mm256_min_epu8(a, space), a), _mm256_cmpeq_epi8(_mm256_min_epu8(b, space), b));
  tab = bits(_mm256_cmpeq_epi8(a, tab_byte), _mm256_cmpeq_epi8(b, tab_byte));
  z = bits(_mm256_cmpeq_epi8(a, z_byte), _mm256_cmpeq_epi8(b, z_byte));
}

}  // namespace

Masks64 masks64_wide() {
  // Needed before the query below when this runs ahead of the program's constructors.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? masks64_avx2 : nullptr;
}
#else
Masks64 masks64_wide() { return nullptr; }
#endif

Masks64 masks64() {
  // Chosen on first use, so that a parse during another file's static
  // initialisation finds it chosen too.
  static const Masks64 chosen = masks64_wide() ? masks64_wide() : masks64_narrow;
  return chosen;
}

}  // namespace line_scan

#endif  // __SSE2__
