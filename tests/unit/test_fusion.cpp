// Fusion junction lines: both layouts, the chromosome pair and gene lists,
// lines that are refused, and the reader's skipping and ordering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fusion_reader.h"
#include "Gene.h"
#include "test_files.h"
#include "io/OutFile.h"

namespace {

// One text form of every field except `line`, so a table row can show the
// whole expected record.
std::string fields(const Fusion& f) {
  std::string s = f.donor_chrom + "|" + f.acceptor_chrom + "|" + std::to_string(f.donor_pos) + "|" +
                  std::to_string(f.acceptor_pos) + "|" + std::string(1, f.donor_strand) +
                  std::string(1, f.acceptor_strand) + "|";
  for (const auto& g : f.donor_genes) s += "<" + g + ">";
  s += "|";
  for (const auto& g : f.acceptor_genes) s += "<" + g + ">";
  return s;
}

}  // namespace

TEST(Fusion, ParsesBothLayouts) {
  const std::string long2000(2000, 'G');
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      // Short layout: column 2 is "intergenic".
      {"id1\tintergenic\tABC1,\tXYZ2,\tchr1-chr7\t1000\t2000\tx\ty\t+-",
       "chr1|chr7|1000|2000|+-|<ABC1>|<XYZ2>"},
      // Long layout: the same data needs the ignored third column.
      {"id1\tgenic\tfoo\tABC1,\tXYZ2,\tchr1-chr7\t1000\t2000\tx\ty\t-+\tmore\tcolumns",
       "chr1|chr7|1000|2000|-+|<ABC1>|<XYZ2>"},
      // Blanks and runs of white space separate like tabs.
      {"id1  genic foo\t ABC1, XYZ2,   chr1-chr7 1000 2000 x y ++",
       "chr1|chr7|1000|2000|++|<ABC1>|<XYZ2>"},
      // Any one separator character; the acceptor starts at the first "chr"
      // at index 4 or later.
      {"i\tintergenic\t-,\t-,\tchr1_chr22\t5\t6\tx\ty\t+-", "chr1|chr22|5|6|+-|<->|<->"},
      {"i\tintergenic\tA,\tB,\tchrX~chrY\t5\t6\tx\ty\t+-", "chrX|chrY|5|6|+-|<A>|<B>"},
      {"i\tintergenic\tA,\tB,\tchr12-chr7\t5\t6\tx\ty\t+-", "chr12|chr7|5|6|+-|<A>|<B>"},
      {"i\tintergenic\tA,\tB,\tchrchr-chr7\t5\t6\tx\ty\t+-", "chrchr|chr7|5|6|+-|<A>|<B>"},
      {"i\tintergenic\tA,\tB,\tchr1chr2\t5\t6\tx\ty\t+-", "chr|chr2|5|6|+-|<A>|<B>"},
      // Gene lists: a name given twice is kept once, the set is in byte
      // order, the empty name from ",," or a leading comma is kept, and a
      // last name without its comma is taken whole.
      {"i\tintergenic\tB,A,B,\t,x,,\tchr1-chr2\t5\t6\tx\ty\t+-", "chr1|chr2|5|6|+-|<A><B>|<><x>"},
      {"i\tintergenic\tA,B\tC\tchr1-chr2\t5\t6\tx\ty\t+-", "chr1|chr2|5|6|+-|<A><B>|<C>"},
      // Only the first two characters of the strand column count.
      {"i\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t-+junk", "chr1|chr2|5|6|-+|<A>|<B>"},
      // A CR before the line feed is white space to the columns.
      {"i\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t+-\r", "chr1|chr2|5|6|+-|<A>|<B>"},
      // A number followed by letters: the letters start the next column.
      {"i\tintergenic\tA,\tB,\tchr1-chr2\t5\t6kb\ty\t+-", "chr1|chr2|5|6|+-|<A>|<B>"},
      // A pair of names without "chr" (a caller run on an Ensembl genome) is
      // split at its first '-', each name read with "chr" in front.
      {"i\tintergenic\tA,\tB,\t1-2\t5\t6\tx\ty\t+-", "chr1|chr2|5|6|+-|<A>|<B>"},
      {"i\tintergenic\tA,\tB,\t10-12\t5\t6\tx\ty\t+-", "chr10|chr12|5|6|+-|<A>|<B>"},
      {"i\tintergenic\tA,\tB,\tX-MT\t5\t6\tx\ty\t+-", "chrX|chrMT|5|6|+-|<A>|<B>"},
      {"i\tintergenic\tA,\tB,\tGL000220.1-1\t5\t6\tx\ty\t+-", "chrGL000220.1|chr1|5|6|+-|<A>|<B>"},
      // Columns beyond the old fixed room are taken whole.
      {"i\tintergenic\t" + long2000 + ",\tB,\tchr1-chr2\t5\t6\tx\ty\t+-",
       "chr1|chr2|5|6|+-|<" + long2000 + ">|<B>"},
  };
  for (const auto& c : cases) {
    Fusion f;
    std::string why;
    ASSERT_TRUE(f.parse(c.line, &why)) << c.line << ": " << why;
    EXPECT_EQ(fields(f), c.expected) << c.line;
    EXPECT_EQ(f.line, c.line);
    // The constructor fills the same record.
    Fusion g(c.line);
    EXPECT_EQ(fields(g), c.expected) << c.line;
    EXPECT_EQ(g.line, c.line);
  }
}

