// Junction record: construction, evidence, scores and junction lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "JunctionSeed.h"
#include "test_junction_helpers.h"

using junction_test::GlobalsTest;
using junction_test::SeedBuilder;
using junction_test::SeedHit;
using junction_test::SideFile;

namespace {

// Splits a junction line on tabs and keeps empty fields: it starts with one empty string and each
// tab opens another, so n tabs give n + 1 columns and a line that ends in a tab has an empty last
// column. The column counts and the fixed indexes used in later tests rest on this.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// A record with `n` anchor counters and nothing counted yet.
JunctionSeed empty_record(size_t n) {
  // Anchor k is counted at index k - 1 and must be below the number of counters, so a record made
  // with n = 10 can place anchors 1 to 9. Tests that feed longer anchors get the "anchor too
  // long?" message unless the other side fits.
  JunctionSeed j;
  j.anchor_hits.assign(n, 0);
  return j;
}

}  // namespace

using JunctionSeedTest = GlobalsTest;

// ---- Construction -------------------------------------------------------------

TEST_F(JunctionSeedTest, DefaultRecordPrintsDefinedValues) {
  JunctionSeed j;
  EXPECT_FALSE(j.m_is_fusion);
  // The 65535 values in the two lines below are the starting values of the minimum fields, which
  // the first counted read then lowers.
  EXPECT_EQ(j.junc_id, 0u);
  EXPECT_EQ(j.to_normal_junction(0),
            "\t0\t0\tJUNC_0\t0\t+\t0\t0\t255,0,0\t2\t0,0,\t0,0,\t0.000000\t0\t\t0.000000\t"
            "0.000000\t65535\t0\t0.000000\t0\t0\t0\t0\t0\t0\t0\t0\t65535");
  // The same untouched record switches to the fusion layout through this flag alone: the
  // chromosome column becomes both names joined by "~" and the strand column holds two characters.
  j.m_is_fusion = true;
  EXPECT_EQ(j.to_normal_junction(0),
            "~\t0\t0\tJUNC_0\t0\t++\t255,0,0\t2\t0,0,0,0,\t0,0,\t0.000000\t0\t\t65535\t0\t"
            "0.000000\t0\t0\t65535\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");

  JunctionSeed p(-5, 7);  // sign-extended to 64 bits
  EXPECT_EQ(p.start, UINT64_MAX - 4);
  EXPECT_EQ(p.end, 7u);
  EXPECT_TRUE(p.anchor_hits.empty());
}

TEST_F(JunctionSeedTest, ValueConstructorFillsThePlainLineColumnsInOrder) {
  // The counter belongs to the class and keeps running from test to test, so the expected id is
  // read just before the construction instead of being a fixed number.
  const uint64_t id = JunctionSeed::m_junc_count;
  // Nearly all arguments have distinct values, so two swapped members would show up as swapped
  // columns in the line below. The 99 has no column there.
  JunctionSeed j("JUNC_77", 7, '-', 99, 31, 42, 0, 1234, 0.5, 5, "GTAG", 0.25, 0.125, 1, 4, 2.5,
                 1000, 2300, "chr3", 11, 12, 13, 14, 15, 16, 17, 18, 19);
  EXPECT_EQ(j.junc_name, "JUNC_77");
  EXPECT_EQ(j.junc_id, id);
  EXPECT_EQ(JunctionSeed::m_junc_count, id + 1);
  EXPECT_EQ(j.acceptor_chrom, "");
  EXPECT_EQ(j.extra_count, 0u);
  EXPECT_FALSE(j.m_is_fusion);
  EXPECT_TRUE(j.anchor_hits.empty());
  // The name column is built from the argument, giving JUNC_5, and not from the stored junc_name
  // "JUNC_77".
  EXPECT_EQ(j.to_normal_junction(5),
            "chr3\t1000\t2300\tJUNC_5\t7\t-\t1000\t2300\t255,0,0\t2\t31,42,\t0,1234,\t0.500000\t5\t"
            "GTAG\t0.250000\t0.125000\t1\t4\t2.500000\t11\t12\t13\t14\t15\t16\t17\t18\t19");
}

TEST_F(JunctionSeedTest, SerialNumbersComeFromTheClassCounter) {
  // Taken before anything is built, so the later checks are relative: c gets first, d gets first +
  // 1, and the counter ends at first + 2.
  const uint64_t first = JunctionSeed::m_junc_count;
  JunctionSeed a;
  JunctionSeed b(1, 2);
  EXPECT_EQ(JunctionSeed::m_junc_count, first);  // default and position: not numbered
  testing::internal::CaptureStdout();
  JunctionSeed c = SeedBuilder().doner_anchor(5).acceptor_anchor(6).read_length(20).doner_pos(100)
      .acceptor_pos(200).doner_chrom("chr1").acceptor_chrom("chr1").flank_or_insertion("GTAG").build();
  JunctionSeed d("", 0, '+', 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0,
                 0, 0);
  // Copying carries the serial number along and leaves the counter alone, so two records can share
  // one junc_id.
  JunctionSeed copy = c;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.junc_id, first);
  EXPECT_EQ(d.junc_id, first + 1);
  EXPECT_EQ(copy.junc_id, first);
  EXPECT_EQ(JunctionSeed::m_junc_count, first + 2);
}

