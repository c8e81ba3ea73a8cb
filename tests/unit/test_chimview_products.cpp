// The text products of chimview: the run's fusions from its profile and
// evidence table, bundle names, the fusion points BED, the IGV session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Annotation.h"
#include "Bundle.h"
#include "FusionTable.h"
#include "IgvSession.h"
#include "io/OutFile.h"
#include "test_files.h"

namespace {

// A profile as chimforge writes it: two fusion genes, the second with two
// fusions, one of them with a carriage return at the end of its lines.
const char kProfile[] =
    "0~GORM5~0~2500~NEXA12~0\n"
    "CF0006\tintergenic\tGORM5,\t-,\tchr1-chrX\t114946\t67500\t24\t12\t++\n"
    "0~GORM5~0~2500~NEXA12~0\t3246\t8511\t++\n"
    "\n"
    "ORCA1~IVRA7\n"
    "CF0001\tinterchromosomal\t0.83\tORCA1,\tIVRA7,\tchr1-chr2\t15496\t40502\t39\t12\t++\n"
    "ORCA1~IVRA7\t3796\t10882\t++\n"
    "CF0008\tinterchromosomal\t0.85\tORCA1,\tIVRA7,\tchr1-chr2\t16033\t39718\t34\t7\t++\r\n"
    "ORCA1~IVRA7\t4333\t10098\t++\r\n"
    "\n";

// The evidence table's layout: every column, in order.
const char kEvidenceHeader[] =
    "#fusion_id\tfusion_name\tfusion_gene\tdonor_chrom\tdonor_breakpoint\tacceptor_chrom\tacceptor_breakpoint\t"
    "strands\tdonor_point\tacceptor_point\tjunction_reads\tspanning_frags\tlarge_anchor_junction_reads\t"
    "counter_fusion_donor\tcounter_fusion_acceptor\tfusion_fraction_donor\tfusion_fraction_acceptor\tffpm\t"
    "other_junction_reads\tjunction_read_names\tspanning_frag_names\tstatus\texcluded_reads\n";
// Three kinds of row: a complete one, one whose fusion gene and points are "." because its gene
// was not found, and one whose 1500 junction reads exceed the BED score cap of 1000. Each row must
// keep the 23 tab-separated values of the header.
const char kEvidenceRows[] =
    "CF0001\tORCA1--IVRA7\tORCA1~IVRA7\tchr1\t15496\tchr2\t40502\t++\t3796\t10882\t14\t3\t9\t2\t0\t0.8947\t1.0000\t"
    "7.2100\t1\tex1,ex2\tex9\tok\t0\n"
    "CF0005\tZZZ1--IVRA7\t.\tchr1\t100\tchr2\t200\t++\t.\t.\t0\t0\t0\t0\t0\t.\t.\t0.0000\t0\t.\t.\t"
    "gene not found: ZZZ1\t0\n"
    "FUN12--NUP170@3\tGORM5--NEXA12\t0~GORM5~0~2500~NEXA12~0\tchr1\t114946\tchrX\t67500\t++\t3246\t8511\t1500\t0\t0\t"
    "0\t0\t1.0000\t.\t1.0000\t0\tex3\t.\tok\t2\n";

// The name depends on how many parts "~" separates: two parts are both genes, while six give the
// second and fifth, so 0~GORM5~0~2500~NEXA12~0 becomes GORM5--NEXA12. One or three parts give an
// empty name.
TEST(ChimviewFusions, FusionNameFromTheFusionGeneName) {
  const std::pair<const char*, const char*> cases[] = {
      {"ORCA1~IVRA7", "ORCA1--IVRA7"},
      {"0~GORM5~0~2500~NEXA12~0", "GORM5--NEXA12"},
      {"ABC1~ABC1", "ABC1--ABC1"},
      {"plainname", ""},
      {"a~b~c", ""},
  };
  for (const auto& [gene, name] : cases) EXPECT_EQ(chimview::fusion_name_of(gene), name) << gene;
}

// Each fusion takes two lines in the profile: the first opens with its id, the second holds the
// gene name and the two points. CF0001 must therefore get 3796 and 10882, not the 15496 and 40502
// of its first line.
TEST(ChimviewFusions, ProfileRowsInFileOrder) {
  testfiles::TempDir dir;
  std::vector<chimview::FusionRow> rows;
  ASSERT_TRUE(chimview::read_profile(dir.write("p", kProfile), rows));
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    const char *id, *gene, *name;
    uint64_t dp, ap;
  } want[] = {{"CF0006", "0~GORM5~0~2500~NEXA12~0", "GORM5--NEXA12", 3246, 8511},
              {"CF0001", "ORCA1~IVRA7", "ORCA1--IVRA7", 3796, 10882},
              {"CF0008", "ORCA1~IVRA7", "ORCA1--IVRA7", 4333, 10098}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].fusion_id, want[i].id);
    EXPECT_EQ(rows[i].fusion_gene, want[i].gene);
    EXPECT_EQ(rows[i].fusion_name, want[i].name);
    EXPECT_EQ(rows[i].donor_point, want[i].dp);
    EXPECT_EQ(rows[i].acceptor_point, want[i].ap);
    EXPECT_FALSE(rows[i].has_counts);
  }
  // A missing file must return false, so that a caller can tell it from a profile that was read.
  EXPECT_FALSE(chimview::read_profile(dir.file("missing"), rows));
}

