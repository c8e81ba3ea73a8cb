// Step 1: the fusion candidates of a fusion junction file, in the native
// layout or a fusion caller's list; and the names of several-gene sides
// that the annotation lacks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Fusion.h"

class Gene;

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
