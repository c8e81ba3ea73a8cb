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
// good. Read once more with a test that calls some positions far, the file
// gives the same reads: a read passed over is one whose records, parsed,
// print nothing and hold what its passed lines say (in list order), and
// every other read gives the same records and prints the same.
#include <string>
#include <unistd.h>
#include <vector>

#include "ReadNextTagAlignHandler.h"
#include "fuzz_support.h"
#include "io/diag.h"
#include "samrec_describe.h"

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

// Calls a position far by the reference's length and the position's last
// digit, so that far and near lines mix within reads.
struct SomeFar : FarTest {
  bool far(std::string_view chrom, uint64_t start) override { return (chrom.size() + start % 10) % 3 != 0; }
};

// Reads `text` with the test and without, call by call.
void compare_passing_over(std::string_view text) {
  const int fd1 = fuzz_support::memory_file(text);
  const int fd2 = fuzz_support::memory_file(text);
  if (fd1 < 0 || fd2 < 0) {
    if (fd1 >= 0) ::close(fd1);
    if (fd2 >= 0) ::close(fd2);
    return;
  }
  Reader with, without;
  with.attach(fd1, "input.sam");
  without.attach(fd2, "input.sam");
  SomeFar test;
  with.pass_over_far(&test);
  Reader::Aligns a, b;
  for (;;) {
    uint64_t num1 = 0, num2 = 0;
    textio::Diagnostics printed1, printed2;
    textio::capture_diagnostics(&printed1);
    const uint64_t n1 = with.ReadNextTagAlignPE(a, num1);
    textio::capture_diagnostics(&printed2);
    const uint64_t n2 = without.ReadNextTagAlignPE(b, num2);
    textio::capture_diagnostics(nullptr);
    FUZZ_CHECK(n1 == n2 && num1 == num2);
    if (with.passed_over()) {
      FUZZ_CHECK(a.first.empty() && a.second.empty());
      // Only the reader's own notes (a NUL byte in a line) may be printed.
      FUZZ_CHECK(printed1 == printed2);
      for (const bool first : {true, false}) {
        size_t k = 0;
        for (const SamRec& r : first ? b.first : b.second) {
          while (k < with.passed_lines().size() && with.passed_lines()[k].first_mate != first) ++k;
          FUZZ_CHECK(k < with.passed_lines().size());
          const SamRec::Glance& g = with.passed_lines()[k++].glance;
          FUZZ_CHECK(g.name == r.tag_name && g.chrom == r.chrom_name && g.start == r.start);
          FUZZ_CHECK(g.sam_flag == r.sam_flag && g.is_unmapped == r.is_unmapped);
        }
      }
    } else {
      FUZZ_CHECK(printed1 == printed2);
      FUZZ_CHECK(a.first.size() == b.first.size() && a.second.size() == b.second.size());
      for (size_t i = 0; i < a.first.size(); ++i)
        FUZZ_CHECK(test_support::describe(a.first[i]) == test_support::describe(b.first[i]));
      for (size_t i = 0; i < a.second.size(); ++i)
        FUZZ_CHECK(test_support::describe(a.second[i]) == test_support::describe(b.second[i]));
    }
    if (n1 == 0) break;
  }
  ::close(fd1);
  ::close(fd2);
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
  compare_passing_over(text);
  return 0;
}
