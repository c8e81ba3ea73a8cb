// OutFile's placement of its output: a regular file is written under a
// temporary name and appears whole, at close, or not at all; everything
// else is written in place.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "io/OutFile.h"
#include "test_files.h"

using testfiles::TempDir;
using textio::OutFile;

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Line `i` of the test text: its number and a filler, 100 bytes in all.
std::string line_of(int i) {
  std::string s = std::to_string(i);
  s.resize(99, 'x');
  return s;
}
std::string lines_upto(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line_of(i) + '\n';
  return s;
}

// Where a child that writes `path` signals its parent and waits to be killed.
enum class KillPoint {
  after_open,     // nothing written yet
  while_writing,  // lines handed over and still being written
  after_close,    // renamed into place
};

// Forks a child that opens `path`, writes lines up to `point`, tells the
// parent through a pipe, and goes on (writing, or waiting) until the parent
// kills it with SIGKILL. Returns the waitpid status.
int write_and_get_killed(const std::string& path, KillPoint point) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto tell = [&] { (void)!::write(fds[1], "x", 1); };
    try {
      OutFile f(path);
      if (point == KillPoint::after_open) {
        tell();
        for (;;) ::pause();
      }
      int i = 0;
      for (; i < 40000; ++i) f.line(line_of(i));  // 4 MB: several hand-overs
      if (point == KillPoint::while_writing) {
        tell();
        for (;;) f.line(line_of(i++));
      }
      f.close();
      tell();
      for (;;) ::pause();
    } catch (...) {
      ::_exit(3);
    }
  }
  ::close(fds[1]);
  char c;
  const bool told = ::read(fds[0], &c, 1) == 1;
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return told ? status : -1;
}

}  // namespace

// A run killed at any moment leaves the destination as it was (absent, or
// the earlier file) until its file is complete; the next run replaces the
// temporary file the killed one left and leaves the complete file alone.
TEST(OutFilePlace, AKilledWriterLeavesTheDestinationAsItWas) {
  const struct {
    const char* what;
    KillPoint point;
    bool earlier;  // a file from an earlier run is there
  } cases[] = {
      {"after open, no earlier file", KillPoint::after_open, false},
      {"after open, earlier file", KillPoint::after_open, true},
      {"while writing, no earlier file", KillPoint::while_writing, false},
      {"while writing, earlier file", KillPoint::while_writing, true},
      {"after close, earlier file", KillPoint::after_close, true},
  };
  const std::string complete = lines_upto(40000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("out.sam");
    const std::string partial = dir.file(".out.sam.partial");
    if (c.earlier) dir.write("out.sam", "earlier run\n");
    const int status = write_and_get_killed(path, c.point);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (c.point == KillPoint::after_close) {
      EXPECT_EQ(TempDir::slurp(path), complete);
      EXPECT_FALSE(exists(partial));
      continue;
    }
    EXPECT_TRUE(exists(partial)) << "the killed run wrote no temporary file";
    if (c.earlier)
      EXPECT_EQ(TempDir::slurp(path), "earlier run\n");
    else
      EXPECT_FALSE(exists(path));

    // The next run.
    OutFile again(path);
    EXPECT_EQ(again.partial_path(), partial);
    again.write(complete);
    again.close();
    EXPECT_EQ(TempDir::slurp(path), complete);
    EXPECT_FALSE(exists(partial));
  }
}

