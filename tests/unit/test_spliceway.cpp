// Splice ways, fusion-junction windows, the exon graph and the path search.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "JunctionSeed.h"
#include "SpliceWay.h"
#include "sharedlib.h"
#include "test_junction_helpers.h"

using junction_test::GlobalsTest;
using junction_test::SideFile;
using Blocks = std::vector<std::pair<uint64_t, int32_t>>;

// ---- Globals ----------------------------------------------------------------

// Each test runs in a process of its own, so this sees the values the
// library starts with.
TEST(JunctionGlobals, StartValues) {
  EXPECT_EQ(global_do_filter, 0u);
  EXPECT_EQ(doner_side_spanning_pairs_count, 0u);
  EXPECT_EQ(accetpr_side_spanning_pairs_count, 0u);
  EXPECT_EQ(single_spanning_count, 0u);
  EXPECT_EQ(doner_side_spanning_pairs_ofs, nullptr);
  EXPECT_EQ(accetpr_side_spanning_pairs_ofs, nullptr);
  EXPECT_EQ(single_spanning_ofs, nullptr);
  EXPECT_EQ(fusion_region, 5000u);
  EXPECT_EQ(boundary, 36u);
  EXPECT_EQ(spliceway_true_count, 0u);
  EXPECT_EQ(spliceway_true_ofs, nullptr);
  EXPECT_EQ(graph_ptr, nullptr);
  EXPECT_EQ(stored_path_ptr, nullptr);
  EXPECT_TRUE(DFS_stack.empty());
  EXPECT_TRUE(DFS_in_stack.empty());
  // Unlike the counters above, which start at zero, this one starts at 1.
  EXPECT_EQ(JunctionSeed::m_junc_count, 1u);
}

// ---- SpliceWay and SpliceWayTrue --------------------------------------------

using SpliceWayTrueTest = GlobalsTest;

// Both converting constructors are expected to add one to spliceway_true_count and to write one
// trace line, so two objects built this way give a count of 2 and the same line twice.
TEST_F(SpliceWayTrueTest, CopyingConstructorsCopyCountAndTrace) {
  SideFile trace;
  spliceway_true_ofs = trace.get();
  std::string chrom = "chr7";
  Blocks blocks = {{100, 10}, {110, -3}, {160, 20}, {0, 0}};

  SpliceWayTrue from_values(&chrom, 95, &blocks);
  SpliceWay view(&chrom, 95, &blocks);
  // The members of a SpliceWay are pointers, so from_view has to be built here, while chrom and
  // blocks still hold the values checked below.
  SpliceWayTrue from_view(view);
  chrom = "changed";  // the copies own their data
  blocks.clear();

  for (const SpliceWayTrue* w : {&from_values, &from_view}) {
    EXPECT_EQ(w->chrom_name, "chr7");
    EXPECT_EQ(w->start, 95u);
    EXPECT_EQ(w->jump_code, (Blocks{{100, 10}, {110, -3}, {160, 20}, {0, 0}}));
  }
  // Copy and assignment are neither counted nor traced.
  SpliceWayTrue copy = from_values;
  // The default constructor is not counted either: four SpliceWayTrue objects exist at the end of
  // the test, yet the count is 2.
  SpliceWayTrue assigned;
  assigned = from_view;
  EXPECT_EQ(copy.jump_code, from_values.jump_code);
  EXPECT_EQ(assigned.chrom_name, "chr7");

  EXPECT_EQ(spliceway_true_count, 2u);
  // Name, start, then position and length of each block, with a tab after each field, the last one
  // included. The closing {0, 0} pair is written like the other blocks.
  const std::string line = "chr7\t95\t100\t10\t110\t-3\t160\t20\t0\t0\t\n";
  EXPECT_EQ(trace.text(), line + line);
}

TEST_F(SpliceWayTrueTest, NullPointersAndNoTraceStream) {
  SpliceWay empty_view;
  EXPECT_EQ(empty_view.chrom_name, nullptr);
  EXPECT_EQ(empty_view.start, 0u);
  EXPECT_EQ(empty_view.jump_code, nullptr);

  SpliceWayTrue a(empty_view);  // no trace stream set: counted only
  EXPECT_EQ(spliceway_true_count, 1u);
  EXPECT_EQ(a.chrom_name, "");
  EXPECT_TRUE(a.jump_code.empty());

  SideFile trace;
  spliceway_true_ofs = trace.get();
  SpliceWayTrue b(nullptr, 12, nullptr);
  EXPECT_EQ(b.start, 12u);
  EXPECT_EQ(spliceway_true_count, 2u);
  // Only b is traced, because a was built before the stream was set. A null name prints as
  // nothing, so the line begins with the tab that follows it, and null blocks add no fields after
  // the start.
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"\t12\t"}));
}

