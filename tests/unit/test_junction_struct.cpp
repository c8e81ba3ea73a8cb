// Splice ways, exons, exon graph and exon paths of a fusion junction record,
// and a whole fusion junction from its reads to its exon paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JunctionSeed.h"
#include "test_junction_helpers.h"

using junction_test::GlobalsTest;
using junction_test::SideFile;
using Blocks = std::vector<std::pair<uint64_t, int32_t>>;

namespace {

// Blocks are (position, length) pairs. A length of 0 stands for a mate joint or an open block and
// a negative one for an insertion, so {100, 50} covers 100 to 149. The start is passed on its own
// and is not checked against the first block, which lets a case put blocks below it.
SpliceWayTrue way(uint64_t start, const Blocks& blocks, const std::string& chrom = "chr1") {
  SpliceWayTrue w;
  w.chrom_name = chrom;
  w.start = start;
  w.jump_code = blocks;
  return w;
}

// Cases pass '?' or another odd character for a side that must yield no exons; only '+' and '-'
// count as strands.
JunctionSeed fusion_seed(char doner_strand, char acceptor_strand) {
  JunctionSeed j;
  j.m_is_fusion = true;
  j.doner_strand = doner_strand;
  j.acceptor_strand = acceptor_strand;
  return j;
}

// Position 0 of the pattern is bit 0, and any character but '1' gives a clear bit.
std::vector<bool> bits(const std::string& pattern) {
  std::vector<bool> b;
  for (char c : pattern) b.push_back(c == '1');
  return b;
}

}  // namespace

using JunctionStructTest = GlobalsTest;

// ---- FindRegion ---------------------------------------------------------------------

