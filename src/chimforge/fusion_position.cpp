/*
 * Turns genome positions into positions on a fusion gene and tells whether an alignment still fits
 * the part it maps to. A segment is first reduced to an own and a partner side, and both the range
 * test and the jump calculation map through the same position rule. No state is kept between
 * calls.
 */
#include "fusion_position.h"

#include <algorithm>

#include "FusionGene.h"
#include "Gene.h"
#include "io/OutFile.h"

namespace {

// Never returning is what lets fusion_position end without a value for a bad strand.
[[noreturn]] void strand_failure() {
  textio::print_err("strand?\n");
  throw textio::RunAbort{1};
}

// Whether [s, e] mapped on `side` lies within the side's SAM positions
// fs + 1 .. fs + (ge - gs) + 1.
bool interval_in_part(const Side& side, uint64_t s, uint64_t e) {
  if (side.strand != '+' && side.strand != '-') return true;
  map_interval(side, s, e);
  // A position before gs can wrap to a huge value, so the ends are ordered again: with '+', gs 100
  // and fs 0, [99, 150] maps to 2^64-1 and 50, and hi fails the test.
  const uint64_t lo = std::min(s, e), hi = std::max(s, e);
  const uint64_t first = side.fs + 1, last = side.fs + (side.ge - side.gs) + 1;
  return lo >= first && hi <= last;
}

}  // namespace

uint64_t fusion_position(uint64_t pos, uint64_t gs, uint64_t ge, uint64_t fs, char strand) {
  if (strand == '+') return pos - gs + fs;
  if (strand == '-') return ge - pos + fs;
  strand_failure();
}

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

// The reference points into the partner's Gene, which must outlive its use.
const std::string& partner_chrom(const GeneGenomeLoc& seg) {
  const FusionGene& fg = *seg.fusion_gene;
  return seg.is_donor ? fg.acceptor_gene->chrom : fg.donor_gene->chrom;
}

void map_interval(const Side& side, uint64_t& s, uint64_t& e) {
  const uint64_t a = fusion_position(s, side.gs, side.ge, side.fs, side.strand);
  const uint64_t b = fusion_position(e, side.gs, side.ge, side.fs, side.strand);
  // With gs 100, ge 200 and fs 50, [120, 130] gives a = 130 and b = 120, so the ends swap.
  if (side.strand == '-') {
    s = b;
    e = a;
  } else {
    s = a;
    e = b;
  }
}

uint64_t convert_point_coordinate(uint64_t pos, uint64_t seg_start, uint64_t seg_end, uint64_t fusion_start,
                                  uint64_t ignored, char strand) {
  (void)ignored;
  return fusion_position(pos, seg_start, seg_end, fusion_start, strand);
}

bool stays_in_part(const GeneGenomeLoc* genomeloc, const SamRec& samrec) {
  return stays_in_part(own_side(*genomeloc), partner_side(*genomeloc), samrec);
}

bool stays_in_part(const Side& own, const Side& partner, const SamRec& samrec) {
  if (!interval_in_part(own, samrec.start, samrec.end)) return false;
  // The second half is looked at only for a fusion record.
  return !samrec.is_fusion || interval_in_part(partner, samrec.start2, samrec.end2);
}

std::pair<uint64_t, uint64_t> fusion_jump(const GeneGenomeLoc& seg, const SamRec& rec) {
  // Works on copies, so the record keeps its genome positions for the later conversion.
  uint64_t s1 = rec.start, e1 = rec.end, s2 = rec.start2, e2 = rec.end2;
  map_interval(own_side(seg), s1, e1);
  map_interval(partner_side(seg), s2, e2);
  // The donor part comes first on the fusion gene.
  return seg.is_donor ? std::make_pair(e1, s2) : std::make_pair(e2, s1);
}
