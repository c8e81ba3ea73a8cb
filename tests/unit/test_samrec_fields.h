// Test helpers for SamRec: every field as text (so that two records compare
// field by field with a readable difference), and standard output capture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SamRec.h"
#include "samrec_describe.h"

namespace samrec_test {

using test_support::describe;
using test_support::jump_text;
using test_support::mismatch_text;

// Parses `line` and returns what the parse wrote to standard output.
inline std::string parse_capturing(SamRec& rec, const std::string& line, int max_deletion_len = 5) {
  testing::internal::CaptureStdout();
  rec = SamRec(line, max_deletion_len);
  return testing::internal::GetCapturedStdout();
}

}  // namespace samrec_test