TEST(ChimviewFusions, EvidenceTableReadByColumnNames) {
  testfiles::TempDir dir;
  // The columns as written, and the same table with its columns shuffled.
  auto shuffle = [](const std::string& table) {
    // This reverses the columns, so the result is the same on each run: a, b, c becomes c, b, a.
    // Of the 23 columns only the middle one keeps its place, so a reader that goes by position
    // fails on it.
    std::string out;
    size_t at = 0;
    // The table has to end in a newline: after the last line nl + 1 then equals its size and the
    // loop ends. Without it find gives npos, nl + 1 wraps to 0 and the loop starts over.
    while (at < table.size()) {
      const size_t nl = table.find('\n', at);
      std::vector<std::string> f;
      std::string line = table.substr(at, nl - at);
      size_t s = 0;
      for (;;) {
        const size_t t = line.find('\t', s);
        f.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
        if (t == std::string::npos) break;
        s = t + 1;
      }
      std::string l;
      // i is lowered before the body runs, so the unsigned index goes from size - 1 down to 0. A
      // tab follows each field but f[0], which is now last.
      for (size_t i = f.size(); i-- > 0;) l += f[i] + (i ? "\t" : "");
      out += l + "\n";
      at = nl + 1;
    }
    return out;
  };
  const std::string table = std::string(kEvidenceHeader) + kEvidenceRows;
  // Both layouts must give the same rows. In the reversed one the header starts with
  // excluded_reads and #fusion_id comes last, so the reader cannot count on the # to open the
  // header line.
  for (const std::string& text : {table, shuffle(table)}) {
    std::vector<chimview::FusionRow> rows;
    ASSERT_EQ(chimview::read_evidence(dir.write("e.tsv", text), rows), chimview::TableStatus::read);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].fusion_id, "CF0001");
    EXPECT_EQ(rows[0].fusion_gene, "ORCA1~IVRA7");
    EXPECT_EQ(rows[0].donor_point, 3796u);
    EXPECT_EQ(rows[0].acceptor_point, 10882u);
    EXPECT_TRUE(rows[0].has_counts);
    EXPECT_EQ(rows[0].junction_reads, 14u);
    EXPECT_EQ(rows[0].spanning_frags, 3u);
    EXPECT_EQ(rows[0].status, "ok");
    // A candidate without a fusion gene stays, with its status.
    EXPECT_EQ(rows[1].fusion_gene, "");
    // With no fusion gene to derive it from, this name has to come from the fusion_name column.
    EXPECT_EQ(rows[1].fusion_name, "ZZZ1--IVRA7");
    EXPECT_EQ(rows[1].status, "gene not found: ZZZ1");
    EXPECT_EQ(rows[2].fusion_id, "FUN12--NUP170@3");
    EXPECT_EQ(rows[2].junction_reads, 1500u);
  }
}

