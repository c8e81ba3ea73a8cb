// LineReader: reads a file in large blocks and hands out one line at a time.
//
// A line is everything up to the next line feed, without the line feed; a
// carriage return before it stays in the line. A last line without a line
// feed is delivered too. Lines of any length work. A delivered view stays
// valid until the next call of next().
//
// A plain regular file is read with read(2) in blocks. Any other input
// (gzip or bgzip data, a pipe, and for InputKind::alignments BAM or CRAM)
// is read through the InputSource that its first bytes call for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "io/InputSource.h"
#include "io/Progress.h"

namespace textio {

enum class ReadStatus { ok, eof, error };

class LineReader {
 public:
  LineReader();
  explicit LineReader(size_t block_size);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path` for reading. False when it cannot be opened or is a
  // directory (errno_value() then tells why), or when its content is one
  // that `kind` does not take (reported on standard error; errno_value() is
  // EINVAL).
  [[nodiscard]] bool open(const std::string& path, InputKind kind = InputKind::text);
  // Reads from an already open descriptor (not closed by the reader), as
  // plain text.
  void attach(int fd, std::string name);
  // Text for standard error that belongs before a given line of a file:
  // before the line after its first `lines_before` lines, or before its end.
  struct Note {
    uint64_t lines_before;
    std::string text;
  };

  // Hands out the lines of `text` as the lines of `name` that follow its
  // line `lines_before`, and then `end`: eof, or error with errno `err`.
  // Each of `notes` (in order; may be null) is printed with print_err()
  // when the line it stands before, or the end, is asked for. The text and
  // the notes must stay in place until the reader is closed or attached
  // anew.
  void attach_text(std::string_view text, uint64_t lines_before, ReadStatus end, int err, const std::string& name,
                   const std::vector<Note>* notes = nullptr);

  // While `notes` is set, whatever is written on standard error (descriptor
  // 2, by this program or a library) while a block of decoded input (gzip,
  // BAM, CRAM) is read is kept there instead, as a note before the line
  // being asked for. A reader that runs ahead of the lines' processing
  // thus lets the decoder's messages be printed in their place. No other
  // thread may write on descriptor 2 meanwhile.
  void keep_decoder_messages(std::vector<Note>* notes) { keep_ = notes; }
  void close();
  bool is_open() const { return fd_ >= 0 || text_; }

  // ok: `line` holds the next line; eof: no line is left; error: a read
  // failed (errno_value() tells why) and no further line is delivered.
  [[nodiscard]] ReadStatus next(std::string_view& line);

  // For a caller that takes the input whole instead of line by line (not
  // to be mixed with next()): reads up to `n` bytes of it, decoded as the
  // lines would be, into `dst`. Returns the number read, 0 at the end, or
  // -1 after a read error (errno_value() tells why).
  long read_bytes(char* dst, size_t n);

  // For a caller that takes many lines at once (not to be mixed with
  // next() between a call and its consume()): when the lines are read from
  // the reader's own buffer (a plain file, no lines peeked and not handed
  // out yet, not attached text), sets `lines` to the whole lines buffered
  // from the next one on, reading a block when none is, and returns ok;
  // the last line of the file may lack its line feed. eof or error as
  // next() gives them. The view stays valid until the next call.
  [[nodiscard]] ReadStatus buffered_lines(std::string_view& lines);
  // Whether buffered_lines() can be used now.
  bool lines_in_bulk() const { return !peeking_ && !text_ && !source_ && fd_ >= 0; }
  // Takes the first `bytes` of the view buffered_lines() gave, which hold
  // `lines` lines, as handed out.
  void consume(size_t bytes, uint64_t lines) {
    begin_ += bytes;
    line_no_ += lines;
  }

  // Reads lines ahead while `want(line)` returns true and lines are left,
  // and keeps them: next() hands them out again, in order and with their
  // line numbers, before it reads on, and a read error or the end met while
  // peeking comes after them. A decoder's messages written meanwhile are
  // printed (or kept, see keep_decoder_messages) before the line they stand
  // before, as without the peek. For a file opened with open() or attach(),
  // before its first line is asked for; otherwise it does nothing.
  void peek(const std::function<bool(std::string_view)>& want);

  // Number of the line last delivered, counting from 1.
  uint64_t line_number() const { return line_no_; }
  const std::string& path() const { return path_; }
  int errno_value() const { return errno_; }
  // The decoded format ("gzip", "BAM", ...), or nullptr for plain text
  // read directly.
  const char* decoded_format() const { return source_ ? source_->format() : nullptr; }

  // For a BAM input decompressed on htslib's threads (InputKind::alignments)
  // of which nothing has been read: hands over its open file and header
  // (InputSource::release_bam); the reader then gives no line.
  bool release_bam(htsFile*& fp, sam_hdr_t*& hdr) {
    return source_ && line_no_ == 0 && !peeking_ && begin_ == end_ && !eof_ && !failed_ &&
           source_->release_bam(fp, hdr);
  }

  // Shows the number of lines read on standard error, under `label`, while
  // the file is read, when standard error is a terminal.
  void show_progress_on_terminal(const std::string& label);

  // For a plain regular file opened with open(): a thread of the reader's
  // own reads the next block while the lines of the current one are handed
  // out, so that the kernel's copy overlaps their processing. Lines,
  // statuses and errors stay as they are without it. Call after open().
  void read_ahead();

 private:
  struct Ahead;  // the read-ahead thread and its buffer
  bool fill();   // reads one more block; false on end of file or error
  bool fill_ahead();
  void stop_ahead();

  int fd_ = -1;
  bool own_fd_ = false;
  bool eof_ = false;
  bool failed_ = false;
  int errno_ = 0;
  size_t block_ = size_t{1} << 20;
  std::vector<char> buf_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
  uint64_t line_no_ = 0;
  std::string path_;
  std::unique_ptr<InputSource> source_;  // set when the input is decoded
  std::unique_ptr<Progress> progress_;
  std::unique_ptr<Ahead> ahead_;
  // attach_text(): the lines not yet handed out, and how the text ends.
  const char* text_ = nullptr;
  const char* text_end_ = nullptr;
  ReadStatus text_status_ = ReadStatus::eof;
  const std::vector<Note>* notes_ = nullptr;
  size_t next_note_ = 0;
  ReadStatus next_text(std::string_view& line);
  // peek(): the lines read ahead, where the next one begins, and the
  // decoder messages among them.
  std::string peeked_;
  size_t peeked_at_ = 0;
  bool peeking_ = false;
  std::vector<Note> peek_notes_;
  size_t next_peek_note_ = 0;
  ReadStatus next_peeked(std::string_view& line);
  void release_peek_notes(bool at_end);
  void print_notes(bool at_end);
  // keep_decoder_messages(): where they go, and the file that takes
  // descriptor 2's place meanwhile.
  std::vector<Note>* keep_ = nullptr;
  int keep_fd_ = -1;
  ssize_t read_source(char* dst, size_t n);
};

}  // namespace textio
