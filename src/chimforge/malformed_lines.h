// The messages for the malformed lines of one input file: the first ten
// are printed one by one, the rest only counted, and finish() prints that
// count in one line. A file of a layout that is not the one expected would
// otherwise give a message for every one of its lines.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <string>

#include "io/OutFile.h"

class MalformedLines {
 public:
  static constexpr uint64_t kShown = 10;

  explicit MalformedLines(const char* path) : path_(path) {}

  // "PATH:LINE: WHY; line skipped", for the first kShown lines.
  void skipped(uint64_t line_no, const std::string& why) {
    if (++count_ <= kShown) textio::message("%s:%" PRIu64 ": %s; line skipped", path_, line_no, why.c_str());
  }

  // The count of the malformed lines that got no message of their own.
  void finish() const {
    if (count_ > kShown)
      textio::message("%s: %" PRIu64 " more malformed lines skipped", path_, count_ - kShown);
  }

  uint64_t count() const { return count_; }

 private:
  const char* path_;
  uint64_t count_ = 0;
};
