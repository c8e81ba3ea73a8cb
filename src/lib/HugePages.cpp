#include "HugePages.h"

#include <algorithm>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "par/par.h"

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

size_t page_size() {
  static const size_t size = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

void prefault_on_threads(void* p, size_t n, unsigned threads) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = page_size();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to <= from || threads == 0) return;
  const uintptr_t slice = ((to - from) / threads + page - 1) & ~(page - 1);
  par::parallel_for(threads, [&](unsigned k) {
    const uintptr_t a = from + k * slice;
    const uintptr_t b = std::min(to, a + slice);
    if (a < b) (void)madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
  });
#else
  (void)p;
  (void)n;
  (void)threads;
#endif
}