// ---- FusionJuncRegion ---------------------------------------------------------

using FusionJuncRegionTest = GlobalsTest;

// A '+' donor window ends at start and a '-' one begins there; the acceptor is the other way
// round, so '+' begins at end and '-' ends there. With the width of 5000, start 9000 on '+' gives
// 4000 to 9000. The positions are unsigned, so a lower edge such as 3000 - 5000 has to be cut at 0
// or it would wrap to a huge number.
TEST_F(FusionJuncRegionTest, WindowsLieOnTheSideOfEachEndsGene) {
  struct Case {
    char doner_strand;
    uint64_t start;
    char acceptor_strand;
    uint64_t end;
    uint64_t ds, de, as, ae;
  } cases[] = {
      {'+', 3000, '-', 20000, 0, 3000, 15000, 20000},   // donor window cut at 0
      {'-', 3000, '+', 20000, 3000, 8000, 20000, 25000},
      {'+', 9000, '+', 4000, 4000, 9000, 4000, 9000},
      {'-', 0, '-', 4999, 0, 5000, 0, 4999},           // acceptor window cut at 0
      {'+', 5000, '-', 5000, 0, 5000, 0, 5000},         // exactly the width
      {'?', 3000, '.', 20000, 0, 0, 0, 0},              // unknown strands: unset
  };
  for (const Case& c : cases) {
    JunctionSeed seed;
    seed.doner_strand = c.doner_strand;
    seed.acceptor_strand = c.acceptor_strand;
    seed.start = c.start;
    seed.end = c.end;
    FusionJuncRegion r(&seed);
    EXPECT_EQ(r.seed, &seed);
    EXPECT_EQ(r.doner_region_start, c.ds) << c.doner_strand << c.start;
    EXPECT_EQ(r.doner_region_end, c.de) << c.doner_strand << c.start;
    EXPECT_EQ(r.acceptor_region_start, c.as) << c.acceptor_strand << c.end;
    EXPECT_EQ(r.acceptor_region_end, c.ae) << c.acceptor_strand << c.end;
  }
}

TEST_F(FusionJuncRegionTest, WidthFollowsTheSettingAndOtherConstructors) {
  // The width is read when a region is built, so it must be set before the constructor runs: 1000
  // + 100 gives the donor end 1100, and 2000 - 100 the acceptor start 1900.
  fusion_region = 100;
  JunctionSeed seed;
  seed.doner_strand = '-';
  seed.acceptor_strand = '-';
  seed.start = 1000;
  seed.end = 2000;
  FusionJuncRegion r(&seed);
  EXPECT_EQ(r.doner_region_end, 1100u);
  EXPECT_EQ(r.acceptor_region_start, 1900u);

  FusionJuncRegion none(nullptr);
  FusionJuncRegion unset;
  for (const FusionJuncRegion* x : {&none, &unset}) {
    EXPECT_EQ(x->seed, nullptr);
    EXPECT_EQ(x->doner_region_start + x->doner_region_end + x->acceptor_region_start +
                  x->acceptor_region_end,
              0u);
  }

  FusionJuncRegion values(1, 2, 3, 4);
  EXPECT_EQ(values.seed, nullptr);
  values.set(10, 20, 30, 40);
  EXPECT_EQ(values.doner_region_start, 10u);
  EXPECT_EQ(values.doner_region_end, 20u);
  EXPECT_EQ(values.acceptor_region_start, 30u);
  EXPECT_EQ(values.acceptor_region_end, 40u);
}

// ---- ExonGraph ------------------------------------------------------------------

TEST(ExonGraphTest, CellsDefaultToNoLinkAndOutsideIsIgnored) {
  ExonGraph g(3);
  EXPECT_EQ(g.size(), 3u);
  EXPECT_EQ(g.get(0, 2), -1);
  g.set(0, 2, 1);
  g.set(0, 1, 2);
  g.set(0, 2, 2);   // overwrite
  g.set(3, 0, 1);   // outside: ignored
  g.set(0, 3, 1);
  EXPECT_EQ(g.get(0, 1), 2);
  EXPECT_EQ(g.get(0, 2), 2);
  EXPECT_EQ(g.get(3, 0), -1);
  EXPECT_EQ(g.get(0, 3), -1);
  // A row lists {column, kind} pairs. Column 2 was set before column 1 but comes after it, and the
  // overwritten cell appears once, with its last kind.
  EXPECT_EQ(g.row(0), (ExonGraph::Row{{1, 2}, {2, 2}}));  // ascending columns
  EXPECT_TRUE(g.row(7).empty());
}