TEST_F(JunctionStructTest, FindRegionAllowsThreePositionsPastAnExon) {
  // Exon ends are inclusive, so with the tolerance the first exon answers for 100 to 152 and the
  // second for 300 to 352. There is no tolerance before a start: 99 and 299 are misses.
  const ExonList exons = {{100, 149}, {300, 349}};
  struct Case {
    uint64_t p;
    bool found;
    uint64_t index;
  } cases[] = {
      {0, false, 0},   {99, false, 0},  {100, true, 0},  {149, true, 0},  {152, true, 0},
      {153, false, 0}, {299, false, 0}, {300, true, 1},  {320, true, 1},  {352, true, 1},
      {353, false, 0}, {UINT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    // 77 is no valid index for two exons, so a write on a miss would show up.
    uint64_t index = 77;
    EXPECT_EQ(JunctionSeed::FindRegion({c.p, 0}, exons, index), c.found) << c.p;
    EXPECT_EQ(index, c.found ? c.index : 77u) << c.p;  // untouched when not found
  }
  uint64_t index = 77;
  EXPECT_FALSE(JunctionSeed::FindRegion({100, 0}, ExonList{}, index));
  // Only the first value of the pair is looked at.
  EXPECT_TRUE(JunctionSeed::FindRegion({120, 999999}, exons, index));
  // The tolerance never wraps past the largest position.
  EXPECT_TRUE(JunctionSeed::FindRegion({UINT64_MAX, 0}, ExonList{{10, UINT64_MAX - 1}}, index));
  EXPECT_EQ(index, 0u);
}

// ---- hits2exons ---------------------------------------------------------------------

TEST_F(JunctionStructTest, CoveredRunsBecomeExonsMergedOverSmallGaps) {
  // Two runs merge when the next start minus the last end is at most the boundary. With 36, 35
  // clear positions put the runs at 0 and 36, a distance of 36, and they merge; 36 clear positions
  // make it 37 and they stay apart. The patterns end in a clear bit because only a clear bit
  // closes a run.
  const std::string gap35(35, '0');
  const std::string gap36(36, '0');
  struct Case {
    const char* name;
    uint64_t boundary_setting;
    std::string covered;
    uint64_t base;
    ExonList exons;
  } cases[] = {
      {"nothing covered", 36, "0000", 5, {}},
      {"one run", 36, "0011100", 1000, {{1002, 1004}}},
      {"35 clear positions merge", 36, "1" + gap35 + "10", 0, {{0, 36}}},
      {"36 clear positions do not", 36, "1" + gap36 + "10", 0, {{0, 0}, {37, 37}}},
      {"three runs, two merged", 36, "11" + gap35 + "1" + gap36 + "110", 10,
       {{10, 47}, {84, 85}}},
      {"a run open at the last bit is not taken", 36, "0110011", 0, {{1, 2}}},
      {"boundary 2 merges one clear position", 2, "1101100111000", 0, {{0, 4}, {7, 9}}},
      {"boundary 0 never merges", 0, "1010", 0, {{0, 0}, {2, 2}}},
  };
  for (const Case& c : cases) {
    // hits2exons takes no gap argument but reads this setting, so it has to be set before each
    // call.
    boundary = c.boundary_setting;
    ExonList exons;
    EXPECT_EQ(JunctionSeed::hits2exons(exons, bits(c.covered), c.base), c.exons.size()) << c.name;
    EXPECT_EQ(exons, c.exons) << c.name;
  }
}

// The return value is the size of the whole list, not the number of exons added: the first call
// adds one exon and returns 2. Merging works only among the runs of one call, so 104 stays apart
// from an exon that ends at 102.
TEST_F(JunctionStructTest, ExonsOfAnEarlierCallAreKept) {
  ExonList exons = {{5, 9}};
  EXPECT_EQ(JunctionSeed::hits2exons(exons, bits("01100"), 100), 2u);
  EXPECT_EQ(exons, (ExonList{{5, 9}, {101, 102}}));
  // A new run close to an old exon starts an exon of its own.
  EXPECT_EQ(JunctionSeed::hits2exons(exons, bits("10"), 104), 3u);
  EXPECT_EQ(exons, (ExonList{{5, 9}, {101, 102}, {104, 104}}));
}

// ---- spliceways2exons ----------------------------------------------------------------

TEST_F(JunctionStructTest, ExonsOfOneSideFromItsSpliceWays) {
  // Far enough out that one bit for each position between the two blocks would take about 10^12
  // bits. The exons have to be found without storage that grows with the distance.
  const uint64_t far = 1000000000000ull;
  // A block covers position to position + length - 1, and the gap in a name is the next start
  // minus the last end: 170 - 149 = 21 merges, 200 - 149 = 51 does not. Blocks from all ways are
  // pooled before merging, so {500, 20} and {510, 30} become 500 to 539. A block whose end would
  // overflow 64 bits is dropped whole, not cut short.
  struct Case {
    const char* name;
    std::vector<SpliceWayTrue> ways;
    ExonList exons;
  } cases[] = {
      {"gap of 21 merges", {way(100, {{100, 50}}), way(170, {{170, 30}})}, {{100, 199}}},
      {"gap of 51 does not", {way(100, {{100, 50}}), way(200, {{200, 50}})},
       {{100, 149}, {200, 249}}},
      {"blocks of one way", {way(100, {{100, 50}, {170, 30}, {400, 10}})}, {{100, 199}, {400, 409}}},
      {"overlapping ways", {way(100, {{100, 50}}), way(120, {{120, 50}})}, {{100, 169}}},
      {"insertions and open blocks cover nothing",
       {way(100, {{100, 10}, {110, -3}, {110, 10}, {700, 0}})}, {{100, 119}}},
      {"a mate block before the lowest start counts",
       {way(500, {{500, 20}, {0, 0}, {300, 20}}), way(510, {{510, 30}})},
       {{300, 319}, {500, 539}}},
      {"a way without blocks", {way(50, {}), way(100, {{100, 10}})}, {{100, 109}}},
      {"blocks far apart", {way(100, {{100, 10}}), way(far, {{far, 10}})},
       {{100, 109}, {far, far + 9}}},
      {"a block past the largest position is left out",
       {way(100, {{100, 10}, {UINT64_MAX - 5, 10}})}, {{100, 109}}},
      {"no block of positive length", {way(100, {{100, 0}}), way(7, {})}, {}},
  };
  for (const Case& c : cases) {
    // Exons come out in ascending order on either strand. Direction enters later, through the
    // graph.
    for (char strand : {'+', '-'}) {
      // The other side gets an invalid strand to show that each side depends on its own strand
      // alone.
      JunctionSeed doner = fusion_seed(strand, '?');
      doner.m_splice_ways_doner = c.ways;
      EXPECT_EQ(doner.spliceways2exons_doner(), c.exons.size()) << c.name;
      EXPECT_EQ(doner.m_exons_doner, c.exons) << c.name << " " << strand;

      JunctionSeed acceptor = fusion_seed('?', strand);
      acceptor.m_splice_ways_acceptor = c.ways;
      EXPECT_EQ(acceptor.spliceways2exons_acceptor(), c.exons.size()) << c.name;
      EXPECT_EQ(acceptor.m_exons_acceptor, c.exons) << c.name << " " << strand;
      EXPECT_TRUE(acceptor.m_exons_doner.empty());
    }
  }
}

// Two separate reasons for no exons: a record with good strands that is not a fusion, and a fusion
// whose strands are neither '+' nor '-'.
TEST_F(JunctionStructTest, NoExonsWithoutAFusionOrAStrand) {
  const std::vector<SpliceWayTrue> ways = {way(100, {{100, 50}})};
  JunctionSeed plain = fusion_seed('+', '+');
  plain.m_is_fusion = false;
  JunctionSeed odd = fusion_seed('.', 'x');
  for (JunctionSeed* j : {&plain, &odd}) {
    j->m_splice_ways_doner = ways;
    j->m_splice_ways_acceptor = ways;
    // Filled beforehand to tell "returns 0 and leaves the list alone" from "returns 0 and empties
    // the list".
    j->m_exons_acceptor = {{1, 2}};
    EXPECT_EQ(j->spliceways2exons_doner(), 0u);
    EXPECT_EQ(j->spliceways2exons_acceptor(), 0u);
    EXPECT_TRUE(j->m_exons_doner.empty());
    EXPECT_EQ(j->m_exons_acceptor, (ExonList{{1, 2}}));  // changed nothing
  }
}

// ---- construct_graph -----------------------------------------------------------------

TEST_F(JunctionStructTest, LinksBetweenExonsByStrand) {
  // The link joins the exon holding the last position of one block, 149, to the exon holding the
  // first position of the next, 300. On '+' it runs from the lower exon to the higher, on '-' the
  // other way round. A cell without a link reads -1, so each link is stored in one direction only.
  const ExonList exons = {{100, 149}, {300, 349}};
  const std::vector<SpliceWayTrue> direct = {way(100, {{100, 50}, {300, 50}})};
  ExonGraph plus(2);
  ExonGraph minus(2);
  EXPECT_EQ(JunctionSeed::construct_graph(exons, direct, plus, '+'), 0);
  EXPECT_EQ(JunctionSeed::construct_graph(exons, direct, minus, '-'), 0);
  EXPECT_EQ(plus.get(0, 1), 1);
  EXPECT_EQ(plus.get(1, 0), -1);
  EXPECT_EQ(minus.get(1, 0), 1);
  EXPECT_EQ(minus.get(0, 1), -1);
}

// Kind 1 is a junction seen within a read, kind 2 a link known only through a mate joint. Kind 1
// wins whatever the order, so "raised" means going from 2 to 1.
TEST_F(JunctionStructTest, MateLinkIsRaisedToAJunctionButNeverLowered) {
  const ExonList exons = {{100, 149}, {300, 349}};
  const SpliceWayTrue mate = way(100, {{100, 50}, {0, 0}, {300, 50}});
  const SpliceWayTrue direct = way(100, {{100, 50}, {300, 50}});

  // Two calls on one graph add up: the second call improves the link that the first one left.
  ExonGraph g(2);
  JunctionSeed::construct_graph(exons, {mate}, g, '+');
  EXPECT_EQ(g.get(0, 1), 2);
  JunctionSeed::construct_graph(exons, {direct}, g, '+');
  EXPECT_EQ(g.get(0, 1), 1);

  ExonGraph h(2);
  JunctionSeed::construct_graph(exons, {direct, mate}, h, '+');
  EXPECT_EQ(h.get(0, 1), 1);
  // The same rule on '-', where the link sits in cell (1, 0), with a mate way both before and
  // after the direct one.
  ExonGraph k(2);
  JunctionSeed::construct_graph(exons, {mate, direct, mate}, k, '-');
  EXPECT_EQ(k.get(1, 0), 1);
}

// For each pair of neighbouring blocks the walk looks up the last position of the first and the
// start of the second with FindRegion's tolerance. A failed lookup prints a message and skips that
// link, but the walk goes on with the next pair.
TEST_F(JunctionStructTest, WalkOverBlocksAndItsMessages) {
  const ExonList exons = {{100, 149}, {300, 349}, {500, 549}};
  struct Cell {
    uint64_t row, col;
    int kind;
  };
  // Worked numbers: {200, 10} ends at 209, which is in no exon, and the start is checked first, so
  // a bad end is not reported as well. {140, 12} ends at 151, still within 3 of 149. A leading {0,
  // 0} gives 0 + 0 - 1, which wraps to the largest 64-bit value and is printed as such. A {0, 0}
  // between blocks is stepped over: 119 links to 300 with kind 2, and 319 to 500 with kind 1
  // again.
  struct Case {
    const char* name;
    Blocks blocks;
    std::string out;
    std::vector<Cell> cells;
  } cases[] = {
      {"start not in an exon", {{200, 10}, {300, 10}}, "start exon not found: 209\n", {}},
      {"end not in an exon", {{100, 10}, {250, 10}}, "end exon not found: 250\n", {}},
      {"both missing: the start is reported", {{200, 10}, {250, 10}},
       "start exon not found: 209\n", {}},
      {"within one exon", {{100, 10}, {120, 10}}, "start exon and end exon equal: \n109\n120\n", {}},
      {"backwards", {{300, 10}, {100, 10}}, "start larger than end:309\t100\n", {}},
      {"end of a block up to 3 past its exon", {{140, 12}, {500, 10}}, "", {{0, 2, 1}}},
      {"several links in one way", {{100, 20}, {130, 20}, {300, 20}, {500, 20}},
       "start exon and end exon equal: \n119\n130\n", {{0, 1, 1}, {1, 2, 1}}},
      {"the walk goes on after a mate joint", {{100, 20}, {0, 0}, {300, 20}, {500, 20}}, "",
       {{0, 1, 2}, {1, 2, 1}}},
      {"a mate joint with nothing after it is ignored", {{100, 50}, {300, 50}, {0, 0}}, "",
       {{0, 1, 1}}},
      {"a mate joint as the only other block", {{100, 50}, {0, 0}}, "", {}},
      {"an insertion leaves from its position - 1 + its length",
       {{100, 10}, {110, -3}, {300, 10}}, "start exon and end exon equal: \n109\n110\n",
       {{0, 1, 1}}},
      {"a way that opens with a mate joint", {{0, 0}, {300, 10}, {500, 10}},
       "start exon not found: 18446744073709551615\n", {{1, 2, 1}}},
      {"one block", {{100, 50}}, "", {}},
      {"no block", {}, "", {}},
  };
  for (const Case& c : cases) {
    ExonGraph g(3);
    // The messages go to standard output, so their exact text and order are part of what is
    // checked.
    testing::internal::CaptureStdout();
    JunctionSeed::construct_graph(exons, {way(100, c.blocks)}, g, '+');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.name;
    // Comparing whole rows with a graph built from the expected cells also catches links that
    // should not be there.
    ExonGraph want(3);
    for (const Cell& cell : c.cells) want.set(cell.row, cell.col, cell.kind);
    for (uint64_t r = 0; r < 3; ++r) EXPECT_EQ(g.row(r), want.row(r)) << c.name << " row " << r;
  }
}

TEST_F(JunctionStructTest, GraphWithoutExonsOrTooSmallIsNotIndexed) {
  // Three blocks make two joints, hence two messages when there are no exons. With all three exons
  // present the links are 0 to 1 and 1 to 2, and neither fits a graph of size 1.
  const std::vector<SpliceWayTrue> ways = {way(100, {{100, 50}, {300, 50}, {500, 50}})};
  ExonGraph empty;
  testing::internal::CaptureStdout();
  JunctionSeed::construct_graph(ExonList{}, ways, empty, '+');
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "start exon not found: 149\nstart exon not found: 349\n");

  ExonGraph small(1);  // smaller than the exon list: links outside it are dropped
  JunctionSeed::construct_graph(ExonList{{100, 149}, {300, 349}, {500, 549}}, ways, small, '+');
  EXPECT_TRUE(small.row(0).empty());
}

