// JunctionSeed: construction from a read, the evidence of the reads that
// support a junction, its scores and its junction lines (the exon-path
// analysis is in JunctionSeedPaths.cpp).
#include "JunctionSeed.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include <htslib/sam.h>

#include "JunctionGlobals.h"
#include "io/diag.h"

// Next id to hand out, starting at 1. The constructor from a read and the one from finished values
// each take the current value and raise it.
uint64_t JunctionSeed::m_junc_count = 1;

namespace {

using ull = unsigned long long;

// printf into a new string, of any length.
std::string format_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text that fits the 512-byte buffer needs one pass. Otherwise n already holds the full length,
// and the arguments are started afresh for a second pass into a string with one spare byte for the
// terminating zero, which the last resize removes. A formatting error gives an empty string.
std::string format_line(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  va_end(ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

char opposite_strand(char c) {
  if (c == '+') return '-';
  if (c == '-') return '+';
  return c;
}

// Drops bases and qualities from the copy only, because record_fusion_read() still prints the
// caller's record afterwards. The read that creates a junction is kept with its sequence and later
// ones without, which saves memory on junctions with many reads.
SamRec stored_copy(const SamRec& rec, bool keep_sequence) {
  SamRec copy = rec;
  if (!keep_sequence) {
    copy.seq.clear();
    copy.qual.clear();
  }
  return copy;
}

void write_line(textio::OutFile* out, const std::string& text) {
  if (out != nullptr) out->line(text);
}

}  // namespace

// ---- Construction -----------------------------------------------------------

JunctionSeed::JunctionSeed(int32_t start_, int32_t end_)
    : start(static_cast<uint64_t>(static_cast<int64_t>(start_))),
      end(static_cast<uint64_t>(static_cast<int64_t>(end_))) {}

// Builds a junction from its first supporting read and counts that read at once, so inc_hits() is
// for the later reads; passing the first one again would count it twice. Maxima and minima are set
// from this read instead of being merged. Coverage, entropy and the other scores are not computed
// here but by their setters, once the reads are in.
JunctionSeed::JunctionSeed(uint64_t doner_anchor, uint64_t acceptor_anchor, uint64_t doner_len2,
                           uint64_t acceptor_len2, uint64_t read_length, uint64_t /*unused*/,
                           uint16_t mismatch, uint64_t doner_flag, uint64_t acceptor_flag,
                           uint64_t doner_pos, uint64_t acceptor_pos,
                           const std::string& doner_chrom_, const std::string& acceptor_chrom_,
                           uint64_t alignment_count, const std::string& mate_chrom,
                           int32_t mate_dist, const std::vector<SpliceWay>& /*doner_splice_ways*/,
                           const std::vector<SpliceWay>& /*acceptor_splice_ways*/, bool is_fusion,
                           const SamRec* read, const std::string& flank_or_insertion) {
  // A read length of 0 gives no counters rather than 2^64 - 1 of them.
  anchor_hits.assign(read_length > 0 ? read_length - 1 : 0, 0);
  junc_id = m_junc_count++;
  m_is_fusion = is_fusion;

  // Needs anchor_hits sized first: while the vector is empty no anchor has a counter, and the call
  // would only print its message.
  count_anchor(doner_anchor, acceptor_anchor);

  max_doner_anchor = doner_anchor;
  max_acceptor_anchor = acceptor_anchor;
  min_mismatch = mismatch;
  max_mismatch = mismatch;
  total_mismatch = mismatch;
  start = doner_pos;
  end = acceptor_pos;
  // Both end positions are included: 100 and 200 give 101.
  junc_length = static_cast<double>(acceptor_pos + 1 - doner_pos);
  doner_chrom = doner_chrom_;
  acceptor_chrom = acceptor_chrom_;

  // The strands and the flank (or insertion) are the junction's identity:
  // set them before the read is recorded, so that the junction line written
  // with it shows them, as it does for every later read.
  doner_strand = (doner_flag & BAM_FREVERSE) ? '-' : '+';
  acceptor_strand = (acceptor_flag & BAM_FREVERSE) ? '-' : '+';
  // Equal positions mark an insertion, here and in inc_hits(). The string is then the inserted
  // sequence and is counted under its own text; otherwise it is the flank that set_flankstring()
  // classifies.
  if (doner_pos == acceptor_pos) {
    insertions[flank_or_insertion] = 1;
  } else {
    flankstring = flank_or_insertion;
  }

  if (m_is_fusion) {
    max_doner_len2 = doner_len2;
    max_acceptor_len2 = acceptor_len2;
    if ((global_do_filter & kRecordFusionReads) && read != nullptr)
      record_fusion_read(*read, /*keep_sequence=*/true);
  }

  if (doner_flag & BAM_FREVERSE) {
    ++minus_hits;
  } else {
    ++plus_hits;
  }
  count_anchor_sides(doner_anchor, acceptor_anchor);
  count_read(alignment_count, mate_chrom, mate_dist);
}

// Builds a junction from finished values, taking scores and counts as given. The per-anchor
// counters and the plus and minus hits are not among the arguments, so calling set_coverage() or
// set_entropy() afterwards would replace the given values with results not based on them. Such a
// junction is not a fusion, and to_normal_junction() writes it as a plain line.
JunctionSeed::JunctionSeed(const std::string& junc_name_, uint32_t coverage_, char strand_,
                           uint16_t /*unused*/, uint64_t max_doner_anchor_,
                           uint64_t max_acceptor_anchor_, uint64_t doner_block_start_,
                           uint64_t acceptor_block_start_, double entropy_, uint16_t flank_case_,
                           const std::string& flankstring_, double il_score_, double pq_score_,
                           uint16_t min_mismatch_, uint16_t max_mismatch_, double ave_mis_,
                           uint64_t start_, uint64_t end_, const std::string& doner_chrom_,
                           uint32_t unique_hits_, uint32_t multi_hits_, uint32_t paired_hits_,
                           uint32_t pos_mate_dist_hits_, uint32_t neg_mate_dist_hits_,
                           uint32_t paired_multi_hits_, uint32_t paired_unique_hits_,
                           uint32_t unpaired_hits_, uint16_t min_anchor_diff_)
    : junc_name(junc_name_),
      coverage(coverage_),
      strand(strand_),
      doner_chrom(doner_chrom_),
      start(start_),
      end(end_),
      max_doner_anchor(max_doner_anchor_),
      max_acceptor_anchor(max_acceptor_anchor_),
      doner_block_start(doner_block_start_),
      acceptor_block_start(acceptor_block_start_),
      extra_count(0),
      entropy(entropy_),
      flank_case(flank_case_),
      flankstring(flankstring_),
      pq_score(pq_score_),
      il_score(il_score_),
      min_mismatch(min_mismatch_),
      max_mismatch(max_mismatch_),
      ave_mis(ave_mis_),
      min_anchor_diff(min_anchor_diff_),
      unique_hits(unique_hits_),
      multi_hits(multi_hits_),
      paired_multi_hits(paired_multi_hits_),
      paired_unique_hits(paired_unique_hits_),
      paired_hits(paired_hits_),
      unpaired_hits(unpaired_hits_),
      pos_mate_dist_hits(pos_mate_dist_hits_),
      neg_mate_dist_hits(neg_mate_dist_hits_),
      junc_id(m_junc_count++),
      m_is_fusion(false) {}

// ---- Evidence ---------------------------------------------------------------

void JunctionSeed::count_anchor(uint64_t doner_anchor, uint64_t acceptor_anchor) {
  // An anchor of 0 has no counter; it is passed over like one too long.
  const uint64_t n = anchor_hits.size();
  // The donor anchor is used if it has a counter, otherwise the acceptor anchor, so a read raises
  // at most one counter. With 49 counters, from a read length of 50, anchors 30 and 20 raise
  // anchor_hits[29], while 0 and 20 raise anchor_hits[19].
  if (doner_anchor >= 1 && doner_anchor < n) {
    ++anchor_hits[doner_anchor - 1];
  } else if (acceptor_anchor >= 1 && acceptor_anchor < n) {
    ++anchor_hits[acceptor_anchor - 1];
  } else {
    // The read still counts everywhere else, so the counters can add up to less than the coverage
    // by which set_entropy() divides.
    textio::print_errf("anchor too long? \n%llu\t%llu\n", static_cast<ull>(doner_anchor),
                       static_cast<ull>(acceptor_anchor));
  }
}

void JunctionSeed::record_fusion_read(const SamRec& read, bool keep_sequence) {
  // The mate decides the list: no mate means a single read, otherwise the side on which the mate
  // lies picks one of the two pair lists. The totals raised here are shared by all junctions.
  const SamRec* mate = read.mate_rec;
  if (mate == nullptr) {
    single_spanning.push_back(stored_copy(read, keep_sequence));
    ++single_spanning_count;
    // The stream is tested before the lines are built, which saves formatting them when nobody
    // wants them. The number 0 makes the junction line carry the name JUNC_0.
    if (single_spanning_ofs != nullptr) {
      write_line(single_spanning_ofs, read.tostring(0, 0));
      write_line(single_spanning_ofs, to_normal_junction(0));
    }
  } else if (read.mate_on_doner_side) {
    // Pairs are stored and written with the donor-side record first. Here that is the mate; in the
    // branch below it is the read itself.
    doner_side_spanning_pairs.emplace_back(stored_copy(*mate, keep_sequence),
                                           stored_copy(read, keep_sequence));
    ++doner_side_spanning_pairs_count;
    if (doner_side_spanning_pairs_ofs != nullptr) {
      write_line(doner_side_spanning_pairs_ofs, mate->tostring(0, 0));
      write_line(doner_side_spanning_pairs_ofs, read.tostring(0, 0));
      write_line(doner_side_spanning_pairs_ofs, to_normal_junction(0));
    }
  } else {
    accetpr_side_spanning_pairs.emplace_back(stored_copy(read, keep_sequence),
                                             stored_copy(*mate, keep_sequence));
    ++accetpr_side_spanning_pairs_count;
    if (accetpr_side_spanning_pairs_ofs != nullptr) {
      write_line(accetpr_side_spanning_pairs_ofs, read.tostring(0, 0));
      write_line(accetpr_side_spanning_pairs_ofs, mate->tostring(0, 0));
      write_line(accetpr_side_spanning_pairs_ofs, to_normal_junction(0));
    }
  }
}

void JunctionSeed::count_anchor_sides(uint64_t doner_anchor, uint64_t acceptor_anchor) {
  // Keeps, for each side, the longest anchor among the reads in which that side was the shorter
  // one; a tie counts for both sides. After clear(), anchors 10/40 and 30/12 give a donor value of
  // 10, an acceptor value of 12 and a smallest difference of 18; a further 25/25 makes these 25,
  // 25 and 0.
  uint64_t diff = 0;
  if (doner_anchor <= acceptor_anchor && doner_anchor > max_short_doner_anchor)
    max_short_doner_anchor = static_cast<uint32_t>(doner_anchor);
  if (acceptor_anchor <= doner_anchor && acceptor_anchor > max_short_acceptor_anchor)
    max_short_acceptor_anchor = static_cast<uint32_t>(acceptor_anchor);
  if (doner_anchor < acceptor_anchor) {
    diff = acceptor_anchor - doner_anchor;
  } else {
    diff = doner_anchor - acceptor_anchor;
  }
  const uint16_t diff16 = static_cast<uint16_t>(diff);
  if (diff16 < min_anchor_diff) min_anchor_diff = diff16;
}

void JunctionSeed::count_read(uint64_t alignment_count, const std::string& mate_chrom,
                              int32_t mate_dist) {
  // An alignment count of 0 is treated as unique, like 1.
  const bool unique = alignment_count <= 1;
  if (unique) {
    ++unique_hits;
  } else {
    ++multi_hits;
  }
  // In SAM, "*" stands for no reference name. Returning here keeps such a read out of the paired
  // counts, so each call raises exactly one of unpaired_hits and paired_hits.
  if (mate_chrom == "*") {
    ++unpaired_hits;
    return;
  }
  ++paired_hits;
  if (mate_dist > 0) {
    ++pos_mate_dist_hits;
  } else if (mate_dist < 0) {
    ++neg_mate_dist_hits;
  } else {
    // A distance of 0 has no sign and raises neither distance count, yet the read stays paired.
    // The positive and negative counts can therefore add up to less than paired_hits.
    textio::print_out("what?\t0\n");
  }
  if (unique) {
    ++paired_unique_hits;
  } else {
    ++paired_multi_hits;
  }
}

// Adds one more read, following the steps of the constructor but merging into the values already
// there. Positions, chromosomes, strands and flank stay as they were, and so do coverage and the
// scores until their setters run again. The result is true in every case.
bool JunctionSeed::inc_hits(uint64_t doner_anchor, uint64_t acceptor_anchor, uint64_t doner_len2,
                            uint64_t acceptor_len2, uint64_t /*unused*/, uint16_t mismatch,
                            uint64_t flag, uint64_t alignment_count, const std::string& mate_chrom,
                            int32_t mate_dist, const std::vector<SpliceWay>& /*doner_splice_ways*/,
                            const std::vector<SpliceWay>& /*acceptor_splice_ways*/,
                            const SamRec* read, const std::string& insertion) {
  if (start == end) ++insertions[insertion];

  count_anchor(doner_anchor, acceptor_anchor);

  max_doner_anchor = std::max(max_doner_anchor, doner_anchor);
  max_acceptor_anchor = std::max(max_acceptor_anchor, acceptor_anchor);
  max_mismatch = std::max(max_mismatch, mismatch);
  min_mismatch = std::min(min_mismatch, mismatch);
  total_mismatch = static_cast<uint16_t>(total_mismatch + mismatch);

  if (m_is_fusion) {
    max_doner_len2 = std::max(max_doner_len2, doner_len2);
    max_acceptor_len2 = std::max(max_acceptor_len2, acceptor_len2);
    // Runs after the anchors and mismatches are merged but before count_read(), so a junction line
    // written here includes this read in the former and not yet in the unique, multiple and paired
    // counts.
    if ((global_do_filter & kRecordFusionReads) && read != nullptr)
      record_fusion_read(*read, /*keep_sequence=*/false);
  }

  if (flag & BAM_FREVERSE) {
    ++minus_hits;
  } else {
    ++plus_hits;
  }
  count_anchor_sides(doner_anchor, acceptor_anchor);
  count_read(alignment_count, mate_chrom, mate_dist);
  return true;
}

// Empties the evidence so that reads can be counted anew for the same junction. Positions,
// chromosomes, flank, id and the recorded fusion reads are kept, and coverage and the scores hold
// their old values until they are set again.
bool JunctionSeed::clear() {
  junc_name.clear();
  max_doner_anchor = 0;
  max_acceptor_anchor = 0;
  doner_block_start = 0;
  acceptor_block_start = 0;
  extra_count = 0;
  // The largest 16-bit value, so that the first read counted afterwards sets the minimum; starting
  // at 0 would pin it there. The same holds for min_anchor_diff.
  min_mismatch = 65535;
  max_mismatch = 0;
  total_mismatch = 0;
  // Zeroes the counters but keeps their number, which follows from the read length given at
  // construction; count_anchor() takes its limit from that size.
  std::fill(anchor_hits.begin(), anchor_hits.end(), 0);
  plus_hits = 0;
  minus_hits = 0;
  insertions.clear();
  min_anchor_diff = 65535;
  max_short_doner_anchor = 0;
  max_short_acceptor_anchor = 0;
  unique_hits = 0;
  multi_hits = 0;
  paired_multi_hits = 0;
  paired_unique_hits = 0;
  paired_hits = 0;
  unpaired_hits = 0;
  pos_mate_dist_hits = 0;
  neg_mate_dist_hits = 0;
  return true;
}

// ---- Scores -----------------------------------------------------------------

void JunctionSeed::set_coverage() { coverage = plus_hits + minus_hits; }

// Call set_coverage() first, here and for set_entropy(), since both divide by the stored coverage
// and not by the current hits. A total of 6 mismatches over a coverage of 4 gives 1.5.
void JunctionSeed::set_ave_mis() {
  ave_mis = static_cast<double>(total_mismatch) / static_cast<double>(coverage);
}

// Shannon entropy, in natural logarithms, of how the reads spread over the anchor lengths. Four
// reads on one anchor length give 0; four reads on four different lengths give ln 4, about 1.386.
void JunctionSeed::set_entropy() {
  double sum = 0;
  for (uint16_t hits : anchor_hits) {
    // The logarithm of 0 is minus infinity, and 0 times that is not a number, which would spoil
    // the whole sum.
    if (hits == 0) continue;
    const double p = static_cast<double>(hits) / static_cast<double>(coverage);
    sum += p * std::log(p);
  }
  // A sum of 0 is left alone, because negating it gives a negative zero that would be printed with
  // a minus sign.
  if (sum != 0) sum = -sum;
  entropy = sum;
}

void JunctionSeed::set_flankstring() {
  struct Class {
    const char* flank;
    uint16_t flank_case;
    char strand;
  };
  // The six flanks are three pairs of reverse complements with opposite strands: ATAC and GTAT,
  // CTGC and GCAG, GTAG and CTAC.
  static constexpr Class kClasses[] = {
      {"ATAC", 1, '+'}, {"GTAT", 2, '-'}, {"CTGC", 3, '-'},
      {"GCAG", 4, '+'}, {"GTAG", 5, '+'}, {"CTAC", 6, '-'},
  };
  // Set before the search so that a flank outside the table ends with case 0 and '+', not with the
  // result of an earlier call. The comparison is exact, so lower-case bases do not match.
  flank_case = 0;
  strand = '+';
  for (const Class& c : kClasses) {
    if (flankstring == c.flank) {
      flank_case = c.flank_case;
      strand = c.strand;
      return;
    }
  }
}

void JunctionSeed::set_flankstring(const std::string& flank) {
  flankstring = flank;
  set_flankstring();
}

// Uses the longest acceptor anchor seen so far, so it belongs after the last read is counted. An
// anchor of 30 with a = 100 and b = 200 gives 131.
void JunctionSeed::set_block_offset(uint64_t a, uint64_t b) {
  doner_block_start = 0;
  acceptor_block_start = max_acceptor_anchor + 1 + b - a;
}

// Falls in a straight line with the distance: 0 gives 1, 1000 gives about 0.995, and beyond 200001
// the score is negative. b must not be less than a, because the subtraction is unsigned.
void JunctionSeed::set_il_score(uint64_t a, uint64_t b) {
  il_score = 1 - static_cast<double>(b - a) / 200001;
}

// With four equally likely bases, px is the chance that x given bases do not match at one random
// place, and px to the power of a count is the chance of no match in that many places. p and q
// exchange the two counts between the anchors, and the score is their mean. If n is no larger than
// 3e7, two anchors of 10 score almost 0 and two of 20 almost 1.
void JunctionSeed::set_pq_score(uint64_t n, uint64_t /*unused*/) {
  const double x = static_cast<double>(max_doner_anchor);
  const double y = static_cast<double>(max_acceptor_anchor);
  const double count = static_cast<double>(n);
  const double genome = 3e7;
  const double px = 1 - std::pow(0.25, x);
  const double py = 1 - std::pow(0.25, y);
  const double p = std::pow(px, genome) * std::pow(py, count);
  const double q = std::pow(px, count) * std::pow(py, genome);
  pq_score = 1 - ((1 - p) + (1 - q)) / 2;
}

// ---- Junction lines ---------------------------------------------------------

namespace {

// The plain junction line of `j`.
std::string plain_line(const JunctionSeed& j, uint64_t number) {
  // The arguments must follow the conversions one for one. 64-bit values are cast to match %llu,
  // since uint64_t is a different type on some platforms. The positions appear twice in the line,
  // and the JUNC_ name comes from the caller's number and not from junc_id.
  return format_line(
      "%s\t%llu\t%llu\tJUNC_%llu\t%u\t%c\t%llu\t%llu\t255,0,0\t2\t%llu,%llu,\t%llu,%llu,\t%lf\t%hu"
      "\t%s\t%lf\t%lf\t%hu\t%hu\t%lf\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%hu",
      j.doner_chrom.c_str(), static_cast<ull>(j.start), static_cast<ull>(j.end),
      static_cast<ull>(number), j.coverage, j.strand, static_cast<ull>(j.start),
      static_cast<ull>(j.end), static_cast<ull>(j.max_doner_anchor),
      static_cast<ull>(j.max_acceptor_anchor), static_cast<ull>(j.doner_block_start),
      static_cast<ull>(j.acceptor_block_start), j.entropy, j.flank_case, j.flankstring.c_str(),
      j.il_score, j.pq_score, j.min_mismatch, j.max_mismatch, j.ave_mis, j.unique_hits,
      j.multi_hits, j.paired_hits, j.pos_mate_dist_hits, j.neg_mate_dist_hits,
      j.paired_multi_hits, j.paired_unique_hits, j.unpaired_hits, j.min_anchor_diff);
}

// Values of the fusion line that change when the junction is written from
// the other strand.
struct FusionSides {
  // These point into the junction, so the struct must not outlive it. The flank is held by value
  // because the reversed one exists nowhere else.
  const std::string* first_chrom;
  const std::string* second_chrom;
  uint64_t first_pos, second_pos;
  char first_strand, second_strand;
  uint64_t first_anchor, second_anchor, first_len2, second_len2;
  uint16_t flank_case;
  std::string flank;
  uint32_t first_short_anchor, second_short_anchor;
  uint32_t first_outer, second_outer;
};

std::string fusion_line(const JunctionSeed& j, uint64_t number, const FusionSides& s) {
  // A value that depends on the side must come from `s`; taken straight from `j`, it would stay
  // unswapped when the junction is written from the other strand.
  return format_line(
      "%s~%s\t%llu\t%llu\tJUNC_%llu\t%u\t%c%c\t255,0,0\t2\t%llu,%llu,%llu,%llu,\t%llu,%llu,\t%lf"
      "\t%hu\t%s\t%hu\t%hu\t%lf\t%hu\t%hu\t%hu\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u",
      s.first_chrom->c_str(), s.second_chrom->c_str(), static_cast<ull>(s.first_pos),
      static_cast<ull>(s.second_pos), static_cast<ull>(number), j.coverage, s.first_strand,
      s.second_strand, static_cast<ull>(s.first_anchor), static_cast<ull>(s.second_anchor),
      static_cast<ull>(s.first_len2), static_cast<ull>(s.second_len2),
      static_cast<ull>(j.doner_block_start), static_cast<ull>(j.acceptor_block_start), j.entropy,
      s.flank_case, s.flank.c_str(), j.min_mismatch, j.max_mismatch, j.ave_mis,
      static_cast<uint16_t>(s.first_short_anchor), static_cast<uint16_t>(s.second_short_anchor),
      j.min_anchor_diff, j.unique_hits, j.multi_hits, j.paired_hits, j.pos_mate_dist_hits,
      j.neg_mate_dist_hits, j.paired_multi_hits, j.paired_unique_hits, j.unpaired_hits,
      static_cast<uint32_t>(j.extra_count), s.first_outer, s.second_outer);
}

}  // namespace

std::string JunctionSeed::to_normal_junction(uint64_t number) const {
  if (!m_is_fusion) return plain_line(*this, number);
  FusionSides s;
  // CTAC is the reverse complement of GTAG, so a junction with this flank is written with its ends
  // exchanged and shows GTAG.
  if (flankstring != "CTAC") {
    s.first_chrom = &doner_chrom;
    s.second_chrom = &acceptor_chrom;
    s.first_pos = start;
    s.second_pos = end;
    s.first_strand = doner_strand;
    s.second_strand = acceptor_strand;
    s.first_anchor = max_doner_anchor;
    s.second_anchor = max_acceptor_anchor;
    s.first_len2 = max_doner_len2;
    s.second_len2 = max_acceptor_len2;
    s.flank_case = flank_case;
    s.flank = flankstring;
    s.first_short_anchor = max_short_doner_anchor;
    s.second_short_anchor = max_short_acceptor_anchor;
    // The far end of the longest anchor. On the donor side '+' reaches towards lower positions:
    // start 1000 with an anchor of 30 gives 970, and 1030 for '-'.
    s.first_outer = static_cast<uint32_t>(doner_strand == '+' ? start - max_doner_anchor
                                                              : start + max_doner_anchor);
    // The acceptor side runs the other way: end 5000 with an anchor of 25 gives 5025 for '+' and
    // 4975 otherwise.
    s.second_outer = static_cast<uint32_t>(acceptor_strand == '+' ? end + max_acceptor_anchor
                                                                  : end - max_acceptor_anchor);
  } else {
    // The same junction described from the other strand.
    s.first_chrom = &acceptor_chrom;
    s.second_chrom = &doner_chrom;
    s.first_pos = end;
    s.second_pos = start;
    // Reading from the other strand flips both strands as well as their order: donor '+' with
    // acceptor '+' becomes '-' and '-'. Characters other than '+' and '-' pass through unchanged.
    s.first_strand = opposite_strand(acceptor_strand);
    s.second_strand = opposite_strand(doner_strand);
    s.first_anchor = max_acceptor_anchor;
    s.second_anchor = max_doner_anchor;
    s.first_len2 = max_acceptor_len2;
    s.second_len2 = max_doner_len2;
    // The case that set_flankstring() gives CTAC, written as a constant so that the line has it
    // even if that setter has not run.
    s.flank_case = 6;
    s.flank = revcomp(flankstring);
    s.first_short_anchor = max_short_acceptor_anchor;
    s.second_short_anchor = max_short_doner_anchor;
    // Tests the strand already flipped above, hence the opposite signs. An acceptor '+' is '-'
    // here and gives end + anchor, the same position as in the other branch.
    s.first_outer = static_cast<uint32_t>(s.first_strand == '+' ? end - max_acceptor_anchor
                                                                : end + max_acceptor_anchor);
    s.second_outer = static_cast<uint32_t>(s.second_strand == '+' ? start + max_doner_anchor
                                                                  : start - max_doner_anchor);
  }
  return fusion_line(*this, number, s);
}

std::string JunctionSeed::to_insert_junction(uint64_t number) const {
  std::string out = plain_line(*this, number);
  out.push_back('\t');
  // Each entry is the sequence, a hyphen, its count and a comma, such as ACG-3, for three reads.
  // With 1000 or more distinct sequences the list is left out and the line ends with the tab.
  if (insertions.size() < 1000) {
    for (const auto& [sequence, count] : insertions) {
      out += sequence;
      out.push_back('-');
      out += std::to_string(count);
      out.push_back(',');
    }
  }
  return out;
}

std::string JunctionSeed::to_normal_junction_bed(uint64_t /*number*/) const { return "test"; }
