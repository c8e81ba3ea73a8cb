// The text layer: Scanner against the C library's sscanf, LineReader on odd
// files, OutFile's whole-line writes and error reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/Scanner.h"
#include "temp_dir.h"

using textio::LineReader;
using textio::OutFile;
using textio::ReadStatus;
using textio::Scanner;

using test_support::TempDir;

// "%s\t%llu\t%c%c": the shape of the fusion and annotation formats.
TEST(Scanner, MatchesSscanfOnStringNumberChars) {
  const char* inputs[] = {
      "chr1\t100\t+-",  "chr1 100 +-",   "chr1\t12kb\t+", "chr1\t-5\t+",  "chr1\t\t\t7\t-",
      "chr1\t100\r\n",  "chr1",          "",              "chr1\t+5\t++", "chr1\tabc",
      "a\t18446744073709551615\tx", "a\t18446744073709551616\tx", "a\t99999999999999999999999999999\tx",
      "a\t-18446744073709551615\txy", "a 1\t\v\f\r\n x", "\t\t", "a\t1\t", "a\t1\t\t-",
  };
  for (const char* in : inputs) {
    char s[256] = "";
    unsigned long long n = 77;
    char c1 = '?', c2 = '?';
    int r = std::sscanf(in, "%s\t%llu\t%c%c", s, &n, &c1, &c2);
    if (r == EOF) r = 0;

    std::string s2;
    uint64_t n2 = 77;
    char d1 = '?', d2 = '?';
    Scanner sc(in);
    (void)(sc.str(s2) && sc.u64(n2) && sc.space().chr(d1) && sc.chr(d2));
    EXPECT_EQ(sc.assigned(), r) << in;
    EXPECT_EQ(s2, r >= 1 ? std::string(s) : std::string()) << in;
    EXPECT_EQ(n2, n) << in;
    EXPECT_EQ(d1, c1) << in;
    EXPECT_EQ(d2, c2) << in;
  }
}

// %d and %hu keep the low bits of strtol/strtoul, as glibc stores them.
TEST(Scanner, MatchesSscanfOnSignedAndShortConversions) {
  const char* inputs[] = {"0",  "-0", "+12", "-12", "2147483647", "2147483648", "-2147483649",
                          "4294967296", "9223372036854775807", "9223372036854775808",
                          "-9223372036854775809", "999999999999999999999999999999", "65535",
                          "65536", "-1", "70000", "12abc", "-", "+", "--1", " \t 42", "x1"};
  for (const char* in : inputs) {
    int d = 5, d2 = 5;
    unsigned short h = 9, h2 = 9;
    int r1 = std::sscanf(in, "%d", &d);
    int r2 = std::sscanf(in, "%hu", &h);
    Scanner a(in), b(in);
    bool ok1 = a.i32(d2), ok2 = b.u16(h2);
    EXPECT_EQ(ok1, r1 == 1) << in;
    EXPECT_EQ(ok2, r2 == 1) << in;
    EXPECT_EQ(d2, d) << in;
    EXPECT_EQ(h2, h) << in;
    long ref = std::strtol(in, nullptr, 10);
    EXPECT_EQ(textio::strtol_i32(in), static_cast<int32_t>(static_cast<uint32_t>(ref))) << in;
  }
}

TEST(Scanner, LiteralAndFailureStopsTheScan) {
  Scanner sc("NM:i:3\tMD:Z:10A5");
  int nm = 0;
  std::string md;
  EXPECT_TRUE(sc.lit("NM:i:") && sc.i32(nm));
  EXPECT_EQ(nm, 3);
  EXPECT_FALSE(sc.space().lit("XX:Z:"));
  EXPECT_FALSE(sc.ok());
  EXPECT_FALSE(sc.str(md));  // after a failure nothing more is read
  EXPECT_TRUE(md.empty());

  // A literal is not preceded by implicit white-space skipping.
  Scanner sp(" NM:i:1");
  EXPECT_FALSE(sp.lit("NM:i:"));
}

// Columns are scanned a word at a time: a white-space byte, or a low or high
// byte that is not white space, at any offset must give what sscanf gives.
TEST(Scanner, StringEndsAtWhiteSpaceAtAnyOffset) {
  const char probes[] = {' ', '\t', '\n', '\v', '\f', '\r', '\x01', '\x08', '\x0e', '\x1f', '\x21', '\x7f',
                         '\x80', '\xa0', '\xff'};
  for (char probe : probes) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text(24, 'G');
      text[at] = probe;
      text += "\tTAIL";
      char want[64] = "";
      char want2[64] = "";
      const int r = std::sscanf(text.c_str(), "%63s%63s", want, want2);
      std::string got, got2;
      Scanner sc(text);
      const bool ok = sc.str(got) && sc.str(got2);
      SCOPED_TRACE(std::to_string(static_cast<unsigned char>(probe)) + " at " + std::to_string(at));
      EXPECT_EQ(ok, r == 2);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got2, want2);
    }
  }
}

