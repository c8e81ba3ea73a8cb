// The products of the fusion genes: FASTA windows and lines, boundary and
// start checks, the chromosome cache, the annotation and the profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "products.h"
#include "io/OutFile.h"
#include "sharedlib.h"
#include "temp_dir.h"
#include "test_genes.h"

namespace fs = std::filesystem;

namespace {

// chrA and chrB, 20 bases each, written with their indices:
//   chrA  T T A G C A T G C C G  A  T  A  G  G  C  T  A  A
//   chrB  A C G G T C A A T G C  A  T  T  G  A  C  C  G  T
//         0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19
const std::string kChrA = "TTAGCATGCCGATAGGCTAA";
const std::string kChrB = "ACGGTCAATGCATTGACCGT";

// 200 bases without a period of 50, for the line layout.
std::string long_chrom() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "ACGT"[(i * 7 + i / 3) % 4];
  return s;
}

using test_support::TempDir;

// A chromosome file with a header and lines of 7 bases (the reader joins
// them whatever their length).
void write_chrom(const TempDir& dir, const std::string& name, const std::string& seq) {
  std::string data = ">" + name + " test\n";
  for (size_t i = 0; i < seq.size(); i += 7) data += seq.substr(i, 7) + "\n";
  dir.write(name + ".fa", data);
}

using testgenes::fusion_gene;
using testgenes::Genes;

struct Outcome {
  std::string file, out, err;
  int status = 0;
  LeftOut left_out;

  // "NAME=reason" for every fusion gene left out, in name order.
  std::vector<std::string> reasons() const {
    std::vector<std::string> v;
    for (const auto& [name, why] : left_out.fusion_genes) v.push_back(name + "=" + why.text());
    return v;
  }
};

Outcome chromseq(const TempDir& dir, const std::map<std::string, FusionGene>& fgs) {
  Outcome r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    fusiongene2chromseq(fgs, dir.path(), dir.file("out.fa").c_str(), &r.left_out);
  } catch (const textio::RunAbort& stop) {
    r.status = stop.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  r.file = dir.read("out.fa");
  return r;
}

std::string read_line(const std::string& dir, const std::string& chrom) {
  return " read chrom: " + dir + "/" + chrom + ".fa\nchrom size:20\n";
}

}  // namespace

TEST(Fusiongene2chromseq, WindowsOfBothStrandsAndChromosomesReadOnce) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  write_chrom(dir, "chrB", kChrB);
  Genes g;
  const Gene* d = g.add("D", "chrA", 5, 9);
  const Gene* a = g.add("A", "chrB", 10, 14);
  const Gene* d2 = g.add("D2", "chrA", 7, 9);    // with a left extend of 2: the window of D
  const Gene* a2 = g.add("A2", "chrB", 10, 12);  // with a right extend of 2: the window of A
  const Gene* a3 = g.add("A3", "chrB", 10, 18);  // a right extend of -4 cuts it to that of A
  std::map<std::string, FusionGene> fgs;
  // '+' windows: chrA 5..9 = ATGCC, chrB 10..14 = CATTG. '-' windows lie two
  // lower: chrA 3..7 = GCATG -> CATGC, chrB 8..12 = TGCAT -> ATGCA.
  fgs["a"] = fusion_gene("a", d, '+', a, '+');
  fgs["b"] = fusion_gene("b", d, '-', a, '+');
  fgs["c"] = fusion_gene("c", d, '+', a, '-');
  fgs["d"] = fusion_gene("d", d2, '-', a2, '-', 2, 0, 0, 2);
  fgs["e"] = fusion_gene("e", d, '+', a3, '+', 0, 0, 0, ~uint64_t{0} - 3);
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.file,
            ">a\nATGCCCATTG\n"
            ">b\nCATGCCATTG\n"
            ">c\nATGCCATGCA\n"
            ">d\nCATGCATGCA\n"
            ">e\nATGCCCATTG\n");
  EXPECT_EQ(r.out, read_line(dir.path(), "chrA") + read_line(dir.path(), "chrB"));
  for (const auto& kv : fgs) EXPECT_EQ(kv.second.acceptor_fusion_end + 1, 10u) << kv.first;
}

