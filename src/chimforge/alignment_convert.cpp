#include "alignment_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <htslib/sam.h>

#include "FusionGene.h"
#include "fusion_position.h"
#include "io/OutFile.h"
#include "sharedlib.h"

void say_line(std::string_view text) {
  textio::print_out(text);
  textio::print_out("\n");
}

namespace {

void reverse_string(std::string& s) { std::reverse(s.begin(), s.end()); }

// complement() of every byte value, looked up instead of called per base.
const std::array<char, 256> kComplement = [] {
  std::array<char, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = static_cast<char>(complement(static_cast<char>(b)));
  return t;
}();

char complement_of(char c) { return kComplement[static_cast<unsigned char>(c)]; }

// Reverse-complements [from, to) in place, in one pass from both ends.
void revcomp_range(char* from, char* to) {
  while (to - from > 1) {
    const char a = *from, b = *--to;
    *from++ = complement_of(b);
    *to = complement_of(a);
  }
  if (from != to) *from = complement_of(*from);
}

// revcomp in place; "*" (no sequence stored) stays as it is.
void revcomp_seq(std::string& s) {
  if (s == "*") return;
  revcomp_range(&s[0], &s[0] + s.size());
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// reverse_cigar_operations in place: the whole text reversed, then each
// piece (an operation letter with its reversed length, or a leading run of
// digits that was a trailing length) reversed back.
void reverse_operations_in_place(std::string& c) {
  std::reverse(c.begin(), c.end());
  size_t i = 0;
  while (i < c.size()) {
    size_t j = i;
    if (!is_digit(c[j])) ++j;
    while (j < c.size() && is_digit(c[j])) ++j;
    std::reverse(c.begin() + static_cast<std::ptrdiff_t>(i), c.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
}

template <class Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}
void append_u64(std::string& out, uint64_t v) { append_int(out, v); }
void append_i32(std::string& out, int32_t v) { append_int(out, v); }

int32_t low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

void convert_plain(const GeneGenomeLoc& seg, SamRec& r) {
  const Side own = own_side(seg);
  map_interval(own, r.start, r.end);
  if (own.strand == '-') {
    reverse_operations_in_place(r.cigar);
    revcomp_seq(r.seq);
    reverse_string(r.qual);
    r.flag ^= BAM_FREVERSE;
  }
}

// Rebuilds `s` (a read's bases, or its qualities when !bases) from its
// first `n1` and its last `n2` characters (each at most the whole string):
// each part turned to the other strand when asked (reverse-complemented, or
// for qualities reversed), then the two parts in the order asked. A string
// of "*" stays "*". Done in place unless the parts overlap in `s`.
void join_parts(std::string& s, uint64_t n1, uint64_t n2, bool turn1, bool turn2, bool second_first, bool bases) {
  if (s == "*") return;
  const size_t n = s.size();
  const size_t a = static_cast<size_t>(std::min<uint64_t>(n1, n));
  const size_t b = static_cast<size_t>(std::min<uint64_t>(n2, n));
  auto turn = [bases](std::string::iterator from, std::string::iterator to) {
    if (from == to) return;
    if (bases)
      revcomp_range(&*from, &*from + (to - from));
    else
      std::reverse(from, to);
  };
  if (a + b > n) {  // the parts share characters: take copies
    std::string first = s.substr(0, a), second = s.substr(n - b);
    if (turn1) turn(first.begin(), first.end());
    if (turn2) turn(second.begin(), second.end());
    s = second_first ? second + first : first + second;
    return;
  }
  if (turn1) turn(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(a));
  if (turn2) turn(s.end() - static_cast<std::ptrdiff_t>(b), s.end());
  s.erase(a, n - a - b);
  if (second_first) std::rotate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(a), s.end());
}

// Appends the skip of `gap` reference bases and the CIGAR `next` to the
// CIGAR `c`. Halves that touch get no skip (a 0N is not valid SAM): the
// operations at the join are one operation when they share a letter.
void append_gap(std::string& c, uint64_t gap, const std::string& next) {
  if (gap != 0) {
    append_u64(c, gap);
    c += 'N';
    c += next;
    return;
  }
  size_t digits = 0;  // the length of next's first operation
  while (digits < next.size() && is_digit(next[digits])) ++digits;
  if (c.empty() || next.empty() || digits == 0 || digits == next.size() || c.back() != next[digits]) {
    c += next;
    return;
  }
  size_t begin = c.size() - 1;  // where c's last length begins
  while (begin > 0 && is_digit(c[begin - 1])) --begin;
  uint64_t a = 0, b = 0;
  const auto ra = std::from_chars(c.data() + begin, c.data() + c.size() - 1, a);
  const auto rb = std::from_chars(next.data(), next.data() + digits, b);
  if (ra.ec != std::errc() || rb.ec != std::errc() || begin == c.size() - 1) {
    c += next;
    return;
  }
  c.resize(begin);
  append_u64(c, a + b);
  c.append(next, digits, std::string::npos);
}

// A half's outer soft clip lands next to the skip when the read's pieces run
// against the fusion gene's parts: such clipped bases, which stay in the
// read, become an insertion (counted in NM), and a hard clip there is
// dropped, so that clips stand only at the CIGAR's ends.
void mend_inner_clips(SamRec& r) {
  std::string& c = r.cigar;
  if (c.find_first_of("SH") == std::string::npos) return;
  std::vector<std::pair<uint64_t, char>> ops;
  for (size_t i = 0; i < c.size();) {
    size_t j = i;
    while (j < c.size() && is_digit(c[j])) ++j;
    uint64_t len = 0;
    const auto res = std::from_chars(c.data() + i, c.data() + j, len);
    if (j == c.size() || res.ec != std::errc()) return;  // not a CIGAR to mend
    ops.emplace_back(len, c[j]);
    i = j + 1;
  }
  std::string out;
  uint64_t inserted = 0;
  char last = 0;
  uint64_t last_len = 0;
  auto flush = [&out, &last, &last_len]() {
    if (last != 0) {
      append_u64(out, last_len);
      out += last;
    }
  };
  for (size_t k = 0; k < ops.size(); ++k) {
    char op = ops[k].second;
    const bool inner = k != 0 && k + 1 != ops.size();
    if (inner && op == 'H') continue;
    if (inner && op == 'S') {
      op = 'I';
      inserted += ops[k].first;
    }
    if (op == last) {
      last_len += ops[k].first;
      continue;
    }
    flush();
    last = op;
    last_len = ops[k].first;
  }
  flush();
  c.swap(out);
  r.nm = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{r.nm} + inserted, UINT16_MAX));
}

