// Step 3, gene assembly: the exons of the annotation grouped into
// transcripts and genes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Exon.h"
#include "Gene.h"

// Groups `exons` by gene name and transcript identifier and fills `genes`
// (one Gene per gene name whose exons carry exactly one gene_id) and
// `genes_by_chrom` (pointers into `genes`, each list sorted by comp_gene).
// The records of `exons` are moved, not copied, into one sequence that the
// transcripts share, and `exons` is left empty. The lines of every other gene name go to
// `output_gene_file` + ".same_name". Prints "max_gene:NAME" and
// "max_gene_len:N" and returns the longest widened span (end minus start).
uint64_t exon2gene(std::vector<Exon>&& exons, std::map<std::string, Gene>& genes, uint64_t extend_length,
                   std::string output_gene_file, std::map<std::string, std::vector<Gene*>>& genes_by_chrom);
