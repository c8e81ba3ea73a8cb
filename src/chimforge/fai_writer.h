// FastaIndexWriter: the FASTA index (PATH.fai) of a FASTA file being
// written, in the layout samtools faidx writes, so that tools and genome
// browsers open the file at once: per sequence a line
// NAME<TAB>LENGTH<TAB>OFFSET<TAB>LINEBASES<TAB>LINEWIDTH, OFFSET being the
// byte offset of its first base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/OutFile.h"

class FastaIndexWriter {
 public:
  // Records are written with `line_bases` bases a line.
  explicit FastaIndexWriter(uint64_t line_bases = 50) : line_bases_(line_bases) {}

  // The next record of the FASTA file: a header line ">" NAME and `length`
  // bases in lines of line_bases (the last line shorter).
  void add(std::string_view name, uint64_t length);

  // Opens the index `fasta_path` + ".fai" when `fasta_path` is a regular
  // file (not /dev/stdout or the like). A failure ends the run like any
  // output (RunAbort{1} after a message).
  void begin(const std::string& fasta_path);
  // The same for the FASTA file that `fasta` is writing.
  void begin(const textio::OutFile& fasta);
  // Writes the index opened by begin(), if any, and closes it.
  void finish();
  // Closes `fasta`, then finish(). An earlier index is removed just before
  // the new FASTA file takes its place: no moment shows a FASTA file beside
  // the index of another one.
  void finish(textio::OutFile& fasta);

  const std::string& text() const { return text_; }

 private:
  uint64_t line_bases_;
  uint64_t offset_ = 0;  // bytes of the FASTA file so far
  std::string text_;
  textio::OutFile out_;
};
