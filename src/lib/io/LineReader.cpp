#include "io/LineReader.h"

#include "io/OutFile.h"
#include "par/par.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textio {

// The next block is read into `buf` after kRoom bytes, where the unread
// tail of the current block (the start of a line) is put before the two
// buffers change places.
struct LineReader::Ahead {
  static constexpr size_t kRoom = size_t{1} << 16;
  std::vector<char> buf;
  ssize_t got = 0;  // what read() returned
  int err = 0;      // its errno when it failed
  par::BackgroundJob job;

  Ahead(int fd, size_t block)
      : job([this, fd, block] {
          if (buf.size() < kRoom + block) buf.resize(kRoom + block);
          ssize_t n;
          do n = ::read(fd, buf.data() + kRoom, block);
          while (n < 0 && errno == EINTR);
          err = n < 0 ? errno : 0;
          got = n;
        }) {}
};

LineReader::LineReader() = default;
LineReader::LineReader(size_t block_size) : block_(block_size ? block_size : 1) {}
LineReader::~LineReader() { close(); }

void LineReader::read_ahead() {
  if (fd_ < 0 || source_ || !own_fd_ || ahead_) return;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
  ahead_ = std::make_unique<Ahead>(fd_, block_);
  if (!ahead_->job.started()) {
    ahead_.reset();  // no thread to be had: the blocks are read when needed
    return;
  }
  // Both buffers get their full size here, so that neither thread allocates
  // while the file is read (the buffers change places at every block).
  if (buf_.size() < Ahead::kRoom + block_) buf_.resize(Ahead::kRoom + block_);
  ahead_->buf.resize(Ahead::kRoom + block_);
  ahead_->job.start();  // the first block
}

void LineReader::stop_ahead() { ahead_.reset(); }

bool LineReader::fill_ahead() {
  Ahead& a = *ahead_;
  a.job.wait();
  const ssize_t n = a.got;
  if (n < 0) errno_ = a.err;
  if (n == 0) {
    eof_ = true;
    if (progress_) progress_->finish();
    return false;
  }
  if (n < 0) {
    failed_ = true;
    return false;
  }
  const size_t got = static_cast<size_t>(n);
  const size_t tail = end_ - begin_;
  if (tail <= Ahead::kRoom) {
    // The tail goes in front of the new block, and the buffers change places.
    const size_t at = Ahead::kRoom - tail;
    if (tail) std::memcpy(a.buf.data() + at, buf_.data() + begin_, tail);
    buf_.swap(a.buf);
    begin_ = at;
    end_ = Ahead::kRoom + got;
  } else {
    // A line longer than the room: the block is added to the current buffer.
    std::memmove(buf_.data(), buf_.data() + begin_, tail);
    begin_ = 0;
    end_ = tail;
    if (buf_.size() < end_ + got) buf_.resize(end_ + got);
    std::memcpy(buf_.data() + end_, a.buf.data() + Ahead::kRoom, got);
    end_ += got;
  }
  a.job.start();
  if (progress_) progress_->update(line_no_);
  return true;
}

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

void LineReader::attach_text(std::string_view text, uint64_t lines_before, ReadStatus end, int err,
                             const std::string& name, const std::vector<Note>* notes) {
  close();
  path_ = name;
  notes_ = notes;
  next_note_ = 0;
  text_ = text.data();
  text_end_ = text.data() + text.size();
  if (!text_) text_ = text_end_ = "";
  text_status_ = end == ReadStatus::error ? ReadStatus::error : ReadStatus::eof;
  errno_ = end == ReadStatus::error ? err : 0;
  line_no_ = lines_before;
}

void LineReader::print_notes(bool at_end) {
  if (!notes_) return;
  while (next_note_ < notes_->size() && (at_end || (*notes_)[next_note_].lines_before <= line_no_))
    print_err((*notes_)[next_note_++].text);
}

ReadStatus LineReader::next_text(std::string_view& line) {
  print_notes(text_ == text_end_);
  if (text_ == text_end_) {
    if (text_status_ == ReadStatus::error) failed_ = true;
    return text_status_;
  }
  const void* nl = std::memchr(text_, '\n', static_cast<size_t>(text_end_ - text_));
  const char* stop = nl ? static_cast<const char*>(nl) : text_end_;
  line = std::string_view(text_, static_cast<size_t>(stop - text_));
  text_ = nl ? stop + 1 : stop;
  ++line_no_;
  return ReadStatus::ok;
}

void LineReader::show_progress_on_terminal(const std::string& label) {
  if (Progress::stderr_is_terminal()) progress_ = std::make_unique<Progress>(label);
}

void LineReader::close() {
  stop_ahead();
  if (keep_fd_ >= 0) ::close(keep_fd_);
  keep_fd_ = -1;
  progress_.reset();
  source_.reset();
  if (fd_ >= 0 && own_fd_) ::close(fd_);
  fd_ = -1;
  own_fd_ = false;
  eof_ = failed_ = false;
  begin_ = end_ = 0;
  line_no_ = 0;
  text_ = text_end_ = nullptr;
  notes_ = nullptr;
  next_note_ = 0;
  std::string().swap(peeked_);
  peeked_at_ = 0;
  peeking_ = false;
  peek_notes_.clear();
  next_peek_note_ = 0;
}