// Two outcomes are kept apart: a file that does not exist is absent, while one that exists but
// lacks a header or a needed column is unusable and explained on stderr.
TEST(ChimviewFusions, EvidenceTableAbsentOrUnusable) {
  testfiles::TempDir dir;
  std::vector<chimview::FusionRow> rows;
  EXPECT_EQ(chimview::read_evidence(dir.file("none.tsv"), rows), chimview::TableStatus::absent);
  testing::internal::CaptureStderr();
  const std::string no_points = "#fusion_id\tfusion_name\tfusion_gene\tjunction_reads\nA\tB--C\tB~C\t3\n";
  EXPECT_EQ(chimview::read_evidence(dir.write("bad.tsv", no_points), rows), chimview::TableStatus::unusable);
  EXPECT_EQ(chimview::read_evidence(dir.write("empty.tsv", ""), rows), chimview::TableStatus::unusable);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("bad.tsv: no column donor_point; fusions shown without counts"), std::string::npos) << err;
  EXPECT_NE(err.find("empty.tsv: no header line"), std::string::npos) << err;
}

TEST(ChimviewNames, BundleNamesFollowTheSam) {
  struct Case {
    std::vector<std::string> fasta, sam;
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      // chimforge's SAM: "chr" and the FASTA name; a sequence without an
      // @SQ line follows the same style.
      {{"A~B", "C~D"}, {"chrA~B"}, {{"A~B", "chrA~B"}, {"C~D", "chrC~D"}}},
      // A SAM whose names equal the FASTA's.
      {{"A~B", "C~D"}, {"A~B", "C~D"}, {{"A~B", "A~B"}, {"C~D", "C~D"}}},
      // An exact name wins over a "chr" one.
      {{"chrA", "A"}, {"chrA"}, {{"A", "A"}, {"chrA", "chrA"}}},
      // No SAM name matches: the FASTA names stay.
      {{"A~B"}, {"other"}, {{"A~B", "A~B"}}},
  };
  for (const Case& c : cases) {
    const auto got = chimview::bundle_names(c.fasta, c.sam);
    // The comparison includes the order: in the third case the FASTA order is chrA, A but the
    // result is expected by name, A first. A keeps its own name there although the SAM has chrA;
    // otherwise both sequences would end up as chrA.
    const std::vector<std::pair<std::string, std::string>> flat(got.begin(), got.end());
    EXPECT_EQ(flat, c.want);
  }
}

TEST(ChimviewNames, SampleFromTheFolderName) {
  EXPECT_EQ(chimview::folder_name("a/b/run7"), "run7");
  EXPECT_EQ(chimview::folder_name("a/b/run7/"), "run7");
  EXPECT_EQ(chimview::folder_name("run7//"), "run7");
  EXPECT_EQ(chimview::folder_name("/"), "sample");
  // The expected name is that of the folder the test runs in. In the root folder the file name is
  // empty and the fallback "sample" applies, as for "/".
  const std::string here = std::filesystem::current_path().filename().string();
  EXPECT_EQ(chimview::folder_name("."), here.empty() ? "sample" : here);
}

