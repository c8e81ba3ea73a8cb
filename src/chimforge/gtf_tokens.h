// Tokens: the white-space separated words of one annotation line, read as
// the Scanner's str() ("%s"), u64() ("%llu") and "\t%c" read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "io/Scanner.h"

// Reads the tokens of one annotation line as the Scanner's str() ("%s") and
// u64() ("%llu") do, but finds white space 64 bytes at a time: a bit mask
// marks the white-space bytes of the current 64-byte block, so skipping a
// blank and finding the end of a word are each a bit scan rather than a
// loop over bytes.
namespace gtf {

class Tokens {
 public:
  explicit Tokens(std::string_view text) : d_(text.data()), n_(text.size()) {}

  // "%s": skips white space and takes the non-empty run of other bytes that
  // follows. False, with nothing taken, when only white space is left.
  bool word(std::string_view& out) {
    if (!skip_space()) return false;
    const size_t b = p_;
    for (;;) {
      const uint64_t m = mask_from(p_) & space_;
      if (m) {
        p_ = base_ + static_cast<size_t>(__builtin_ctzll(m));
        break;
      }
      p_ = base_ + 64;
      if (p_ >= n_) {
        p_ = n_;
        break;
      }
    }
    out = std::string_view(d_ + b, p_ - b);
    return true;
  }

  // "%llu" with strtoull's rules: white space, an optional sign, at least
  // one digit; a magnitude beyond 2^64-1 gives UINT64_MAX and '-' negates
  // modulo 2^64. `at_end` tells whether nothing but white space was left.
  bool number(uint64_t& out, bool& at_end) {
    at_end = !skip_space();
    if (at_end) return false;
    bool negative = false;
    if (d_[p_] == '+' || d_[p_] == '-') {
      negative = d_[p_] == '-';
      ++p_;
    }
    const size_t b = p_;
    uint64_t m = 0;
    bool overflow = false;
    while (p_ < n_ && static_cast<unsigned char>(d_[p_] - '0') < 10) {
      const unsigned digit = static_cast<unsigned>(d_[p_] - '0');
      if (__builtin_mul_overflow(m, uint64_t{10}, &m) || __builtin_add_overflow(m, uint64_t{digit}, &m))
        overflow = true;
      ++p_;
    }
    if (p_ == b) return false;
    out = overflow ? UINT64_MAX : negative ? uint64_t{0} - m : m;
    return true;
  }

  // The rest of the text from its next byte that is not white space, without
  // its trailing white space (a carriage return, say); empty when nothing
  // but white space is left.
  std::string_view rest() {
    if (!skip_space()) return {};
    size_t e = n_;
    while (e > p_ && textio::is_space(d_[e - 1])) --e;
    const std::string_view r(d_ + p_, e - p_);
    p_ = n_;
    return r;
  }

  // "%c" after white space ("\t%c"): the next byte that is not white space.
  bool chr(char& out) {
    if (!skip_space()) return false;
    out = d_[p_++];
    return true;
  }

 private:
  // Moves to the next byte that is not white space; false when none is left.
  bool skip_space() {
    while (p_ < n_) {
      const uint64_t m = mask_from(p_) & ~space_;
      if (m) {
        p_ = base_ + static_cast<size_t>(__builtin_ctzll(m));
        return true;
      }
      p_ = base_ + 64;
    }
    return false;
  }

  // Makes the block holding byte `p` current; returns the bits of the block
  // from `p` on.
  uint64_t mask_from(size_t p) {
    const size_t base = p & ~size_t{63};
    if (base != base_) load(base);
    return ~uint64_t{0} << (p - base);
  }

  // White-space mask of bytes [base, base + 64); bytes past the end of the
  // text count as white space, so that they end a word.
  void load(size_t base) {
    base_ = base;
    char block[64];
    const char* s = d_ + base;
    if (n_ - base < 64) {
      std::memset(block, ' ', sizeof block);
      std::memcpy(block, s, n_ - base);
      s = block;
    }
#ifdef __SSE2__
    // isspace: a blank, or a byte from TAB (9) to CR (13).
    const __m128i blank = _mm_set1_epi8(' '), below_tab = _mm_set1_epi8('\t' - 1), above_cr = _mm_set1_epi8('\r' + 1);
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
      const __m128i sp = _mm_or_si128(_mm_cmpeq_epi8(c, blank),
                                      _mm_and_si128(_mm_cmpgt_epi8(c, below_tab), _mm_cmplt_epi8(c, above_cr)));
      m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(sp)) & 0xffffu) << (16 * i);
    }
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) m |= uint64_t{textio::is_space(s[i])} << i;
#endif
    space_ = m;
  }

  const char* d_;
  size_t n_;
  size_t p_ = 0;
  size_t base_ = SIZE_MAX;  // offset of the current block
  uint64_t space_ = 0;      // bit i: byte base_ + i is white space
};

}  // namespace gtf
