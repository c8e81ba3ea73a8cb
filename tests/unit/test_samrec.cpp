// SamRec parsing: the CIGAR walk, FLAG, columns, MD:Z, the two-ended fusion
// line, malformed and oversized lines, and reparsing into a used record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <htslib/sam.h>

#include "SamRec.h"
#include "line_scan.h"
#include "test_samrec_fields.h"

using namespace std::string_literals;
using samrec_test::describe;
using samrec_test::jump_text;
using samrec_test::mismatch_text;
using samrec_test::parse_capturing;

namespace {

std::string flags_of(const SamRec& r) {
  std::string s;
  auto add = [&s](bool on, const char* name) {
    if (!on) return;
    if (!s.empty()) s += ' ';
    s += name;
  };
  add(r.is_unspliced, "unspliced");
  add(r.has_intron, "intron");
  add(r.has_insertion, "insertion");
  add(r.has_deletion, "deletion");
  add(r.is_unmapped, "unmapped");
  add(r.is_soft_clipped, "soft");
  return s;
}

std::string plain_line(const std::string& pos, const std::string& cigar) {
  return "r\t0\tchr1\t" + pos + "\t60\t" + cigar + "\t*\t0\t0\tACGT\tIIII\tNM:i:0";
}

}  // namespace

// The CIGAR of a plain line: reduction, walk, counters, flags, diagnostics.
TEST(SamRecParse, CigarWalk) {
  struct Case {
    std::string cigar;
    int max_del;
    std::string core, jump;
    uint64_t end, intron, mapped;
    unsigned min, max;
    std::string flags, out;
  };
  const Case cases[] = {
      {"10M50N20M", 5, "10M50N20M", "(100,10)(160,20)", 179, 50, 30, 10, 20, "intron", ""},
      {"10M2D20M", 5, "10M2N20M", "(100,10)(112,20)", 131, 2, 30, 10, 20, "deletion", ""},
      {"10M4N20M", 5, "10M4N20M", "(100,10)(114,20)", 133, 4, 30, 10, 20, "intron deletion", ""},
      {"10M3N20M", 2, "10M3N20M", "(100,10)(113,20)", 132, 3, 30, 10, 20, "intron", ""},
      {"10M3N20M", 3, "10M3N20M", "(100,10)(113,20)", 132, 3, 30, 10, 20, "intron deletion", ""},
      {"10M1D20M", 0, "10M1N20M", "(100,10)(111,20)", 130, 1, 30, 10, 20, "deletion", ""},
      {"10M3I20M", 5, "10M3I20M", "(100,10)(110,-3)(110,20)", 129, 0, 30, 10, 20, "insertion", ""},
      {"3I20M", 5, "3I20M", "(100,-3)(100,20)", 119, 0, 20, 20, 20, "insertion", ""},
      {"5S30M", 5, "30M", "(100,30)", 129, 0, 30, 30, 30, "unspliced soft", ""},
      {"30M5S", 5, "30M", "(100,30)", 129, 0, 30, 30, 30, "unspliced soft", ""},
      {"5S30M5S", 5, "30M", "(100,30)", 129, 0, 30, 30, 30, "unspliced soft", ""},
      // The flags come from the CIGAR before its soft clips are cut.
      {"5S10M2I5S", 5, "10M", "(100,10)", 109, 0, 10, 10, 10, "insertion soft", ""},
      {"20N30M", 5, "20N30M", "(120,30)", 149, 0, 30, 30, 30, "intron", "start with N?\n"},
      {"10M10M", 5, "10M10M", "(100,20)", 119, 0, 20, 10, 10, "unspliced", "continue Ms?\n"},
      {"10M5N5N20M", 5, "10M5N5N20M", "(100,10)(120,20)", 139, 10, 30, 10, 20, "intron deletion",
       "continue Ns?\n"},
      {"10M2I3I20M", 5, "10M2I3I20M", "(100,10)(110,-5)(110,20)", 129, 0, 30, 10, 20, "insertion",
       "continue Is?\n"},
      {"10M2I5N20M", 5, "10M2I5N20M", "(100,10)(110,-2)(115,20)", 134, 5, 30, 10, 20,
       "intron insertion deletion", ""},
      {"10M5N2I20M", 5, "10M5N2I20M", "(100,10)(115,-2)(115,20)", 134, 5, 30, 10, 20,
       "intron insertion deletion", ""},
      // An N that no M follows leaves an unfilled block of length 0.
      {"10M20N", 5, "10M20N", "(100,10)(130,0)", 129, 20, 10, 10, 10, "intron", ""},
      {"*", 5, "*", "", 100, 0, 0, 65535, 0, "unmapped", ""},
      // Walks that yield no block: end stays at start.
      {"10S", 5, "", "", 100, 0, 0, 65535, 0, "unspliced soft", ""},
      {"5H30M", 5, "5H30M", "", 100, 0, 0, 65535, 0, "unspliced", ""},
      {"M30", 5, "M30", "", 100, 0, 0, 65535, 0, "unspliced", ""},
      // An operation other than M, I or N ends the walk.
      {"30M5H", 5, "30M5H", "(100,30)", 129, 0, 30, 30, 30, "unspliced", ""},
      {"30M10X5N10M", 5, "30M10X5N10M", "(100,30)", 129, 0, 30, 30, 30, "intron", ""},
      {"10M5", 5, "10M5", "(100,10)", 109, 0, 10, 10, 10, "unspliced", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cigar + " max_deletion_len " + std::to_string(c.max_del));
    SamRec r;
    const std::string out = parse_capturing(r, plain_line("100", c.cigar), c.max_del);
    EXPECT_EQ(r.cigar, c.cigar);
    EXPECT_EQ(r.cigar_core, c.core);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.intron_len, c.intron);
    EXPECT_EQ(r.mapped_len, c.mapped);
    EXPECT_EQ(r.min_match_len, c.min);
    EXPECT_EQ(r.max_match_len, c.max);
    EXPECT_EQ(flags_of(r), c.flags);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(r.jump_code2.empty());
  }
}

