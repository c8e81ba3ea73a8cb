// Assigning fusions to genes: nearest-gene search, extends and keys of
// intergenic ends, several-name sides, shared fusion genes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fusion_genes.h"
#include "io/OutFile.h"
#include "test_genes.h"

namespace {

// A gene table with its by-chromosome index, as step 3 leaves them.
struct Catalogue : testgenes::Genes {
  std::map<std::string, std::vector<Gene*>> by_chrom;

  void add(const std::string& name, const std::string& chrom, uint64_t start, uint64_t end) {
    Genes::add(name, chrom, start, end)->strand = '+';
  }
  // Call after the last add(): map nodes never move, so the pointers hold.
  void index() {
    by_chrom.clear();
    for (auto& kv : genes) by_chrom[kv.second.chrom].push_back(&kv.second);
    for (auto& kv : by_chrom) std::sort(kv.second.begin(), kv.second.end(), comp_gene);
  }
};

Fusion make_fusion(std::set<std::string> donor, const std::string& dchrom, uint64_t dpos,
                   std::set<std::string> acceptor, const std::string& achrom, uint64_t apos, char ds = '+',
                   char as = '+', const std::string& line = "line") {
  Fusion f;
  f.donor_genes = std::move(donor);
  f.acceptor_genes = std::move(acceptor);
  f.donor_chrom = dchrom;
  f.acceptor_chrom = achrom;
  f.donor_pos = dpos;
  f.acceptor_pos = apos;
  f.donor_strand = ds;
  f.acceptor_strand = as;
  f.line = line;
  return f;
}

struct Result {
  std::map<std::string, FusionGene> fusion_genes;
  std::vector<std::pair<std::string, uint64_t>> seq_lengths;
};

void locate(const std::vector<Fusion>& fusions, const Catalogue& cat, uint64_t extend, Result& r) {
  locate_corresponding_gene(fusions, cat.genes, r.fusion_genes, r.seq_lengths, cat.by_chrom, extend);
}

constexpr uint64_t kTwo64Minus(uint64_t v) { return ~uint64_t{0} - v + 1; }

}  // namespace

TEST(FindClosestGene, PicksTheNearerNeighbourWithTiesAfter) {
  Catalogue cat;
  cat.add("A", "chr1", 1000, 2000);
  cat.add("B", "chr1", 5000, 6000);
  cat.add("C", "chr1", 9000, 9500);
  cat.index();
  struct Case {
    uint64_t pos;
    const char* gene;
    int direction;
  } cases[] = {
      {500, "A", 1},     // before the first gene
      {1000, "A", 1},    // at the first gene's start
      {2500, "A", -1},   // 500 after A, 2500 before B
      {3499, "A", -1},   // 1499 against 1501
      {3500, "B", 1},    // halfway: the gene after wins
      {5000, "B", 1},    // at a start: that gene, from after
      {5500, "C", 1},    // inside B: pos - B.end wraps, so C is nearer
      {9200, "C", -1},   // inside the last gene
      {20000, "C", -1},  // after the last gene
  };
  for (const auto& c : cases) {
    int direction = 0;
    Gene* g = find_closest_gene("chr1", c.pos, '-', cat.by_chrom, direction);
    ASSERT_NE(g, nullptr) << c.pos;
    EXPECT_EQ(g->name, c.gene) << c.pos;
    EXPECT_EQ(direction, c.direction) << c.pos;
  }
}

TEST(FindClosestGene, NoGeneOnTheChromosome) {
  Catalogue cat;
  cat.add("A", "chr1", 1000, 2000);
  cat.index();
  cat.by_chrom["chr2"];  // a chromosome whose list is empty
  int direction = 7;
  EXPECT_EQ(find_closest_gene("chr2", 10, '+', cat.by_chrom, direction), nullptr);
  EXPECT_EQ(find_closest_gene("chr3", 10, '+', cat.by_chrom, direction), nullptr);
}

