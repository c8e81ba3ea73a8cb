// SamRec operations beyond parsing and the one-line writers: the record from
// column values, re-parsing with the optional fields (Set), Clear, the
// two-line fusion form, the pair and mate helpers, the interval tests and
// the clipping operations.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <htslib/sam.h>

#include "SamRec.h"
#include "chrom_seq.h"
#include "io/Scanner.h"
#include "io/diag.h"
#include "sam_text.h"

namespace {

// keep_longest_block accepts a block of exactly 50, while clip_fusion_alignment needs an end
// longer than this.
constexpr int32_t kMinKeptBlock = 50;

using sam_text::put_chr;
using sam_text::put_int;
using sam_text::put_str;

// Zero gives "0S", so the clipping operations test the length before they add the text.
std::string soft_clip_text(uint64_t n) {
  std::string s;
  put_int(s, n);
  s += 'S';
  return s;
}

// Last position of an end: last entry's position + length - 1; the start
// itself when the walk produced no entry.
uint64_t last_position(const SamRec::JumpCode& blocks, uint64_t start) {
  if (blocks.empty()) return start;
  // An entry at 100 with length 50 ends at 149.
  return blocks.back().first + static_cast<uint64_t>(static_cast<int64_t>(blocks.back().second)) - 1;
}

// Widened to 64 bits before the sign is turned, because the lowest int32_t has no positive
// counterpart in 32 bits.
uint64_t abs_len(int32_t len) {
  const int64_t v = len;
  return static_cast<uint64_t>(v < 0 ? -v : v);
}

// Read bases inserted by an end: an I operation always leaves its length,
// negated, in exactly one entry.
uint64_t inserted_bases(const SamRec::JumpCode& blocks) {
  uint64_t n = 0;
  for (const auto& b : blocks)
    if (b.second < 0) n += abs_len(b.second);
  return n;
}

// "*" stands for a sequence or quality string that is not stored: it is
// never cut.
bool not_stored(const std::string& s) { return s == "*"; }

// True when the n characters from `from` lie inside `s`.
bool fits(const std::string& s, uint64_t from, uint64_t n) {
  // Subtracting after the first test avoids the sum from + n, which could wrap around. An empty
  // range right at the end of the string still fits.
  return from <= s.size() && n <= s.size() - from;
}

// Callers test both seq and qual with this before they cut either, so a refusal leaves the two
// strings matching.
bool cut_fits(const std::string& s, uint64_t from, uint64_t n) {
  return not_stored(s) || fits(s, from, n);
}

// The n characters of `s` from `from`; callers have checked cut_fits.
void cut(std::string& s, uint64_t from, uint64_t n) {
  if (not_stored(s)) return;
  s = s.substr(static_cast<size_t>(from), static_cast<size_t>(n));
}

// Read bases soft-clipped before the first aligned base: the S at the start
// of a CIGAR, after a hard clip if there is one. They stand in seq before
// the bases of the first jump-code entry.
uint64_t leading_soft_clip(const std::string& cigar) {
  // For "5H10S40M" the 5 is read and passed over with its H, then 10 is followed by S and
  // returned. For "40M" the number is followed by M, so the result is 0.
  size_t i = 0;
  auto number = [&cigar, &i]() {
    uint64_t v = 0;
    while (i < cigar.size() && cigar[i] >= '0' && cigar[i] <= '9') v = v * 10 + static_cast<uint64_t>(cigar[i++] - '0');
    return v;
  };
  uint64_t n = number();
  if (i < cigar.size() && cigar[i] == 'H') {
    ++i;
    n = number();
  }
  return i < cigar.size() && cigar[i] == 'S' ? n : 0;
}

// Reads the full cigar, including clips added around the core, so it has to run after the last
// change to that text. Unlike the constructor's chain, insertion, deletion and intron can all be
// set together.
void set_flags_from_cigar(SamRec& r) {
  r.has_insertion = r.cigar.find('I') != std::string::npos;
  r.has_deletion = r.cigar.find('D') != std::string::npos;
  r.has_intron = r.cigar.find('N') != std::string::npos;
  r.is_unspliced = !r.has_insertion && !r.has_deletion && !r.has_intron;
  r.is_soft_clipped = r.cigar.find('S') != std::string::npos;
}

// The 4-character flank strings of an XF:Z tag: at offsets 5, 10, 15, ...,
// one for every full 5 characters after the "XF:Z:" prefix.
void split_flanks(const std::string& tag, std::vector<std::string>& out) {
  // "XF:Z:GTAG,CTAC," has 15 characters and gives GTAG and CTAC. Without the last comma the second
  // group is only four characters long and is left out. Results are appended to whatever `out`
  // already holds.
  for (size_t p = 5; p + 5 <= tag.size(); p += 5) out.push_back(tag.substr(p, 4));
}

// Anything but a plus or minus, such as the 0 of an unset strand, passes through unchanged.
char turn_strand(char c) {
  if (c == '+') return '-';
  if (c == '-') return '+';
  return c;
}

// The last `tail` characters of `s` followed by its first `head` (all of it
// when shorter); unchanged when it has no last part of that length or is "*".
void rotate_parts(std::string& s, uint64_t tail, uint64_t head) {
  // "AAACC" with tail 2 and head 3 becomes "CCAAA". The new length is tail plus head, so it equals
  // the old one only when the two parts add up to the whole string.
  if (tail > s.size() || not_stored(s)) return;
  std::string out;
  out.reserve(static_cast<size_t>(tail + std::min<uint64_t>(head, s.size())));
  out.append(s, s.size() - static_cast<size_t>(tail), std::string::npos);
  out.append(s, 0, static_cast<size_t>(std::min<uint64_t>(head, s.size())));
  s.swap(out);
}

// One part of the read for the unmapped fusion line: `n` characters of `s`
// from `from`, both cut to the string.
std::string read_part(const std::string& s, uint64_t from, uint64_t n) {
  // The early return matters because substr throws when the start lies beyond the end.
  if (from >= s.size()) return std::string();
  return s.substr(static_cast<size_t>(from), static_cast<size_t>(std::min<uint64_t>(n, s.size() - from)));
}

}  // namespace