// CIGAR lengths as C's number reading takes them: nine digits and fewer as
// they stand, longer ones cut to 32 bits, a sign read with the number, and
// the walk ended where no number stands.
TEST(SamRecParse, CigarLengthsOfEveryForm) {
  struct Case {
    std::string cigar, jump;
    uint64_t end, intron, mapped;
    unsigned min, max;
    std::string out;
  };
  const Case cases[] = {
      {"999999999M", "(100,999999999)", 1000000098, 0, 999999999, 65535, 51711, ""},
      {"0000000010M5N20M", "(100,10)(115,20)", 134, 5, 30, 10, 20, ""},
      {"2147483648M", "(100,-2147483648)", 18446744071562068067u, 0, 18446744071562067968u, 0, 0, ""},
      {"4294967306M", "(100,10)", 109, 0, 10, 10, 10, ""},
      {"12345678901M", "(100,-539222987)", 18446744073170328728u, 0, 18446744073170328629u, 7221, 0, ""},
      {"+5M10M", "(100,15)", 114, 0, 15, 5, 5, "continue Ms?\n"},
      {"10M-5N20M", "(100,10)(105,20)", 124, 18446744073709551611u, 30, 10, 20, ""},
      {"10M5N-20M", "(100,10)(115,-20)", 94, 5, 18446744073709551606u, 65516, 10, ""},
      {"-5M", "(100,-5)", 94, 0, 18446744073709551611u, 65531, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cigar);
    SamRec r;
    const std::string out = parse_capturing(r, plain_line("100", c.cigar), 5);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.intron_len, c.intron);
    EXPECT_EQ(r.mapped_len, c.mapped);
    EXPECT_EQ(r.min_match_len, c.min);
    EXPECT_EQ(r.max_match_len, c.max);
    EXPECT_EQ(out, c.out);
  }
}

TEST(SamRecParse, FlagKeepsOnlyTheReverseBit) {
  const std::pair<const char*, unsigned> cases[] = {
      {"99", 0}, {"83", 16}, {"272", 16}, {"16", 16}, {"0", 0}, {"65535", 16}, {"65552", 16}, {"65551", 0},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    SamRec r("r\t"s + text + "\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\tNM:i:0", 5);
    EXPECT_EQ(r.flag, want);
    EXPECT_EQ(r.start, 100u);  // the columns after FLAG are read
  }
}

// Every column of a full plain line goes to its field; every other field
// keeps its default.
TEST(SamRecParse, PlainLineColumns) {
  SamRec r;
  const std::string out = parse_capturing(
      r, "r7/1\t99\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\t"
         "MD:Z:3G6^TT20\tXS:A:-");
  SamRec want;
  want.tag_name = "r7/1";
  want.flag = 0;
  want.sam_flag = BAM_FPAIRED | BAM_FPROPER_PAIR | BAM_FMREVERSE | BAM_FREAD1;  // 99
  want.chrom_name = "chr3";
  want.start = 12345;
  want.end = 12376;
  want.mapq = 37;
  want.cigar_core = "10M2N20M";
  want.cigar = "5S10M2D20M5S";
  want.seq = "ACGTACGTAC";
  want.nm = 4;
  want.jump_code = {{12345, 10}, {12357, 20}};
  want.qual = "IIIIIHHHHH";
  want.has_deletion = true;
  want.is_soft_clipped = true;
  want.mate_chrom_name = "=";
  want.mate_start = 12600;
  want.insert_size = -251;
  want.intron_len = 2;
  want.mapped_len = 30;
  want.min_match_len = 10;
  want.max_match_len = 20;
  want.mismatch_list = {{3, 'G'}, {10, '^'}, {11, 'T'}, {12, 'T'}};
  want.md_string = "3G6^TT20";
  EXPECT_EQ(describe(r), describe(want));
  EXPECT_EQ(out, "");
}