TEST(Fusion, RefusesLinesItCannotRead) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"id1", "too few columns"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty", "too few columns"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t+", "too few columns"},
      // Short-layout data with another word in column 2 is read one column
      // later: the acceptor position falls on "x".
      {"id1\tgenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t+-", "acceptor position is not a number"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\tfive\t6\tx\ty\t+-", "donor position is not a number"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t-\tx\ty\t+-", "acceptor position is not a number"},
      {"id1\tintergenic\tA,\tB,\tchr1-2\t5\t6\tx\ty\t+-",
       "chromosome pair 'chr1-2' has no \"chr\" at index 4 or later"},
      // Without "chr", only a '-' with a name on each side splits the pair.
      {"id1\tintergenic\tA,\tB,\t1_2\t5\t6\tx\ty\t+-", "chromosome pair '1_2' has no \"chr\" at index 4 or later"},
      {"id1\tintergenic\tA,\tB,\t-2\t5\t6\tx\ty\t+-", "chromosome pair '-2' has no \"chr\" at index 4 or later"},
      {"id1\tintergenic\tA,\tB,\t1-\t5\t6\tx\ty\t+-", "chromosome pair '1-' has no \"chr\" at index 4 or later"},
      // A strand pair must be two of + and -.
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t..", "strand pair '..' is not two of + and -"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\tfr", "strand pair 'fr' is not two of + and -"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t+.", "strand pair '+.' is not two of + and -"},
      {"id1\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t.-", "strand pair '.-' is not two of + and -"},
  };
  for (const auto& c : cases) {
    Fusion f;
    std::string why;
    EXPECT_FALSE(f.parse(c.line, &why)) << c.line;
    EXPECT_EQ(why, c.why) << c.line;
    EXPECT_EQ(f.line, c.line);
  }
}