TEST(ChimviewBed, OneLinePerFusionWithAFusionGene) {
  testfiles::TempDir dir;
  std::vector<chimview::FusionRow> rows;
  ASSERT_EQ(chimview::read_evidence(dir.write("e.tsv", std::string(kEvidenceHeader) + kEvidenceRows), rows),
            chimview::TableStatus::read);
  const std::map<std::string, std::string> names = {{"ORCA1~IVRA7", "chrORCA1~IVRA7"},
                                                    {"0~GORM5~0~2500~NEXA12~0", "chr0~GORM5~0~2500~NEXA12~0"}};
  // Three rows give two lines because CF0005 has no fusion gene. For CF0001 donor point 3796
  // becomes start 3795 and acceptor point 10882 stays the end. The 1500 reads of the last row give
  // score 1000 but stay 1500 in the name.
  EXPECT_EQ(chimview::write_points_bed(dir.file("p.bed"), rows, names), 2u);
  // 0-based start at the last donor base, end after the first acceptor base;
  // the score is capped at 1000.
  EXPECT_EQ(dir.read("p.bed"),
            "chrORCA1~IVRA7\t3795\t10882\tORCA1--IVRA7(14)\t14\t+\n"
            "chr0~GORM5~0~2500~NEXA12~0\t3245\t8511\tGORM5--NEXA12(1500)\t1000\t+\n");
  // rows still holds the evidence rows, so reading must replace them: adding to them would give 2
  // + 3 = 5 BED lines instead of 3.
  ASSERT_TRUE(chimview::read_profile(dir.write("p", kProfile), rows));
  EXPECT_EQ(chimview::write_points_bed(dir.file("q.bed"), rows, names), 3u);
  EXPECT_EQ(dir.read("q.bed"),
            "chr0~GORM5~0~2500~NEXA12~0\t3245\t8511\tGORM5--NEXA12\t0\t+\n"
            "chrORCA1~IVRA7\t3795\t10882\tORCA1--IVRA7\t0\t+\n"
            "chrORCA1~IVRA7\t4332\t10098\tORCA1--IVRA7\t0\t+\n");
}

TEST(ChimviewGtf, RenamedAndOtherSequencesLeftOut) {
  testfiles::TempDir dir;
  const std::string in = dir.write("in.gtf",
                                   "#!genome-build x\n"
                                   "A~B\tprotein_coding\texon\t300\t647\t.\t+\t.\tgene_id \"G1\"; transcript_id \"T1\";\n"
                                   "Z~Y\tprotein_coding\texon\t1\t5\t.\t+\t.\tgene_id \"G2\"; transcript_id \"T2\";\n"
                                   "A~B\tlncRNA\texon\t700\t800\t.\t-\t.\tgene_id \"G3\"; transcript_id \"T3\";\n");
  // The map does two jobs: it renames A~B and, by not listing Z~Y, drops that line. The # line
  // goes too, and the returned 2 counts the lines written.
  EXPECT_EQ(chimview::write_gtf(in, dir.file("out.gtf"), {{"A~B", "chrA~B"}}), 2u);
  EXPECT_EQ(dir.read("out.gtf"),
            "chrA~B\tprotein_coding\texon\t300\t647\t.\t+\t.\tgene_id \"G1\"; transcript_id \"T1\";\n"
            "chrA~B\tlncRNA\texon\t700\t800\t.\t-\t.\tgene_id \"G3\"; transcript_id \"T3\";\n");
}

// The window is width bases, both ends included, and is shifted, not cut, at the ends of the
// sequence: point 3246 gives 3246 - 100 = 3146 to 3345, point 50 gives 1-200, and point 16100
// gives 16118 - 199 = 15919 to 16118. A sequence of 120 bases, shorter than the width, is shown
// whole.
TEST(ChimviewSession, LocusAndEscaping) {
  const struct {
    uint64_t point, length, width;
    const char* want;
  } cases[] = {
      {3246, 16118, 200, "g:3146-3345"}, {50, 16118, 200, "g:1-200"},   {16100, 16118, 200, "g:15919-16118"},
      {10, 120, 200, "g:1-120"},         {0, 5000, 200, "g:1-200"},
  };
  for (const auto& c : cases) EXPECT_EQ(chimview::locus_around("g", c.point, c.length, c.width), c.want) << c.point;
  EXPECT_EQ(chimview::xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  testfiles::TempDir dir;
  chimview::write_igv_session(dir.file("s.xml"), "chrA&B:1-200");
  const std::string xml = dir.read("s.xml");
  EXPECT_NE(xml.find("<Session genome=\"fusions.fa\" locus=\"chrA&amp;B:1-200\" version=\"8\">"), std::string::npos)
      << xml;
  for (const char* track : {"path=\"fusions.gtf\"", "path=\"fusion_points.bed\"", "path=\"fusions.bam\""}) {
    EXPECT_NE(xml.find(track), std::string::npos) << track;
  }
}

}  // namespace
