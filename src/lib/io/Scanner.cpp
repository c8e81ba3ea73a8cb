#include "io/Scanner.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace textio {

Scanner& Scanner::space() {
  if (ok_)
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  return *this;
}

bool Scanner::str(std::string_view& out) {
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

bool Scanner::str(std::string& out) {
  std::string_view v;
  if (!str(v)) return false;
  out.assign(v.data(), v.size());
  return true;
}

bool Scanner::skip_str() {
  std::string_view v;
  if (!str(v)) return false;
  --assigned_;  // %*s assigns nothing
  return true;
}

bool Scanner::chr(char& out) {
  if (!ok_) return false;
  if (p_ >= s_.size()) return fail();
  out = s_[p_++];
  ++assigned_;
  return true;
}

bool Scanner::lit(std::string_view text) {
  if (!ok_) return false;
  for (char c : text) {
    if (p_ >= s_.size() || s_[p_] != c) return fail();
    ++p_;
  }
  return true;
}

bool Scanner::number(bool& negative, uint64_t& magnitude, bool& overflow) {
  if (!ok_) return false;
  space();
  const char* d = s_.data();
  const size_t n = s_.size();
  size_t p = p_;
  negative = false;
  if (p < n && (d[p] == '+' || d[p] == '-')) {
    negative = d[p] == '-';
    ++p;
  }
  const size_t b = p;
  uint64_t m = 0;
  bool ovf = false;
  constexpr uint64_t kTenth = UINT64_MAX / 10;  // 1844674407370955161, remainder 5
  while (p < n && d[p] >= '0' && d[p] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(d[p] - '0');
    if (m > kTenth || (m == kTenth && digit > UINT64_MAX % 10))
      ovf = true;
    else
      m = m * 10 + digit;
    ++p;
  }
  p_ = p;
  magnitude = m;
  overflow = ovf;
  if (p == b) return fail();
  return true;
}

// strtoull: a magnitude beyond 2^64-1 gives ULLONG_MAX; '-' negates modulo 2^64.
static uint64_t as_strtoull(bool neg, uint64_t mag, bool overflow) {
  if (overflow) return UINT64_MAX;
  return neg ? static_cast<uint64_t>(0) - mag : mag;
}

// strtol on a 64-bit long: saturates at LONG_MIN/LONG_MAX.
static int64_t as_strtol(bool neg, uint64_t mag, bool overflow) {
  const uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
  if (overflow || mag > limit) return neg ? INT64_MIN : INT64_MAX;
  if (neg) return mag == limit ? INT64_MIN : -static_cast<int64_t>(mag);
  return static_cast<int64_t>(mag);
}

static int32_t low32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xffffffffu));
}

bool Scanner::u64(uint64_t& out) {
  bool neg, ovf;
  uint64_t mag;
  if (!number(neg, mag, ovf)) return false;
  out = as_strtoull(neg, mag, ovf);
  ++assigned_;
  return true;
}

bool Scanner::u16(uint16_t& out) {
  bool neg, ovf;
  uint64_t mag;
  if (!number(neg, mag, ovf)) return false;
  out = static_cast<uint16_t>(as_strtoull(neg, mag, ovf) & 0xffffu);
  ++assigned_;
  return true;
}

bool Scanner::i32(int& out) {
  bool neg, ovf;
  uint64_t mag;
  if (!number(neg, mag, ovf)) return false;
  out = low32(as_strtol(neg, mag, ovf));
  ++assigned_;
  return true;
}

int32_t strtol_i32(std::string_view text) {
  Scanner sc(text);
  int v = 0;
  return sc.i32(v) ? v : 0;
}

}  // namespace textio
