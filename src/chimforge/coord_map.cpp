// Step 8: the index from genome positions to the parts of the fusion genes.
#include <algorithm>

#include "coord_map.h"

void gene2genome_coordinate(const std::map<std::string, FusionGene>& fusion_genes,
                            std::map<std::string, std::vector<GeneGenomeLoc>>& coord_map) {
  for (const auto& entry : fusion_genes) {
    const FusionGene& fg = entry.second;
    const Gene* d = fg.donor_gene;
    const Gene* a = fg.acceptor_gene;
    coord_map[d->chrom].push_back(GeneGenomeLoc{d->chrom, fg.donor_genome_start, fg.donor_genome_end, true, d, &fg});
    coord_map[a->chrom].push_back(
        GeneGenomeLoc{a->chrom, fg.acceptor_genome_start, fg.acceptor_genome_end, false, a, &fg});
  }
  // Stable, so that entries with equal spans keep fusion-gene name order,
  // donor before acceptor.
  for (auto& entry : coord_map) std::stable_sort(entry.second.begin(), entry.second.end(), comp_genome_loc);
}

bool comp_genome_loc(const GeneGenomeLoc& a, const GeneGenomeLoc& b) {
  if (a.start != b.start) return a.start < b.start;
  return a.end < b.end;
}

bool comp_genome_loc2(const GeneGenomeLoc& a, const GeneGenomeLoc& b) { return a.start < b.start; }
