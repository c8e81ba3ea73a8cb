// The SAM step's parts of a BAM input decompressed on htslib's threads: the
// reading thread reads the records and cuts them into parts of whole read
// pairs, and each converter formats its part's records into the SAM text a
// reader of the input gets, which it then converts as any part of SAM text.
// Every output, standard output and standard error stay those of reading
// the input's SAM text line by line on one thread.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReadNextTagAlignHandler.h"
#include "io/Progress.h"
#include "sam_parts.h"

struct htsFile;
struct sam_hdr_t;

// Reads the records of a BAM input and cuts them into parts: the
// decompressed bytes a block at a time, each record looked at in place and
// decoded on this thread only when its text is not one plain line or
// htslib reads it by rules of its own.
class BamCutter {
 public:
  // Takes over `fp`, open on the input `path` after its header, and the
  // header `hdr`. Parts are cut where a read pair begins once their
  // records hold about chunk_bytes of SAM text.
  BamCutter(htsFile* fp, sam_hdr_t* hdr, std::string path, size_t chunk_bytes);
  ~BamCutter();
  BamCutter(const BamCutter&) = delete;
  BamCutter& operator=(const BamCutter&) = delete;

  // The naming that ReadNextTagAlignHandler::decide_naming gives from the
  // first lines of the input's SAM text, and the reads apart among them.
  // Call once, before the first fill().
  ReadNaming decide_naming(size_t* reads_apart);
  // Fills `c` with the records of the next part; false when it is the last
  // (c.end then tells how the input ends).
  bool fill(Chunk& c);

  // Shows the lines read on standard error, under `label`, on a terminal.
  void show_progress_on_terminal(const std::string& label);

  const sam_hdr_t* header() const { return hdr_; }
  // Bytes of records read so far (in the BAM), and a bound on the longest
  // line of SAM text among the header and the records read.
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t longest_line_bound() const {
    return std::max<uint64_t>(longest_header_line_, 5 * uint64_t{largest_} + 2 * longest_name_ + 64);
  }
  // What the bytes at a place of the input hold.
  struct Look;
  // True when a record could not be read.
  bool failed() const { return failed_; }
  // What was written on standard error while the input was read (htslib's
  // messages, and the one on a record that cannot be read); empty when
  // nothing was.
  const std::string& messages() const { return messages_; }

 private:
  // Appends to `buf` the bytes of the input's current block not yet taken,
  // or else those of the next block: the bytes a record needs are read as
  // htslib's record reader reads them, so that a damaged block stops the
  // input at the same record. False at the end of the input or on an error.
  bool more(ByteBuf& buf);
  // Looks at the record at buf[at], at `stream_at` in the input's records,
  // and decodes it into rec_ when htslib reads it by rules of its own.
  // False when it cannot be read (then reported) or the input has ended;
  // `need` set when more bytes must be read first.
  bool take(ByteBuf& buf, size_t at, uint64_t stream_at, Look& look, bool& need);
  // Counts the record at `stream_at`, of `size` bytes as decoded, unless
  // it was counted before (read ahead by the naming probe, or carried over
  // to the part after a cut).
  void count(uint64_t stream_at, const Look& look, size_t size);
  // Whether a record's SAM text is one plain line whose read name (set in
  // `name`) the pair cut can take as it stands: of a decoded record, and of
  // a plain record's bytes in the input.
  bool plain(const bam1_t* b, std::string_view& name) const;
  bool plain_raw(const char* rec, const Look& look, std::string_view& name) const;
  // Both, from the record's read name, qualities and auxiliary fields.
  bool plain_parts(std::string_view qname, const uint8_t* qual, size_t l_qseq, const uint8_t* aux,
                   const uint8_t* end, std::string_view& name) const;
  bool format(const bam1_t* b);
  void record_failure(uint64_t stream_at);
  void start_capture();
  void end_capture();

  htsFile* fp_;
  sam_hdr_t* hdr_;
  const int n_targets_;  // the header's references
  const std::string path_;
  const size_t chunk_bytes_;
  std::string header_text_;
  uint64_t header_lines_ = 0;
  size_t longest_header_line_ = 0;
  size_t longest_name_ = 0;  // of the references
  std::unique_ptr<PairStarts> starts_;
  bool names_plain_ = true;  // no reference name holds a line feed
  bool first_ = true;
  bool ended_ = false;       // the input has no more bytes
  bool read_error_ = false;  // a block could not be read
  bool failed_ = false;
  ByteBuf carry_;              // bytes read beyond the last part, from a record's start
  uint64_t carry_at_ = 0;      // their offset in the input's records
  uint64_t counted_to_ = 0;    // records before this offset are counted
  uint64_t fail_at_ = UINT64_MAX;  // the offset of the record reported as unreadable
  uint64_t records_ = 0;       // records counted
  uint64_t lines_ = 0;         // lines of the SAM text handed out in parts
  uint64_t bytes_read_ = 0;
  size_t largest_ = 0;
  bam1_t* rec_ = nullptr;      // a record decoded on this thread (made by the constructor)
  std::string text_;           // a record's formatted text
  std::string messages_;
  std::unique_ptr<textio::Progress> progress_;
  int capture_fd_ = -1;
  int saved_fd_ = -1;
  textio::Diagnostics* captured_ = nullptr;
};

// Formats the records of c.bam into c.text (the header's text first when
// the part has it), each as htslib reads and sam_format1 writes it, with a
// line feed.
void format_bam_part(const sam_hdr_t* hdr, Chunk& c);

// Decodes the record that begins at `rec` (its block_size first), of which
// `avail` bytes are at hand, into `b` as htslib's sam_read1 reads it from a
// BAM with `n_targets` references: its result (below -1 when the record
// cannot be read; htslib's own messages on it printed as it prints them).
int decode_bam_record(const char* rec, size_t avail, int n_targets, bam1_t* b);

// Where a LineReader with blocks of `block` bytes reads the input's SAM text
// from its source: the block read when no whole line is left begins after
// the last byte read and is the buffer's size less the line begun, the
// buffer growing to that line plus a block. A message written while a
// block is read is printed before the line after the lines handed out
// then; this follows the parts' texts, in order, to tell that place for a
// message written at a given point of the text.
class TextBlocks {
 public:
  explicit TextBlocks(size_t block) : block_(block) {}
  // Takes the text of the next part, `part`, of `lines` lines with
  // `lines_before` lines before it.
  void add(const std::string& text, uint64_t lines_before, uint64_t lines, size_t part);
  // The read that reaches text offset `at` (where a record that cannot be
  // read would begin), after every part was added: the part being filled
  // when that read is made, and the lines handed out then. `text_of` gives
  // a part's text; false when no read reaches `at`.
  bool place(uint64_t at, const std::function<const std::string&(size_t)>& text_of, size_t& part,
             uint64_t& lines_before) const;
  // Drops the reads that begin before part `part`.
  void forget_before(size_t part);
  uint64_t text_bytes() const { return offset_; }

 private:
  struct Read {
    uint64_t start, size;
    size_t part;     // the part being filled when it is made
    size_t line_at;  // where in its part's text the line begun starts (0: the part's start)
    uint64_t lines_before;  // lines before that part
  };
  const size_t block_;
  uint64_t buffer_ = 0;     // the buffer's size
  uint64_t next_read_ = 0;  // text offset of the next read
  uint64_t offset_ = 0;     // text offset of the next part
  uint64_t lines_ = 0;      // lines of the parts added
  size_t parts_ = 0;
  std::deque<Read> reads_;
};
