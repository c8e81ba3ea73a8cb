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
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Gene;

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

// The columns of a fusion caller's list, found by name in its header line.
struct CallerColumns {
  enum class Caller { arriba, star_fusion } caller = Caller::arriba;
  // Arriba: gene1, gene2, strand1(gene/fusion), strand2(gene/fusion),
  // breakpoint1, breakpoint2, site1, site2. STAR-Fusion: #FusionName,
  // LeftGene, LeftBreakpoint, RightGene, RightBreakpoint.
  std::vector<size_t> index;
  size_t needed = 0;  // columns a row must have: the largest index + 1
};

// Reads a header line of a caller's list: true, with `cols` filled, when its
// first column is "#gene1" (Arriba) or "#FusionName" (STAR-Fusion) and it
// names every column used. False with `why` empty for any other line, and
// with `why` naming the missing column for such a header without it.
[[nodiscard]] bool parse_caller_header(std::string_view header, CallerColumns& cols, std::string& why);

// Reads one row of a caller's list into `f` (reset first). False, with
// `why` saying what is wrong, when the row lacks a column, a breakpoint is
// not chrom:pos (Arriba) or chrom:pos:strand (STAR-Fusion), or a side has
// no strand.
[[nodiscard]] bool parse_caller_row(std::string text, const CallerColumns& cols, uint64_t line_number, Fusion& f,
                                    std::string& why);

// Step 1: reads the fusion junction file `fusionjunc` and appends one Fusion
// per accepted line to `fusions`, in file order. The file is a caller's list
// when its first line is such a header, else it is in the native layout;
// plain or compressed either way. A line that cannot be read is skipped
// with a message (the first ten of a file, then their count). A file that
// cannot be opened prints "can't open file PATH" on standard output and
// ends the run with status 1 (throws textio::RunAbort); so does a caller's
// header that lacks a column, after a message naming it.
void read_fusion(const char* fusionjunc, std::vector<Fusion>& fusions);

// Between the gene assembly and the assignment of the fusions to genes: on
// every side marked drop_unknown_names, drops the names that `genes` does
// not hold. A candidate with a side left without a name is removed from
// `fusions`, with a message naming `fusionjunc` and its line. Runs before
// anything points into `fusions`.
void drop_unannotated_names(std::vector<Fusion>& fusions, const std::map<std::string, Gene>& genes,
                            const char* fusionjunc);
