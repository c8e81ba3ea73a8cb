// Fasta: the fusion gene sequences, read whole into memory and written out
// under the names the bundle uses.
#pragma once

#include <string>
#include <vector>

namespace chimview {

struct Sequence {
  std::string name;   // the header line's first word, without '>'
  std::string bases;  // every base of the record, line feeds and blanks removed
};

// Reads a FASTA file (plain or gzip compressed). False after a message on
// standard error when it cannot be opened or read, or holds no record.
[[nodiscard]] bool read_fasta(const std::string& path, std::vector<Sequence>& out);

// Writes `seqs` as FASTA, 60 bases a line, the i-th under `names[i]`.
// Throws textio::RunAbort{1} after a message when the file cannot be written.
void write_fasta(const std::string& path, const std::vector<Sequence>& seqs, const std::vector<std::string>& names);

}  // namespace chimview