// ---- Construction from values and re-parsing --------------------------------

SamRec::SamRec(const std::string& name, uint16_t flag_value, const std::string& chrom,
               uint64_t start_pos, uint16_t mapq_value, const std::string& cigar_text,
               const std::string& seq_text, uint16_t nm_value, uint64_t /*extra_number*/,
               const std::string& /*extra_text*/, const std::string& qual_text,
               const std::string& mate_chrom, uint64_t mate_start_pos, int insert_size_value,
               std::string /*extra_value*/)
    : tag_name(name),
      flag(flag_value),
      chrom_name(chrom),
      start(start_pos),
      mapq(mapq_value),
      cigar_core(cigar_text),
      cigar(cigar_text),
      seq(seq_text),
      nm(nm_value),
      qual(qual_text),
      mate_chrom_name(mate_chrom),
      mate_start(mate_start_pos),
      insert_size(insert_size_value) {
  if (cigar_text.find('I') != std::string::npos)
    has_insertion = true;
  else if (cigar_text.find('D') != std::string::npos)
    has_deletion = true;
  else if (cigar_text.find('N') != std::string::npos)
    has_intron = true;
  else
    is_unspliced = true;
  is_soft_clipped = cigar_text.find('S') != std::string::npos;
  is_unmapped = !cigar_text.empty() && cigar_text[0] == '*';

  // The parser's walk, counting mapped_len alone.
  const uint64_t saved_intron = intron_len;
  // walk_cigar works on the members directly, so the values that must not come from this walk are
  // saved here and put back after it.
  const uint16_t saved_min = min_match_len, saved_max = max_match_len;
  const bool saved_deletion = has_deletion;
  walk_cigar(cigar_core, start, jump_code, 0);
  intron_len = saved_intron;
  min_match_len = saved_min;
  max_match_len = saved_max;
  has_deletion = saved_deletion;
  end = last_position(jump_code, start);
}

