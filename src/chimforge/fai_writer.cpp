#include "fai_writer.h"

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>


void FastaIndexWriter::add(std::string_view name, uint64_t length) {
  offset_ += 1 + name.size() + 1;  // ">" NAME "\n"
  const uint64_t lines = length == 0 || line_bases_ == 0 ? 0 : (length + line_bases_ - 1) / line_bases_;
  // The index names a sequence by the first word of its header and leaves
  // out a sequence without bases.
  size_t word = 0;
  while (word < name.size() && !std::isspace(static_cast<unsigned char>(name[word]))) ++word;
  if (length > 0 && word > 0) {
    // A sequence of one line has that line's length as its line length.
    const uint64_t per_line = lines == 1 ? length : line_bases_;
    text_.append(name.data(), word);
    for (uint64_t v : {length, offset_, per_line, per_line + 1}) {
      text_.push_back('\t');
      text_ += std::to_string(v);
    }
    text_.push_back('\n');
  }
  offset_ += length + lines;
}

void FastaIndexWriter::begin(const std::string& fasta_path) {
  struct stat st;
  if (::stat(fasta_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  out_.open(fasta_path + ".fai");
}

void FastaIndexWriter::begin(const textio::OutFile& fasta) {
  if (fasta.is_open() && fasta.regular()) out_.open(fasta.path() + ".fai");
}

void FastaIndexWriter::finish() {
  if (!out_.is_open()) return;
  out_.write(text_);
  out_.close();
}

void FastaIndexWriter::finish(textio::OutFile& fasta) {
  struct stat st;
  const std::string& index = out_.path();
  if (out_.is_open() && ::lstat(index.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(index.c_str());
  fasta.close();
  finish();
}
