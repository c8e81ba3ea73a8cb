// Fuzz target: ReadNextTagAlignPE over a whole SAM input.
//
// The input is the file. It is read pair by pair to its end, and checked:
// every alignment line (a line that, cut at a NUL byte, is not empty, not a
// header and not only white space) is delivered exactly once; the records
// of one call share one identifier, which differs from the previous call's
// (an empty identifier does not open a pair, so records with one may join
// any pair); 
// under suffixed (or legacy) naming mate-1 records (odd mate number) are in
// the first list, all others in the second, and under single naming every
// record is in the first; a call that delivers nothing ends the file for
// good.
#include <string>
#include <unistd.h>
#include <vector>

#include "ReadNextTagAlignHandler.h"
#include "fuzz_support.h"

namespace fuzz_tagalign_impl {

using Reader = ReadNextTagAlignHandler<SamRec>;

// Alignment lines of `text` by the reader's rules.
uint64_t count_alignment_lines(std::string_view text) {
  uint64_t n = 0;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    line = line.substr(0, line.find('\0'));
    if (line.empty() || line[0] == '@') continue;
    if (Reader::read_name(line).empty()) continue;
    ++n;
  }
  return n;
}

}  // namespace fuzz_tagalign_impl

FUZZ_TARGET(tagalign) {
  using namespace fuzz_tagalign_impl;
  const std::string_view text = fuzz_support::as_text(data, size);
  const int fd = fuzz_support::memory_file(text);
  if (fd < 0) return 0;

  Reader reader;
  reader.attach(fd, "input.sam");
  Reader::Aligns aligns;
  uint64_t delivered = 0;
  std::string previous;
  for (;;) {
    uint64_t tag_num = 0;
    const uint64_t n = reader.ReadNextTagAlignPE(aligns, tag_num);
    FUZZ_CHECK(n == aligns.first.size() + aligns.second.size());
    if (n == 0) break;
    delivered += n;
    std::string tag;
    bool empty_ids = false;
    for (int side = 0; side < 2; ++side) {
      for (const SamRec& r : side == 0 ? aligns.first : aligns.second) {
        const ReadNaming naming = reader.naming();
        if (naming == ReadNaming::single) {
          FUZZ_CHECK(side == 0);
        } else if (naming != ReadNaming::standard) {
          const int64_t mate = Reader::mate_number(r.tag_name);
          FUZZ_CHECK((mate % 2 != 0) == (side == 0));
        }
        const std::string id(Reader::identifier(r.tag_name, naming));
        if (id.empty()) {
          empty_ids = true;
          continue;
        }
        if (tag.empty()) tag = id;
        FUZZ_CHECK_MSG(id == tag, "[" + id + "] in pair [" + tag + "]");
      }
    }
    FUZZ_CHECK_MSG(empty_ids || tag.empty() || tag != previous, "pair [" + tag + "] delivered twice in a row");
    previous = tag;
  }
  FUZZ_CHECK(!reader.failed());
  uint64_t tag_num = 0;
  FUZZ_CHECK(reader.ReadNextTagAlignPE(aligns, tag_num) == 0);
  FUZZ_CHECK(aligns.first.empty() && aligns.second.empty());
  ::close(fd);
  FUZZ_CHECK(delivered == count_alignment_lines(text));
  return 0;
}
