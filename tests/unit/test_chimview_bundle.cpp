// The whole bundle of chimview on a small run: what the BAM holds, the
// names every file uses, SAM, BAM and CRAM inputs alike, and the refusals
// of bad input that leave no BAM behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <htslib/faidx.h>
#include <htslib/sam.h>

#include "Bundle.h"
#include "chimview_records.h"
#include "io/OutFile.h"
#include "test_files.h"

using chimtest::column;

namespace {

// Two fusion genes of 200 bases; reads are cut from them.
std::string fusion_seq(unsigned seed) {
  // A fixed seed gives the same bases on every run, and reducing the raw engine output with % 4
  // avoids the standard distributions, whose results may differ between libraries. The expected
  // records are cut from the same strings, so they follow any change of seed.
  std::mt19937 rng(seed);
  std::string s;
  for (int i = 0; i < 200; ++i) s.push_back("ACGT"[rng() % 4]);
  return s;
}
// These are initialised in this order before any test runs; fasta(), the reads and the expected
// output all draw on them, so a read and its reference can't drift apart.
const std::string kAB = fusion_seq(1), kCD = fusion_seq(2);

// The headers carry the bare gene names, while the alignments use chrA~B and chrC~D, so each run
// also has to match the two forms. A~B is wrapped into four lines of 50 bases and C~D stands on a
// single line of 200, which covers both layouts.
std::string fasta() {
  std::string f = ">A~B\n";
  for (size_t i = 0; i < kAB.size(); i += 50) f += kAB.substr(i, 50) + "\n";
  f += ">C~D\n" + kCD + "\n";
  return f;
}

// pos1 counts from 1, as in SAM, so read_at(kAB, 150, 20) covers bases 150 to 169. Keep pos1 + len
// - 1 within 200: substr cuts a longer request short without an error, and the read would no
// longer fit its CIGAR.
std::string read_at(const std::string& seq, int pos1, int len) { return seq.substr(static_cast<size_t>(pos1 - 1), static_cast<size_t>(len)); }

// Builds one alignment line with a fixed mapping quality of 60, "=" as the mate's reference, a
// template length of 0 and no base qualities. The lengths such as 130 and -117 expected in the BAM
// therefore can't have been copied from the input.
std::string line(const std::string& name, int flag, const std::string& ref, int pos, const std::string& cigar,
                 int pnext, const std::string& seq, const std::string& tags = "NM:i:0") {
  return name + "\t" + std::to_string(flag) + "\t" + ref + "\t" + std::to_string(pos) + "\t60\t" + cigar + "\t=\t" +
         std::to_string(pnext) + "\t0\t" + seq + "\t*\t" + tags + "\n";
}

// The lifted SAM in read order: names with /1 /2, both mates flagged first.
std::string lifted_sam() {
  // chrX~Y sits between the two references the FASTA holds, so dropping it moves chrC~D from third
  // to second. Records that kept their old reference index would then point at the wrong sequence.
  std::string s = "@SQ\tSN:chrA~B\tLN:200\n@SQ\tSN:chrX~Y\tLN:300\n@SQ\tSN:chrC~D\tLN:200\n";
  // A pair across the fusion point of A~B (a mismatch in the second mate).
  std::string m2 = read_at(kAB, 150, 20);
  // Index 3 of a read starting at 150 is reference base 153. The base is replaced by one that
  // surely differs, whatever the seed gave. The record's tag claims NM:i:5 although one base
  // differs, so the NM:i:1 expected later shows that the tag is computed anew.
  m2[3] = m2[3] == 'A' ? 'C' : 'A';
  s += line("p1/1", 99, "chrA~B", 40, "20M", 150, read_at(kAB, 40, 20));
  s += line("p1/2", 83, "chrA~B", 150, "20M", 40, m2, "NM:i:5");
  // A fusion record with a zero-length intron left by the joining.
  s += line("p2/1", 99, "chrA~B", 10, "10M0N10M", 120, read_at(kAB, 10, 20));
  // Flag 83 is 1 + 2 + 16 + 64, which marks this /2 mate as a first read too. In the output it
  // must become 147, with 128 in place of 64.
  s += line("p2/2", 83, "chrA~B", 120, "20M", 10, read_at(kAB, 120, 20));
  // A mate whose partner was not lifted: it keeps the genome position.
  s += line("p3/1", 99, "chrC~D", 30, "20M", 88123, read_at(kCD, 30, 20));
  // Records on a reference the FASTA does not hold.
  s += line("p4/1", 99, "chrX~Y", 5, "20M", 50, std::string(20, 'A'));
  s += line("p4/2", 83, "chrX~Y", 50, "20M", 5, std::string(20, 'A'));
  // A pair lifted onto the other fusion gene, with a deletion.
  s += line("p5/1", 99, "chrC~D", 100, "5M2D15M", 5, read_at(kCD, 100, 5) + read_at(kCD, 107, 15));
  // The deletion mate covers 100 to 121: 5 bases, 2 skipped at 105 and 106, then 15. With this
  // mate starting at 5, the template spans 121 - 5 + 1 = 117 bases.
  s += line("p5/2", 83, "chrC~D", 5, "20M", 100, read_at(kCD, 5, 20));
  return s;
}

const char kGtf[] =
    "A~B\tprotein_coding\texon\t1\t100\t.\t+\t.\tgene_id \"G1\"; transcript_id \"T1\"; gene_name \"A\";\n"
    "C~D\tprotein_coding\texon\t101\t200\t.\t-\t.\tgene_id \"G2\"; transcript_id \"T2\"; gene_name \"D\";\n";
// Each fusion is a block of three lines closed by a blank one: the fusion gene, the fusion's
// fields, then the gene again with its two points. Those points, 100 and 101 for A~B, 90 and 111
// for C~D, are what the BED file is checked against.
const char kProfile[] =
    "A~B\nF1\tinterchromosomal\t0.9\tA,\tB,\tchr1-chr2\t500\t900\t10\t2\t++\nA~B\t100\t101\t++\n\n"
    "C~D\nF2\tinterchromosomal\t0.9\tC,\tD,\tchr1-chr2\t600\t700\t10\t2\t+-\nC~D\t90\t111\t++\n\n";

// A run in three steps: the constructor writes a complete, valid input set and fills the options,
// the test may then change opt, and go() makes the bundle and fills status and err. Changes to opt
// after go() have no effect on that run, apart from moving the paths out() returns.
struct BundleRun {
  testfiles::TempDir dir;
  chimview::BundleOptions opt;
  std::string err;
  int status = 0;
  explicit BundleRun(const std::string& sam_text = lifted_sam()) {
    opt.fusion_fasta = dir.write("in/fusion_genes.fa", fasta());
    opt.fusion_gtf = dir.write("in/fusion_genes.gtf", kGtf);
    opt.profile = dir.write("in/fusion_genes.profile", kProfile);
    opt.lifted_sam = dir.write("in/fusion_genes.sam", sam_text);
    // No sample name is set, so the read group takes the last part of this path, sample9. The
    // folder's name is therefore part of the expected header and of each record's RG tag.
    opt.outdir = dir.file("sample9");
    opt.command_line = "chimview test";
  }
  // A refusal arrives as RunAbort and is turned into a status, so tests can check it like a
  // result. The captured text is collected after the catch, which makes err available for both
  // outcomes; a run that succeeds may still have written warnings there.
  void go() {
    textio::set_program_name("chimview");
    testing::internal::CaptureStderr();
    try {
      chimview::make_bundle(opt);
      status = 0;
    } catch (const textio::RunAbort& a) {
      status = a.status;
    }
    err = testing::internal::GetCapturedStderr();
  }
  std::string out(const std::string& name) const { return opt.outdir + "/" + name; }
};

// The BAM's header and records as SAM text.
std::vector<std::string> bam_lines(const std::string& path, std::string* header = nullptr) {
  std::vector<std::string> v;
  samFile* fp = sam_open(path.c_str(), "r");
  EXPECT_NE(fp, nullptr) << path;
  if (!fp) return v;
  sam_hdr_t* h = sam_hdr_read(fp);
  // The text belongs to the header object, so it is copied here, before sam_hdr_destroy below.
  if (header) *header = sam_hdr_str(h);
  bam1_t* b = bam_init1();
  kstring_t ks = {0, 0, nullptr};
  while (sam_read1(fp, h, b) >= 0) {
    // sam_format1 starts each record at the beginning of ks and reuses its buffer. The line must
    // be copied out before the next round, and one free after the loop is enough, also when there
    // were no records and the pointer is still null.
    EXPECT_GE(sam_format1(h, b, &ks), 0);
    v.emplace_back(ks.s, ks.l);
  }
  free(ks.s);
  bam_destroy1(b);
  sam_hdr_destroy(h);
  EXPECT_EQ(sam_close(fp), 0);
  return v;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> v;
  // The iterator gives entries in no specified order, so the names are sorted to make lists
  // comparable with ==.
  for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ChimviewBundle, FilesAndRecordsOfASmallRun) {
  BundleRun r;
  r.go();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "chimview: 2 records on references that " + r.opt.fusion_fasta + " does not hold were dropped\n");
  // The whole list is compared, so a leftover temporary file fails the test just as a missing
  // output does.
  EXPECT_EQ(listing(r.opt.outdir),
            (std::vector<std::string>{"fusion_points.bed", "fusions.bam", "fusions.bam.bai", "fusions.fa",
                                      "fusions.fa.fai", "fusions.gtf", "igv_session.xml", "report.html"}));

