// Fusion junction lines: both layouts, the chromosome pair and gene lists,
// lines that are refused, and the reader's skipping and ordering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Fusion.h"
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

std::string temp_dir() {
  char tmpl[] = "/tmp/fusion.XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

void spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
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
  const std::string dir = temp_dir();
  const std::string path = dir + "/fusions.txt";
  spit(path,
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
  const std::string path = temp_dir() + "/empty.txt";
  spit(path, "track\n\n\ntrack type=x\n");
  std::vector<Fusion> fusions;
  read_fusion(path.c_str(), fusions);
  EXPECT_TRUE(fusions.empty());
}

TEST(Fusion, ReadFusionMissingFileEndsTheRun) {
  const std::string path = temp_dir() + "/absent.txt";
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
