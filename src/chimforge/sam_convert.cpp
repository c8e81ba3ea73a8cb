// Placing genome alignments on fusion genes, and the SAM conversion step.
#include "sam_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

#include "FusionGene.h"
#include "Gene.h"
#include "ReadNextTagAlignHandler.h"
#include "chimeric_merge.h"
#include "evidence.h"
#include "io/OutFile.h"
#include "sharedlib.h"

namespace {

// Writes `text` and a line feed on standard output.
void say_line(std::string_view text) {
  textio::print_out(text);
  textio::print_out("\n");
}

[[noreturn]] void strand_failure() {
  textio::print_err("strand?\n");
  throw textio::RunAbort{1};
}

uint64_t map_position(uint64_t p, uint64_t gs, uint64_t ge, uint64_t fs, char strand) {
  if (strand == '+') return p - gs + fs;
  if (strand == '-') return ge - p + fs;
  strand_failure();
}

// The values of one side of a fusion gene.
struct Side {
  uint64_t gs, ge, fs;
  char strand;
};

Side own_side(const GeneGenomeLoc& seg) {
  const FusionGene& fg = *seg.fusion_gene;
  return seg.is_donor ? Side{seg.start, seg.end, fg.donor_fusion_start, fg.donor_strand}
                      : Side{seg.start, seg.end, fg.acceptor_fusion_start, fg.acceptor_strand};
}

Side partner_side(const GeneGenomeLoc& seg) {
  const FusionGene& fg = *seg.fusion_gene;
  return seg.is_donor
             ? Side{fg.acceptor_genome_start, fg.acceptor_genome_end, fg.acceptor_fusion_start, fg.acceptor_strand}
             : Side{fg.donor_genome_start, fg.donor_genome_end, fg.donor_fusion_start, fg.donor_strand};
}

const std::string& partner_chrom(const GeneGenomeLoc& seg) {
  const FusionGene& fg = *seg.fusion_gene;
  return seg.is_donor ? fg.acceptor_gene->chrom : fg.donor_gene->chrom;
}

// Maps [s, e] on `side`, keeping the smaller value first.
void map_interval(const Side& side, uint64_t& s, uint64_t& e) {
  const uint64_t a = map_position(s, side.gs, side.ge, side.fs, side.strand);
  const uint64_t b = map_position(e, side.gs, side.ge, side.fs, side.strand);
  if (side.strand == '-') {
    s = b;
    e = a;
  } else {
    s = a;
    e = b;
  }
}

// Whether [s, e] mapped on `side` lies within the side's SAM positions
// fs + 1 .. fs + (ge - gs) + 1.
bool interval_in_part(const Side& side, uint64_t s, uint64_t e) {
  if (side.strand != '+' && side.strand != '-') return true;
  map_interval(side, s, e);
  const uint64_t lo = std::min(s, e), hi = std::max(s, e);
  const uint64_t first = side.fs + 1, last = side.fs + (side.ge - side.gs) + 1;
  return lo >= first && hi <= last;
}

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
    r.flag ^= 0x10;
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
    r.flag ^= 0x10;
  }
  if (turn2) {
    reverse_operations_in_place(r.cigar_core2);
    r.flag2 ^= 0x10;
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

// ---- One alignment ----------------------------------------------------------

std::string_view chrom_key(std::string_view name) {
  if (name.size() > 3 && name.compare(0, 3, "chr") == 0) name.remove_prefix(3);
  return name == "M" ? std::string_view("MT") : name;
}

bool same_chrom(std::string_view a, std::string_view b) { return a == b || chrom_key(a) == chrom_key(b); }

bool find_corresponding_fusion_gene(const SamRec* samrec, const SegmentMap& coord_map, uint64_t max_gene_len,
                                    std::vector<const GeneGenomeLoc*>& found) {
  if (samrec->is_unmapped) return false;
  // The segments of every chromosome of that name, by start (in list
  // order among equal starts).
  std::vector<const GeneGenomeLoc*> segs;
  for (const auto& kv : coord_map)
    if (same_chrom(kv.first, samrec->chrom_name))
      for (const GeneGenomeLoc& seg : kv.second) segs.push_back(&seg);
  std::stable_sort(segs.begin(), segs.end(),
                   [](const GeneGenomeLoc* a, const GeneGenomeLoc* b) { return a->start < b->start; });

  // The first segment whose start is not below start - max_gene_len.
  const uint64_t lowest = samrec->start > max_gene_len ? samrec->start - max_gene_len : 0;
  const auto first =
      std::partition_point(segs.begin(), segs.end(), [lowest](const GeneGenomeLoc* seg) { return seg->start < lowest; });
  for (auto it = first; it != segs.end(); ++it) {
    const GeneGenomeLoc& seg = **it;
    if (seg.start > samrec->end) break;
    if (samrec->end > seg.end || seg.start > samrec->start) continue;
    if (samrec->is_fusion) {
      const Side partner = partner_side(seg);
      if (!same_chrom(samrec->chrom_name2, partner_chrom(seg)) || partner.gs > samrec->start2 ||
          samrec->end2 > partner.ge)
        continue;
    }
    found.push_back(&seg);
  }
  return !found.empty();
}

SegmentIndex::SegmentIndex(const SegmentMap& coord_map) {
  for (const auto& kv : coord_map) {
    if (kv.second.empty()) continue;
    const std::string key(chrom_key(kv.first));
    if (first_chrom_.empty()) first_chrom_ = kv.first;
    Chrom& c = chroms_[key];
    const bool merge = !c.entries.empty();  // another spelling of a chromosome already held
    for (const GeneGenomeLoc& seg : kv.second) {
      const Side partner = partner_side(seg);
      c.starts.push_back(seg.start);
      c.entries.push_back(Entry{seg.end, partner.gs, partner.ge, std::string(chrom_key(partner_chrom(seg))), &seg});
    }
    if (merge) {
      std::vector<size_t> order(c.entries.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&c](size_t a, size_t b) { return c.starts[a] < c.starts[b]; });
      Chrom sorted;
      for (size_t i : order) {
        sorted.starts.push_back(c.starts[i]);
        sorted.entries.push_back(c.entries[i]);
      }
      c = std::move(sorted);
    }
  }
}