TEST(Scanner, LongColumnsAreTakenWhole) {
  std::string big(100000, 'A');
  std::string text = big + "\t5";
  Scanner sc(text);
  std::string s;
  uint64_t v = 0;
  EXPECT_TRUE(sc.str(s) && sc.u64(v));
  EXPECT_EQ(s.size(), big.size());
  EXPECT_EQ(v, 5u);
}

// Odd texts and the lines a reader must give for them.
struct OddText {
  std::string data;
  std::vector<std::string> lines;
};
const OddText kOddTexts[] = {
    {"", {}},
    {"\n", {""}},
    {"a\nb\n", {"a", "b"}},
    {"a\nb", {"a", "b"}},
    {"a\r\n\r\nb\r\n", {"a\r", "\r", "b\r"}},
    {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    {"\n\n\n", {"", "", ""}},
};

TEST(LineReader, DeliversEveryLineOfOddFiles) {
  TempDir dir;
  for (bool ahead : {false, true}) {
    for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{1} << 20}) {
      for (const auto& c : kOddTexts) {
        const std::string path = dir.write("f", c.data);
        LineReader r(block);
        ASSERT_TRUE(r.open(path));
        if (ahead) r.read_ahead();
        std::vector<std::string> got;
        std::string_view line;
        while (r.next(line) == ReadStatus::ok) got.emplace_back(line);
        EXPECT_EQ(got, c.lines) << "ahead " << ahead << " block " << block << " data '" << c.data << "'";
        EXPECT_EQ(r.line_number(), c.lines.size());
        EXPECT_EQ(r.next(line), ReadStatus::eof);
      }
    }
  }
}

// Text handed to the reader gives the lines a file of that text gives,
// numbered on from the lines before it, and then the end it was given.
TEST(LineReader, TextGivesTheLinesOfAFile) {
  LineReader r;
  for (const auto& c : kOddTexts) {
    for (ReadStatus end : {ReadStatus::eof, ReadStatus::error}) {
      r.attach_text(c.data, 7, end, EIO, "part");
      EXPECT_TRUE(r.is_open());
      std::vector<std::string> got;
      std::string_view line;
      ReadStatus st;
      while ((st = r.next(line)) == ReadStatus::ok) got.emplace_back(line);
      EXPECT_EQ(got, c.lines) << "data '" << c.data << "'";
      EXPECT_EQ(st, end);
      EXPECT_EQ(r.next(line), end);
      EXPECT_EQ(r.line_number(), 7 + c.lines.size());
      EXPECT_EQ(r.path(), "part");
      if (end == ReadStatus::error) {
        EXPECT_EQ(r.errno_value(), EIO);
      }
    }
  }
}

// Read ahead, the start of a line is carried over in front of the next
// block while it fits the room kept there, and added to the block
// otherwise: lines around that size, among short ones, in blocks shorter
// and longer than the lines, come out as without read-ahead.
TEST(LineReader, ReadAheadGivesTheSameLines) {
  std::vector<std::string> lines;
  for (size_t n : {0, 1, 65535, 65536, 65537, 3, 200000, 70000, 10, 65534, 0})
    for (int k = 0; k < 3; ++k) lines.push_back(std::string(n, static_cast<char>('a' + (n + k) % 26)));
  std::string data;
  for (const std::string& l : lines) data += l + "\n";
  data += "last line without a line feed";
  lines.push_back("last line without a line feed");
  TempDir dir;
  const std::string path = dir.write("mixed", data);
  for (size_t block : {size_t{1000}, size_t{65536}, size_t{1} << 20}) {
    LineReader r(block);
    ASSERT_TRUE(r.open(path));
    r.read_ahead();
    std::vector<std::string> got;
    std::string_view line;
    while (r.next(line) == ReadStatus::ok) got.emplace_back(line);
    EXPECT_TRUE(got == lines) << "block " << block << ": " << got.size() << " lines";
    EXPECT_EQ(r.next(line), ReadStatus::eof);
    r.close();  // stops the thread; a second close does nothing
    r.close();
  }
}