void convert_fusion(const GeneGenomeLoc& seg, SamRec& r) {
  const Side own = own_side(seg);
  const Side partner = partner_side(seg);
  const bool turn1 = own.strand == '-', turn2 = partner.strand == '-';
  if (turn1) {
    reverse_operations_in_place(r.cigar_core);
    r.flag ^= BAM_FREVERSE;
  }
  if (turn2) {
    reverse_operations_in_place(r.cigar_core2);
    r.flag2 ^= BAM_FREVERSE;
  }
  map_interval(own, r.start, r.end);
  map_interval(partner, r.start2, r.end2);

  // The earlier half first, then the distance between the halves as an N
  // (0 when they touch or overlap, where the difference would wrap).
  const bool first_leads = r.start < r.start2;
  uint64_t gap;
  if (first_leads) {
    if (r.start2 < r.end) {
      say_line("samrec.start2 < samrec.end");
      say_line(r.tag_base_name);
    }
    gap = r.start2 > r.end ? r.start2 - r.end - 1 : 0;
  } else {
    if (r.start < r.end2) {
      say_line("samrec.start < samrec.end2");
      say_line(r.tag_base_name);
    }
    gap = r.start > r.end2 ? r.start - r.end2 - 1 : 0;
  }
  r.cigar.assign(first_leads ? r.cigar_core : r.cigar_core2);
  append_gap(r.cigar, gap, first_leads ? r.cigar_core2 : r.cigar_core);
  mend_inner_clips(r);
  if (first_leads) {
    r.end = r.end2;
  } else {
    r.start = r.start2;
    r.flag = r.flag2;
  }
  // The first half's bases are the first mapped_len1 of the read, the
  // second half's the last mapped_len2.
  join_parts(r.seq, r.mapped_len1, r.mapped_len2, turn1, turn2, !first_leads, true);
  join_parts(r.qual, r.mapped_len1, r.mapped_len2, turn1, turn2, !first_leads, false);
  r.is_fusion = false;
  r.has_fusion_tag = false;
}

}  // namespace

