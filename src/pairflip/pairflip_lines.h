// One line of a matched-fusions file: a left record and a right record
// (each a run of tab-separated columns) joined by kSeparator. The first
// occurrence of the separator splits the line; any later one belongs to the
// right record.
//
// The swapped line is the right record without its trailing blanks and tabs,
// the separator, and the left record unchanged. A line that ends in a
// carriage return (a CR LF line ending) keeps it at the end of the swapped
// line; a carriage return anywhere else is an ordinary character.
#pragma once

#include <string_view>

namespace pairflip {

// A tab, four hyphens, a tab, four hyphens, a tab.
inline constexpr std::string_view kSeparator = "\t----\t----\t";

// Views into the line that was split; valid as long as the line is.
struct MatchedLine {
  std::string_view left;   // everything before the first separator
  std::string_view right;  // everything after it, trailing blanks/tabs removed
  std::string_view ending;  // "\r" when the line ends in one, else empty
};

// Splits `line` at its first separator. False (and `out` untouched) when the
// line holds no separator.
[[nodiscard]] inline bool split_matched_line(std::string_view line, MatchedLine& out) {
  std::string_view ending;
  if (!line.empty() && line.back() == '\r') {
    ending = line.substr(line.size() - 1);
    line.remove_suffix(1);
  }
  const size_t at = line.find(kSeparator);
  if (at == std::string_view::npos) return false;
  std::string_view right = line.substr(at + kSeparator.size());
  size_t keep = right.size();
  while (keep > 0 && (right[keep - 1] == ' ' || right[keep - 1] == '\t')) --keep;
  out.left = line.substr(0, at);
  out.right = right.substr(0, keep);
  out.ending = ending;
  return true;
}

// Writes the swapped line and a line feed to `sink`, which offers
// write(std::string_view) and line(std::string_view) (e.g. textio::OutFile).
template <class Sink>
void write_swapped(const MatchedLine& m, Sink& sink) {
  sink.write(m.right);
  sink.write(kSeparator);
  sink.write(m.left);
  sink.line(m.ending);
}

}  // namespace pairflip
