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
#include <string>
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