// One named donor gene and one intergenic end: the extends, the key and the
// part positions that follow from them (extend_length 100).
TEST(LocateCorrespondingGene, IntergenicEndsGiveExtendsAndKeys) {
  Catalogue cat;
  cat.add("G1", "chr1", 1000, 2000);
  cat.add("X", "chr2", 1000, 2000);
  cat.add("Y", "chr2", 5000, 6000);
  cat.add("Z", "chr3", (uint64_t{1} << 32) + 1000, (uint64_t{1} << 32) + 2000);
  cat.add("W", "chr4", 3000000000u, 3000000500u);
  cat.index();
  struct Case {
    const char* what;
    const char* chrom;
    uint64_t pos;
    const char* key;
    uint64_t left, right;       // acceptor extends
    uint64_t genome_start, genome_end;
    uint64_t length;            // seq_lengths entry
  } cases[] = {
      {"before the first gene", "chr2", 400, "0~G1~0~700~X~0", 700, 0, 300, 2000, 1001 + 1701},
      {"between, nearer the left", "chr2", 2500, "0~G1~0~0~X~600", 0, 600, 1000, 2600, 1001 + 1601},
      {"halfway", "chr2", 3500, "0~G1~0~1600~Y~0", 1600, 0, 3400, 6000, 1001 + 2601},
      {"after the last gene", "chr2", 7000, "0~G1~0~0~Y~1100", 0, 1100, 5000, 7100, 1001 + 2101},
      // pos + E - end = -400: stored sign-extended, the part is shortened.
      {"inside the last gene", "chr2", 5500, "0~G1~0~0~Y~18446744073709551216", 0, kTwo64Minus(400), 5000, 5600,
       1001 + 601},
      // Only the low 32 bits of the gene start take part: 1000 + 100 - 400,
      // a part from 2^32 + 300 that does not hold the breakpoint: skipped.
      {"start beyond 32 bits", "chr3", 400, nullptr, 700, 0, (uint64_t{1} << 32) + 300, (uint64_t{1} << 32) + 2000,
       0},
      // 3000000000 + 100 - 100 does not fit a signed 32-bit value: it wraps
      // to -1294967296 and is stored sign-extended; the part's start wraps
      // to 3000000000 + 1294967296, past its end (the sequence step refuses
      // that window).
      {"extend past 2^31", "chr4", 100, "0~G1~0~18446744072414584320~W~0", kTwo64Minus(1294967296), 0,
       uint64_t{1} << 32, 3000000500u, 1001 + 501 + kTwo64Minus(1294967296)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Fusion> fusions{make_fusion({"G1"}, "chr1", 1500, {"-"}, c.chrom, c.pos)};
    Result r;
    testing::internal::CaptureStderr();
    locate(fusions, cat, 100, r);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.key == nullptr) {
      EXPECT_TRUE(r.fusion_genes.empty());
      EXPECT_TRUE(r.seq_lengths.empty());
      EXPECT_NE(err.find("acceptor breakpoint " + std::string(c.chrom) + ":" + std::to_string(c.pos) +
                         " lies outside the window of "),
                std::string::npos)
          << err;
      EXPECT_NE(err.find(":" + std::to_string(c.genome_start) + "-" + std::to_string(c.genome_end) + ")"),
                std::string::npos)
          << err;
      continue;
    }
    EXPECT_EQ(err, "");
    ASSERT_EQ(r.fusion_genes.size(), 1u);
    const FusionGene& fg = r.fusion_genes.begin()->second;
    EXPECT_EQ(r.fusion_genes.begin()->first, c.key);
    EXPECT_EQ(fg.name, c.key);
    EXPECT_EQ(fg.donor_left_extend, 0u);
    EXPECT_EQ(fg.donor_right_extend, 0u);
    EXPECT_EQ(fg.acceptor_left_extend, c.left);
    EXPECT_EQ(fg.acceptor_right_extend, c.right);
    EXPECT_EQ(fg.acceptor_genome_start, c.genome_start);
    EXPECT_EQ(fg.acceptor_genome_end, c.genome_end);
    EXPECT_EQ(fg.donor_fusion_end, 1000u);
    EXPECT_EQ(fg.acceptor_fusion_start, 1001u);
    ASSERT_EQ(r.seq_lengths.size(), 1u);
    EXPECT_EQ(r.seq_lengths[0].first, c.key);
    EXPECT_EQ(r.seq_lengths[0].second, c.length);
    EXPECT_EQ(fg.acceptor_fusion_end + 1, c.length);
  }
}

