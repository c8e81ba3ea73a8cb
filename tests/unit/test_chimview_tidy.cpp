// Record tidying of chimview: mate suffixes and ends, CIGAR clean-up, NM and
// MD, and the joining of mates within one template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordTidy.h"
#include "chimview_records.h"

using chimtest::column;
using chimtest::Records;
using chimview::End;

namespace {

std::string rec(const std::string& name, int flag, const std::string& ref, int pos, const std::string& cigar,
                const std::string& rnext, int pnext, int tlen, const std::string& seq, const std::string& tags = "") {
  std::string l = name + "\t" + std::to_string(flag) + "\t" + ref + "\t" + std::to_string(pos) + "\t60\t" + cigar +
                  "\t" + rnext + "\t" + std::to_string(pnext) + "\t" + std::to_string(tlen) + "\t" + seq + "\t*";
  if (!tags.empty()) l += "\t" + tags;
  return l;
}

std::string bases(size_t n) { return std::string(n, 'A'); }

TEST(ChimviewEnds, SuffixDecidesOtherwiseTheFlags) {
  struct Case {
    const char* name;
    int flag;
    const char* kept_name;
    End end;
  };
  constexpr int kPair = BAM_FPAIRED | BAM_FPROPER_PAIR, k1 = kPair | BAM_FREAD1, k2 = kPair | BAM_FREAD2;
  const Case cases[] = {
      {"r/1", k1, "r", End::first},    // both mates flagged first: the suffix decides
      {"r/2", k1, "r", End::second},
      {"r/2", k2, "r", End::second},
      {"r", k1, "r", End::first},      // aligner-standard names: the flags decide
      {"r", k2, "r", End::second},
      {"r", k1 | k2, "r", End::none},  // both bits: no end
      {"r", kPair, "r", End::none},    // neither bit
      {"r/3", k1, "r/3", End::first},  // not a mate suffix
      {"a/1/2", k1, "a/1", End::second},
  };
  for (const Case& c : cases) {
    Records rs;
    bam1_t* b = rs.add(rec(c.name, c.flag, "ref0", 10, "4M", "=", 100, 0, "ACGT"));
    const End suffix = chimview::strip_mate_suffix(b);
    EXPECT_EQ(std::string(bam_get_qname(b)), c.kept_name) << c.name;
    EXPECT_EQ(chimview::end_of(b->core.flag, suffix), c.end) << c.name << " " << c.flag;
    EXPECT_EQ(column(rs.text(b), 9), "ACGT") << "the fields after the name stay";
  }
}

TEST(ChimviewCigar, ZeroLengthOperationsGoAndNeighboursMerge) {
  struct Case {
    const char* cigar;
    const char* want;
  } cases[] = {
      {"30M0N30M", "60M"}, {"5S0M10M", "5S10M"}, {"0N10M", "10M"},           {"3M0I0D4M", "7M"},
      {"10M", "10M"},      {"2S0M0S3M", "2S3M"},   {"4M0N2D0N3M", "4M2D3M"},
  };
  for (const Case& c : cases) {
    Records rs;
    // Query length from the CIGAR, so that htslib accepts the record.
    bam1_t* probe = rs.add(rec("p", 0, "ref0", 10, c.cigar, "*", 0, 0, "*"));
    const size_t qlen = static_cast<size_t>(bam_cigar2qlen(probe->core.n_cigar, bam_get_cigar(probe)));
    const std::string seq = std::string(qlen, 'C');
    bam1_t* b = rs.add(rec("r", 0, "ref0", 10, c.cigar, "*", 0, 0, seq, "NM:i:7\tXS:Z:keep"));
    const hts_pos_t end = bam_endpos(b);
    ASSERT_TRUE(chimview::tidy_cigar(b));
    const std::string t = rs.text(b);
    EXPECT_EQ(column(t, 5), c.want) << c.cigar;
    EXPECT_EQ(column(t, 9), seq) << c.cigar;
    EXPECT_EQ(column(t, 11), "NM:i:7") << c.cigar;
    EXPECT_EQ(column(t, 12), "XS:Z:keep") << c.cigar;
    EXPECT_EQ(bam_endpos(b), end) << c.cigar;
  }
}

TEST(ChimviewNmMd, AgainstTheReference) {
  const std::string ref = "ACGTACGTACNNACGTACGT";
  struct Case {
    int pos;  // 1-based
    const char* cigar;
    const char* seq;
    bool ok;
    int nm;
    const char* md;
  } cases[] = {
      {1, "4M", "ACGT", true, 0, "4"},
      {1, "4M", "ACCT", true, 1, "2G1"},
      {1, "4M", "acgt", true, 0, "4"},            // case does not matter
      {1, "4M", "A=GT", true, 0, "4"},            // '=' is a match
      {9, "4M", "ACNN", true, 2, "2N0N0"},        // N against N is no match
      {1, "2M1D2M", "ACAA", true, 2, "2^G0T1"},   // a mismatch right after a deletion
      {1, "2M2I2M", "ACTTGT", true, 2, "4"},      // inserted bases count, no MD item
      {1, "2S2M", "TTAC", true, 0, "2"},          // soft-clipped bases are not compared
      {1, "2M10N2M", "ACAC", true, 0, "4"},       // an intron is no edit
      {3, "2S2M3H", "TTGT", true, 0, "2"},        // clips are skipped
      {19, "4M", "GTAA", false, 0, ""},           // past the end of the reference
      {1, "1M30N1M", "AA", false, 0, ""},         // an intron past the end
  };
  for (const Case& c : cases) {
    Records rs;
    bam1_t* b = rs.add(rec("r", 0, "ref0", c.pos, c.cigar, "*", 0, 0, c.seq));
    int nm = -1;
    std::string md;
    const bool ok = chimview::compute_nm_md(b, ref, nm, md);
    EXPECT_EQ(ok, c.ok) << c.cigar << " " << c.seq;
    if (!c.ok) continue;
    EXPECT_EQ(nm, c.nm) << c.cigar << " " << c.seq;
    EXPECT_EQ(md, c.md) << c.cigar << " " << c.seq;
  }
}

TEST(ChimviewNmMd, UpdateReplacesOrRemovesTheTags) {
  const std::string ref = "ACGTACGTAC";
  Records rs;
  bam1_t* b = rs.add(rec("r", 0, "ref0", 1, "4M", "*", 0, 0, "ACCT", "NM:i:9\tMD:Z:4\tXX:i:1"));
  ASSERT_TRUE(chimview::update_nm_md(b, ref));
  std::string t = rs.text(b);
  EXPECT_EQ(column(t, 11), "XX:i:1");
  EXPECT_EQ(column(t, 12), "NM:i:1");
  EXPECT_EQ(column(t, 13), "MD:Z:2G1");
  // Past the end of the reference: the stale tags are dropped, not kept.
  bam1_t* c = rs.add(rec("r", 0, "ref0", 9, "4M", "*", 0, 0, "ACGT", "NM:i:0\tMD:Z:4"));
  ASSERT_TRUE(chimview::update_nm_md(c, ref));
  t = rs.text(c);
  EXPECT_EQ(t.find("NM:"), std::string::npos) << t;
  EXPECT_EQ(t.find("MD:"), std::string::npos) << t;
}

// Runs the tidying of one template as the bundle writer does and gives the
// records' flag, RNEXT, PNEXT and TLEN.
struct Mate {
  int flag;
  std::string rnext;
  int pnext;
  int tlen;
};
std::vector<Mate> tidy(Records& rs, const std::vector<std::string>& lines) {
  std::vector<bam1_t*> group;
  std::vector<End> ends;
  for (const std::string& l : lines) {
    bam1_t* b = rs.add(l);
    const End s = chimview::strip_mate_suffix(b);
    EXPECT_TRUE(chimview::tidy_cigar(b));
    group.push_back(b);
    ends.push_back(chimview::end_of(b->core.flag, s));
  }
  chimview::pair_template(group, ends);
  std::vector<Mate> out;
  for (bam1_t* b : group) {
    const std::string t = rs.text(b);
    EXPECT_EQ(column(t, 0), chimview::template_name(column(lines[out.size()], 0))) << "one name for both mates";
    out.push_back({b->core.flag, column(t, 6), std::stoi(column(t, 7)), std::stoi(column(t, 8))});
  }
  return out;
}

void expect_mates(const std::vector<Mate>& got, const std::vector<Mate>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].flag, want[i].flag) << what << " record " << i;
    EXPECT_EQ(got[i].rnext, want[i].rnext) << what << " record " << i;
    EXPECT_EQ(got[i].pnext, want[i].pnext) << what << " record " << i;
    EXPECT_EQ(got[i].tlen, want[i].tlen) << what << " record " << i;
  }
}

