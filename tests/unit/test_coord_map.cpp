// The coordinate map: one entry per part of every fusion gene, filed by
// chromosome and ordered by start, then end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "coord_map.h"
#include "test_genes.h"

namespace {

struct Fixture {
  testgenes::Genes table;
  std::map<std::string, FusionGene> fusion_genes;

  Gene* gene(const std::string& name, const std::string& chrom, uint64_t start, uint64_t end) {
    return table.add(name, chrom, start, end);
  }
  // A '+'/'-' fusion gene, its donor widened left by `dle` and its acceptor
  // right by `are`.
  void fuse(const std::string& name, const Gene* d, const Gene* a, uint64_t dle = 0, uint64_t are = 0) {
    fusion_genes[name] = testgenes::fusion_gene(name, d, '+', a, '-', dle, 0, 0, are);
  }
};

// One entry as "FUSIONGENE:donor|acceptor:START-END".
std::string describe(const GeneGenomeLoc& e) {
  return e.fusion_gene->name + (e.is_donor ? ":donor:" : ":acceptor:") + std::to_string(e.start) + "-" +
         std::to_string(e.end);
}

}  // namespace

TEST(Gene2genomeCoordinate, PartsFiledByChromosomeInStartThenEndOrder) {
  Fixture f;
  Gene* a = f.gene("A", "chr1", 1000, 2000);
  Gene* b = f.gene("B", "chr1", 500, 900);
  Gene* c = f.gene("C", "chr2", 300, 400);
  Gene* d = f.gene("D", "chr1", 1000, 1500);
  f.fuse("A~B", a, b);           // intrachromosomal: both parts on chr1
  f.fuse("A~C", a, c);           // shares A with A~B: an equal donor entry
  f.fuse("A~A", a, a);           // two equal entries of one fusion gene
  f.fuse("D~C", d, c, 0, 50);    // D starts with A but ends earlier; C widened to 450
  f.fuse("0~B~0~0~C~0", b, c);   // a name that sorts first
  f.fuse("700~C~0~0~A~0", c, a, 700);  // C part starts at 300 - 700, wrapped: sorts last

  std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  gene2genome_coordinate(f.fusion_genes, coord_map);

  ASSERT_EQ(coord_map.size(), 2u);
  std::vector<std::string> chr1, chr2;
  for (const auto& e : coord_map.at("chr1")) chr1.push_back(describe(e));
  for (const auto& e : coord_map.at("chr2")) chr2.push_back(describe(e));
  EXPECT_EQ(chr1, (std::vector<std::string>{
                      "0~B~0~0~C~0:donor:500-900",
                      "A~B:acceptor:500-900",
                      "D~C:donor:1000-1500",         // equal start, smaller end first
                      // Equal spans keep the order of filing: fusion
                      // gene name order, donor before acceptor.
                      "700~C~0~0~A~0:acceptor:1000-2000",
                      "A~A:donor:1000-2000",
                      "A~A:acceptor:1000-2000",
                      "A~B:donor:1000-2000",
                      "A~C:donor:1000-2000",
                  }));
  EXPECT_EQ(chr2, (std::vector<std::string>{
                      "0~B~0~0~C~0:acceptor:300-400",
                      "A~C:acceptor:300-400",
                      "D~C:acceptor:300-450",
                      "700~C~0~0~A~0:donor:18446744073709551216-400",
                  }));

  // Every fusion gene has exactly its two entries, pointing at its genes
  // and at the fusion gene itself.
  std::map<const FusionGene*, int> seen;
  for (const auto& kv : coord_map) {
    for (const GeneGenomeLoc& e : kv.second) {
      ++seen[e.fusion_gene];
      EXPECT_EQ(e.chrom, kv.first);
      EXPECT_EQ(e.gene, e.is_donor ? e.fusion_gene->donor_gene : e.fusion_gene->acceptor_gene);
      EXPECT_EQ(e.gene->chrom, kv.first);
      EXPECT_EQ(e.fusion_gene, &f.fusion_genes.at(e.fusion_gene->name));
    }
  }
  EXPECT_EQ(seen.size(), f.fusion_genes.size());
  for (const auto& kv : seen) EXPECT_EQ(kv.second, 2) << kv.first->name;
}

TEST(Gene2genomeCoordinate, NoFusionGenesNoEntries) {
  std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  gene2genome_coordinate({}, coord_map);
  EXPECT_TRUE(coord_map.empty());
}

TEST(CompGenomeLoc, OrdersAndSearches) {
  auto loc = [](uint64_t start, uint64_t end) {
    GeneGenomeLoc l;
    l.start = start;
    l.end = end;
    return l;
  };
  struct Case {
    uint64_t as, ae, bs, be;
    bool by_span, by_start;
  } cases[] = {
      {10, 50, 20, 30, true, true},  {20, 30, 10, 50, false, false}, {10, 30, 10, 50, true, false},
      {10, 50, 10, 30, false, false}, {10, 30, 10, 30, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comp_genome_loc(loc(c.as, c.ae), loc(c.bs, c.be)), c.by_span) << c.as << " " << c.ae;
    EXPECT_EQ(comp_genome_loc2(loc(c.as, c.ae), loc(c.bs, c.be)), c.by_start) << c.as << " " << c.ae;
  }
  // comp_genome_loc2 finds the first entry whose start is not below a position.
  std::vector<GeneGenomeLoc> list{loc(5, 9), loc(10, 20), loc(10, 40), loc(30, 35)};
  auto first_at = [&](uint64_t pos) {
    return std::lower_bound(list.begin(), list.end(), loc(pos, pos), comp_genome_loc2) - list.begin();
  };
  EXPECT_EQ(first_at(1), 0);
  EXPECT_EQ(first_at(10), 1);
  EXPECT_EQ(first_at(11), 3);
  EXPECT_EQ(first_at(31), 4);
}