TEST(LocateCorrespondingGene, IntergenicDonorComesFirstInTheKey) {
  Catalogue cat;
  cat.add("G1", "chr1", 1000, 2000);
  cat.add("X", "chr2", 1000, 2000);
  cat.index();
  std::vector<Fusion> fusions{make_fusion({"-"}, "chr2", 2300, {"G1"}, "chr1", 1500)};
  Result r;
  locate(fusions, cat, 50, r);
  ASSERT_EQ(r.fusion_genes.size(), 1u);
  const FusionGene& fg = r.fusion_genes.begin()->second;
  EXPECT_EQ(fg.name, "0~X~350~0~G1~0");
  EXPECT_EQ(fg.donor_genome_start, 1000u);
  EXPECT_EQ(fg.donor_genome_end, 2350u);
  EXPECT_EQ(fg.donor_fusion_end, 1350u);
  EXPECT_EQ(fg.acceptor_fusion_start, 1351u);
  EXPECT_EQ(fg.acceptor_fusion_end, 2351u);
}

TEST(LocateCorrespondingGene, PartPositionsWithoutExtends) {
  Catalogue cat;
  cat.add("D", "chr1", 101, 200);
  cat.add("A", "chr7", 501, 700);
  cat.index();
  std::vector<Fusion> fusions{make_fusion({"D"}, "chr1", 150, {"A"}, "chr7", 600, '-', '+')};
  Result r;
  locate(fusions, cat, 100, r);
  ASSERT_EQ(r.fusion_genes.count("D~A"), 1u);
  const FusionGene& fg = r.fusion_genes.at("D~A");
  EXPECT_EQ(fg.donor_gene, &cat.genes.at("D"));
  EXPECT_EQ(fg.acceptor_gene, &cat.genes.at("A"));
  EXPECT_EQ(fg.donor_strand, '-');
  EXPECT_EQ(fg.acceptor_strand, '+');
  EXPECT_EQ(fg.donor_fusion_start, 0u);
  EXPECT_EQ(fg.donor_fusion_end, 99u);
  EXPECT_EQ(fg.acceptor_fusion_start, 100u);
  EXPECT_EQ(fg.acceptor_fusion_end, 299u);
  EXPECT_EQ(fg.donor_genome_start, 101u);
  EXPECT_EQ(fg.donor_genome_end, 200u);
  EXPECT_EQ(fg.acceptor_genome_start, 501u);
  EXPECT_EQ(fg.acceptor_genome_end, 700u);
  ASSERT_EQ(r.seq_lengths.size(), 1u);
  EXPECT_EQ(r.seq_lengths[0], (std::pair<std::string, uint64_t>("D~A", 300)));
}

TEST(LocateCorrespondingGene, SeveralNamesTakeTheLongestGene) {
  Catalogue cat;
  cat.add("P", "chr1", 100, 600);    // span 500
  cat.add("Q", "chr1", 100, 1000);   // span 900
  cat.add("R", "chr1", 200, 1100);   // span 900
  cat.add("Z1", "chr1", 300, 300);   // span 0, at the breakpoint
  cat.add("Z2", "chr1", 700, 700);   // span 0
  cat.add("T", "chr2", 100, 200);
  cat.index();
  struct Case {
    std::set<std::string> donor;
    const char* key;  // nullptr: the fusion is dropped
  } cases[] = {
      {{"P", "Q", "R"}, "Q~T"},  // 900 twice: the first in byte order
      {{"R", "P"}, "R~T"},
      {{"Z1", "P"}, "P~T"},
      {{"Z1", "Z2"}, nullptr},   // only spans of 0: the empty name is no gene
      {{"Z1"}, "Z1~T"},          // a single name is taken as it is
      {{"NOPE"}, nullptr},       // a single unknown name drops the fusion
  };
  for (const auto& c : cases) {
    std::vector<Fusion> fusions{make_fusion(c.donor, "chr1", 300, {"T"}, "chr2", 150)};
    Result r;
    testing::internal::CaptureStderr();
    locate(fusions, cat, 0, r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.key == nullptr) {
      EXPECT_TRUE(r.fusion_genes.empty()) << *c.donor.begin();
      EXPECT_TRUE(r.seq_lengths.empty());
    } else {
      ASSERT_EQ(r.fusion_genes.size(), 1u) << c.key;
      EXPECT_EQ(r.fusion_genes.begin()->first, c.key);
    }
  }
}