// A plain junction from its first read, two further reads, then the scores.
TEST_F(JunctionSeedTest, ReadBasedRecordCollectsAndScores) {
  // The first read has the shorter anchor on the donor side (10 against 25), lies on the reverse
  // strand, is aligned once and has a mate at a positive distance. The checks that follow show
  // what the constructor alone has counted.
  JunctionSeed j = SeedBuilder().doner_anchor(10).acceptor_anchor(25).doner_len2(3).acceptor_len2(4)
      .read_length(36).mismatch(2).doner_flag(BAM_FREVERSE).doner_pos(1000).acceptor_pos(1500).doner_chrom("chr1")
      .acceptor_chrom("chr1").mate_chrom("chr1").mate_dist(300).flank_or_insertion("GTAG").build();
  // Read length 36 gives 35 counters, one for each anchor from 1 to 35, and donor anchor 10 falls
  // on index 9.
  EXPECT_EQ(j.anchor_hits.size(), 35u);
  EXPECT_EQ(j.anchor_hits[9], 1);
  // Both end positions count: 1500 - 1000 + 1 = 501.
  EXPECT_EQ(j.junc_length, 501.0);
  EXPECT_EQ(j.doner_strand, '-');
  EXPECT_EQ(j.acceptor_strand, '+');
  EXPECT_EQ(j.flankstring, "GTAG");
  EXPECT_EQ(j.max_doner_len2, 0u);  // a splice junction keeps no second lengths
  EXPECT_EQ(j.minus_hits, 1u);
  EXPECT_EQ(j.plus_hits, 0u);
  // The difference is taken without sign: 10 against 25 gives 15. The second read, 20 against 15,
  // lowers it to the 5 in the last column of the line below.
  EXPECT_EQ(j.min_anchor_diff, 15);

  // The second read differs from the first in each respect that is counted: forward strand, three
  // alignments, no mate and no mismatches. Each pair of opposite counters therefore ends at 1 and
  // 1.
  EXPECT_TRUE(SeedHit().doner_anchor(20).acceptor_anchor(15).alignment_count(3).add_to(j));
  EXPECT_EQ(j.anchor_hits[19], 1);
  EXPECT_EQ(j.min_mismatch, 0);
  EXPECT_EQ(j.max_mismatch, 2);
  EXPECT_EQ(j.total_mismatch, 2);
  // At two different positions the string given to the constructor is a flank, so GTAG must not
  // turn up as an inserted sequence.
  EXPECT_TRUE(j.insertions.empty());

  // Coverage has to be set first, because the entropy uses it as the divisor for each counter's
  // share. Here two counters hold one hit each of coverage 2, so the entropy is ln 2 = 0.693147.
  j.set_coverage();
  j.set_ave_mis();
  j.set_entropy();
  // The class found for GTAG, 5, also sets the printed strand to '+', although the donor strand of
  // this record is '-'.
  j.set_flankstring();
  // 1 - 500 / 200001 is printed as 0.997500.
  j.set_il_score(1000, 1500);
  j.set_pq_score(2, 12345);
  j.set_block_offset(1000, 1500);
  EXPECT_EQ(j.coverage, 2u);
  EXPECT_EQ(j.doner_block_start, 0u);
  // The 25 is the larger of the two acceptor anchors, 25 and 15, and 500 is the distance between
  // the positions, which gives the 526 in the offsets column.
  EXPECT_EQ(j.acceptor_block_start, 25u + 1 + 500);
  EXPECT_EQ(j.to_normal_junction(3),
            "chr1\t1000\t1500\tJUNC_3\t2\t+\t1000\t1500\t255,0,0\t2\t20,25,\t0,526,\t0.693147\t5\t"
            "GTAG\t0.997500\t0.999986\t0\t2\t1.000000\t1\t1\t1\t1\t0\t0\t1\t1\t5");
  EXPECT_EQ(columns(j.to_normal_junction(3)).size(), 29u);
  EXPECT_EQ(j.to_normal_junction_bed(3), "test");
}

// The usual count of read length minus one would wrap for an unsigned zero. The record must come
// out with an empty counter list, and the read then finds no counter and is reported on stderr.
TEST_F(JunctionSeedTest, ReadLengthZeroGivesNoCounters) {
  testing::internal::CaptureStderr();
  JunctionSeed j = SeedBuilder().doner_anchor(1).acceptor_anchor(1).doner_pos(10).acceptor_pos(20)
      .doner_chrom("chr1").acceptor_chrom("chr1").build();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "anchor too long? \n1\t1\n");
  EXPECT_TRUE(j.anchor_hits.empty());
  // A read whose anchors have no counter is still counted as a read, here as one without a mate.
  EXPECT_EQ(j.unpaired_hits, 1u);
}

// ---- Evidence ------------------------------------------------------------------

