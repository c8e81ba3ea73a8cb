// The formatted printers and the chromosome trace: what they print on each
// stream, and that a thread capturing its diagnostics keeps them, formatted
// texts of any length whole and in order with the plain printers' texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "chrom_seq.h"
#include "io/diag.h"

namespace {

TEST(DiagPrinters, FormattedTextsGoToTheirStreams) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  textio::print_outf("%s anchor:%llu\t%d\n", "doner", 18446744073709551615ull, -3);
  textio::print_errf("index %zu of %s\n", size_t{7}, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "doner anchor:18446744073709551615\t-3\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "index 7 of x\n");
}

TEST(DiagPrinters, CapturedFormattedTextsKeepTheirOrderAndLength) {
  const std::string long_text(2000, 'y');  // longer than any first try at formatting
  textio::Diagnostics d;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::thread([&] {
    textio::capture_diagnostics(&d);
    textio::print_outf("size:%d\n", 5);
    textio::print_errf("[%s]\n", long_text.c_str());
    textio::flush_out();
    textio::print_out("plain\n");
    textio::print_outf("%s|\n", long_text.c_str());
    trace_chrom_start("g.fa:chr1");
    trace_chrom_size(false, 0);
    textio::capture_diagnostics(nullptr);
  }).join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  d.replay();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "size:5\nplain\n" + long_text + "|\n read chrom: g.fa:chr1\nUnable to open filechrom size:0\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[" + long_text + "]\n");
}

// The trace of one chromosome: the source line, then the size line, which
// follows "Unable to open file" without a line end when nothing was opened.
TEST(DiagPrinters, ChromTraceLines) {
  struct Case {
    std::string source;
    bool opened;
    uint64_t size;
    std::string expected;
  } cases[] = {
      {"chroms/chr1.fa", true, 248956422, " read chrom: chroms/chr1.fa\nchrom size:248956422\n"},
      {"g.fa:chrM", true, 0, " read chrom: g.fa:chrM\nchrom size:0\n"},
      {"chroms/x.fa", false, 0, " read chrom: chroms/x.fa\nUnable to open filechrom size:0\n"},
      // A path that holds a NUL byte is printed whole.
      {std::string("a\0b.fa", 6), false, 0,
       " read chrom: " + std::string("a\0b.fa", 6) + "\nUnable to open filechrom size:0\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    trace_chrom_start(c.source);
    trace_chrom_size(c.opened, c.size);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.source;
  }
}

}  // namespace
