// SamRec editing: the two-line fusion form, the record from column values,
// Set and Clear, the mate and pair helpers, the interval tests and counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include "SamRec.h"
#include "io/OutFile.h"
#include "temp_dir.h"
#include "test_samrec_fields.h"

using samrec_test::describe;
using samrec_test::jump_text;

namespace {

// The parser can write diagnostics to standard output, so the text is captured and dropped to keep
// the test log readable. GoogleTest allows one stdout capture at a time, so calling this between
// CaptureStdout and GetCapturedStdout aborts the run. The 5 is the deletion length limit that the
// parser takes as its second argument.
SamRec parse(const std::string& line) {
  testing::internal::CaptureStdout();
  SamRec r(line, 5);
  testing::internal::GetCapturedStdout();
  return r;
}

// Works on the caller's record instead of a new one, so a test can see what a second Set leaves
// behind from the first. The diagnostics are returned, not dropped, because several cases compare
// them. It has the same limit as parse: no other stdout capture may be open.
std::string set_capturing(SamRec& r, const std::string& line) {
  testing::internal::CaptureStdout();
  r.Set(line, 5);
  return testing::internal::GetCapturedStdout();
}

// The base and the quality character both change after position 30, the border between the 30M and
// 20M parts. A read cut or joined at the wrong place therefore shows up in the compared text.
const std::string kA30C20 = std::string(30, 'A') + std::string(20, 'C');
const std::string kQ50 = std::string(30, 'I') + std::string(20, 'J');

}  // namespace

// ---- The two-line fusion form -------------------------------------------------

TEST(SamRecStandFusion, EachEndWithTheOtherSoftClipped) {
  // First end chr1 + 971..1000 (30M), second end chr2 - 4981..5000 (20M).
  SamRec r;
  // Set is used here, not the parsing constructor, and it adds the secondary bit: the flags become
  // 256 for the '+' end and 256 + 16 = 272 for the '-' end.
  set_capturing(r, "r1/1\tchr1\t+\t971\t30M\tchr2\t-\t4981\t20M\t" + kA30C20 + "\t" + kQ50 +
                       "\tNM:i:2\tXF:Z:GTAG,");
  ASSERT_FALSE(r.ends_swapped);
  // Both output lines share everything from the mate columns on. The numbers in ZF are the last
  // bases of the two alignments: 971 + 30 - 1 = 1000 and 4981 + 20 - 1 = 5000.
  const std::string tail = "\t*\t0\t0\t" + kA30C20 + "\t" + kQ50 + "\tNM:i:2\tXS:A:+\tXF:Z:GTAG,\tZF:Z:FUS_1000_5000(+-)";
  // Each line clips the length that the other end covers, so 30M gets 20S after it and 20M gets
  // 30S before it, and both CIGARs span all 50 bases.
  EXPECT_EQ(r.tostandfusion(), "r1/1\t256\tchr1\t971\t255\t30M20S" + tail + "\n" +
                                   "r1/1\t272\tchr2\t4981\t255\t30S20M" + tail);

  // The same ends given in the other order are exchanged by the parser; the
  // read's parts stay where they were, so the clips change sides.
  const std::string c20a30 = std::string(20, 'C') + std::string(30, 'A');
  // The exchange also turns both strands over, so chr1 becomes '+' and chr2 '-'. The constructor
  // does not add the secondary bit, which is why the expected flags are 0 and 16 here and not 256
  // and 272.
  SamRec x = parse("r1/1\tchr2\t+\t4981\t20M\tchr1\t-\t971\t30M\t" + c20a30 + "\t" + kQ50 + "\tNM:i:2");
  ASSERT_TRUE(x.ends_swapped);
  x.flank_strings = {"CTAC"};
  x.xs_strand = '-';
  x.mate_chrom_name = "chr5";
  x.mate_start = 77;
  x.insert_size = -3;
  x.mate_start2 = 88;
  // This value does not fit in 32 bits, so the second output line proves that the insert size of
  // the second end is held and written at full width. mate_chrom_name2 is left alone on purpose,
  // to show its default "*" in the same line.
  x.insert_size2 = -4000000000LL;
  const std::string tail2 = "\t" + c20a30 + "\t" + kQ50 + "\tNM:i:2\tXS:A:-\tXF:Z:CTAC,\tZF:Z:FUS_1000_5000(+-)";
  EXPECT_EQ(x.tostandfusion(), "r1/1\t0\tchr1\t971\t255\t20S30M\tchr5\t77\t-3" + tail2 + "\n" +
                                   "r1/1\t16\tchr2\t4981\t255\t20M30S\t*\t88\t-4000000000" + tail2);
}