// Runs parse_line first, then works out the mate number, flanks and strand from the name and the
// raw text. The fusion branch relies on is_fusion, ends_swapped and the part lengths being in
// place by then.
void SamRec::Set(const std::string& line, int max_deletion_len) {
  const uint64_t old_mate_id = mate_id;
  parse_line(line, max_deletion_len);
  xs_strand = 0;

  // The tag searches below stop at the first NUL, so text behind one is not seen.
  std::string_view text(line);
  if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));

  // The earlier mate number is put back first, so a name without a known ending keeps it.
  mate_id = old_mate_id;
  if (!tag_name.empty()) {
    // The last character is dropped whatever it is: "read/1" gives the base name "read/" and mate
    // 1, while "read7" gives "read" and leaves mate_id alone.
    tag_base_name.assign(tag_name, 0, tag_name.size() - 1);
    const char last = tag_name.back();
    if (last == '1' || last == 'a') mate_id = 1;
    if (last == '2' || last == 'b') mate_id = 2;
  }

  const size_t xf = text.find("XF:Z");
  if (!is_fusion) {
    // Of the parsed flag only the reverse bit survives: 83 becomes 272 and 99 becomes 256.
    flag = static_cast<uint16_t>((flag & BAM_FREVERSE) | BAM_FSECONDARY);
    if (xf != std::string_view::npos) {
      size_t e = xf;
      while (e < text.size() && !textio::is_space(text[e])) ++e;
      flank_tag.assign(text.data() + xf, e - xf);
      split_flanks(flank_tag, flank_strings);
    }
    const size_t xs = text.find("XS:A");
    // The strand is the character after "XS:A:"; the length test covers a line that ends inside
    // the tag.
    if (xs != std::string_view::npos && xs + 5 < text.size()) xs_strand = text[xs + 5];
    return;
  }

  // Unlike a plain record, a fusion record keeps its other flag bits on both ends.
  flag |= BAM_FSECONDARY;
  flag2 |= BAM_FSECONDARY;
  if (xf != std::string_view::npos) {
    // Here the tag runs to the end of the text instead of the next white space. The comma added
    // below completes the last group of five, without which split_flanks would skip it.
    flank_tag.assign(text.data() + xf, text.size() - xf);
    if (flank_tag.back() != ',') flank_tag += ',';
    xs_strand = '+';
    // A tag that is not made of whole groups of five has its line printed, but its full groups are
    // still used. The tag holds at least "XF:Z" and a comma, so the subtraction cannot go below
    // zero.
    if ((flank_tag.size() - 5) % 5 != 0) {
      std::string line(text);
      line += '\n';
      textio::print_out(line);
    }
    split_flanks(flank_tag, flank_strings);
  }
  // Inserted bases are added before the rotation below, which uses both lengths as counts of
  // characters in seq and qual.
  mapped_len1 += inserted_bases(jump_code);
  mapped_len2 += inserted_bases(jump_code2);
  if (ends_swapped) {
    // Seen from the other strand, the flanks come in opposite order and each is reverse
    // complemented: GTAG, CTGC becomes GCAG, CTAC.
    std::reverse(flank_strings.begin(), flank_strings.end());
    xs_strand = turn_strand(xs_strand);
    for (std::string& f : flank_strings) f = revcomp(f);
    // The read parts follow the ends; an unmapped record has no part lengths.
    if (!is_unmapped) {
      // With part lengths 30 and 20, the last 30 characters move to the front and the first 20
      // follow, so seq again begins with the first end's bases.
      rotate_parts(seq, mapped_len1, mapped_len2);
      rotate_parts(qual, mapped_len1, mapped_len2);
    }
  }
}