  std::string header;
  const auto recs = bam_lines(r.out("fusions.bam"), &header);
  EXPECT_EQ(header,
            "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chrA~B\tLN:200\n@SQ\tSN:chrC~D\tLN:200\n"
            "@RG\tID:sample9\tSM:sample9\tPL:ILLUMINA\n@PG\tID:chimview\tPN:chimview\tCL:chimview test\n");
  // Sorted by reference and position; mates share a name, carry their own
  // ends and each other's position; NM and MD from the sequences.
  const std::vector<std::string> want = {
      "p2\t99\tchrA~B\t10\t60\t20M\t=\t120\t130\t" + read_at(kAB, 10, 20) + "\t*\tNM:i:0\tMD:Z:20\tRG:Z:sample9",
      "p1\t99\tchrA~B\t40\t60\t20M\t=\t150\t130\t" + read_at(kAB, 40, 20) + "\t*\tNM:i:0\tMD:Z:20\tRG:Z:sample9",
      "p2\t147\tchrA~B\t120\t60\t20M\t=\t10\t-130\t" + read_at(kAB, 120, 20) + "\t*\tNM:i:0\tMD:Z:20\tRG:Z:sample9",
      "", // p1/2: its mismatch, checked below
      "p5\t147\tchrC~D\t5\t60\t20M\t=\t100\t117\t" + read_at(kCD, 5, 20) + "\t*\tNM:i:0\tMD:Z:20\tRG:Z:sample9",
      "p3\t0\tchrC~D\t30\t60\t20M\t*\t0\t0\t" + read_at(kCD, 30, 20) + "\t*\tNM:i:0\tMD:Z:20\tRG:Z:sample9",
      "p5\t99\tchrC~D\t100\t60\t5M2D15M\t=\t5\t-117\t" + read_at(kCD, 100, 5) + read_at(kCD, 107, 15) +
          "\t*\tNM:i:2\tMD:Z:5^" + read_at(kCD, 105, 2) + "15\tRG:Z:sample9",
  };
  // This must stop the test on a mismatch, since the lines below index recs by position. Template
  // lengths run from the leftmost to the rightmost aligned base, positive on the left mate and
  // negative on the right: p1 spans 40 to 169, hence 130 and -130. p3 lost its partner, so its
  // pairing flags and mate position are cleared.
  ASSERT_EQ(recs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty()) {
      EXPECT_EQ(recs[i], want[i]);
    }
  }
  EXPECT_EQ(column(recs[3], 0), "p1");
  EXPECT_EQ(column(recs[3], 1), "147");
  EXPECT_EQ(column(recs[3], 7), "40");
  EXPECT_EQ(column(recs[3], 8), "-130");
  EXPECT_EQ(column(recs[3], 11), "NM:i:1");
  // Three matches, the reference base at position 153 (index 152), then 16 matches: 3 + 1 + 16
  // gives the 20 aligned bases.
  EXPECT_EQ(column(recs[3], 12), "MD:Z:3" + kAB.substr(152, 1) + "16");

  // The index opens and finds the records of a region.
  samFile* fp = sam_open(r.out("fusions.bam").c_str(), "r");
  sam_hdr_t* h = sam_hdr_read(fp);
  hts_idx_t* idx = sam_index_load(fp, r.out("fusions.bam").c_str());
  ASSERT_NE(idx, nullptr);
  hts_itr_t* it = sam_itr_querys(idx, h, "chrC~D:90-110");
  bam1_t* b = bam_init1();
  int n = 0;
  while (sam_itr_next(fp, it, b) >= 0) ++n;
  // Only the p5 mate at 100 to 121 overlaps the region. The other two records on chrC~D end at 24
  // and 49, so an index that returned the whole reference would count 3.
  EXPECT_EQ(n, 1);
  bam_destroy1(b);
  hts_itr_destroy(it);
  hts_idx_destroy(idx);
  sam_hdr_destroy(h);
  sam_close(fp);

  // The sequences under the BAM's names, in its order, indexed.
  const std::string fa = r.dir.read("sample9/fusions.fa");
  EXPECT_EQ(fa.substr(0, 8), ">chrA~B\n");
  EXPECT_NE(fa.find("\n>chrC~D\n"), std::string::npos);
  faidx_t* fai = fai_load(r.out("fusions.fa").c_str());
  ASSERT_NE(fai, nullptr);
  hts_pos_t len = 0;
  // faidx takes a start from 0 and an inclusive end, so 0 to 199 is the whole gene. Fetching the
  // second sequence also tests the offset stored in the .fai, which a wrong header or line length
  // would shift. The buffer is the caller's to free.
  char* s = faidx_fetch_seq64(fai, "chrC~D", 0, 199, &len);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s, static_cast<size_t>(len)), kCD);
  free(s);
  fai_destroy(fai);

  EXPECT_EQ(r.dir.read("sample9/fusions.gtf"),
            "chrA~B\tprotein_coding\texon\t1\t100\t.\t+\t.\tgene_id \"G1\"; transcript_id \"T1\"; gene_name \"A\";\n"
            "chrC~D\tprotein_coding\texon\t101\t200\t.\t-\t.\tgene_id \"G2\"; transcript_id \"T2\"; gene_name \"D\";\n");
  // BED starts count from 0 and ends are exclusive, so points 100 and 101 become 99 and 101, and
  // 90 and 111 become 89 and 111.
  EXPECT_EQ(r.dir.read("sample9/fusion_points.bed"), "chrA~B\t99\t101\tA--B\t0\t+\nchrC~D\t89\t111\tC--D\t0\t+\n");
  EXPECT_NE(r.dir.read("sample9/igv_session.xml").find("locus=\"chrA~B:1-200\""), std::string::npos);
}

