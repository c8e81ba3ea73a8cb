// bgzip and BAM inputs decompressed on htslib's threads give what the
// reading thread alone gives: the same lines, and the same end (a cut or
// damaged file is an error, never a shorter complete file).
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/InputSource.h"
#include "io/LineReader.h"
#include "test_files.h"

using testfiles::TempDir;
using textio::InputKind;
using textio::LineReader;
using textio::ReadStatus;

// htslib 1.16 keeps 32 bytes of a decompression job that failed on its
// threads (a damaged block) until the process ends; the leak checker of the
// sanitizer build is told that this library's leaks are not this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhts.so"; }

namespace {

struct Read {
  bool opened = false;
  std::vector<std::string> lines;
  ReadStatus end = ReadStatus::eof;
  std::string own_messages;  // this program's lines on standard error
  size_t threads_while_open = 0;
};

size_t task_count() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

Read read_all(const std::string& path, unsigned threads) {
  textio::set_decode_threads(threads);
  Read r;
  testing::internal::CaptureStderr();
  {
    LineReader in(size_t{1} << 16);
    r.opened = in.open(path, InputKind::alignments);
    if (r.opened) {
      std::string_view line;
      while ((r.end = in.next(line)) == ReadStatus::ok) {
        if (r.lines.empty()) r.threads_while_open = task_count();
        r.lines.emplace_back(line);
      }
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  textio::set_decode_threads(1);
  // htslib's own lines may differ (its threads add one that names the
  // failed job); this program's must not.
  size_t at = 0;
  while (at < err.size()) {
    size_t nl = err.find('\n', at);
    if (nl == std::string::npos) nl = err.size();
    if (err.compare(at, 11, "chimforge: ") == 0) r.own_messages += err.substr(at, nl + 1 - at);
    at = nl + 1;
  }
  return r;
}

std::string sam_text() {
  std::string s = "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:10000000\n";
  const char* bases = "ACGT";
  for (int i = 0; i < 40000; ++i) {
    std::string seq;
    for (int j = 0; j < 50; ++j) seq += bases[(i * 7 + j * j + j / 3) % 4];
    s += "q" + std::to_string(i) + "/" + std::to_string(1 + i % 2) + "\t" + (i % 2 ? "147" : "99") + "\tchr1\t" +
         std::to_string(1 + i * 13) + "\t60\t50M\t=\t" + std::to_string(1 + i * 13 + 200) + "\t250\t" + seq + "\t" +
         std::string(50, "F:,#"[i % 4]) + "\tNM:i:" + std::to_string(i % 3) + "\n";
  }
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    v.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

}  // namespace

TEST(DecodeThreads, GiveTheLinesAndEndsOfTheReadingThreadAlone) {
  TempDir dir;
  const std::string text = sam_text();
  const std::string sam = dir.write("in.sam", text);
  const std::string bgzip = TempDir::slurp(dir.write_compressed("in.sam.gz", text, "w"));
  testfiles::convert_sam(sam, dir.file("in.bam"), "wb");
  const std::string bam = dir.read("in.bam");
  std::string damaged = bgzip;
  damaged[damaged.size() / 2] ^= 0x55;
  std::string damaged_bam = bam;
  damaged_bam[damaged_bam.size() / 2] ^= 0x55;
  const size_t eof_block = 28;  // the empty block that ends a BGZF file
  const struct {
    const char* what;
    std::string bytes;
    ReadStatus end;  // on the reading thread alone
  } cases[] = {
      {"bgzip", bgzip, ReadStatus::eof},
      {"bgzip cut in a block", bgzip.substr(0, bgzip.size() / 2), ReadStatus::error},
      // Cut between blocks: nothing shows that a block is missing.
      {"bgzip without its end block", bgzip.substr(0, bgzip.size() - eof_block), ReadStatus::eof},
      {"bgzip damaged", damaged, ReadStatus::error},
      {"BAM", bam, ReadStatus::eof},
      {"BAM cut in a block", bam.substr(0, bam.size() * 2 / 3), ReadStatus::error},
      {"BAM damaged", damaged_bam, ReadStatus::error},
  };
  const std::vector<std::string> all = lines_of(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("input", c.bytes);
    const Read one = read_all(path, 1);
    const Read many = read_all(path, 4);
    ASSERT_TRUE(one.opened && many.opened);
    EXPECT_EQ(many.end, one.end);
    EXPECT_EQ(many.own_messages, one.own_messages);
    EXPECT_TRUE(many.lines == one.lines) << many.lines.size() << " lines against " << one.lines.size();
    EXPECT_EQ(one.end, c.end);
    EXPECT_EQ(one.own_messages.empty(), c.end == ReadStatus::eof) << one.own_messages;
    if (c.bytes == bgzip || c.bytes == bam) {
      EXPECT_TRUE(one.lines == all);
      // The decompression runs on threads of htslib's besides this one.
      EXPECT_GE(many.threads_while_open, one.threads_while_open + 4);
    }
  }
}

// Under a limit on processes that leaves no thread to start, a bgzip and a
// BAM input are decompressed by the reading thread alone: the same lines,
// and nothing on standard error. As root, a child process runs as the user
// nobody, since the limit does not hold for root.
TEST(DecodeThreads, AThreadLimitLeavesTheWorkToTheReadingThreadSilently) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string text = sam_text();
  const std::string sam = dir.write("in.sam", text);
  testfiles::convert_sam(sam, dir.file("in.bam"), "wb");
  const std::vector<std::string> inputs = {dir.write_compressed("in.sam.gz", text, "w"), dir.file("in.bam")};
  for (const std::string& p : inputs) ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
  const std::vector<std::string> all = lines_of(text);
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(125);
      const struct rlimit one = {1, 1};
      if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(125);
      ::dup2(::fileno(err), 2);
      textio::set_decode_threads(4);
      LineReader in(size_t{1} << 16);
      if (!in.open(path, InputKind::alignments)) ::_exit(3);
      std::vector<std::string> lines;
      std::string_view line;
      ReadStatus end;
      while ((end = in.next(line)) == ReadStatus::ok) lines.emplace_back(line);
      ::_exit(end == ReadStatus::eof && lines == all ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "cannot run as nobody under a limit";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not opened, 4: other lines or end";
    std::string printed(static_cast<size_t>(std::ftell(err)), '\0');
    std::rewind(err);
    printed.resize(std::fread(&printed[0], 1, printed.size(), err));
    std::fclose(err);
    EXPECT_EQ(printed, "");
  }
}