TEST(Fusiongene2chromseq, LinesOfFiftyWithAShortLastLine) {
  TempDir dir;
  const std::string chr = long_chrom();
  write_chrom(dir, "chrL", chr);
  struct Case {
    uint64_t donor_len, acceptor_len;
    std::vector<size_t> lines;
  } cases[] = {
      {1, 1, {2}},         {24, 25, {49}},       {25, 25, {50}},         {1, 50, {50, 1}},
      {50, 50, {50, 50}},  {60, 41, {50, 50, 1}}, {99, 51, {50, 50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.donor_len + c.acceptor_len);
    Genes g;
    // Donor from 3, acceptor from 100, both '+'.
    const Gene* d = g.add("D", "chrL", 3, 3 + c.donor_len - 1);
    const Gene* a = g.add("A", "chrL", 100, 100 + c.acceptor_len - 1);
    std::map<std::string, FusionGene> fgs;
    fgs["D~A"] = fusion_gene("D~A", d, '+', a, '+');
    Outcome r = chromseq(dir, fgs);
    const std::string seq = chr.substr(3, c.donor_len) + chr.substr(100, c.acceptor_len);
    std::string expected = ">D~A\n";
    std::vector<size_t> lengths;
    for (size_t at = 0; at < seq.size(); at += 50) {
      expected += seq.substr(at, 50) + "\n";
      lengths.push_back(seq.substr(at, 50).size());
    }
    EXPECT_EQ(lengths, c.lines);
    EXPECT_EQ(r.file, expected);
  }
}

TEST(Fusiongene2chromseq, BoundaryAtTheChromosomeEnd) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  write_chrom(dir, "chrB", kChrB);
  Genes g;
  const Gene* end_a = g.add("EA", "chrA", 15, 19);  // limit 20 = length: fits
  const Gene* past_a = g.add("PA", "chrA", 15, 20);  // limit 21
  const Gene* end_b = g.add("EB", "chrB", 15, 19);
  const Gene* past_b = g.add("PB", "chrB", 16, 20);
  const Gene* lost = g.add("L", "chrLost", 1, 9);  // no file: an empty sequence
  std::map<std::string, FusionGene> fgs;
  fgs["1"] = fusion_gene("1", end_a, '+', end_b, '-');        // chrA 15..19, revcomp of chrB 13..17
  fgs["2"] = fusion_gene("2", past_a, '+', end_b, '+');       // donor past the end
  fgs["3"] = fusion_gene("3", end_a, '-', past_b, '+');       // acceptor past the end
  fgs["4"] = fusion_gene("4", past_a, '-', past_b, '-');      // both: only the donor is reported
  fgs["5"] = fusion_gene("5", end_a, '+', end_b, '+', 0, 1);  // an extend pushes it past
  fgs["6"] = fusion_gene("6", end_b, '+', lost, '+');
  fgs["7"] = fusion_gene("7", end_a, '-', end_b, '+');        // '-' at the end: revcomp of chrA 13..17
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file,
            ">1\nGCTAAGGTCA\n"
            ">7\nAGCCTACCGT\n");
  EXPECT_EQ(r.err,
            "doner anchor exceed chromosome boundary:21\tVS\t20\n"
            "acceptor anchor exceed chromosome boundary:21\tVS\t20\n"
            "doner anchor exceed chromosome boundary:21\tVS\t20\n"
            "doner anchor exceed chromosome boundary:21\tVS\t20\n"
            "acceptor anchor exceed chromosome boundary:10\tVS\t0\n");
  EXPECT_EQ(r.out, read_line(dir.path(), "chrA") + read_line(dir.path(), "chrB") + " read chrom: " + dir.path() +
                       "/chrLost.fa\nUnable to open filechrom size:0\n");
  const std::string past = "window past the chromosome end";
  EXPECT_EQ(r.reasons(), (std::vector<std::string>{"2=" + past, "3=" + past, "4=" + past, "5=" + past,
                                                   "6=chromosome file missing: " + dir.path() + "/chrLost.fa"}));
  EXPECT_EQ(r.left_out.fusion_genes.at("6").fusion_gene, "6");
  EXPECT_EQ(r.left_out.missing_files, std::set<std::string>{dir.path() + "/chrLost.fa"});
}