bool SegmentIndex::knows_chrom(std::string_view name) const { return chroms_.count(chrom_key(name)) != 0; }

void SegmentIndex::find(const SamRec& samrec, uint64_t max_gene_len, std::vector<const GeneGenomeLoc*>& found) {
  if (samrec.is_unmapped) return;
  if (!last_ || samrec.chrom_name != last_name_) {
    const auto it = chroms_.find(chrom_key(samrec.chrom_name));
    if (it == chroms_.end()) return;
    last_name_ = samrec.chrom_name;
    last_ = &it->second;
  }
  const std::vector<uint64_t>& starts = last_->starts;
  const size_t n = starts.size();
  if (n == 0) return;
  // The first start not below start - max_gene_len, bisected without
  // branches on the comparisons.
  const uint64_t lowest = samrec.start > max_gene_len ? samrec.start - max_gene_len : 0;
  const uint64_t* base = starts.data();
  for (size_t len = n; len > 1;) {
    const size_t half = len / 2;
    base = base[half] < lowest ? base + half : base;
    len -= half;
  }
  for (size_t i = static_cast<size_t>(base - starts.data()) + (*base < lowest); i < n; ++i) {
    if (starts[i] > samrec.end) break;
    const Entry& e = last_->entries[i];
    if (samrec.end > e.end || starts[i] > samrec.start) continue;
    if (samrec.is_fusion && (e.partner_start > samrec.start2 || samrec.end2 > e.partner_end ||
                             chrom_key(samrec.chrom_name2) != e.partner_chrom))
      continue;
    found.push_back(e.seg);
  }
}

void convert_alignment_coordinate(const GeneGenomeLoc* genomeloc, SamRec& samrec) {
  if (samrec.is_fusion)
    convert_fusion(*genomeloc, samrec);
  else
    convert_plain(*genomeloc, samrec);
  samrec.chrom_name.assign("chr");
  samrec.chrom_name += genomeloc->fusion_gene->name;
}