TEST(ChimviewBundle, BamCramAndStandardNamesGiveTheSameRecords) {
  BundleRun base;
  base.go();
  ASSERT_EQ(base.status, 0) << base.err;
  const auto want = bam_lines(base.out("fusions.bam"));

  // The same records as BAM, and as CRAM decoded with the bundle's own
  // sequences (its references are all fusion genes).
  std::string text = lifted_sam(), same, no_x;
  // Removes the @SQ line and both p4 records of chrX~Y. The reference written for the CRAM holds
  // no such sequence, and with nothing left to drop the run must be silent, which the empty err
  // below checks.
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    const std::string l = text.substr(at, nl - at + 1);
    if (l.find("chrX~Y") == std::string::npos) no_x += l;
    at = nl + 1;
  }
  for (const char* mode : {"wb", "wc"}) {
    BundleRun r(no_x);
    const std::string ref = r.dir.write("chr.fa", ">chrA~B\n" + kAB + "\n>chrC~D\n" + kCD + "\n");
    const std::string conv = r.dir.file(std::string("in/lifted.") + mode);
    testfiles::convert_sam(r.opt.lifted_sam, conv, mode, ref);
    r.opt.lifted_sam = conv;
    // The reference and its index go away before the run, so the CRAM can't be decoded through the
    // file it was written with.
    std::filesystem::remove(ref);
    std::filesystem::remove(ref + ".fai");
    r.go();
    ASSERT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_EQ(r.err, "") << mode;
    EXPECT_EQ(bam_lines(r.out("fusions.bam")), want) << mode;
  }

  // Aligner-standard names: one name for both mates and their own bits.
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    std::string l = text.substr(at, nl - at);
    if (l[0] != '@') {
      const size_t tab = l.find('\t');
      const bool second = l.compare(tab - 2, 2, "/2") == 0;
      const int flag = std::stoi(column(l, 1));
      const std::string rest = l.substr(l.find('\t', tab + 1));
      // Cuts the two characters /1 or /2 off the name and gives the second mate its own bit: 83
      // becomes 147, while 99 stays. rest begins with the tab after the old flag, so the other
      // columns pass unchanged.
      l = l.substr(0, tab - 2) + "\t" + std::to_string(second ? (flag & ~BAM_FREAD1) | BAM_FREAD2 : flag) + rest;
    }
    same += l + "\n";
    at = nl + 1;
  }
  BundleRun r(same);
  r.go();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bam_lines(r.out("fusions.bam")), want);
}