// A chromosome file that opens but holds no sequence is a window past the
// chromosome end; one that does not exist, or is a directory, is a missing
// file, named by the path that was asked for.
TEST(Fusiongene2chromseq, MissingChromosomeFilesAreToldFromShortOnes) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  dir.write("chrEmpty.fa", ">chrEmpty\n");
  fs::create_directories(dir.file("chrDir.fa"));
  Genes g;
  const Gene* a = g.add("A", "chrA", 1, 5);
  const Gene* empty = g.add("E", "chrEmpty", 1, 5);
  const Gene* as_dir = g.add("D", "chrDir", 1, 5);
  const Gene* absent = g.add("M", "chr22", 1, 5);
  std::map<std::string, FusionGene> fgs;
  fgs["1"] = fusion_gene("1", a, '+', empty, '+');
  fgs["2"] = fusion_gene("2", as_dir, '+', a, '+');
  fgs["3"] = fusion_gene("3", a, '+', absent, '-');
  fgs["4"] = fusion_gene("4", a, '+', a, '-', 0, 0, 0, 15);  // acceptor window ends at 21 of 20
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.reasons(), (std::vector<std::string>{"1=window past the chromosome end",
                                                   "2=chromosome file missing: " + dir.path() + "/chrDir.fa",
                                                   "3=chromosome file missing: " + dir.path() + "/chr22.fa",
                                                   "4=window past the chromosome end"}));
  EXPECT_EQ(r.left_out.missing_files,
            (std::set<std::string>{dir.path() + "/chr22.fa", dir.path() + "/chrDir.fa"}));
}

TEST(Fusiongene2chromseq, WindowBeforeTheChromosomeStartIsSkipped) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  Genes g;
  const Gene* at1 = g.add("S1", "chrA", 1, 4);
  const Gene* at2 = g.add("S2", "chrA", 2, 4);
  const Gene* at0 = g.add("S0", "chrA", 0, 4);
  const Gene* rev = g.add("R", "chrA", 10, 5);  // ends before it begins
  std::map<std::string, FusionGene> fgs;
  fgs["a"] = fusion_gene("a", at1, '-', at2, '+');        // '-' from 1 would begin at -1
  fgs["b"] = fusion_gene("b", at2, '-', at0, '+');        // '-' from 2 begins at 0: fits
  fgs["c"] = fusion_gene("c", at2, '+', at1, '+', 3);     // 2 - 3 wraps below 0
  fgs["d"] = fusion_gene("d", at2, '+', at0, '-');        // '-' acceptor from 0 would begin at -2
  fgs["e"] = fusion_gene("e", at2, '+', rev, '+');
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.status, 0);
  // b: revcomp of chrA 0..2 (TTA), then chrA 0..4 (TTAGC).
  EXPECT_EQ(r.file, ">b\nTAATTAGC\n");
  EXPECT_EQ(r.err,
            "chimforge: fusion gene a: donor window -1 to 2 begins before position 0 of chrA; fusion gene skipped\n"
            "chimforge: fusion gene c: donor window -1 to 4 begins before position 0 of chrA; fusion gene skipped\n"
            "chimforge: fusion gene d: acceptor window -2 to 2 begins before position 0 of chrA; fusion gene "
            "skipped\n"
            "chimforge: fusion gene e: acceptor window 10 to 5 on chrA ends before it begins; fusion gene skipped\n");
  const std::string before = "window before the chromosome start";
  EXPECT_EQ(r.reasons(), (std::vector<std::string>{"a=" + before, "c=" + before, "d=" + before, "e=" + before}));
}