TEST_F(JunctionSeedTest, AnchorGoesToTheDonorCounterElseTheAcceptorCounter) {
  struct Case {
    uint64_t d, a;
    int counter;  // -1: none, message
  } cases[] = {
      {3, 7, 2}, {8, 1, 7}, {9, 2, 1},   // 9 counters: anchors 1..8 fit, 9 does not
      {12, 9, -1}, {0, 4, 3},            // a zero anchor has no counter either
      {0, 0, -1},
  };
  // The donor anchor is tried first: 3 and 7 both fit, and only index 2 is raised. With 9 and 2
  // the donor does not fit, so the acceptor takes index 1. With 12 and 9 neither fits, which gives
  // the message and leaves the counters at zero.
  for (const Case& c : cases) {
    JunctionSeed j = empty_record(9);
    testing::internal::CaptureStderr();
    SeedHit().doner_anchor(c.d).acceptor_anchor(c.a).add_to(j);
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<uint16_t> want(9, 0);
    if (c.counter >= 0) {
      want[static_cast<size_t>(c.counter)] = 1;
      EXPECT_EQ(err, "") << c.d << "," << c.a;
    } else {
      EXPECT_EQ(err, "anchor too long? \n" + std::to_string(c.d) + "\t" + std::to_string(c.a) + "\n");
    }
    // The whole vector is compared, so a second counter raised by the same read would be noticed
    // too.
    EXPECT_EQ(j.anchor_hits, want) << c.d << "," << c.a;
    // The read is counted everywhere else all the same.
    EXPECT_EQ(j.max_doner_anchor, c.d);
    EXPECT_EQ(j.unique_hits, 1u);
  }
}

// A read can raise a short-anchor maximum only on its shorter side, or on both sides when they are
// equal. The record is shared by all steps, so each expectation depends on the rows before it.
TEST_F(JunctionSeedTest, ShortAnchorMaximaAndAnchorDifference) {
  JunctionSeed j = empty_record(200);
  struct Step {
    uint64_t d, a;
    uint32_t short_doner, short_acceptor;
    uint16_t min_diff;
  } steps[] = {
      {12, 12, 12, 12, 0},        // equal anchors: both maxima, difference 0
      {30, 5, 12, 12, 0},         // 5 does not raise 12
      {8, 40, 12, 12, 0},
      {50, 50, 50, 50, 0},
  };
  // With 8 and 40 the shorter side is the donor, and 8 does not beat 12. The acceptor's 40 is
  // ignored because it is the longer side. The difference stays 0 from the first step on, since it
  // is a minimum.
  for (const Step& s : steps) {
    SeedHit().doner_anchor(s.d).acceptor_anchor(s.a).add_to(j);
    EXPECT_EQ(j.max_short_doner_anchor, s.short_doner) << s.d << "," << s.a;
    EXPECT_EQ(j.max_short_acceptor_anchor, s.short_acceptor) << s.d << "," << s.a;
    EXPECT_EQ(j.min_anchor_diff, s.min_diff) << s.d << "," << s.a;
  }

  JunctionSeed k = empty_record(200);
  testing::internal::CaptureStderr();
  SeedHit().doner_anchor(70000).acceptor_anchor(1).add_to(k);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.min_anchor_diff, 69999 % 65536);  // taken on the low 16 bits
  EXPECT_EQ(k.max_short_acceptor_anchor, 1u);
  // The long donor anchor never reaches this field, because the acceptor's 1 was the shorter side.
  EXPECT_EQ(k.max_short_doner_anchor, 0u);
  // The stored difference is 69999 - 65536 = 4463 at this point, so the real difference of 10 is
  // smaller and replaces it.
  SeedHit().doner_anchor(10).acceptor_anchor(20).add_to(k);
  EXPECT_EQ(k.min_anchor_diff, 10);
}

TEST_F(JunctionSeedTest, ReadCountersByAlignmentsAndMate) {
  // One bit for each counter, in the same order as the got array below: bit 0 is unique_hits and
  // bit 7 is paired_multi_hits. Changing one order without the other breaks the comparison.
  enum { U = 1, M = 2, P = 4, UP = 8, POS = 16, NEG = 32, PU = 64, PM = 128 };
  struct Case {
    uint64_t k;
    const char* mate;
    int32_t dist;
    int counted;
    const char* out;
  } cases[] = {
      {1, "*", 5, U | UP, ""},
      {0, "*", 0, U | UP, ""},
      {2, "*", -3, M | UP, ""},
      {1, "chr2", 250, U | P | POS | PU, ""},
      {4, "=", -250, M | P | NEG | PM, ""},
      {1, "chr2", 0, U | P | PU, "what?\t0\n"},
      {7, "chr2", 0, M | P | PM, "what?\t0\n"},
  };
  // Alignment counts 0 and 1 both count as unique, and larger ones as multiple. With mate "*" the
  // distance is ignored, even when it is not 0. A mate at distance 0 is still paired but raises
  // neither sign counter and prints the message on stdout.
  for (const Case& c : cases) {
    JunctionSeed j = empty_record(50);
    testing::internal::CaptureStdout();
    SeedHit().doner_anchor(5).acceptor_anchor(5).flag(BAM_FREVERSE).alignment_count(c.k).mate_chrom(c.mate)
        .mate_dist(c.dist).add_to(j);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.k << c.mate << c.dist;
    const uint32_t got[] = {j.unique_hits,        j.multi_hits,         j.paired_hits,
                            j.unpaired_hits,      j.pos_mate_dist_hits, j.neg_mate_dist_hits,
                            j.paired_unique_hits, j.paired_multi_hits};
    // Each counter is compared with its bit, so one that rises when it should stay 0 fails as
    // well.
    for (int bit = 0; bit < 8; ++bit)
      EXPECT_EQ(got[bit], (c.counted >> bit) & 1u) << c.k << c.mate << c.dist << " counter " << bit;
    // The strand counters follow the flag alone, so they come out the same in every case.
    EXPECT_EQ(j.minus_hits, 1u);
    EXPECT_EQ(j.plus_hits, 0u);
  }
}

