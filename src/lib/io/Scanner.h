// Scanner: reads values from one line of text with the exact semantics of the
// C library's formatted scanning (scanf family), without its fixed buffers.
//
// The scanner walks a character stream, not a list of columns: "12kb" read as
// a number gives 12 and the next conversion starts at "kb". The first
// conversion that fails stops the scan; every later call does nothing and
// returns false, so the caller's remaining fields keep their defaults, as a
// scanf call that stops early leaves them.
//
//   format element      method
//   TAB or blank        space()      skip any run (possibly empty) of isspace
//   %s                  str()        skip white space, take a non-empty run of non-space
//   %*s                 skip_str()   the same, value dropped
//   %c                  chr()        take the next character, whatever it is
//   %llu                u64()        strtoull semantics ("-5" wraps modulo 2^64)
//   %hu                 u16()        strtoul semantics, low 16 bits kept
//   %d                  i32()        strtol semantics, low 32 bits kept
//   literal text        lit()        match exactly
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace textio {

// isspace() of the "C" locale: blank, \t, \n, \v, \f, \r.
inline bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Skips any run of white space; never fails.
  Scanner& space();

  [[nodiscard]] bool str(std::string& out);
  [[nodiscard]] bool str(std::string_view& out);
  bool skip_str();
  [[nodiscard]] bool chr(char& out);
  [[nodiscard]] bool u64(uint64_t& out);
  [[nodiscard]] bool u16(uint16_t& out);
  [[nodiscard]] bool i32(int& out);
  [[nodiscard]] bool lit(std::string_view text);

  // False once a conversion has failed.
  bool ok() const { return ok_; }
  // Number of successful assigning conversions, as scanf would return it
  // (without scanf's EOF special case).
  int assigned() const { return assigned_; }
  size_t pos() const { return p_; }
  bool at_end() const { return p_ >= s_.size(); }
  std::string_view rest() const { return s_.substr(p_ < s_.size() ? p_ : s_.size()); }

 private:
  // Reads an optional sign and a run of digits after white space.
  // Returns false (and fails the scan) when no digit follows.
  bool number(bool& negative, uint64_t& magnitude, bool& overflow);
  bool fail() {
    ok_ = false;
    return false;
  }

  std::string_view s_;
  size_t p_ = 0;
  bool ok_ = true;
  int assigned_ = 0;
};

// strtol(text, nullptr, 10) as the C library does it, cut to the low 32 bits
// of the result (a value that overflows long saturates first, as strtol does).
int32_t strtol_i32(std::string_view text);

}  // namespace textio
