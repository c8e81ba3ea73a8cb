/*
 * Loads a chromosome file into one string, leaving out its first line and the line ends, and
 * offers base complement, reverse complement and file name helpers. Loading appends to what the
 * string already holds and reports path and size on standard output. A file that cannot be opened
 * leaves the string as it was, while a failed read throws RunAbort.
 */
#include "sharedlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "HugePages.h"
#include "io/LineReader.h"
#include "io/OutFile.h"

void readchrom(const char* path, std::string& sequence) {
  std::fputs(" read chrom: ", stdout);
  std::fputs(path, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);

  textio::LineReader in(size_t{4} << 20);
  if (!in.open(path)) {
    std::fputs("Unable to open file", stdout);
  } else {
    struct stat st;
    if (::stat(path, &st) == 0 && st.st_size > 0) {
      // The file size is an upper bound for the bases of a plain file, so one allocation usually
      // suffices.
      sequence.reserve(sequence.size() + static_cast<size_t>(st.st_size));
      advise_huge_pages(&sequence[0], sequence.capacity());
    }
    // The lines are copied into room made in steps of a few megabases, not
    // appended one by one: a chromosome has millions of short lines.
    size_t used = sequence.size();
    std::string_view line;
    textio::ReadStatus rs = in.next(line);  // the header line
    if (rs == textio::ReadStatus::ok) {
      while ((rs = in.next(line)) == textio::ReadStatus::ok) {
        if (line.empty()) continue;
        if (line.back() == '\r') line.remove_suffix(1);
        // Here size() is room and `used` is the real length. With used = 4000000 and no capacity
        // left, the room grows to 8194304.
        if (sequence.size() - used < line.size())
          sequence.resize(std::max(used + line.size(), std::max(sequence.capacity(), used + (size_t{4} << 20))));
        std::memcpy(&sequence[used], line.data(), line.size());
        used += line.size();
      }
    }
    // Cuts off the unused room, also before the throw below.
    sequence.resize(used);
    if (rs == textio::ReadStatus::error) {
      textio::message("%s: read failed: %s; the run stops", path, std::strerror(in.errno_value()));
      throw textio::RunAbort{1};
    }
  }
  std::printf("chrom size:%zu\n", sequence.size());
  std::fflush(stdout);
}

int complement(int c) {
  // Indexed by distance from 'A': 'C' is 2 and gives 'G', 'T' is 19 and gives 'A'. Case is kept
  // for letters up to T; everything else becomes 'N'.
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
  // A backslash counts as separator only when the path has no slash.
  if (p == std::string::npos) p = path.rfind('\\');
  if (p == std::string::npos) return path;
  return path.substr(p + 1);
}