// Resets only the members listed here. Others, among them tag_name, seq, qual, nm, mate_id and the
// two part lengths, keep their values until they are set again.
void SamRec::Clear() {
  jump_code.clear();
  jump_code2.clear();
  flank_strings.clear();
  mismatch_list.clear();
  flank_tag.clear();
  chrom_name.clear();
  chrom_name2.clear();
  cigar.clear();
  cigar2.clear();
  cigar_core.clear();
  cigar_core2.clear();
  mate_chrom_name.assign(1, '*');
  mate_chrom_name2.assign(1, '*');
  xs_strand = 0;
  start = 0;
  start2 = 0;
  flag = 0;
  flag2 = 0;
  mapped_len = 0;
  intron_len = 0;
  mate_start = 0;
  mate_start2 = 0;
  insert_size = 0;
  insert_size2 = 0;
  // The minimum starts at the top of its 16-bit range and the maximum at zero, so the first length
  // compared replaces both.
  min_match_len = 65535;
  max_match_len = 0;
  is_unspliced = false;
  has_intron = false;
  has_insertion = false;
  has_deletion = false;
  is_unmapped = false;
  is_soft_clipped = false;
  ends_swapped = false;
  is_fusion = false;
  has_fusion_tag = false;
  // Only the pointer is dropped; the mate record is not freed.
  mate_rec = nullptr;
}

// ---- The two-line fusion form -----------------------------------------------

std::string SamRec::tostandfusion() const {
  // A mapped fusion gives two lines parted by a line feed, with none after the second. An unmapped
  // fusion gives one line with its parts joined, and a mapped record that is not a fusion gives an
  // empty string.
  std::string out;
  // A plain record has no parts: its whole read is written.
  if (is_unmapped && !is_fusion) return tostring(0, 0);
  if (is_unmapped) {
    std::string part_seq[2], part_qual[2];
    const uint64_t n = seq.size();
    // The second part is counted from the end of the read: 50 bases with mapped_len2 of 20 start
    // it at 30. The minimum keeps the subtraction from wrapping when the read is shorter.
    const uint64_t from2 = n - std::min<uint64_t>(mapped_len2, n);
    part_seq[0] = read_part(seq, 0, mapped_len1);
    part_seq[1] = read_part(seq, from2, mapped_len2);
    part_qual[0] = read_part(qual, 0, mapped_len1);
    part_qual[1] = read_part(qual, from2, mapped_len2);
    const bool reverse[2] = {(flag & BAM_FREVERSE) != 0, (flag2 & BAM_FREVERSE) != 0};
    for (int i = 0; i < 2; ++i) {
      // Each part is turned back by its own end's reverse bit, so the parts must be separated
      // before this and joined after it. Qualities are reversed along with the bases to stay
      // aligned with them.
      if (!reverse[i]) continue;
      part_seq[i] = revcomp(part_seq[i]);
      std::reverse(part_qual[i].begin(), part_qual[i].end());
    }
    // When the ends were swapped, the second part is written first.
    const int a = ends_swapped ? 1 : 0, b = 1 - a;
    put_str(out, tag_name);
    out += "\t4\t*\t0\t0\t*\t*\t0\t0\t";
    put_str(out, not_stored(seq) ? seq : part_seq[a] + part_seq[b]);
    out += '\t';
    put_str(out, not_stored(qual) ? qual : part_qual[a] + part_qual[b]);
    out += "\tIH:i:0\tHI:i:0";
    return out;
  }
  if (!is_fusion) return out;

  std::string cigar_1, cigar_2;
  // With the fusion tag the CIGARs are written as stored. Otherwise each end shows the other end's
  // bases as a soft clip: cores 30M and 20M give 30M20S and 30S20M, or 20S30M and 20M30S when the
  // ends are swapped.
  if (has_fusion_tag) {
    cigar_1 = cigar;
    cigar_2 = cigar2;
  } else if (ends_swapped) {
    cigar_1 = soft_clip_text(mapped_len2) + cigar_core;
    cigar_2 = cigar_core2 + soft_clip_text(mapped_len1);
  } else {
    cigar_1 = cigar_core + soft_clip_text(mapped_len2);
    cigar_2 = soft_clip_text(mapped_len1) + cigar_core2;
  }

  // The fields both lines end with.
  std::string shared;
  shared += '\t';
  put_str(shared, seq);
  shared += '\t';
  put_str(shared, qual);
  shared += "\tNM:i:";
  put_int(shared, nm);
  shared += "\tXS:A:";
  put_chr(shared, xs_strand);
  shared += "\tXF:Z:";
  for (const std::string& f : flank_strings) {
    put_str(shared, f);
    shared += ',';
  }
  // A donor end of 100, an acceptor start of 500 and strands + and - are written as
  // "FUS_100_500(+-)".
  shared += "\tZF:Z:FUS_";
  put_int(shared, donor_end);
  shared += '_';
  put_int(shared, acceptor_start);
  shared += '(';
  put_chr(shared, strand1);
  put_chr(shared, strand2);
  shared += ')';

  // Appends one end without a line feed. The mapping quality is the fixed 255, which SAM reserves
  // for "not available", and not the mapq member.
  auto end_line = [&](uint16_t f, const std::string& chrom, uint64_t pos, const std::string& cig,
                      const std::string& mate_chrom, uint64_t mate_pos, int64_t tlen) {
    put_str(out, tag_name);
    out += '\t';
    put_int(out, f);
    out += '\t';
    put_str(out, chrom);
    out += '\t';
    put_int(out, pos);
    out += "\t255\t";
    put_str(out, cig);
    out += '\t';
    put_str(out, mate_chrom);
    out += '\t';
    put_int(out, mate_pos);
    out += '\t';
    put_int(out, tlen);
    out += shared;
  };
  end_line(flag, chrom_name, start, cigar_1, mate_chrom_name, mate_start, insert_size);
  out += '\n';
  end_line(flag2, chrom_name2, start2, cigar_2, mate_chrom_name2, mate_start2, insert_size2);
  return out;
}

