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
#include <map>
#include <string>
#include <vector>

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

// Step 8: files the donor and the acceptor part of every fusion gene (in
// name order, donor first) under their chromosomes in `coord_map`, then
// sorts each list by comp_genome_loc. Entries with equal start and end keep
// the order in which they were filed.
void gene2genome_coordinate(const std::map<std::string, FusionGene>& fusion_genes,
                            std::map<std::string, std::vector<GeneGenomeLoc>>& coord_map);

// Order of every coord_map list: smaller start first, then smaller end.
bool comp_genome_loc(const GeneGenomeLoc& a, const GeneGenomeLoc& b);

// Order by start alone, for a bisection that finds the first entry whose
// start is not below a given position.
bool comp_genome_loc2(const GeneGenomeLoc& a, const GeneGenomeLoc& b);
