/*
 * Turns the text of four environment variables into numbers held to fixed ranges. The parsers work
 * on the text they are handed and, when they refuse it, print a message and fall back to a default
 * or to 0. The Settings getters fetch a variable on first use, run its parser and keep the result
 * in an optional, so later calls neither parse nor report again.
 */
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "io/OutFile.h"
#include "par/par.h"

unsigned default_sam_threads(unsigned cpus) {
  // With 8 processors few is 6 and spare 5, giving 6; with 12 spare is 9 and wins; from 15 on the
  // result stays at 12. A count of 0 still gives one thread.
  const unsigned few = std::max(1u, std::min(cpus, kDefaultSamThreads));
  const unsigned spare = cpus > 3 ? std::min(cpus - 3, kMostSamThreads) : 0;
  return std::max(few, spare);
}

unsigned sam_threads(const char* setting) {
  if (setting) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale value would make a good
    // setting look bad.
    errno = 0;
    const long v = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && errno == 0 && v >= 1 && v <= static_cast<long>(kMaxSamThreads))
      return static_cast<unsigned>(v);
    textio::message("CHIMFORGE_THREADS '%s' is not a number from 1 to %u; it is not used", setting, kMaxSamThreads);
  }
  return default_sam_threads(par::usable_cpus());
}

size_t sam_chunk_bytes(const char* setting) {
  if (!setting) return 0;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(setting, &end, 10);
  if (end != setting && *end == '\0' && errno == 0 && v >= 1 && v <= (1ll << 30)) return static_cast<size_t>(v);
  textio::message("CHIMFORGE_SAM_CHUNK_BYTES '%s' is not a number from 1 to 1073741824; it is not used", setting);
  return 0;
}

uint64_t point_window_width(const char* setting) {
  if (!setting) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(setting, &end, 10);
  // strtoull accepts a minus sign and wraps the number around, hence the look at the first
  // character.
  if (end == setting || *end != '\0' || errno != 0 || v == 0 || v > 1000000000ull || setting[0] == '-') {
    textio::message("CHIMFORGE_POINT_WINDOW '%s' is not a number of bases from 1 to 1000000000; it is not used",
                    setting);
    return 0;
  }
  return v;
}

uint64_t sort_memory(const char* setting) {
  constexpr uint64_t kDefault = uint64_t{1} << 30;
  if (!setting) return kDefault;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(setting, &end, 10);
  uint64_t scale = 1;
  if (end != setting && *end != '\0' && end[1] == '\0') {
    switch (*end) {
      case 'K': case 'k': scale = uint64_t{1} << 10; ++end; break;
      case 'M': case 'm': scale = uint64_t{1} << 20; ++end; break;
      case 'G': case 'g': scale = uint64_t{1} << 30; ++end; break;
      default: break;
    }
  }
  // Dividing the limit by scale keeps v * scale from overflowing: with G, v may be at most 16384.
  // A second letter, as in "1GB", leaves end on the suffix and is refused.
  if (end == setting || *end != '\0' || errno != 0 || v == 0 || v > (uint64_t{1} << 44) / scale) {
    textio::message("CHIMFORGE_SORT_MEMORY '%s' is not a size (bytes, or with K, M or G); 1G is used", setting);
    return kDefault;
  }
  // "16K" gives 16384, which is raised to 65536.
  return std::max<uint64_t>(v * scale, uint64_t{1} << 16);
}

unsigned Settings::threads() {
  if (!threads_) threads_ = sam_threads(std::getenv("CHIMFORGE_THREADS"));
  return *threads_;
}

size_t Settings::sam_chunk_bytes() {
  // The optional tells a kept 0 from a value not yet read. The leading :: reaches the parser,
  // which the member of the same name hides.
  if (!sam_chunk_bytes_) sam_chunk_bytes_ = ::sam_chunk_bytes(std::getenv("CHIMFORGE_SAM_CHUNK_BYTES"));
  return *sam_chunk_bytes_;
}

uint64_t Settings::point_window() {
  if (!point_window_) point_window_ = point_window_width(std::getenv("CHIMFORGE_POINT_WINDOW"));
  return *point_window_;
}

uint64_t Settings::sort_memory() {
  if (!sort_memory_) sort_memory_ = ::sort_memory(std::getenv("CHIMFORGE_SORT_MEMORY"));
  return *sort_memory_;
}
