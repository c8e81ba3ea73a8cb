// The environment settings of chimforge: CHIMFORGE_THREADS,
// CHIMFORGE_SAM_CHUNK_BYTES, CHIMFORGE_POINT_WINDOW and
// CHIMFORGE_SORT_MEMORY. A value that is not valid is reported on standard
// error, once, and the default is used instead. Also the thread caps of the
// steps, the one policy by which each step picks its thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The largest CHIMFORGE_THREADS. When it is not set, the SAM step takes
// up to kDefaultSamThreads converter threads, or, on a machine with more
// processors, all of them but the three its reading, read-ahead and writing
// threads keep busy, up to kMostSamThreads: beyond that the serial work
// bounds the step, and converters that share a processor with it slow it.
inline constexpr unsigned kMaxSamThreads = 64;
inline constexpr unsigned kDefaultSamThreads = 6;
inline constexpr unsigned kMostSamThreads = 12;

// The converter threads of the SAM step on `cpus` usable processors, when
// CHIMFORGE_THREADS is not set.
unsigned default_sam_threads(unsigned cpus);

// The most threads the annotation steps take (reading and gene assembly).
// Much of their work is the kernel's zeroing of the fresh pages the records
// fill, which also goes faster on more threads, up to about this many.
inline constexpr unsigned kAnnotationThreads = 8;

// The parsers of the four settings. `setting` is the value of the variable,
// or nullptr when it is unset.

// The number of converter threads of a run: `setting` when it is a number
// from 1 to kMaxSamThreads, else default_sam_threads(par::usable_cpus()). A
// set value that is not such a number is reported and not used.
unsigned sam_threads(const char* setting);

// The part size of the SAM step (a number of bytes from 1 to 2^30), or 0,
// which leaves the step its default part size, when `setting` is null or
// not such a number (reported).
size_t sam_chunk_bytes(const char* setting);

// The width of CHIMFORGE_POINT_WINDOW (a number of bases from 1 to 10^9), or
// 0 when `setting` is null or not such a number (reported).
uint64_t point_window_width(const char* setting);

// The sort memory of CHIMFORGE_SORT_MEMORY (bytes, or with K, M or G; at
// least 64 KiB), or the default of 1 GiB when `setting` is null or not such
// a size (reported).
uint64_t sort_memory(const char* setting);

// The settings of one run. Each is read from the environment and checked
// the first time the run asks for it, and kept: the run asks where it
// needs the value, so a message about a bad value stands at that place in
// the output (the threads before the first step, the point window after
// step 8, the sort memory when an input is read by region).
class Settings {
 public:
  // Fixed values, for a caller that runs the steps without the environment.
  struct Values {
    unsigned threads = 1;
    size_t sam_chunk_bytes = 0;  // 0: the SAM step's default
    uint64_t point_window = 0;
    uint64_t sort_memory = uint64_t{1} << 30;
  };

  // Every setting from the environment.
  Settings() = default;
  // Every setting as given; the environment is not read.
  explicit Settings(const Values& v)
      : threads_(v.threads),
        sam_chunk_bytes_(v.sam_chunk_bytes),
        point_window_(v.point_window),
        sort_memory_(v.sort_memory) {}

  unsigned threads();          // CHIMFORGE_THREADS
  size_t sam_chunk_bytes();    // CHIMFORGE_SAM_CHUNK_BYTES
  uint64_t point_window();     // CHIMFORGE_POINT_WINDOW
  uint64_t sort_memory();      // CHIMFORGE_SORT_MEMORY

 private:
  std::optional<unsigned> threads_;
  std::optional<size_t> sam_chunk_bytes_;
  std::optional<uint64_t> point_window_;
  std::optional<uint64_t> sort_memory_;
};