TEST(Fusion, ReadFusionKeepsFileOrderAndSkipsWithLineNumbers) {
  const testfiles::TempDir dir;
  const std::string path = dir.write("fusions.txt",
                                     "track name=fusions\n"
                                     "\n"
                                     "b\tintergenic\tB,\tC,\tchr2-chr3\t20\t30\tx\ty\t-+\n"
                                     "bad\tintergenic\tA,\n"
                                     "a\tgenic\tz\tA,\tD,\tchr1-chr4\t10\t40\tx\ty\t++\r\n"
                                     "has a tracking word\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t+-\n"
                                     "c\tintergenic\tE,\tF,\tchr9_chr8\t90\t80\tx\ty\t--");  // no final line feed
  std::vector<Fusion> fusions;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  read_fusion(path.c_str(), fusions);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: " + path + ":4: too few columns; line skipped\n");
  ASSERT_EQ(fusions.size(), 3u);
  EXPECT_EQ(fields(fusions[0]), "chr2|chr3|20|30|-+|<B>|<C>");
  EXPECT_EQ(fields(fusions[1]), "chr1|chr4|10|40|++|<A>|<D>");
  EXPECT_EQ(fusions[1].line, "a\tgenic\tz\tA,\tD,\tchr1-chr4\t10\t40\tx\ty\t++\r");
  EXPECT_EQ(fields(fusions[2]), "chr9|chr8|90|80|--|<E>|<F>");
  EXPECT_EQ(fusions[2].line, "c\tintergenic\tE,\tF,\tchr9_chr8\t90\t80\tx\ty\t--");
}

TEST(Fusion, ReadFusionOnlyTrackAndEmptyLinesGivesNothing) {
  const testfiles::TempDir dir;
  const std::string path = dir.write("empty.txt", "track\n\n\ntrack type=x\n");
  std::vector<Fusion> fusions;
  read_fusion(path.c_str(), fusions);
  EXPECT_TRUE(fusions.empty());
}

TEST(Fusion, ReadFusionMissingFileEndsTheRun) {
  const testfiles::TempDir dir;
  const std::string path = dir.file("absent.txt");
  std::vector<Fusion> fusions;
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    read_fusion(path.c_str(), fusions);
  } catch (const textio::RunAbort& a) {
    status = a.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open file " + path + "\n");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(fusions.empty());
}

namespace {

const char* const kArribaHeader =
    "#gene1\tgene2\tstrand1(gene/fusion)\tstrand2(gene/fusion)\tbreakpoint1\tbreakpoint2\tsite1\tsite2\ttype\t"
    "split_reads1\tsplit_reads2\tdiscordant_mates\tcoverage1\tcoverage2\tconfidence\treading_frame\ttags\t"
    "retained_protein_domains\tclosest_genomic_breakpoint1\tclosest_genomic_breakpoint2\tgene_id1\tgene_id2\t"
    "transcript_id1\ttranscript_id2\tdirection1\tdirection2\tfilters\tfusion_transcript\tpeptide_sequence\t"
    "read_identifiers";
const char* const kStarFusionHeader =
    "#FusionName\tJunctionReadCount\tSpanningFragCount\test_J\test_S\tSpliceType\tLeftGene\tLeftBreakpoint\t"
    "RightGene\tRightBreakpoint\tLargeAnchorSupport\tFFPM\tLeftBreakDinuc\tLeftBreakEntropy\tRightBreakDinuc\t"
    "RightBreakEntropy\tannots";

// An Arriba row with the eight columns that are read and the rest as Arriba
// fills them when it has nothing to say.
std::string arriba_row(const std::string& g1, const std::string& g2, const std::string& s1, const std::string& s2,
                       const std::string& b1, const std::string& b2, const std::string& site1 = "splice-site",
                       const std::string& site2 = "splice-site") {
  return g1 + "\t" + g2 + "\t" + s1 + "\t" + s2 + "\t" + b1 + "\t" + b2 + "\t" + site1 + "\t" + site2 +
         "\ttranslocation\t5\t4\t3\t40\t50\thigh\tin-frame\t.\t.\t.\t.\tENSG1\tENSG2\tENST1\tENST2\t"
         "downstream\tupstream\t.\t.\t.\tr1,r2";
}

std::string star_fusion_row(const std::string& name, const std::string& left_gene, const std::string& left_bp,
                            const std::string& right_gene, const std::string& right_bp) {
  return name + "\t12\t3\t12.00\t3.00\tONLY_REF_SPLICE\t" + left_gene + "\t" + left_bp + "\t" + right_gene + "\t" +
         right_bp + "\tYES_LDAS\t1.2345\tGT\t1.9656\tAG\t1.8892\t[\"INTERCHROMOSOMAL[chr1--chr2]\"]";
}

CallerColumns header_of(const char* header) {
  CallerColumns cols;
  std::string why;
  EXPECT_TRUE(parse_caller_header(header, cols, why)) << why;
  return cols;
}

}  // namespace