TEST(ChimviewBundle, SpilledSortGivesTheSameBam) {
  // Enough pairs that a small memory bound spills several runs.
  std::string sam = "@SQ\tSN:chrA~B\tLN:200\n@SQ\tSN:chrC~D\tLN:200\n";
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    // Starts lie between 1 and 150, so a read of 30 bases ends at 179 at the latest, inside the
    // gene. With 6000 records on so few positions, many share a place, and the comparison below
    // also requires the merge to order ties as the sort in memory does.
    const int a = 1 + static_cast<int>(rng() % 150), b = 1 + static_cast<int>(rng() % 150);
    const std::string& g = i % 3 ? kAB : kCD;
    const std::string ref = i % 3 ? "chrA~B" : "chrC~D";
    sam += line("q" + std::to_string(i) + "/1", 99, ref, a, "30M", b, read_at(g, a, 30));
    sam += line("q" + std::to_string(i) + "/2", 83, ref, b, "30M", a, read_at(g, b, 30));
  }
  BundleRun whole(sam), spilled(sam);
  whole.go();
  spilled.opt.sort_memory = 64 << 10;
  spilled.go();
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(spilled.status, 0) << spilled.err;
  const auto w = bam_lines(whole.out("fusions.bam")), s = bam_lines(spilled.out("fusions.bam"));
  // Guards against both runs losing the same records, which the comparison of the two alone would
  // not show.
  EXPECT_EQ(w.size(), 6000u);
  EXPECT_EQ(s, w);
  EXPECT_EQ(listing(spilled.opt.outdir), listing(whole.opt.outdir)) << "no run file is left";
}