void convert_alignment_coordinate(const GeneGenomeLoc* genomeloc, SamRec& samrec) {
  if (samrec.is_fusion)
    convert_fusion(*genomeloc, samrec);
  else
    convert_plain(*genomeloc, samrec);
  samrec.chrom_name.assign("chr");
  samrec.chrom_name += genomeloc->fusion_gene->name;
}

std::string reverse_jump_code(const std::vector<std::pair<uint64_t, int32_t>>& jump_code) {
  std::string out;
  for (size_t i = jump_code.size(); i-- > 0;) {
    const uint64_t pos = jump_code[i].first;
    const int32_t len = jump_code[i].second;
    if (len <= 0) {
      append_i32(out, static_cast<int32_t>(0u - static_cast<uint32_t>(len)));
      out += 'I';
    } else if (i + 1 == jump_code.size() || jump_code[i + 1].second <= 0) {
      append_i32(out, len);
      out += 'M';
    } else {
      append_i32(out, low32(jump_code[i + 1].first - pos - static_cast<uint64_t>(len)));
      out += 'N';
      append_i32(out, len);
      out += 'M';
    }
  }
  return out;
}

std::string reverse_cigar_operations(std::string_view cigar) {
  std::string out(cigar);
  reverse_operations_in_place(out);
  return out;
}

// The pair bits of a converted mate: paired, properly, and which segment
// of the template it is.
constexpr uint16_t kFirstOfPair = BAM_FPAIRED | BAM_FPROPER_PAIR | BAM_FREAD1;
constexpr uint16_t kLastOfPair = BAM_FPAIRED | BAM_FPROPER_PAIR | BAM_FREAD2;

void set_mate_pair_distance(SamRec& first, SamRec& second, bool second_is_last) {
  const int32_t d1 = low32(first.start - second.end);
  const int32_t d2 = low32(first.end - second.start);
  const bool take_d2 = std::llabs(static_cast<long long>(d2)) > std::llabs(static_cast<long long>(d1));
  uint32_t t = static_cast<uint32_t>(take_d2 ? d2 : d1);
  t = static_cast<int32_t>(t) <= 0 ? t - 1u : t + 1u;

  first.mate_start = second.start;
  first.insert_size = static_cast<int32_t>(0u - t);
  first.mate_chrom_name = "=";
  if (second.flag & BAM_FREVERSE) first.flag |= BAM_FMREVERSE;
  first.flag |= kFirstOfPair;

  second.mate_start = first.start;
  second.insert_size = static_cast<int32_t>(t);
  second.mate_chrom_name = "=";
  if (first.flag & BAM_FREVERSE) second.flag |= BAM_FMREVERSE;
  second.flag |= second_is_last ? kLastOfPair : kFirstOfPair;
}

bool fusion_halves_fit(const SamRec& samrec) {
  if (!samrec.is_fusion) return true;
  const uint64_t longest = std::max(samrec.mapped_len1, samrec.mapped_len2);
  if (samrec.seq == "*" || longest > samrec.seq.size()) return false;
  return samrec.qual == "*" || longest <= samrec.qual.size();
}

