// Transcript and Gene: the exons of the annotation grouped by transcript
// identifier and by gene name.
//
// Transcript: `start`/`end` are the smallest exon start and the largest exon
// end (1-based, closed); `chrom` and `strand` come from its first exon in
// annotation-file order; `exons` keeps annotation-file order.
//
// Gene: `transcripts` in ascending `id` order; `chrom` and `strand` come from
// the first of them. `start`/`end` are the gene's span widened by the
// extension length on both sides: start = smallest transcript start minus
// the extension, or 1 when the extension is not smaller than that start;
// end = largest transcript end plus the extension.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Exon.h"

class Transcript {
 public:
  std::string id;
  std::string chrom;
  uint64_t start = 0;
  uint64_t end = 0;
  char strand = 0;
  std::vector<Exon> exons;
};

class Gene {
 public:
  std::string name;
  std::string chrom;
  uint64_t start = 0;
  uint64_t end = 0;
  char strand = 0;
  std::vector<Transcript> transcripts;
};

// Step 3: groups `exons` by gene name and transcript identifier and fills
// `genes` (one Gene per gene name whose exons carry exactly one gene_id) and
// `genes_by_chrom` (pointers into `genes`, each list sorted by comp_gene).
// The lines of every other gene name go to `output_gene_file` + ".same_name".
// Prints "max_gene:NAME" and "max_gene_len:N" and returns the longest
// widened span (end minus start).
uint64_t exon2gene(const std::vector<Exon>& exons, std::map<std::string, Gene>& genes, uint64_t extend_length,
                   std::string output_gene_file, std::map<std::string, std::vector<Gene*>>& genes_by_chrom);

// True when the exons of one gene name, grouped by transcript identifier,
// carry a number of distinct gene_id values other than one.
bool check_same_gene_name(const std::map<std::string, std::vector<Exon>>& transcripts);

// Strict order of genes: smaller start first, then smaller end.
bool comp_gene(const Gene* a, const Gene* b);
