// How a SAM file names its reads: the probe of its first alignment lines.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include <htslib/sam.h>

#include "SamRec.h"

#include "ReadNextTagAlignHandler.h"

namespace {

// The first three white-space-separated columns of `line`; false when it
// has fewer.
bool first_columns(std::string_view line, std::string_view& name, std::string_view& c2, std::string_view& c3) {
  textio::Scanner sc(line);
  return sc.str(name) && sc.str(c2) && sc.str(c3);
}

// Nine digits at most keep the value under 1,000,000,000, so the sum cannot overflow an unsigned.
// A sign, a space or an empty column fails, and `v` is then left as it was.
bool decimal(std::string_view s, unsigned& v) {
  if (s.empty() || s.size() > 9) return false;
  unsigned m = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    m = m * 10 + static_cast<unsigned>(c - '0');
  }
  v = m;
  return true;
}

}  // namespace

// Flag 128 gives true; 64, 0 and 192 (both bits set) give false.
bool last_segment_flag(unsigned flag) { return (flag & (BAM_FREAD1 | BAM_FREAD2)) == BAM_FREAD2; }

bool sam_line_flag(std::string_view line, unsigned& flag) {
  // Nearly every line: three non-empty columns cut at single TABs, with no
  // other byte at or below ' ' among them, read without the scanner.
  const size_t t1 = line.find('\t');
  const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
  if (t1 != std::string_view::npos && t1 > 0 && t2 != std::string_view::npos && t2 > t1 + 1) {
    // A line that ends with its third column has no third TAB; the minimum turns npos into the
    // line length.
    const size_t t3 = std::min(line.find('\t', t2 + 1), line.size());
    bool plain = t3 > t2 + 1;
    // Any other blank or control byte could make the scanner cut the columns elsewhere, so such a
    // line goes to the slower path below.
    for (size_t i = 0; plain && i < t3; ++i)
      if (static_cast<unsigned char>(line[i]) <= ' ' && i != t1 && i != t2) plain = false;
    if (plain) {
      const std::string_view c3 = line.substr(t2 + 1, t3 - t2 - 1);
      return c3 != "+" && c3 != "-" && decimal(line.substr(t1 + 1, t2 - t1 - 1), flag);
    }
  }
  std::string_view name, c2, c3;
  if (!first_columns(line, name, c2, c3) || c3 == "+" || c3 == "-") return false;
  return decimal(c2, flag);
}

// Returns false once kMaxLines lines have been counted. Header, empty and short lines return true
// uncounted.
bool ReadNamingProbe::add(std::string_view line) {
  line = line.substr(0, line.find('\0'));  // as the pair reader takes it
  if (line.empty() || line[0] == '@') return true;
  std::string_view name, c2, c3;
  if (!first_columns(line, name, c2, c3)) return true;
  ++lines_;
  names_.emplace_back(name);
  if (name.find('~') != std::string_view::npos) tilde_ = true;
  // At least three characters, so that something is left before the suffix.
  if (name.size() >= 3 && name[name.size() - 2] == '/' && (name.back() == '1' || name.back() == '2')) {
    unsigned& seen = suffixes_[std::string(name.substr(0, name.size() - 2))];
    // X/1 sets bit 1 and X/2 bit 2, so 3 means both were seen, in either order; repeats of one
    // suffix never reach it.
    seen |= name.back() == '1' ? 1u : 2u;
    if (seen == 3u) suffix_pair_ = true;
  }
  unsigned flag = 0;
  if (c3 != "+" && c3 != "-" && decimal(c2, flag)) {
    plain_ = true;
    if (flag & BAM_FPAIRED) paired_flag_ = true;
    // Flags 99 and 147 under one name give 64 and 128, together 192, which sets shared_name_. A
    // record with both bits or neither says nothing about its mate.
    const unsigned mate = flag & (BAM_FREAD1 | BAM_FREAD2);
    if (mate == BAM_FREAD1 || mate == BAM_FREAD2) {
      unsigned& seen = mate_bits_[std::string(name)];
      seen |= mate;
      if (seen == (BAM_FREAD1 | BAM_FREAD2)) shared_name_ = true;
    }
  }
  return lines_ < kMaxLines;
}

// The order matters: mates seen under one name outweigh any suffix or '~'. Paired flags without
// either sign, or no usable line, end in legacy.
ReadNaming ReadNamingProbe::decide() const {
  if (shared_name_) return ReadNaming::standard;
  if (suffix_pair_ || tilde_) return ReadNaming::suffixed;
  if (plain_ && !paired_flag_) return ReadNaming::single;
  return ReadNaming::legacy;
}

// Counts the identifiers that come back after another one has intervened, each once: A A B A gives
// 1, A B A B gives 2.
size_t ReadNamingProbe::reads_apart(ReadNaming naming) const {
  std::unordered_set<std::string_view> done;  // identifiers of reads already left
  std::unordered_set<std::string_view> apart;
  std::string_view current;
  bool started = false;
  for (const std::string& name : names_) {
    const std::string_view id = ReadNextTagAlignHandler<SamRec>::identifier(name, naming);
    // An empty identifier does not end the current run.
    if (id.empty()) continue;
    if (started && id == current) continue;
    if (started) done.insert(current);
    if (done.count(id)) apart.insert(id);
    current = id;
    started = true;
  }
  return apart.size();
}