// Lines that stop early or hold odd text: the fields after the first column
// that does not convert keep their defaults.
TEST(SamRecParse, MalformedLines) {
  const std::string full = "r1\t16\tchr1\t100\t60\t30M\t=\t200\t-50\tACGT\tIIII\tNM:i:2";
  auto unspliced_only = [](SamRec& w) { w.is_unspliced = true; };
  auto through_cigar = [](SamRec& w) {
    w.tag_name = "r1";
    w.flag = BAM_FREVERSE;
    w.sam_flag = BAM_FREVERSE;
    w.chrom_name = "chr1";
    w.start = 100;
    w.mapq = 60;
    w.cigar = w.cigar_core = "30M";
    w.jump_code = {{100, 30}};
    w.end = 129;
    w.mapped_len = 30;
    w.min_match_len = w.max_match_len = 30;
    w.is_unspliced = true;
  };
  auto all_columns = [&](SamRec& w) {
    through_cigar(w);
    w.mate_chrom_name = "=";
    w.mate_start = 200;
    w.insert_size = -50;
    w.seq = "ACGT";
    w.qual = "IIII";
    w.nm = 2;
  };
  struct Case {
    const char* what;
    std::string line;
    std::function<void(SamRec&)> expect;
  };
  const Case cases[] = {
      {"empty line", "", unspliced_only},
      {"only white space", " \t \t", unspliced_only},
      {"name only", "r1",
       [](SamRec& w) {
         w.tag_name = "r1";
         w.is_unspliced = true;
       }},
      {"two columns: plain", "r1\tchr1",
       [](SamRec& w) {
         w.tag_name = "r1";
         w.is_unspliced = true;
       }},
      {"text as FLAG", "r1\tabc\tchr1\t100\t60\t30M\t=\t200\t0\tACGT\tIIII\tNM:i:2",
       [](SamRec& w) {
         w.tag_name = "r1";
         w.is_unspliced = true;
       }},
      {"two strand characters are no strand", "r1\tchr1\t+-\t100\t30M",
       [](SamRec& w) {
         w.tag_name = "r1";
         w.is_unspliced = true;
       }},
      {"number runs into text", "r1\t16\tchr1\t100kb\t60\t30M\t=\t200\t0\tACGT\tIIII\tNM:i:2",
       [](SamRec& w) {
         w.tag_name = "r1";
         w.flag = BAM_FREVERSE;
         w.sam_flag = BAM_FREVERSE;
         w.chrom_name = "chr1";
         w.start = 100;
         w.end = 100;
         w.is_unspliced = true;
       }},
      {"MAPQ keeps its low 16 bits", "r1\t16\tchr1\t100\t70000\t30M",
       [&](SamRec& w) {
         through_cigar(w);
         w.mapq = 4464;
       }},
      {"cut after CIGAR", "r1\t16\tchr1\t100\t60\t30M", through_cigar},
      {"text as TLEN", "r1\t16\tchr1\t100\t60\t30M\t=\t200\tx\tACGT\tIIII\tNM:i:2",
       [&](SamRec& w) {
         through_cigar(w);
         w.mate_chrom_name = "=";
         w.mate_start = 200;
       }},
      {"no NM field", "r1\t16\tchr1\t100\t60\t30M\t=\t200\t-50\tACGT\tIIII\tXS:A:+\tnM:i:2",
       [&](SamRec& w) {
         all_columns(w);
         w.nm = 0;
       }},
      {"text as NM", "r1\t16\tchr1\t100\t60\t30M\t=\t200\t-50\tACGT\tIIII\tNM:i:x",
       [&](SamRec& w) {
         all_columns(w);
         w.nm = 0;
       }},
      {"full line", full, all_columns},
      {"blank separators", "r1 16 chr1 100 60 30M = 200 -50 ACGT IIII NM:i:2", all_columns},
      {"leading white space", "  \t" + full, all_columns},
      {"carriage return at the end", full + "\r", all_columns},
      {"NUL byte ends the line", "r1\t16\tchr1\t100\t60\t30M\t=\t200\t-50\tAC\0GT\tIIII\tNM:i:2"s,
       [&](SamRec& w) {
         through_cigar(w);
         w.mate_chrom_name = "=";
         w.mate_start = 200;
         w.insert_size = -50;
         w.seq = "AC";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SamRec want;
    c.expect(want);
    EXPECT_EQ(describe(SamRec(c.line, 5)), describe(want));
  }
}

// NM and MD are taken from the optional fields that carry them, wherever
// they stand, as hisat2 (AS ZS XN XM XO XG NM MD), STAR (NH HI AS nM NM MD)
// and htslib's CRAM decoder (MD NM at the end) write them.
TEST(SamRecParse, TagsFoundByName) {
  const std::string cols = "r1\t0\tchr1\t100\t60\t30M\t=\t200\t50\tACGT\tIIII";
  struct Case {
    const char* what;
    std::string tags;
    uint16_t nm;
    std::string md;
  } cases[] = {
      {"NM first", "\tNM:i:2\tMD:Z:10A19", 2, "10A19"},
      {"NM first, MD inside an earlier value", "\tNM:i:2\tXX:Z:MD:Z:7\tMD:Z:10A19", 2, "7"},
      {"hisat2", "\tAS:i:-5\tZS:i:-8\tXN:i:0\tXM:i:1\tXO:i:0\tXG:i:0\tNM:i:1\tMD:Z:12G17\tYS:i:0\tNH:i:1", 1,
       "12G17"},
      {"STAR", "\tNH:i:1\tHI:i:1\tAS:i:58\tnM:i:3\tNM:i:1\tMD:Z:29T0", 1, "29T0"},
      {"STAR's nM is another tag", "\tNH:i:1\tnM:i:3\tMD:Z:29T0", 0, ""},
      {"MD before NM", "\tNH:i:1\tMD:Z:3C26\tNM:i:1", 1, "3C26"},
      {"a tag text inside a value is no field", "\tXX:Z:NM:i:4\tMD:Z:3C26", 0, ""},
      {"the first NM field counts", "\tAS:i:0\tNM:i:2\tNM:i:5\tMD:Z:1A1A26", 2, "1A1A26"},
      {"no NM", "\tAS:i:0\tMD:Z:3C26", 0, ""},
      {"no optional field", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SamRec fast(cols + c.tags, 5);
    EXPECT_EQ(fast.nm, c.nm);
    EXPECT_EQ(fast.md_string, c.md);
    // A blank inside the line sends it through the scanner, which must
    // find the same fields.
    const SamRec scanned(cols + c.tags + "\tCO:Z:a b", 5);
    EXPECT_EQ(scanned.nm, c.nm);
    EXPECT_EQ(scanned.md_string, c.md);
  }
}

TEST(SamRecParse, MdString) {
  struct Case {
    std::string cigar;
    int nm;
    std::string extra, md, list, out;
  };
  const Case cases[] = {
      {"30M", 3, "\tMD:Z:10A5^AC3", "10A5^AC3", "(10,A)(16,^)(17,A)(18,C)", ""},
      {"30M", 3, "\tMD:Z:36", "36", "", ""},
      {"30M", 0, "\tMD:Z:10A5", "", "", ""},  // NM 0: MD:Z is not read
      {"30M", 1, "\tMD:Z:5T4\tXS:A:+\tXF:Z:GTAG,", "5T4", "(5,T)", ""},
      {"30M", 2, "\tMD:Z:0A0C28", "0A0C28", "(0,A)(1,C)", ""},
      {"30M", 1, "\tMD:Z:", "", "", ""},
      {"30M", 1, "\tXS:A:+", "", "", ""},
      {"30M", 1, "\tMD:Z:30A", "30A", "(30,A)", ""},
      {"30M", 1, "\tMD:Z:40A", "40A", "(40,A)", "mismatch position large than mapped length?\n"},
      {"*", 1, "\tMD:Z:40A", "40A", "(40,A)", ""},  // unmapped: parsing ends before the check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cigar + " NM " + std::to_string(c.nm) + c.extra);
    SamRec r;
    const std::string out = parse_capturing(
        r, "r\t0\tchr1\t100\t60\t" + c.cigar + "\t*\t0\t0\tACGT\tIIII\tNM:i:" + std::to_string(c.nm) + c.extra);
    EXPECT_EQ(r.nm, c.nm);
    EXPECT_EQ(r.md_string, c.md);
    EXPECT_EQ(mismatch_text(r.mismatch_list), c.list);
    EXPECT_EQ(out, c.out);
  }
}

// ---- The two-ended fusion line ----------------------------------------------

TEST(SamRecFusion, EndsExchangedWhenTheSecondChromosomeSortsFirst) {
  SamRec r("r1/1\tchr2\t+\t500\t30M\tchr10\t-\t900\t20M\tACGTACGTAC\tIIIIIIIIII\tNM:i:0", 5);
  SamRec want;
  want.tag_name = "r1/1";
  want.flag = 0;
  want.chrom_name = "chr10";
  want.start = 900;
  want.end = 919;
  want.cigar_core = want.cigar = "20M";
  want.seq = "ACGTACGTAC";
  want.jump_code = {{900, 20}};
  want.qual = "IIIIIIIIII";
  want.is_unspliced = true;
  want.mapped_len = 50;
  want.mapped_len1 = 20;
  want.mapped_len2 = 30;
  want.min_match_len = 20;
  want.max_match_len = 30;
  want.is_fusion = true;
  want.ends_swapped = true;
  want.chrom_name2 = "chr2";
  want.flag2 = BAM_FREVERSE;
  want.strand1 = '+';
  want.strand2 = '-';
  want.start2 = 500;
  want.end2 = 529;
  want.cigar_core2 = want.cigar2 = "30M";
  want.jump_code2 = {{500, 30}};
  want.donor_start = 900;
  want.donor_end = 919;
  want.acceptor_start = 529;
  want.acceptor_end = 500;
  EXPECT_EQ(describe(r), describe(want));
}

TEST(SamRecFusion, OrderOfTheEnds) {
  struct Case {
    std::string a, b;  // chromosome, strand, position, CIGAR of the line's two ends
    bool swapped;
    std::string first, second;  // the record's ends, same layout
    unsigned flag, flag2;
  };
  const Case cases[] = {
      {"chr1 + 100 30M", "chr2 - 500 20M", false, "chr1 + 100 30M", "chr2 - 500 20M", 0, 16},
      {"chr1 - 100 30M", "chr10 + 50 20M", false, "chr1 - 100 30M", "chr10 + 50 20M", 16, 0},
      {"chr10 + 50 30M", "chr1 - 100 20M", true, "chr1 + 100 20M", "chr10 - 50 30M", 0, 16},
      {"chr5 + 300 10M", "chr5 + 300 20M", false, "chr5 + 300 10M", "chr5 + 300 20M", 0, 0},
      {"chr5 + 301 10M", "chr5 - 300 20M", true, "chr5 + 300 20M", "chr5 - 301 10M", 0, 16},
      {"chr5 - 200 10M", "chr5 - 300 20M", false, "chr5 - 200 10M", "chr5 - 300 20M", 16, 16},
      {"chrM + 10 10M", "chrm + 5 20M", false, "chrM + 10 10M", "chrm + 5 20M", 0, 0},
      // Bytes compare unsigned: 0xE9 sorts after 'z'.
      {"chr\xE9 + 10 10M", "chrz + 5 20M", true, "chrz - 5 20M", "chr\xE9 - 10 10M", 16, 16},
      // The opposite of a strand other than '+' or '-' is '+'.
      {"chr2 + 100 10M", "chr1 x 50 20M", true, "chr1 + 50 20M", "chr2 - 100 10M", 0, 16},
  };
  auto tabs = [](std::string s) {
    for (char& c : s)
      if (c == ' ') c = '\t';
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    SamRec r("r\t" + tabs(c.a) + "\t" + tabs(c.b) + "\tACGT\tIIII\tNM:i:1", 5);
    EXPECT_TRUE(r.is_fusion);
    EXPECT_EQ(r.ends_swapped, c.swapped);
    EXPECT_EQ(r.chrom_name + " " + r.strand1 + " " + std::to_string(r.start) + " " + r.cigar, c.first);
    EXPECT_EQ(r.chrom_name2 + " " + r.strand2 + " " + std::to_string(r.start2) + " " + r.cigar2, c.second);
    EXPECT_EQ(r.cigar_core, r.cigar);
    EXPECT_EQ(r.cigar_core2, r.cigar2);
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(r.flag2, c.flag2);
    EXPECT_EQ(r.seq, "ACGT");  // never rearranged
    EXPECT_EQ(r.nm, 1);
  }
}

TEST(SamRecFusion, QualityEndsBeforeItsLastTilde) {
  const std::pair<const char*, const char*> cases[] = {
      {"IIII~JJ", "IIII"}, {"II~I~J", "II~I"}, {"IIII", "IIII"}, {"~", ""}, {"IIII~", "IIII"},
  };
  for (const auto& [col, want] : cases) {
    SCOPED_TRACE(col);
    SamRec r("r\tchr1\t+\t100\t4M\tchr2\t+\t200\t3M\tACGTACG\t"s + col + "\tNM:i:3", 5);
    EXPECT_EQ(r.qual, want);
    EXPECT_EQ(r.nm, 3);
  }
}

TEST(SamRecFusion, CountersAccumulateOverBothEnds) {
  SamRec r;
  const std::string out = parse_capturing(
      r, "r\tchr1\t+\t1000\t10M50N20M\tchr3\t-\t5000\t5M100N15M\tACGT\tIIII\tNM:i:2\tMD:Z:10A");
  EXPECT_EQ(jump_text(r.jump_code), "(1000,10)(1060,20)");
  EXPECT_EQ(r.end, 1079u);
  EXPECT_EQ(jump_text(r.jump_code2), "(5000,5)(5105,15)");
  EXPECT_EQ(r.end2, 5119u);
  EXPECT_EQ(r.intron_len, 150u);
  EXPECT_EQ(r.mapped_len, 50u);
  EXPECT_EQ(r.mapped_len1, 30u);
  EXPECT_EQ(r.mapped_len2, 20u);
  EXPECT_EQ(r.min_match_len, 5);
  EXPECT_EQ(r.max_match_len, 20);
  EXPECT_EQ(flags_of(r), "intron");
  EXPECT_EQ(r.donor_start, 1000u);
  EXPECT_EQ(r.donor_end, 1079u);
  EXPECT_EQ(r.acceptor_start, 5119u);
  EXPECT_EQ(r.acceptor_end, 5000u);
  EXPECT_EQ(r.nm, 2);
  EXPECT_EQ(r.md_string, "");  // no MD:Z is read from a fusion line
  EXPECT_TRUE(r.mismatch_list.empty());
  EXPECT_EQ(r.mapq, 255);
  EXPECT_EQ(out, "");
}

// is_unspliced speaks of the first end; diagnostics come from either end.
TEST(SamRecFusion, FlagsAndDiagnosticsOfTheSecondEnd) {
  SamRec r;
  std::string out = parse_capturing(r, "r\tchr1\t+\t100\t30M\tchr2\t+\t200\t10M5N10M\tA\tI\tNM:i:0");
  EXPECT_EQ(flags_of(r), "unspliced intron deletion");
  EXPECT_EQ(out, "");
  out = parse_capturing(r, "r\tchr1\t+\t100\t10M50N10M\tchr2\t+\t200\t30M\tA\tI\tNM:i:0");
  EXPECT_EQ(flags_of(r), "intron");
  out = parse_capturing(r, "r\tchr1\t+\t100\t30M\tchr2\t+\t200\t10M10M\tA\tI\tNM:i:0");
  EXPECT_EQ(out, "continue Ms?\n");
  EXPECT_EQ(jump_text(r.jump_code2), "(200,20)");
  EXPECT_EQ(r.mapped_len2, 20u);
}

// A '*' CIGAR column (5 or 9 of the line, whichever end it becomes) ends the
// parse there; what was not reached keeps its default.
TEST(SamRecFusion, UnmappedEnds) {
  struct Case {
    std::string line;
    std::string jump, jump2;
    uint64_t end, end2, ml1, ml2;
    std::string flags;
  };
  const Case cases[] = {
      {"r\tchr1\t+\t100\t*\tchr2\t+\t200\t20M", "", "", 100, 200, 0, 0, "unmapped"},
      {"r\tchr1\t+\t100\t30M\tchr2\t+\t200\t*", "(100,30)", "", 129, 200, 30, 0, "unspliced unmapped"},
      // Exchanged: column 9 is walked as the first end, then ends the parse.
      {"r\tchr2\t+\t500\t30M\tchr1\t-\t100\t*", "", "", 100, 500, 0, 0, "unspliced unmapped"},
      {"r\tchr2\t+\t500\t*\tchr1\t-\t100\t20M", "", "", 100, 500, 0, 0, "unmapped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SamRec r(c.line + "\tACGT\tIIII\tNM:i:0", 5);
    EXPECT_TRUE(r.is_fusion);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    EXPECT_EQ(jump_text(r.jump_code2), c.jump2);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.end2, c.end2);
    EXPECT_EQ(r.mapped_len1, c.ml1);
    EXPECT_EQ(r.mapped_len2, c.ml2);
    EXPECT_EQ(flags_of(r), c.flags);
    EXPECT_EQ(r.donor_start + r.donor_end + r.acceptor_start + r.acceptor_end, 0u);
    EXPECT_EQ(r.seq, "ACGT");
  }
}

TEST(SamRecFusion, LineCutShort) {
  SamRec r("r\tchr2\t+\t500\t30M\tchr1", 5);
  SamRec want;
  want.tag_name = "r";
  want.is_fusion = true;
  want.ends_swapped = true;  // "chr1" sorts before "chr2"
  want.chrom_name = "chr1";
  want.strand1 = '-';  // the opposite of the unread strand's default '+'
  want.flag = BAM_FREVERSE;
  want.chrom_name2 = "chr2";
  want.strand2 = '-';
  want.flag2 = BAM_FREVERSE;
  want.start2 = 500;
  want.cigar2 = want.cigar_core2 = "30M";
  want.jump_code2 = {{500, 30}};
  want.end2 = 529;
  want.is_unspliced = true;
  want.mapped_len = want.mapped_len2 = 30;
  want.min_match_len = want.max_match_len = 30;
  want.acceptor_start = 529;
  want.acceptor_end = 500;
  EXPECT_EQ(describe(r), describe(want));
}

TEST(SamRecParse, FusionTagAnywhereInTheLine) {
  const std::pair<const char*, bool> cases[] = {
      {"r\t0\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\tNM:i:0\tZF:Z:FUS_100_200(+-)", true},
      {"r\t0\tchr1\t100\t60\t30M\t*\t0\t0\tACGT\tIIII\tNM:i:0\tZF:Z:FU", false},
      {"r\tchr1\t+\t100\t30M\tchr2\t+\t200\t20M\tACGT\tIIII\tNM:i:0\tZF:Z:FUS", true},
  };
  for (const auto& [line, tagged] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(SamRec(line, 5).has_fusion_tag, tagged);
  }
}

// Columns far longer than any fixed buffer are kept whole and the columns
// after them are still read.
TEST(SamRecParse, LongColumns) {
  const std::string name(10000, 'n'), chrom = "chr" + std::string(9997, 'c'), seq(10000, 'A'),
      qual(10000, 'I');
  std::string cigar;
  for (int k = 0; k < 2500; ++k) cigar += "1M1N";
  cigar += "1M";

  SamRec r;
  std::string out = parse_capturing(
      r, name + "\t0\t" + chrom + "\t100\t60\t" + cigar + "\t" + chrom + "\t7\t0\t" + seq + "\t" + qual +
             "\tNM:i:9\tMD:Z:" + std::string(10000, '1'));
  EXPECT_EQ(r.tag_name, name);
  EXPECT_EQ(r.chrom_name, chrom);
  EXPECT_EQ(r.mate_chrom_name, chrom);
  EXPECT_EQ(r.cigar, cigar);
  EXPECT_EQ(r.seq, seq);
  EXPECT_EQ(r.qual, qual);
  EXPECT_EQ(r.nm, 9);
  EXPECT_EQ(r.md_string.size(), 10000u);
  ASSERT_EQ(r.jump_code.size(), 2501u);
  EXPECT_EQ(r.jump_code.back(), (std::pair<uint64_t, int32_t>{5100, 1}));
  EXPECT_EQ(r.end, 5100u);
  EXPECT_EQ(r.intron_len, 2500u);
  EXPECT_EQ(r.mapped_len, 2501u);
  EXPECT_EQ(out, "");

  out = parse_capturing(r, name + "\t" + chrom + "\t-\t10\t" + cigar + "\tchr1\t+\t20\t30M\t" + seq + "\t" + qual +
                               "~" + "\tNM:i:4");
  EXPECT_TRUE(r.is_fusion);
  EXPECT_TRUE(r.ends_swapped);  // "chr1" sorts before "chrccc..."
  EXPECT_EQ(r.chrom_name2, chrom);
  EXPECT_EQ(r.cigar2, cigar);
  EXPECT_EQ(r.end2, 5010u);
  EXPECT_EQ(r.qual, qual);
  EXPECT_EQ(r.nm, 4);
}

// A plain line of single-TAB-separated columns is cut into its columns
// directly; any other white space sends it through the scanner. Both must
// give the same record: each line is compared with itself after a blank is
// put after its first TAB, which only the scanner reads (and reads as the
// same separator). Standard output (the CIGAR and MD diagnostics) must
// match too.
TEST(SamRecParse, TabColumnsReadAsTheScannerReadsThem) {
  const std::string tail = "\t99\tchr1\t100\t255\t10M\t=\t200\t-50\tACGTACGTAC\tIIIIIIIIII";
  std::vector<std::string> lines = {
      "r7/1\t99\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\tMD:Z:3G6^TT20",
      "r" + tail,                                   // eleven columns: no NM
      "r" + tail + "\t",                            // and a TAB at the end
      "r" + tail + "\tNM:i:\t7\tMD:Z:3A6",          // NM's number in the next column
      "r" + tail + "\tNM:i:3x\tMD:Z:3A6",
      "r" + tail + "\tNM:i:-1\tMD:Z:3A6",
      "r" + tail + "\tXX:i:3\tMD:Z:3A6",           // no NM: MD not read
      "r" + tail + "\tNM:i:2\tMD:Z:1A1C1\tMD:Z:9T0", // the first MD counts
      "r" + tail + "\tNM:i:2\tXM:Z:1A1C1\tMD:Z:9T0",
      "r" + tail + "\tNM:i:1\tMD:Z:20A0",          // mismatch past the mapped length
      "r" + tail + "\tNM:i:1\t\t\tMD:Z:2A7\t",     // empty columns after the twelfth
      "r" + tail + "\tNM:i:0\tZF:Z:FUS_1_2(++)",
      "r" + tail + "\tNM:i:0\tZF:Z:FU",
      "rZF:Z:FUS" + tail + "\tNM:i:0",
      "MD:Z:1A1" + tail + "\tNM:i:1\tMD:Z:4C5",
      "r" + tail + "ZZZZZZZZZZZZZZZZZZZZ\tNM:i:1\tMD:Z:4C5\tZF:Z:FUS",  // more 'Z' bytes than are noted
      "r\t70000\tchr1\t100\t65537\t10M\t=\t200\t-0\tA\tI\tNM:i:65541",  // kept to 16 bits
      "r\t99\tchr1\t12kb\t255\t10M\t=\t200\t50\tA\tI\tNM:i:1",          // a number column read in part
      "r\t99\tchr1\t100\t255\t10M\t=\t200\t+50\tA\tI\tNM:i:1",
      "r\t99\tchr1\t100\t255\t10M\t=\t200\t--50\tA\tI\tNM:i:1",
      "r\t99\tchr1\t100\t255\t10M\t=\t200\t9999999999\tA\tI\tNM:i:1",
      "r\t99\tchr1\t1234567890123456789012\t255\t10M\t=\t200\t50\tA\tI",
      "r\t99\tchr1\t100\t255\t10M\t\t200\t50\tA\tI\tNM:i:1",  // an empty column shifts the rest
      "r\t99\tchr1\t100\t255\t*\t=\t200\t50\tA\tI\tNM:i:1\tMD:Z:0A0",
      "r\t99\tchr1\t100\t255\tN5M\t=\t200\t50\tA\tI",
      "r\t99\tchr1\t100\t255\t5N5M5M3I3I\t=\t200\t50\tA\tI",
      "r\t99\t+\t100\t255\t10M\tchr2\t+\t200\t10M\tA\tI",  // a strand third: the fusion line
      "r\t99\tchr1\t100\t255\t10M\t=\t200\t50\tA\tI\tNM:i:1\tXF:Z:\x01",
      "r\t99\tchr1\t100\t255\t10M\t=\t200\t50\tA\tI\tNM:i:1\tMD:Z:5A4\r",
      "r\t99\tchr1\t100\t255\t10M\t=\t200\t50\tA\tI\tNM:i:1\tMD:Z:5A4\0ZF:Z:FUS"s,  // cut at the NUL
      // A mate chromosome or a QUAL that begins like the SA:Z: field: the
      // field is the one among the optional columns.
      "r\t2048\tchr1\t100\t60\t10M\tSA:Z:x\t200\t50\tACGTACGTAC\tIIIIIIIIII\tNM:i:0\tSA:Z:chr2,500,+,10M,60,0;",
      "r\t2048\tchr1\t100\t60\t10M\t=\t200\t50\tACGTA\tSA:Z:I\tNM:i:0\tSA:Z:chr2,500,+,5M,60,0;",
      "r\t2048\tchr1\t100\t60\t10M\t=\t200\t50\tACGTA\tSA:Z:I\tNM:i:0",
  };
  // Names of every length up to 80 put the TABs on every offset of the
  // 16- and 64-byte blocks the line is scanned in.
  for (size_t n = 1; n <= 80; ++n)
    lines.push_back(std::string(n, 'q') + tail + "\tNM:i:2\tMD:Z:1A" + std::string(n % 7, 'Z') + "3C4");
  // The last bytes of a line, which are scanned apart from the blocks: a
  // line end left in by a CR-LF file, a blank, a control byte, a tag or an
  // empty column there, on every offset.
  for (size_t n = 1; n <= 40; ++n) {
    const std::string line = std::string(n, 'q') + tail + "\tNM:i:1\tMD:Z:5A4";
    for (const char* end : {"\r", " x", "\x01", "\tZF:Z:FUS", "\t", "\tXF:Z:ZZ", "\t\tZF:Z:FUS"})
      lines.push_back(line + end);
  }
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string blank = line.substr(0, tab + 1) + " " + line.substr(tab + 1);
    SamRec direct, scanned;
    const std::string out_direct = parse_capturing(direct, line);
    const std::string out_scanned = parse_capturing(scanned, blank);
    EXPECT_EQ(describe(direct), describe(scanned));
    EXPECT_EQ(out_direct, out_scanned);
  }
  // A few of them field by field.
  SamRec r(lines[0], 5);
  EXPECT_EQ(r.tag_name, "r7/1");
  EXPECT_EQ(r.start, 12345u);
  EXPECT_EQ(r.mapq, 37);
  EXPECT_EQ(r.insert_size, -251);
  EXPECT_EQ(r.nm, 4);
  EXPECT_EQ(r.md_string, "3G6^TT20");
  EXPECT_EQ(SamRec(lines[3], 5).nm, 7);
  EXPECT_EQ(SamRec(lines[7], 5).md_string, "1A1C1");
  EXPECT_TRUE(SamRec(lines[13], 5).has_fusion_tag);
  EXPECT_FALSE(SamRec(lines[12], 5).has_fusion_tag);
  const SamRec z(lines[15], 5);
  EXPECT_TRUE(z.has_fusion_tag);
  EXPECT_EQ(z.md_string, "4C5");
  EXPECT_EQ(SamRec(lines[14], 5).md_string, "1A1");  // the first "MD:Z:" of the line, here in the name
}

// parse_line into a used record gives exactly the record a fresh parse gives,
// whatever the record held before.
TEST(SamRecParse, ReparseIntoUsedRecordEqualsFreshParse) {
  const std::string lines[] = {
      "r1\tchr2\t+\t500\t10M5N20M\tchr10\t-\t900\t20M\tACGTACGTAC\tIIIIIIIIII~\tNM:i:1\tZF:Z:FUS",
      "r7/1\t99\tchr3\t12345\t37\t5S10M2D20M5S\t=\t12600\t-251\tACGTACGTAC\tIIIIIHHHHH\tNM:i:4\tMD:Z:3G6^TT20",
      "r\t16\t*\t0\t0\t*\t*\t0\t0\tACCGT\tABCDE",
      "",
      "short",
      "r\tchr1\t-\t100\t3I20M\tchr1\t+\t100\t30M\tA\tI\tNM:i:0",
  };
  SamRec used;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 6; ++k) {
      const std::string& line = lines[pass == 0 ? k : 5 - k];
      SCOPED_TRACE(line);
      used.tag_base_name = "base";
      used.mate_rec = &used;
      used.mate_on_doner_side = true;
      used.mate_chrom_name2 = "chr9";
      used.mate_start2 = 9;
      used.insert_size2 = -9;
      used.mate_id = 2;
      used.flank_strings = {"GTAG", "CTAC"};
      used.xs_strand = '-';
      used.flank_tag = "XF:Z:GTAG,CTAC,";
      used.parse_line(line, 5);
      EXPECT_EQ(describe(used), describe(SamRec(line, 5)));
    }
  }
}

