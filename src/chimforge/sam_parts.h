// The parts the SAM step cuts its input into when it converts on several
// threads: whole read pairs, of about a given size each, and what
// converting a part gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ReadNextTagAlignHandler.h"
#include "evidence.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "sam_converter.h"

// Bytes in a buffer that grows without clearing what it adds, and keeps
// its room from part to part.
class ByteBuf {
 public:
  ByteBuf() = default;
  ~ByteBuf();
  ByteBuf(const ByteBuf&) = delete;
  ByteBuf& operator=(const ByteBuf&) = delete;
  const char* data() const { return data_; }
  char* data() { return data_; }
  size_t size() const { return size_; }
  // Makes room for n more bytes after the last and returns where they go;
  // they count once commit(n) is called.
  char* room(size_t n);
  void commit(size_t n) { size_ += n; }
  void append(const char* p, size_t n);
  void resize_down(size_t n) { size_ = n < size_ ? n : size_; }
  void clear() { size_ = 0; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

// The records of a part of a BAM input as the file holds them (each after
// its block_size), which the converter that takes the part decodes and
// formats into its text.
struct BamRecords {
  ByteBuf raw;
  size_t count = 0;
  uint64_t lines = 0;  // the lines of their text
  const std::string* header = nullptr;  // the header's text, before the records (first part)
  bool active = false;                  // the part is made of these records
};

// Where the pair reader ends the pair it collects and begins the next: at a
// line whose identifier differs from the last alignment line's before it.
class PairStarts {
 public:
  explicit PairStarts(ReadNaming naming) : naming_(naming) {}
  // Whether the part may be cut before `line`: the last alignment line
  // before it, which must be one seen since the part reached its size
  // (have_prev), has an identifier that is not empty, and the line's
  // differs from it. A line with a NUL byte is never a cut: its message
  // comes before the conversion of the pair it ends, an order only the
  // reader of that pair can keep. With `may_cut` false the line is only
  // taken as the last one seen.
  bool begins_pair(std::string_view line, bool& have_prev, bool may_cut = true);
  // The same for an alignment line that begins with the read name `name`
  // and holds no NUL byte.
  bool begins_pair_named(std::string_view name, bool& have_prev, bool may_cut = true);

 private:
  const ReadNaming naming_;
  std::string prev_tag_;
};

// A part of the SAM input, of whole read pairs, and what converting it gave.
struct Chunk {
  BamRecords bam;             // a part of a BAM input, before it is formatted
  std::string text;           // its lines, each with a line feed
  uint64_t lines_before = 0;  // lines of the file before it
  textio::ReadStatus end = textio::ReadStatus::ok;  // ok: more parts follow
  int err = 0;                // errno of the read error that ends it
  std::vector<textio::LineReader::Note> notes;  // the decoder's messages among its lines
  std::string out;            // its converted lines
  textio::Diagnostics diagnostics;
  std::exception_ptr failure;  // what stopped its conversion, if anything
  ReferenceTally references;   // what its alignments' references were
  EvidenceTally evidence;      // what its fragments support

  // Empties what the last part read and converted left, for the next one.
  void clear_for_next() {
    text.clear();
    notes.clear();
    out.clear();
    diagnostics.clear();
    failure = nullptr;
    end = textio::ReadStatus::ok;
    err = 0;
  }
};

// Cuts the input into parts that begin where a read pair begins.
class ChunkCutter {
 public:
  // A decoder's messages (a damaged gzip member, a BAM record that cannot
  // be read) are kept with the part whose lines they stand among, so that
  // they are printed where a reader on one thread prints them.
  ChunkCutter(textio::LineReader& in, size_t chunk_bytes, ReadNaming naming);
  ~ChunkCutter();
  ChunkCutter(const ChunkCutter&) = delete;
  ChunkCutter& operator=(const ChunkCutter&) = delete;

  // Fills `c` with the next part; false when it is the last.
  bool fill(Chunk& c);

 private:
  bool begins_pair(std::string_view line, bool& have_prev) { return starts_.begins_pair(line, have_prev); }
  // fill() from the reader's buffer, when it hands out its lines in bulk.
  bool fill_in_bulk(Chunk& c);

  textio::LineReader& in_;
  const size_t chunk_bytes_;
  PairStarts starts_;
  std::string carry_;  // the line that begins the next part
  bool carried_ = false;
  std::vector<textio::LineReader::Note> notes_;
};
