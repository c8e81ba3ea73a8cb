#include "io/Scanner.h"

#include <climits>

namespace textio {

Scanner& Scanner::space() {
  if (ok_)
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  return *this;
}

bool Scanner::str(std::string_view& out) {
  if (!ok_) return false;
  space();
  size_t b = p_;
  while (p_ < s_.size() && !is_space(s_[p_])) ++p_;
  if (p_ == b) return fail();
  out = s_.substr(b, p_ - b);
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
  negative = false;
  if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) {
    negative = s_[p_] == '-';
    ++p_;
  }
  size_t b = p_;
  magnitude = 0;
  overflow = false;
  while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
    uint64_t d = static_cast<uint64_t>(s_[p_] - '0');
    if (magnitude > (UINT64_MAX - d) / 10)
      overflow = true;
    else
      magnitude = magnitude * 10 + d;
    ++p_;
  }
  if (p_ == b) return fail();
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
