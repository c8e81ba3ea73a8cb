#include "io/LineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textio {

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path, InputKind kind) {
  close();
  path_ = path;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    errno_ = errno;
    return false;
  }
  struct stat st;
  const bool have_stat = ::fstat(fd, &st) == 0;
  if (have_stat && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno_ = EISDIR;
    return false;
  }
  if (open_input_source(fd, have_stat && S_ISREG(st.st_mode), path, kind, source_) == Detected::refused) {
    ::close(fd);
    errno_ = EINVAL;
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  fd_ = fd;
  own_fd_ = true;
  return true;
}

void LineReader::attach(int fd, std::string name) {
  close();
  fd_ = fd;
  own_fd_ = false;
  path_ = std::move(name);
}

void LineReader::show_progress_on_terminal(const std::string& label) {
  if (Progress::stderr_is_terminal()) progress_ = std::make_unique<Progress>(label);
}

void LineReader::close() {
  progress_.reset();
  source_.reset();
  if (fd_ >= 0 && own_fd_) ::close(fd_);
  fd_ = -1;
  own_fd_ = false;
  eof_ = failed_ = false;
  begin_ = end_ = 0;
  line_no_ = 0;
}

bool LineReader::fill() {
  if (eof_ || failed_ || fd_ < 0) return false;
  // Move the unread tail to the front, then make room for one block.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buf_.size() < end_ + block_) buf_.resize(end_ + block_);
  for (;;) {
    ssize_t n = source_ ? source_->read(buf_.data() + end_, buf_.size() - end_)
                        : ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      if (progress_) progress_->update(line_no_);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      if (progress_) progress_->finish();
      return false;
    }
    if (errno == EINTR) continue;
    errno_ = errno;
    failed_ = true;
    return false;
  }
}

ReadStatus LineReader::next(std::string_view& line) {
  size_t scanned = begin_;  // bytes from begin_ to here hold no line feed
  for (;;) {
    const char* base = buf_.data();
    if (end_ > scanned) {
      const void* nl = std::memchr(base + scanned, '\n', end_ - scanned);
      if (nl) {
        size_t at = static_cast<size_t>(static_cast<const char*>(nl) - base);
        line = std::string_view(base + begin_, at - begin_);
        begin_ = at + 1;
        ++line_no_;
        return ReadStatus::ok;
      }
    }
    size_t done = end_ - begin_;  // fill() moves the unread bytes to the front
    if (!fill()) break;
    scanned = done;
  }
  if (failed_) return ReadStatus::error;
  if (end_ > begin_) {  // last line without a line feed
    line = std::string_view(buf_.data() + begin_, end_ - begin_);
    begin_ = end_;
    ++line_no_;
    return ReadStatus::ok;
  }
  return ReadStatus::eof;
}

}  // namespace textio
