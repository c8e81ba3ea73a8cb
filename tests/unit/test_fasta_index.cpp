// The index of the fusion gene FASTA equals what samtools faidx (htslib's
// fai_build3) writes for the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <htslib/faidx.h>

#include "fai_writer.h"
#include "io/OutFile.h"
#include "test_files.h"

using testfiles::TempDir;

namespace {

// The FASTA layout of the sequence step: a header line, then lines of
// `width` bases, the last one holding the rest.
std::string fasta(const std::vector<std::pair<std::string, size_t>>& records, size_t width) {
  std::string s;
  for (const auto& [name, len] : records) {
    s += ">" + name + "\n";
    std::string seq;
    for (size_t i = 0; i < len; ++i) seq += "ACGT"[(i * 3 + i / 5) % 4];
    for (size_t i = 0; i < len; i += width) s += seq.substr(i, width) + "\n";
  }
  return s;
}

}  // namespace

TEST(FastaIndexWriter, EqualsTheIndexSamtoolsBuilds) {
  // Lengths around the line width, and long names such as fusion genes have.
  const std::vector<std::pair<std::string, size_t>> records = {
      {"A~B", 1},   {"ABC1~XYZ2", 49}, {"C~D", 50},       {"E~F", 51},
      {"G~H", 100}, {"I~J", 101},      {"LONG-NAME.1~LONG-NAME.2", 2777},
  };
  TempDir dir;
  const std::string path = dir.write("fusion_genes.fa", fasta(records, 50));
  FastaIndexWriter w(50);
  w.begin(path);
  for (const auto& [name, len] : records) w.add(name, len);
  ASSERT_EQ(fai_build3(path.c_str(), dir.file("samtools.fai").c_str(), nullptr), 0);
  EXPECT_EQ(w.text(), dir.read("samtools.fai"));
  w.finish();
  EXPECT_EQ(dir.read("fusion_genes.fa.fai"), dir.read("samtools.fai"));
}

// The earlier FASTA file and its index stay as they were while the new ones
// are written; at the end both are the new ones.
TEST(FastaIndexWriter, TheOldIndexStaysUntilTheNewFastaTakesItsPlace) {
  TempDir dir;
  const std::string path = dir.write("out.fa", ">OLD~ONE\nACGT\n");
  dir.write("out.fa.fai", "OLD~ONE\t4\t9\t4\t5\n");
  textio::OutFile out(path);
  FastaIndexWriter w(50);
  w.begin(out);
  out.write(">A~B\nACGTACGTAC\n");
  w.add("A~B", 10);
  EXPECT_EQ(dir.read("out.fa"), ">OLD~ONE\nACGT\n");
  EXPECT_EQ(dir.read("out.fa.fai"), "OLD~ONE\t4\t9\t4\t5\n");
  w.finish(out);
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(dir.read("out.fa"), ">A~B\nACGTACGTAC\n");
  EXPECT_EQ(dir.read("out.fa.fai"), "A~B\t10\t5\t10\t11\n");
}

TEST(FastaIndexWriter, NothingIsWrittenBesideWhatIsNoRegularFile) {
  TempDir dir;
  for (const std::string& path : {dir.path(), std::string("/dev/null"), dir.file("missing.fa")}) {
    FastaIndexWriter w(50);
    w.begin(path);
    w.add("A~B", 10);
    w.finish();
    EXPECT_FALSE(std::filesystem::exists(path + ".fai")) << path;
  }
}

TEST(FastaIndexWriter, AnIndexThatCannotBeCreatedEndsTheRun) {
  TempDir dir;
  const std::string path = dir.write("out.fa", ">A~B\nACGT\n");
  std::filesystem::create_directory(path + ".fai");  // stands where the index goes
  FastaIndexWriter w(50);
  testing::internal::CaptureStderr();
  EXPECT_THROW(w.begin(path), textio::RunAbort);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path + ".fai"), std::string::npos) << err;
}
