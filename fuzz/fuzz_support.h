// Shared pieces of the fuzz targets.
//
// FUZZ_TARGET(name) { ... } defines `int fuzz_name(const uint8_t*, size_t)`.
// Built as a fuzzer (the default) it is also the libFuzzer entry point;
// with FUZZ_REPLAY defined only the plain function exists, so one program
// can hold every target and replay the regression inputs through them.
//
// FUZZ_CHECK(cond) aborts with a message when `cond` is false: libFuzzer
// then keeps the input as a crasher, and a replay fails.
//
// The temporary folder (temp_dir.h) and the description of a SamRec
// (samrec_describe.h) are the ones the unit tests use, from tests/support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "SamRec.h"
#include "samrec_describe.h"
#include "temp_dir.h"

#ifdef FUZZ_REPLAY
#define FUZZ_TARGET(name) int fuzz_##name(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name)                                                      \
  int fuzz_##name(const uint8_t* data, size_t size);                           \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {    \
    return fuzz_##name(data, size);                                            \
  }                                                                            \
  int fuzz_##name(const uint8_t* data, size_t size)
#endif

#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) fuzz_support::fail(#cond, __FILE__, __LINE__, nullptr);   \
  } while (0)
// The same with a text that tells more (e.g. two records side by side).
#define FUZZ_CHECK_MSG(cond, text)                                             \
  do {                                                                         \
    if (!(cond)) fuzz_support::fail(#cond, __FILE__, __LINE__, (text).c_str()); \
  } while (0)

namespace fuzz_support {

[[noreturn]] inline void fail(const char* cond, const char* file, int line, const char* detail) {
  std::fflush(stdout);
  std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", cond, file, line);
  if (detail) std::fprintf(stderr, "%s\n", detail);
  std::fflush(stderr);
  std::abort();
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits `text` at every occurrence of `sep` into at most `n` parts; the
// last part keeps any further separators.
template <size_t N>
void split(std::string_view text, std::string_view sep, std::string_view (&parts)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (i + 1 == N) {
      parts[i] = text;
      break;
    }
    size_t at = text.find(sep);
    if (at == std::string_view::npos) {
      parts[i] = text;
      text = std::string_view();
    } else {
      parts[i] = text.substr(0, at);
      text = text.substr(at + sep.size());
    }
  }
}

// An anonymous in-memory file holding `text`, positioned at its start; -1
// when it cannot be made.
inline int memory_file(std::string_view text) {
  int fd = static_cast<int>(::memfd_create("fuzz", MFD_CLOEXEC));
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One "name=value" line of a description, in the form samrec_describe.h
// writes, for the records and field sets it does not cover.
inline void add_num(std::string& s, const char* name, unsigned long long v) {
  s += name;
  s += '=';
  s += std::to_string(v);
  s += '\n';
}
inline void add_str(std::string& s, const char* name, std::string_view v) {
  s += name;
  s += "=[";
  s += test_support::printable(v);
  s += "]\n";
}

// Last position of an end as the record defines it: the last entry's
// position + length - 1, or the start when there is no entry.
inline uint64_t last_position(const SamRec::JumpCode& j, uint64_t start) {
  if (j.empty()) return start;
  return j.back().first + static_cast<uint64_t>(static_cast<int64_t>(j.back().second)) - 1;
}

}  // namespace fuzz_support
