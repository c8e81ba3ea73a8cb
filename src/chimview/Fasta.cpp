/*
 * Loads a whole FASTA file into memory as pairs of name and bases, and writes such a list back
 * under names the caller supplies. A header line opens a new entry, and the sequence lines after
 * it are appended to the last entry.
 */
#include "Fasta.h"

#include <cctype>
#include <cstring>

#include "io/LineReader.h"
#include "io/OutFile.h"

namespace chimview {

bool read_fasta(const std::string& path, std::vector<Sequence>& out) {
  out.clear();
  textio::LineReader in;
  if (!in.open(path)) {
    textio::message("%s: can't open: %s", path.c_str(), std::strerror(in.errno_value()));
    return false;
  }
  std::string_view line;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if (!line.empty() && line[0] == '>') {
      line.remove_prefix(1);
      size_t n = 0;
      while (n < line.size() && !std::isspace(static_cast<unsigned char>(line[n]))) ++n;
      out.push_back({std::string(line.substr(0, n)), std::string()});
      continue;
    }
    if (out.empty()) {
      // Blank lines ahead of the first header are skipped; other text there ends the read.
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      textio::message("%s:%llu: sequence before the first '>' header; not a FASTA file", path.c_str(),
                      static_cast<unsigned long long>(in.line_number()));
      return false;
    }
    std::string& b = out.back().bases;
    // Filtering each character also drops the carriage return of a CRLF line, so the length of
    // bases counts no line ending.
    for (char c : line) {
      if (!std::isspace(static_cast<unsigned char>(c))) b.push_back(c);
    }
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", path.c_str(), std::strerror(in.errno_value()));
    return false;
  }
  if (out.empty()) {
    textio::message("%s: no FASTA record", path.c_str());
    return false;
  }
  return true;
}

// `names` is indexed without a check and must be at least as long as `seqs`.
void write_fasta(const std::string& path, const std::vector<Sequence>& seqs, const std::vector<std::string>& names) {
  textio::OutFile out(path);
  for (size_t i = 0; i < seqs.size(); ++i) {
    out.write(">");
    out.line(names[i]);
    const std::string& b = seqs[i].bases;
    // 130 bases give lines of 60, 60 and 10.
    for (size_t at = 0; at < b.size(); at += 60) out.line(std::string_view(b).substr(at, 60));
  }
  out.close();
}

}  // namespace chimview