TEST(ChimviewBundle, CoordinateSortedInputIsNamed) {
  // Sorted by position, the mates of a template are not consecutive.
  BundleRun r("@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chrA~B\tLN:200\n" +
              line("p1/1", 99, "chrA~B", 40, "20M", 150, read_at(kAB, 40, 20)) +
              line("p2/1", 99, "chrA~B", 100, "20M", 120, read_at(kAB, 100, 20)) +
              line("p1/2", 147, "chrA~B", 150, "20M", 40, read_at(kAB, 150, 20)));
  r.go();
  ASSERT_EQ(r.status, 0) << r.err;
  // The run still succeeds; this is a warning. p2 has no mate at all, while both mates of p1 are
  // present but separated by it, and all three records must come out unpaired.
  EXPECT_NE(r.err.find("fusion_genes.sam: sorted by coordinate, so mates lie apart and are written unpaired; give "
                       "the records in read order"),
            std::string::npos)
      << r.err;
  for (const auto& l : bam_lines(r.out("fusions.bam"))) EXPECT_EQ(column(l, 6), "*") << l;
}

TEST(ChimviewBundle, SampleNameFromTheSetting) {
  BundleRun r;
  r.opt.sample = "tumour 1";
  r.go();
  ASSERT_EQ(r.status, 0) << r.err;
  std::string header;
  const auto recs = bam_lines(r.out("fusions.bam"), &header);
  EXPECT_NE(header.find("@RG\tID:tumour 1\tSM:tumour 1\tPL:ILLUMINA\n"), std::string::npos) << header;
  // RG is the last tag of a record, so the text after the last tab is the whole tag, including the
  // space in the name.
  for (const auto& l : recs) EXPECT_EQ(l.substr(l.rfind('\t') + 1), "RG:Z:tumour 1");
}