// The earlier file stays whole under its name while the new one is written
// (through several hand-overs to the writer thread) and is replaced at
// close, keeping its permission bits; a new file gets the usual ones.
TEST(OutFilePlace, AnExistingDestinationIsKeptUntilTheRename) {
  TempDir dir;
  const std::string path = dir.write("profile.txt", "earlier\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  OutFile f(path);
  EXPECT_TRUE(f.regular());
  const std::string text = lines_upto(30000);
  f.write(text);
  f.write("last line without a line feed");
  EXPECT_EQ(TempDir::slurp(path), "earlier\n");
  EXPECT_TRUE(exists(dir.file(".profile.txt.partial")));
  f.close();
  EXPECT_EQ(TempDir::slurp(path), text + "last line without a line feed");
  EXPECT_FALSE(exists(dir.file(".profile.txt.partial")));
  EXPECT_EQ(mode_of(path), 0640u);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place";

  const mode_t mask = ::umask(022);
  ::umask(mask);
  OutFile fresh(dir.file("new.txt"));
  fresh.line("x");
  fresh.close();
  EXPECT_EQ(mode_of(dir.file("new.txt")), 0666u & ~mask);
}

// A stale temporary file is replaced; a link planted under the temporary
// name is removed, not followed.
TEST(OutFilePlace, AStaleTemporaryFileIsReplacedNotFollowed) {
  TempDir dir;
  const std::string victim = dir.write("victim", "keep me\n");
  for (bool planted_link : {false, true}) {
    SCOPED_TRACE(planted_link ? "link" : "stale file");
    const std::string partial = dir.file(".out.partial");
    std::filesystem::remove(partial);
    if (planted_link)
      std::filesystem::create_symlink(victim, partial);
    else
      dir.write(".out.partial", "stale text from a killed run, longer than the new one\n");
    OutFile f(dir.file("out"));
    f.line("new");
    f.close();
    EXPECT_EQ(dir.read("out"), "new\n");
    EXPECT_FALSE(exists(partial));
    EXPECT_EQ(dir.read("victim"), "keep me\n");
  }
}

// A link is followed to the file it names, which is replaced there (its
// temporary file beside it); the link itself stays as it was.
TEST(OutFilePlace, ASymlinkedDestinationIsReplacedAtItsTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("data"));
  std::filesystem::create_directory(dir.file("links"));
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, its text
    std::string written;    // the path given to OutFile
    std::string target;     // the file that receives the text
    bool earlier;           // the target exists before
  } cases[] = {
      {"absolute link", {{"links/a", dir.file("data/a.sam")}}, "links/a", "data/a.sam", true},
      {"relative link", {{"links/b", "../data/b.sam"}}, "links/b", "data/b.sam", true},
      {"link to a link", {{"links/c2", "../data/c.sam"}, {"links/c", "c2"}}, "links/c", "data/c.sam", true},
      {"dangling link", {{"links/d", "../data/d.sam"}}, "links/d", "data/d.sam", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.earlier) dir.write(c.target, "earlier\n");
    for (const auto& [link, text] : c.links) std::filesystem::create_symlink(text, dir.file(link));
    const std::string target = dir.file(c.target);
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    const std::string name = target.substr(target.rfind('/') + 1);
    OutFile f(dir.file(c.written));
    EXPECT_EQ(std::filesystem::weakly_canonical(f.partial_path()),
              std::filesystem::weakly_canonical(folder + "." + name + ".partial"));
    f.write(lines_upto(20000));
    EXPECT_EQ(TempDir::slurp(target), c.earlier ? "earlier\n" : "");
    f.close();
    EXPECT_EQ(TempDir::slurp(target), lines_upto(20000));
    for (const auto& [link, text] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link))) << link;
      EXPECT_EQ(std::filesystem::read_symlink(dir.file(link)).string(), text);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("links")))
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

