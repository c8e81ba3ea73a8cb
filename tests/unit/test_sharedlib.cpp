// Chromosome files and strand helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sharedlib.h"
#include "temp_dir.h"

namespace {

using test_support::TempDir;

// Runs readchrom and returns {sequence, standard output}.
std::pair<std::string, std::string> read_chrom(const std::string& path) {
  std::string seq;
  testing::internal::CaptureStdout();
  readchrom(path.c_str(), seq);
  return {seq, testing::internal::GetCapturedStdout()};
}

}  // namespace

TEST(Readchrom, SequenceLinesJoinedAndSizeReported) {
  struct Case {
    const char* data;
    const char* seq;
  } cases[] = {
      {">chr1 header\nACGT\nacgtN\n", "ACGTacgtN"},
      {">chr1\r\nACGT\r\nacgtN\r\n", "ACGTacgtN"},   // Windows line ends
      {">chr1\nACGT\n\n\nTT", "ACGTTT"},            // empty lines, no final line feed
      {">only header\n", ""},
      {"", ""},
      {">a\n>b\nAC\n", ">bAC"},                     // a second header is sequence text
      {">a\nAC\r\r\nG\n", "AC\rG"},                 // only one carriage return removed
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const std::string path = dir.write("chr.fa", c.data);
    auto [seq, out] = read_chrom(path);
    EXPECT_EQ(seq, c.seq) << c.data;
    EXPECT_EQ(out, " read chrom: " + path + "\nchrom size:" + std::to_string(seq.size()) + "\n");
  }
}

TEST(Readchrom, UnopenableFileSharesTheSizeLine) {
  for (std::string path : {std::string("/nonexistent/chrZ.fa"), std::string("/tmp")}) {
    auto [seq, out] = read_chrom(path);
    EXPECT_EQ(seq, "");
    EXPECT_EQ(out, " read chrom: " + path + "\nUnable to open file" + "chrom size:0\n");
  }
}

TEST(Readchrom, LongLinesAndWholeFileInOneLine) {
  std::string body(3 << 20, 'G');
  const TempDir dir;
  const std::string path = dir.write("chr.fa", ">x\n" + body + "\n" + body);
  auto [seq, out] = read_chrom(path);
  EXPECT_EQ(seq, body + body);
}

TEST(StrandHelpers, ComplementAndRevcomp) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ACGT", "ACGT"}, {"acgtN", "Nacgt"}, {"AUG", "CNT"}, {"", ""},
      {"ACGTRYKMSWBDHVN", "NNNNNNNNNNNACGT"},  // IUPAC codes other than ACGT become N
      {"xyz-*1", "NNNNNN"}, {"nN", "Nn"},
  };
  for (const auto& c : cases) EXPECT_EQ(revcomp(c.in), c.out) << c.in;
  EXPECT_EQ(complement(static_cast<signed char>(0xC3)), 'N');  // bytes >= 128 arrive negative
  EXPECT_EQ(complement('U'), 'N');
  EXPECT_EQ(complement('u'), 'N');
  EXPECT_EQ(complement('s'), 'n');
}

TEST(StrandHelpers, Basename2) {
  EXPECT_EQ(basename2("dir/sub/file.txt"), "file.txt");
  EXPECT_EQ(basename2("dir\\file"), "file");
  EXPECT_EQ(basename2("file"), "file");
  EXPECT_EQ(basename2("dir/"), "");
  EXPECT_EQ(basename2("a\\b/c"), "c");  // '/' wins over '\\'
  EXPECT_EQ(basename2(""), "");
}

// Random texts of line feeds, carriage returns and bases, of lengths around
// the sixteen-byte steps of the join, give what joining the lines one by
// one gives; also when appended to a sequence that is not empty.
TEST(Readchrom, RandomTextsMatchLineByLineJoin) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const char alphabet[] = {'\n', '\r', 'A', 'C', 'g', 'N', '>', '\0'};
  for (int round = 0; round < 400; ++round) {
    std::string data;
    const size_t len = next() % 200;
    const unsigned skew = next() % 3;  // some texts mostly bases, some mostly line ends
    for (size_t i = 0; i < len; ++i) {
      const unsigned r = next() % 16;
      data += r < 2 + skew * 3 ? alphabet[r % 2] : alphabet[2 + next() % 6];
    }
    // The model: split at line feeds, drop the first line, one '\r' off
    // the end of each later line.
    std::string want = round % 2 ? "prefix" : "";
    size_t at = data.find('\n');
    while (at != std::string::npos) {
      const size_t stop = data.find('\n', at + 1);
      std::string line = data.substr(at + 1, stop == std::string::npos ? std::string::npos : stop - at - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      want += line;
      at = stop;
    }
    const TempDir dir;
    const std::string path = dir.write("chr.fa", data);
    std::string seq = round % 2 ? "prefix" : "";
    testing::internal::CaptureStdout();
    readchrom(path.c_str(), seq);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(seq, want) << "round " << round;
  }
}
