// GeneGenomeLoc: one part (donor or acceptor) of one fusion gene with its
// place in the genome.
//
// `chrom` is the chromosome of the part's gene and the coord_map key the
// entry is filed under; [`start`, `end`] is the part's genome span, 1-based
// and closed, extends included (the fusion gene's donor_genome_start/_end or
// acceptor_genome_start/_end). The part's fusion-gene positions and strand
// are reached through `fusion_gene` and `is_donor`. `gene` and
// `fusion_gene` point into the driver's `genes` and `fusion_genes`, whose
// elements never move while the entry is in use.
#pragma once

#include <cstdint>
#include <string>

#include "FusionGene.h"
#include "Gene.h"

class GeneGenomeLoc {
 public:
  std::string chrom;
  uint64_t start = 0;
  uint64_t end = 0;
  bool is_donor = false;
  const Gene* gene = nullptr;
  const FusionGene* fusion_gene = nullptr;
};