TEST_F(JunctionSeedTest, InsertionsAreCountedBySequence) {
  // Equal positions make this an insertion: the string is counted as the first inserted sequence
  // and the flank stays empty, as checked next.
  JunctionSeed j = SeedBuilder().doner_anchor(10).acceptor_anchor(10).read_length(50).doner_pos(500)
      .acceptor_pos(500).doner_chrom("chr1").acceptor_chrom("chr1").flank_or_insertion("AC").build();
  EXPECT_EQ(j.flankstring, "");
  SeedHit().doner_anchor(12).acceptor_anchor(8).insertion("G").add_to(j);
  SeedHit().doner_anchor(9).acceptor_anchor(11).insertion("AC").add_to(j);
  // AC comes once from the constructor and once from the last read. The map keeps its keys sorted,
  // so the list in the line has a fixed order whatever the order of the reads.
  EXPECT_EQ(j.insertions, (std::map<std::string, int32_t>{{"AC", 2}, {"G", 1}}));
  const std::string line = j.to_insert_junction(4);
  EXPECT_EQ(line, j.to_normal_junction(4) + "\tAC-2,G-1,");
  // The list is one more column after the 29 of the plain line.
  EXPECT_EQ(columns(line).size(), 30u);

  JunctionSeed many = empty_record(5);
  many.start = many.end = 7;
  // The keys s0 to s998 are all different, so the map holds 999 sequences, the largest number
  // tried here that is still written out. The entry s999 added below makes it 1000.
  for (int i = 0; i < 999; ++i) many.insertions["s" + std::to_string(i)] = 1;
  EXPECT_NE(columns(many.to_insert_junction(1)).back(), "");
  many.insertions["s999"] = 1;
  const auto cols = columns(many.to_insert_junction(1));
  // The tab before the list is written even when the list is left out, so the number of columns
  // does not change.
  EXPECT_EQ(cols.size(), 30u);
  EXPECT_EQ(cols.back(), "");  // 1000 sequences: the list is left empty
}

// The test fills both groups of members first, those that clear() must reset and those it must
// keep, because a member still at its default would prove nothing.
TEST_F(JunctionSeedTest, ClearResetsTheEvidenceOnly) {
  JunctionSeed j = SeedBuilder().doner_anchor(10).acceptor_anchor(25).doner_len2(3).acceptor_len2(4)
      .read_length(36).mismatch(2).doner_flag(BAM_FREVERSE).doner_pos(1000).acceptor_pos(1500).doner_chrom("chr1")
      .acceptor_chrom("chr2").alignment_count(2).mate_chrom("chr1").mate_dist(-300).is_fusion(true)
      .flank_or_insertion("CTAC").build();
  // These members are given values by hand, because building from one read at two different
  // positions does not fill them.
  j.insertions["A"] = 3;
  j.doner_block_start = 9;
  j.acceptor_block_start = 9;
  j.extra_count = 9;
  // Coverage, flank class and score are computed from the evidence before it is cleared, and they
  // must still hold these values afterwards.
  j.set_coverage();
  j.set_flankstring();
  j.set_il_score(1, 2);
  j.junc_name = "x";
  const uint64_t id = j.junc_id;
  EXPECT_TRUE(j.clear());

  EXPECT_EQ(j.junc_name, "");
  EXPECT_EQ(j.max_doner_anchor + j.max_acceptor_anchor + j.doner_block_start +
                j.acceptor_block_start + j.extra_count,
            0u);
  // The minimum fields go back to 65535 and not to 0, since a minimum of 0 could never be lowered
  // by the next read.
  EXPECT_EQ(j.min_mismatch, 65535);
  EXPECT_EQ(j.max_mismatch + j.total_mismatch, 0);
  // The size depends on the read length, 36 - 1 = 35. If it were emptied, later reads would find
  // no counter for their anchors.
  EXPECT_EQ(j.anchor_hits, std::vector<uint16_t>(35, 0));  // their number stays
  EXPECT_EQ(j.plus_hits + j.minus_hits, 0u);
  EXPECT_TRUE(j.insertions.empty());
  EXPECT_EQ(j.min_anchor_diff, 65535);
  EXPECT_EQ(j.max_short_doner_anchor + j.max_short_acceptor_anchor, 0u);
  EXPECT_EQ(j.unique_hits + j.multi_hits + j.paired_multi_hits + j.paired_unique_hits +
                j.paired_hits + j.unpaired_hits + j.pos_mate_dist_hits + j.neg_mate_dist_hits,
            0u);
  // Identity, scores and coverage stay.
  EXPECT_EQ(j.start, 1000u);
  EXPECT_EQ(j.end, 1500u);
  EXPECT_EQ(j.doner_chrom, "chr1");
  EXPECT_EQ(j.acceptor_chrom, "chr2");
  EXPECT_EQ(j.doner_strand, '-');
  // This strand was set by the flank class: CTAC is class 6, which means '-'.
  EXPECT_EQ(j.strand, '-');
  EXPECT_EQ(j.flankstring, "CTAC");
  EXPECT_EQ(j.flank_case, 6);
  EXPECT_EQ(j.coverage, 1u);
  EXPECT_EQ(j.junc_id, id);
  EXPECT_EQ(j.max_doner_len2, 3u);
  // The score comes from set_il_score(1, 2) above, a distance of 1, and not from the junction's
  // own positions.
  EXPECT_DOUBLE_EQ(j.il_score, 1 - 1.0 / 200001);
  EXPECT_TRUE(j.m_is_fusion);
}

