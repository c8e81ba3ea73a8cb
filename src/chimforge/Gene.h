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

// Strict order of genes: smaller start first, then smaller end.
inline bool comp_gene(const Gene* a, const Gene* b) {
  if (a->start != b->start) return a->start < b->start;
  return a->end < b->end;
}
