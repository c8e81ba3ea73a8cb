// JunctionSeed: one splice junction, insertion or fusion junction with the
// evidence of the reads that support it, and the splice-way and exon-path
// analysis of a fusion junction.
//
// A junction has a donor side and an acceptor side. For a splice junction
// `start` and `end` are its two positions on `doner_chrom`; for a fusion
// junction they are the donor and acceptor breakpoints, possibly on two
// chromosomes (`doner_chrom`, `acceptor_chrom`); for an insertion both are
// equal and `insertions` counts the inserted sequences seen.
//
// Life of a record: built from its first supporting read (read-based
// constructor), fed every further read with inc_hits, finished by the set_
// operations (set_coverage before set_ave_mis and set_entropy, which divide
// by `coverage`; set_flankstring before to_normal_junction), then written as
// one junction line (to_normal_junction / to_insert_junction, no line end).
// clear() returns the evidence to the empty state and keeps the identity.
//
// Defaults: every field that a constructor does not set holds 0 (false for
// m_is_fusion, '+' for the strand characters), except `min_mismatch` and
// `min_anchor_diff`, which start at 65535 as after clear(), so that no line
// prints an unset value and a default record can collect reads.
//
// Anchors are lengths in bases (at least 1); positions are genome positions
// as the reads give them. `anchor_hits[i]` counts the reads whose donor
// anchor (or, when that does not fit the list, acceptor anchor) was i + 1.
//
// Fusion junctions record their supporting reads when bit 0x200 of
// global_do_filter is set (JunctionGlobals.h): by the read's `mate_rec` and
// `mate_on_doner_side`, into single_spanning, doner_side_spanning_pairs as
// (mate, read), or accetpr_side_spanning_pairs as (read, mate), each also
// written to its side stream when that stream is set.
//
// The splice-way members (m_fusion_encompassing_reads_doner ..
// m_paths_acceptor) are rebuilt from scratch by reset_splice_ways and
// generate_fusion_struct. Copying is member-wise.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SamRec.h"
#include "SpliceWay.h"
#include "sharedlib.h"

class JunctionSeed {
 public:
  std::string junc_name;
  uint32_t coverage = 0;
  char strand = '+';
  char doner_strand = '+';
  char acceptor_strand = '+';
  std::string doner_chrom;
  std::string acceptor_chrom;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t max_doner_anchor = 0;
  uint64_t max_acceptor_anchor = 0;
  uint64_t max_doner_len2 = 0;
  uint64_t max_acceptor_len2 = 0;
  uint64_t doner_block_start = 0;
  uint64_t acceptor_block_start = 0;
  uint64_t extra_count = 0;
  double entropy = 0;
  uint16_t flank_case = 0;
  std::string flankstring;
  double junc_length = 0;
  double pq_score = 0;
  double il_score = 0;
  uint16_t min_mismatch = 65535;
  uint16_t max_mismatch = 0;
  uint16_t total_mismatch = 0;
  double ave_mis = 0;
  std::vector<uint16_t> anchor_hits;
  uint32_t plus_hits = 0;
  uint32_t minus_hits = 0;
  std::map<std::string, int32_t> insertions;
  uint16_t min_anchor_diff = 65535;
  uint32_t max_short_doner_anchor = 0;
  uint32_t max_short_acceptor_anchor = 0;
  uint32_t unique_hits = 0;
  uint32_t multi_hits = 0;
  uint32_t paired_multi_hits = 0;
  uint32_t paired_unique_hits = 0;
  uint32_t paired_hits = 0;
  uint32_t unpaired_hits = 0;
  uint32_t pos_mate_dist_hits = 0;
  uint32_t neg_mate_dist_hits = 0;
  uint64_t junc_id = 0;
  std::vector<std::pair<SamRec, SamRec>> doner_side_spanning_pairs;    // (mate, read)
  std::vector<std::pair<SamRec, SamRec>> accetpr_side_spanning_pairs;  // (read, mate)
  std::vector<SamRec> single_spanning;
  // Indexes of encompassing reads into a list of SamRec held by the host.
  std::vector<uint64_t> m_fusion_encompassing_reads_doner;
  std::vector<uint64_t> m_fusion_encompassing_reads_acceptor;
  std::vector<SpliceWayTrue> m_splice_ways_doner;
  std::vector<SpliceWayTrue> m_splice_ways_acceptor;
  ExonList m_exons_doner;
  ExonList m_exons_acceptor;
  ExonPaths m_paths_doner;
  ExonPaths m_paths_acceptor;
  bool m_is_fusion = false;

