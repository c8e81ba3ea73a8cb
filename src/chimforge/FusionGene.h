// FusionGene: one synthetic reference sequence made of the span of a donor
// gene followed by the span of an acceptor gene.
//
// Fusion-gene positions are 0-based and closed: the donor part runs from
// `donor_fusion_start` (always 0) to `donor_fusion_end`, the acceptor part
// from `acceptor_fusion_start` (= donor_fusion_end + 1) to
// `acceptor_fusion_end`, whatever the strands. Genome positions are those of
// the annotation (1-based, closed) on the chromosome of the part's gene.
//
// Each part is its gene's widened span, widened further by its two extends:
//   donor_genome_start = donor_gene->start - donor_left_extend
//   donor_genome_end   = donor_gene->end + donor_right_extend
//   donor_fusion_end   = donor_gene->end + donor_left_extend + donor_right_extend - donor_gene->start
//   acceptor_fusion_end = acceptor_fusion_start + acceptor_gene->end + acceptor_left_extend
//                         + acceptor_right_extend - acceptor_gene->start
// (the acceptor genome span likewise), all in wrapping 64-bit arithmetic. An
// extend is non-zero only for an intergenic end; it is worked out in 32-bit
// signed arithmetic and stored sign-extended, so a negative one is a huge
// value whose sums wrap and shorten the part.
//
// The strands are those of the first fusion filed here; they decide only how
// sequences, annotation and profile are written. `donor_gene`,
// `acceptor_gene` and `fusions` point into the driver's `genes` and
// `fusions`, which outlive every FusionGene.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Fusion.h"
#include "Gene.h"

class FusionGene {
 public:
  const Gene* donor_gene = nullptr;
  const Gene* acceptor_gene = nullptr;
  std::vector<const Fusion*> fusions;  // in input order
  char donor_strand = 0;
  char acceptor_strand = 0;
  uint64_t donor_left_extend = 0;
  uint64_t donor_right_extend = 0;
  uint64_t acceptor_left_extend = 0;
  uint64_t acceptor_right_extend = 0;
  uint64_t donor_fusion_start = 0;
  uint64_t donor_fusion_end = 0;
  uint64_t acceptor_fusion_start = 0;
  uint64_t acceptor_fusion_end = 0;
  uint64_t donor_genome_start = 0;
  uint64_t donor_genome_end = 0;
  uint64_t acceptor_genome_start = 0;
  uint64_t acceptor_genome_end = 0;
  std::string name;  // its key in fusion_genes

  // Sets the fusion-gene and genome positions from the two genes and the
  // four extends (the formulas above). Both genes must be set.
  void derive_positions() {
    const Gene& d = *donor_gene;
    const Gene& a = *acceptor_gene;
    donor_genome_start = d.start - donor_left_extend;
    donor_genome_end = d.end + donor_right_extend;
    acceptor_genome_start = a.start - acceptor_left_extend;
    acceptor_genome_end = a.end + acceptor_right_extend;
    donor_fusion_start = 0;
    donor_fusion_end = d.end + donor_left_extend + donor_right_extend - d.start;
    acceptor_fusion_start = donor_fusion_end + 1;
    acceptor_fusion_end = acceptor_fusion_start + a.end + acceptor_left_extend + acceptor_right_extend - a.start;
  }
};

// What became of one fusion junction line: `ok` when it is filed under a
// fusion gene that the sequence step wrote, else why it has none.
enum class CandidateFate {
  ok,
  gene_not_found,                   // `detail`: the name (a side's names, comma-separated, when none has a span)
  no_gene_near_intergenic_end,      // an intergenic end on a chromosome without genes
  strands_differ,                   // `other`: the line whose fusion gene it would share
  breakpoint_outside_gene,          // `detail`: "donor" or "acceptor"
  window_past_chromosome_end,       // `detail`: the chromosome
  window_before_chromosome_start,   // `detail`: the chromosome
  chromosome_file_missing,          // `detail`: the path that could not be opened
};

class CandidateStatus {
 public:
  CandidateFate fate = CandidateFate::ok;
  std::string detail;
  const Fusion* other = nullptr;
  std::string fusion_gene;  // the fusion gene it is filed under or would share; empty when none was formed

  // The text of the evidence table's status column: "ok", "gene not found:
  // NAME", "no gene near the intergenic end", "strands differ from line N",
  // "breakpoint outside its gene", "window past the chromosome end",
  // "window before the chromosome start" or "chromosome file missing: PATH".
  std::string text() const;
};

// ---- Step 4: fusion genes from fusion junctions -----------------------------

// Files every fusion of `fusions` under the fusion gene of its donor and
// acceptor gene, creating the fusion gene (and its (name, length) entry in
// `seq_lengths`) when it is new. A side naming several genes takes the
// longest of them (the first in byte order on a tie); a side naming "-" takes
// the nearest gene on its chromosome and widens that gene's part to reach the
// breakpoint plus `extend_length`. A fusion whose gene cannot be found is
// dropped silently. A name of a several-gene side that is not in `genes`
// prints "can't find multiple gene:NAME" on standard error and ends the run
// with status 1 (throws textio::RunAbort).
//
// Two fusions are never merged into a fusion gene that misplaces one of
// them, and each skip prints one line on standard error naming the line:
// - a breakpoint outside the genome span of its part (the gene's widened
//   span; for an intergenic end also the extend that reaches it);
// - a fusion whose strands differ from those of the fusion gene it would
//   share (the strands of the first fusion filed there).
// When `status` is given it receives one entry per fusion, in the order of
// `fusions`: ok, or why the fusion was dropped.
void locate_corresponding_gene(const std::vector<Fusion>& fusions, const std::map<std::string, Gene>& genes,
                               std::map<std::string, FusionGene>& fusion_genes,
                               std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                               const std::map<std::string, std::vector<Gene*>>& genes_by_chrom,
                               uint64_t extend_length, std::vector<CandidateStatus>* status = nullptr);

// Returns the gene of `chrom` nearest to `pos`, or null when the chromosome
// has no gene, and sets `direction` to -1 when that gene lies before `pos`
// and to +1 when it starts at or after `pos`. Distances are pos - end of the
// gene before and start - pos of the gene after (unsigned, so a position
// inside the gene before counts as infinitely far from it); a tie goes to
// the gene after. `strand` takes no part in the search.
Gene* find_closest_gene(const std::string& chrom, uint64_t pos, char strand,
                        const std::map<std::string, std::vector<Gene*>>& genes_by_chrom, int& direction);

// ---- Steps 5 to 7: the products of the fusion genes -------------------------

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
