// SamRec's reading of the CIGAR and MD texts: the CIGAR prepared for the
// walk (its kinds of operation noted, deletions walked as introns), the walk
// that turns it into the blocks of one end, and the mismatch positions from
// the MD tag.
#include "SamRec.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "io/Scanner.h"
#include "io/diag.h"

namespace {

// 32-bit signed arithmetic done on the low 32 bits, without overflow.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// A position moved by a signed length, in unsigned 64-bit arithmetic.
uint64_t move_pos(uint64_t pos, int64_t len) { return pos + static_cast<uint64_t>(len); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SamRec::prepare_cigar(std::string& c) {
  bool any_s = false;
  for (char& ch : c) {
    switch (ch) {
      case 'I': has_insertion = true; break;
      case 'D': has_deletion = true; ch = 'N'; break;  // a deletion is walked like an intron
      case 'N': has_intron = true; break;
      case 'S': any_s = true; break;
      default: break;
    }
  }
  if (!has_insertion && !has_deletion && !has_intron) is_unspliced = true;
  if (!any_s) return;
  is_soft_clipped = true;
  if (c.back() == 'S') {
    size_t m = c.rfind('M');
    c.resize(m == std::string::npos ? 0 : m + 1);
  }
  size_t s = c.find('S');
  if (s != std::string::npos) c.erase(0, s + 1);
}

void SamRec::walk_cigar(const std::string& c, uint64_t s, JumpCode& blocks, int max_deletion_len) {
  auto count_match = [this](int32_t len) {
    mapped_len += static_cast<uint64_t>(static_cast<int64_t>(len));
    if (len < min_match_len) min_match_len = static_cast<uint16_t>(len);
    if (len > max_match_len) max_match_len = static_cast<uint16_t>(len);
  };

  char prev = 0;  // no operation yet
  size_t i = 0;
  while (i < c.size()) {
    // A length of up to nine digits, as CIGARs have them, is read here; any
    // other text (a sign, white space, a longer number) by the scanner.
    int len = 0;
    size_t at = i;
    while (at < c.size() && at - i < 9 && is_digit(c[at])) len = len * 10 + (c[at++] - '0');
    if (at == i || (at < c.size() && is_digit(c[at]))) {
      textio::Scanner sc(std::string_view(c).substr(i));
      len = 0;
      if (!sc.i32(len)) break;  // no number where one is expected: the walk ends
      at = i + sc.pos();
    }
    if (at >= c.size()) break;  // a number without an operation
    const char op = c[at];
    if (op != 'M' && op != 'I' && op != 'N') break;  // the rest of the CIGAR adds nothing

    // Every case that reads the last entry follows an M, I or N, each of
    // which leaves at least one entry.
    switch (prev) {
      case 0:
        if (op == 'M') {
          blocks.emplace_back(s, len);
          count_match(len);
        } else if (op == 'I') {
          blocks.emplace_back(s, neg32(len));
        } else {
          textio::print_out("start with N?\n");
          blocks.emplace_back(move_pos(s, len), 0);
        }
        break;
      case 'M': {
        auto& last = blocks.back();
        if (op == 'M') {
          textio::print_out("continue Ms?\n");
          last.second = add32(last.second, len);
          mapped_len += static_cast<uint64_t>(static_cast<int64_t>(len));
        } else if (op == 'I') {
          blocks.emplace_back(move_pos(last.first, last.second), neg32(len));
        } else {
          blocks.emplace_back(move_pos(move_pos(last.first, last.second), len), 0);
          intron_len += static_cast<uint64_t>(static_cast<int64_t>(len));
        }
        break;
      }
      case 'N': {
        auto& last = blocks.back();
        if (op == 'M') {
          last.second = len;
          count_match(len);
        } else if (op == 'I') {
          last.second = neg32(len);
        } else {
          textio::print_out("continue Ns?\n");
          last.first = move_pos(last.first, len);
          intron_len += static_cast<uint64_t>(static_cast<int64_t>(len));
        }
        break;
      }
      default: {  // 'I'
        auto& last = blocks.back();
        if (op == 'M') {
          blocks.emplace_back(last.first, len);
          count_match(len);
        } else if (op == 'I') {
          textio::print_out("continue Is?\n");
          last.second = add32(last.second, neg32(len));
        } else {
          blocks.emplace_back(move_pos(last.first, len), 0);
          intron_len += static_cast<uint64_t>(static_cast<int64_t>(len));
        }
        break;
      }
    }
    prev = op;
    i = c.find(op, i) + 1;
    if (op == 'N' && len <= max_deletion_len) has_deletion = true;
  }
}

void SamRec::build_mismatch_list() {
  uint64_t p = 0, v = 0;
  const size_t n = md_string.size();
  for (size_t k = 0; k < n; ++k) {
    const char ch = md_string[k];
    if (is_digit(ch)) {
      v = v * 10 + static_cast<uint64_t>(ch - '0');
      if (k + 1 < n && !is_digit(md_string[k + 1])) p += v;
    } else {
      mismatch_list.emplace_back(p, ch);
      p += 1;
      v = 0;
    }
  }
}
