// Genes and fusion genes for the step tests, with only the fields the steps
// read set.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "FusionGene.h"
#include "Gene.h"

namespace testgenes {

// The gene `name` on chrom:start-end in `genes`; its strand is left unset.
// The map's nodes never move, so the pointer stays valid while genes are
// added.
inline Gene* add_gene(std::map<std::string, Gene>& genes, const std::string& name, const std::string& chrom,
                      uint64_t start, uint64_t end) {
  Gene& g = genes[name];
  g.name = name;
  g.chrom = chrom;
  g.start = start;
  g.end = end;
  return &g;
}

// A gene table.
struct Genes {
  std::map<std::string, Gene> genes;

  Gene* add(const std::string& name, const std::string& chrom, uint64_t start, uint64_t end) {
    return add_gene(genes, name, chrom, start, end);
  }
};

// The fusion gene of donor `d` (strand `ds`) and acceptor `a` (strand `as`)
// with the given extends, its positions derived from them.
inline FusionGene fusion_gene(const std::string& name, const Gene* d, char ds, const Gene* a, char as,
                              uint64_t donor_left_extend = 0, uint64_t donor_right_extend = 0,
                              uint64_t acceptor_left_extend = 0, uint64_t acceptor_right_extend = 0) {
  FusionGene fg;
  fg.name = name;
  fg.donor_gene = d;
  fg.acceptor_gene = a;
  fg.donor_strand = ds;
  fg.acceptor_strand = as;
  fg.donor_left_extend = donor_left_extend;
  fg.donor_right_extend = donor_right_extend;
  fg.acceptor_left_extend = acceptor_left_extend;
  fg.acceptor_right_extend = acceptor_right_extend;
  fg.derive_positions();
  return fg;
}

}  // namespace testgenes