TEST(CallerList, HeaderFindsColumnsByName) {
  CallerColumns cols;
  std::string why;
  // Any order, any further columns.
  ASSERT_TRUE(parse_caller_header(
      "#gene1\tsite2\textra\tgene2\tbreakpoint2\tbreakpoint1\tsite1\tstrand2(gene/fusion)\tstrand1(gene/fusion)\r",
      cols, why));
  EXPECT_EQ(cols.caller, CallerColumns::Caller::arriba);
  EXPECT_EQ(cols.index, (std::vector<size_t>{0, 3, 8, 7, 5, 4, 6, 1}));
  EXPECT_EQ(cols.needed, 9u);

  ASSERT_TRUE(parse_caller_header(kStarFusionHeader, cols, why));
  EXPECT_EQ(cols.caller, CallerColumns::Caller::star_fusion);
  EXPECT_EQ(cols.index, (std::vector<size_t>{0, 6, 7, 8, 9}));

  const struct {
    std::string header;
    std::string why;
  } refused[] = {
      // Native lines and other headers are no caller header.
      {"CF0001\tinterchromosomal\t0.83\tA,\tB,\tchr1-chr2\t1\t2\t3\t4\t++", ""},
      {"#gene1 gene2 strand1(gene/fusion)", ""},  // blanks, not tabs
      {"gene1\tgene2", ""},
      {"#gene1\tgene2\tstrand1(gene/fusion)\tstrand2(gene/fusion)\tbreakpoint1\tsite1\tsite2",
       "Arriba header has no column 'breakpoint2'"},
      {"#FusionName\tJunctionReadCount\tLeftGene\tLeftBreakpoint\tRightGene",
       "STAR-Fusion header has no column 'RightBreakpoint'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.header);
    EXPECT_FALSE(parse_caller_header(c.header, cols, why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(CallerList, RowsGiveTheNativeRecord) {
  const CallerColumns arriba = header_of(kArribaHeader);
  const CallerColumns star = header_of(kStarFusionHeader);
  const struct {
    const CallerColumns* cols;
    std::string row;
    std::string expected;  // fields(), or the reason the row is refused
    std::string name;
    bool drop_unknown;
  } cases[] = {
      // Arriba: the transcribed strand after the slash; the gene strand
      // before it when the transcribed one is '.'; names with or without chr.
      {&arriba, arriba_row("A", "B", "+/+", "-/-", "chr3:100", "12:200"), "chr3|chr12|100|200|+-|<A>|<B>", "A--B@7",
       false},
      {&arriba, arriba_row("A", "B", "-/+", "./-", "X:5", "MT:6"), "chrX|chrMT|5|6|+-|<A>|<B>", "A--B@7", false},
      {&arriba, arriba_row("A", "B", "+/.", "-/.", "1:5", "1:6"), "chr1|chr1|5|6|+-|<A>|<B>", "A--B@7", false},
      // An intergenic side lists its neighbours: it becomes a "-" side.
      {&arriba, arriba_row("A", "C(2500),D(300)", "+/+", "./+", "1:5", "2:6", "exon", "intergenic"),
       "chr1|chr2|5|6|++|<A>|<->", "A--C(2500),D(300)@7", false},
      // Overlapping genes: every name, marked for the annotation check.
      {&arriba, arriba_row("B,A", "C", "+/+", "+/+", "1:5", "2:6"), "chr1|chr2|5|6|++|<A><B>|<C>", "B,A--C@7", true},
      // A contig name holding a ':' splits at the last one.
      {&arriba, arriba_row("A", "B", "+/+", "+/+", "HLA-A*01:01:01:01:5", "GL000220.1:6"),
       "chrHLA-A*01:01:01:01|chrGL000220.1|5|6|++|<A>|<B>", "A--B@7", false},
      {&arriba, arriba_row("A", "B", "./.", "+/+", "1:5", "2:6"), "strand1(gene/fusion) './.' gives no strand", "",
       false},
      {&arriba, arriba_row("A", "B", "+/+", "+", "1:5", "2:6"), "strand2(gene/fusion) '+' gives no strand", "", false},
      {&arriba, arriba_row("A", "B", "+/+", "+/+", "1-5", "2:6"), "breakpoint1 '1-5' is not chrom:pos", "", false},
      {&arriba, arriba_row("A", "B", "+/+", "+/+", "1:5", "2:6kb"), "breakpoint2 '2:6kb' is not chrom:pos", "", false},
      {&arriba, arriba_row("A", "B", "+/+", "+/+", ":5", "2:6"), "breakpoint1 ':5' is not chrom:pos", "", false},
      {&arriba, arriba_row("A", "B", "+/+", "+/+", "1:", "2:6"), "breakpoint1 '1:' is not chrom:pos", "", false},
      {&arriba, "A\tB\t+/+\t+/+\t1:5\t2:6\tsplice-site", "row has 7 of the 8 columns it needs", "", false},
      // STAR-Fusion: chrom:pos:strand, genes NAME^ID.
      {&star, star_fusion_row("BCR--ABL1", "BCR^ENSG00000186716.20", "chr22:23290413:+", "ABL1^ENSG00000097007.18",
                              "9:130714455:-"),
       "chr22|chr9|23290413|130714455|+-|<BCR>|<ABL1>", "BCR--ABL1@7", false},
      {&star, star_fusion_row("A--B", "A", "1:5:-", "B^X^Y", "1:6:+"), "chr1|chr1|5|6|-+|<A>|<B>", "A--B@7", false},
      {&star, star_fusion_row("A--B", "A^1", "chr1:5", "B^2", "chr1:6:+"),
       "LeftBreakpoint 'chr1:5' is not chrom:pos:strand", "", false},
      {&star, star_fusion_row("A--B", "A^1", "chr1:5:+", "B^2", "chr1:6:."),
       "RightBreakpoint 'chr1:6:.' is not chrom:pos:strand", "", false},
      {&star, star_fusion_row("A--B", "A^1", "chr1:x:+", "B^2", "chr1:6:+"),
       "LeftBreakpoint 'chr1:x:+' is not chrom:pos:strand", "", false},
      {&star, star_fusion_row("A--B", "^1", "chr1:5:+", "B^2", "chr1:6:+"), "LeftGene names no gene", "", false},
      {&star, "A--B\t12\t3", "row has 3 of the 10 columns it needs", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Fusion f;
    std::string why;
    const bool ok = parse_caller_row(c.row, *c.cols, 7, f, why);
    if (c.name.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(why, c.expected);
      continue;
    }
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(fields(f), c.expected);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.line, c.row);
    EXPECT_EQ(f.line_number, 7u);
    EXPECT_EQ(f.drop_unknown_names, c.drop_unknown);
  }
}

TEST(CallerList, ReadFusionTakesACompressedArribaFile) {
  testfiles::TempDir dir;
  std::string text = std::string(kArribaHeader) + "\n";
  text += arriba_row("A", "B", "+/+", "-/-", "1:5", "2:6") + "\n";
  // Twelve rows without a strand: ten named, the other two counted.
  for (int i = 0; i < 12; ++i) text += arriba_row("A", "B", "./.", "-/-", "1:5", "2:6") + "\n";
  // "track" in a caller's row is data, not a track line.
  text += arriba_row("TRACK1,track2", "C", "+/+", "+/+", "1:7", "3:8") + "\r\n";
  const std::string path = dir.write_compressed("fusions.tsv.gz", text, "wg");
  std::vector<Fusion> fusions;
  testing::internal::CaptureStderr();
  read_fusion(path.c_str(), fusions);
  std::string want;
  for (int line = 3; line <= 12; ++line)
    want += "chimforge: " + path + ":" + std::to_string(line) +
            ": strand1(gene/fusion) './.' gives no strand; line skipped\n";
  want += "chimforge: " + path + ": 2 more malformed lines skipped\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
  ASSERT_EQ(fusions.size(), 2u);
  EXPECT_EQ(fields(fusions[0]), "chr1|chr2|5|6|+-|<A>|<B>");
  EXPECT_EQ(fusions[0].name, "A--B@2");
  EXPECT_EQ(fields(fusions[1]), "chr1|chr3|7|8|++|<TRACK1><track2>|<C>");
  EXPECT_EQ(fusions[1].name, "TRACK1,track2--C@15");
  EXPECT_EQ(fusions[1].line, arriba_row("TRACK1,track2", "C", "+/+", "+/+", "1:7", "3:8") + "\r");
}

TEST(CallerList, HeaderWithoutAColumnEndsTheRun) {
  testfiles::TempDir dir;
  const std::string path =
      dir.write("fusions.tsv", "\n#FusionName\tLeftGene\tLeftBreakpoint\tRightBreakpoint\nA--B\tA^1\tchr1:5:+\tchr1:6:+\n");
  std::vector<Fusion> fusions;
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    read_fusion(path.c_str(), fusions);
  } catch (const textio::RunAbort& a) {
    status = a.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: " + path + ":2: STAR-Fusion header has no column 'RightGene'; no candidate can be read\n");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(fusions.empty());
}

TEST(CallerList, NamesTheAnnotationLacksAreDropped) {
  std::map<std::string, Gene> genes;
  for (const char* n : {"A", "B", "C"}) genes[n].name = n;
  const CallerColumns arriba = header_of(kArribaHeader);
  std::vector<Fusion> fusions(5);
  std::string why;
  ASSERT_TRUE(parse_caller_row(arriba_row("A,X", "Y,B,C", "+/+", "+/+", "1:5", "2:6"), arriba, 2, fusions[0], why));
  ASSERT_TRUE(parse_caller_row(arriba_row("A", "X,Y", "+/+", "+/+", "1:5", "2:6"), arriba, 3, fusions[1], why));
  // A single unknown name is left to the assignment, which drops the
  // candidate as it does a native one.
  ASSERT_TRUE(parse_caller_row(arriba_row("X", "B", "+/+", "+/+", "1:5", "2:6"), arriba, 4, fusions[2], why));
  ASSERT_TRUE(parse_caller_row(arriba_row("X,Z", "W,V", "+/+", "+/+", "1:5", "2:6"), arriba, 5, fusions[3], why));
  // A native side of several names keeps them all.
  ASSERT_TRUE(fusions[4].parse("n\tintergenic\tA,X,\tB,\tchr1-chr2\t5\t6\tx\ty\t++"));
  testing::internal::CaptureStderr();
  drop_unannotated_names(fusions, genes, "f.tsv");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: f.tsv:3: no gene of 'X,Y' is in the annotation; candidate skipped\n"
            "chimforge: f.tsv:5: no gene of 'X,Z' is in the annotation; candidate skipped\n");
  ASSERT_EQ(fusions.size(), 3u);
  EXPECT_EQ(fields(fusions[0]), "chr1|chr2|5|6|++|<A>|<B><C>");
  EXPECT_EQ(fields(fusions[1]), "chr1|chr2|5|6|++|<X>|<B>");
  EXPECT_EQ(fields(fusions[2]), "chr1|chr2|5|6|++|<A><X>|<B>");
}