// ---- Mate columns, pair bits, intervals --------------------------------------

void SamRec::set_unmapped() {
  // Resets the mate columns of both ends only; is_unmapped and the flag bits stay as they are.
  mate_chrom_name.assign(1, '*');
  mate_chrom_name2.assign(1, '*');
  mate_start = 0;
  insert_size = 0;
  mate_start2 = 0;
  insert_size2 = 0;
}

void SamRec::setfusionbit() {
  // Makes the two ends look like a proper pair, each carrying the other's strand in its
  // mate-reverse bit. Flags 0 and 16 become 99 and 147. Bits are only added, so pair bits already
  // present remain.
  flag |= BAM_FPAIRED | BAM_FPROPER_PAIR;
  if (flag2 & BAM_FREVERSE) flag |= BAM_FMREVERSE;
  flag |= BAM_FREAD1;
  flag2 |= BAM_FPAIRED | BAM_FPROPER_PAIR;
  if (flag & BAM_FREVERSE) flag2 |= BAM_FMREVERSE;
  flag2 |= BAM_FREAD2;
}

namespace {

// `bounds` must be sorted and hold start, end, start, end, with both limits inside the interval.
// For {100, 200, 300, 400}, 150 finds index 1, an end, and is inside; 250 finds index 2, a start
// it does not equal, and is outside.
bool in_intervals(const std::vector<uint64_t>& bounds, uint64_t pos) {
  auto it = std::lower_bound(bounds.begin(), bounds.end(), pos);
  if (it == bounds.end()) return false;
  return *it == pos || (it - bounds.begin()) % 2 == 1;
}

}  // namespace

// Looks up the first and last position of each entry, and only the position for entries without a
// positive length. An empty jump code gives true, and the second end of a fusion is not examined.
bool SamRec::is_in_region(const std::vector<uint64_t>& bounds) const {
  for (const auto& b : jump_code) {
    if (!in_intervals(bounds, b.first)) return false;
    if (b.second > 0 && !in_intervals(bounds, b.first + static_cast<uint64_t>(b.second) - 1))
      return false;
  }
  return true;
}