// Each case starts from a valid run and spoils one thing, so the message can be traced to that
// change. The lambdas capture nothing, which lets them convert to the plain function pointer in
// Case.
TEST(ChimviewBundle, BadInputStopsWithAMessageAndNoBam) {
  struct Case {
    const char* what;
    void (*change)(BundleRun&);
    const char* message;  // part of the message on standard error
  } cases[] = {
      {"missing FASTA", [](BundleRun& r) { r.opt.fusion_fasta = r.dir.file("nope.fa"); }, "nope.fa: can't open"},
      {"missing SAM", [](BundleRun& r) { r.opt.lifted_sam = r.dir.file("nope.sam"); }, "nope.sam: can't open"},
      {"SAM is a folder", [](BundleRun& r) { r.opt.lifted_sam = r.dir.path(); }, ": can't open: Is a directory"},
      {"missing GTF", [](BundleRun& r) { r.opt.fusion_gtf = r.dir.file("nope.gtf"); }, "nope.gtf: can't open"},
      {"missing profile", [](BundleRun& r) { r.opt.profile = r.dir.file("nope.profile"); }, "nope.profile: can't open"},
      {"FASTA is no FASTA", [](BundleRun& r) { r.opt.fusion_fasta = r.dir.write("x.fa", "ACGT\n"); },
       "x.fa:1: sequence before the first '>' header"},
      {"no reference in the FASTA",
       [](BundleRun& r) { r.opt.lifted_sam = r.dir.write("o.sam", "@SQ\tSN:chrQ\tLN:10\nr\t0\tchrQ\t1\t60\t4M\t*\t0\t0\tACGT\t*\n"); },
       "o.sam: none of its references is a sequence of"},
      {"reference lengths differ",
       [](BundleRun& r) { r.opt.lifted_sam = r.dir.write("l.sam", "@SQ\tSN:chrA~B\tLN:201\n"); },
       "l.sam: reference chrA~B is 201 bases long, but A~B in"},
      {"a damaged record",
       [](BundleRun& r) {
         // Q is no CIGAR operation, so the header reads well and the failure comes only at the
         // first record. This is the case where a refusal comes after reading of the records has
         // begun.
         r.opt.lifted_sam = r.dir.write("d.sam", "@SQ\tSN:chrA~B\tLN:200\nr\t0\tchrA~B\t1\t60\t4Q\t*\t0\t0\tACGT\t*\n");
       },
       "d.sam: record 1 can't be read"},
      {"OUTDIR under a file",
       [](BundleRun& r) { r.opt.outdir = r.dir.write("plain", "x") + "/out"; }, "plain/out: can't create the folder"},
  };
  for (const Case& c : cases) {
    BundleRun r;
    c.change(r);
    r.go();
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(r.out("fusions.bam"))) << c.what;
  }
}

}  // namespace