std::pair<uint64_t, uint64_t> fusion_jump(const GeneGenomeLoc& seg, const SamRec& rec) {
  uint64_t s1 = rec.start, e1 = rec.end, s2 = rec.start2, e2 = rec.end2;
  map_interval(own_side(seg), s1, e1);
  map_interval(partner_side(seg), s2, e2);
  // The donor part comes first on the fusion gene.
  return seg.is_donor ? std::make_pair(e1, s2) : std::make_pair(e2, s1);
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

void set_mate_pair_distance(SamRec& first, SamRec& second, bool second_is_last) {
  const int32_t d1 = low32(first.start - second.end);
  const int32_t d2 = low32(first.end - second.start);
  const bool take_d2 = std::llabs(static_cast<long long>(d2)) > std::llabs(static_cast<long long>(d1));
  uint32_t t = static_cast<uint32_t>(take_d2 ? d2 : d1);
  t = static_cast<int32_t>(t) <= 0 ? t - 1u : t + 1u;

  first.mate_start = second.start;
  first.insert_size = static_cast<int32_t>(0u - t);
  first.mate_chrom_name = "=";
  if (second.flag & 0x10) first.flag |= 0x20;
  first.flag |= 0x43;

  second.mate_start = first.start;
  second.insert_size = static_cast<int32_t>(t);
  second.mate_chrom_name = "=";
  if (first.flag & 0x10) second.flag |= 0x20;
  second.flag |= second_is_last ? 0x83 : 0x43;
}

uint64_t convert_point_coordinate(uint64_t pos, uint64_t seg_start, uint64_t seg_end, uint64_t fusion_start,
                                  uint64_t ignored, char strand) {
  (void)ignored;
  return map_position(pos, seg_start, seg_end, fusion_start, strand);
}

bool stays_in_part(const GeneGenomeLoc* genomeloc, const SamRec& samrec) {
  if (!interval_in_part(own_side(*genomeloc), samrec.start, samrec.end)) return false;
  return !samrec.is_fusion || interval_in_part(partner_side(*genomeloc), samrec.start2, samrec.end2);
}

bool fusion_halves_fit(const SamRec& samrec) {
  if (!samrec.is_fusion) return true;
  const uint64_t longest = std::max(samrec.mapped_len1, samrec.mapped_len2);
  if (samrec.seq == "*" || longest > samrec.seq.size()) return false;
  return samrec.qual == "*" || longest <= samrec.qual.size();
}

// ---- The conversion step ----------------------------------------------------

bool MergeStdFusion(std::vector<SamRec>::iterator r, std::vector<SamRec>::const_iterator s) {
  // Each half's bases cut by its own query interval; halves whose CIGAR or
  // SEQ cannot be read that way are joined by their matched lengths.
  if (join_pieces(*r, *s, PieceFrame::tagged, NmFallback::first_piece)) return true;
  SamRec& R = *r;
  const SamRec& S = *s;
  R.cigar_core2 = S.cigar_core;
  R.cigar2 = S.cigar;
  R.chrom_name2 = S.chrom_name;
  R.start2 = S.start;
  R.end2 = S.end;
  R.mapped_len1 = R.mapped_len;
  R.mapped_len2 = S.mapped_len;
  R.flag2 = S.flag;
  R.mapped_len = R.mapped_len + S.mapped_len;
  R.intron_len = R.intron_len + S.intron_len;
  R.jump_code2 = S.jump_code;
  R.is_fusion = true;
  R.strand1 = (R.flag & 0x10) ? '-' : '+';
  R.strand2 = (R.flag2 & 0x10) ? '-' : '+';
  if (R.strand1 == '+') {
    R.donor_start = R.start;
    R.donor_end = R.end;
  } else {
    R.donor_start = R.end;
    R.donor_end = R.start;
  }
  if (R.strand2 == '+') {
    R.acceptor_start = R.start2;
    R.acceptor_end = R.end2;
  } else {
    R.acceptor_start = R.end2;
    R.acceptor_end = R.start2;
  }
  R.min_match_len = std::min(R.min_match_len, S.min_match_len);
  R.max_match_len = std::max(R.max_match_len, S.max_match_len);
  if (!(R.chrom_name < R.chrom_name2) && (R.chrom_name != R.chrom_name2 || R.start > R.start2)) R.Swap();
  return true;
}

namespace {

void say_lone_half(const SamRec& rec) {
  say_line("new format fusion alignment not together:");
  say_line(rec.tostring(0, 0));
}

void list_mate(std::vector<SamRec>& records, std::vector<SamRec*>& listed) {
  // A supplementary piece is joined with its primary, or reported when it
  // has none; only reads that hold one are looked at.
  const SamRec* left_out = nullptr;
  for (const SamRec& rec : records)
    if (rec.sam_flag & 0x800) {
      bool lone = false;
      left_out = join_supplementary(records, lone);
      if (lone) say_lone_half(*left_out);
      break;
    }
  for (size_t i = 0; i < records.size();) {
    SamRec& rec = records[i];
    if (&rec == left_out) {
      ++i;
    } else if (!rec.has_fusion_tag) {
      listed.push_back(&rec);
      ++i;
    } else if (i + 1 < records.size() && records[i + 1].has_fusion_tag) {
      MergeStdFusion(records.begin() + static_cast<std::ptrdiff_t>(i),
                     records.cbegin() + static_cast<std::ptrdiff_t>(i + 1));
      listed.push_back(&rec);
      i += 2;
    } else {
      say_lone_half(rec);
      ++i;
    }
  }
}

}  // namespace

void fusiostd2oneline(RecordLists& aligns, ListedAlignments& listed) {
  list_mate(aligns.first, listed.first);
  list_mate(aligns.second, listed.second);
}

namespace {

// Converts and writes the alignments of one read pair at a time. The
// segment lists and the working copies are kept from read to read, and
// lines are formatted straight into the output buffer, so that converting
// allocates only while they grow.
//
// Each conversion works on a copy of its record, except the last one that
// the record takes part in: that one converts the record itself, which the
// reader parses afresh for the next pair anyway. Most records are placed
// once, so most are never copied.
//
// Out is textio::OutFile, or LineBuffer for a converter thread; both offer
// line_with().
// What the step saw of the alignments' references: whether any mapped
// alignment was read, the reference of the first, and whether any lay on a
// chromosome of the fusion genes.
struct ReferenceTally {
  bool mapped = false;
  bool on_fusion_chrom = false;
  std::string example;
  // Adds what a later part of the input saw.
  void add(const ReferenceTally& later) {
    if (!mapped && later.mapped) {
      mapped = true;
      example = later.example;
    }
    on_fusion_chrom = on_fusion_chrom || later.on_fusion_chrom;
  }
};

template <class Out>
class Converter {
 public:
  Converter(const SegmentMap& coord_map, uint64_t max_gene_len, const char* sam_file, Out& out, ReadNaming naming,
            const EvidenceTable* evidence)
      : evidence(evidence),
        index_(coord_map),
        max_gene_len_(max_gene_len),
        sam_file_(sam_file),
        out_(out),
        second_is_last_(naming == ReadNaming::standard) {}

  // Writes only the records near a fusion point (CHIMFORGE_POINT_WINDOW).
  void set_point_window(const PointWindow* window) { window_ = window && window->width ? window : nullptr; }

  ReferenceTally tally;
  EvidenceCounter evidence;

  // A fragment begins (its records as read) and ends, for the evidence.
  void begin_fragment(const RecordLists& aligns) {
    if (!evidence.active()) return;
    bool excluded = false;
    std::string_view name;
    for (const std::vector<SamRec>* list : {&aligns.first, &aligns.second})
      for (const SamRec& rec : *list) {
        if (rec.sam_flag & 0x600) excluded = true;
        if (name.empty()) name = rec.tag_name;
      }
    evidence.begin(name, excluded);
  }
  void end_fragment() {
    if (evidence.active()) evidence.end();
  }

  // Notes the references of a read's records, until one lies on a
  // chromosome of the fusion genes.
  void note_references(const RecordLists& aligns) {
    if (tally.on_fusion_chrom) return;
    for (const std::vector<SamRec>* list : {&aligns.first, &aligns.second})
      for (const SamRec& rec : *list) {
        if (rec.is_unmapped) continue;
        if (!tally.mapped) {
          tally.mapped = true;
          tally.example = rec.chrom_name;
        }
        if (index_.knows_chrom(rec.chrom_name)) {
          tally.on_fusion_chrom = true;
          return;
        }
      }
  }
  const SegmentIndex& index() const { return index_; }

  void alone(SamRec& rec) {
    search(rec, found1_);
    alone_found(rec, found1_, copy1_);
  }

  void pair(SamRec& first, SamRec& second) {
    search(first, found1_);
    search(second, found2_);
    if (!found1_.empty() && !found2_.empty()) {
      matched_.clear();
      for (const GeneGenomeLoc* a : found1_)
        for (const GeneGenomeLoc* b : found2_)
          if (a->fusion_gene == b->fusion_gene) matched_.emplace_back(a, b);
      const bool fusion1 = first.is_fusion, fusion2 = second.is_fusion;
      for (size_t i = 0; i < matched_.size(); ++i) {
        const bool last = i + 1 == matched_.size();
        const GeneGenomeLoc* s1 = matched_[i].first;
        const GeneGenomeLoc* s2 = matched_[i].second;
        if (evidence.active() || window_) {
          if (fusion1) jump1_ = fusion_jump(*s1, first);
          if (fusion2) jump2_ = fusion_jump(*s2, second);
        }
        SamRec& one = converted(s1, first, copy1_, last);
        SamRec& two = converted(s2, second, copy2_, last);
        set_mate_pair_distance(one, two, second_is_last_);
        write(s1, one, fusion1 ? &jump1_ : nullptr);
        write(s2, two, fusion2 ? &jump2_ : nullptr);
        if (evidence.active()) {
          evidence.record(*s1, one, fusion1 ? &jump1_ : nullptr);
          evidence.record(*s2, two, fusion2 ? &jump2_ : nullptr);
          evidence.pair(*s1, one, fusion1, *s2, two, fusion2);
        }
      }
    } else if (!found1_.empty()) {
      alone_found(first, found1_, copy1_);
    } else {
      alone_found(second, found2_, copy2_);
    }
  }

 private:
  void alone_found(SamRec& rec, const std::vector<const GeneGenomeLoc*>& found, SamRec& copy) {
    const bool fusion = rec.is_fusion;
    for (size_t i = 0; i < found.size(); ++i) {
      if ((evidence.active() || window_) && fusion) jump1_ = fusion_jump(*found[i], rec);
      const SamRec& done = converted(found[i], rec, copy, i + 1 == found.size());
      write(found[i], done, fusion ? &jump1_ : nullptr);
      if (evidence.active()) evidence.record(*found[i], done, fusion ? &jump1_ : nullptr);
    }
  }

  // `rec` placed on `seg`: converted in place when this is its last use,
  // else converted in `copy`.
  SamRec& converted(const GeneGenomeLoc* seg, SamRec& rec, SamRec& copy, bool last_use) {
    SamRec& target = last_use ? rec : (copy = rec);
    convert_alignment_coordinate(seg, target);
    return target;
  }

  // The segments that take `rec`, without those it would leave its part
  // in, and none for a fusion record whose halves do not fit its read.
  void search(const SamRec& rec, std::vector<const GeneGenomeLoc*>& found) {
    found.clear();
    index_.find(rec, max_gene_len_, found);
    if (found.empty()) return;
    if (!fusion_halves_fit(rec)) {
      const bool seq_short = rec.seq == "*" || std::max(rec.mapped_len1, rec.mapped_len2) > rec.seq.size();
      textio::message("%s: read %s: fusion halves of %llu and %llu bases do not fit its %s of %zu characters; "
                      "not written",
                      sam_file_, rec.tag_name.c_str(), static_cast<unsigned long long>(rec.mapped_len1),
                      static_cast<unsigned long long>(rec.mapped_len2), seq_short ? "sequence" : "quality string",
                      seq_short ? rec.seq.size() : rec.qual.size());
      found.clear();
      return;
    }
    size_t kept = 0;
    for (const GeneGenomeLoc* seg : found) {
      if (stays_in_part(seg, rec)) {
        found[kept++] = seg;
      } else if (rec.is_fusion) {
        textio::message("%s: read %s: fusion alignment %s:%llu-%llu, %s:%llu-%llu would lie outside its parts of "
                        "fusion gene %s; not written there",
                        sam_file_, rec.tag_name.c_str(), rec.chrom_name.c_str(),
                        static_cast<unsigned long long>(rec.start), static_cast<unsigned long long>(rec.end),
                        rec.chrom_name2.c_str(), static_cast<unsigned long long>(rec.start2),
                        static_cast<unsigned long long>(rec.end2), seg->fusion_gene->name.c_str());
      } else {
        textio::message("%s: read %s: alignment %s:%llu-%llu would lie outside the %s part of fusion gene %s; "
                        "not written there",
                        sam_file_, rec.tag_name.c_str(), rec.chrom_name.c_str(),
                        static_cast<unsigned long long>(rec.start), static_cast<unsigned long long>(rec.end),
                        seg->is_donor ? "donor" : "acceptor", seg->fusion_gene->name.c_str());
      }
    }
    found.resize(kept);
  }

  void write(const GeneGenomeLoc* seg, const SamRec& rec, const std::pair<uint64_t, uint64_t>* jump) {
    if (window_ && !window_->keeps(seg->fusion_gene, rec.start, rec.end, jump)) return;
    out_.line_with([&rec](std::string& buf) { rec.append_line(buf, 1, 1); });
  }

  SegmentIndex index_;
  const uint64_t max_gene_len_;
  const char* sam_file_;
  Out& out_;
  std::vector<const GeneGenomeLoc*> found1_, found2_;
  std::vector<std::pair<const GeneGenomeLoc*, const GeneGenomeLoc*>> matched_;
  SamRec copy1_, copy2_;
  std::pair<uint64_t, uint64_t> jump1_, jump2_;  // the fusion jumps of the records being written
  const bool second_is_last_;  // mates share one name: the second mate says it is the last
  const PointWindow* window_ = nullptr;
};

// Lines formatted into a string, which the owner empties.
struct LineBuffer {
  std::string* buf = nullptr;
  template <class Fill>
  void line_with(Fill&& fill) {
    fill(*buf);
    buf->push_back('\n');
  }
};

// Converts the read pairs `reader` gives until it has none left.
template <class Out>
void convert_pairs(ReadNextTagAlignHandler<SamRec>& reader, Converter<Out>& convert, RecordLists& aligns,
                   ListedAlignments& listed) {
  uint64_t first_tag_num = 0;
  while (reader.ReadNextTagAlignPE(aligns, first_tag_num) != 0) {
    convert.note_references(aligns);
    convert.begin_fragment(aligns);
    listed.first.clear();
    listed.second.clear();
    fusiostd2oneline(aligns, listed);
    const size_t l1 = listed.first.size(), l2 = listed.second.size();
    if (l1 == 1 && l2 == 1)
      convert.pair(*listed.first[0], *listed.second[0]);
    else if (l1 == 1 && l2 == 0)
      convert.alone(*listed.first[0]);
    else if (l2 == 1 && l1 == 0)
      convert.alone(*listed.second[0]);
    else if (l1 == 0 && l2 == 0)
      say_line("what");
    convert.end_fragment();
  }
}

// A part of the SAM input, of whole read pairs, and what converting it gave.
struct Chunk {
  std::string text;           // its lines, each with a line feed
  uint64_t lines_before = 0;  // lines of the file before it
  textio::ReadStatus end = textio::ReadStatus::ok;  // ok: more parts follow
  int err = 0;                // errno of the read error that ends it
  std::vector<textio::LineReader::Note> notes;  // the decoder's messages among its lines
  std::string out;            // its converted lines
  textio::Diagnostics diagnostics;
  std::exception_ptr failure;  // what stopped its conversion, if anything
  ReferenceTally references;   // what its alignments' references were
  EvidenceTally evidence;      // what its fragments support
  bool done = false;           // guarded by the pool's mutex
};

// Converter threads taking parts from a queue.
class ConvertPool {
 public:
  ConvertPool(unsigned threads, const SegmentMap& coord_map, uint64_t max_gene_len, const char* sam_file,
              const EvidenceTable* evidence)
      : coord_map_(coord_map), max_gene_len_(max_gene_len), sam_file_(sam_file), evidence_(evidence) {
    start(threads);
  }
  size_t size() const { return threads_.size(); }
  ~ConvertPool() { stop(); }
  ConvertPool(const ConvertPool&) = delete;
  ConvertPool& operator=(const ConvertPool&) = delete;

  // The naming of the input, set before the first part is submitted.
  void set_naming(ReadNaming naming) { naming_ = naming; }
  void set_point_window(const PointWindow* window) { window_ = window; }

 private:
  void start(unsigned threads) {
    threads_.reserve(threads);
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for, as the system allows; with none the
      // caller converts on its own thread.
    }
  }

 public:
  void submit(Chunk* c) {
    {
      std::lock_guard<std::mutex> lock(m_);
      c->done = false;
      queue_.push_back(c);
    }
    work_cv_.notify_one();
  }
  bool done(const Chunk* c) {
    std::lock_guard<std::mutex> lock(m_);
    return c->done;
  }
  void wait(const Chunk* c) {
    std::unique_lock<std::mutex> lock(m_);
    done_cv_.wait(lock, [c] { return c->done; });
  }
  // Lets the threads finish the parts they hold and ends them; parts still
  // queued are left. Called again, does nothing.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void work() {
    const std::string name = sam_file_;
    ReadNextTagAlignHandler<SamRec> reader;
    reader.max_deletion_len = 5;
    LineBuffer lines;
    std::unique_ptr<Converter<LineBuffer>> convert;
    RecordLists aligns;
    ListedAlignments listed;
    for (;;) {
      Chunk* c;
      {
        std::unique_lock<std::mutex> lock(m_);
        work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        c = queue_.front();
        queue_.pop_front();
      }
      textio::capture_diagnostics(&c->diagnostics);
      try {
        if (!convert)
          convert =
              std::make_unique<Converter<LineBuffer>>(coord_map_, max_gene_len_, sam_file_, lines, naming_, evidence_);
        convert->set_point_window(window_);
        lines.buf = &c->out;
        reader.attach_text(c->text, c->lines_before, c->end, c->err, name, &c->notes);
        reader.set_naming(naming_);
        convert->tally = ReferenceTally{};
        convert->evidence.tally = EvidenceTally{};
        convert_pairs(reader, *convert, aligns, listed);
        c->references = convert->tally;
        c->evidence = std::move(convert->evidence.tally);
      } catch (...) {
        c->failure = std::current_exception();
      }
      textio::capture_diagnostics(nullptr);
      {
        std::lock_guard<std::mutex> lock(m_);
        c->done = true;
      }
      done_cv_.notify_all();
    }
  }

  const SegmentMap& coord_map_;
  const uint64_t max_gene_len_;
  const char* sam_file_;
  const EvidenceTable* evidence_;
  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Chunk*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  ReadNaming naming_ = ReadNaming::legacy;
  const PointWindow* window_ = nullptr;
};