// ---- Scores --------------------------------------------------------------------

TEST_F(JunctionSeedTest, FlankClasses) {
  struct Case {
    const char* flank;
    uint16_t flank_case;
    char strand;
  } cases[] = {
      {"ATAC", 1, '+'}, {"GTAT", 2, '-'}, {"CTGC", 3, '-'}, {"GCAG", 4, '+'},
      {"GTAG", 5, '+'}, {"CTAC", 6, '-'}, {"gtag", 0, '+'}, {"GTAGT", 0, '+'},
      {"", 0, '+'},
  };
  // The flank is matched exactly, so lower case or a fifth base gives class 0. The strand is then
  // '+', the same as for classes 1, 4 and 5.
  for (const Case& c : cases) {
    JunctionSeed stored;
    // Both values are set wrong on purpose, so that a flank without a class must actively write 0
    // and '+' and not merely leave the members alone.
    stored.strand = '-';
    stored.flank_case = 9;
    stored.set_flankstring(c.flank);
    EXPECT_EQ(stored.flankstring, c.flank);
    EXPECT_EQ(stored.flank_case, c.flank_case) << c.flank;
    EXPECT_EQ(stored.strand, c.strand) << c.flank;

    // The form without an argument classifies the flank the record already holds and must agree
    // with the form that stores a new one.
    JunctionSeed kept;
    kept.flankstring = c.flank;
    kept.set_flankstring();
    EXPECT_EQ(kept.flank_case, c.flank_case) << c.flank;
    EXPECT_EQ(kept.strand, c.strand) << c.flank;
  }
}

// The score is 1 - (b - a) / 200001 and is not clamped: equal positions give 1, a distance of
// 200001 gives 0, and 20000 gives about 0.9. Swapped positions wrap around to a huge distance and
// a large negative score.
TEST_F(JunctionSeedTest, IntronLengthScore) {
  struct Case {
    uint64_t a, b;
    double score;
  } cases[] = {
      {5, 5, 1.0},
      {0, 200001, 0.0},
      {100, 20100, 1 - 20000.0 / 200001},
      {1, 0, 1 - 18446744073709551615.0 / 200001},  // b - a taken unsigned
  };
  for (const Case& c : cases) {
    JunctionSeed j;
    j.set_il_score(c.a, c.b);
    EXPECT_DOUBLE_EQ(j.il_score, c.score) << c.a << "," << c.b;
  }
}

// The anchor maxima are written directly, so the score is tested without any reads. It rises with
// the anchors: 12 and 14 give about 0.53, 15 and 30 about 0.986, and 30 and 30 reach 1 within the
// tolerance. Without anchors it is 0 for either count.
TEST_F(JunctionSeedTest, AnchorScore) {
  struct Case {
    uint64_t x, y, n;
    double score;
  } cases[] = {
      {0, 0, 1, 0.0},
      {0, 0, 5, 0.0},
      {30, 30, 1, 1.0},
      {45, 31, 7, 1.0},
      {15, 30, 2, 0.986223511923},
      {12, 14, 3, 0.530765475975},
  };
  for (const Case& c : cases) {
    JunctionSeed j;
    j.max_doner_anchor = c.x;
    j.max_acceptor_anchor = c.y;
    j.set_pq_score(c.n, 999);
    EXPECT_NEAR(j.pq_score, c.score, 1e-9) << c.x << "," << c.y << "," << c.n;
  }
}