  // Next serial number; the value and read-based constructors take it.
  static uint64_t m_junc_count;

  JunctionSeed() = default;
  JunctionSeed(int32_t start_, int32_t end_);

  // The junction as seen in its first supporting read. `read_length` (at
  // least 1) gives read_length - 1 anchor counters. `read` may be null (then
  // nothing is recorded); for an insertion (doner_pos == acceptor_pos)
  // `flank_or_insertion` is the inserted sequence, else the flank string.
  JunctionSeed(uint64_t doner_anchor, uint64_t acceptor_anchor, uint64_t doner_len2,
               uint64_t acceptor_len2, uint64_t read_length, uint64_t unused, uint16_t mismatch,
               uint64_t doner_flag, uint64_t acceptor_flag, uint64_t doner_pos,
               uint64_t acceptor_pos, const std::string& doner_chrom_,
               const std::string& acceptor_chrom_, uint64_t alignment_count,
               const std::string& mate_chrom, int32_t mate_dist,
               const std::vector<SpliceWay>& doner_splice_ways,
               const std::vector<SpliceWay>& acceptor_splice_ways, bool is_fusion,
               const SamRec* read, const std::string& flank_or_insertion);

  // The junction read back from a plain junction line (columns in order).
  JunctionSeed(const std::string& junc_name_, uint32_t coverage_, char strand_, uint16_t unused,
               uint64_t max_doner_anchor_, uint64_t max_acceptor_anchor_,
               uint64_t doner_block_start_, uint64_t acceptor_block_start_, double entropy_,
               uint16_t flank_case_, const std::string& flankstring_, double il_score_,
               double pq_score_, uint16_t min_mismatch_, uint16_t max_mismatch_, double ave_mis_,
               uint64_t start_, uint64_t end_, const std::string& doner_chrom_,
               uint32_t unique_hits_, uint32_t multi_hits_, uint32_t paired_hits_,
               uint32_t pos_mate_dist_hits_, uint32_t neg_mate_dist_hits_,
               uint32_t paired_multi_hits_, uint32_t paired_unique_hits_,
               uint32_t unpaired_hits_, uint16_t min_anchor_diff_);

  // Adds one supporting read; returns true. A null `read` is counted but not
  // recorded.
  bool inc_hits(uint64_t doner_anchor, uint64_t acceptor_anchor, uint64_t doner_len2,
                uint64_t acceptor_len2, uint64_t unused, uint16_t mismatch, uint64_t flag,
                uint64_t alignment_count, const std::string& mate_chrom, int32_t mate_dist,
                const std::vector<SpliceWay>& doner_splice_ways,
                const std::vector<SpliceWay>& acceptor_splice_ways, const SamRec* read,
                const std::string& insertion);

  // Resets the evidence (anchors, mismatches, anchor counters, strand and
  // read counters, insertions, block starts); positions, chromosomes,
  // strands, flank, scores, coverage, junc_id, recorded reads and
  // m_is_fusion stay. Returns true.
  bool clear();

  // coverage = plus_hits + minus_hits.
  void set_coverage();
  // ave_mis = total_mismatch / coverage.
  void set_ave_mis();
  // Entropy of the anchor distribution: -sum p ln p over non-zero counters,
  // p = counter / coverage.
  void set_entropy();
  // Classifies flankstring into flank_case and strand: ATAC 1 +, GTAT 2 -,
  // CTGC 3 -, GCAG 4 +, GTAG 5 +, CTAC 6 -, anything else 0 +.
  void set_flankstring();
  void set_flankstring(const std::string& flank);
  // doner_block_start = 0; acceptor_block_start = max_acceptor_anchor + 1 + b - a.
  void set_block_offset(uint64_t a, uint64_t b);
  // il_score = 1 - (b - a) / 200001.
  void set_il_score(uint64_t a, uint64_t b);
  // Anchor score from the two maximal anchors and n; `unused` plays no part.
  void set_pq_score(uint64_t n, uint64_t unused);