// ---- reset_splice_ways ------------------------------------------------------------

namespace {

// Two-ended reads with both ends on '+', and with the ends on different
// strands; a plain mate.
const char* kReadPlus = "r\tchr1\t+\t100\t10M\tchr2\t+\t900\t20M\tACGT\tIIII\tNM:i:0";
const char* kReadPlusMinus = "r\tchr1\t+\t100\t10M\tchr2\t-\t900\t20M\tACGT\tIIII\tNM:i:0";
const char* kReadMinusPlus = "r\tchr1\t-\t100\t10M\tchr2\t+\t900\t20M\tACGT\tIIII\tNM:i:0";
const char* kMate = "m\t0\tchr1\t50\t60\t5M\t*\t0\t0\tAC\tII\tNM:i:0";

// Gives text such as "chr1:50 50,5 0,0 100,10;", with a mate joint visible as "0,0" and a
// semicolon after each way, so the order of ways and blocks can be compared as one string.
std::string describe(const std::vector<SpliceWayTrue>& ways) {
  std::string out;
  for (const SpliceWayTrue& w : ways) {
    out += w.chrom_name + ":" + std::to_string(w.start);
    for (const auto& [pos, len] : w.jump_code)
      out += " " + std::to_string(pos) + "," + std::to_string(len);
    out += ";";
  }
  return out;
}

}  // namespace