TEST(Fusiongene2chromseq, ChromosomeNamesThatWouldLeaveTheDirectoryAreNotOpened) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  write_chrom(dir, "sub/chrA", kChrA);        // reachable only through a '/' in a name
  dir.write("chrA", ">x\n" + kChrA);   // reachable only through a NUL in a name
  Genes g;
  const Gene* ok = g.add("OK", "chrA", 1, 5);
  const Gene* slash = g.add("SL", "sub/chrA", 1, 5);
  const Gene* empty = g.add("EM", "", 1, 5);
  const Gene* nul = g.add("NU", std::string("chrA\0x", 6), 1, 5);
  std::map<std::string, FusionGene> fgs;
  fgs["1"] = fusion_gene("1", ok, '+', slash, '+');
  fgs["2"] = fusion_gene("2", empty, '+', ok, '+');
  fgs["3"] = fusion_gene("3", ok, '+', nul, '+');
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.err,
            "acceptor anchor exceed chromosome boundary:6\tVS\t0\n"
            "doner anchor exceed chromosome boundary:6\tVS\t0\n"
            "acceptor anchor exceed chromosome boundary:6\tVS\t0\n");

  // The same standard output as readchrom gives for a file that cannot be opened.
  auto unopenable = [&](const std::string& path) {
    std::string seq;
    testing::internal::CaptureStdout();
    readchrom((dir.path() + "/no-such-dir/x.fa").c_str(), seq);
    std::string text = testing::internal::GetCapturedStdout();
    return " read chrom: " + path + text.substr(text.find('\n'));
  };
  EXPECT_EQ(r.out, read_line(dir.path(), "chrA") + unopenable(dir.path() + "/sub/chrA.fa") +
                       unopenable(dir.path() + "/.fa") + unopenable(dir.path() + "/" + nul->chrom + ".fa"));
  const std::string missing = "chromosome file missing: " + dir.path() + "/";
  EXPECT_EQ(r.reasons(), (std::vector<std::string>{"1=" + missing + "sub/chrA.fa", "2=" + missing + ".fa",
                                                   "3=" + missing + nul->chrom + ".fa"}));
  // The donor of 2 failed first, yet its acceptor's file is named too.
  EXPECT_EQ(r.left_out.missing_files, (std::set<std::string>{dir.path() + "/sub/chrA.fa", dir.path() + "/.fa",
                                                             dir.path() + "/" + nul->chrom + ".fa"}));
}

TEST(Fusiongene2chromseq, ChromosomesKeptUntilTheirLastFusionGene) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  write_chrom(dir, "chrB", kChrB);
  write_chrom(dir, "chrC", kChrB);
  Genes g;
  const Gene* a = g.add("GA", "chrA", 5, 9);
  const Gene* b = g.add("GB", "chrB", 10, 14);
  const Gene* c = g.add("GC", "chrC", 0, 2);
  std::map<std::string, FusionGene> fgs;
  fgs["1"] = fusion_gene("1", a, '+', b, '+');
  fgs["2"] = fusion_gene("2", c, '+', c, '+');
  fgs["3"] = fusion_gene("3", b, '+', a, '+');  // chrA and chrB are still there
  fgs["4"] = fusion_gene("4", c, '+', a, '+');
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.file, ">1\nATGCCCATTG\n>2\nACGACG\n>3\nCATTGATGCC\n>4\nACGATGCC\n");
  EXPECT_EQ(r.out, read_line(dir.path(), "chrA") + read_line(dir.path(), "chrB") + read_line(dir.path(), "chrC"));
}

// The windows taken from chrA add up to more than chrA itself, so the
// chromosome is kept whole rather than cut into windows; chrB gives one
// window shared by three fusion genes. The output is the same either way.
TEST(Fusiongene2chromseq, LongWindowsKeepTheWholeChromosome) {
  TempDir dir;
  write_chrom(dir, "chrA", kChrA);
  write_chrom(dir, "chrB", kChrB);
  Genes g;
  const Gene* left = g.add("L", "chrA", 0, 9);
  const Gene* mid = g.add("M", "chrA", 5, 14);
  const Gene* right = g.add("R", "chrA", 10, 19);
  const Gene* b = g.add("B", "chrB", 18, 19);
  std::map<std::string, FusionGene> fgs;
  fgs["1"] = fusion_gene("1", left, '+', b, '+');
  fgs["2"] = fusion_gene("2", b, '+', mid, '+');
  fgs["3"] = fusion_gene("3", right, '-', b, '+');  // revcomp of chrA 8..17
  Outcome r = chromseq(dir, fgs);
  EXPECT_EQ(r.file,
            ">1\nTTAGCATGCCGT\n"
            ">2\nGTATGCCGATAG\n"
            ">3\nAGCCTATCGGGT\n");
  EXPECT_EQ(r.out, read_line(dir.path(), "chrA") + read_line(dir.path(), "chrB"));
}