// Adds one to the cell of `pos`, with one row per interval and one column per offset from its
// start. For bounds {100, 200, 300, 400}, 310 finds index 3 and counts in row 1, column 10. A row
// needs end - start + 1 cells, since the end itself is counted; a table that is too small ends the
// run.
bool SamRec::generate_endpoint_expressison(const std::vector<uint64_t>& bounds, uint64_t pos,
                                           std::vector<std::vector<int>>& counts) const {
  auto it = std::lower_bound(bounds.begin(), bounds.end(), pos);
  if (it == bounds.end()) return false;
  const size_t index = static_cast<size_t>(it - bounds.begin());
  const bool inside = index % 2 == 1;
  if (*it != pos && !inside) return false;  // between two intervals
  // An even index is reached here only when `pos` equals an interval's start, so its offset is 0.
  const uint64_t d = inside ? pos - bounds[index - 1] : 0;
  const size_t k = index / 2;
  if (k >= counts.size() || d >= counts[k].size()) {
    textio::print_err("index exceed\n");
    throw textio::RunAbort{1};
  }
  int& cell = counts[k][static_cast<size_t>(d)];
  // Added as unsigned because overflow of a signed int is undefined.
  cell = static_cast<int>(static_cast<unsigned>(cell) + 1u);
  textio::print_out("generate exon expression finished\n");
  return true;
}

// ---- Clipping ---------------------------------------------------------------

SamRec::BlockClip SamRec::keep_longest_block(bool soft_clip, uint64_t lead, bool clear_flanks) {
  // Reduces the record to its longest block. `lead` is the number of read bases before the first
  // entry. Every refusal returns before a member is changed.
  if (max_match_len < kMinKeptBlock || jump_code.empty()) return BlockClip::too_short;
  size_t best = 0;
  // The strict comparison keeps the first of equally long blocks.
  for (size_t i = 1; i < jump_code.size(); ++i)
    if (jump_code[i].second > jump_code[best].second) best = i;
  const uint64_t pos = jump_code[best].first;
  const int32_t len = jump_code[best].second;
  // Tested again on the block itself, because clip_by_end_mismatch may have shortened the first
  // entry without lowering max_match_len.
  if (len < kMinKeptBlock) return BlockClip::too_short;
  const uint64_t block = static_cast<uint64_t>(len);

  // Insertions use up read bases too, so lengths are added without their sign: a lead of 10 and
  // entries 30 and -2 before the block put it at 42.
  uint64_t sum = lead;  // read bases before the block
  for (size_t i = 0; i < best; ++i) sum += abs_len(jump_code[i].second);

  if (!soft_clip) {
    if (!cut_fits(seq, sum, block) || !cut_fits(qual, sum, block)) return BlockClip::cut_outside;
    cut(seq, sum, block);
    cut(qual, sum, block);
  }
  if (clear_flanks) {
    flank_tag.clear();
    flank_strings.clear();
  }

  min_match_len = max_match_len = static_cast<uint16_t>(len);
  mapped_len = block;
  start = pos;
  end = pos + block - 1;
  // `pos` and `len` were copied out earlier because this replaces the entries they came from.
  jump_code.assign(1, {pos, len});

  uint64_t tail = 0;
  if (soft_clip) {
    // The subtraction is unsigned, so a read shorter than sum + block wraps to a huge value, which
    // the next test recognises. A "*" sequence, of size 1, also ends up there.
    tail = seq.size() - sum - block;
    if (tail > seq.size()) {
      // The read is shorter than the bases counted up to the block's end:
      // there is no tail to clip.
      textio::print_err(" tail clip length\n");
      tail = 0;
    }
  }
  // With 42 bases before a block of 60 in a read of 110, the text is "42S60M8S". Without soft
  // clipping it is just "60M".
  std::string text;
  if (sum != 0 && soft_clip) text += soft_clip_text(sum);
  put_int(text, len);
  text += 'M';
  if (tail != 0) text += soft_clip_text(tail);
  cigar = text;

  is_unspliced = true;
  is_soft_clipped = true;
  has_intron = false;
  has_insertion = false;
  has_deletion = false;
  is_unmapped = false;
  if (soft_clip && sum == 0 && tail == 0) {
    // The block covers the whole read: nothing to clip.
    textio::print_err("clip not correct\n" + tostring(0, 0) + '\n');
  }
  return BlockClip::kept;
}

// The lead is read from cigar before the call, which rewrites that text. False means that the
// record was left as it was.
bool SamRec::clip_by_small_anchor(bool soft_clip) {
  return keep_longest_block(soft_clip, leading_soft_clip(cigar), true) == BlockClip::kept;
}

