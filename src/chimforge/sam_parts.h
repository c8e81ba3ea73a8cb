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

// A part of the SAM input, of whole read pairs, and what converting it gave.
struct Chunk {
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
  // Whether the pair reader would end the pair it collects at `line` and
  // begin a new one there: the last alignment line before it, which must be
  // one seen since the part reached its size (have_prev), has an identifier
  // that is not empty, and the line's differs from it. A line with a NUL
  // byte is never a cut: its message comes before the conversion of the
  // pair it ends, an order only the reader of that pair can keep.
  bool begins_pair(std::string_view line, bool& have_prev);
  // fill() from the reader's buffer, when it hands out its lines in bulk.
  bool fill_in_bulk(Chunk& c);

  textio::LineReader& in_;
  const size_t chunk_bytes_;
  const ReadNaming naming_;
  std::string carry_;  // the line that begins the next part
  bool carried_ = false;
  std::string prev_tag_;
  std::vector<textio::LineReader::Note> notes_;
};
