// One fusion junction from its first read to its exon paths.
//
// chr1:1000 ('+') is fused to chr2:5000 ('+'). The donor gene has exons
// A 601-650, B 801-850, C 951-1000 before the breakpoint; the acceptor gene
// D 5000-5049, E 5201-5250 (reads cover 5201-5220), F 5401-5450 (5401-5430)
// after it.
//
//   f1  fusion read C | D, its mate m1 on the donor side covering B
//   f2  fusion read C | D, its mate m2 on the acceptor side covering E -> F
//   s1  fusion read without mate: A -> C | D -> F
//   s2  fusion read without mate: C | D, anchors too long for the counters
//   e0  encompassing read on the donor side: A -> B
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JunctionSeed.h"
#include "test_junction_helpers.h"

using junction_test::GlobalsTest;
using junction_test::SeedBuilder;
using junction_test::SeedHit;
using junction_test::SideFile;

using FusionScenario = GlobalsTest;

TEST_F(FusionScenario, RecordedReadsSideStreamsExonsAndPaths) {
  SamRec m1("m1\t0\tchr1\t801\t60\t50M\t=\t971\t220\tAAAA\tFFFF\tNM:i:0", 5);
  SamRec f1("f1\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tCCCCGGGG\tABCDEFGH\tNM:i:1", 5);
  SamRec m2("m2\t16\tchr2\t5201\t60\t20M180N30M\t=\t5000\t-400\tGGGG\tJJJJ\tNM:i:0", 5);
  SamRec f2("f2\tchr1\t+\t981\t20M\tchr2\t+\t5000\t30M\tTTTTAAAA\tHGFEDCBA\tNM:i:2", 5);
  SamRec s1("s1\tchr1\t+\t601\t50M300N50M\tchr2\t+\t5000\t50M351N30M\tACGTACGT\tIIIIIIII\tNM:i:0",
            5);
  SamRec s2("s2\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tGGCC\tKKKK\tNM:i:3", 5);
  const std::vector<SamRec> host = {
      SamRec("e0\t0\tchr1\t601\t60\t50M150N50M\t*\t0\t0\tACGT\tIIII\tNM:i:0", 5)};
  f1.mate_rec = &m1;
  f1.mate_on_doner_side = true;
  f2.mate_rec = &m2;
  f2.mate_on_doner_side = false;

  SideFile doner_file, acceptor_file, single_file, trace_file;
  doner_side_spanning_pairs_ofs = doner_file.get();
  accetpr_side_spanning_pairs_ofs = acceptor_file.get();
  single_spanning_ofs = single_file.get();
  spliceway_true_ofs = trace_file.get();
  global_do_filter = 0x200;

  // ---- Evidence ----
  testing::internal::CaptureStderr();
  JunctionSeed j = SeedBuilder().doner_anchor(30).acceptor_anchor(20).doner_len2(5).acceptor_len2(6)
      .read_length(100).mismatch(1).doner_pos(1000).acceptor_pos(5000).doner_chrom("chr1")
      .acceptor_chrom("chr2").mate_chrom("chr1").mate_dist(150).is_fusion(true).read(&f1)
      .flank_or_insertion("GTAG").build();
  SeedHit().doner_anchor(20).acceptor_anchor(30).doner_len2(7).acceptor_len2(4).mismatch(2).alignment_count(2)
      .mate_chrom("chr2").mate_dist(-200).read(&f2).add_to(j);
  SeedHit().doner_anchor(60).acceptor_anchor(80).flag(BAM_FREVERSE).read(&s1).add_to(j);
  SeedHit().doner_anchor(150).acceptor_anchor(100).mismatch(3).alignment_count(3).read(&s2).add_to(j);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "anchor too long? \n150\t100\n");
  j.set_coverage();
  j.set_ave_mis();
  j.set_entropy();
  j.set_flankstring();

  EXPECT_EQ(j.to_normal_junction(7),
            "chr1~chr2\t1000\t5000\tJUNC_7\t4\t++\t255,0,0\t2\t150,100,7,6,\t0,0,\t1.039721\t5\t"
            "GTAG\t0\t3\t1.500000\t60\t100\t10\t2\t2\t2\t1\t1\t1\t1\t2\t0\t850\t5100");

  // Each side stream: the read(s), then the junction as it stood with this
  // read counted up to its anchors, mismatches and second lengths.
  EXPECT_EQ(doner_file.lines(),
            (std::vector<std::string>{
                "m1\t0\tchr1\t801\t60\t50M\t=\t971\t220\tAAAA\tFFFF\tNM:i:0\tIH:i:0\tHI:i:0",
                "f1\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tCCCCGGGG\tABCDEFGH\tNM:i:1\tXF:Z:",
                "chr1~chr2\t1000\t5000\tJUNC_0\t0\t++\t255,0,0\t2\t30,20,5,6,\t0,0,\t0.000000\t0\t"
                "GTAG\t1\t1\t0.000000\t0\t0\t65535\t0\t0\t0\t0\t0\t0\t0\t0\t0\t970\t5020",
            }));
  EXPECT_EQ(acceptor_file.lines(),
            (std::vector<std::string>{
                "f2\tchr1\t+\t981\t20M\tchr2\t+\t5000\t30M\tTTTTAAAA\tHGFEDCBA\tNM:i:2\tXF:Z:",
                "m2\t16\tchr2\t5201\t60\t20M180N30M\t=\t5000\t-400\tGGGG\tJJJJ\tNM:i:0\tIH:i:0\t"
                "HI:i:0",
                "chr1~chr2\t1000\t5000\tJUNC_0\t0\t++\t255,0,0\t2\t30,30,7,6,\t0,0,\t0.000000\t0\t"
                "GTAG\t1\t2\t0.000000\t0\t20\t10\t1\t0\t1\t1\t0\t0\t1\t0\t0\t970\t5030",
            }));
  EXPECT_EQ(single_file.lines(),
            (std::vector<std::string>{
                "s1\tchr1\t+\t601\t50M300N50M\tchr2\t+\t5000\t50M351N30M\tACGTACGT\tIIIIIIII\t"
                "NM:i:0\tXF:Z:",
                "chr1~chr2\t1000\t5000\tJUNC_0\t0\t++\t255,0,0\t2\t60,80,7,6,\t0,0,\t0.000000\t0\t"
                "GTAG\t0\t2\t0.000000\t20\t20\t10\t1\t1\t2\t1\t1\t1\t1\t0\t0\t940\t5080",
                "s2\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tGGCC\tKKKK\tNM:i:3\tXF:Z:",
                "chr1~chr2\t1000\t5000\tJUNC_0\t0\t++\t255,0,0\t2\t150,100,7,6,\t0,0,\t0.000000\t0\t"
                "GTAG\t0\t3\t0.000000\t60\t20\t10\t2\t1\t2\t1\t1\t1\t1\t1\t0\t850\t5100",
            }));
  EXPECT_EQ(doner_side_spanning_pairs_count, 1u);
  EXPECT_EQ(accetpr_side_spanning_pairs_count, 1u);
  EXPECT_EQ(single_spanning_count, 2u);

  // The first read's copies keep their bases; later copies do not.
  ASSERT_EQ(j.doner_side_spanning_pairs.size(), 1u);
  EXPECT_EQ(j.doner_side_spanning_pairs[0].first.tag_name, "m1");
  EXPECT_EQ(j.doner_side_spanning_pairs[0].first.seq, "AAAA");
  EXPECT_EQ(j.doner_side_spanning_pairs[0].second.qual, "ABCDEFGH");
  ASSERT_EQ(j.accetpr_side_spanning_pairs.size(), 1u);
  EXPECT_EQ(j.accetpr_side_spanning_pairs[0].first.tag_name, "f2");
  EXPECT_EQ(j.accetpr_side_spanning_pairs[0].second.tag_name, "m2");
  EXPECT_EQ(j.accetpr_side_spanning_pairs[0].first.seq + j.accetpr_side_spanning_pairs[0].second.qual,
            "");
  ASSERT_EQ(j.single_spanning.size(), 2u);
  EXPECT_EQ(j.single_spanning[1].tag_name, "s2");
  EXPECT_EQ(j.single_spanning[1].seq, "");

  // ---- Fusion structure ----
  j.m_fusion_encompassing_reads_doner = {0};
  testing::internal::CaptureStdout();
  j.generate_fusion_struct(host);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "m_fusion_encompassing_reads.size()\n1\n"
            "m_fusion_encompassing_reads_doner\n0\n"
            "e0\t0\tchr1\t601\t60\t50M150N50M\t*\t0\t0\tACGT\tIIII\tNM:i:0\tIH:i:0\tHI:i:0\n"
            "m_fusion_encompassing_reads_acceptor\n"
            "doner_side_spanning_pairs:1\n"
            "m1\t0\tchr1\t801\t60\t50M\t=\t971\t220\tAAAA\tFFFF\tNM:i:0\tIH:i:0\tHI:i:0\n"
            "f1\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tCCCCGGGG\tABCDEFGH\tNM:i:1\tXF:Z:\n"
            "accetpr_side_spanning_pairs:1\n"
            "f2\tchr1\t+\t981\t20M\tchr2\t+\t5000\t30M\t\t\tNM:i:2\tXF:Z:\n"
            "m2\t16\tchr2\t5201\t60\t20M180N30M\t=\t5000\t-400\t\t\tNM:i:0\tIH:i:0\tHI:i:0\n"
            "single_spanning:2\n"
            "s1\tchr1\t+\t601\t50M300N50M\tchr2\t+\t5000\t50M351N30M\t\t\tNM:i:0\tXF:Z:\n"
            "s2\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\t\t\tNM:i:3\tXF:Z:\n");

  // Splice ways: donor e0, m1 + joint + f1, f2, s1, s2; acceptor f1, f2 +
  // joint + m2, s1, s2. The trace shows each as copied from its read.
  EXPECT_EQ(trace_file.lines(), (std::vector<std::string>{
                                    "chr1\t601\t601\t50\t801\t50\t",
                                    "chr1\t801\t801\t50\t",
                                    "chr2\t5000\t5000\t20\t",
                                    "chr1\t981\t981\t20\t",
                                    "chr2\t5000\t5000\t30\t",
                                    "chr1\t601\t601\t50\t951\t50\t",
                                    "chr2\t5000\t5000\t50\t5401\t30\t",
                                    "chr1\t971\t971\t30\t",
                                    "chr2\t5000\t5000\t20\t",
                                }));
  EXPECT_EQ(spliceway_true_count, 9u);
  ASSERT_EQ(j.m_splice_ways_doner.size(), 5u);
  EXPECT_EQ(j.m_splice_ways_doner[1].jump_code,
            (std::vector<std::pair<uint64_t, int32_t>>{{801, 50}, {0, 0}, {971, 30}}));
  ASSERT_EQ(j.m_splice_ways_acceptor.size(), 4u);
  EXPECT_EQ(j.m_splice_ways_acceptor[1].jump_code,
            (std::vector<std::pair<uint64_t, int32_t>>{{5000, 30}, {0, 0}, {5201, 20}, {5401, 30}}));

  EXPECT_EQ(j.m_exons_doner, (ExonList{{601, 650}, {801, 850}, {951, 1000}}));
  EXPECT_EQ(j.m_exons_acceptor, (ExonList{{5000, 5049}, {5201, 5220}, {5401, 5430}}));
  // Donor links, searched from C towards the gene's start: C->A (s1), C->B
  // across m1's joint (kind 2), B->A (e0).
  EXPECT_EQ(j.m_paths_doner, (ExonPaths{{3, 1}, {-3, -2, 1}}));
  // Acceptor links from D: D->E across f2's joint (kind 2), E->F inside m2,
  // D->F (s1).
  EXPECT_EQ(j.m_paths_acceptor, (ExonPaths{{-1, -2, 3}, {1, 3}}));

  // A second run rebuilds everything instead of adding to it.
  spliceway_true_ofs = nullptr;
  testing::internal::CaptureStdout();
  j.generate_fusion_struct(host);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(j.m_splice_ways_doner.size(), 5u);
  EXPECT_EQ(j.m_exons_doner.size(), 3u);
  EXPECT_EQ(j.m_paths_doner, (ExonPaths{{3, 1}, {-3, -2, 1}}));
  EXPECT_EQ(j.m_paths_acceptor, (ExonPaths{{-1, -2, 3}, {1, 3}}));
}
