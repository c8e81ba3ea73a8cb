// Splitting a matched-fusion line at its first separator and writing it with
// the two records exchanged.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pairflip_lines.h"

using pairflip::MatchedLine;

namespace {

// Collects what write_swapped() writes, in the shape of textio::OutFile.
struct StringSink {
  std::string text;
  void write(std::string_view s) { text.append(s); }
  void line(std::string_view s) {
    text.append(s);
    text.push_back('\n');
  }
};

struct SplitCase {
  const char* name;
  std::string_view line;
  std::string_view left;
  std::string_view right;
  std::string_view swapped;  // what write_swapped() writes
};

const SplitCase kSplitCases[] = {
    {"trailing_blank_and_tab_on_right", "A\t1\t----\t----\tB\t2 \t", "A\t1", "B\t2",
     "B\t2\t----\t----\tA\t1\n"},
    {"left_trailing_blanks_kept", "A\t1  \t----\t----\tB", "A\t1  ", "B", "B\t----\t----\tA\t1  \n"},
    {"right_empty", "A\t1\t----\t----\t", "A\t1", "", "\t----\t----\tA\t1\n"},
    {"right_only_blanks_and_tabs", "A\t----\t----\t \t  \t", "A", "", "\t----\t----\tA\n"},
    {"left_empty", "\t----\t----\tB", "", "B", "B\t----\t----\t\n"},
    {"second_separator_stays_in_right", "A\t----\t----\tB\t----\t----\tC", "A", "B\t----\t----\tC",
     "B\t----\t----\tC\t----\t----\tA\n"},
    // Hyphen runs that overlap the separator: the first full match wins.
    {"separator_followed_by_hyphens", "A\t----\t----\t----\tB", "A", "----\tB",
     "----\tB\t----\t----\tA\n"},
    {"half_separator_before_the_real_one", "A\t----\tX\t----\t----\tB", "A\t----\tX", "B",
     "B\t----\t----\tA\t----\tX\n"},
    // A CR LF line ending: the carriage return ends the swapped line, and the
    // blanks before it are trimmed like any trailing blanks.
    {"carriage_return_ends_the_line", "A\t1\t----\t----\tB\t2\r", "A\t1", "B\t2", "B\t2\t----\t----\tA\t1\r\n"},
    {"carriage_return_after_trailing_blanks", "A\t----\t----\tB \t\r", "A", "B", "B\t----\t----\tA\r\n"},
    // Only the last character is the line ending: an earlier carriage return
    // belongs to its record, and trimming stops at it.
    {"carriage_return_inside_right", "A\t----\t----\tB\r \r", "A", "B\r", "B\r\t----\t----\tA\r\n"},
    {"carriage_return_ending_left_record", "A\r\t----\t----\tB", "A\r", "B", "B\t----\t----\tA\r\n"},
    {"inner_blanks_kept", "A\t----\t----\tB  C \t ", "A", "B  C", "B  C\t----\t----\tA\n"},
    {"trim_stops_at_a_trailing_separator", "A\t----\t----\t\t----\t----\t", "A", "\t----\t----",
     "\t----\t----\t----\t----\tA\n"},
};

TEST(PairflipSplit, SplitsAtFirstSeparatorAndTrimsRightOnly) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    MatchedLine m;
    ASSERT_TRUE(pairflip::split_matched_line(c.line, m));
    EXPECT_EQ(m.left, c.left);
    EXPECT_EQ(m.right, c.right);
    StringSink sink;
    pairflip::write_swapped(m, sink);
    EXPECT_EQ(sink.text, c.swapped);
  }
}

TEST(PairflipSplit, LineWithoutFullSeparatorIsRefused) {
  const std::string_view lines[] = {
      "",                   // nothing at all
      "A\t1\tB\t2",         // plain columns
      "A\t----\t----",      // final tab missing
      "A----\t----\tB",     // first tab missing
      "A\t---\t----\tB",    // three hyphens
      "A\t----\t----\r\tB", // carriage return inside
  };
  for (std::string_view line : lines) {
    SCOPED_TRACE(std::string(line));
    MatchedLine m{"untouched-left", "untouched-right", "untouched-ending"};
    EXPECT_FALSE(pairflip::split_matched_line(line, m));
    EXPECT_EQ(m.left, "untouched-left");
    EXPECT_EQ(m.right, "untouched-right");
    EXPECT_EQ(m.ending, "untouched-ending");
  }
}

}  // namespace