// Cuts the start of the alignment past the last mismatch before `max_pos`, then keeps the longest
// block. The scan stops at the first entry at or beyond `max_pos`, so mismatch_list has to be in
// ascending order.
bool SamRec::clip_by_end_mismatch(bool soft_clip, uint64_t max_pos) {
  if (jump_code.empty()) return false;
  size_t before = 0;  // mismatches before the first one at or after max_pos
  while (before < mismatch_list.size() && mismatch_list[before].first < max_pos) ++before;

  const auto saved_first = jump_code.front();
  const uint64_t saved_start = start;
  const uint16_t saved_nm = nm;
  uint64_t k = 0;
  if (before > 0) {
    // Mismatches at 3, 8 and 70 with max_pos 10 give k = 9: a first block at 1000 of length 80
    // becomes 1009 and 71, and nm becomes 1.
    k = mismatch_list[before - 1].first + 1;
    auto& first = jump_code.front();
    first.first += k;
    first.second = static_cast<int32_t>(static_cast<uint32_t>(first.second) - static_cast<uint32_t>(k));
    start += k;
    nm = static_cast<uint16_t>(mismatch_list.size() - before);
  }
  const BlockClip r = keep_longest_block(soft_clip, leading_soft_clip(cigar) + k, false);
  // Only a cut outside the read is undone. After too_short the shortened first entry, start and nm
  // stay, so a false result does not mean an unchanged record.
  if (r == BlockClip::cut_outside) {
    jump_code.front() = saved_first;
    start = saved_start;
    nm = saved_nm;
  }
  return r == BlockClip::kept;
}

// Turns a mapped fusion into a plain record of its longer end; the first end wins a tie. All
// refusals come before the first change.
bool SamRec::clip_fusion_alignment(bool soft_clip) {
  if (!is_fusion || is_unmapped) return false;
  const bool keep_first = mapped_len1 >= mapped_len2;
  const uint64_t kept = keep_first ? mapped_len1 : mapped_len2;
  const uint64_t clipped = keep_first ? mapped_len2 : mapped_len1;
  if (kept <= kMinKeptBlock) return false;
  if ((keep_first ? jump_code : jump_code2).empty()) return false;
  // The second end's bases follow the first's in seq, so they begin at the first end's length.
  const uint64_t from = keep_first ? 0 : clipped;
  if (!soft_clip && (!cut_fits(seq, from, kept) || !cut_fits(qual, from, kept))) return false;

  // The later steps and other methods read the first end's members, so the second end is moved
  // into them. `kept` and `clipped` are copies and stay valid when mapped_len1 is overwritten.
  if (!keep_first) {
    jump_code.swap(jump_code2);
    cigar.swap(cigar2);
    cigar_core.swap(cigar_core2);
    chrom_name = chrom_name2;
    strand1 = strand2;
    flag = flag2;
    mapped_len1 = mapped_len2;
  }
  if (!soft_clip) {
    if (keep_first) {
      cut(seq, 0, kept);
      cut(qual, 0, kept);
    } else {
      if (!not_stored(seq)) seq.erase(0, static_cast<size_t>(clipped));
      if (!not_stored(qual)) qual.erase(0, static_cast<size_t>(clipped));
    }
  } else if (clipped != 0) {
    // The clip goes on the side where the dropped end lay: 60M with 20 bases dropped gives 60M20S
    // for the first end and 20S60M for the second.
    cigar = keep_first ? cigar + soft_clip_text(clipped) : soft_clip_text(clipped) + cigar;
  }
  mapped_len = kept;
  // front() has an entry to return because the kept end's jump code was tested above, before the
  // swap.
  start = jump_code.front().first;
  end = last_position(jump_code, start);

  is_unmapped = false;
  is_fusion = false;
  has_fusion_tag = false;
  set_flags_from_cigar(*this);
  // After a swap these hold the dropped first end, so they are cleared whichever end was kept.
  cigar2.clear();
  cigar_core2.clear();
  jump_code2.clear();
  return true;
}