// Cuts the input into parts that begin where a read pair begins.
class ChunkCutter {
 public:
  // A decoder's messages (a damaged gzip member, a BAM record that cannot
  // be read) are kept with the part whose lines they stand among, so that
  // they are printed where a reader on one thread prints them.
  ChunkCutter(textio::LineReader& in, size_t chunk_bytes, ReadNaming naming)
      : in_(in), chunk_bytes_(chunk_bytes ? chunk_bytes : 1), naming_(naming) {
    if (in_.decoded_format()) in_.keep_decoder_messages(&notes_);
  }
  ~ChunkCutter() { in_.keep_decoder_messages(nullptr); }
  ChunkCutter(const ChunkCutter&) = delete;
  ChunkCutter& operator=(const ChunkCutter&) = delete;

  // Fills `c` with the next part; false when it is the last.
  bool fill(Chunk& c) {
    c.text.clear();
    c.notes.clear();
    c.out.clear();
    c.diagnostics.clear();
    c.failure = nullptr;
    c.end = textio::ReadStatus::ok;
    c.err = 0;
    c.lines_before = in_.line_number() - (carried_ ? 1 : 0);
    if (carried_) {
      c.text += carry_;
      c.text += '\n';
      carried_ = false;
    }
    bool have_prev = false;
    for (;;) {
      std::string_view line;
      const textio::ReadStatus st = in_.next(line);
      if (!notes_.empty()) {
        // Asked for before the line just read, which is this part's
        // (a carried line's note comes before the end of this part).
        for (auto& note : notes_) c.notes.push_back(std::move(note));
        notes_.clear();
      }
      if (st != textio::ReadStatus::ok) {
        c.end = st;
        c.err = in_.errno_value();
        return false;
      }
      if (c.text.size() >= chunk_bytes_ && begins_pair(line, have_prev)) {
        carry_.assign(line.data(), line.size());
        carried_ = true;
        return true;
      }
      c.text.append(line.data(), line.size());
      c.text += '\n';
    }
  }

