// Shared pieces of the fuzz targets.
//
// FUZZ_TARGET(name) { ... } defines `int fuzz_name(const uint8_t*, size_t)`.
// Built as a fuzzer (the default) it is also the libFuzzer entry point;
// with FUZZ_REPLAY defined only the plain function exists, so one program
// can hold every target and replay the regression inputs through them.
//
// FUZZ_CHECK(cond) aborts with a message when `cond` is false: libFuzzer
// then keeps the input as a crasher, and a replay fails.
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

inline void add_num(std::string& s, const char* name, unsigned long long v) {
  s += name;
  s += '=';
  s += std::to_string(v);
  s += '\n';
}
inline void add_str(std::string& s, const char* name, std::string_view v) {
  s += name;
  s += "=[";
  s += v;
  s += "]\n";
}
inline std::string jump_text(const SamRec::JumpCode& j) {
  std::string s;
  for (const auto& e : j) s += "(" + std::to_string(e.first) + "," + std::to_string(e.second) + ")";
  return s;
}

// Every field of a record that parsing sets, one per line, so that two
// records compare as texts and a difference can be printed.
inline std::string describe(const SamRec& r) {
  std::string s;
  add_str(s, "tag_name", r.tag_name);
  add_str(s, "tag_base_name", r.tag_base_name);
  add_num(s, "flag", r.flag);
  add_str(s, "chrom_name", r.chrom_name);
  add_num(s, "start", r.start);
  add_num(s, "end", r.end);
  add_num(s, "mapq", r.mapq);
  add_str(s, "cigar_core", r.cigar_core);
  add_str(s, "cigar", r.cigar);
  add_str(s, "seq", r.seq);
  add_num(s, "nm", r.nm);
  add_num(s, "mate_rec", r.mate_rec != nullptr);
  add_num(s, "mate_on_doner_side", r.mate_on_doner_side);
  add_str(s, "jump_code", jump_text(r.jump_code));
  add_str(s, "qual", r.qual);
  add_num(s, "is_unspliced", r.is_unspliced);
  add_num(s, "has_intron", r.has_intron);
  add_num(s, "has_insertion", r.has_insertion);
  add_num(s, "has_deletion", r.has_deletion);
  add_num(s, "is_unmapped", r.is_unmapped);
  add_num(s, "is_soft_clipped", r.is_soft_clipped);
  add_str(s, "mate_chrom_name", r.mate_chrom_name);
  add_num(s, "mate_start", r.mate_start);
  add_num(s, "insert_size", static_cast<unsigned long long>(static_cast<long long>(r.insert_size)));
  add_str(s, "mate_chrom_name2", r.mate_chrom_name2);
  add_num(s, "mate_start2", r.mate_start2);
  add_num(s, "insert_size2", static_cast<unsigned long long>(r.insert_size2));
  add_num(s, "intron_len", r.intron_len);
  add_num(s, "mapped_len", r.mapped_len);
  add_num(s, "mapped_len1", r.mapped_len1);
  add_num(s, "mapped_len2", r.mapped_len2);
  add_num(s, "min_match_len", r.min_match_len);
  add_num(s, "max_match_len", r.max_match_len);
  add_num(s, "is_fusion", r.is_fusion);
  add_num(s, "has_fusion_tag", r.has_fusion_tag);
  add_num(s, "ends_swapped", r.ends_swapped);
  add_str(s, "chrom_name2", r.chrom_name2);
  add_num(s, "flag2", r.flag2);
  add_num(s, "strand1", static_cast<unsigned char>(r.strand1));
  add_num(s, "strand2", static_cast<unsigned char>(r.strand2));
  add_num(s, "start2", r.start2);
  add_num(s, "end2", r.end2);
  add_str(s, "cigar_core2", r.cigar_core2);
  add_str(s, "cigar2", r.cigar2);
  add_str(s, "jump_code2", jump_text(r.jump_code2));
  add_num(s, "donor_start", r.donor_start);
  add_num(s, "donor_end", r.donor_end);
  add_num(s, "acceptor_start", r.acceptor_start);
  add_num(s, "acceptor_end", r.acceptor_end);
  std::string mm;
  for (const auto& e : r.mismatch_list) mm += "(" + std::to_string(e.first) + "," + std::string(1, e.second) + ")";
  add_str(s, "mismatch_list", mm);
  add_str(s, "md_string", r.md_string);
  add_num(s, "mate_id", r.mate_id);
  std::string flanks;
  for (const auto& f : r.flank_strings) flanks += "[" + f + "]";
  add_str(s, "flank_strings", flanks);
  add_num(s, "xs_strand", static_cast<unsigned char>(r.xs_strand));
  add_str(s, "flank_tag", r.flank_tag);
  return s;
}

inline std::string side_by_side(const std::string& what, const SamRec& a, const SamRec& b) {
  return what + "\n--- first\n" + describe(a) + "--- second\n" + describe(b);
}

// Last position of an end as the record defines it: the last entry's
// position + length - 1, or the start when there is no entry.
inline uint64_t last_position(const SamRec::JumpCode& j, uint64_t start) {
  if (j.empty()) return start;
  return j.back().first + static_cast<uint64_t>(static_cast<int64_t>(j.back().second)) - 1;
}

}  // namespace fuzz_support
