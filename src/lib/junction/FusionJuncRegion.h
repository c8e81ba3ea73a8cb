// FusionJuncRegion: the two genome windows (positions, inclusive) next to
// the breakpoints of a fusion junction, fusion_region wide each
// (JunctionGlobals.h), on the side where that end's gene lies; seed points
// at the junction (not owned). Fields not set by a constructor are 0 (seed
// null).
#pragma once

#include <cstdint>

class JunctionSeed;

class FusionJuncRegion {
 public:
  uint64_t doner_region_start = 0;
  uint64_t doner_region_end = 0;
  uint64_t acceptor_region_start = 0;
  uint64_t acceptor_region_end = 0;
  JunctionSeed* seed = nullptr;

  FusionJuncRegion() = default;
  FusionJuncRegion(uint64_t doner_region_start_, uint64_t doner_region_end_,
                   uint64_t acceptor_region_start_, uint64_t acceptor_region_end_);
  // Windows from the record's strands and breakpoints: donor '+' gives
  // [start - fusion_region, start] (from 0 when start < fusion_region), '-'
  // gives [start, start + fusion_region]; acceptor '+' gives [end, end +
  // fusion_region], '-' gives [end - fusion_region, end] (from 0 likewise).
  // Any other strand leaves that window at 0; a null seed leaves both.
  explicit FusionJuncRegion(JunctionSeed* seed_);

  void set(uint64_t doner_region_start_, uint64_t doner_region_end_,
           uint64_t acceptor_region_start_, uint64_t acceptor_region_end_);
};