 private:
  using Reader = ReadNextTagAlignHandler<SamRec>;

  // Whether the pair reader would end the pair it collects at `line` and
  // begin a new one there: the last alignment line before it, which must be
  // one seen since the part reached its size (have_prev), has an identifier
  // that is not empty, and the line's differs from it. A line with a NUL
  // byte is never a cut: its message comes before the conversion of the
  // pair it ends, an order only the reader of that pair can keep.
  bool begins_pair(std::string_view line, bool& have_prev) {
    if (line.empty() || line[0] == '@') return false;
    if (std::memchr(line.data(), '\0', line.size())) {
      have_prev = false;
      return false;
    }
    const std::string_view name = Reader::read_name(line);
    if (name.empty()) return false;
    const std::string_view tag = Reader::identifier(name, naming_);
    const bool cut = have_prev && !prev_tag_.empty() && tag != prev_tag_;
    if (!cut) {
      prev_tag_.assign(tag.data(), tag.size());
      have_prev = true;
    }
    return cut;
  }

  textio::LineReader& in_;
  const size_t chunk_bytes_;
  const ReadNaming naming_;
  std::string carry_;  // the line that begins the next part
  bool carried_ = false;
  std::string prev_tag_;
  std::vector<textio::LineReader::Note> notes_;
};