TEST(SamRecStandFusion, TaggedRecordKeepsItsCigarsAsRead) {
  const SamRec r = parse("r\tchr1\t+\t100\t30M25S\tchr2\t+\t500\t30S20M\t" + kA30C20 + "\t" + kQ50 +
                         "\tNM:i:0\tZF:Z:FUS_129_500(++)");
  // The ZF tag is what switches the clip building off. Without this check a parser that missed the
  // tag could still pass some of the text searches below.
  ASSERT_TRUE(r.has_fusion_tag);
  const std::string text = r.tostandfusion();
  const size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // Offset 12 is the length of "r\t0\tchr1\t100", so the search also pins the width of the four
  // columns before the mapping quality. The second CIGAR is looked for after the line break, which
  // ties it to the second line.
  EXPECT_EQ(text.substr(0, nl).find("\t255\t30M25S\t"), 12u) << text;
  EXPECT_NE(text.find("\t255\t30S20M\t", nl), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 20), "ZF:Z:FUS_129_500(++)");
  EXPECT_EQ(text.find('\n', nl + 1), std::string::npos);  // no final line end
}

TEST(SamRecStandFusion, PlainRecordGivesNothing) {
  // An empty string is the answer for a mapped record that is not a fusion, and for a default
  // record, so a caller can append the result without asking first.
  EXPECT_EQ(parse("r\t0\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\tNM:i:0").tostandfusion(), "");
  EXPECT_EQ(SamRec().tostandfusion(), "");
}

// The read of an unmapped record is put together again from its two parts.
TEST(SamRecStandFusion, UnmappedReadFromItsParts) {
  // The first part is the first len1 bases and the second the last len2 bases. Each is
  // reverse-complemented by its own flag before they are joined, and swapped puts the second part
  // in front. With 3 and 4, AACCGTT splits into AAC and CGTT; flag 16 on the first gives GTT +
  // CGTT. Quality is cut at the offsets of the sequence, not from its own end: for "ABCDE" the
  // second part starts at offset 3 and holds just DE, reversed to ED.
  struct Case {
    const char* name;
    std::string seq, qual;
    uint64_t len1, len2;
    uint16_t flag, flag2;
    bool swapped;
    std::string want_seq, want_qual;
  };
  const Case cases[] = {
      {"forward parts", "AACCGTT", "ABCDEFG", 3, 4, 0, 0, false, "AACCGTT", "ABCDEFG"},
      {"first part reversed", "AACCGTT", "ABCDEFG", 3, 4, 16, 0, false, "GTTCGTT", "CBADEFG"},
      {"second part reversed", "AACCGTT", "ABCDEFG", 3, 4, 0, 16, false, "AACAACG", "ABCGFED"},
      {"exchanged ends", "AACCGTT", "ABCDEFG", 3, 4, 0, 0, true, "CGTTAAC", "DEFGABC"},
      {"overlapping parts", "AACCGTT", "ABCDEFG", 5, 5, 0, 0, false, "AACCGCCGTT", "ABCDECDEFG"},
      {"no part lengths", "AACCGTT", "ABCDEFG", 0, 0, 0, 0, false, "", ""},
      // Lengths beyond the read and a short quality string are cut to them.
      {"parts longer than the read", "AACCGTT", "ABCDEFG", 9, 10, 0, 0, false, "AACCGTTAACCGTT", "ABCDEFGABCDEFG"},
      {"short quality", "AACCGTT", "AB", 3, 4, 0, 0, false, "AACCGTT", "AB"},
      {"short quality, reversed", "AACCGTT", "ABCDE", 3, 4, 16, 16, false, "GTTAACG", "CBAED"},
      {"nothing stored", "*", "*", 3, 4, 16, 16, false, "*", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SamRec r;
    // The fields are set by hand because the cases need combinations, such as part lengths longer
    // than the read, that a parsed line would not give. is_unmapped must be set as well as
    // is_fusion, since it selects the one-line unmapped output.
    r.tag_name = "u/1";
    r.is_unmapped = true;
    r.is_fusion = true;
    r.seq = c.seq;
    r.qual = c.qual;
    r.mapped_len1 = c.len1;
    r.mapped_len2 = c.len2;
    r.flag = c.flag;
    r.flag2 = c.flag2;
    r.ends_swapped = c.swapped;
    EXPECT_EQ(r.tostandfusion(),
              "u/1\t4\t*\t0\t0\t*\t*\t0\t0\t" + c.want_seq + "\t" + c.want_qual + "\tIH:i:0\tHI:i:0");
  }
  // An unmapped plain record has no parts: its whole read is written.
  const SamRec plain_rec = parse("u/1\t16\tchr1\t100\t0\t*\t*\t0\t0\tAACCGTT\tABCDEFG\tNM:i:0");
  // Flag 16 still decides the orientation of the read although the written flag is 4: AACCGTT is
  // reverse-complemented to AACGGTT and its quality reversed.
  EXPECT_EQ(plain_rec.tostandfusion(), "u/1\t4\t*\t0\t0\t*\t*\t0\t0\tAACGGTT\tGFEDCBA\tIH:i:0\tHI:i:0");
}

// ---- The record from column values ----------------------------------------------

TEST(SamRecFromValues, ColumnsAndLine) {
  testing::internal::CaptureStdout();
  // Unlike the parsing constructor, this one takes the flag as given: 99 comes out as 99. The 7,
  // "extra" and "more" are distinct values so that any of them leaking into the written line would
  // be noticed.
  const SamRec r("q/1", 99, "chr3", 100, 37, "10M50N20M", "ACGT", 4, 7, "extra", "IIII", "=", 300, -251,
                 "more");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r.tostring(1, 2), "q/1\t99\tchr3\t100\t37\t10M50N20M\t=\t300\t-251\tACGT\tIIII\tNM:i:4\tIH:i:1\tHI:i:2");
  EXPECT_EQ(r.cigar_core, "10M50N20M");
  EXPECT_FALSE(r.is_fusion);
  // The name ends in "/1", yet no base name is derived from it. Code that pairs records by
  // tag_base_name cannot rely on records built this way.
  EXPECT_EQ(r.tag_base_name, "");
  EXPECT_EQ(r.chrom_name2, "");
  EXPECT_EQ(r.mate_chrom_name2, "*");
  EXPECT_EQ(r.md_string, "");
  EXPECT_EQ(r.mapped_len1, 0u);
  EXPECT_EQ(r.mapped_len2, 0u);

  const SamRec u("q/2", 16, "*", 0, 0, "*", "AC", 0, 0, "", "AB", "*", 0, 0, "");
  // The "*" CIGAR alone marks the record as unmapped. Flag 16 then turns the read for output, AC
  // to GT and AB to BA.
  EXPECT_TRUE(u.is_unmapped);
  EXPECT_EQ(u.tostring(1, 1), "q/2\t4\t*\t0\t0\t*\t*\t0\t0\tGT\tBA\tIH:i:0\tHI:i:0");
}