TEST_F(JunctionSeedTest, EntropyAndAverageMismatches) {
  JunctionSeed one = empty_record(10);
  // All three hits sit on one counter, so its share of the coverage is 1 and the logarithm is 0.
  // Negating that sum would give -0.0, which the sign check below rules out.
  one.anchor_hits[4] = 3;
  one.plus_hits = 2;
  one.minus_hits = 1;
  one.total_mismatch = 4;
  // Coverage is the sum of the two strand counters, 2 + 1 = 3.
  one.set_coverage();
  one.set_entropy();
  one.set_ave_mis();
  EXPECT_EQ(one.coverage, 3u);
  EXPECT_EQ(one.entropy, 0.0);
  EXPECT_FALSE(std::signbit(one.entropy));  // printed as 0.000000, not -0.000000
  EXPECT_DOUBLE_EQ(one.ave_mis, 4.0 / 3);
  // In the plain line, column 12 is the entropy and column 19 the average number of mismatches,
  // counted from 0.
  EXPECT_EQ(columns(one.to_normal_junction(0))[12], "0.000000");
  EXPECT_EQ(columns(one.to_normal_junction(0))[19], "1.333333");

  JunctionSeed two = empty_record(10);
  two.anchor_hits[1] = 2;
  two.anchor_hits[7] = 2;
  // Coverage is set by hand because the strand counters are 0 here. Each of the two counters has a
  // share of 2 / 4, which gives 2 * 0.5 * ln 2 = ln 2.
  two.coverage = 4;
  two.set_entropy();
  EXPECT_DOUBLE_EQ(two.entropy, std::log(2.0));

  // Counters without hits must be skipped, since the logarithm of a zero share would spoil the
  // sum. With no hits at all the entropy is 0 even though the coverage is 4.
  JunctionSeed none = empty_record(10);
  none.coverage = 4;
  none.set_entropy();
  EXPECT_EQ(none.entropy, 0.0);
}

// ---- Fusion lines ----------------------------------------------------------------

namespace {

// A fusion junction with its members set directly and with mostly distinct values, so that a
// swapped or missing column can be seen. Tests change single members of their own copy.
JunctionSeed fusion_record() {
  JunctionSeed j;
  j.m_is_fusion = true;
  j.doner_chrom = "chr5";
  j.acceptor_chrom = "chr9";
  j.start = 10000;
  j.end = 70000;
  j.coverage = 6;
  j.doner_strand = '+';
  j.acceptor_strand = '-';
  j.max_doner_anchor = 40;
  j.max_acceptor_anchor = 35;
  j.max_doner_len2 = 12;
  j.max_acceptor_len2 = 8;
  j.doner_block_start = 3;
  j.acceptor_block_start = 4;
  j.entropy = 1.25;
  j.flank_case = 5;
  j.flankstring = "GTAG";
  j.min_mismatch = 1;
  j.max_mismatch = 3;
  j.ave_mis = 1.5;
  j.max_short_doner_anchor = 22;
  j.max_short_acceptor_anchor = 70000;  // written with 16 bits: 4464
  j.min_anchor_diff = 2;
  j.unique_hits = 11;
  j.multi_hits = 12;
  j.paired_hits = 13;
  j.pos_mate_dist_hits = 14;
  j.neg_mate_dist_hits = 15;
  j.paired_multi_hits = 16;
  j.paired_unique_hits = 17;
  j.unpaired_hits = 18;
  j.il_score = 0.5;  // not in the fusion line
  return j;
}

}  // namespace

TEST_F(JunctionSeedTest, FusionLineAndItsMirroredForm) {
  JunctionSeed j = fusion_record();
  // The last two columns are the outer ends, each position moved by its longest anchor: 10000 - 40
  // = 9960 and 70000 - 35 = 69965.
  EXPECT_EQ(j.to_normal_junction(9),
            "chr5~chr9\t10000\t70000\tJUNC_9\t6\t+-\t255,0,0\t2\t40,35,12,8,\t3,4,\t1.250000\t5\t"
            "GTAG\t1\t3\t1.500000\t22\t4464\t2\t11\t12\t13\t14\t15\t16\t17\t18\t0\t9960\t69965");
  EXPECT_EQ(columns(j.to_normal_junction(9)).size(), 30u);

  // This flank makes the line read from the other side: chromosomes, positions, anchors, second
  // lengths, short-anchor maxima and outer ends change places, and the flank is shown as GTAG. The
  // offsets 3,4 and the read counts stay as they are. The strands are swapped and each inverted,
  // so "+-" comes out as "+-" again.
  j.flankstring = "CTAC";
  j.flank_case = 0;  // the mirrored line always shows 6
  EXPECT_EQ(j.to_normal_junction(9),
            "chr9~chr5\t70000\t10000\tJUNC_9\t6\t+-\t255,0,0\t2\t35,40,8,12,\t3,4,\t1.250000\t6\t"
            "GTAG\t1\t3\t1.500000\t4464\t22\t2\t11\t12\t13\t14\t15\t16\t17\t18\t0\t69965\t9960");
  EXPECT_EQ(columns(j.to_normal_junction(9)).size(), 30u);
}