// ---- DFS ------------------------------------------------------------------------

using DfsTest = GlobalsTest;

namespace {

// Exons are numbered from 0 here but from 1 in the stored paths. Kind 1 is a plain link, kind 2 a
// mate link, and cells of 0 or less count as no link.
struct Link {
  uint64_t from, to;
  int kind;
};

ExonGraph graph_of(uint64_t n, const std::vector<Link>& links) {
  ExonGraph g(n);
  for (const Link& l : links) g.set(l.from, l.to, l.kind);
  return g;
}

}  // namespace

// A mate link makes the numbers at both of its ends negative. In the second case, 0 to 1 is plain
// and gives {1, 2}; then 1 to 2 is a mate link, which turns the 2 into -2 and adds -3. The other
// branch, 0 to 2, is plain and gives {1, 3}, untouched by those signs.
TEST_F(DfsTest, PathsInDepthFirstOrderWithMateLinksNegated) {
  struct Case {
    const char* name;
    uint64_t n;
    std::vector<Link> links;
    uint64_t start;
    ExonPaths paths;
  } cases[] = {
      {"two ways to the last exon", 3, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}}, 0, {{1, 2, 3}, {1, 3}}},
      {"mate link in the middle", 3, {{0, 1, 1}, {1, 2, 2}, {0, 2, 1}}, 0, {{1, -2, -3}, {1, 3}}},
      {"mate link from the start", 2, {{0, 1, 2}}, 0, {{-1, -2}}},
      {"two mate links in a row", 3, {{0, 1, 2}, {1, 2, 2}}, 0, {{-1, -2, -3}}},
      {"no link: the start alone", 2, {}, 1, {{2}}},
      {"cycle is cut", 3, {{0, 1, 1}, {1, 0, 1}, {1, 2, 1}}, 0, {{1, 2, 3}}},
      {"links walked downward", 3, {{2, 1, 1}, {2, 0, 1}, {1, 0, 2}}, 2, {{3, 1}, {3, -2, -1}}},
      {"zero and -1 cells are no links", 3, {{0, 1, 0}, {0, 2, -1}}, 0, {{1}}},
      {"branches below a branch", 4, {{0, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}}, 0,
       {{1, 2, 4}, {1, 3, 4}}},
  };
  for (Case& c : cases) {
    ExonGraph g = graph_of(c.n, c.links);
    ExonPaths paths = {{99}};  // appended to
    DFS(g, paths, c.start);
    ExonPaths expected = {{99}};
    expected.insert(expected.end(), c.paths.begin(), c.paths.end());
    EXPECT_EQ(paths, expected) << c.name;
    // The globals still point at the caller's graph and paths after the search, so they are valid
    // only as long as those two objects live.
    EXPECT_EQ(graph_ptr, &g);
    EXPECT_EQ(stored_path_ptr, &paths);
    EXPECT_TRUE(DFS_stack.empty()) << c.name;
    // Marks are cleared when the search leaves an exon. That is what lets exon 4 end both {1, 2,
    // 4} and {1, 3, 4} in the last case.
    EXPECT_EQ(DFS_in_stack, std::vector<int>(c.n, 0)) << c.name;
  }
}

TEST_F(DfsTest, UnknownLinkKindIsReportedAndLeftOutOfThePath) {
  ExonGraph g = graph_of(3, {{0, 1, 3}, {1, 2, 1}});
  ExonPaths paths;
  testing::internal::CaptureStdout();
  DFS(g, paths, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "graph abnormal\n");
  // The search still walks through the link of kind 3. Exon 2, entered by it, is dropped, while
  // exon 3, reached from there by a plain link, is kept.
  EXPECT_EQ(paths, (ExonPaths{{1, 3}}));
}

TEST_F(DfsTest, NoValidStartStoresNothing) {
  ExonGraph empty;
  ExonPaths paths;
  DFS(empty, paths, 0);
  DFS(empty, paths, UINT64_MAX);  // "n - 1" of an empty side
  ExonGraph two = graph_of(2, {{0, 1, 1}});
  DFS(two, paths, 2);
  EXPECT_TRUE(paths.empty());

  // A visit without a search set up does nothing.
  graph_ptr = nullptr;
  stored_path_ptr = nullptr;
  DFS_VISIT(0, 1);
  EXPECT_TRUE(DFS_stack.empty());
}

