// Step 4: the fusion genes of the fusion candidates, and what became of
// each candidate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Fusion.h"
#include "FusionGene.h"
#include "Gene.h"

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
