// Fusion: one fusion candidate, a donor and an acceptor breakpoint, read
// from a line of the native fusion junction layout or of a fusion caller's
// list (Arriba fusions.tsv, STAR-Fusion predictions).
//
// Chromosome names carry a "chr" prefix: kept as written in the native
// chromosome-pair column, put in front of a name written without it. The
// donor position is the last base of the 5' partner and the acceptor
// position the first base of the 3' partner, 1-based, taken from the line
// unchanged. The gene-name sets hold each name once, in byte-wise order;
// the name "-" stands for no gene on that side. `line` is the whole input
// line without its line feed.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class Fusion {
 public:
  std::string donor_chrom;
  std::string acceptor_chrom;
  uint64_t donor_pos = 0;
  uint64_t acceptor_pos = 0;
  char donor_strand = 0;
  char acceptor_strand = 0;
  std::set<std::string> donor_genes;
  std::set<std::string> acceptor_genes;
  std::string line;
  // A candidate from a caller's list: the caller's fusion name (Arriba's
  // gene1--gene2, STAR-Fusion's FusionName), '@' and its line number; empty
  // in the native layout.
  std::string name;
  uint64_t line_number = 0;  // 1-based line of the junction file; 0 when not read from one
  // A side of several gene names from an Arriba list: names the annotation
  // does not hold are dropped before the side is resolved
  // (drop_unannotated_names).
  bool drop_unknown_names = false;

  Fusion() = default;
  // Fills every field from one fusion junction line; fields the line does
  // not give keep their defaults.
  explicit Fusion(std::string text);

  // The same as the constructor, on an existing record (every field is
  // reset first). Returns false when the line has too few columns for its
  // layout, a position that is not a number, a chromosome pair that cannot
  // be split or a strand pair that is not two of '+' and '-'; `why`, when
  // given, then says which. A pair without "chr" at index 4 or later that
  // holds no "chr" at all ("1-2", "X-MT") is split at its first '-' and each
  // name gets "chr" in front.
  [[nodiscard]] bool parse(std::string text, std::string* why = nullptr);
};
