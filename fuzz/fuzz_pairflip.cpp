// Fuzz target: the line handling of pairflip.
//
// Input: one byte that gives the read block size (1 to 256), then the file.
// The file is read with LineReader in blocks of that size and must give
// exactly the lines of a plain split at line feeds. Each line is swapped, and
// checked: the swapped line is right + separator + left + line feed; left
// holds no separator; left + separator + right is the line up to trailing
// blanks and tabs; a line without a separator is left alone.
#include <string>
#include <unistd.h>

#include "fuzz_support.h"
#include "io/LineReader.h"
#include "pairflip_lines.h"

namespace fuzz_pairflip_impl {

struct StringSink {
  std::string text;
  void write(std::string_view s) { text.append(s.data(), s.size()); }
  void line(std::string_view s) {
    text.append(s.data(), s.size());
    text.push_back('\n');
  }
};

}  // namespace fuzz_pairflip_impl

FUZZ_TARGET(pairflip) {
  using namespace fuzz_pairflip_impl;
  if (size == 0) return 0;
  const size_t block = static_cast<size_t>(data[0]) + 1;
  std::string_view rest = fuzz_support::as_text(data + 1, size - 1);
  const int fd = fuzz_support::memory_file(rest);
  if (fd < 0) return 0;

  textio::LineReader in(block);
  in.attach(fd, "matched.txt");
  std::string_view line;
  textio::ReadStatus st;
  uint64_t count = 0;
  const std::string_view sep = pairflip::kSeparator;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    ++count;
    FUZZ_CHECK(!rest.empty());
    const size_t lf = rest.find('\n');
    const std::string_view want = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    FUZZ_CHECK_MSG(line == want, "read [" + std::string(line) + "] expected [" + std::string(want) + "]");
    FUZZ_CHECK(in.line_number() == count);

    pairflip::MatchedLine m{"untouched", "untouched", "untouched"};
    if (!pairflip::split_matched_line(line, m)) {
      FUZZ_CHECK(line.find(sep) == std::string_view::npos);
      FUZZ_CHECK(m.left == "untouched" && m.right == "untouched");
      continue;
    }
    // A final carriage return is the line ending, kept apart from the records.
    const bool crlf = !line.empty() && line.back() == '\r';
    FUZZ_CHECK(m.ending == (crlf ? "\r" : ""));
    if (crlf) line.remove_suffix(1);
    FUZZ_CHECK(m.left.find(sep) == std::string_view::npos);
    FUZZ_CHECK(!m.right.empty() ? m.right.back() != ' ' && m.right.back() != '\t' : true);
    const std::string joined = std::string(m.left) + std::string(sep) + std::string(m.right);
    FUZZ_CHECK(line.substr(0, joined.size()) == joined);
    FUZZ_CHECK(line.substr(joined.size()).find_first_not_of(" \t") == std::string_view::npos);
    StringSink sink;
    pairflip::write_swapped(m, sink);
    FUZZ_CHECK(sink.text == std::string(m.right) + std::string(sep) + std::string(m.left) + std::string(m.ending) + "\n");
  }
  FUZZ_CHECK(st == textio::ReadStatus::eof);
  FUZZ_CHECK(rest.empty());
  ::close(fd);
  return 0;
}