bool LineReader::fill() {
  if (eof_ || failed_ || fd_ < 0) return false;
  if (ahead_) return fill_ahead();
  // Move the unread tail to the front, then make room for one block.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buf_.size() < end_ + block_) buf_.resize(end_ + block_);
  for (;;) {
    ssize_t n = read_source(buf_.data() + end_, buf_.size() - end_);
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

ssize_t LineReader::read_source(char* dst, size_t n) {
  if (!source_) return ::read(fd_, dst, n);
  if (!keep_) return source_->read(dst, n);
  // Descriptor 2 goes to a file of ours while the source decodes.
  if (keep_fd_ < 0) keep_fd_ = ::memfd_create("decoder-messages", MFD_CLOEXEC);
  const int saved = keep_fd_ < 0 ? -1 : ::dup(2);
  if (saved < 0 || ::dup2(keep_fd_, 2) < 0) {
    if (saved >= 0) ::close(saved);
    return source_->read(dst, n);
  }
  // Messages of this program go the same way, in their order among the
  // library's, also on a thread that captures its diagnostics.
  Diagnostics* const captured = captured_diagnostics();
  capture_diagnostics(nullptr);
  const ssize_t got = source_->read(dst, n);
  const int read_errno = errno;
  capture_diagnostics(captured);
  std::fflush(stderr);
  (void)::dup2(saved, 2);
  ::close(saved);
  const off_t len = ::lseek(keep_fd_, 0, SEEK_CUR);
  if (len > 0) {
    std::string text(static_cast<size_t>(len), '\0');
    const ssize_t r = ::pread(keep_fd_, &text[0], text.size(), 0);
    text.resize(r > 0 ? static_cast<size_t>(r) : 0);
    if (!text.empty()) keep_->push_back(Note{line_no_, std::move(text)});
    (void)::ftruncate(keep_fd_, 0);
    (void)::lseek(keep_fd_, 0, SEEK_SET);
  }
  errno = read_errno;
  return got;
}

long LineReader::read_bytes(char* dst, size_t n) {
  if (eof_ || failed_ || fd_ < 0 || n == 0) return failed_ ? -1 : 0;
  for (;;) {
    const ssize_t got = source_ ? source_->read(dst, n) : ::read(fd_, dst, n);
    if (got > 0) return static_cast<long>(got);
    if (got == 0) {
      eof_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    errno_ = errno;
    failed_ = true;
    return -1;
  }
}

void LineReader::peek(const std::function<bool(std::string_view)>& want) {
  if (text_ || fd_ < 0 || line_no_ != 0 || !peeked_.empty()) return;
  std::vector<Note>* const keep = keep_;
  keep_ = &peek_notes_;
  std::string_view line;
  while (next(line) == ReadStatus::ok) {
    peeked_.append(line.data(), line.size());
    peeked_ += '\n';
    if (!want(line)) break;
  }
  keep_ = keep;
  // A last line without a line feed is handed out whole again; the file's
  // own end (or error) follows the kept lines.
  line_no_ = 0;
  peeked_at_ = 0;
  next_peek_note_ = 0;
  peeking_ = !peeked_.empty() || !peek_notes_.empty();
}

void LineReader::release_peek_notes(bool at_end) {
  while (next_peek_note_ < peek_notes_.size() && (at_end || peek_notes_[next_peek_note_].lines_before <= line_no_)) {
    Note& note = peek_notes_[next_peek_note_++];
    if (keep_)
      keep_->push_back(std::move(note));
    else
      print_err(note.text);
  }
}

ReadStatus LineReader::next_peeked(std::string_view& line) {
  if (peeked_at_ == peeked_.size()) {
    // The kept lines are done: the notes written after the last of them
    // stand before whatever the file gives next.
    release_peek_notes(true);
    std::string().swap(peeked_);
    std::vector<Note>().swap(peek_notes_);
    peeked_at_ = 0;
    peeking_ = false;
    return next(line);
  }
  release_peek_notes(false);
  const size_t nl = peeked_.find('\n', peeked_at_);
  line = std::string_view(peeked_.data() + peeked_at_, nl - peeked_at_);
  peeked_at_ = nl + 1;
  ++line_no_;
  return ReadStatus::ok;
}

ReadStatus LineReader::buffered_lines(std::string_view& lines) {
  size_t scanned = begin_;  // bytes from begin_ to here hold no line feed
  for (;;) {
    const char* base = buf_.data();
    if (end_ > scanned) {
      if (const void* nl = ::memrchr(base + scanned, '\n', end_ - scanned)) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - base);
        lines = std::string_view(base + begin_, at + 1 - begin_);
        return ReadStatus::ok;
      }
    }
    const size_t done = end_ - begin_;  // fill() may move the unread bytes
    if (!fill()) break;
    scanned = begin_ + done;
  }
  if (failed_) return ReadStatus::error;
  if (end_ > begin_) {  // last line without a line feed
    lines = std::string_view(buf_.data() + begin_, end_ - begin_);
    return ReadStatus::ok;
  }
  return ReadStatus::eof;
}

ReadStatus LineReader::next(std::string_view& line) {
  if (peeking_) return next_peeked(line);
  if (text_) return next_text(line);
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
    size_t done = end_ - begin_;  // fill() may move the unread bytes
    if (!fill()) break;
    scanned = begin_ + done;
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