TEST(Fusiongene2chromseq, NoFusionGenesReadsNothing) {
  TempDir dir;
  dir.write("out.fa", "old content\n");
  Outcome r = chromseq(dir, {});
  EXPECT_EQ(r.file, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Fusiongene2chromseq, OutputThatCannotBeCreatedEndsTheRun) {
  TempDir dir;
  testing::internal::CaptureStderr();
  int status = 0;
  try {
    fusiongene2chromseq({}, dir.path(), (dir.path() + "/missing/out.fa").c_str());
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(dir.path() + "/missing/out.fa"), std::string::npos) << err;
}

// ---- annotation and profile ------------------------------------------------

namespace {

Exon exon(uint64_t start, uint64_t end, char strand, const std::string& tag) {
  Exon e;
  e.start = start;
  e.end = end;
  e.strand = strand;
  e.source_feature = "protein_coding\texon";
  e.score = ".";
  const std::string frame_attributes = ".\tgene_id \"" + tag + "\";";
  e.frame_attributes = frame_attributes;
  keep_text(&e, 1);
  return e;
}

Transcript transcript(const std::string& id, std::vector<Exon> exons) {
  Transcript t;
  t.id = id;
  t.exons = std::move(exons);
  return t;
}

// D spans 1000..5999 so that the acceptor part starts at 5000; E spans
// 1000..2000; A spans 300..400. The exon at 1100..1199 is in two
// transcripts of D and E.
struct AnnotationGenes {
  Genes g;
  const Gene* d;
  const Gene* e;
  const Gene* a;
  const Gene* bare;
  AnnotationGenes() {
    Gene* dg = (g.add("D", "chr1", 1000, 5999));
    dg->transcripts = {transcript("T1", {exon(1100, 1199, '-', "d1"), exon(1500, 1600, '+', "d2")}),
                       transcript("T2", {exon(1100, 1199, '.', "d1")})};
    Gene* eg = (g.add("E", "chr1", 1000, 2000));
    eg->transcripts = {transcript("T1", {exon(1100, 1199, '+', "e1"), exon(1500, 1600, '-', "e2")}),
                       transcript("T2", {exon(1100, 1199, '.', "e1")})};
    Gene* ag = (g.add("A", "chr2", 300, 400));
    ag->transcripts = {transcript("T9", {exon(300, 310, '+', "a1")})};
    g.add("BARE", "chr3", 10, 20);
    d = dg;
    e = eg;
    a = ag;
    bare = &g.genes.at("BARE");
  }
};

template <class Step>
Outcome run_writer(Step step, const std::map<std::string, FusionGene>& fgs, const TempDir& dir) {
  Outcome r;
  testing::internal::CaptureStderr();
  try {
    step(fgs, dir.file("out.txt").c_str());
  } catch (const textio::RunAbort& stop) {
    r.status = stop.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  r.file = dir.read("out.txt");
  return r;
}

}  // namespace

// What the sequence step left out is gone from the containers the later
// steps read, and every fusion filed under it carries the reason. A run in
// which chromosome files were not found and no fusion gene is left ends
// with status 1 after naming those files.
TEST(DropFusionGenesWithoutSequence, LeavesNothingForTheLaterSteps) {
  Genes g;
  const Gene* a = g.add("A", "chr1", 1, 5);
  const Gene* b = g.add("B", "chr2", 1, 5);
  std::vector<Fusion> fusions(4);
  for (size_t i = 0; i < fusions.size(); ++i) fusions[i].line_number = i + 1;
  auto missing = [](const std::string& path) {
    CandidateStatus s;
    s.fate = CandidateFate::chromosome_file_missing;
    s.detail = path;
    return s;
  };
  CandidateStatus past;
  past.fate = CandidateFate::window_past_chromosome_end;
  past.detail = "chr2";
  struct Case {
    const char* what;
    std::map<std::string, CandidateStatus> left_out;
    std::set<std::string> missing_files;
    std::vector<std::string> kept;   // fusion genes and seq_lengths left, in their orders
    std::vector<std::string> status;  // per fusion
    int exit_status;                  // -1: the run goes on
    const char* err;
  } cases[] = {
      {"nothing left out", {}, {}, {"G2", "G1", "G3"}, {"ok", "ok", "ok", "ok"}, -1, ""},
      {"some left out",
       {{"G1", missing("c/chr22.fa")}, {"G3", past}},
       {"c/chr22.fa"},
       {"G2"},
       {"chromosome file missing: c/chr22.fa", "ok", "chromosome file missing: c/chr22.fa",
        "window past the chromosome end"},
       -1,
       ""},
      {"all left out, files missing",
       {{"G1", missing("c/chr7.fa")}, {"G2", missing("c/chr22.fa")}, {"G3", missing("c/chr7.fa")}},
       {"c/chr7.fa", "c/chr22.fa"},
       {},
       {"chromosome file missing: c/chr7.fa", "chromosome file missing: c/chr22.fa",
        "chromosome file missing: c/chr7.fa", "chromosome file missing: c/chr7.fa"},
       1,
       "chimforge: no fusion gene could be written; chromosome files not found: c/chr22.fa, c/chr7.fa\n"},
      {"all left out, one file missing",
       {{"G1", past}, {"G2", missing("c/chr22.fa")}, {"G3", past}},
       {"c/chr22.fa"},
       {},
       {"window past the chromosome end", "chromosome file missing: c/chr22.fa", "window past the chromosome end",
        "window past the chromosome end"},
       1,
       "chimforge: no fusion gene could be written; chromosome files not found: c/chr22.fa\n"},
      {"all left out, every file read", {{"G1", past}, {"G2", past}, {"G3", past}}, {}, {},
       {"window past the chromosome end", "window past the chromosome end", "window past the chromosome end",
        "window past the chromosome end"},
       -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, FusionGene> fgs;
    fgs["G1"] = fusion_gene("G1", a, '+', b, '+');
    fgs["G1"].fusions = {&fusions[0], &fusions[2]};
    fgs["G2"] = fusion_gene("G2", b, '+', a, '+');
    fgs["G2"].fusions = {&fusions[1]};
    fgs["G3"] = fusion_gene("G3", a, '+', a, '+');
    fgs["G3"].fusions = {&fusions[3]};
    std::vector<std::pair<std::string, uint64_t>> seq_lengths{{"G2", 10}, {"G1", 10}, {"G3", 10}};
    std::vector<CandidateStatus> status(fusions.size());
    int exit_status = -1;
    testing::internal::CaptureStderr();
    try {
      drop_fusion_genes_without_sequence(LeftOut{c.left_out, c.missing_files}, fusions, fgs, seq_lengths, status);
    } catch (const textio::RunAbort& stop) {
      exit_status = stop.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(exit_status, c.exit_status);
    std::vector<std::string> listed, named;
    for (const auto& p : seq_lengths) listed.push_back(p.first);
    EXPECT_EQ(listed, c.kept);
    for (const auto& [name, fg] : fgs) named.push_back(name);
    std::vector<std::string> kept_sorted = c.kept;
    std::sort(kept_sorted.begin(), kept_sorted.end());
    EXPECT_EQ(named, kept_sorted);
    std::vector<std::string> texts;
    for (const CandidateStatus& st : status) texts.push_back(st.text());
    EXPECT_EQ(texts, c.status);
  }
}

TEST(Gene2fusiongene, PartsPlacedOnTheFusionGene) {
  AnnotationGenes ag;
  std::map<std::string, FusionGene> fgs;
  fgs["D~A"] = fusion_gene("D~A", ag.d, '+', ag.a, '+');
  fgs["E~A"] = fusion_gene("E~A", ag.e, '-', ag.a, '-');
  TempDir dir;
  Outcome r = run_writer(gene2fusiongene, fgs, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.file,
            // '+' parts: fusion start + p - genome start; strand column '+'.
            "D~A\tprotein_coding\texon\t100\t199\t.\t+\t.\tgene_id \"d1\";\n"
            "D~A\tprotein_coding\texon\t500\t600\t.\t+\t.\tgene_id \"d2\";\n"
            "D~A\tprotein_coding\texon\t100\t199\t.\t+\t.\tgene_id \"d1\";\n"
            "D~A\tprotein_coding\texon\t5000\t5010\t.\t+\t.\tgene_id \"a1\";\n"
            // '-' parts: fusion start + genome end - p, ends exchanged, strand turned.
            "E~A\tprotein_coding\texon\t801\t900\t.\t-\t.\tgene_id \"e1\";\n"
            "E~A\tprotein_coding\texon\t400\t500\t.\t+\t.\tgene_id \"e2\";\n"
            "E~A\tprotein_coding\texon\t801\t900\t.\t-\t.\tgene_id \"e1\";\n"
            "E~A\tprotein_coding\texon\t1091\t1101\t.\t-\t.\tgene_id \"a1\";\n");
}

TEST(Gene2fusiongene, OtherStrandEndsTheRunKeepingWrittenLines) {
  AnnotationGenes ag;
  std::map<std::string, FusionGene> fgs;
  fgs["1"] = fusion_gene("1", ag.a, '+', ag.bare, '?');  // no exon: the strand is never looked at
  fgs["2"] = fusion_gene("2", ag.a, '+', ag.a, '*');
  fgs["3"] = fusion_gene("3", ag.a, '+', ag.a, '+');
  TempDir dir;
  Outcome r = run_writer(gene2fusiongene, fgs, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "strand?\n");
  EXPECT_EQ(r.file,
            "1\tprotein_coding\texon\t0\t10\t.\t+\t.\tgene_id \"a1\";\n"
            "2\tprotein_coding\texon\t0\t10\t.\t+\t.\tgene_id \"a1\";\n");
}

TEST(Fusiongene2profile, FusionPointsOfEveryFusion) {
  AnnotationGenes ag;
  Fusion f1, f2, f3;
  f1.line = "first\tfusion line";
  f1.donor_pos = 1000;  // the donor genome start: point 0
  f1.acceptor_pos = 350;
  f2.line = "second";
  f2.donor_pos = 1500;
  f2.acceptor_pos = 300;
  f3.line = "third";
  f3.donor_pos = 1100;
  f3.acceptor_pos = 400;
  std::map<std::string, FusionGene> fgs;
  fgs["D~A"] = fusion_gene("D~A", ag.d, '+', ag.a, '-');
  fgs["D~A"].fusions = {&f1, &f2};
  fgs["E~A"] = fusion_gene("E~A", ag.e, '-', ag.a, '+');
  fgs["E~A"].fusions = {&f3};
  TempDir dir;
  Outcome r = run_writer(fusiongene2profile, fgs, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file,
            "D~A\n"
            "first\tfusion line\n"
            "D~A\t0\t5050\t++\n"  // acceptor '-': 5000 + 400 - 350
            "second\n"
            "D~A\t500\t5100\t++\n"
            "\n"
            "E~A\n"
            "third\n"
            "E~A\t900\t1101\t++\n"  // donor '-': 2000 - 1100; acceptor '+': 1001 + 400 - 300
            "\n");
}

TEST(Fusiongene2profile, OtherStrandEndsTheRunKeepingWrittenLines) {
  AnnotationGenes ag;
  Fusion f;
  f.line = "line";
  f.donor_pos = 300;
  f.acceptor_pos = 1000;
  struct Case {
    char donor, acceptor;
  } cases[] = {{'.', '+'}, {'+', 0}, {'x', 'y'}};
  for (const auto& c : cases) {
    std::map<std::string, FusionGene> fgs;
    fgs["1"] = fusion_gene("1", ag.a, '+', ag.d, '+');
    fgs["1"].fusions = {&f};
    fgs["2"] = fusion_gene("2", ag.a, c.donor, ag.bare, c.acceptor);  // the part's gene needs no exon here
    fgs["2"].fusions = {&f, &f};
    TempDir dir;
    Outcome r = run_writer(fusiongene2profile, fgs, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "strand?\n");
    EXPECT_EQ(r.file, "1\nline\n1\t0\t101\t++\n\n2\n");
  }
}

TEST(Fusiongene2profile, NoFusionGenesGiveEmptyFiles) {
  TempDir dir;
  dir.write("out.txt", "old\n");
  Outcome r = run_writer(fusiongene2profile, {}, dir);
  EXPECT_EQ(r.file, "");
  dir.write("out.txt", "old\n");
  r = run_writer(gene2fusiongene, {}, dir);
  EXPECT_EQ(r.file, "");
}
