#include "HugePages.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr uintptr_t kHuge = uintptr_t{2} << 20;
}

void advise_huge_pages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

namespace {
bool heap_padded = false;
}

void advise_heap_huge_pages() {
#if defined(MADV_HUGEPAGE) && defined(M_TOP_PAD)
  // The part of the heap advised so far, and whether malloc has been told
  // to grow the heap in steps of 64 MiB (it grows by 128 KiB otherwise, too
  // little for a huge page to fit into a step).
  static uintptr_t advised = 0;
  if (!heap_padded) {
    heap_padded = mallopt(M_TOP_PAD, 64 << 20) == 1;
    advised = reinterpret_cast<uintptr_t>(sbrk(0));
  }
  const uintptr_t top = reinterpret_cast<uintptr_t>(sbrk(0));
  if (top <= advised) return;
  advise_huge_pages(reinterpret_cast<void*>(advised), top - advised);
  advised = top;
#endif
}

void end_heap_huge_pages() {
#ifdef M_TOP_PAD
  // 128 KiB is the C library's own default.
  if (heap_padded) (void)mallopt(M_TOP_PAD, 128 << 10);
  heap_padded = false;
#endif
}
