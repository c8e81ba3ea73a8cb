// Chromosome windows from a whole-genome FASTA through its index, the index
// built when missing, compressed chromosome files, and the sequence step
// run on a genome FASTA against the same genome as chromosome files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "products.h"
#include "GenomeFasta.h"
#include "io/OutFile.h"
#include "sharedlib.h"
#include "test_files.h"
#include "test_genes.h"

using testfiles::TempDir;

namespace {

// Holds one chromosome and the line layout it is written with, so the same bases can go into a
// genome file or a file of their own while the expected windows are cut from plain `seq`.
struct Chrom {
  std::string name;
  std::string seq;
  size_t width;     // bases a line
  const char* eol;  // line end
};

// Soft-masked bases, Windows line ends, a last line of one base.
const std::vector<Chrom> kChroms = {
    {"chrA", "ACGTacgtNNACGTTTGCAacgGGCATCAGTTAGC", 7, "\n"},
    {"chrB", "TTGACCAGTAGGCATAGCTTAGGCATCGA", 6, "\r\n"},
    {"chrC", "GATTACAGATTACAG", 7, "\n"},
};

// Each line gets `eol`, the last included, and substr stops at the end of the sequence: the 15
// bases of chrC at width 7 become lines of 7, 7 and 1. The description after the name checks that
// a sequence is known by the first word of its header only.
std::string fasta_record(const Chrom& c) {
  std::string s = ">" + c.name + " some description" + c.eol;
  for (size_t i = 0; i < c.seq.size(); i += c.width) s += c.seq.substr(i, c.width) + c.eol;
  return s;
}

// The records stand in the order of kChroms, and the offsets expected in the .fai test depend on
// that order and on every header and line end.
std::string genome_text() {
  std::string s;
  for (const Chrom& c : kChroms) s += fasta_record(c);
  return s;
}

struct Captured {
  bool ok = false;
  std::string out, err;
};

// Leaves `g` open for the caller. Both captures end before anything is asserted, since gtest
// allows one running capture for a stream at a time.
Captured open_genome(GenomeFasta& g, const std::string& path) {
  Captured c;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  c.ok = g.open(path);
  c.err = testing::internal::GetCapturedStderr();
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

// Every window of `g` equals the same bases of readchrom's sequence.
void expect_windows_like_chromosome_files(const GenomeFasta& g, const TempDir& dir) {
  // A failed ASSERT in this helper returns from the helper alone; the calling test goes on.
  for (const Chrom& c : kChroms) {
    dir.write("chroms/" + c.name + ".fa", fasta_record(c));
    std::string whole;
    testing::internal::CaptureStdout();
    readchrom(dir.file("chroms/" + c.name + ".fa").c_str(), whole);
    (void)testing::internal::GetCapturedStdout();
    // Ties both readers to the source text: lower case and N must survive, and the \r of chrB must
    // not end up among the bases.
    ASSERT_EQ(whole, c.seq) << c.name;
    ASSERT_EQ(g.sequence_name(c.name), c.name);
    ASSERT_EQ(g.length(c.name), c.seq.size()) << c.name;
    const uint64_t n = c.seq.size();
    // Zero-based begin and count: the first base, the whole sequence, two bases across the first
    // line end, the last base, and a stretch longer than a line. For chrB, {5, 2} has to step over
    // two line-end bytes; for chrC, {14, 1} is the base alone on its line.
    const std::vector<std::pair<uint64_t, uint64_t>> windows = {
        {0, 1}, {0, n}, {c.width - 1, 2}, {n - 1, 1}, {2, c.width + 3}};
    for (const auto& [begin, count] : windows) {
      // The prefix shows that fetch appends to the string and does not replace its content.
      std::string got = "kept:";
      ASSERT_TRUE(g.fetch(c.name, begin, count, got)) << c.name << " " << begin;
      EXPECT_EQ(got, "kept:" + whole.substr(begin, count)) << c.name << " " << begin << "+" << count;
    }
  }
}

}  // namespace

TEST(GenomeFasta, WindowsEqualThoseOfChromosomeFiles) {
  TempDir dir;
  const std::string path = dir.write("genome.fa", genome_text());
  GenomeFasta g;
  const Captured c = open_genome(g, path);
  ASSERT_TRUE(c.ok) << c.err;
  expect_windows_like_chromosome_files(g, dir);
}

TEST(GenomeFasta, BgzipGenomeIsIndexedAndReadAlike) {
  TempDir dir;
  const std::string path = dir.write_compressed("genome.fa.gz", genome_text(), "w");
  GenomeFasta g;
  const Captured c = open_genome(g, path);
  ASSERT_TRUE(c.ok) << c.err;
  EXPECT_EQ(c.out, "fasta index: " + path + ".fai\n");
  // A bgzip file needs a second index, .gzi, to find an uncompressed offset among the compressed
  // blocks.
  EXPECT_EQ(access((path + ".gzi").c_str(), F_OK), 0);
  expect_windows_like_chromosome_files(g, dir);
}

// The expected offsets follow from the text. The chrA header is 22 characters and a newline, so
// its bases begin at 23. Its 35 bases and 5 newlines end at 63, and the 24 bytes of the chrB
// header put chrB at 87. There, 29 bases and 5 two-byte line ends lead to 126, and 23 header bytes
// to 149.
TEST(GenomeFasta, AMissingIndexIsBuiltOnceWithAMessage) {
  TempDir dir;
  const std::string path = dir.write("genome.fa", genome_text());
  {
    GenomeFasta g;
    const Captured c = open_genome(g, path);
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(c.out, "fasta index: " + path + ".fai\n");
    EXPECT_EQ(c.err, "");
  }
  // The layout of samtools faidx: name, length, offset of the first base,
  // bases a line, bytes a line.
  EXPECT_EQ(dir.read("genome.fa.fai"),
            "chrA\t35\t23\t7\t8\n"
            "chrB\t29\t87\t6\t8\n"
            "chrC\t15\t149\t7\t8\n");
  // A new object on the same path: its silence shows that the index was taken from disk, not built
  // again.
  GenomeFasta again;
  const Captured c = open_genome(again, path);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.out, "");
}