TEST(LineReader, LongLinesAcrossBlocks) {
  TempDir dir;
  std::string a(3 << 20, 'a'), b(10, 'b');
  dir.write("long", a + "\n" + b);
  for (bool ahead : {false, true}) {
    LineReader r;
    ASSERT_TRUE(r.open(dir.file("long")));
    if (ahead) r.read_ahead();
    std::string_view line;
    ASSERT_EQ(r.next(line), ReadStatus::ok);
    EXPECT_EQ(line.size(), a.size());
    EXPECT_EQ(line, a);
    ASSERT_EQ(r.next(line), ReadStatus::ok);
    EXPECT_EQ(line, b);
    EXPECT_EQ(r.next(line), ReadStatus::eof);
  }
}

TEST(LineReader, MissingFileAndDirectoryDoNotOpen) {
  TempDir dir;
  LineReader r;
  EXPECT_FALSE(r.open(dir.file("absent")));
  EXPECT_FALSE(r.open(dir.path()));
  EXPECT_EQ(r.errno_value(), EISDIR);
}

TEST(OutFile, WritesWholeLinesAndEverythingAtClose) {
  TempDir dir;
  const std::string path = dir.file("out");
  OutFile f(path);
  std::string big(OutFile::kFlushAt, 'x');
  f.line("first");
  f.write(big);  // passes the threshold without a line feed at its end
  // Only the whole line is handed over; the writer thread may not have
  // written it yet.
  const std::string so_far = TempDir::slurp(path);
  EXPECT_TRUE(so_far.empty() || so_far == "first\n") << so_far;
  f.write("\n");
  f.write("tail without newline");
  f.close();
  EXPECT_EQ(TempDir::slurp(path), "first\n" + big + "\ntail without newline");
}

TEST(OutFile, FailuresThrowRunAbort) {
  TempDir dir;
  OutFile f;
  try {
    f.open(dir.file("missing/dir/out"));
    FAIL() << "open of a path in a missing folder succeeded";
  } catch (const textio::RunAbort& e) {
    EXPECT_EQ(e.status, 1);
  }
  if (access("/dev/full", W_OK) == 0) {
    OutFile full("/dev/full");
    full.line("x");
    EXPECT_THROW(full.close(), textio::RunAbort);
    EXPECT_TRUE(textio::run_failed());
  }
}