TEST(ChimviewMates, SuffixedMatesBothFlaggedFirstBecomeOnePair) {
  Records rs;
  // 99 and 83 as the lifted SAM writes them: both say "first".
  const auto got = tidy(rs, {rec("r/1", 99, "ref0", 100, "10M", "=", 300, 210, bases(10)),
                             rec("r/2", 83, "ref0", 300, "5S10M", "=", 100, -210, bases(15))});
  expect_mates(got, {{99, "=", 300, 210}, {147, "=", 100, -210}}, "old form");
}

TEST(ChimviewMates, StandardNamesKeepTheirEnds) {
  Records rs;
  const auto got = tidy(rs, {rec("r", 163, "ref0", 300, "10M", "=", 100, 7, bases(10)),
                             rec("r", 83, "ref0", 100, "10M", "=", 300, 7, bases(10))});
  // The template length is recomputed: leftmost start to rightmost end.
  expect_mates(got, {{163, "=", 100, -210}, {83, "=", 300, 210}}, "same-name form");
}

TEST(ChimviewMates, MateNotInTheBundleMakesAnUnpairedRecord) {
  Records rs;
  // The mate is described at a position where no record of the template is.
  auto got = tidy(rs, {rec("r/1", 99, "ref0", 100, "10M", "=", 5000, 4910, bases(10))});
  expect_mates(got, {{0, "*", 0, 0}}, "lone mate");
  // A reverse record keeps its own strand bit, nothing else.
  got = tidy(rs, {rec("s/2", BAM_FPAIRED | BAM_FPROPER_PAIR | BAM_FREVERSE | BAM_FREAD1, "ref0", 100, "10M", "=", 50, 0, bases(10))});
  expect_mates(got, {{BAM_FREVERSE, "*", 0, 0}}, "reverse lone mate");
  // Mate columns that do not name each other: neither is the other's mate.
  got = tidy(rs, {rec("t/1", 99, "ref0", 100, "10M", "=", 300, 210, bases(10)),
                  rec("t/2", 147, "ref0", 300, "10M", "=", 150, -160, bases(10))});
  expect_mates(got, {{0, "*", 0, 0}, {BAM_FREVERSE, "*", 0, 0}}, "mates that disagree");
  // Two records of the same end are no pair.
  got = tidy(rs, {rec("u/1", 99, "ref0", 100, "10M", "=", 300, 210, bases(10)),
                  rec("u/1", 147, "ref0", 300, "10M", "=", 100, -210, bases(10))});
  expect_mates(got, {{0, "*", 0, 0}, {BAM_FSECONDARY | BAM_FREVERSE, "*", 0, 0}}, "same end twice");
}

