/*
 * Out-of-line scanning: a dropped string, a partly matching literal, and a one-shot integer parse.
 */
#include "io/Scanner.h"

namespace textio {

bool Scanner::skip_str() {
  std::string_view v;
  if (!str(v)) return false;
  --assigned_;  // %*s assigns nothing
  return true;
}

bool Scanner::lit_slow(std::string_view text) {
  for (char c : text) {
    // Matching "abc" against "abd" leaves p_ on the 'd'.
    if (p_ >= s_.size() || s_[p_] != c) return fail();
    ++p_;
  }
  return true;
}

int32_t strtol_i32(std::string_view text) {
  Scanner sc(text);
  int v = 0;
  return sc.i32(v) ? v : 0;
}

}  // namespace textio
