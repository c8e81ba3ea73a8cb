// Fusion evidence: the reads that support each candidate fusion, counted
// from the records the SAM step writes, and the table of them.
//
// Positions are those of the lifted records (1-based, as SAM's POS): the
// donor point is the last donor base of the fusion, the acceptor point the
// first acceptor base, which are the numbers the profile gives.
//
// Per candidate row (one accepted fusion junction line) and per fragment
// (one read pair, or one single read, as the pair reader delivers it):
//   junction read  a written fusion record on the row's fusion gene whose
//                  donor half ends at donor point + k and whose acceptor half
//                  starts at acceptor point + k, where k = 0 or the bases of
//                  the fusion gene make both junctions read the same (a
//                  microhomology; |k| <= kMaxShift);
//   large anchor   such a record with kLargeAnchor aligned bases or more on
//                  each side;
//   other jump     a written fusion record on the fusion gene with any
//                  other jump between its parts;
//   spanning       a pair written as a pair with one mate wholly in the
//                  donor part, forward, ending at or before the donor point,
//                  and the other wholly in the acceptor part, reverse,
//                  starting at or after the acceptor point; neither a fusion
//                  record;
//   counter        a written plain record in the donor (acceptor) part with
//                  kCounterAnchor aligned bases or more on each side of the
//                  donor (acceptor) point, whether contiguous or across an N
//                  of its own.
// A fragment counts at most once in each column. A pair that the search
// also places with both mates in one part of the fusion gene (the parts
// overlap in the genome) is explained without the fusion and counts in no
// column of the fusion gene's rows. A fragment with a line flagged 0x400
// (duplicate) or 0x200 (QC failure) counts only in excluded_reads, and not
// among the fragments of the ffpm denominator.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Fusion.h"
#include "FusionGene.h"
#include "GeneGenomeLoc.h"
#include "SamRec.h"

inline constexpr int kMaxShift = 20;
inline constexpr uint64_t kLargeAnchor = 25;
inline constexpr uint64_t kCounterAnchor = 10;

// The bases of the fusion genes around their fusion points, kept while the
// sequence step writes them: kMaxShift + 1 bases on each side of each point,
// as far as the sequence reaches.
class PointBases {
 public:
  // Keeps the bases around the points of every fusion of `fg`, whose
  // sequence is `seq` (fusion genes whose part strands are not '+' or '-'
  // are left to the steps that report them).
  void keep(const FusionGene& fg, const std::string& seq);
  // The base of fusion `f`'s fusion gene at 1-based position `p`, or 0
  // when it was not kept.
  char base(const Fusion* f, uint64_t p) const;

 private:
  struct Kept {
    uint64_t donor_from = 0, acceptor_from = 0;  // 1-based position of the first kept base
    std::string donor, acceptor;
  };
  std::map<const Fusion*, Kept> kept_;
};

// The fixed columns of one candidate row.
struct EvidenceRow {
  const Fusion* fusion = nullptr;
  std::string id;           // #fusion_id: column 1 of a native line, NAME@LINE of a caller's
  std::string fusion_name;  // DONOR--ACCEPTOR
  const FusionGene* fusion_gene = nullptr;  // null when it got none
  std::string donor_chrom, acceptor_chrom;
  uint64_t donor_breakpoint = 0, acceptor_breakpoint = 0;
  std::string strands;
  uint64_t donor_point = 0, acceptor_point = 0;  // with a fusion gene
  // The microhomology around the points: a jump shifted by k counts as this
  // row's junction for -shift_down <= k <= shift_up.
  int shift_up = 0, shift_down = 0;
  std::string status = "ok";
};

// The counts of one row, and the names of its supporting reads.
struct RowCounts {
  uint64_t junction_reads = 0, spanning_frags = 0, large_anchor = 0;
  uint64_t counter_donor = 0, counter_acceptor = 0, other_junction_reads = 0, excluded = 0;
  std::vector<std::string> junction_names, spanning_names;
  void add(RowCounts&& later);
};

// The evidence of a run, or of one part of the SAM input: the counts of the
// rows that have any (by row index), and the fragments read.
struct EvidenceTally {
  std::map<size_t, RowCounts> rows;
  uint64_t fragments = 0;
  // Adds what a later part of the input gave (names keep input order).
  void add(EvidenceTally&& later);
};