TEST(GenomeFasta, ChromosomeNamesWithoutTheChrPrefix) {
  TempDir dir;
  const std::string path = dir.write("genome.fa", ">1\nACGT\n>chrX\nGG\n>MT\nA\n");
  GenomeFasta g;
  ASSERT_TRUE(open_genome(g, path).ok);
  EXPECT_EQ(g.sequence_name("chr1"), "1");
  EXPECT_EQ(g.sequence_name("chrX"), "chrX");
  EXPECT_EQ(g.sequence_name("chrMT"), "MT");
  EXPECT_EQ(g.sequence_name("chr2"), "");
  // Without its prefix this name is empty, which must not match a sequence.
  EXPECT_EQ(g.sequence_name("chr"), "");
  // Six characters with a NUL inside. Cut at the NUL it would read chr1 and wrongly find sequence
  // 1.
  EXPECT_EQ(g.sequence_name(std::string("chr1\0x", 6)), "");
}

// In uneven.fa a short line stands before a full one. An index entry holds a single line length
// for a sequence, so only its last line may be shorter.
TEST(GenomeFasta, FilesThatCannotBeUsedAreReported) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* says;
  };
  const std::vector<Case> cases = {
      {dir.write_compressed("plain.fa.gz", genome_text(), "wg"), "compressed with gzip, which cannot be indexed"},
      {dir.write("uneven.fa", ">a\nACGT\nAC\nACGT\n"), "cannot be indexed"},
  };
  for (const Case& k : cases) {
    GenomeFasta g;
    const Captured c = open_genome(g, k.path);
    EXPECT_FALSE(c.ok) << k.path;
    EXPECT_NE(c.err.find("chimforge: " + k.path + ": " + k.says), std::string::npos) << c.err;
  }
}

