// Steps 5 to 7: the products of the fusion genes (their sequences, their
// annotation and their profile).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Fusion.h"
#include "FusionGene.h"
#include "fusion_genes.h"

// Step 5: writes every fusion gene, in name order, to the FASTA file
// `out_path`: ">NAME", then the donor window followed by the acceptor window
// in lines of 50 bases. A '-' part is the reverse complement of its window,
// taken two positions lower. Each chromosome is read from `chromdir`/NAME.fa
// once, when a fusion gene first needs it; a name that is empty or holds '/'
// is never joined into a path and reads as a file that cannot be opened.
// Only the windows its fusion genes take are kept when they are shorter in
// all than the chromosome, and whatever is kept goes after the last fusion
// gene that needs it. A part that ends past its chromosome, or whose window
// would begin before position 0, is reported on standard error and its
// fusion gene left out; when `left_out` is given it receives what was left
// out and why. `on_written`, when given, is called with every fusion gene
// written and its sequence.
struct LeftOut {
  // Each fusion gene left out with the reason (`fate` and `detail`; a part
  // on a chromosome whose file could not be opened gives
  // chromosome_file_missing with the path).
  std::map<std::string, CandidateStatus> fusion_genes;
  // Every chromosome file (or genome sequence, as FASTA:NAME) that was
  // needed and not found.
  std::set<std::string> missing_files;
};
void fusiongene2chromseq(const std::map<std::string, FusionGene>& fusion_genes, std::string chromdir,
                         const char* out_path, LeftOut* left_out = nullptr,
                         const std::function<void(const FusionGene&, const std::string&)>* on_written = nullptr);

// Removes the fusion genes that the sequence step left out from
// `fusion_genes` and `seq_lengths`, so that no later step writes anything
// for them, and gives every fusion filed under one the reason in `status`
// (indexed like `fusions`). When fusion genes existed, none is left and a
// chromosome file could not be opened, prints one line on standard error
// naming the files that were not found and ends the run with status 1
// (throws textio::RunAbort).
void drop_fusion_genes_without_sequence(const LeftOut& left_out,
                                        const std::vector<Fusion>& fusions,
                                        std::map<std::string, FusionGene>& fusion_genes,
                                        std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                                        std::vector<CandidateStatus>& status);

// Step 6: writes every exon of both genes of every fusion gene to
// `out_path` in the annotation layout, placed on the fusion gene. A part
// strand other than '+' or '-' prints "strand?" on standard error and ends
// the run with status 1 (throws textio::RunAbort).
void gene2fusiongene(const std::map<std::string, FusionGene>& fusion_genes, const char* out_path);

// Step 7: writes the profile `out_path`: for every fusion gene its name,
// then for each of its fusions the input line and a line "NAME\tDONOR\tACCEPTOR\t++"
// with both breakpoints in fusion-gene positions, then an empty line. A
// part strand other than '+' or '-' ends the run as in gene2fusiongene.
void fusiongene2profile(const std::map<std::string, FusionGene>& fusion_genes, const char* out_path);

// Places the genome position `pos` of one part on the fusion gene:
// fusion_start + pos - genome_start on '+', fusion_start + genome_end - pos
// on '-' (wrapping 64-bit arithmetic). Any other strand prints "strand?" on
// standard error and ends the run with status 1.
uint64_t map_to_fusion_gene(char strand, uint64_t fusion_start, uint64_t genome_start, uint64_t genome_end,
                            uint64_t pos);