TEST(ChimviewMates, ATemplateOnTwoReferencesPairsOnEach) {
  Records rs;
  const auto got = tidy(rs, {rec("r/1", 99, "ref0", 100, "10M", "=", 300, 210, bases(10)),
                             rec("r/2", 83, "ref0", 300, "10M", "=", 100, -210, bases(10)),
                             rec("r/1", 99, "ref1", 500, "10M", "=", 600, 110, bases(10)),
                             rec("r/2", 83, "ref1", 600, "10M", "=", 500, -110, bases(10))});
  expect_mates(got, {{99, "=", 300, 210}, {147, "=", 100, -210}, {99, "=", 600, 110}, {147, "=", 500, -110}},
               "two references");
}

TEST(ChimviewMates, OnePrimaryPairPerReference) {
  Records rs;
  // The template placed twice on one reference (overlapping parts): the
  // second placement becomes secondary, still paired within itself.
  const auto got = tidy(rs, {rec("r/1", 99, "ref0", 100, "10M", "=", 300, 210, bases(10)),
                             rec("r/2", 83, "ref0", 300, "10M", "=", 100, -210, bases(10)),
                             rec("r/1", 99, "ref0", 700, "10M", "=", 900, 210, bases(10)),
                             rec("r/2", 83, "ref0", 900, "10M", "=", 700, -210, bases(10))});
  expect_mates(got, {{99, "=", 300, 210}, {147, "=", 100, -210}, {99 | BAM_FSECONDARY, "=", 900, 210},
                     {147 | BAM_FSECONDARY, "=", 700, -210}},
               "two placements");
}

TEST(ChimviewMates, SecondaryRecordsPointToThePrimaryMate) {
  Records rs;
  // 371 = secondary, first, paired: its mate column names the primary /2.
  const auto got = tidy(rs, {rec("r/1", 371, "ref0", 120, "10M", "=", 300, 0, bases(10)),
                             rec("r/2", 115, "ref0", 300, "10M", "=", 120, -190, bases(10)),
                             rec("r/2", BAM_FSECONDARY | BAM_FPAIRED | BAM_FREAD2, "ref1", 40, "10M", "=", 900, 0, bases(10))});
  // The primary /2 has no primary first end: it is unpaired; the secondary
  // first end still names it as its mate.
  expect_mates(got, {{371, "=", 300, 190}, {BAM_FREVERSE, "*", 0, 0}, {BAM_FSECONDARY, "*", 0, 0}}, "secondary records");
}

}  // namespace
