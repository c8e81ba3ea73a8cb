// Annotation: the bundle's fusion gene annotation (GTF) and fusion points
// (BED), under the sequence names of the bundle.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FusionTable.h"

namespace chimview {

// An exon line of the fusion gene annotation, for the report's figures.
struct GtfExon {
  uint64_t start = 0, end = 0;  // 1-based, inclusive, as in the file
  char strand = '.';
  std::string gene_name, transcript_id;
};

// The value of attribute `key` in a GTF attribute column (`key "value";`),
// empty when it is not there.
std::string gtf_attribute(std::string_view attrs, std::string_view key);

// Copies the fusion gene annotation at `in_path` to `out_path` with each
// line's first column renamed through `names` (FASTA name to bundle name).
// Lines of other sequences and comment lines are left out; returns the
// number of lines left out. Throws textio::RunAbort{1} after a message when
// the input cannot be read or the output written.
// When `exons` is set, the exon lines written are also collected there,
// under the FASTA name of their sequence.
uint64_t write_gtf(const std::string& in_path, const std::string& out_path,
                   const std::map<std::string, std::string>& names,
                   std::map<std::string, std::vector<GtfExon>>* exons = nullptr);

// The BED name of a fusion: its fusion name, with the junction read count
// in parentheses when it is known ("ORCA1--IVRA7(12)").
std::string bed_name(const FusionRow& r);

// One BED line per row with a fusion gene in `names`: 0-based half-open,
// from the donor point (the last donor base) to the acceptor point (the
// first acceptor base), both included; score = junction reads (at most
// 1000), strand '+'. Throws textio::RunAbort{1} after a message on a write
// failure. Returns the number of lines written.
uint64_t write_points_bed(const std::string& path, const std::vector<FusionRow>& rows,
                          const std::map<std::string, std::string>& names);

}  // namespace chimview
