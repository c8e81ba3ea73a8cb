/*
 * Builds owning splice ways by copying the name and blocks behind the given pointers, counting
 * each such copy and tracing it when a stream is set.
 */
#include "SpliceWay.h"

#include "JunctionGlobals.h"

SpliceWayTrue::SpliceWayTrue(const std::string* chrom_name_, uint64_t start_,
                             const std::vector<std::pair<uint64_t, int32_t>>* jump_code_)
    : start(start_) {
  if (chrom_name_ != nullptr) chrom_name = *chrom_name_;
  if (jump_code_ != nullptr) jump_code = *jump_code_;
  count_and_trace();
}

// Delegates to the pointer constructor, so a conversion is counted and traced exactly once.
SpliceWayTrue::SpliceWayTrue(const SpliceWay& way)
    : SpliceWayTrue(way.chrom_name, way.start, way.jump_code) {}

void SpliceWayTrue::count_and_trace() const {
  ++spliceway_true_count;
  textio::OutFile* out = spliceway_true_ofs;
  // The counter has already risen here, so it includes untraced copies.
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