TEST(LocateCorrespondingGene, UnknownNameAmongSeveralEndsTheRun) {
  Catalogue cat;
  cat.add("P", "chr1", 100, 600);
  cat.add("T", "chr2", 100, 200);
  cat.index();
  struct Case {
    Fusion fusion;
    const char* message;
  } cases[] = {
      {make_fusion({"P", "NOPE"}, "chr1", 300, {"T"}, "chr2", 150), "can't find multiple gene:NOPE\n"},
      // "-" is no gene name: among others it is an unknown name.
      {make_fusion({"T"}, "chr2", 150, {"-", "P"}, "chr1", 300), "can't find multiple gene:-\n"},
      // The donor alone would drop the fusion, but both sides are resolved first.
      {make_fusion({"GONE"}, "chr1", 300, {"AAA", "P"}, "chr1", 300), "can't find multiple gene:AAA\n"},
  };
  for (const auto& c : cases) {
    // A fusion placed before the bad one stays filed.
    std::vector<Fusion> fusions{make_fusion({"P"}, "chr1", 300, {"T"}, "chr2", 150), c.fusion};
    Result r;
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      locate(fusions, cat, 0, r);
    } catch (const textio::RunAbort& stop) {
      status = stop.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, 1) << c.message;
    EXPECT_EQ(r.fusion_genes.size(), 1u);
  }
}

TEST(LocateCorrespondingGene, DroppedFusionsLeaveNoTrace) {
  Catalogue cat;
  cat.add("P", "chr1", 100, 600);
  cat.index();
  std::vector<Fusion> fusions{
      make_fusion({"-"}, "chr9", 300, {"P"}, "chr1", 150),   // no gene on chr9
      make_fusion({"P"}, "chr1", 300, {"-"}, "chrUn", 150),  // nor on chrUn
      make_fusion({"P"}, "chr1", 300, {"Q"}, "chr1", 150),   // Q is unknown
  };
  Result r;
  testing::internal::CaptureStderr();
  locate(fusions, cat, 10, r);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(r.fusion_genes.empty());
  EXPECT_TRUE(r.seq_lengths.empty());
}

