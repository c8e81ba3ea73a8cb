// OutFile: the one writer of every output file.
//
// A regular output file is written under a temporary name in its own
// folder, "." NAME ".partial", and renamed to NAME when it is closed, by
// close() or by terminate_run() on any controlled end of the run (also
// after a failed write, so that such an end leaves what was written). A
// killed or crashed run therefore leaves NAME as it was before the run,
// absent or an earlier complete file, and never part of a file; the next
// run replaces the temporary file it left. The name carries no process
// number, so that a stale one is always replaced and never piles up. A
// symbolic link is followed: the file it points to is replaced, the link
// stays. A file that replaces an existing one takes over its permission
// bits (and, for root, its owner), as a truncated file keeps them.
//
// Written in place, created or truncated under its own name as any plain
// open does: an output that is not a regular file (a pipe, a terminal,
// /dev/full), any path under /dev or /proc (/dev/stdout may point at a
// regular file), an existing file the run may not write, and an output
// whose folder refuses the temporary file (no write permission). In place,
// the file ends with a complete line after every write: the kernel stops a
// write that a kill interrupts at a page boundary of the file, so the lines
// go out in writes cut to the pages (line_write_length), and a kill can cut
// only the one line that spans a boundary. A temporary file needs no such
// care and is written in large blocks.
//
// write() appends to a buffer and hands the OS whole lines once the buffer
// passes a threshold; close() writes the rest and checks the close. Any
// failure prints a message naming the path on standard error and throws
// RunAbort{1}.
//
// On a regular file the lines are written by a thread of the file's own, so
// that formatting the next lines and the kernel's work on the last ones
// overlap; write() waits for it only when it hands it the next lines. A
// failed write is then reported, and thrown, at that next hand-over or at
// close(), at most one buffer (kFlushAt bytes) later. take() hands whole
// strings over without a copy, and waits only when the thread is several
// strings behind; its failures come at most that many hand-overs later.
// Any other file (a pipe, a terminal, /dev/full) is written directly.
//
// Every open OutFile is registered, so that terminate_run() can flush and
// close whatever is still open on any way out of the program.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/diag.h"

namespace textio {

class OutFile {
 public:
  OutFile();
  explicit OutFile(const std::string& path);
  // Closes a file that is still open; a failure is reported on standard
  // error and makes the run end with status 1 (see run_failed()).
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Opens `path` for writing: creates its temporary file, or creates or
  // truncates it in place (see above); throws RunAbort{1} after a message
  // naming `path` on failure.
  void open(const std::string& path);
  // Writes whatever is buffered, closes and checks; throws RunAbort{1} after
  // a message on failure. Does nothing on a file that is not open.
  void close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // True when the open output is a regular file (under its temporary name
  // or in place).
  bool regular() const { return regular_; }
  // The temporary file being written, renamed to the destination at close;
  // empty when the output is written in place.
  const std::string& partial_path() const { return partial_; }

  void write(std::string_view s) {
    buf_.append(s.data(), s.size());
    if (buf_.size() >= kFlushAt) flush_lines();
  }
  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kFlushAt) flush_lines();
  }
  // Appends `s` and a line feed.
  void line(std::string_view s) {
    buf_.append(s.data(), s.size());
    put('\n');
  }
  // Appends what `fill(std::string&)` appends to the string it is given,
  // and a line feed: a line formatted straight into the buffer.
  template <class Fill>
  void line_with(Fill&& fill) {
    fill(buf_);
    put('\n');
  }
  // Writes `lines` as write() does, and leaves it empty. Whole lines of
  // some size, after whole lines, are handed to the writer thread of a
  // regular file without a copy: `lines` then takes the place of a string
  // the thread has written, with the room that one had.
  void take(std::string& lines);
  void write_u64(uint64_t v) { write_int(v); }
  void write_i64(int64_t v) { write_int(v); }
  template <class T>
  void write_int(T v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, static_cast<size_t>(r.ptr - tmp));
  }

  // Closes without throwing; returns false after reporting a failure.
  bool close_noexcept() noexcept;

  static constexpr size_t kFlushAt = size_t{1} << 20;

 private:
  struct Writer;  // the writer thread of a regular file
  void flush_lines();                         // writes up to the last line feed
  void start_writer();                        // on a regular file, once
  [[noreturn]] void write_failed(int err);    // reports, drops the file, throws
  // Waits until the writer thread has written what it was handed; returns
  // the errno of a failed write, 0 when none failed.
  int wait_writer() noexcept;
  void stop_writer() noexcept;
  // Writes `n` bytes that end with a line feed: at once to a temporary
  // file, split at page boundaries in place.
  bool write_lines(const char* p, size_t n) noexcept;
  // Closes the descriptor and moves a temporary file into place; returns
  // `ok`, or false after reporting a failure (a failed close only when `ok`).
  bool release(bool ok) noexcept;
  bool write_all(const char* p, size_t n) noexcept;
  void report(const char* what, int err) const noexcept;

  int fd_ = -1;
  uint64_t offset_ = 0;  // bytes written since open()
  std::string path_;
  std::string partial_;      // the temporary file, empty in place
  std::string destination_;  // what partial_ replaces: path_ with its links followed
  std::string buf_;
  bool regular_ = false;  // a regular file: written by the writer thread
  std::unique_ptr<Writer> writer_;  // started at the first hand-over
};

// Where an output on `path` is written: `destination` is the file that the
// temporary file `partial` replaces (path with its symbolic links
// followed); both are empty when the output must be written in place.
struct OutputPlace {
  std::string destination;
  std::string partial;
};
OutputPlace output_place(const std::string& path);

// A write that a kill cuts short stops at a page boundary of the file.
inline constexpr uint64_t kFilePage = 4096;

// Length of the next write of `lines` (whole lines, ending with a line feed)
// at file offset `offset`: the lines that end before the next page boundary;
// or, when the first line spans that boundary, that line and the lines that
// end before the boundary after it (the line alone when it spans that one
// too). So a write crosses a boundary only inside its first line, a kill cuts
// at most that line, and only while its first part is copied; in a stream of
// short lines there is about one write per page.
size_t line_write_length(uint64_t offset, std::string_view lines);

// Closes every open OutFile, the last opened first, as close_noexcept()
// does: on the way out of the run (terminate_run).
void close_open_files() noexcept;

}  // namespace textio