TEST(SamRecFromValues, CigarWalkCountsOnlyMatches) {
  struct Case {
    std::string cigar, jump;
    uint64_t end, mapped;
    std::string flags, out;
  };
  const Case cases[] = {
      {"10M50N20M", "(100,10)(160,20)", 179, 30, "N", ""},
      // Short introns are not taken for deletions here.
      {"10M4N20M", "(100,10)(114,20)", 133, 30, "N", ""},
      // 'D' is not rewritten: the walk ends there.
      {"10M2D20M", "(100,10)", 109, 10, "D", ""},
      {"10M3I20M", "(100,10)(110,-3)(110,20)", 129, 30, "I", ""},
      // The first of I, D, N decides alone.
      {"10M3I2D5N20M", "(100,10)(110,-3)", 106, 10, "I", ""},
      {"10M2D5N20M", "(100,10)", 109, 10, "D", ""},
      {"30M", "(100,30)", 129, 30, "U", ""},
      // Soft clips are not cut: a leading one leaves no block.
      {"5S30M", "", 100, 0, "US", ""},
      {"30M5S", "(100,30)", 129, 30, "US", ""},
      {"*", "", 100, 0, "U*", ""},
      {"", "", 100, 0, "U", ""},
      {"10M10M", "(100,20)", 119, 20, "U", "continue Ms?\n"},
      {"20N30M", "(120,30)", 149, 30, "N", "start with N?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cigar);
    testing::internal::CaptureStdout();
    const SamRec r("q", 0, "chr1", 100, 60, c.cigar, "ACGT", 0, 0, "", "IIII", "*", 0, 0, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.mapped_len, c.mapped);
    // This walk does not fill the three length statistics, so they keep their starting values.
    // 65535 is the largest 16-bit number, which lets a later minimum replace it.
    EXPECT_EQ(r.intron_len, 0u);
    EXPECT_EQ(r.min_match_len, 65535);
    EXPECT_EQ(r.max_match_len, 0);
    // The letters are appended in the fixed order U, N, I, D, S, *, so the strings in the table
    // must follow that order too, as in "US" or "U*".
    std::string flags;
    if (r.is_unspliced) flags += 'U';
    if (r.has_intron) flags += 'N';
    if (r.has_insertion) flags += 'I';
    if (r.has_deletion) flags += 'D';
    if (r.is_soft_clipped) flags += 'S';
    if (r.is_unmapped) flags += '*';
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(r.cigar, c.cigar);
    // The core CIGAR equals the full one even with clips or deletions in it. The parsing
    // constructor differs: it cuts clips and rewrites short deletions.
    EXPECT_EQ(r.cigar_core, c.cigar);
  }
}

// ---- Set and Clear -------------------------------------------------------------

// Set reads a line as the parsing constructor does, apart from the fields
// it reads differently.
TEST(SamRecSet, SameFieldsAsTheParserExceptItsOwn) {
  // Each case lists just the fields on which Set departs from the constructor. The base name keeps
  // its slash, and a name ending in 1 or a gives mate number 1, one ending in 2 or b gives 2. Part
  // lengths count inserted bases, so 10M2I10M is 22. In the last exchanged case an end has no
  // CIGAR, both lengths are 0 and the read stays as stored.
  struct Case {
    const char* name;
    std::string line;
    std::string base;
    uint64_t mate_id;
    uint16_t flag, flag2;
    uint64_t len1, len2;
    std::string seq, qual;
  };
  constexpr uint16_t kSec = BAM_FSECONDARY, kSecRev = BAM_FSECONDARY | BAM_FREVERSE;
  const Case cases[] = {
      {"plain", "r7/1\t99\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\tMD:Z:3G6^TT20",
       "r7/", 1, kSec, 0, 0, 0, "ACGTACGTAC", "IIIIIHHHHH"},
      {"plain reverse unmapped", "r/2\t16\t*\t0\t0\t*\t*\t0\t0\tACGT\tIIII\tNM:i:0", "r/", 2, kSecRev, 0, 0, 0,
       "ACGT", "IIII"},
      {"diagnostics", "r/b\t0\tchr1\t100\t60\t20N10M10M\t*\t0\t0\tACGT\tIIII\tNM:i:0", "r/", 2, kSec, 0, 0, 0,
       "ACGT", "IIII"},
      {"fusion with an insertion", "f/a\tchr1\t+\t100\t10M2I10M\tchr2\t-\t500\t20M\tACGTACGTAC\tIIIIIHHHHH\tNM:i:1",
       "f/", 1, kSec, kSecRev, 22, 20, "ACGTACGTAC", "IIIIIHHHHH"},
      // Exchanged ends: the read parts follow them (5 bases with the
      // inserted one, then 6).
      {"fusion exchanged", "f/1\tchr2\t+\t500\t6M\tchr1\t+\t900\t2M1I2M\tAAAAAACCCCC\tabcdefghijk\tNM:i:0", "f/", 1,
       kSecRev, kSecRev, 5, 6, "CCCCCAAAAAA", "ghijkabcdef"},
      {"fusion exchanged, unmapped", "f\tchr2\t+\t500\t*\tchr1\t+\t900\t4M\tAAAAAACCCC\tabcdefghij\tNM:i:0", "", 0,
       kSecRev, kSecRev, 0, 0, "AAAAAACCCC", "abcdefghij"},
      {"cut short", "r\t0\tchr1", "", 0, kSec, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    // The expected record is the constructor's result with Set's own values written over it. Any
    // field not overwritten here must therefore agree between the two, and a new difference has to
    // be added both to Case and to this list.
    SamRec want(c.line, 5);
    const std::string parse_out = testing::internal::GetCapturedStdout();
    want.tag_base_name = c.base;
    want.mate_id = c.mate_id;
    want.flag = c.flag;
    want.flag2 = c.flag2;
    // Plain lines keep the part lengths that the constructor gave them; their len1 and len2 in the
    // table are not looked at.
    if (want.is_fusion) {
      want.mapped_len1 = c.len1;
      want.mapped_len2 = c.len2;
    }
    want.seq = c.seq;
    want.qual = c.qual;
    want.xs_strand = 0;
    SamRec got;
    // The diagnostics must match as well. The 20N10M10M case is there for that, since it starts
    // with an intron and has two M operations in a row.
    EXPECT_EQ(set_capturing(got, c.line), parse_out);
    EXPECT_EQ(describe(got), describe(want));
  }
}

TEST(SamRecSet, FlankAndStrandFieldsOfAPlainLine) {
  // A flank string counts once a comma closes it, so "GTAG,CTA" keeps the whole field in flank_tag
  // but puts only GTAG in the list. A trailing carriage return is dropped, and an XS field with no
  // character after its last colon leaves the strand at 0.
  struct Case {
    std::string tail, tag, flanks;
    char xs;
  };
  const Case cases[] = {
      {"NM:i:1\tXS:A:-\tXF:Z:GTAG,CTAC,\tIH:i:1", "XF:Z:GTAG,CTAC,", "[GTAG][CTAC]", '-'},
      {"NM:i:1\tXF:Z:GTAG,CTA", "XF:Z:GTAG,CTA", "[GTAG]", 0},
      {"NM:i:1\tXF:Z:GTAG,\r", "XF:Z:GTAG,", "[GTAG]", 0},
      {"NM:i:1\tXF:Z", "XF:Z", "", 0},
      {"NM:i:1\tXS:A:", "", "", 0},
      {"NM:i:1\tXS:A", "", "", 0},
      {"NM:i:1\tXS:A:+", "", "", '+'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    SamRec r;
    EXPECT_EQ(set_capturing(r, "r/1\t0\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\t" + c.tail), "");
    EXPECT_EQ(r.flank_tag, c.tag);
    std::string flanks;
    for (const std::string& f : r.flank_strings) flanks += "[" + f + "]";
    EXPECT_EQ(flanks, c.flanks);
    EXPECT_EQ(r.xs_strand, c.xs);
  }
  // Read back, the splice-site fields are written again.
  const std::string line = "r/1\t16\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\tNM:i:1\tXS:A:-\tXF:Z:GTAG,CTAC,";
  SamRec r;
  r.Set(line, 5);
  // The flag is 16 + 256 = 272 because Set marks the record as secondary. XS and XF go between NM
  // and IH, and the numbers in IH and HI come from the arguments of tostring.
  EXPECT_EQ(r.tostring(1, 1), "r/1\t272\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\tNM:i:1\tXS:A:-\tXF:Z:GTAG,CTAC,"
                              "\tIH:i:1\tHI:i:1");
}

TEST(SamRecSet, FlankFieldOfAFusionLine) {
  // printed tells whether Set echoes the input line, which here happens for an XF field with no
  // flank strings. The flank_tag text gets its missing closing comma but is not turned with the
  // ends: after an exchange GTAG,CCAC stays in the tag while the list becomes GTGG, CTAC.
  struct Case {
    const char* name;
    std::string head, tail, tag, flanks;
    char xs;
    bool printed;
  };
  const std::string in_order = "f/1\tchr1\t+\t100\t6M\tchr2\t+\t900\t4M\tAAAAAACCCC\tabcdefghij\tNM:i:0";
  const std::string exchanged = "f/1\tchr2\t+\t500\t6M\tchr1\t+\t900\t4M\tAAAAAACCCC\tabcdefghij\tNM:i:0";
  const Case cases[] = {
      {"comma added", in_order, "\tXF:Z:GTAG,CTAC", "XF:Z:GTAG,CTAC,", "[GTAG][CTAC]", '+', false},
      {"empty", in_order, "\tXF:Z:", "XF:Z:,", "", '+', true},
      {"none", in_order, "", "", "", 0, false},
      // Exchanged ends: reversed, reverse-complemented, strand turned over.
      {"exchanged", exchanged, "\tXF:Z:GTAG,CCAC,", "XF:Z:GTAG,CCAC,", "[GTGG][CTAC]", '-', false},
      {"exchanged, none", exchanged, "", "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SamRec r;
    const std::string line = c.head + c.tail;
    EXPECT_EQ(set_capturing(r, line), c.printed ? line + "\n" : "");
    EXPECT_EQ(r.flank_tag, c.tag);
    std::string flanks;
    for (const std::string& f : r.flank_strings) flanks += "[" + f + "]";
    EXPECT_EQ(flanks, c.flanks);
    EXPECT_EQ(r.xs_strand, c.xs);
  }
}

// A record reused for line after line carries nothing over.
TEST(SamRecSet, ReusedRecordKeepsOnlyItsMateId) {
  SamRec other;
  SamRec r;
  // The first line is an exchanged fusion with flank strings, so it fills the second-end fields,
  // the swap mark and the strand. The plain lines that follow must find all of these reset.
  set_capturing(r, "a/2\tchr2\t+\t500\t6M\tchr1\t-\t900\t4M\tAAAAAACCCC\tabcdefghij\tNM:i:3\tXF:Z:GTAG,");
  EXPECT_EQ(r.mate_id, 2u);
  r.mate_rec = &other;
  r.mate_on_doner_side = true;
  set_capturing(r, "a/2\t0\tchr1\t100\t60\t10M\t*\t0\t0\tACGT\tIIII\tNM:i:2\tMD:Z:1A1C6");
  // Positions count from 0 along the read: one match puts A at 1, and one more match after it puts
  // C at 3.
  EXPECT_EQ(samrec_test::mismatch_text(r.mismatch_list), "(1,A)(3,C)");

  // The MD field is the same as before but NM is 0, and then the MD text is not taken over.
  // Comparing with a new record shows that the two mismatches of the previous line are gone too.
  const std::string line = "q\t0\tchr1\t100\t60\t10M\t*\t0\t0\tACGT\tIIII\tNM:i:0\tMD:Z:1A1C6";
  set_capturing(r, line);
  SamRec fresh;
  fresh.mate_id = 2;  // a name ending in 'q' leaves the number as it was
  set_capturing(fresh, line);
  EXPECT_EQ(describe(r), describe(fresh));
  EXPECT_EQ(r.mate_id, 2u);
  EXPECT_EQ(r.md_string, "");
  EXPECT_EQ(r.mate_rec, nullptr);

  set_capturing(r, "x/a\t0\tchr1");
  EXPECT_EQ(r.mate_id, 1u);
  // An empty line still clears the base name while the mate number of the previous line stays, so
  // mate_id is meaningful just after a name with a recognised ending.
  set_capturing(r, "");
  EXPECT_EQ(r.mate_id, 1u);
  EXPECT_EQ(r.tag_base_name, "");
}

TEST(SamRecClear, ResetsTheParsedStateOnly) {
  SamRec other;
  SamRec r;
  // The CIGARs hold a deletion, an intron, an insertion and a clip, and the ends are in the order
  // that gets exchanged. Many flags and both jump lists are thus set before Clear, which gives the
  // checks below something to detect.
  set_capturing(r, "f/1\tchr2\t+\t500\t10M2D30N6M\tchr1\t-\t900\t2I4S5M\tAAAAAACCCCCGG\tabcdefghijklm\tNM:i:3"
                   "\tXF:Z:GTAG,\tZF:Z:FUS_1_2(+-)");
  r.mate_rec = &other;
  r.mate_chrom_name = r.mate_chrom_name2 = "chr9";
  r.mate_start = r.mate_start2 = 5;
  r.insert_size = r.insert_size2 = 9;
  r.mismatch_list = {{1, 'A'}};
  r.md_string = "1A3";
  r.mapq = 17;
  SamRec kept = r;
  r.Clear();

  EXPECT_TRUE(r.jump_code.empty() && r.jump_code2.empty() && r.flank_strings.empty() && r.mismatch_list.empty());
  // Joining the strings tests them all at once: the sum is empty only if each one is.
  EXPECT_EQ(r.flank_tag + r.chrom_name + r.chrom_name2 + r.cigar + r.cigar2 + r.cigar_core + r.cigar_core2, "");
  EXPECT_EQ(r.mate_chrom_name, "*");
  EXPECT_EQ(r.mate_chrom_name2, "*");
  EXPECT_EQ(r.xs_strand, 0);
  EXPECT_EQ(r.start + r.start2 + r.mapped_len + r.intron_len + r.mate_start + r.mate_start2, 0u);
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(r.flag2, 0);
  EXPECT_EQ(r.insert_size, 0);
  EXPECT_EQ(r.insert_size2, 0);
  EXPECT_EQ(r.min_match_len, 65535);
  EXPECT_EQ(r.max_match_len, 0);
  EXPECT_FALSE(r.is_unspliced || r.has_intron || r.has_insertion || r.has_deletion || r.is_unmapped ||
               r.is_soft_clipped || r.ends_swapped || r.is_fusion || r.has_fusion_tag);
  EXPECT_EQ(r.mate_rec, nullptr);

  // Everything else waits for the next parse.
  EXPECT_EQ(r.tag_name, kept.tag_name);
  EXPECT_EQ(r.tag_base_name, "f/");
  EXPECT_EQ(r.seq, kept.seq);
  EXPECT_EQ(r.qual, kept.qual);
  EXPECT_EQ(r.nm, 3);
  EXPECT_EQ(r.mapq, 17);
  EXPECT_EQ(r.md_string, "1A3");
  // The end positions survive although start and start2 are now 0, so after Clear they belong to
  // the old alignment and must not be read before the next parse has written them.
  EXPECT_EQ(r.end, kept.end);
  EXPECT_EQ(r.end2, kept.end2);
  EXPECT_EQ(r.mapped_len1, kept.mapped_len1);
  EXPECT_EQ(r.donor_end, kept.donor_end);
  EXPECT_EQ(r.mate_id, 1u);
}

// ---- Mate columns and pair bits ---------------------------------------------------

TEST(SamRecPair, SetUnmappedClearsBothMateColumns) {
  SamRec r = parse("r\t0\tchr1\t100\t60\t30M\tchr2\t300\t-251\tACGT\tIIII\tNM:i:0");
  r.mate_chrom_name2 = "chr3";
  r.mate_start2 = 7;
  r.insert_size2 = -8;
  // The copy is changed in the mate columns alone, so the comparison also shows that set_unmapped
  // leaves the record's own position, CIGAR and flags as they were.
  SamRec want = r;
  want.mate_chrom_name = want.mate_chrom_name2 = "*";
  want.mate_start = want.mate_start2 = 0;
  want.insert_size = 0;
  want.insert_size2 = 0;
  r.set_unmapped();
  EXPECT_EQ(describe(r), describe(want));
}

TEST(SamRecPair, FusionBits) {
  // The two ends are treated as the two reads of a pair: each gets the paired and proper-pair
  // bits, the first also READ1 and the second READ2. Each also takes the other's reverse bit as
  // its mate-reverse bit. Flags 16 and 0 become 1 + 2 + 16 + 64 = 83 and 1 + 2 + 32 + 128 = 163.
  // Bits already present, such as the secondary one, are kept.
  struct Case {
    uint16_t flag, flag2, want, want2;
  };
  constexpr uint16_t kPair = BAM_FPAIRED | BAM_FPROPER_PAIR, k1 = BAM_FREAD1, k2 = BAM_FREAD2;
  constexpr uint16_t kRev = BAM_FREVERSE, kMRev = BAM_FMREVERSE, kSec = BAM_FSECONDARY;
  const Case cases[] = {
      {kRev, 0, kPair | k1 | kRev, kPair | k2 | kMRev},
      {0, kRev, kPair | k1 | kMRev, kPair | k2 | kRev},
      {0, 0, kPair | k1, kPair | k2},
      {kRev, kRev, kPair | k1 | kMRev | kRev, kPair | k2 | kMRev | kRev},
      {kSec | kRev, kSec, kSec | kPair | k1 | kRev, kSec | kPair | k2 | kMRev},
  };
  for (const Case& c : cases) {
    SamRec r;
    r.flag = c.flag;
    r.flag2 = c.flag2;
    r.setfusionbit();
    EXPECT_EQ(r.flag, c.want) << c.flag << "/" << c.flag2;
    EXPECT_EQ(r.flag2, c.want2) << c.flag << "/" << c.flag2;
  }
}

// These three calls have no effect on a fusion record, and the last one returns true. Callers can
// make them without the record's text changing.
TEST(SamRecPair, NoOperationsChangeNothing) {
  SamRec r = parse("r\tchr1\t+\t100\t30M\tchr2\t-\t500\t20M\tACGT\tIIII\tNM:i:0");
  const std::string before = describe(r);
  r.genearte_fusion_str();
  r.generate_normal_str();
  EXPECT_TRUE(r.modify_jumpcode_by_filtered_junc());
  EXPECT_EQ(describe(r), before);
}

// ---- Intervals ---------------------------------------------------------------------

TEST(SamRecRegion, EveryBlockInsideTheIntervals) {
  // The bounds are a flat list of closed intervals, opening and closing values in turn. A block of
  // length n at p covers p to p + n - 1, and both must lie in the same interval: 190 with length
  // 20 ends at 209 and fails against 200. A length of zero or less tests the position alone. A
  // record without blocks passes, even against an empty list.
  struct Case {
    std::vector<uint64_t> bounds;
    SamRec::JumpCode jump;
    bool want;
  };
  const std::vector<uint64_t> b = {100, 200, 300, 400};
  const Case cases[] = {
      {b, {{150, 20}, {300, 50}}, true},
      {b, {{250, 10}}, false},
      {b, {{190, 20}}, false},  // ends at 209
      {b, {}, true},
      {b, {{100, 101}}, true},  // 100..200, both bounds
      {b, {{100, 102}}, false},
      {b, {{200, 1}}, true},   // a closing bound
      {b, {{300, 1}}, true},   // an opening bound
      {b, {{99, 2}}, false},   // starts before the first interval
      {b, {{399, 2}}, true},
      {b, {{399, 3}}, false},  // 401 is beyond the last value
      {b, {{401, 0}}, false},
      {b, {{150, -5}}, true},  // an insertion: its position alone
      {b, {{250, -5}}, false},
      {b, {{150, 0}}, true},
      {{}, {{150, 1}}, false},
      {{}, {}, true},
  };
  for (const Case& c : cases) {
    SamRec r;
    r.jump_code = c.jump;
    EXPECT_EQ(r.is_in_region(c.bounds), c.want) << jump_text(c.jump) << " in " << c.bounds.size() << " bounds";
  }
}

TEST(SamRecRegion, EndpointCounts) {
  // k is the index of the interval that holds the position and d the distance from its opening
  // bound: 350 lies in 300..400, so k is 1 and d is 50. Positions outside the intervals have no k
  // or d, and their zeros are not used.
  struct Case {
    uint64_t pos;
    bool want;
    size_t k, d;
  };
  const Case cases[] = {
      {150, true, 0, 50}, {100, true, 0, 0}, {200, true, 0, 100}, {199, true, 0, 99}, {300, true, 1, 0},
      {350, true, 1, 50}, {400, true, 1, 100},
      {250, false, 0, 0},  // between the intervals
      {99, false, 0, 0},   // before the first
      {401, false, 0, 0},  // after the last
  };
  const std::vector<uint64_t> bounds = {100, 200, 300, 400};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    // Distances run from 0 to 100 inclusive, hence 101 counts for each interval. The 5 set
    // beforehand shows that a call adds to existing counts and does not start them anew.
    std::vector<std::vector<int>> counts(2, std::vector<int>(101, 0));
    counts[0][7] = 5;
    std::vector<std::vector<int>> want = counts;
    if (c.want) ++want[c.k][c.d];
    testing::internal::CaptureStdout();
    const bool got = SamRec().generate_endpoint_expressison(bounds, c.pos, counts);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(counts, want);
    EXPECT_EQ(out, c.want ? "generate exon expression finished\n" : "");
  }
}

TEST(SamRecRegion, DistanceOutsideTheCountsEndsTheRun) {
  const std::vector<uint64_t> bounds = {100, 200, 300, 400};
  // The count at [k][d] must exist before it is raised. For position 200 the distance is 100, so a
  // list of 100 counts is one too short; for 350 the second list is absent altogether.
  struct Case {
    uint64_t pos;
    size_t lists, len;
  };
  const Case cases[] = {
      {150, 1, 50},  // d 50 needs 51 counts
      {200, 1, 100},
      {350, 1, 101},  // no count list for the second interval
      {100, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    std::vector<std::vector<int>> counts(c.lists, std::vector<int>(c.len, 3));
    const std::vector<std::vector<int>> before = counts;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // -1 cannot come from the abort itself, so it remains if nothing is thrown and the status
    // check then fails.
    int status = -1;
    try {
      SamRec().generate_endpoint_expressison(bounds, c.pos, counts);
    } catch (const textio::RunAbort& stop) {
      status = stop.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "index exceed\n");
    EXPECT_EQ(status, 1);
    // The range check comes before any change, so a failed call leaves the counts whole.
    EXPECT_EQ(counts, before);
  }
}

// The run ends with status 1, and what the program had written so far
// reaches its files.
TEST(SamRecRegionDeathTest, IndexExceedFlushesOutputsAndExits) {
  const test_support::TempDir dir;
  const std::string path = dir.file("samrec_index_exceed.txt");
  // EXPECT_EXIT runs this in a child process. The output file is still open when terminate_run is
  // called, so its destructor has not written the line; getting the text to disk is up to
  // terminate_run. If nothing is thrown, the last call ends the child with status 0 and the
  // expectation of status 1 fails.
  auto host = [&path] {
    textio::OutFile out(path);
    out.line("written before the count");
    std::vector<std::vector<int>> counts(1, std::vector<int>(10, 0));
    try {
      SamRec().generate_endpoint_expressison({100, 200}, 150, counts);
    } catch (const textio::RunAbort& stop) {
      textio::terminate_run(stop.status);
    }
    textio::terminate_run(0);
  };
  EXPECT_EXIT(host(), testing::ExitedWithCode(1), "index exceed");
  // The parent reads the file after the child has ended, so the text must really have reached the
  // disk and not just a buffer in the child.
  EXPECT_EQ(dir.read("samrec_index_exceed.txt"), "written before the count\n");
}