TEST_F(JunctionSeedTest, FusionOuterEndsByStrand) {
  struct Case {
    char d, a;
    const char* flank;
    const char* tail;  // strands column ... last two columns
  } cases[] = {
      {'+', '-', "GTAG", "+-|9960|69965"},
      {'-', '+', "GTAG", "-+|10040|70035"},
      {'+', '+', "GTAG", "++|9960|70035"},
      {'-', '-', "GTAG", "--|10040|69965"},
      {'+', '+', "CTAC", "--|70035|9960"},
      {'-', '-', "CTAC", "++|69965|10040"},
      {'-', '+', "CTAC", "-+|70035|10040"},
      {'?', '+', "CTAC", "-?|70035|9960"},  // an unknown strand is kept
  };
  // A donor on '+' ends at 10000 - 40 and on '-' at 10000 + 40; an acceptor on '+' ends at 70000 +
  // 35 and on '-' at 70000 - 35. The mirrored form computes the ends from the stored strands and
  // then swaps them. The unknown strand '?' gives the same donor end as '+', 9960.
  for (const Case& c : cases) {
    JunctionSeed j = fusion_record();
    j.doner_strand = c.d;
    j.acceptor_strand = c.a;
    j.flankstring = c.flank;
    const auto cols = columns(j.to_normal_junction(1));
    ASSERT_EQ(cols.size(), 30u);
    // Column 5 holds the strands, and 28 and 29 the outer ends.
    EXPECT_EQ(cols[5] + "|" + cols[28] + "|" + cols[29], c.tail) << c.d << c.a << c.flank;
  }

  JunctionSeed wrap = fusion_record();
  wrap.start = 10;  // 10 - 40 as a 32-bit value
  // 10 - 40 = -30, and 4294967296 - 30 = 4294967266.
  EXPECT_EQ(columns(wrap.to_normal_junction(1))[28], "4294967266");
}

// ---- Recording of supporting reads (see also the fusion scenario) -----------------

TEST_F(JunctionSeedTest, RecordingNeedsTheBitAndAFusionJunction) {
  SamRec read("r1\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tACGT\tIIII\tNM:i:0", 5);
  SideFile single;
  single_spanning_ofs = single.get();

  // Built while global_do_filter is still 0 from SetUp, so this fusion read must not be recorded.
  // The order matters: setting the bit any earlier would record it.
  JunctionSeed off = SeedBuilder().doner_anchor(30).acceptor_anchor(20).read_length(50).doner_pos(1000)
      .acceptor_pos(5000).doner_chrom("chr1").acceptor_chrom("chr2").is_fusion(true).read(&read)
      .flank_or_insertion("GTAG").build();  // bit not set
  global_do_filter = 0x200;
  JunctionSeed plain = SeedBuilder().doner_anchor(30).acceptor_anchor(20).read_length(50).doner_pos(1000)
      .acceptor_pos(5000).doner_chrom("chr1").acceptor_chrom("chr1").read(&read).flank_or_insertion("GTAG")
      .build();  // not a fusion
  // Each of the two calls lacks one condition: here the bit and a read are present but the
  // junction is no fusion, and in the next one the fusion junction gets no read.
  SeedHit().doner_anchor(30).acceptor_anchor(20).read(&read).add_to(plain);
  SeedHit().doner_anchor(30).acceptor_anchor(20).add_to(off);  // no read
  EXPECT_TRUE(off.single_spanning.empty());
  EXPECT_TRUE(plain.single_spanning.empty());
  EXPECT_EQ(single_spanning_count, 0u);
  // The stream was attached from the start, so an unwanted write would show up here even if the
  // record lists stayed empty.
  EXPECT_TRUE(single.lines().empty());
}

TEST_F(JunctionSeedTest, NullSideStreamsSkipTheWriteButKeepTheRecords) {
  SamRec mate("m\t0\tchr1\t801\t60\t50M\t*\t0\t0\tACGT\tIIII\tNM:i:0", 5);
  SamRec to_donor("a\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tACGT\tIIII\tNM:i:0", 5);
  // Both copies are made before to_donor gets its mate. Made later, they would carry the mate and
  // the donor side with them, and all three reads would land in the same list.
  SamRec to_acceptor = to_donor;
  SamRec alone = to_donor;
  to_donor.mate_rec = &mate;
  to_donor.mate_on_doner_side = true;
  to_acceptor.mate_rec = &mate;
  global_do_filter = 0x200 | 0x1;  // other bits play no part

  // No stream is attached, as SetUp left all three pointers null. One read goes to each list:
  // donor side by the constructor, then acceptor side and single through the added reads.
  JunctionSeed j = SeedBuilder().doner_anchor(30).acceptor_anchor(20).read_length(50).doner_pos(1000)
      .acceptor_pos(5000).doner_chrom("chr1").acceptor_chrom("chr2").is_fusion(true).read(&to_donor)
      .flank_or_insertion("GTAG").build();
  SeedHit().doner_anchor(30).acceptor_anchor(20).read(&to_acceptor).add_to(j);
  SeedHit().doner_anchor(30).acceptor_anchor(20).read(&alone).add_to(j);
  EXPECT_EQ(j.doner_side_spanning_pairs.size(), 1u);
  EXPECT_EQ(j.accetpr_side_spanning_pairs.size(), 1u);
  EXPECT_EQ(j.single_spanning.size(), 1u);
  EXPECT_EQ(doner_side_spanning_pairs_count, 1u);
  EXPECT_EQ(accetpr_side_spanning_pairs_count, 1u);
  EXPECT_EQ(single_spanning_count, 1u);
}

