/*
 * Copies a chromosome name, start and block list out of borrowed pointers, and derives the two
 * coordinate windows around a junction. Both SpliceWayTrue constructors end in count_and_trace,
 * which counts the object and, when a trace file is set, writes it as one tab-separated line.
 * FusionJuncRegion takes its four bounds as given or works them out from a seed's positions and
 * strands.
 */
#include "SpliceWay.h"

#include "JunctionGlobals.h"
#include "JunctionSeed.h"

SpliceWayTrue::SpliceWayTrue(const std::string* chrom_name_, uint64_t start_,
                             const std::vector<std::pair<uint64_t, int32_t>>* jump_code_)
    : start(start_) {
  // A null pointer leaves the member empty.
  if (chrom_name_ != nullptr) chrom_name = *chrom_name_;
  if (jump_code_ != nullptr) jump_code = *jump_code_;
  count_and_trace();
}

// Delegates, so the object is counted and traced once.
SpliceWayTrue::SpliceWayTrue(const SpliceWay& way)
    : SpliceWayTrue(way.chrom_name, way.start, way.jump_code) {}

void SpliceWayTrue::count_and_trace() const {
  ++spliceway_true_count;
  textio::OutFile* out = spliceway_true_ofs;
  if (out == nullptr) return;
  out->write(chrom_name);
  out->put('\t');
  out->write_u64(start);
  out->put('\t');
  for (const auto& [pos, len] : jump_code) {
    out->write_u64(pos);
    out->put('\t');
    out->write_i64(len);
    out->put('\t');
  }
  out->put('\n');
}

FusionJuncRegion::FusionJuncRegion(uint64_t doner_region_start_, uint64_t doner_region_end_,
                                   uint64_t acceptor_region_start_,
                                   uint64_t acceptor_region_end_) {
  set(doner_region_start_, doner_region_end_, acceptor_region_start_, acceptor_region_end_);
}

FusionJuncRegion::FusionJuncRegion(JunctionSeed* seed_) : seed(seed_) {
  if (seed == nullptr) return;
  const uint64_t width = fusion_region;
  // On '+' the window ends at the seed's start, on '-' it begins there; the acceptor side is the
  // mirror image. Positions are unsigned, so a start of 30 with width 100 is held at 0 instead of
  // wrapping.
  if (seed->doner_strand == '+') {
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