TEST(LocateCorrespondingGene, FusionsShareAFusionGeneByKey) {
  Catalogue cat;
  cat.add("A", "chr1", 1000, 2000);
  cat.add("B", "chr2", 1000, 2000);
  cat.add("C", "chr2", 8000, 9000);
  cat.index();
  std::vector<Fusion> fusions{
      make_fusion({"B"}, "chr2", 1500, {"C"}, "chr2", 8500, '+', '-', "f0"),
      make_fusion({"A"}, "chr1", 1500, {"B"}, "chr2", 1200, '-', '+', "f1"),
      make_fusion({"A"}, "chr1", 1600, {"B"}, "chr2", 1300, '-', '+', "f2"),  // same genes: shared
      make_fusion({"A"}, "chr1", 1700, {"-"}, "chr2", 2500, '+', '+', "f3"),  // B, right extend 600
      make_fusion({"A"}, "chr1", 1700, {"-"}, "chr2", 2700, '+', '+', "f4"),  // B, right extend 800
      make_fusion({"A"}, "chr1", 1800, {"-"}, "chr2", 2500, '+', '+', "f5"),  // shares f3's key
      make_fusion({"A"}, "chr1", 1500, {"A"}, "chr1", 1900, '+', '+', "f6"),  // the same gene twice
  };
  Result r;
  testing::internal::CaptureStderr();
  locate(fusions, cat, 100, r);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  std::vector<std::string> names;
  for (const auto& kv : r.fusion_genes) names.push_back(kv.first);
  EXPECT_EQ(names, (std::vector<std::string>{"0~A~0~0~B~600", "0~A~0~0~B~800", "A~A", "A~B", "B~C"}));

  // seq_lengths keeps the order of creation, not name order.
  std::vector<std::string> created;
  for (const auto& p : r.seq_lengths) created.push_back(p.first);
  EXPECT_EQ(created, (std::vector<std::string>{"B~C", "A~B", "0~A~0~0~B~600", "0~A~0~0~B~800", "A~A"}));

  const FusionGene& ab = r.fusion_genes.at("A~B");
  ASSERT_EQ(ab.fusions.size(), 2u);
  EXPECT_EQ(ab.fusions[0], &fusions[1]);
  EXPECT_EQ(ab.fusions[1], &fusions[2]);
  EXPECT_EQ(ab.donor_strand, '-');  // those of the first fusion
  EXPECT_EQ(ab.acceptor_strand, '+');
  EXPECT_EQ(ab.acceptor_fusion_end, 2001u);

  const FusionGene& ab600 = r.fusion_genes.at("0~A~0~0~B~600");
  ASSERT_EQ(ab600.fusions.size(), 2u);
  EXPECT_EQ(ab600.fusions[0]->line, "f3");
  EXPECT_EQ(ab600.fusions[1]->line, "f5");
  EXPECT_EQ(ab600.acceptor_right_extend, 600u);
  EXPECT_EQ(ab600.acceptor_genome_end, 2600u);
  EXPECT_EQ(r.seq_lengths[2].second, 1001u + 1601u);

  const FusionGene& aa = r.fusion_genes.at("A~A");
  EXPECT_EQ(aa.donor_gene, aa.acceptor_gene);
  EXPECT_EQ(aa.acceptor_fusion_start, 1001u);
  EXPECT_EQ(aa.acceptor_fusion_end, 2001u);
  EXPECT_EQ(aa.acceptor_genome_start, aa.donor_genome_start);
}

TEST(LocateCorrespondingGene, NoFusionsNoFusionGenes) {
  Catalogue cat;
  cat.add("A", "chr1", 1000, 2000);
  cat.index();
  Result r;
  locate({}, cat, 100, r);
  EXPECT_TRUE(r.fusion_genes.empty());
  EXPECT_TRUE(r.seq_lengths.empty());
}

namespace {

// A fusion as read from line `n` of a junction file.
Fusion at_line(Fusion f, uint64_t n) {
  f.line_number = n;
  return f;
}

}  // namespace

// A fusion whose strands differ from those of the fusion gene it would
// share is skipped, whichever of the two comes first; one with the same
// strands still shares it.
TEST(LocateCorrespondingGene, StrandsThatDifferFromTheSharedFusionGeneSkipTheLine) {
  Catalogue cat;
  cat.add("A", "chr1", 1000, 2000);
  cat.add("B", "chr2", 1000, 2000);
  cat.index();
  struct Case {
    char first_d, first_a, second_d, second_a;
  } cases[] = {{'+', '-', '+', '+'}, {'+', '+', '+', '-'}, {'-', '+', '+', '+'}, {'+', '+', '-', '-'}};
  for (const auto& c : cases) {
    SCOPED_TRACE((std::string{c.first_d, c.first_a, ' ', c.second_d, c.second_a}));
    std::vector<Fusion> fusions{
        at_line(make_fusion({"A"}, "chr1", 1500, {"B"}, "chr2", 1200, c.first_d, c.first_a), 3),
        at_line(make_fusion({"A"}, "chr1", 1600, {"B"}, "chr2", 1300, c.second_d, c.second_a), 7),
        at_line(make_fusion({"A"}, "chr1", 1700, {"B"}, "chr2", 1400, c.first_d, c.first_a), 9),
    };
    Result r;
    std::vector<CandidateStatus> status;
    testing::internal::CaptureStderr();
    locate_corresponding_gene(fusions, cat.genes, r.fusion_genes, r.seq_lengths, cat.by_chrom, 0, &status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("chimforge: fusion junction line 7 has strands ") + c.second_d + c.second_a +
                  ", but fusion gene A~B was built from line 3 with strands " + c.first_d + c.first_a +
                  "; line 7 skipped\n");
    ASSERT_EQ(r.fusion_genes.size(), 1u);
    const FusionGene& fg = r.fusion_genes.at("A~B");
    EXPECT_EQ(fg.fusions, (std::vector<const Fusion*>{&fusions[0], &fusions[2]}));
    EXPECT_EQ(fg.donor_strand, c.first_d);
    EXPECT_EQ(fg.acceptor_strand, c.first_a);
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0].text(), "ok");
    EXPECT_EQ(status[1].fate, CandidateFate::strands_differ);
    EXPECT_EQ(status[1].other, &fusions[0]);
    EXPECT_EQ(status[1].fusion_gene, "A~B");
    EXPECT_EQ(status[1].text(), "strands differ from line 3");
    EXPECT_EQ(status[2].text(), "ok");
    EXPECT_EQ(status[2].fusion_gene, "A~B");
  }
}