TEST_F(DfsTest, VisitGoesOnFromTheCurrentSearchPath) {
  // A host may step in with DFS_VISIT: the path below it is kept.
  ExonGraph g = graph_of(4, {{1, 2, 1}, {1, 3, 2}});
  ExonPaths paths;
  graph_ptr = &g;
  stored_path_ptr = &paths;
  DFS_in_stack.assign(4, 0);
  // The stack and the marks have to agree: exon 0 is put on the path and marked as entered by kind
  // 1, as a search would have left it.
  DFS_stack = {0};
  DFS_in_stack[0] = 1;
  DFS_VISIT(1, 1);
  // The paths begin with exon 1 although the graph has no link from 0 to 1, because they are read
  // from the whole stack. The visit then removes only what it pushed itself.
  EXPECT_EQ(paths, (ExonPaths{{1, 2, 3}, {1, -2, -4}}));
  EXPECT_EQ(DFS_stack, (std::vector<uint64_t>{0}));
  EXPECT_EQ(DFS_in_stack, (std::vector<int>{1, 0, 0, 0}));
}

TEST_F(DfsTest, ChainOfAHundredThousandExons) {
  const uint64_t n = 100000;
  ExonGraph g(n);
  // One link in each thousand is a mate link, the first from 500 to 501, so entries 500 and 501
  // must read -501 and -502.
  for (uint64_t i = 0; i + 1 < n; ++i) g.set(i, i + 1, i % 1000 == 500 ? 2 : 1);
  ExonPaths paths;
  DFS(g, paths, 0);
  // An assertion that ends the test, since paths[0] is read next.
  ASSERT_EQ(paths.size(), 1u);
  const ExonPath& p = paths[0];
  ASSERT_EQ(p.size(), n);
  for (uint64_t i = 0; i < n; ++i) {
    const bool mate = (i % 1000 == 500) || (i % 1000 == 501);  // both ends of a mate link
    ASSERT_EQ(p[i], mate ? -static_cast<int>(i + 1) : static_cast<int>(i + 1)) << i;
  }
}

// The search must give exactly the paths, in the same order, that the
// plain recursive description gives.
TEST_F(DfsTest, SameOrderAsTheRecursiveSearchOnRandomGraphs) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    const uint64_t n = 1 + rng() % 7;
    std::vector<std::vector<int>> dense(n, std::vector<int>(n, -1));
    ExonGraph g(n);
    for (uint64_t r = 0; r < n; ++r) {
      for (uint64_t c = 0; c < n; ++c) {
        const unsigned roll = rng() % 10;
        // Of ten rolls, three give a plain link, two a mate link, one a stored 0 and four an unset
        // cell. The diagonal is rolled too, so an exon may link to itself.
        const int cell = roll < 3 ? 1 : roll < 5 ? 2 : roll < 6 ? 0 : -1;
        dense[r][c] = cell;
        if (cell != -1) g.set(r, c, cell);
      }
    }
    const uint64_t start = rng() % n;

    ExonPaths want;
    std::vector<uint64_t> stack;
    // Holds the kind of link by which an exon was entered, and 0 when it is off the stack, so one
    // array serves both the signs and the cycle check.
    std::vector<int> in(n, 0);
    std::function<void(uint64_t, int)> visit = [&](uint64_t i, int kind) {
      in[i] = kind;
      stack.push_back(i);
      bool went_on = false;
      for (uint64_t c = 0; c < n; ++c) {
        // Columns are tried in ascending order, which fixes the order of the paths. Exons already
        // on the stack are skipped, which cuts cycles and self links.
        if (dense[i][c] > 0 && in[c] == 0) {
          went_on = true;
          visit(c, dense[i][c]);
        }
      }
      // A path is stored only where the search can go no further, also when the remaining links
      // all lead back onto the stack.
      if (!went_on) {
        ExonPath p;
        for (uint64_t e : stack) {
          const int v = static_cast<int>(e + 1);
          if (in[e] == 1) {
            p.push_back(v);
          } else {
            // The sign is turned only while it is positive. With two mate links in a row the
            // middle exon is already negative, and turning it again would give {-1, 2, -3} instead
            // of {-1, -2, -3}.
            if (!p.empty() && p.back() > 0) p.back() = -p.back();
            p.push_back(-v);
          }
        }
        want.push_back(p);
      }
      stack.pop_back();
      in[i] = 0;
    };
    visit(start, 1);

    ExonPaths got;
    DFS(g, got, start);
    ASSERT_EQ(got, want) << "round " << round;
  }
}
