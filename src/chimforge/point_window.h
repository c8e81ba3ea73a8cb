// The point window of the SAM step: which placed records are written when
// only those near a fusion point are asked for.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "FusionGene.h"

// CHIMFORGE_POINT_WINDOW: only records that come within `width` bases of
// a fusion point of their fusion gene are written (the evidence is counted
// from every record placed all the same).
struct PointWindow {
  uint64_t width = 0;  // 0: every record is written
  // Per fusion gene, the donor points and the acceptor points of its
  // candidates.
  std::map<const FusionGene*, std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> points;
  // Whether a record over [start, end] on `fg` is written: a plain record
  // when it comes near a point of its own part (donor points for the donor
  // part, acceptor points for the acceptor part: the parts abut on the
  // fusion gene, but not in the genome); a fusion record, whose `jump` gives
  // the end of its donor half and the start of its acceptor half, when each
  // half comes near a point of its part.
  bool keeps(const FusionGene* fg, uint64_t start, uint64_t end,
             const std::pair<uint64_t, uint64_t>* jump = nullptr) const;
};
