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
#include <cstring>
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
  Scanner& space() {
    if (ok_)
      while (p_ < s_.size() && is_space(s_[p_])) ++p_;
    return *this;
  }

  [[nodiscard]] bool str(std::string& out) {
    std::string_view v;
    if (!str(v)) return false;
    out.assign(v.data(), v.size());
    return true;
  }
  [[nodiscard]] bool str(std::string_view& out);
  bool skip_str();
  [[nodiscard]] bool chr(char& out) {
    if (!ok_) return false;
    if (p_ >= s_.size()) return fail();
    out = s_[p_++];
    ++assigned_;
    return true;
  }
  [[nodiscard]] bool u64(uint64_t& out);
  [[nodiscard]] bool u16(uint16_t& out);
  [[nodiscard]] bool i32(int& out);
  [[nodiscard]] bool lit(std::string_view text) {
    if (!ok_) return false;
    if (s_.size() - p_ < text.size() || s_.compare(p_, text.size(), text) != 0) return lit_slow(text);
    p_ += text.size();
    return true;
  }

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
  // lit() when the text does not match whole: moves past the part that does.
  bool lit_slow(std::string_view text);
  bool fail() {
    ok_ = false;
    return false;
  }

  std::string_view s_;
  size_t p_ = 0;
  bool ok_ = true;
  int assigned_ = 0;
};

inline bool Scanner::str(std::string_view& out) {
  if (!ok_) return false;
  const char* d = s_.data();
  const size_t n = s_.size();
  size_t p = p_;
  while (p < n && is_space(d[p])) ++p;
  const size_t b = p;
  // Long columns (SEQ, QUAL) go eight bytes at a time while no byte of the
  // word is 0x20 or below, so none can be white space.
  while (n - p >= 8) {
    uint64_t w;
    std::memcpy(&w, d + p, 8);
    if (((w - 0x2121212121212121ull) & ~w & 0x8080808080808080ull) != 0) break;
    p += 8;
  }
  while (p < n && !is_space(d[p])) ++p;
  p_ = p;
  if (p == b) return fail();
  out = s_.substr(b, p - b);
  ++assigned_;
  return true;
}

inline bool Scanner::number(bool& negative, uint64_t& magnitude, bool& overflow) {
  if (!ok_) return false;
  const char* d = s_.data();
  const size_t n = s_.size();
  size_t p = p_;
  while (p < n && is_space(d[p])) ++p;
  negative = false;
  if (p < n && (d[p] == '+' || d[p] == '-')) {
    negative = d[p] == '-';
    ++p;
  }
  const size_t b = p;
  // Up to 19 digits cannot overflow; only longer runs are checked.
  uint64_t m = 0;
  while (p < n && p - b < 19 && static_cast<unsigned char>(d[p] - '0') < 10)
    m = m * 10 + static_cast<uint64_t>(d[p++] - '0');
  bool ovf = false;
  constexpr uint64_t kTenth = UINT64_MAX / 10;  // 1844674407370955161, remainder 5
  while (p < n && static_cast<unsigned char>(d[p] - '0') < 10) {
    const uint64_t digit = static_cast<uint64_t>(d[p] - '0');
    if (m > kTenth || (m == kTenth && digit > UINT64_MAX % 10))
      ovf = true;
    else if (!ovf)
      m = m * 10 + digit;
    ++p;
  }
  p_ = p;
  magnitude = m;
  overflow = ovf;
  if (p == b) return fail();
  return true;
}

inline bool Scanner::u64(uint64_t& out) {
  bool neg, ovf;
  uint64_t mag;
  if (!number(neg, mag, ovf)) return false;
  // strtoull: a magnitude beyond 2^64-1 gives ULLONG_MAX; '-' negates modulo 2^64.
  out = ovf ? UINT64_MAX : neg ? static_cast<uint64_t>(0) - mag : mag;
  ++assigned_;
  return true;
}

inline bool Scanner::u16(uint16_t& out) {
  uint64_t v;
  if (!u64(v)) return false;
  out = static_cast<uint16_t>(v & 0xffffu);
  return true;
}

inline bool Scanner::i32(int& out) {
  bool neg, ovf;
  uint64_t mag;
  if (!number(neg, mag, ovf)) return false;
  // strtol on a 64-bit long saturates at LONG_MIN / LONG_MAX; the result is
  // then cut to its low 32 bits.
  const uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
  int64_t v;
  if (ovf || mag > limit)
    v = neg ? INT64_MIN : INT64_MAX;
  else if (neg)
    v = mag == limit ? INT64_MIN : -static_cast<int64_t>(mag);
  else
    v = static_cast<int64_t>(mag);
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xffffffffu));
  ++assigned_;
  return true;
}

// strtol(text, nullptr, 10) as the C library does it, cut to the low 32 bits
// of the result (a value that overflows long saturates first, as strtol does).
int32_t strtol_i32(std::string_view text);

}  // namespace textio