TEST(GenomeFasta, WindowsPastTheEndAreRefused) {
  TempDir dir;
  const std::string path = dir.write("genome.fa", ">a\nACGTACGT\n");
  GenomeFasta g;
  ASSERT_TRUE(open_genome(g, path).ok);
  std::string out;
  testing::internal::CaptureStderr();
  // Bases 4 to 7, zero-based, end exactly at the length of 8, the furthest window allowed.
  EXPECT_TRUE(g.fetch("a", 4, 4, out));
  EXPECT_FALSE(g.fetch("a", 5, 4, out));
  // Begin plus count wraps round to 1 here, so a bounds check on the plain sum would let this
  // window through.
  EXPECT_FALSE(g.fetch("a", ~uint64_t{0}, 2, out));
  EXPECT_FALSE(g.fetch("b", 0, 1, out));
  const std::string err = testing::internal::GetCapturedStderr();
  // The refused windows added nothing to the string.
  EXPECT_EQ(out, "ACGT");
  // The message counts from zero and includes both ends: begin 5 and count 4 give 5 to 8.
  EXPECT_NE(err.find("a has 8 bases; bases 5 to 8 cannot be read"), std::string::npos) << err;
}

TEST(GenomeFasta, IsGenomeFileTellsFilesFromFolders) {
  TempDir dir;
  dir.write("g.fa", ">a\nA\n");
  EXPECT_TRUE(GenomeFasta::is_genome_file(dir.file("g.fa")));
  EXPECT_FALSE(GenomeFasta::is_genome_file(dir.path()));
  EXPECT_FALSE(GenomeFasta::is_genome_file(dir.file("missing")));
  EXPECT_FALSE(GenomeFasta::is_genome_file(""));
}

// ---- The sequence step on a genome FASTA and on compressed chromosome files

namespace {

using testgenes::fusion_gene;
using testgenes::Genes;

struct StepRun {
  int status = 0;
  std::string fasta, fai, out, err;
};

// An aborted run is caught here, so its messages and whatever it left on disk can be checked like
// those of a finished one.
StepRun chromseq(const std::map<std::string, FusionGene>& fgs, const std::string& chromdir,
                 const std::string& out_path) {
  StepRun r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    fusiongene2chromseq(fgs, chromdir, out_path.c_str());
  } catch (const textio::RunAbort& stop) {
    r.status = stop.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  r.fasta = TempDir::slurp(out_path);
  r.fai = TempDir::slurp(out_path + ".fai");
  return r;
}

// Fusion genes on both strands, one part ending at the last base of its
// chromosome, one on a chromosome that no file holds.
std::map<std::string, FusionGene> step_fusion_genes(Genes& g) {
  // The fusion genes keep pointers into `g`, which must therefore outlive the returned map.
  // Positions are zero-based with the end included: 28 is the last of chrB's 29 bases, and GC
  // starts at 0. GA covers soft-masked bases and both Ns.
  const Gene* a = g.add("GA", "chrA", 3, 20);
  const Gene* b = g.add("GB", "chrB", 2, 28);  // ends at the last base of chrB
  const Gene* c = g.add("GC", "chrC", 0, 6);
  const Gene* z = g.add("GZ", "chrZ", 1, 2);
  std::map<std::string, FusionGene> fgs;
  fgs["GA~GB"] = fusion_gene("GA~GB", a, '+', b, '-');
  fgs["GB~GC"] = fusion_gene("GB~GC", b, '-', c, '+');
  fgs["GC~GA"] = fusion_gene("GC~GA", c, '+', a, '+');
  fgs["GZ~GA"] = fusion_gene("GZ~GA", z, '+', a, '+');
  return fgs;
}

}  // namespace