// Where each kind of output is written: a temporary file for a regular file
// in a folder that takes one, in place for everything else.
TEST(OutFilePlace, OnlyRegularFilesGetATemporaryFile) {
  TempDir dir;
  const std::string regular = dir.write("regular.txt", "x\n");
  std::filesystem::create_directory(dir.file("folder"));
  std::filesystem::create_symlink("/dev/full", dir.file("to_full"));
  std::filesystem::create_symlink("/dev/stdout", dir.file("to_stdout"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const int fd = ::open(regular.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string proc_fd = "/proc/self/fd/" + std::to_string(fd);
  const struct {
    std::string path;
    std::string partial;  // empty: in place
  } cases[] = {
      {dir.file("new.txt"), dir.file(".new.txt.partial")},
      {regular, dir.file(".regular.txt.partial")},
      {"/dev/null", ""},
      {"/dev/full", ""},
      {"/dev/stdout", ""},  // may point at a regular file
      {proc_fd, ""},        // points at a regular file
      {dir.file("to_full"), ""},
      {dir.file("to_stdout"), ""},
      {dir.file("fifo"), ""},
      {dir.file("folder"), ""},
      {dir.file("folder/"), ""},
      {dir.file("missing/out.txt"), ""},
      {dir.file("regular.txt/out.txt"), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const textio::OutputPlace place = textio::output_place(c.path);
    EXPECT_EQ(place.partial, c.partial) << c.path;
  }
  ::close(fd);
}

// /dev/full and a FIFO are written in place: the full device fails with
// the usual message, the reader of the FIFO gets every byte, and neither
// leaves a temporary file beside the link that names it.
TEST(OutFilePlace, DevFullAndAFifoAreWrittenInPlace) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.file("full"));
  {
    OutFile f(dir.file("full"));
    EXPECT_TRUE(f.partial_path().empty());
    f.line("lost");
    testing::internal::CaptureStderr();
    EXPECT_THROW(f.close(), textio::RunAbort);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "chimforge: " + dir.file("full") + ": write failed: No space left on device\n");
  }
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = TempDir::slurp(fifo); });
  const std::string text = lines_upto(50000);  // more than a pipe holds
  {
    OutFile f(fifo);
    EXPECT_TRUE(f.partial_path().empty());
    EXPECT_FALSE(f.regular());
    f.write(text);
    f.close();
  }
  reader.join();
  EXPECT_EQ(got, text);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(exists(dir.file("full.partial")) || exists(dir.file(".full.partial")) ||
               exists(dir.file(".fifo.partial")));
}

// In a folder the user may not write to, an existing writable file is
// written in place and a new one is refused with the usual message; a file
// the user may not write is refused too, even in a folder that would take a
// new file; in a sticky folder (as /tmp is) another user's writable file,
// which could not be renamed over, is written in place. Root ignores
// permission bits, so as root a child process runs the checks as the user
// nobody.
TEST(OutFilePlace, AFolderWithoutWritePermissionIsWrittenInPlace) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir.file("ro"));
  std::filesystem::create_directory(dir.file("rw"));
  const std::string kept = dir.write("ro/out.txt", "earlier text, longer than the new one\n");
  const std::string locked = dir.write("rw/locked.txt", "locked\n");
  ASSERT_EQ(::chmod(kept.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.file("rw").c_str(), 0777), 0);
  std::filesystem::create_directory(dir.file("sticky"));
  const std::string shared = dir.write("sticky/shared.txt", "someone else's\n");
  ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  struct stat shared_before;
  ASSERT_EQ(::stat(shared.c_str(), &shared_before), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(125);
    std::string report;
    {
      OutFile f(kept);
      if (!f.partial_path().empty()) report += "a temporary file in the read-only folder; ";
      f.line("new");
      f.close();
    }
    auto refused = [&](const std::string& p) {
      std::string err;
      testing::internal::CaptureStderr();
      try {
        OutFile f(p);
        err = "created";
      } catch (const textio::RunAbort& e) {
        if (e.status != 1) err = "status " + std::to_string(e.status);
      }
      const std::string text = testing::internal::GetCapturedStderr();
      if (text != "chimforge: " + p + ": cannot create file: Permission denied\n") err += " message '" + text + "'";
      if (!err.empty()) report += p + ": " + err + "; ";
    };
    if (::geteuid() != shared_before.st_uid) {
      OutFile f(shared);
      if (!f.partial_path().empty()) report += "a temporary file for another user's file in a sticky folder; ";
      f.line("mine");
      f.close();
    }
    refused(dir.file("ro/new.txt"));
    refused(locked);
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "cannot run as nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(report, "");
  EXPECT_EQ(TempDir::slurp(kept), "new\n");
  EXPECT_EQ(TempDir::slurp(locked), "locked\n");
  EXPECT_FALSE(exists(dir.file("ro/new.txt")));
  EXPECT_FALSE(exists(dir.file("rw/.locked.txt.partial")));
  if (::geteuid() == 0) {  // the child ran as nobody: the root-owned file was written in place
    EXPECT_EQ(TempDir::slurp(shared), "mine\n");
    struct stat shared_after;
    ASSERT_EQ(::stat(shared.c_str(), &shared_after), 0);
    EXPECT_EQ(shared_after.st_ino, shared_before.st_ino);
  }
  ::chmod(dir.file("ro").c_str(), 0755);
}
