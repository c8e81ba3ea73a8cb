/*
 * Computes the two windows beside a fusion junction's breakpoints, from given bounds or from a
 * seed's strands and positions. The seed constructor reads fusion_region and the seed once, so
 * later changes to either do not move a window already built.
 */
#include "FusionJuncRegion.h"

#include "JunctionGlobals.h"
#include "JunctionSeed.h"

FusionJuncRegion::FusionJuncRegion(uint64_t doner_region_start_, uint64_t doner_region_end_,
                                   uint64_t acceptor_region_start_,
                                   uint64_t acceptor_region_end_) {
  set(doner_region_start_, doner_region_end_, acceptor_region_start_, acceptor_region_end_);
}

FusionJuncRegion::FusionJuncRegion(JunctionSeed* seed_) : seed(seed_) {
  if (seed == nullptr) return;
  const uint64_t width = fusion_region;
  if (seed->doner_strand == '+') {
    // Positions are unsigned, so a plain subtraction would wrap below zero. With a width of 5000,
    // start 3000 gives [0, 3000] and start 8000 gives [3000, 8000].
    doner_region_start = seed->start < width ? 0 : seed->start - width;
    doner_region_end = seed->start;
  } else if (seed->doner_strand == '-') {
    doner_region_start = seed->start;
    doner_region_end = seed->start + width;
  }
  if (seed->acceptor_strand == '+') {
    acceptor_region_start = seed->end;
    acceptor_region_end = seed->end + width;
  } else if (seed->acceptor_strand == '-') {
    acceptor_region_start = seed->end < width ? 0 : seed->end - width;
    acceptor_region_end = seed->end;
  }
}

void FusionJuncRegion::set(uint64_t doner_region_start_, uint64_t doner_region_end_,
                           uint64_t acceptor_region_start_, uint64_t acceptor_region_end_) {
  doner_region_start = doner_region_start_;
  doner_region_end = doner_region_end_;
  acceptor_region_start = acceptor_region_start_;
  acceptor_region_end = acceptor_region_end_;
}