// The rows of a run and what counting needs of them.
class EvidenceTable {
 public:
  // One row per fusion of `fusions`, in their order. `fusion_gene_of` gives
  // each fusion's fusion gene (null when it has none) and `status` its
  // status text ("ok" when it has a fusion gene).
  EvidenceTable(const std::vector<Fusion>& fusions, const std::vector<const FusionGene*>& fusion_gene_of,
                const std::vector<std::string>& status);

  // Finds the microhomology of every row from the bases the sequence step
  // kept; a row without them takes only its exact points.
  void find_shifts(const PointBases& bases);
  // Sets the shifts of `row` from the bases of its fusion gene: `base(p)`
  // gives the base at 1-based position p (upper or lower case), or 0
  // outside the sequence.
  static void set_shifts(EvidenceRow& row, const std::function<char(uint64_t)>& base);

  const std::vector<EvidenceRow>& rows() const { return rows_; }
  std::vector<EvidenceRow>& rows() { return rows_; }
  // The rows of fusion gene `fg` (indices into rows()).
  const std::vector<size_t>& rows_of(const FusionGene* fg) const;

  // Writes the table to `path`: a header line, then one line per row; an
  // output that cannot be written ends the run as every output does.
  // With `fragments_from_index` (an input read by region, whose fragments
  // the index counts) the ffpm column is headed "ffpm(index)"; when the
  // index holds no count (`fragments` 0 then) the figures are ".".
  void write(const std::string& path, const EvidenceTally& tally, bool fragments_from_index = false) const;
  // The number of rows without a fusion gene.
  size_t without_fusion_gene() const;

 private:
  std::vector<EvidenceRow> rows_;
  // The rows of each fusion gene that has any, found through a table of
  // slots: one look at a small array for the fusion gene of every record.
  struct Slot {
    const FusionGene* fg;  // null: an empty slot
    size_t list;           // index into row_lists_
  };
  size_t slot_of(const FusionGene* fg) const;
  std::vector<std::vector<size_t>> row_lists_;
  std::vector<Slot> slots_;
  std::vector<size_t> none_;
};

// Counts the evidence of the fragments of one converter, one fragment at
// a time: begin(), then every written record (with the segment it was
// placed on), then end().
class EvidenceCounter {
 public:
  explicit EvidenceCounter(const EvidenceTable* table);
  bool active() const { return table_ != nullptr; }
  EvidenceTally tally;

  // A new fragment; `excluded` when a line of it is flagged 0x400 or 0x200.
  void begin(std::string_view read_name, bool excluded);
  // A written record: `converted` is the record as written; `jump` the
  // end of the donor half and the start of the acceptor half for a fusion
  // record (fusion_jump of sam_convert.h), else null.
  void record(const GeneGenomeLoc& seg, const SamRec& converted, const std::pair<uint64_t, uint64_t>* jump);
  // A pair written on one fusion gene: mate `a` placed on `sa`, `b` on
  // `sb`, each as written; `*_fusion` when it was a fusion record.
  void pair(const GeneGenomeLoc& sa, const SamRec& a, bool a_fusion, const GeneGenomeLoc& sb, const SamRec& b,
            bool b_fusion);
  // The fragment is done: its flags become counts.
  void end();

 private:
  enum : uint8_t { kJunction = 1, kLarge = 2, kOther = 4, kSpanning = 8, kCounterDonor = 16, kCounterAcceptor = 32 };
  struct Touched {
    const FusionGene* fg;
    const std::vector<size_t>* rows;  // rows_of(fg)
    bool same_part = false;
    std::vector<uint8_t> row_flags;  // per row of fg
  };
  Touched& touched(const FusionGene* fg);
  // tally.rows[row], found once: the map's elements stay in place while it
  // grows, and a tally that was replaced or emptied (it has fewer or more
  // rows than the counter gave it) is looked up afresh.
  RowCounts& counts(size_t row);

  const EvidenceTable* table_;
  std::string name_;
  bool excluded_ = false;
  std::vector<Touched> touched_;
  size_t n_touched_ = 0;
  std::vector<RowCounts*> counts_of_row_;  // by row index; null: not looked up
  size_t rows_counted_ = 0;                // tally.rows.size() when counts_of_row_ was last filled
};

// Aligned bases (M, = and X) of a CIGAR starting at `pos` that lie at or
// before `point`, and after it.
std::pair<uint64_t, uint64_t> aligned_around(std::string_view cigar, uint64_t pos, uint64_t point);

// The path of the evidence table of profile `profile`, or empty (after a
// line on standard error) when the profile is not a regular file path.
std::string evidence_table_path(const std::string& profile);
