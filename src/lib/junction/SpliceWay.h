// Splice ways of the junction library, and (FusionJuncRegion.h) the windows
// of a fusion junction.
//
// A splice way is one end of one alignment (or of one read pair joined at a
// mate joint): a chromosome, the leftmost position and the list of blocks
// (reference position, signed 32-bit length) in reference order. A block of
// length > 0 is a matched run of that many bases, < 0 an insertion, and 0
// either a block left open by an intron or the joint between two mates.
//
// SpliceWay    non-owning view: chrom_name and jump_code point into a record
//              that must outlive it. Default: (null, 0, null).
// SpliceWayTrue owning copy: chrom_name, start, jump_code. Default: (empty, 0,
//              empty). The two copying constructors add 1 to
//              spliceway_true_count and write one trace line to
//              spliceway_true_ofs when it is set (JunctionGlobals.h):
//              "CHROM\tSTART\t" then "POS\tLEN\t" per block, then a line end.
//              A null pointer handed to them copies as empty. Copying and
//              assigning a SpliceWayTrue is member-wise and writes no trace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FusionJuncRegion.h"

class SpliceWay {
 public:
  const std::string* chrom_name = nullptr;
  uint64_t start = 0;
  const std::vector<std::pair<uint64_t, int32_t>>* jump_code = nullptr;

  SpliceWay() = default;
  SpliceWay(const std::string* chrom_name_, uint64_t start_,
            const std::vector<std::pair<uint64_t, int32_t>>* jump_code_)
      : chrom_name(chrom_name_), start(start_), jump_code(jump_code_) {}
};

class SpliceWayTrue {
 public:
  std::string chrom_name;
  uint64_t start = 0;
  std::vector<std::pair<uint64_t, int32_t>> jump_code;

  SpliceWayTrue() = default;
  // Copies the name and blocks pointed to; counted and traced.
  SpliceWayTrue(const std::string* chrom_name_, uint64_t start_,
                const std::vector<std::pair<uint64_t, int32_t>>* jump_code_);
  // Copies what `way` points to; counted and traced.
  explicit SpliceWayTrue(const SpliceWay& way);

 private:
  void count_and_trace() const;
};
