// Fusion: one fusion junction line, a donor and an acceptor breakpoint.
//
// Chromosome names keep their "chr" prefix as written in the chromosome-pair
// column; positions are taken from the line unchanged. The gene-name sets
// hold each name once, in byte-wise order; the name "-" stands for no gene
// on that side. `line` is the whole input line without its line feed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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
  uint64_t line_number = 0;  // 1-based line of the junction file; 0 when not read from one

  Fusion() = default;
  // Fills every field from one fusion junction line; fields the line does
  // not give keep their defaults.
  explicit Fusion(std::string text);

  // The same as the constructor, on an existing record (every field is
  // reset first). Returns false when the line has too few columns for its
  // layout, a position that is not a number, or a chromosome pair without
  // "chr" at index 4 or later; `why`, when given, then says which.
  [[nodiscard]] bool parse(std::string text, std::string* why = nullptr);
};

// Step 1: reads the fusion junction file `fusionjunc` and appends one Fusion
// per accepted line to `fusions`, in file order. A file that cannot be opened
// prints "can't open file PATH" on standard output and ends the run with
// status 1 (throws textio::RunAbort).
void read_fusion(const char* fusionjunc, std::vector<Fusion>& fusions);
