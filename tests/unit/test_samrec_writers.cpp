// SamRec writers (the four line forms, flank strings) and the exchange of
// the two ends of a fusion record.
#include <gtest/gtest.h>

#include <cstdint>
#include <climits>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include "SamRec.h"
#include "test_samrec_fields.h"

using namespace std::string_literals;
using samrec_test::describe;
using samrec_test::jump_text;

namespace {

// One line with clips, a deletion, extra flag bits and an MD field, so the tests can show which of
// them reach the written form.
const char kPlain99[] =
    "r7/1\t99\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\tMD:Z:3G6^TT20";

}  // namespace

TEST(SamRecWrite, UnmappedForm) {
  // The unmapped form has a fixed flag 4 and IH and HI of 0, whatever numbers tostring is given.
  // The record's flag 16 still turns the read: ACCGT becomes ACGGT and its quality is reversed.
  struct Case {
    std::string line, want;
  };
  const Case cases[] = {
      {"r\t16\t*\t0\t0\t*\t*\t0\t0\tACCGT\tABCDE", "r\t4\t*\t0\t0\t*\t*\t0\t0\tACGGT\tEDCBA\tIH:i:0\tHI:i:0"},
      {"r\t0\t*\t0\t0\t*\t*\t0\t0\tACCGT\tABCDE", "r\t4\t*\t0\t0\t*\t*\t0\t0\tACCGT\tABCDE\tIH:i:0\tHI:i:0"},
      // A '*' CIGAR makes the unmapped form whatever RNAME and POS say.
      {"r\t16\tchr1\t100\t0\t*\tchr2\t5\t0\tAC\tAB", "r\t4\t*\t0\t0\t*\t*\t0\t0\tGT\tBA\tIH:i:0\tHI:i:0"},
      // No sequence stored: "*" is written as it is.
      {"r\t16\t*\t0\t0\t*\t*\t0\t0\t*\t*", "r\t4\t*\t0\t0\t*\t*\t0\t0\t*\t*\tIH:i:0\tHI:i:0"},
      // The unmapped form comes before the fusion form; flag 16 from strand '-'.
      {"r\tchr1\t-\t100\t*\tchr2\t+\t200\t20M\tAACG\tABCD\tNM:i:0",
       "r\t4\t*\t0\t0\t*\t*\t0\t0\tCGTT\tDCBA\tIH:i:0\tHI:i:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SamRec r(c.line, 5);
    // Copies are taken because the writer has to turn the read for output. If it turned the stored
    // strings, a second call would write them the wrong way round.
    const std::string seq = r.seq, qual = r.qual;
    EXPECT_EQ(r.tostring(5, 6), c.want);
    EXPECT_EQ(r.seq, seq);  // the record itself is not changed
    EXPECT_EQ(r.qual, qual);
  }
}

TEST(SamRecWrite, PlainForms) {
  SamRec r(kPlain99, 5);
  // Flag 99 is written as 0 because the parser does not keep its bits, and the MD field is left
  // out. The CIGAR is the original text with clips and deletion, not the core form.
  EXPECT_EQ(r.tostring(3, 2),
            "r7/1\t0\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\tIH:i:3\tHI:i:2");
  // Filling the flank list makes both XS and XF appear, between NM and IH.
  r.flank_strings = {"GTAG", "CTAC"};
  r.xs_strand = '-';
  EXPECT_EQ(r.tostring(1, 1),
            "r7/1\t0\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\tXS:A:-\t"
            "XF:Z:GTAG,CTAC,\tIH:i:1\tHI:i:1");
}

// A plain line in the written form reads back and writes out unchanged.
TEST(SamRecWrite, PlainLineRoundTrip) {
  const std::string line = "r\t16\tchr1\t100\t60\t30M\t=\t200\t-50\tACGT\tIIII\tNM:i:2\tIH:i:7\tHI:i:3";
  // The 7 and 3 must be passed in again, since IH and HI are written from the arguments and not
  // from the parsed line. Flag 16 survives the trip.
  EXPECT_EQ(SamRec(line, 5).tostring(7, 3), line);
}

TEST(SamRecWrite, FusionForm) {
  // As text "chr10" sorts before "chr2", so the parser exchanges the ends and turns both strands
  // over. XF is written even without flank strings, while IH and HI are absent from the fusion
  // form.
  SamRec r("r1/1\tchr2\t+\t500\t30M\tchr10\t-\t900\t20M\tACGTACGTAC\tIIIIIIIIII\tNM:i:3", 5);
  EXPECT_EQ(r.tostring(4, 4), "r1/1\tchr10\t+\t900\t20M\tchr2\t-\t500\t30M\tACGTACGTAC\tIIIIIIIIII\tNM:i:3\tXF:Z:");
  r.flank_strings = {"GTAG"};
  // The strand character is set but must not show: the fusion form has no XS field.
  r.xs_strand = '+';
  EXPECT_EQ(r.tostring(4, 4),
            "r1/1\tchr10\t+\t900\t20M\tchr2\t-\t500\t30M\tACGTACGTAC\tIIIIIIIIII\tNM:i:3\tXF:Z:GTAG,");
}

// No field, default or extreme, puts garbage or a NUL byte into the line.
TEST(SamRecWrite, DefaultsExtremesAndNul) {
  EXPECT_EQ(SamRec().tostring(1, 1), "\t0\t\t0\t255\t\t*\t0\t0\t\t\tNM:i:0\tIH:i:1\tHI:i:1");

  // Each number is at the limit of its type, so a buffer too small for 20 digits or a conversion
  // through a narrower type would spoil the line.
  SamRec big;
  big.tag_name = "r";
  big.flag = 65535;
  big.start = UINT64_MAX;
  big.mapq = 65535;
  big.mate_start = UINT64_MAX;
  big.insert_size = INT_MIN;
  big.nm = 65535;
  EXPECT_EQ(big.tostring(UINT64_MAX, 0),
            "r\t65535\t\t18446744073709551615\t65535\t\t*\t18446744073709551615\t-2147483648\t\t\tNM:i:65535\t"
            "IH:i:18446744073709551615\tHI:i:0");
  // Many empty flank strings write only their commas.
  big.flank_strings.assign(300, "");
  big.xs_strand = '-';
  EXPECT_EQ(big.tostring(UINT64_MAX, UINT64_MAX),
            "r\t65535\t\t18446744073709551615\t65535\t\t*\t18446744073709551615\t-2147483648\t\t\tNM:i:65535\t"
            "XS:A:-\tXF:Z:" + std::string(300, ',') + "\tIH:i:18446744073709551615\tHI:i:18446744073709551615");
  // The same extreme record is now written in the fusion form, which also prints the second start
  // and the default '+' strands.
  big.is_fusion = true;
  big.start2 = UINT64_MAX;
  EXPECT_EQ(big.tostring(1, 1), "r\t\t+\t18446744073709551615\t\t\t+\t18446744073709551615\t\t\t\tNM:i:65535\tXF:Z:" +
                                    std::string(300, ','));

  SamRec nul;
  // The s suffix keeps the characters after the NUL in the string; a plain literal would end
  // there. The written text stops at the NUL, so the name becomes "ab" and the flank string "GT".
  // A NUL strand character leaves its column empty.
  nul.tag_name = "ab\0cd"s;
  nul.flank_strings = {"GT\0AG"s};
  nul.xs_strand = '\0';
  EXPECT_EQ(nul.tostring(1, 2), "ab\t0\t\t0\t255\t\t*\t0\t0\t\t\tNM:i:0\tXS:A:\tXF:Z:GT,\tIH:i:1\tHI:i:2");
  nul.is_fusion = true;
  nul.strand1 = '\0';
  EXPECT_EQ(nul.tostring(1, 2), "ab\t\t\t0\t\t\t+\t0\t\t\t\tNM:i:0\tXF:Z:GT,");
}

TEST(SamRecWrite, AppendLineAddsToTheBuffer) {
  const SamRec r(kPlain99, 5);
  std::string out = "head\n";
  r.append_line(out, 3, 2);
  EXPECT_EQ(out, "head\n" + r.tostring(3, 2));
}

TEST(SamRecWrite, FlankString) {
  SamRec r;
  EXPECT_EQ(r.toflankstring(), "");
  r.flank_strings = {"GTAG", "CTAC"};
  EXPECT_EQ(r.toflankstring(), "GTAG,CTAC,");
}

// A fusion line written by tostring reads back into the same record ends,
// sequence, quality and NM.
TEST(SamRecWrite, FusionLineRoundTrip) {
  // The lines cover ends given out of order, clips, introns, insertions and deletions, equal
  // chromosomes and starts, and the largest 16-bit NM.
  const char* lines[] = {
      "r1/1\tchr2\t+\t500\t30M\tchr10\t-\t900\t20M\tACGTACGTAC\tIIIIIIIIII\tNM:i:0",
      "r2/2\tchr1\t-\t1000\t5S10M50N20M\tchr3\t+\t5000\t2M2I10M3D5M\tACGTAC\tIIJJII\tNM:i:7",
      "r3/1\tchr5\t+\t300\t10M\tchr5\t-\t300\t20M\tAC\tII\tNM:i:1",
      "r4/1\tchr5\t-\t301\t10M\tchr5\t-\t300\t20N5M\tAC\tII~\tNM:i:65535",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    testing::internal::CaptureStdout();
    const SamRec a(line, 5);
    const SamRec b(a.tostring(0, 0), 5);
    testing::internal::GetCapturedStdout();
    auto ends = [](const SamRec& r) {
      return r.chrom_name + " " + r.strand1 + " " + std::to_string(r.start) + " " + std::to_string(r.end) + " " +
             r.cigar + " " + r.cigar_core + " " + jump_text(r.jump_code) + " | " + r.chrom_name2 + " " + r.strand2 +
             " " + std::to_string(r.start2) + " " + std::to_string(r.end2) + " " + r.cigar2 + " " + r.cigar_core2 +
             " " + jump_text(r.jump_code2);
    };
    EXPECT_TRUE(b.is_fusion);
    EXPECT_EQ(ends(b), ends(a));
    EXPECT_EQ(b.tag_name, a.tag_name);
    EXPECT_EQ(b.seq, a.seq);
    EXPECT_EQ(b.qual, a.qual);
    EXPECT_EQ(b.nm, a.nm);
    EXPECT_EQ(b.mapped_len1, a.mapped_len1);
    EXPECT_EQ(b.mapped_len2, a.mapped_len2);
    // The writer puts the ends out in the order the parser wants, so the second parse has nothing
    // to exchange. This holds even for the lines whose first parse did exchange them.
    EXPECT_FALSE(b.ends_swapped);  // written in order
  }
}

// ---- Swap -------------------------------------------------------------------

TEST(SamRecSwap, ExchangesTheEnds) {
  SamRec r("r\tchr1\t+\t100\t4M\tchr2\t-\t500\t2M\tAAAACC\tABCDEF\tNM:i:3", 5);
  r.mate_chrom_name = "=";
  r.mate_start = 77;
  r.insert_size = -9;
  r.flank_strings = {"GTAG", "GCAG"};
  r.xs_strand = '+';
  // The copy is taken before the call and then edited field by field. The mate columns are not
  // edited, so the comparison also shows that Swap leaves them in place.
  SamRec want = r;
  EXPECT_TRUE(r.Swap());

  want.chrom_name = "chr2";
  want.chrom_name2 = "chr1";
  want.start = 500;
  want.end = 501;
  want.start2 = 100;
  want.end2 = 103;
  want.cigar = want.cigar_core = "2M";
  want.cigar2 = want.cigar_core2 = "4M";
  want.jump_code = {{500, 2}};
  want.jump_code2 = {{100, 4}};
  want.seq = "CCAAAA";
  want.qual = "EFABCD";
  want.mapped_len1 = 2;
  want.mapped_len2 = 4;
  want.strand1 = '+';  // exchanged, then both turned over
  want.strand2 = '-';
  want.flag = BAM_FSECONDARY;
  want.flag2 = BAM_FSECONDARY | BAM_FREVERSE;
  want.flank_strings = {"CTGC", "CTAC"};  // reversed, then reverse-complemented
  want.xs_strand = '-';
  want.donor_start = 500;
  want.donor_end = 501;
  // The new second end lies on '-', so its acceptor range runs downwards, from 103 to 100, while
  // the '+' donor runs upwards from 500 to 501.
  want.acceptor_start = 103;
  want.acceptor_end = 100;
  want.ends_swapped = true;
  EXPECT_EQ(describe(r), describe(want));
}

TEST(SamRecSwap, TwiceRestoresTheEnds) {
  // Read parts of 30 and 15 bases that make up the whole read.
  const std::string seq = std::string(30, 'A') + std::string(15, 'G');
  const std::string qual = std::string(30, 'I') + std::string(15, 'J');
  SamRec r("r\tchr1\t-\t100\t5S10M50N20M\tchr2\t+\t500\t10M2D5M\t" + seq + "\t" + qual + "\tNM:i:3", 5);
  // The part lengths count read bases in the core alignment: 10 + 20 without the 5S, and 10 + 5
  // without the deletion. Two swaps restore the read because 30 + 15 is its full length; with
  // parts that overlap or leave a gap they would not.
  ASSERT_EQ(r.mapped_len1, 30u);
  ASSERT_EQ(r.mapped_len2, 15u);
  r.flank_strings = {"GTAG", "GCAG"};
  r.xs_strand = '-';
  SamRec want = r;
  r.Swap();
  EXPECT_EQ(r.seq, std::string(15, 'G') + std::string(30, 'A'));
  EXPECT_EQ(r.cigar_core, "10M2N5M");
  EXPECT_EQ(r.cigar_core2, "10M50N20M");
  r.Swap();
  // A second Swap does not take everything back: the secondary bit 0x100 stays on both flags, and
  // ends_swapped stays true instead of toggling.
  want.flag |= 0x100;
  want.flag2 |= 0x100;
  want.ends_swapped = true;
  EXPECT_EQ(describe(r), describe(want));
}

TEST(SamRecSwap, XsStrandOtherThanPlusOrMinusStays) {
  SamRec r;
  r.xs_strand = '.';
  r.Swap();
  EXPECT_EQ(r.xs_strand, '.');
  r.xs_strand = '-';
  r.Swap();
  EXPECT_EQ(r.xs_strand, '+');
}

// Sequence and quality are cut only within their length; "*" stays "*".
TEST(SamRecSwap, ReadPartsOnlyWithinTheStrings) {
  // Swap writes the last ml2 characters followed by the first ml1. An ml2 longer than the string
  // leaves that string alone, while an ml1 that is too long is cut to it: with 10 and 2, AAAACC
  // gives CC + AAAACC. Sequence and quality are each judged by their own length, so one can change
  // while the other stays.
  struct Case {
    std::string seq, qual;
    uint64_t ml1, ml2;
    std::string want_seq, want_qual;
  };
  const Case cases[] = {
      {"AAAACC", "ABCDEF", 4, 2, "CCAAAA", "EFABCD"},
      {"AAAACC", "*", 4, 2, "CCAAAA", "*"},
      {"*", "*", 1, 1, "*", "*"},
      {"ACG", "ABC", 2, 5, "ACG", "ABC"},
      {"AAAACC", "ABC", 4, 5, "AAACCAAAA", "ABC"},
      {"AAAACC", "ABCDEF", 10, 2, "CCAAAACC", "EFABCDEF"},
      {"", "", 0, 0, "", ""},
      {"", "", 0, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq + " " + c.qual + " " + std::to_string(c.ml1) + " " + std::to_string(c.ml2));
    SamRec r;
    r.is_fusion = true;
    r.seq = c.seq;
    r.qual = c.qual;
    r.mapped_len1 = c.ml1;
    r.mapped_len2 = c.ml2;
    r.Swap();
    EXPECT_EQ(r.seq, c.want_seq);
    EXPECT_EQ(r.qual, c.want_qual);
    // The part lengths trade places even when the strings were left as they were.
    EXPECT_EQ(r.mapped_len1, c.ml2);
    EXPECT_EQ(r.mapped_len2, c.ml1);
  }
}