  // The junction line (plain or fusion form); `number` follows "JUNC_".
  std::string to_normal_junction(uint64_t number) const;
  // The plain line with a last column "SEQ-COUNT," per inserted sequence
  // (empty from 1000 sequences on).
  std::string to_insert_junction(uint64_t number) const;
  // Always "test".
  std::string to_normal_junction_bed(uint64_t number) const;

  // ---- Splice ways, exons and exon paths of a fusion junction ------------

  // Finds the exon (of a list ordered by start) that holds p = pos.first,
  // allowing p up to 3 positions past the exon's end: from the exon before
  // the first one starting at or after p, the first exon starting at or
  // before p whose end + 3 reaches p. Stores its index in `index` and returns
  // true; returns false (index unchanged) when there is none.
  static bool FindRegion(const std::pair<uint64_t, uint64_t>& pos, const ExonList& exons,
                         uint64_t& index);
  // Cuts `covered` (bit i = genome position base + i) into runs of set bits
  // and appends them to `exons`, merging a run into the exon before it when
  // its first bit lies at most `boundary` past that exon's end (so runs
  // separated by up to boundary - 1 clear bits form one exon). A run still
  // open at the last bit is not taken. Exons already in the list are kept as
  // they are and never merged with. Returns the list's size.
  static uint64_t hits2exons(ExonList& exons, const std::vector<bool>& covered, uint64_t base);
  // Exons of one side from its splice ways (fusion junctions with a side
  // strand of '+' or '-' only; otherwise nothing changes and 0 is returned).
  // Every block of positive length counts, also blocks lying before the
  // side's lowest splice-way start. Returns the number of exons.
  uint64_t spliceways2exons_doner();
  uint64_t spliceways2exons_acceptor();
  // Enters the links of the splice ways between exons into `graph`
  // (graph[s][t] for strand '+', graph[t][s] otherwise, s < t): kind 1 for
  // consecutive blocks, 2 across a mate joint; a cell holding 1 is never
  // changed. Reports links whose ends are not distinct known exons on
  // standard output. A mate joint with no block after it is ignored.
  // Returns 0.
  static int construct_graph(const ExonList& exons, const std::vector<SpliceWayTrue>& splice_ways,
                             ExonGraph& graph, char strand);

  // Rebuilds both splice-way lists from the recorded reads, the encompassing
  // reads being indexes into `m_fusion_encompassing_reads` (indexes outside
  // it are reported on standard error and skipped). Empties both exon and
  // path lists. Traces the reads on standard output.
  void reset_splice_ways(const std::vector<SamRec>& m_fusion_encompassing_reads);
  // The same from lists passed in; null pointers are skipped. Writes nothing.
  void reset_splice_ways(const std::vector<SamRec*>& doner_reads,
                         const std::vector<SamRec*>& acceptor_reads,
                         const std::vector<std::pair<SamRec*, SamRec*>>& doner_pairs,
                         const std::vector<std::pair<SamRec*, SamRec*>>& acceptor_pairs,
                         const std::vector<SamRec>& single);
  // Splice ways, exons, graph and paths of both sides; the search on each
  // side starts at the exon next to the fusion point.
  void generate_fusion_struct(const std::vector<SamRec>& m_fusion_encompassing_reads);
  // Empties the splice ways, exons, paths, recorded reads and encompassing
  // read indexes.
  void clear_splice_ways();

 private:
  void count_anchor(uint64_t doner_anchor, uint64_t acceptor_anchor);
  void record_fusion_read(const SamRec& read, bool keep_sequence);
  void count_anchor_sides(uint64_t doner_anchor, uint64_t acceptor_anchor);
  void count_read(uint64_t alignment_count, const std::string& mate_chrom, int32_t mate_dist);
  uint64_t spliceways2exons(char side_strand, const std::vector<SpliceWayTrue>& splice_ways,
                            ExonList& exons) const;
  void add_doner_side_pair(const SamRec& mate, const SamRec& read);
  void add_acceptor_side_pair(const SamRec& read, const SamRec& mate);
  void add_single(const SamRec& read);
  void search_paths(const ExonList& exons, const std::vector<SpliceWayTrue>& splice_ways,
                    char graph_strand, bool from_last, ExonPaths& paths);
};