// Lines assembled at random from SAM-like pieces and odd bytes: whatever the
// parse makes of them, the record keeps its invariants and its writers and
// Swap stay inside their strings (the sanitizer build checks the latter).
TEST(SamRecParse, RandomLinesKeepInvariants) {
  const char* pieces[] = {"r1/1", "chr1", "chr10", "+", "-", "*", "=", "0", "16", "99", "100", "-5", "12kb",
                          "18446744073709551616", "10M", "5S", "3I", "2D", "50N", "4H", "M", "10", "10M50N20M",
                          "ACGT", "IIII~JJ", "~", "NM:i:", "NM:i:3", "MD:Z:", "MD:Z:10A5^AC3", "ZF:Z:FUS", "XS:A:+",
                          "\x01", "\xff", "\r", "", " "};
  uint64_t state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  };
  testing::internal::CaptureStdout();
  for (int k = 0; k < 20000; ++k) {
    std::string line;
    const size_t cols = next() % 15;
    for (size_t c = 0; c < cols; ++c) {
      if (c) line += (next() % 8 == 0) ? " " : "\t";
      line += pieces[next() % (sizeof pieces / sizeof pieces[0])];
      if (next() % 6 == 0) line += pieces[next() % (sizeof pieces / sizeof pieces[0])];
    }
    SamRec r(line, static_cast<int>(next() % 8));
    SCOPED_TRACE(line);
    ASSERT_TRUE(r.flag == 0 || r.flag == BAM_FREVERSE);
    ASSERT_EQ(r.end, r.jump_code.empty() ? r.start
                                         : r.jump_code.back().first +
                                               static_cast<uint64_t>(static_cast<int64_t>(r.jump_code.back().second)) - 1);
    ASSERT_EQ(r.end2, r.jump_code2.empty() ? r.start2
                                           : r.jump_code2.back().first +
                                                 static_cast<uint64_t>(static_cast<int64_t>(r.jump_code2.back().second)) - 1);
    if (!r.is_fusion) {
      ASSERT_TRUE(r.jump_code2.empty());
    }
    for (uint64_t ih : {0, 1}) {
      const std::string out = r.tostring(ih, ih);
      ASSERT_EQ(out.find('\0'), std::string::npos);
    }
    const bool star = r.qual == "*";
    r.Swap();
    ASSERT_EQ(r.qual == "*", star);
    ASSERT_EQ(r.tostring(1, 1).find('\0'), std::string::npos);
  }
  testing::internal::GetCapturedStdout();
}