void write_header(textio::OutFile& out, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths) {
  for (const auto& entry : seq_lengths) {
    out.write("@SQ\tSN:chr");
    out.write(entry.first);
    out.write("\tLN:");
    out.write_u64(entry.second);
    out.put('\n');
  }
}

[[noreturn]] void cannot_open(textio::OutFile& out, const char* sam_file) {
  out.close();
  std::fflush(stdout);
  std::fprintf(stderr, "can't open file: %s\n", sam_file);
  throw textio::RunAbort{1};
}

// Says so when alignments were read and none lay on a chromosome of the
// fusion genes: the alignments and the annotation then name their
// chromosomes differently, or come from different genomes.
void report_references(const ReferenceTally& tally, const SegmentIndex& index, const char* sam_file) {
  if (!tally.mapped || tally.on_fusion_chrom || index.first_chrom().empty()) return;
  textio::message("%s: no alignment lies on a chromosome of the fusion genes (the alignments name references like "
                  "'%s', the fusion genes lie on '%s'); check that the alignments and the annotation are of one "
                  "genome",
                  sam_file, tally.example.c_str(), index.first_chrom().c_str());
}

// Says so when the first lines of the input hold reads whose lines stand
// apart (seen again after other reads): their mates were converted as
// separate reads.
void report_reads_apart(size_t apart, const char* sam_file) {
  if (apart == 0) return;
  textio::message("%s: at least %zu read%s among the first %zu alignment lines stand%s apart from %s other lines "
                  "(the file is not grouped by read name), so mates were converted as separate reads; group it "
                  "by read name (samtools collate, or samtools sort -n) or give an indexed coordinate-sorted BAM",
                  sam_file, apart, apart == 1 ? "" : "s", ReadNamingProbe::kMaxLines, apart == 1 ? "s" : "",
                  apart == 1 ? "its" : "their");
}

