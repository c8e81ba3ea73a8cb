// Step 8: the genome places of the fusion-gene parts, by chromosome.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FusionGene.h"
#include "GeneGenomeLoc.h"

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