TEST_F(JunctionSeedTest, SideStreamsShowTheReadsWithTheirBases) {
  SamRec mate("m\t0\tchr1\t801\t60\t50M\t*\t0\t0\tACGT\tIIII\tNM:i:0", 5);
  SamRec read("a\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tTTGG\tJJKK\tNM:i:0", 5);
  read.mate_rec = &mate;
  read.mate_on_doner_side = true;
  SideFile doner;
  doner_side_spanning_pairs_ofs = doner.get();
  global_do_filter = 0x200;
  // Built without a read, so nothing is recorded yet. The pair added next is the first one stored,
  // but it arrives through inc_hits and so loses its bases.
  JunctionSeed j = SeedBuilder().doner_anchor(30).acceptor_anchor(20).read_length(50).doner_pos(1000)
      .acceptor_pos(5000).doner_chrom("chr1").acceptor_chrom("chr2").is_fusion(true)
      .flank_or_insertion("GTAG").build();
  SeedHit().doner_anchor(30).acceptor_anchor(20).read(&read).add_to(j);
  // The stored copies drop their bases; the lines written keep them.
  EXPECT_EQ(j.doner_side_spanning_pairs.at(0).first.seq, "");
  EXPECT_EQ(j.doner_side_spanning_pairs.at(0).second.qual, "");
  // Reading the lines closes the stream, so this has to come after the last read is added.
  const auto lines = doner.lines();
  ASSERT_EQ(lines.size(), 3u);
  // On the donor side the mate is written before the fusion read, and the junction line follows
  // both.
  EXPECT_EQ(lines[0], "m\t0\tchr1\t801\t60\t50M\t*\t0\t0\tACGT\tIIII\tNM:i:0\tIH:i:0\tHI:i:0");
  EXPECT_EQ(lines[1], "a\tchr1\t+\t971\t30M\tchr2\t+\t5000\t20M\tTTGG\tJJKK\tNM:i:0\tXF:Z:");
  // The junction before this read's strand, anchor-side and read counts.
  EXPECT_EQ(lines[2],
            "chr1~chr2\t1000\t5000\tJUNC_0\t0\t++\t255,0,0\t2\t30,20,0,0,\t0,0,\t0.000000\t0\t"
            "GTAG\t0\t0\t0.000000\t0\t20\t10\t1\t0\t0\t0\t0\t0\t0\t1\t0\t970\t5020");
  // The line above shows one unique read, because it was written before this read was added to
  // that counter.
  EXPECT_EQ(j.unique_hits, 2u);
}

TEST_F(JunctionSeedTest, FirstReadLineShowsTheJunctionsStrandsAndFlank) {
  SamRec read("a\tchr1\t-\t971\t30M\tchr2\t-\t5000\t20M\tTTGG\tJJKK\tNM:i:0", 5);
  SideFile single;
  single_spanning_ofs = single.get();
  global_do_filter = 0x200;
  // Both flags are reversed and a mate on a third chromosome is given. The strands must be set
  // before the read is recorded, as they decide the strand column and the outer ends, while the
  // mate must leave no trace yet in the counts of the line.
  JunctionSeed j = SeedBuilder().doner_anchor(30).acceptor_anchor(20).read_length(50).doner_flag(BAM_FREVERSE)
      .acceptor_flag(BAM_FREVERSE).doner_pos(1000).acceptor_pos(5000).doner_chrom("chr1").acceptor_chrom("chr2")
      .mate_chrom("chr3").mate_dist(10).is_fusion(true).read(&read).flank_or_insertion("CTAC").build();
  EXPECT_EQ(j.single_spanning.at(0).seq, "TTGG");  // the first read's copy keeps its bases
  const auto lines = single.lines();
  // The mirrored line puts the acceptor first: on '-' it ends at 5000 - 20 = 4980, and the donor
  // on '-' at 1000 + 30 = 1030.
  ASSERT_EQ(lines.size(), 2u);
  // Written from the other strand (flank CTAC) with the strands of the read:
  // both '-', so both '+' in the mirrored line; the counts are not yet made.
  EXPECT_EQ(lines[1],
            "chr2~chr1\t5000\t1000\tJUNC_0\t0\t++\t255,0,0\t2\t20,30,0,0,\t0,0,\t0.000000\t6\t"
            "GTAG\t0\t0\t0.000000\t0\t0\t65535\t0\t0\t0\t0\t0\t0\t0\t0\t0\t4980\t1030");
}
