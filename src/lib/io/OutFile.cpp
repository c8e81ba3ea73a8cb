#include "io/OutFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "par/par.h"

namespace textio {

namespace {
std::vector<OutFile*>& open_files() {
  static std::vector<OutFile*> files;
  return files;
}
void unregister(OutFile* f) {
  auto& v = open_files();
  v.erase(std::remove(v.begin(), v.end(), f), v.end());
}
}  // namespace

// Lines handed over are written, in the order handed over, by the one
// thread of `queue` while the owner fills its buffer. Up to kSlots hand-overs
// wait or are being written at a time, so that the owner waits only when
// the thread is that far behind; each slot's string comes back to the owner
// emptied, with its room kept.
struct OutFile::Writer {
  static constexpr size_t kSlots = 8;
  std::string slots[kSlots];  // whole lines handed over
  bool busy[kSlots] = {};     // handed over and not yet waited for
  size_t next = 0;            // the slot of the next hand-over
  std::atomic<int> error{0};  // errno of the first failed write; nothing is written after it
  par::WorkQueue queue;

  explicit Writer(OutFile& file)
      : queue(1, [this, &file](size_t i, unsigned) {
          if (error.load() == 0 && !file.write_lines(slots[i].data(), slots[i].size())) error.store(errno);
        }) {}
  bool started() const { return queue.size() != 0; }
  // Swaps `lines` into the next slot and has the thread write it; `lines`
  // gets that slot's earlier string, written and emptied. Returns the errno
  // of a failed write, 0 when none failed.
  int hand_over(std::string& lines) {
    const size_t i = next;
    next = (next + 1) % kSlots;
    if (busy[i]) queue.wait(i);
    busy[i] = true;
    if (const int err = error.load()) {
      busy[i] = false;
      return err;
    }
    slots[i].swap(lines);
    lines.clear();
    queue.submit(i);
    return 0;
  }
  // Hands `lines` over as hand_over() does once every earlier hand-over is
  // written, always in the first slot: the lines of write() thus take two
  // buffers, this one and the owner's, as many as they need.
  int hand_over_alone(std::string& lines) {
    wait_all();
    next = 0;
    return hand_over(lines);
  }
  // Waits until every hand-over is written.
  int wait_all() {
    for (size_t k = 0; k < kSlots; ++k) {
      const size_t i = (next + k) % kSlots;  // oldest first
      if (busy[i]) queue.wait(i);
      busy[i] = false;
    }
    return error.load();
  }
};

OutFile::OutFile() = default;
OutFile::OutFile(const std::string& path) { open(path); }

OutFile::~OutFile() {
  if (fd_ >= 0) close_noexcept();
}

int OutFile::wait_writer() noexcept {
  if (!writer_) return 0;
  return writer_->wait_all();
}

void OutFile::stop_writer() noexcept { writer_.reset(); }

namespace {

// True for /dev, /proc and any path under them.
bool under_dev_or_proc(const std::string& p) {
  for (const char* root : {"/dev", "/proc"}) {
    const size_t n = std::strlen(root);
    if (p.compare(0, n, root) == 0 && (p.size() == n || p[n] == '/')) return true;
  }
  return false;
}

// The folder part of `p`, "." when it has none.
std::string folder_of(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

// The text of the symbolic link `p`, empty when it cannot be read.
std::string read_link(const std::string& p) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(p.c_str(), &text[0], text.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    if (text.size() > PATH_MAX) return std::string();
    text.resize(text.size() * 2);
  }
}

int open_retrying(const char* path, int flags) {
  int fd;
  do fd = ::open(path, flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Creates the temporary file of `place`, replacing a stale one; gives it the
// permission bits and owner of the file it will replace. -1 when it cannot
// be created.
int create_partial(const OutputPlace& place) {
  const char* partial = place.partial.c_str();
  // A file left by a killed run is removed rather than truncated, so that a
  // link planted under the temporary name is never followed.
  ::unlink(partial);
  const int fd = open_retrying(partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::stat(place.destination.c_str(), &st) == 0) {
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only root may give a file away; anyone else's file is theirs.
    }
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  return fd;
}

}  // namespace

OutputPlace output_place(const std::string& path) {
  const OutputPlace in_place;
  // Follow the links to the file that is replaced.
  std::string target = path;
  struct stat st;
  bool exists = false;
  for (int hops = 0;; ++hops) {
    if (under_dev_or_proc(target)) return in_place;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return in_place;
      break;  // created by the run (at the end of a dangling link too)
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    const std::string link = read_link(target);
    if (link.empty() || hops == 40) return in_place;
    target = link[0] == '/' ? link : folder_of(target) + "/" + link;
  }
  if (exists && (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
    return in_place;  // the plain open reports what is wrong, as ever

  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return in_place;
  const std::string folder = folder_of(target);
  char* canonical = ::realpath(folder.c_str(), nullptr);
  if (!canonical) return in_place;
  const bool special = under_dev_or_proc(canonical);
  std::free(canonical);
  struct stat fst;
  if (special || ::stat(folder.c_str(), &fst) != 0) return in_place;
  if (exists) {
    // A file mounted on its own cannot be renamed over, nor, in a sticky
    // folder such as /tmp, another user's file.
    const uid_t me = ::geteuid();
    if (fst.st_dev != st.st_dev) return in_place;
    if ((fst.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && fst.st_uid != me) return in_place;
  }

  OutputPlace place;
  place.destination = target;
  place.partial = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + name + ".partial";
  return place;
}

void OutFile::open(const std::string& path) {
  if (fd_ >= 0) close();
  path_ = path;
  buf_.clear();
  partial_.clear();
  destination_.clear();
  int fd = -1;
  OutputPlace place = output_place(path);
  if (!place.partial.empty() && (fd = create_partial(place)) >= 0) {
    partial_ = std::move(place.partial);
    destination_ = std::move(place.destination);
  } else {
    // In place: the folder refused the temporary file, or the output is
    // no regular file.
    fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) {
    int err = errno;
    report("cannot create file", err);
    throw RunAbort{1};
  }
  fd_ = fd;
  offset_ = 0;
  struct stat st;
  regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (buf_.capacity() < kFlushAt + 4096) buf_.reserve(kFlushAt + 4096);
  open_files().push_back(this);
}

void OutFile::report(const char* what, int err) const noexcept {
  message("%s: %s: %s", path_.c_str(), what, std::strerror(err));
}

bool OutFile::write_all(const char* p, size_t n) noexcept {
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    offset_ += static_cast<uint64_t>(w);
  }
  return true;
}

size_t line_write_length(uint64_t offset, std::string_view lines) {
  const char* p = lines.data();
  const size_t n = lines.size();
  const size_t room = static_cast<size_t>(kFilePage - offset % kFilePage);  // bytes up to the next boundary
  if (n <= room) return n;
  auto last_lf = [](const char* from, size_t len) -> const char* {
    return len ? static_cast<const char*>(::memrchr(from, '\n', len)) : nullptr;
  };
  // The lines that end before the boundary, if any.
  if (const char* lf = last_lf(p, room)) return static_cast<size_t>(lf - p) + 1;
  // The first line spans the boundary: it and the lines after it up to the
  // next boundary, or the line alone when it spans that one too.
  const size_t next = std::min(n, room + static_cast<size_t>(kFilePage));
  const char* lf = last_lf(p + room, next - room);
  if (!lf) lf = static_cast<const char*>(std::memchr(p + next, '\n', n - next));
  return lf ? static_cast<size_t>(lf - p) + 1 : n;
}

bool OutFile::write_lines(const char* p, size_t n) noexcept {
  if (!partial_.empty()) return write_all(p, n);
  while (n > 0) {
    const size_t len = line_write_length(offset_, std::string_view(p, n));
    if (!write_all(p, len)) return false;
    p += len;
    n -= len;
  }
  return true;
}

void OutFile::write_failed(int err) {
  report("write failed", err);
  // Drop the file so that no later close reports it a second time.
  stop_writer();
  buf_.clear();
  (void)release(false);
  unregister(this);
  mark_run_failed();
  throw RunAbort{1};
}

bool OutFile::release(bool ok) noexcept {
  if (::close(fd_) != 0 && ok) {
    report("close failed", errno);
    ok = false;
  }
  fd_ = -1;
  if (!partial_.empty()) {
    // What was written replaces the destination even after a failure: a
    // controlled end leaves what a file written in place would hold.
    if (::rename(partial_.c_str(), destination_.c_str()) != 0) {
      const int err = errno;
      message("%s: cannot be replaced with %s: %s", path_.c_str(), partial_.c_str(), std::strerror(err));
      ::unlink(partial_.c_str());
      ok = false;
    }
    partial_.clear();
    destination_.clear();
  }
  return ok;
}

void OutFile::flush_lines() {
  if (fd_ < 0) return;
  size_t nl = buf_.rfind('\n');
  if (nl == std::string::npos) return;  // one long unfinished line: keep it
  start_writer();
  if (!regular_) {
    if (!write_lines(buf_.data(), nl + 1)) write_failed(errno);
    buf_.erase(0, nl + 1);
    return;
  }
  // The whole lines go to the writer, the unfinished tail stays.
  const std::string tail(buf_, nl + 1, std::string::npos);
  buf_.resize(nl + 1);
  if (const int err = writer_->hand_over_alone(buf_)) write_failed(err);
  if (buf_.capacity() < kFlushAt + 4096) buf_.reserve(kFlushAt + 4096);
  buf_.assign(tail);
}

void OutFile::take(std::string& lines) {
  if (lines.empty()) return;
  if (fd_ < 0 || !regular_ || lines.back() != '\n' || (!buf_.empty() && buf_.back() != '\n') ||
      lines.size() < kFlushAt / 32) {
    write(lines);
    lines.clear();
    return;
  }
  start_writer();
  if (!regular_) {
    write(lines);
    lines.clear();
    return;
  }
  // The buffered lines first, then `lines`, each without a copy.
  if (!buf_.empty()) {
    if (const int err = writer_->hand_over(buf_)) write_failed(err);
    if (buf_.capacity() < kFlushAt + 4096) buf_.reserve(kFlushAt + 4096);
  }
  if (const int err = writer_->hand_over(lines)) write_failed(err);
}

void OutFile::start_writer() {
  if (!regular_ || writer_) return;
  writer_ = std::make_unique<Writer>(*this);
  if (!writer_->started()) {
    writer_.reset();  // no thread to be had: the file is written directly
    regular_ = false;
  }
}

bool OutFile::close_noexcept() noexcept {
  if (fd_ < 0) return true;
  bool ok = true;
  const int err = wait_writer();
  stop_writer();
  if (err != 0) {
    report("write failed", err);
    ok = false;
  } else if (!buf_.empty()) {
    // The complete lines as always, then an unfinished last line, if any.
    const size_t nl = buf_.rfind('\n');
    const size_t lines = nl == std::string::npos ? 0 : nl + 1;
    if (!write_lines(buf_.data(), lines) || !write_all(buf_.data() + lines, buf_.size() - lines)) {
      report("write failed", errno);
      ok = false;
    }
  }
  buf_.clear();
  ok = release(ok);
  unregister(this);
  if (!ok) mark_run_failed();
  return ok;
}

void OutFile::close() {
  if (!close_noexcept()) throw RunAbort{1};
}

void close_open_files() noexcept {
  // Copied first, since closing unregisters.
  std::vector<OutFile*> files = open_files();
  for (auto it = files.rbegin(); it != files.rend(); ++it) (*it)->close_noexcept();
}

}  // namespace textio