// A write that fails in the writer thread of a regular file (here: past the
// file size limit) is reported and thrown at a later hand-over or at close,
// and the file keeps a prefix of what was written: for lines written one by
// one and for parts handed over with take().
TEST(OutFile, WriterThreadFailureThrowsRunAbort) {
  struct Case {
    const char* how;
    std::string line;
    std::function<void(OutFile&, const std::string&)> write;  // about 10 MB
  };
  const Case cases[] = {
      {"line()", std::string(999, 'y'),
       [](OutFile& f, const std::string& line) {
         for (int i = 0; i < 10000; ++i) f.line(line);
       }},
      {"take()", std::string(499, 'z'),
       [](OutFile& f, const std::string& line) {
         std::string part;
         for (int i = 0; i < 100; ++i) {
           for (int k = 0; k < 200; ++k) part += line + '\n';
           f.take(part);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    const std::string path = dir.file("limited");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 3 * OutFile::kFlushAt;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool thrown = false;
    {
      OutFile f(path);
      try {
        c.write(f, c.line);
        f.close();
      } catch (const textio::RunAbort& e) {
        thrown = true;
        EXPECT_EQ(e.status, 1);
      }
      EXPECT_FALSE(f.is_open());
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(textio::run_failed());
    const std::string kept = TempDir::slurp(path);
    EXPECT_LE(kept.size(), 3 * OutFile::kFlushAt);
    std::string expected;
    while (expected.size() < kept.size()) expected += c.line + '\n';
    expected.resize(kept.size());
    EXPECT_TRUE(kept == expected);
  }
}

// Lines of the given lengths (line feed included), filled with a letter each.
static std::string lines_of(const std::vector<size_t>& lengths) {
  std::string s;
  for (size_t i = 0; i < lengths.size(); ++i) {
    s.append(lengths[i] - 1, static_cast<char>('a' + i % 26));
    s.push_back('\n');
  }
  return s;
}

// A kill can stop a write only at a page boundary: the writes must be cut so
// that such a stop splits at most one line, the first of the write (or a long
// line written alone), and they must not fall back to one write per line.
TEST(OutFile, WritesAreCutSoThatAKillSplitsAtMostOneLine) {
  std::vector<size_t> random_lengths;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    random_lengths.push_back(1 + (x >> 16) % (i % 50 == 0 ? 9000 : 300));
  }
  const struct {
    const char* what;
    std::vector<size_t> lengths;
  } cases[] = {
      {"one-byte lines", std::vector<size_t>(10000, 1)},
      {"100-byte lines", std::vector<size_t>(5000, 100)},
      {"lines of a page", std::vector<size_t>(50, 4096)},
      {"lines a byte shorter than a page", std::vector<size_t>(50, 4095)},
      {"lines a byte longer than a page", std::vector<size_t>(50, 4097)},
      {"long lines between short ones", {10, 20000, 5, 5, 9000, 4096, 1, 12289, 3}},
      {"random lengths", random_lengths},
  };
  for (const auto& c : cases) {
    const std::string text = lines_of(c.lengths);
    for (uint64_t start : {uint64_t{0}, uint64_t{1}, uint64_t{4000}, uint64_t{4095}, uint64_t{1} << 33}) {
      SCOPED_TRACE(std::string(c.what) + " from offset " + std::to_string(start));
      uint64_t offset = start;
      size_t pos = 0, writes = 0;
      while (pos < text.size()) {
        const std::string_view rest(text.data() + pos, text.size() - pos);
        const size_t len = textio::line_write_length(offset, rest);
        ASSERT_GT(len, 0u);
        ASSERT_LE(len, rest.size());
        ASSERT_EQ(rest[len - 1], '\n') << "a write ends inside a line";
        // Boundaries inside the write that do not fall on a line end.
        std::vector<size_t> cuts;
        for (uint64_t b = (offset / textio::kFilePage + 1) * textio::kFilePage; b < offset + len; b += textio::kFilePage)
          if (rest[b - offset - 1] != '\n') cuts.push_back(static_cast<size_t>(b - offset));
        if (!cuts.empty()) {
          const size_t first_lf = rest.find('\n');
          const bool single_line = first_lf == len - 1;
          EXPECT_TRUE(cuts.size() == 1 || single_line) << cuts.size() << " boundaries cut lines of one write";
          EXPECT_LT(cuts.front(), first_lf + 1) << "the cut line is not the first of the write";
        }
        offset += len;
        pos += len;
        ++writes;
      }
      EXPECT_LE(writes, text.size() / textio::kFilePage + c.lengths.size() / 2 + 2);
      if (c.lengths[0] == 100) {
        EXPECT_LE(writes, text.size() / textio::kFilePage + 2) << "not one write per page";
      }
    }
  }
}

TEST(OutFile, LinesOfEveryLengthReachTheFileInOrder) {
  TempDir dir;
  std::string want;
  {
    OutFile f(dir.file("mixed"));
    uint32_t x = 7;
    for (int i = 0; i < 20000; ++i) {
      x = x * 1103515245u + 12345u;
      const std::string line(1 + (x >> 16) % (i % 100 == 0 ? 70000 : 400), static_cast<char>('A' + i % 26));
      f.line(line);
      want += line + "\n";
    }
    f.write("no final line feed");
    want += "no final line feed";
    f.close();
  }
  EXPECT_EQ(dir.read("mixed"), want);
}

// Lines handed over with take(), many more times than the writer has
// slots, between lines written one by one, reach the file in order; take()
// leaves its string empty, and the string given back can be filled again.
TEST(OutFile, TakenLinesReachTheFileInOrderBetweenWrittenOnes) {
  TempDir dir;
  std::string want;
  {
    OutFile f(dir.file("taken"));
    f.line("header");
    want += "header\n";
    std::string part;
    uint32_t x = 3;
    for (int i = 0; i < 400; ++i) {
      x = x * 1103515245u + 12345u;
      const size_t lines = (x >> 16) % (i % 7 == 0 ? 3000 : 300);  // some below the size that is copied
      for (size_t k = 0; k < lines; ++k) part += std::to_string(i) + ":" + std::to_string(k) + "\n";
      want += part;
      f.take(part);
      ASSERT_TRUE(part.empty()) << i;
      if (i % 5 == 0) {
        const std::string line(1 + i % 97, static_cast<char>('a' + i % 26));
        f.line(line);
        want += line + "\n";
      }
    }
    f.write("no final line feed");
    want += "no final line feed";
    f.close();
  }
  EXPECT_EQ(dir.read("taken"), want);
}

TEST(Diagnostics, CapturedInOrderAndReplayed) {
  textio::Diagnostics d;
  const std::string long_text(3000, 'x');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  textio::capture_diagnostics(&d);
  textio::message("first %d", 1);
  textio::print_out("out one\n");
  textio::print_out("out two\n");
  textio::message("%s", long_text.c_str());
  textio::print_err("strand?\n");
  std::thread([] { textio::message("from another thread"); }).join();
  textio::capture_diagnostics(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "chimforge: from another thread\n");
  EXPECT_FALSE(d.empty());

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  d.replay();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "out one\nout two\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: first 1\nchimforge: " + long_text + "\nstrand?\n");
  d.clear();
  EXPECT_TRUE(d.empty());
}