// Only a breakpoint inside its part's genome span is placed; an
// intergenic end lies in the extend that reaches it (extend_length 50).
TEST(LocateCorrespondingGene, BreakpointOutsideItsPartSkipsTheLine) {
  Catalogue cat;
  cat.add("DGCR8", "chr22", 20000, 21000);
  cat.add("B", "chr2", 1000, 2000);
  cat.add("C", "chr2", 9000, 9500);
  cat.index();
  struct Case {
    const char* what;
    std::set<std::string> donor;
    const char* dchrom;
    uint64_t dpos;
    std::set<std::string> acceptor;
    const char* achrom;
    uint64_t apos;
    const char* side;  // nullptr: placed
  } cases[] = {
      {"donor at its gene's start", {"DGCR8"}, "chr22", 20000, {"B"}, "chr2", 1500, nullptr},
      {"donor at its gene's end", {"DGCR8"}, "chr22", 21000, {"B"}, "chr2", 1500, nullptr},
      {"donor one past its gene's end", {"DGCR8"}, "chr22", 21001, {"B"}, "chr2", 1500, "donor"},
      {"donor far past its gene", {"DGCR8"}, "chr22", 20500000, {"B"}, "chr2", 1500, "donor"},
      {"donor one before its gene", {"DGCR8"}, "chr22", 19999, {"B"}, "chr2", 1500, "donor"},
      {"donor on another chromosome than its gene", {"DGCR8"}, "chr2", 20500, {"B"}, "chr2", 1500, "donor"},
      {"acceptor past its gene", {"DGCR8"}, "chr22", 20500, {"B"}, "chr2", 2001, "acceptor"},
      {"acceptor before its gene", {"DGCR8"}, "chr22", 20500, {"B"}, "chr2", 999, "acceptor"},
      {"acceptor on another chromosome than its gene", {"DGCR8"}, "chr22", 20500, {"B"}, "chr22", 1500,
       "acceptor"},
      {"intergenic acceptor before the first gene", {"DGCR8"}, "chr22", 20500, {"-"}, "chr2", 960, nullptr},
      // Its part would begin before position 1: left to the sequence step.
      {"intergenic acceptor near the chromosome start", {"DGCR8"}, "chr22", 20500, {"-"}, "chr2", 10, nullptr},
      {"intergenic acceptor between genes", {"DGCR8"}, "chr22", 20500, {"-"}, "chr2", 4000, nullptr},
      {"intergenic acceptor after the last gene", {"DGCR8"}, "chr22", 20500, {"-"}, "chr2", 90000, nullptr},
      {"intergenic donor inside the last gene", {"-"}, "chr2", 9200, {"B"}, "chr2", 1500, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Fusion> fusions{
        at_line(make_fusion(c.donor, c.dchrom, c.dpos, c.acceptor, c.achrom, c.apos), 4)};
    Result r;
    std::vector<CandidateStatus> status;
    testing::internal::CaptureStderr();
    locate_corresponding_gene(fusions, cat.genes, r.fusion_genes, r.seq_lengths, cat.by_chrom, 50, &status);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status.size(), 1u);
    if (c.side == nullptr) {
      EXPECT_EQ(err, "");
      ASSERT_EQ(r.fusion_genes.size(), 1u);
      const FusionGene& fg = r.fusion_genes.begin()->second;
      // Offsets in the part, in wrapping arithmetic, as the fusion points are.
      EXPECT_LE(c.dpos - fg.donor_genome_start, fg.donor_genome_end - fg.donor_genome_start);
      EXPECT_LE(c.apos - fg.acceptor_genome_start, fg.acceptor_genome_end - fg.acceptor_genome_start);
      EXPECT_EQ(status[0].text(), "ok");
      continue;
    }
    EXPECT_TRUE(r.fusion_genes.empty());
    EXPECT_TRUE(r.seq_lengths.empty());
    EXPECT_EQ(status[0].fate, CandidateFate::breakpoint_outside_gene);
    EXPECT_EQ(status[0].detail, c.side);
    EXPECT_EQ(status[0].text(), "breakpoint outside its gene");
    EXPECT_EQ(err.rfind(std::string("chimforge: fusion junction line 4: ") + c.side + " breakpoint ", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // The whole message of the first skip above.
  std::vector<Fusion> far{at_line(make_fusion({"DGCR8"}, "chr22", 20500000, {"B"}, "chr2", 1500), 12)};
  Result r;
  testing::internal::CaptureStderr();
  locate(far, cat, 50, r);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: fusion junction line 12: donor breakpoint chr22:20500000 lies outside the window of DGCR8 "
            "(chr22:20000-21000); line skipped\n");
}

// Every fusion gets a status, in the order of the fusions; the dropped ones
// say why, without a message where the drop has always been silent.
TEST(LocateCorrespondingGene, StatusOfEveryFusion) {
  Catalogue cat;
  cat.add("P", "chr1", 100, 600);
  cat.add("Z1", "chr1", 300, 300);
  cat.add("Z2", "chr1", 300, 300);
  cat.add("T", "chr2", 100, 200);
  cat.index();
  std::vector<Fusion> fusions{
      make_fusion({"P"}, "chr1", 300, {"T"}, "chr2", 150),
      make_fusion({"P"}, "chr1", 300, {"Q"}, "chr2", 150),
      make_fusion({"Z1", "Z2"}, "chr1", 300, {"T"}, "chr2", 150),
      make_fusion({"-"}, "chr9", 300, {"T"}, "chr2", 150),
      make_fusion({"P"}, "chr1", 300, {"-"}, "chr2", 250),
      make_fusion({"P"}, "chr1", 300, {"T"}, "chr2", 250),
  };
  Result r;
  std::vector<CandidateStatus> status{CandidateStatus()};  // filled anew
  testing::internal::CaptureStderr();
  locate_corresponding_gene(fusions, cat.genes, r.fusion_genes, r.seq_lengths, cat.by_chrom, 0, &status);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // the breakpoint outside T only
  std::vector<std::string> texts, filed_under;
  for (const CandidateStatus& s : status) {
    texts.push_back(s.text());
    filed_under.push_back(s.fusion_gene);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ok", "gene not found: Q", "gene not found: Z1,Z2",
                                             "no gene near the intergenic end", "ok",
                                             "breakpoint outside its gene"}));
  EXPECT_EQ(filed_under, (std::vector<std::string>{"P~T", "", "", "", "0~P~0~0~T~50", ""}));
}

TEST(CandidateStatus, TextsOfTheFates) {
  Fusion other;
  other.line_number = 42;
  struct Case {
    CandidateFate fate;
    const char* detail;
    const char* text;
  } cases[] = {
      {CandidateFate::ok, "", "ok"},
      {CandidateFate::gene_not_found, "NOPE", "gene not found: NOPE"},
      {CandidateFate::no_gene_near_intergenic_end, "", "no gene near the intergenic end"},
      {CandidateFate::strands_differ, "", "strands differ from line 42"},
      {CandidateFate::breakpoint_outside_gene, "donor", "breakpoint outside its gene"},
      {CandidateFate::window_past_chromosome_end, "chr22", "window past the chromosome end"},
      {CandidateFate::window_before_chromosome_start, "chr22", "window before the chromosome start"},
      {CandidateFate::chromosome_file_missing, "chroms/chr22.fa", "chromosome file missing: chroms/chr22.fa"},
  };
  for (const auto& c : cases) {
    CandidateStatus s;
    s.fate = c.fate;
    s.detail = c.detail;
    s.other = &other;
    EXPECT_EQ(s.text(), c.text);
  }
}