namespace {

// Counts matches that don't overlap, as each search resumes behind the last hit. what must not be
// empty, or the search would never advance.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(ChimviewBundle, ReportFromTheEvidenceTable) {
  BundleRun r;
  // The evidence table's layout, cut to the columns that matter here plus
  // one the report shows as it is.
  r.dir.write("in/fusion_genes.profile.evidence.tsv",
              "#fusion_id\tfusion_name\tfusion_gene\tdonor_point\tacceptor_point\tjunction_reads\tspanning_frags\t"
              "ffpm\tstatus\n"
              "F1\tA--B\tA~B\t100\t101\t3\t1\t0.5000\tok\n"
              "F2\tC--D\tC~D\t90\t111\t0\t0\t0.0000\tok\n"
              "F3\tZ--B\t.\t.\t.\t0\t0\t0.0000\tgene not found: Z\n");
  // A stand-in for igv.js; a "</script" inside it must not end its element.
  r.opt.igv_js = r.dir.write("igv.min.js", "var igv = {s: '</script>'};\n");
  // No option names the evidence table: it is found beside the profile, under the profile's name
  // with .evidence.tsv added. The name used in the write above has to keep to that.
  r.go();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = r.dir.read("sample9/report.html");
  EXPECT_EQ(occurrences(html, "<tr class=\"cand\""), 3u);
  EXPECT_NE(html.find("<td>gene not found: Z</td>"), std::string::npos);
  EXPECT_NE(html.find("<th>ffpm</th>"), std::string::npos) << "every column of the table";
  // F3 has a row in the table but no fusion gene, so there are three rows and two figures. Only F1
  // has supporting reads, so it alone gets an alignment view, and F2 is listed as having no
  // evidence.
  EXPECT_EQ(occurrences(html, "<svg class=\"fusion-figure\""), 2u);
  EXPECT_EQ(occurrences(html, "<div class=\"igv-view\""), 1u);
  EXPECT_NE(html.find("<div class=\"igv-view\" id=\"igv-0\">"), std::string::npos);
  // Every record of A~B lies within 500 bases of its point.
  EXPECT_NE(html.find("fusion point: 4.</p>"), std::string::npos);
  EXPECT_NE(html.find("C--D (F2)</a>: no evidence</li>"), std::string::npos);
  EXPECT_NE(html.find("\"locus\":[\"chrA~B:1-200\",\"chrA~B:1-200\"]"), std::string::npos);
  EXPECT_NE(html.find("\"fasta\":\"data:text/plain;base64,"), std::string::npos);
  // Inside a JavaScript string <\/script> means the same as </script>, but the HTML parser does
  // not see it as the end of the element. The count of 3 below would be 4 if it were left as it
  // was.
  EXPECT_NE(html.find("var igv = {s: '<\\/script>'};"), std::string::npos);
  EXPECT_EQ(occurrences(html, "</script>"), 3u) << "the data, igv.js and the page's own script";
}

TEST(ChimviewBundle, ReportWithoutTableOrIgvJs) {
  BundleRun r;
  r.go();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = r.dir.read("sample9/report.html");
  // Without the table the rows come from the profile, which has F1 and F2 only. Their read counts
  // are reported as not known, which differs from the zero counts of the test above.
  EXPECT_EQ(occurrences(html, "<tr class=\"cand\""), 2u) << "the profile's fusions";
  EXPECT_EQ(occurrences(html, "<svg class=\"fusion-figure\""), 2u);
  EXPECT_EQ(occurrences(html, "read counts not known"), 2u);
  EXPECT_EQ(occurrences(html, "<div class=\"igv-view\""), 0u);
  EXPECT_EQ(occurrences(html, "No embedded view: igv.js not available."), 2u);

  BundleRun m;
  // A path that is given but can't be read costs only the embedded views: the run ends with status
  // 0 and says why on standard error.
  m.opt.igv_js = m.dir.file("none.js");
  m.go();
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.err.find("none.js: can't read igv.js: No such file or directory"), std::string::npos) << m.err;
}

}  // namespace