void convert_on_one_thread(const SegmentMap& coord_map, const char* sam_file, textio::OutFile& out,
                           uint64_t max_gene_len, const SamStepOptions& options, EvidenceTally& evidence) {
  ReadNextTagAlignHandler<SamRec> reader;
  reader.max_deletion_len = 5;
  if (!reader.open(options.read_path.empty() ? sam_file : options.read_path)) cannot_open(out, sam_file);
  Converter<textio::OutFile> convert(coord_map, max_gene_len, sam_file, out, reader.naming(), options.evidence);
  convert.set_point_window(options.point_window);
  RecordLists aligns;
  ListedAlignments listed;
  convert_pairs(reader, convert, aligns, listed);
  report_references(convert.tally, convert.index(), sam_file);
  report_reads_apart(reader.reads_apart(), sam_file);
  out.close();
  if (reader.failed()) throw textio::RunAbort{1};
  evidence = std::move(convert.evidence.tally);
}

void convert_on_threads(ConvertPool& pool, const SegmentMap& coord_map, const char* sam_file, textio::OutFile& out,
                        const SamStepOptions& options, EvidenceTally& evidence) {
  textio::LineReader in;
  if (!in.open(options.read_path.empty() ? sam_file : options.read_path, textio::InputKind::alignments))
    cannot_open(out, sam_file);
  in.show_progress_on_terminal(sam_file);
  in.read_ahead();
  size_t reads_apart = 0;
  const ReadNaming naming = ReadNextTagAlignHandler<SamRec>::decide_naming(in, &reads_apart);
  pool.set_naming(naming);
  pool.set_point_window(options.point_window);
  ReferenceTally references;

  const size_t slots = 2 * pool.size();
  std::vector<std::unique_ptr<Chunk>> storage;
  std::vector<Chunk*> free;
  for (size_t i = 0; i < slots; ++i) {
    storage.push_back(std::make_unique<Chunk>());
    free.push_back(storage.back().get());
  }
  std::deque<Chunk*> in_flight;  // in input order
  // On every way out, the pool's threads end before the parts they may
  // still hold are freed.
  struct StopFirst {
    ConvertPool& pool;
    ~StopFirst() { pool.stop(); }
  } stop_first{pool};
  // Writes the lines of the oldest part and prints its diagnostics; a part
  // whose conversion stopped the run stops it here, after what it gave.
  auto retire = [&] {
    Chunk* c = in_flight.front();
    pool.wait(c);
    in_flight.pop_front();
    out.write(c->out);
    c->diagnostics.replay();
    if (c->failure) std::rethrow_exception(c->failure);
    references.add(c->references);
    evidence.add(std::move(c->evidence));
    free.push_back(c);
  };
  ChunkCutter cutter(in, options.chunk_bytes, naming);
  bool more = true;
  bool failed = false;
  while (more) {
    while (!in_flight.empty() && pool.done(in_flight.front())) retire();
    if (free.empty()) retire();
    Chunk* c = free.back();
    free.pop_back();
    more = cutter.fill(*c);
    failed = c->end == textio::ReadStatus::error;
    pool.submit(c);
    in_flight.push_back(c);
  }
  while (!in_flight.empty()) retire();
  report_references(references, SegmentIndex(coord_map), sam_file);
  report_reads_apart(reads_apart, sam_file);
  out.close();
  if (failed) throw textio::RunAbort{1};
}

}  // namespace

