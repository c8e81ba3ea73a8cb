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

  // Creates (or empties) the index `fasta_path` + ".fai" when `fasta_path`
  // is a regular file (not /dev/stdout or the like), so that a run that
  // stops before finish() leaves no index of an earlier FASTA file beside
  // the new one. A failure ends the run like any output (RunAbort{1} after
  // a message).
  void begin(const std::string& fasta_path);
  // Writes the index opened by begin(), if any, and closes it.
  void finish();

  const std::string& text() const { return text_; }

 private:
  uint64_t line_bases_;
  uint64_t offset_ = 0;  // bytes of the FASTA file so far
  std::string text_;
  textio::OutFile out_;
};