// A quiet plain line is one the SAM step may pass over unparsed when it lies
// far from every fusion gene, so the glance must never call a line quiet
// whose parse prints something, is a fusion record or half, or ends more
// than one base before its start; and what it gives must be what the parse
// gives.
TEST(SamRecGlance, QuietLinesAreThoseWhoseParseIsQuiet) {
  const std::string head = "r/1\t99\tchr9\t5000\t60\t";
  const std::string mate = "\t=\t5200\t350\tACGTACGTACGTACGTACGT\tIIIIIIIIIIIIIIIIIIII";
  struct Case {
    std::string line;
    bool quiet;
  } cases[] = {
      {head + "20M" + mate + "\tNM:i:0\tMD:Z:20", true},
      {head + "20M" + mate + "\tNM:i:1", true},                          // NM without MD
      {head + "20M" + mate + "\tNM:i:1\tMD:Z:5A14", true},
      {head + "20M" + mate + "\tNM:i:1\tMD:Z:25A0", false},  // a mismatch beyond the mapped length
      {head + "20M" + mate + "\tNM:i:0\tMD:Z:25A0", true},   // looked at only when NM is not 0
      {head + "5H15M" + mate + "\tNM:i:1\tMD:Z:5A9", false},  // the walk maps nothing
      {head + "15M5S5H" + mate + "\tNM:i:1\tMD:Z:5A9", false},  // nor here: only the H is left
      {head + "5S15M5H" + mate + "\tNM:i:1\tMD:Z:5A9", true},
      {head + "20M" + mate + "\tNH:i:1\tHI:i:1\tAS:i:38\tnM:i:0", true},  // STAR's tags
      {head + "20M" + mate, true},                                      // eleven columns
      {head + "3H2S10M100N8M2S3H" + mate, true},
      {head + "5M2I5M3D8M" + mate, true},
      {head + "0M" + mate, true},        // ends on the base before its start
      {head + "5H15M" + mate, true},     // the walk stops at the H
      {head + "10M10M" + mate, false},   // "continue Ms?"
      {head + "5N15M" + mate, false},    // "start with N?"
      {head + "5M2I3D12M" + mate, false},
      {head + "5M2S13M" + mate, false},
      {head + "20=" + mate, false},
      {head + "1234567890M" + mate, false},
      {head + "M20" + mate, false},
      {head + "20M" + mate + "\tZF:Z:FUS_1_2(++)", false},
      {"r/1\t2048\tchr9\t5000\t60\t20M" + mate + "\tSA:Z:chr1,100,+,20M,60,0;", false},
      {"r/1\t77\t*\t0\t0\t*\t*\t0\t0\tACGT\tIIII\tNM:i:1\tMD:Z:9A9", true},  // unmapped: no mismatch check
      {"r/1 99\tchr9\t5000\t60\t20M" + mate, false},                         // a blank: for the scanner
      {"r/1\t99\tchr9\t5000\t60\t20M\t=\t5200\t350\tACGT", false},           // ten columns
      {"r/1\t99\tchr9\t50x0\t60\t20M" + mate, false},
      {"r/1\tchr9\t+\t5000\t20M\tchr2\t-\t900\t5M\tACGT\tIIII", false},     // the two-ended fusion line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SamRec::Glance g;
    EXPECT_EQ(SamRec::quiet_plain_line(c.line, g), c.quiet);
  }

  // Lines assembled at random from pieces that reach every rule.
  const char* cigar_ops[] = {"M", "M", "M", "I", "D", "N", "S", "H", "=", "X", "P"};
  const char* tags[] = {"\tNM:i:0", "\tNM:i:2", "\tMD:Z:20", "\tMD:Z:5A4", "\tMD:Z:40A0", "\tMD:Z:3^AC15",
                        "\tMD:Z:0A0", "\tNH:i:1", "\tZF:Z:FUS_5_9(+-)", "\tSA:Z:chr1,100,+,20M,60,0;", " NM:i:1",
                        "\t"};
  const char* flags[] = {"0", "99", "147", "1024", "512", "2048", "2145", "4", "16", "x"};
  uint64_t state = 99;
  auto next = [&state](size_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33) % n;
  };
  int quiet = 0, loud = 0;
  for (int k = 0; k < 10000; ++k) {
    std::string cigar;
    if (next(10) == 0) {
      cigar = "*";
    } else {
      for (size_t ops = 1 + next(6); ops > 0; --ops)
        cigar += std::to_string(next(20) == 0 ? 1000000000 + next(9) : next(40)) + cigar_ops[next(11)];
    }
    std::string line = "r" + std::to_string(k) + "\t" + flags[next(10)] + "\t" + (next(4) ? "chr9" : "*") + "\t" +
                       std::to_string(next(3) ? 1 + next(100000) : next(2)) + "\t60\t" + cigar + mate;
    for (size_t t = next(4); t > 0; --t) line += tags[next(12)];
    SCOPED_TRACE(line);
    SamRec::Glance g;
    SamRec r;
    const std::string out = parse_capturing(r, line);
    if (!SamRec::quiet_plain_line(line, g)) {
      loud += !out.empty();
      continue;
    }
    ++quiet;
    ASSERT_EQ(out, "");
    ASSERT_FALSE(r.is_fusion || r.has_fusion_tag);
    ASSERT_EQ(r.sam_flag & BAM_FSUPPLEMENTARY, 0);
    ASSERT_EQ(g.name, r.tag_name);
    ASSERT_EQ(g.chrom, r.chrom_name);
    ASSERT_EQ(g.start, r.start);
    ASSERT_EQ(g.sam_flag, r.sam_flag);
    ASSERT_EQ(g.is_unmapped, r.is_unmapped);
    ASSERT_GE(r.end + 1, r.start);
    std::string_view chrom;
    uint64_t start = 0;
    ASSERT_TRUE(SamRec::line_position(line, chrom, start));
    ASSERT_EQ(chrom, g.chrom);
    ASSERT_EQ(start, g.start);
  }
  // The pieces must give both kinds, and lines whose parse prints.
  EXPECT_GT(quiet, 500);
  EXPECT_GT(loud, 500);
}