TEST(Fusiongene2chromseqGenome, GenomeFastaGivesTheOutputOfChromosomeFiles) {
  TempDir dir;
  for (const Chrom& c : kChroms) dir.write("chroms/" + c.name + ".fa", fasta_record(c));
  const std::string genome = dir.write("genome.fa", genome_text());
  Genes g;
  const auto fgs = step_fusion_genes(g);
  const StepRun files = chromseq(fgs, dir.file("chroms"), dir.file("files.fa"));
  const StepRun indexed = chromseq(fgs, genome, dir.file("genome_out.fa"));
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(indexed.status, 0);
  // Two empty outputs would also be equal, so the comparison below needs this first.
  ASSERT_NE(files.fasta, "");
  EXPECT_EQ(indexed.fasta, files.fasta);
  EXPECT_EQ(indexed.fai, files.fai);
  EXPECT_EQ(indexed.err, files.err);  // the boundary messages of GZ~GA
  EXPECT_NE(files.err.find("doner anchor exceed chromosome boundary:"), std::string::npos);
  const std::string read = " read chrom: " + genome + ":";
  // Each chromosome is read once, though GA takes part in three fusion genes. The missing chrZ is
  // reported with size 0 and leaves the status at 0; its message has no newline, so the size
  // follows on the same line.
  EXPECT_EQ(indexed.out, "fasta index: " + genome + ".fai\n" +
                             read + "chrA\nchrom size:35\n" + read + "chrB\nchrom size:29\n" +
                             read + "chrC\nchrom size:15\n" + read + "chrZ\nUnable to open filechrom size:0\n");
}

TEST(Fusiongene2chromseqGenome, CompressedChromosomeFilesAreFoundBesideThePlainName) {
  TempDir dir;
  for (const Chrom& c : kChroms) dir.write("plain/" + c.name + ".fa", fasta_record(c));
  // chrA plain, chrB bgzip, chrC gzip; chrC.fa takes precedence over its .gz.
  dir.write("mixed/chrA.fa", fasta_record(kChroms[0]));
  dir.write_compressed("mixed/chrB.fa.gz", fasta_record(kChroms[1]), "w");
  // A decoy of 20 bases: if it were read in place of chrC.fa, the size would be 20, not 15, and
  // the sequences would differ.
  dir.write_compressed("mixed/chrC.fa.gz", ">chrC\nAAAAAAAAAAAAAAAAAAAA\n", "wg");
  dir.write("mixed/chrC.fa", fasta_record(kChroms[2]));
  Genes g;
  const auto fgs = step_fusion_genes(g);
  const StepRun plain = chromseq(fgs, dir.file("plain"), dir.file("plain.fa"));
  const StepRun mixed = chromseq(fgs, dir.file("mixed"), dir.file("mixed.fa"));
  EXPECT_EQ(mixed.fasta, plain.fasta);
  EXPECT_EQ(mixed.err, plain.err);
  EXPECT_NE(mixed.out.find(" read chrom: " + dir.file("mixed/chrB.fa.gz") + "\nchrom size:29\n"), std::string::npos)
      << mixed.out;
  EXPECT_NE(mixed.out.find(" read chrom: " + dir.file("mixed/chrC.fa") + "\nchrom size:15\n"), std::string::npos);
  // A chromosome with neither file is named by its plain path, as before.
  EXPECT_NE(mixed.out.find(" read chrom: " + dir.file("mixed/chrZ.fa") + "\nUnable to open filechrom size:0\n"),
            std::string::npos);
}

// Unlike a single missing chromosome, which the step passes over with a message, an unusable
// genome file stops the run with status 1 and no sequences written.
TEST(Fusiongene2chromseqGenome, AGenomeThatCannotBeIndexedEndsTheRun) {
  TempDir dir;
  const std::string genome = dir.write("genome.fa", ">chrA\nACGT\nAC\nACGT\n");
  Genes g;
  const auto fgs = step_fusion_genes(g);
  const StepRun r = chromseq(fgs, genome, dir.file("out.fa"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("chimforge: " + genome + ": cannot be indexed"), std::string::npos) << r.err;
  EXPECT_EQ(r.fasta, "");
}