// The strand of the read's end decides whether the mate goes before or after it; the record's own
// strands are '+' throughout and play no part. The way takes its chromosome and start from
// whichever piece comes first, which is why the last case gives chr1:50 for a way that goes on to
// 900 on chr2.
TEST_F(JunctionStructTest, PairsJoinTheirMatesAtAJoint) {
  SamRec plus_minus(kReadPlusMinus, 5);
  SamRec minus_plus(kReadMinusPlus, 5);
  SamRec mate(kMate, 5);
  struct Case {
    const char* name;
    bool mate_on_doner_side;
    SamRec* read;
    const char* doner;
    const char* acceptor;
  } cases[] = {
      // A donor-side mate goes by the strand of the read's first end, an
      // acceptor-side mate by that of its second end.
      {"donor-side mate, first end '+'", true, &plus_minus, "chr1:50 50,5 0,0 100,10;",
       "chr2:900 900,20;"},
      {"donor-side mate, first end '-'", true, &minus_plus, "chr1:100 100,10 0,0 50,5;",
       "chr2:900 900,20;"},
      {"acceptor-side mate, second end '+'", false, &minus_plus, "chr1:100 100,10;",
       "chr2:900 900,20 0,0 50,5;"},
      {"acceptor-side mate, second end '-'", false, &plus_minus, "chr1:100 100,10;",
       "chr1:50 50,5 0,0 900,20;"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<SamRec*, SamRec*>> doner_pairs, acceptor_pairs;
    if (c.mate_on_doner_side) {
      // The order within a pair matters: mate then read on the donor side, read then mate on the
      // acceptor side.
      doner_pairs.emplace_back(&mate, c.read);
    } else {
      acceptor_pairs.emplace_back(c.read, &mate);
    }
    JunctionSeed j = fusion_seed('+', '+');
    testing::internal::CaptureStdout();
    j.reset_splice_ways({}, {}, doner_pairs, acceptor_pairs, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(describe(j.m_splice_ways_doner), c.doner) << c.name;
    EXPECT_EQ(describe(j.m_splice_ways_acceptor), c.acceptor) << c.name;

    // The record's own lists give the same splice ways.
    JunctionSeed k = fusion_seed('+', '+');
    if (c.mate_on_doner_side) {
      // The record keeps its pairs by value, whereas the call above takes pointers.
      k.doner_side_spanning_pairs.emplace_back(mate, *c.read);
    } else {
      k.accetpr_side_spanning_pairs.emplace_back(*c.read, mate);
    }
    // The one-argument call prints a trace of the reads, unlike the call above, which must print
    // nothing. The text is dropped here because only the ways are compared.
    testing::internal::CaptureStdout();
    k.reset_splice_ways(std::vector<SamRec>{});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(describe(k.m_splice_ways_doner), c.doner) << c.name;
    EXPECT_EQ(describe(k.m_splice_ways_acceptor), c.acceptor) << c.name;
  }
}

TEST_F(JunctionStructTest, SpliceWaysInTheirOrderAndNullsSkipped) {
  SamRec read(kReadPlus, 5);
  SamRec mate(kMate, 5);
  SamRec other("o\t16\tchr2\t700\t60\t8M\t*\t0\t0\tAC\tII\tNM:i:0", 5);
  JunctionSeed j = fusion_seed('+', '+');
  // Leftovers of an earlier run. A reset must remove them all, since old exons and paths would no
  // longer match the new splice ways.
  j.m_splice_ways_doner = {way(1, {{1, 1}})};
  j.m_exons_doner = {{1, 1}};
  j.m_exons_acceptor = {{1, 1}};
  j.m_paths_doner = {{1}};
  j.m_paths_acceptor = {{1}};
  // A pair with a null on either side is dropped whole: {nullptr, &read} and {&read, nullptr} add
  // no way, not even for the read that is present. The pair that is complete adds a way to both
  // sides, the donor one with the mate joined on.
  j.reset_splice_ways({&mate, nullptr}, {&other}, {{&mate, &read}, {nullptr, &read}},
                      {{&read, nullptr}}, {read});
  EXPECT_EQ(describe(j.m_splice_ways_doner),
            "chr1:50 50,5;"                  // donor encompassing read
            "chr1:50 50,5 0,0 100,10;"       // donor-side pair
            "chr1:100 100,10;");             // single read
  EXPECT_EQ(describe(j.m_splice_ways_acceptor),
            "chr2:700 700,8;"                // acceptor encompassing read
            "chr2:900 900,20;"               // donor-side pair
            "chr2:900 900,20;");             // single read
  EXPECT_TRUE(j.m_exons_doner.empty());
  EXPECT_TRUE(j.m_exons_acceptor.empty());
  EXPECT_TRUE(j.m_paths_doner.empty());
  EXPECT_TRUE(j.m_paths_acceptor.empty());
}

TEST_F(JunctionStructTest, TraceOfTheReadsAndIndexesOutsideTheList) {
  std::vector<SamRec> host = {SamRec(kMate, 5), SamRec(kReadPlus, 5)};
  JunctionSeed j = fusion_seed('+', '+');
  // Values are indexes into the list passed to the reset. With two reads, 1 is the two-ended read
  // and 5 lies outside, so it must be reported and skipped, not read.
  j.m_fusion_encompassing_reads_doner = {1, 5};
  j.m_fusion_encompassing_reads_acceptor = {0};
  j.single_spanning = {host[1]};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  j.reset_splice_ways(host);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  // The trace prints the record as written out again, not the input line, so it carries tags at
  // the end that the input did not have.
  const std::string read_line = "r\tchr1\t+\t100\t10M\tchr2\t+\t900\t20M\tACGT\tIIII\tNM:i:0\tXF:Z:";
  const std::string mate_line = "m\t0\tchr1\t50\t60\t5M\t*\t0\t0\tAC\tII\tNM:i:0\tIH:i:0\tHI:i:0";
  // The first number is the size of the list passed in, not the number of indexes. Index 5 leaves
  // no line here; its message goes to standard error.
  EXPECT_EQ(out, "m_fusion_encompassing_reads.size()\n2\n"
                 "m_fusion_encompassing_reads_doner\n1\n" + read_line + "\n"
                 "m_fusion_encompassing_reads_acceptor\n0\n" + mate_line + "\n"
                 "doner_side_spanning_pairs:0\n"
                 "accetpr_side_spanning_pairs:0\n"
                 "single_spanning:1\n" + read_line + "\n");
  EXPECT_EQ(err, "chimforge: encompassing read index 5 is outside the 2 reads given; skipped\n");
  // The first way comes from index 1 and the second from the single read. An encompassing read
  // feeds only the side that lists it, so the second end of index 1 is absent from the acceptor
  // ways.
  EXPECT_EQ(describe(j.m_splice_ways_doner), "chr1:100 100,10;chr1:100 100,10;");
  EXPECT_EQ(describe(j.m_splice_ways_acceptor), "chr1:50 50,5;chr2:900 900,20;");
}

// ---- generate_fusion_struct ------------------------------------------------------------

TEST_F(JunctionStructTest, SearchStartsNextToTheFusionPointOnEachSide) {
  // One read whose two ends each join two exons.
  const SamRec read("x\tchr1\t+\t1000\t20M100N20M\tchr2\t+\t5000\t20M100N20M\tA\tI\tNM:i:0", 5);
  // Paths hold exon numbers counted from 1, listed outwards from the fusion point. The donor
  // blocks are 1000 to 1019 and 1120 to 1139: on '+' the fusion point follows the higher exon,
  // giving {2, 1}, and on '-' it lies by the lower one, giving {1, 2}. The acceptor side is the
  // mirror image.
  struct Case {
    char doner_strand, acceptor_strand;
    ExonPaths doner, acceptor;
    std::string out;
  } cases[] = {
      {'+', '+', {{2, 1}}, {{1, 2}}, ""},
      {'-', '-', {{1, 2}}, {{2, 1}}, ""},
      {'+', '-', {{2, 1}}, {{2, 1}}, ""},
      {'-', '+', {{1, 2}}, {{1, 2}}, ""},
      {'?', '+', {}, {{1, 2}}, "start exon not found: 1019\n"},  // no donor exons
  };
  for (const Case& c : cases) {
    JunctionSeed j = fusion_seed(c.doner_strand, c.acceptor_strand);
    j.single_spanning = {read};
    testing::internal::CaptureStdout();
    j.generate_fusion_struct({});
    const std::string out = testing::internal::GetCapturedStdout();
    // The read is the last thing traced, so whatever follows it was printed while the graphs were
    // built.
    const std::string trace_end = "single_spanning:1\n" + read.tostring(0, 0) + "\n";
    const size_t trace_at = out.find(trace_end);
    ASSERT_NE(trace_at, std::string::npos) << out;
    EXPECT_EQ(out.substr(trace_at + trace_end.size()), c.out)
        << c.doner_strand << c.acceptor_strand;
    EXPECT_EQ(j.m_paths_doner, c.doner) << c.doner_strand << c.acceptor_strand;
    EXPECT_EQ(j.m_paths_acceptor, c.acceptor) << c.doner_strand << c.acceptor_strand;
    EXPECT_EQ(j.m_exons_acceptor, (ExonList{{5000, 5019}, {5120, 5139}}));
    // Both pointers have to be null once the call is over, so that nothing can reach the data of a
    // finished search through them.
    EXPECT_EQ(graph_ptr, nullptr);
    EXPECT_EQ(stored_path_ptr, nullptr);
  }
}

// The splice ways are still walked although there are no exons, which gives one message for each
// side, donor first: 601 + 50 - 1 = 650 and 5000 + 50 - 1 = 5049.
TEST_F(JunctionStructTest, NotAFusionGivesSpliceWaysButNoExons) {
  const SamRec read("x\tchr1\t+\t601\t50M300N50M\tchr2\t+\t5000\t50M351N30M\tA\tI\tNM:i:0", 5);
  JunctionSeed j = fusion_seed('+', '+');
  j.m_is_fusion = false;
  j.single_spanning = {read};
  testing::internal::CaptureStdout();
  j.generate_fusion_struct({});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "m_fusion_encompassing_reads.size()\n0\n"
            "m_fusion_encompassing_reads_doner\n"
            "m_fusion_encompassing_reads_acceptor\n"
            "doner_side_spanning_pairs:0\n"
            "accetpr_side_spanning_pairs:0\n"
            "single_spanning:1\n" + read.tostring(0, 0) + "\n"
            "start exon not found: 650\n"
            "start exon not found: 5049\n");
  EXPECT_EQ(j.m_splice_ways_doner.size(), 1u);
  EXPECT_EQ(j.m_splice_ways_acceptor.size(), 1u);
  EXPECT_TRUE(j.m_exons_doner.empty());
  EXPECT_TRUE(j.m_exons_acceptor.empty());
  EXPECT_TRUE(j.m_paths_doner.empty());
  EXPECT_TRUE(j.m_paths_acceptor.empty());
}

TEST_F(JunctionStructTest, ClearSpliceWaysDropsTheReadsToo) {
  const SamRec read(kReadPlus, 5);
  JunctionSeed j = fusion_seed('+', '+');
  j.single_spanning = {read};
  j.doner_side_spanning_pairs = {{read, read}};
  j.accetpr_side_spanning_pairs = {{read, read}};
  // Index 0 is valid because the same read is passed to generate_fusion_struct below.
  j.m_fusion_encompassing_reads_doner = {0};
  j.m_fusion_encompassing_reads_acceptor = {0};
  testing::internal::CaptureStdout();
  j.generate_fusion_struct({read});
  testing::internal::GetCapturedStdout();
  // Without these checks the emptiness tests below could pass on a record that had nothing to
  // clear.
  ASSERT_FALSE(j.m_exons_doner.empty());
  ASSERT_FALSE(j.m_paths_acceptor.empty());
  // A value that must outlive the clearing: the position and the fusion flag stay, while reads,
  // indexes, ways, exons and paths go.
  j.start = 42;
  j.clear_splice_ways();
  EXPECT_TRUE(j.m_splice_ways_doner.empty() && j.m_splice_ways_acceptor.empty());
  EXPECT_TRUE(j.m_exons_doner.empty() && j.m_exons_acceptor.empty());
  EXPECT_TRUE(j.m_paths_doner.empty() && j.m_paths_acceptor.empty());
  EXPECT_TRUE(j.single_spanning.empty());
  EXPECT_TRUE(j.doner_side_spanning_pairs.empty() && j.accetpr_side_spanning_pairs.empty());
  EXPECT_TRUE(j.m_fusion_encompassing_reads_doner.empty());
  EXPECT_TRUE(j.m_fusion_encompassing_reads_acceptor.empty());
  EXPECT_EQ(j.start, 42u);
  EXPECT_TRUE(j.m_is_fusion);
}

TEST_F(JunctionStructTest, LongChainOfExonsFromOneRead) {
  // One read end with 100,000 blocks 50 apart: as many exons in one chain.
  const uint64_t n = 100000;
  SamRec read(kReadPlus, 5);
  // Replaces only the blocks of the first end. Each block ends 51 before the next begins, as 1049
  // and 1100 do, so no two merge. A search that called itself once per exon would go 100,000 calls
  // deep, and a full table of links would need 10^10 cells.
  read.jump_code.clear();
  for (uint64_t i = 0; i < n; ++i) read.jump_code.emplace_back(1000 + 100 * i, 50);
  JunctionSeed j = fusion_seed('-', '+');
  j.single_spanning = {read};
  testing::internal::CaptureStdout();
  j.generate_fusion_struct({});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(j.m_exons_doner.size(), n);
  // For the last block i is 99,999, so this exon runs from 10,000,900 to 10,000,949.
  EXPECT_EQ(j.m_exons_doner.back(), std::make_pair(1000 + 100 * (n - 1), 1049 + 100 * (n - 1)));
  // The sizes are asserted before the path is indexed, so a failed search ends the test instead of
  // reading outside the list. With the donor on '-' the single path runs upwards from exon 1 to
  // exon n.
  ASSERT_EQ(j.m_paths_doner.size(), 1u);
  ASSERT_EQ(j.m_paths_doner[0].size(), n);
  EXPECT_EQ(j.m_paths_doner[0].front(), 1);
  EXPECT_EQ(j.m_paths_doner[0].back(), static_cast<int>(n));
}