#if defined(__SSE2__)
// The line scan reads its masks on the widest vectors the processor has;
// the wide and the narrow masks must agree on every byte value at every
// place, or lines would be read differently from one machine to another.
TEST(LineScan, WideAndNarrowMasksAgree) {
  const line_scan::Masks64 wide = line_scan::masks64_wide();
  if (!wide) GTEST_SKIP() << "no wide vectors on this processor";
  char block[64];
  for (int value = 0; value < 256; ++value)
    for (int at = 0; at < 64; ++at) {
      for (char& c : block) c = 'A';
      block[at] = static_cast<char>(value);
      uint64_t l1, t1, z1, l2, t2, z2;
      line_scan::masks64_narrow(block, l1, t1, z1);
      wide(block, l2, t2, z2);
      ASSERT_EQ(l1, l2) << value << " at " << at;
      ASSERT_EQ(t1, t2) << value << " at " << at;
      ASSERT_EQ(z1, z2) << value << " at " << at;
      const uint64_t bit = uint64_t{1} << at;
      ASSERT_EQ(l1, static_cast<unsigned char>(value) <= ' ' ? bit : 0) << value;
      ASSERT_EQ(t1, value == '\t' ? bit : 0) << value;
      ASSERT_EQ(z1, value == 'Z' ? bit : 0) << value;
    }
}
#endif
