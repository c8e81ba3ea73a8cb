// The position rule: where a genome position of a fusion gene's part lies
// on the fusion gene.
//
// A segment is one GeneGenomeLoc of coord_map: one part (donor or acceptor)
// of one fusion gene, with its genome bounds [start, end] (1-based, both
// included). Its own side is the part it stands for, its partner side the
// other part of the same fusion gene. The values of a side:
//   genome bounds  the segment's start/end, or the fusion gene's
//                  donor_/acceptor_genome_start/_end for the partner;
//   fusion start   donor_fusion_start or acceptor_fusion_start;
//   strand         donor_strand or acceptor_strand.
//
// A genome position p of a side with bounds gs..ge, fusion start fs and
// strand s becomes p - gs + fs on '+' and ge - p + fs on '-' (unsigned
// 64-bit, wrapping); an interval mapped on '-' has its two ends exchanged.
// Any other strand prints "strand?" on standard error and ends the run with
// status 1 (throws textio::RunAbort{1}).
//
// The sequence of a part holds one position more than this rule gives it at
// its outer end: as a SAM position (1-based), a part covers fs + 1 to
// fs + (ge - gs) + 1. A converted alignment is in its part when every
// mapped position lies in that range (see stays_in_part).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "GeneGenomeLoc.h"
#include "SamRec.h"

// The position rule for genome position `pos` of a side with genome bounds
// gs..ge, fusion start fs and strand `strand`.
uint64_t fusion_position(uint64_t pos, uint64_t gs, uint64_t ge, uint64_t fs, char strand);

// The values of one side of a fusion gene.
struct Side {
  uint64_t gs, ge, fs;
  char strand;
};
Side own_side(const GeneGenomeLoc& seg);
Side partner_side(const GeneGenomeLoc& seg);
// The chromosome of the partner side's gene.
const std::string& partner_chrom(const GeneGenomeLoc& seg);

// Maps [s, e] on `side`, keeping the smaller value first.
void map_interval(const Side& side, uint64_t& s, uint64_t& e);

// The position rule for one genome position; `ignored` plays no part.
uint64_t convert_point_coordinate(uint64_t pos, uint64_t seg_start, uint64_t seg_end, uint64_t fusion_start,
                                  uint64_t ignored, char strand);

// True when converting `samrec` onto `genomeloc` keeps it inside its part
// (for a fusion record: the first half inside the own part and the second
// inside the partner part), as SAM positions. A side whose strand is
// neither '+' nor '-' counts as inside, so that the conversion reports it.
bool stays_in_part(const GeneGenomeLoc* genomeloc, const SamRec& samrec);
// The same with the segment's own and partner sides given.
bool stays_in_part(const Side& own, const Side& partner, const SamRec& samrec);

// Where a fusion record placed on `seg` (before its conversion) will jump
// between the parts: the last position of its half in the donor part and
// the first of its half in the acceptor part, on the fusion gene.
std::pair<uint64_t, uint64_t> fusion_jump(const GeneGenomeLoc& seg, const SamRec& rec);
