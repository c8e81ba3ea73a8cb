// FusionTable: the fusions of a run, from its profile and, when present,
// its evidence table.
//
// Profile: per fusion gene a line with its name, then per fusion its input
// line and a point line "NAME<TAB>DONOR_POINT<TAB>ACCEPTOR_POINT<TAB>++",
// then an empty line. A point is the 1-based fusion-gene position of the
// last donor base or the first acceptor base.
//
// Evidence table: tab-separated, a header line naming the columns, one row
// per candidate. Columns are found by their names; those read here are
// #fusion_id, fusion_name, fusion_gene, donor_point, acceptor_point,
// junction_reads, spanning_frags and status. A fusion without a fusion gene
// has "." as fusion_gene and points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chimview {

struct FusionRow {
  std::string fusion_id;    // column 1 of the fusion's input line
  std::string fusion_name;  // DONOR--ACCEPTOR
  std::string fusion_gene;  // as in the FASTA; empty when none
  uint64_t donor_point = 0, acceptor_point = 0;
  bool has_counts = false;  // junction_reads and spanning_frags are known
  uint64_t junction_reads = 0, spanning_frags = 0;
  std::string status;  // "ok", or why no fusion gene was built
};

// DONOR--ACCEPTOR from a fusion gene name: "A~B" or, with widenings,
// "L~A~R~L~B~R". Empty when the name has neither form.
std::string fusion_name_of(const std::string& fusion_gene);

// Reads the profile's fusions in file order, without counts. False after a
// message when the file cannot be opened or read.
[[nodiscard]] bool read_profile(const std::string& path, std::vector<FusionRow>& rows);

enum class TableStatus { absent, read, unusable };

// Reads the evidence table at `path`. absent: there is no such file;
// unusable: it cannot be read or lacks a needed column (a message says
// which); read: `rows` holds every row, in file order.
TableStatus read_evidence(const std::string& path, std::vector<FusionRow>& rows);

}  // namespace chimview