bool PointWindow::keeps(const FusionGene* fg, uint64_t start, uint64_t end,
                        const std::pair<uint64_t, uint64_t>* jump) const {
  const auto it = points.find(fg);
  if (it == points.end()) return false;
  auto near = [this](const std::vector<uint64_t>& ps, uint64_t s, uint64_t e) {
    for (uint64_t p : ps) {
      const uint64_t lo = p > width ? p - width : 0;
      if (e >= lo && s <= p + width) return true;
    }
    return false;
  };
  if (jump) return near(it->second.first, start, jump->first) && near(it->second.second, jump->second, end);
  // SAM positions: the donor part ends at donor_fusion_end + 1.
  return start <= fg->donor_fusion_end + 1 ? near(it->second.first, start, end) : near(it->second.second, start, end);
}

void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths) {
  extract_and_convert_sam(coord_map, sam_file, output_sam_file, max_gene_len, seq_lengths, SamStepOptions{});
}

void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                             const SamStepOptions& options) {
  textio::OutFile out;
  out.open(output_sam_file);
  write_header(out, seq_lengths);
  EvidenceTally evidence;
  bool done = false;
  if (options.threads > 1) {
    ConvertPool pool(options.threads, coord_map, max_gene_len, sam_file, options.evidence);
    if (pool.size() > 0) {
      convert_on_threads(pool, coord_map, sam_file, out, options, evidence);
      done = true;
    }
  }
  if (!done) convert_on_one_thread(coord_map, sam_file, out, max_gene_len, options, evidence);
  if (options.evidence && !options.evidence_path.empty()) {
    const bool from_index = options.fragments != 0 || options.fragments_unknown;
    if (from_index) evidence.fragments = options.fragments;
    options.evidence->write(options.evidence_path, evidence, from_index);
    if (const size_t missing = options.evidence->without_fusion_gene())
      textio::message("%zu of %zu candidates built no fusion gene; their status is in %s", missing,
                      options.evidence->rows().size(), options.evidence_path.c_str());
  }
}
