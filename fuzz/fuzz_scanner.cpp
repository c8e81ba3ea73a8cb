// Fuzz target: the Scanner against the C library's sscanf.
//
// Input: one byte n (low four bits: the number of conversions), n bytes that
// choose the conversions, then the text. The same conversions run through
// the Scanner and, as a format, through sscanf on the text up to its first
// NUL byte; the count of assigned conversions and every assigned value must
// agree, and the conversions after a failure must leave their outputs alone.
// The Scanner also walks the whole text, NUL bytes included.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "io/Scanner.h"

namespace fuzz_scanner_impl {

enum Op { kSpace, kStr, kSkipStr, kChr, kU64, kU16, kI32, kLit, kOpCount };

constexpr int kMaxOps = 15;
constexpr uint64_t kSentinel64 = 0x5a5a5a5a5a5a5a5aull;
constexpr uint16_t kSentinel16 = 0x5a5a;
constexpr int kSentinelInt = 0x5a5a5a5a;
const char kSentinelChar = '\x7f';
const char* const kSentinelStr = "<untouched>";

struct Slot {
  Op op;
  std::string s = kSentinelStr;
  char c = kSentinelChar;
  uint64_t u64 = kSentinel64;
  uint16_t u16 = kSentinel16;
  int i32 = kSentinelInt;
};

bool assigns(Op op) { return op == kStr || op == kChr || op == kU64 || op == kU16 || op == kI32; }

void run_scanner(Slot* slots, int n, textio::Scanner& sc) {
  for (int i = 0; i < n; ++i) {
    Slot& sl = slots[i];
    switch (sl.op) {
      case kSpace: sc.space(); break;
      case kStr: (void)sc.str(sl.s); break;
      case kSkipStr: sc.skip_str(); break;
      case kChr: (void)sc.chr(sl.c); break;
      case kU64: (void)sc.u64(sl.u64); break;
      case kU16: (void)sc.u16(sl.u16); break;
      case kI32: (void)sc.i32(sl.i32); break;
      case kLit: (void)sc.lit("NM:i:"); break;
      default: break;
    }
  }
}

}  // namespace fuzz_scanner_impl

FUZZ_TARGET(scanner) {
  using namespace fuzz_scanner_impl;
  if (size == 0) return 0;
  const int n = data[0] & 15;
  if (size < static_cast<size_t>(1 + n)) return 0;
  Slot mine[kMaxOps], theirs[kMaxOps];
  for (int i = 0; i < n; ++i) mine[i].op = theirs[i].op = static_cast<Op>(data[1 + i] % kOpCount);
  const std::string_view full = fuzz_support::as_text(data + 1 + n, size - 1 - static_cast<size_t>(n));
  const std::string text(full.substr(0, full.find('\0')));

  // The Scanner on the C text.
  textio::Scanner sc(text);
  run_scanner(mine, n, sc);

  // sscanf with the equivalent format. Every output is passed as a pointer
  // in a fixed list; unused trailing arguments are allowed.
  std::string format;
  void* args[kMaxOps] = {};
  int nargs = 0;
  std::string buffers[kMaxOps];
  for (int i = 0; i < n; ++i) {
    Slot& sl = theirs[i];
    switch (sl.op) {
      case kSpace: format += ' '; break;
      case kStr:
        format += "%s";
        buffers[i].assign(text.size() + 1, '\0');
        args[nargs++] = &buffers[i][0];
        break;
      case kSkipStr: format += "%*s"; break;
      case kChr: format += "%c"; args[nargs++] = &sl.c; break;
      case kU64: format += "%llu"; args[nargs++] = &sl.u64; break;
      case kU16: format += "%hu"; args[nargs++] = &sl.u16; break;
      case kI32: format += "%d"; args[nargs++] = &sl.i32; break;
      case kLit: format += "NM:i:"; break;
      default: break;
    }
  }
  int ret = std::sscanf(text.c_str(), format.c_str(), args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                        args[7], args[8], args[9], args[10], args[11], args[12], args[13], args[14]);
  if (ret == EOF) ret = 0;
  FUZZ_CHECK(sc.assigned() == ret);

  int seen = 0;  // assigning conversions met so far
  for (int i = 0; i < n; ++i) {
    const Slot& a = mine[i];
    Slot& b = theirs[i];
    if (!assigns(a.op)) continue;
    const bool assigned = seen < ret;
    ++seen;
    switch (a.op) {
      case kStr:
        if (assigned) {
          b.s = buffers[i].c_str();
          FUZZ_CHECK(a.s == b.s);
        } else {
          FUZZ_CHECK(a.s == kSentinelStr);
        }
        break;
      case kChr: FUZZ_CHECK(a.c == b.c); break;
      case kU64: FUZZ_CHECK(a.u64 == b.u64); break;
      case kU16: FUZZ_CHECK(a.u16 == b.u16); break;
      case kI32: FUZZ_CHECK(a.i32 == b.i32); break;
      default: break;
    }
  }
  FUZZ_CHECK(sc.pos() <= text.size());

  // strtol_i32 is strtol cut to 32 bits.
  const long want = std::strtol(text.c_str(), nullptr, 10);
  FUZZ_CHECK(textio::strtol_i32(text) ==
             static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(want) & 0xffffffffu)));

  // The whole text, NUL bytes and all: only memory safety is checked here.
  Slot again[kMaxOps];
  for (int i = 0; i < n; ++i) again[i].op = mine[i].op;
  textio::Scanner whole(full);
  run_scanner(again, n, whole);
  FUZZ_CHECK(whole.pos() <= full.size());
  return 0;
}
