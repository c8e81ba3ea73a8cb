#include "chrom_seq.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "HugePages.h"
#include "io/LineReader.h"
#include "io/diag.h"

namespace {

// Removes the line structure from text read into a chromosome sequence, in
// place, block by block: the first line (the header) is dropped, and of
// every later line the text without its line feed and without one carriage
// return before it is kept. Empty lines thus add nothing.
class LineJoiner {
 public:
  // Joins the `n` bytes at `from` and writes them at `to` (to <= from;
  // the two may overlap). Returns one past the last byte written.
  char* join(char* to, const char* from, size_t n) {
    const char* end = from + n;
    if (header_) {
      const void* nl = std::memchr(from, '\n', n);
      if (!nl) return to;
      header_ = false;
      from = static_cast<const char*>(nl) + 1;
    }
    while (from < end) {
#ifdef __SSE2__
      // Sixteen bytes without a line end are copied whole.
      const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
      while (end - from >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
        to += 16;
        from += 16;
        cr_last_ = false;
      }
#endif
      const char* stop = std::min(end, from + 16);
      for (; from < stop; ++from) {
        const char c = *from;
        if (c == '\n') {
          if (cr_last_) --to;  // the carriage return that ends the line
          cr_last_ = false;
        } else {
          *to++ = c;
          cr_last_ = c == '\r';
        }
      }
    }
    return to;
  }
  // At the end of the text: a last line without a line feed loses its
  // carriage return too.
  char* finish(char* to) {
    if (cr_last_) --to;
    cr_last_ = false;
    return to;
  }

 private:
  bool header_ = true;
  bool cr_last_ = false;  // the last byte written is a '\r' of the current line
};

}  // namespace

void readchrom(const char* path, std::string& sequence) {
  trace_chrom_start(path);
  textio::LineReader in;
  const bool opened = in.open(path);
  if (opened) {
    // The file is read straight into the sequence, in room reserved from
    // its size, and its line ends are taken out in place: a chromosome has
    // millions of short lines.
    struct stat st;
    if (::stat(path, &st) == 0 && st.st_size > 0) {
      sequence.reserve(sequence.size() + static_cast<size_t>(st.st_size));
      advise_huge_pages(&sequence[0], sequence.capacity());
    }
    constexpr size_t kBlock = size_t{1} << 20;
    size_t used = sequence.size();
    LineJoiner joiner;
    long got;
    for (;;) {
      // One piece at a time is made room for, read and joined, so that it
      // stays in the cache through the three; the room grows beyond what
      // was reserved only when that is used up (a regular file fits it).
      if (sequence.size() - used < kBlock) {
        const size_t cap = sequence.capacity();
        sequence.resize(cap > used ? std::min(cap, used + kBlock) : used + kBlock);
      }
      got = in.read_bytes(&sequence[used], std::min(kBlock, sequence.size() - used));
      if (got <= 0) break;
      char* at = &sequence[used];
      used = static_cast<size_t>(joiner.join(at, at, static_cast<size_t>(got)) - &sequence[0]);
    }
    used = static_cast<size_t>(joiner.finish(&sequence[0] + used) - &sequence[0]);
    sequence.resize(used);
    if (got < 0) {
      textio::message("%s: read failed: %s; the run stops", path, std::strerror(in.errno_value()));
      throw textio::RunAbort{1};
    }
  }
  trace_chrom_size(opened, sequence.size());
}

void trace_chrom_start(std::string_view source) {
  std::string line;
  line.reserve(14 + source.size());
  line += " read chrom: ";
  line += source;
  line += '\n';
  textio::print_out(line);
  textio::flush_out();
}

void trace_chrom_size(bool opened, uint64_t size) {
  textio::print_outf("%schrom size:%llu\n", opened ? "" : "Unable to open file",
                     static_cast<unsigned long long>(size));
  textio::flush_out();
}

int complement(int c) {
  static const char b2c[20] = {'T', 'N', 'G', 'N', 'N', 'N', 'C', 'N', 'N', 'N',
                               'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'A'};
  static const char b2cl[20] = {'t', 'n', 'g', 'n', 'n', 'n', 'c', 'n', 'n', 'n',
                                'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'a'};
  if (c >= 'A' && c <= 'T') return b2c[c - 'A'];
  if (c >= 'a' && c <= 't') return b2cl[c - 'a'];
  return 'N';
}

std::string revcomp(const std::string& s) {
  std::string r(s.size(), 'N');
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) r[n - 1 - i] = static_cast<char>(complement(s[i]));
  return r;
}

std::string basename2(std::string path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) p = path.rfind('\\');
  if (p == std::string::npos) return path;
  return path.substr(p + 1);
}
