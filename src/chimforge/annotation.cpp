// The gene annotation: Exon records, the annotation reader with its two side
// files, and the assembly of exons into transcripts and genes.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Exon.h"
#include "Gene.h"
#include "HugePages.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/Scanner.h"

namespace {

// An attribute value is written as a quote, the value, a quote and a
// semicolon: drop the first character and the last two. A value of one or
// two characters keeps all but its first.
std::string_view unquote(std::string_view v) {
  if (v.size() > 2) return v.substr(1, v.size() - 3);
  return v.substr(v.empty() ? 0 : 1);
}

// What each of the eighteen tokens of a line holds, for messages.
const char* const kTokenNames[18] = {
    "chromosome",  "gene type", "feature",     "start",       "end",         "score",
    "strand",      "frame",     "attribute 1", "gene_id",     "attribute 2", "transcript_id",
    "attribute 3", "exon_number", "attribute 4", "gene_name", "attribute 5", "transcript_name",
};

bool chromosome_accepted(std::string_view col1) {
  if (col1.empty()) return false;
  char c = col1[0];
  return (c >= '0' && c <= '9') || c == 'X' || c == 'Y' || c == 'M';
}

bool gene_type_accepted(std::string_view col2) {
  static const std::string_view kTypes[] = {"protein_coding", "processed_transcript", "IG_C_gene",
                                            "IG_D_gene",      "IG_J_gene",            "IG_V_gene"};
  for (std::string_view t : kTypes)
    if (col2 == t) return true;
  return false;
}

// Number of lines of a regular file; 0 for anything else (a pipe cannot be
// read twice).
uint64_t count_lines(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  textio::LineReader in;
  if (!in.open(path)) return 0;
  std::string_view line;
  uint64_t n = 0;
  while (in.next(line) == textio::ReadStatus::ok) ++n;
  return n;
}

// Reads the tokens of one annotation line as the Scanner's str() ("%s") and
// u64() ("%llu") do, but finds white space 64 bytes at a time: a bit mask
// marks the white-space bytes of the current 64-byte block, so skipping a
// blank and finding the end of a word are each a bit scan rather than a
// loop over bytes.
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

// A new string holding exactly a, `sep`, b, with no room to spare: copied in
// one piece when the text holds them in a row.
std::string joined(std::string_view a, char sep, std::string_view b) {
  if (b.data() == a.data() + a.size() + 1 && a.data()[a.size()] == sep)
    return std::string(a.data(), a.size() + 1 + b.size());
  std::string s(a.size() + 1 + b.size(), sep);
  std::memcpy(&s[0], a.data(), a.size());
  std::memcpy(&s[a.size() + 1], b.data(), b.size());
  return s;
}

// "chr" followed by the chromosome column, with no room to spare.
std::string chrom_of(std::string_view col1) {
  std::string s(3 + col1.size(), ' ');
  std::memcpy(&s[0], "chr", 3);
  std::memcpy(&s[3], col1.data(), col1.size());
  return s;
}

// Token 8, a TAB, then tokens 9 to 18 joined by single blanks: copied in one
// piece when the line writes them that way (the usual case), else word by
// word.
std::string frame_attributes_of(const std::string_view* tok) {
  auto follows = [&](int i, char sep) {
    return tok[i].data() == tok[i - 1].data() + tok[i - 1].size() + 1 && tok[i - 1].data()[tok[i - 1].size()] == sep;
  };
  bool in_place = follows(8, '\t');
  size_t n = tok[7].size();
  for (int i = 8; i < 18; ++i) {
    if (i > 8) in_place = in_place && follows(i, ' ');
    n += 1 + tok[i].size();
  }
  if (in_place) return std::string(tok[7].data(), n);
  std::string out(n, ' ');
  std::memcpy(&out[0], tok[7].data(), tok[7].size());
  size_t at = tok[7].size();
  out[at++] = '\t';
  for (int i = 8; i < 18; ++i) {
    std::memcpy(&out[at], tok[i].data(), tok[i].size());
    at += tok[i].size() + 1;
  }
  return out;
}

// The exon number: strtol of the unquoted value, cut to 32 bits. A value of
// up to nine digits, the usual case, is converted here.
int64_t exon_number_of(std::string_view v) {
  if (v.empty() || v.size() > 9) return textio::strtol_i32(v);
  int32_t x = 0;
  for (char c : v) {
    if (static_cast<unsigned char>(c - '0') >= 10) return textio::strtol_i32(v);
    x = x * 10 + (c - '0');
  }
  return x;
}

// Fills every field of `e` but `line` from the tokens of one annotation
// line; `e` holds its defaults on entry. `tok[0]` and `tok[1]` are given
// when `given` is 2 (read_annotation has read them for its filters) and
// `sc` stands after them. Returns the number of tokens read (18 for a
// whole line); a scan that stops early fills the fields of the tokens it
// read. `number_failed` tells whether it stopped at a start or end that is
// not a number.
int fill_exon(Exon& e, Tokens& sc, std::string_view* tok, int given, bool& number_failed) {
  int got = given;
  number_failed = false;
  bool at_end = false;
  while (got < 3 && sc.word(tok[got])) ++got;
  if (got == 3 && sc.number(e.start, at_end)) {
    got = 4;
    if (sc.number(e.end, at_end)) got = 5;
  }
  if (got == 3 || got == 4) number_failed = !at_end;
  if (got == 5 && sc.word(tok[5])) got = 6;
  if (got == 6 && sc.chr(e.strand)) got = 7;
  if (got == 7)
    while (got < 18 && sc.word(tok[got])) ++got;
  if (got >= 1) e.chrom = chrom_of(tok[0]);
  if (got >= 3) e.source_feature = joined(tok[1], '\t', tok[2]);
  if (got >= 6) e.score = std::string(tok[5]);
  if (got >= 10) e.gene_id = std::string(unquote(tok[9]));
  if (got >= 12) e.transcript_id = std::string(unquote(tok[11]));
  if (got >= 14) e.exon_number = exon_number_of(unquote(tok[13]));
  if (got >= 16) e.gene_name = std::string(unquote(tok[15]));
  if (got >= 18) {
    e.transcript_name = std::string(unquote(tok[17]));
    e.frame_attributes = frame_attributes_of(tok);
  }
  return got;
}

// Why a line of `got` tokens is refused.
std::string refusal(int got, bool number_failed) {
  if (number_failed) return std::string(kTokenNames[got]) + " is not a number";
  return "annotation line has " + std::to_string(got) + " of the 18 tokens, the " + kTokenNames[got] + " is missing";
}

// Threads that parse or copy records: up to eight. Much of their work is
// the kernel's zeroing of the fresh pages the records fill, which also goes
// faster on more threads (read_annotation + exon2gene on 2.6 M lines, 15
// vCPUs: about 1.9 s on four, 1.4 s on eight, 1.2 s on twelve).
unsigned worker_count() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::max(1u, std::min(8u, hw));
}

// Runs work(0) to work(n - 1), the first on this thread and each other one
// on a thread of its own, and returns once every one has ended; an
// exception thrown by any of them is then rethrown here. Work that gets no
// thread (the system refuses to start one, as under a limit on processes)
// runs on this thread after work(0).
template <class Work>
void run_on_threads(unsigned n, const Work& work) {
  std::vector<std::exception_ptr> failed(n);
  auto guarded = [&](unsigned k) {
    try {
      work(k);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  unsigned started = 1;
  try {
    for (; started < n; ++started) threads.emplace_back(guarded, started);
  } catch (const std::system_error&) {
  }
  guarded(0);
  for (unsigned k = started; k < n; ++k) guarded(k);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// Faults in [p, p + n) a slice per thread, one madvise call each instead of
// a page fault per page, so that the kernel clears the pages of a large
// buffer on several cores. Only a hint: where the system does not offer it,
// nothing changes.
void populate_on_threads(void* p, size_t n, unsigned threads) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to <= from) return;
  const uintptr_t slice = ((to - from) / threads + page - 1) & ~(page - 1);
  run_on_threads(threads, [&](unsigned k) {
    const uintptr_t a = from + k * slice;
    const uintptr_t b = std::min(to, a + slice);
    if (a < b) (void)madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
  });
#else
  (void)p;
  (void)n;
  (void)threads;
#endif
}

// What becomes of one annotation line.
enum class Fate { ignored, not_chromosome, strange_type, refused, exon };

// The fate of `line` as far as the filters decide it; `sc` is left after
// columns 1 and 2, which `tok` receives.
Fate filter(std::string_view line, Tokens& sc, std::string_view* tok) {
  if (line.empty() || line.find("track") != std::string_view::npos) return Fate::ignored;
  // Columns 1 and 2; a column the line does not have stays empty, which
  // fails its filter, so no line is lost.
  if (sc.word(tok[0])) sc.word(tok[1]);
  if (!chromosome_accepted(tok[0])) return Fate::not_chromosome;
  if (!gene_type_accepted(tok[1])) return Fate::strange_type;
  return Fate::exon;
}

bool passes_filters(std::string_view line) {
  std::string_view tok[2];
  Tokens sc(line);
  return filter(line, sc, tok) == Fate::exon;
}

// Decides the fate of `line`. A line that passes both filters is read into
// the record `slot()` gives (holding its defaults); when the line lacks a
// token, `why` says which and the record is left part filled.
template <class Slot>
Fate take_line(std::string_view line, const Slot& slot, std::string& why) {
  std::string_view tok[18];
  Tokens sc(line);
  const Fate fate = filter(line, sc, tok);
  if (fate != Fate::exon) return fate;
  // Both columns were read, or a filter would have failed.
  Exon& e = slot();
  bool number_failed;
  const int got = fill_exon(e, sc, tok, 2, number_failed);
  if (got != 18) {
    why = refusal(got, number_failed);
    return Fate::refused;
  }
  e.line = std::string(line);
  return Fate::exon;
}

// The annotation read line by line, from any input the LineReader takes.
void read_lines(textio::LineReader& in, const char* gene_file, std::vector<Exon>& exons, textio::OutFile& notchr,
                textio::OutFile& strange) {
  std::string_view line;
  std::string why;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if ((in.line_number() & 4095) == 0) advise_heap_huge_pages();
    // Filled in place at the end of the sequence, and taken back when the
    // line is refused.
    switch (take_line(line, [&]() -> Exon& { return exons.emplace_back(); }, why)) {
      case Fate::ignored:
      case Fate::exon:
        break;
      case Fate::not_chromosome:
        notchr.line(line);
        break;
      case Fate::strange_type:
        strange.line(line);
        break;
      case Fate::refused:
        exons.pop_back();
        textio::message("%s:%" PRIu64 ": %s; line skipped", gene_file, in.line_number(), why.c_str());
        break;
    }
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", gene_file, std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
}

// A run of whole lines of one block, read by one thread into consecutive
// records from `slot` on. What goes to a side file or becomes a message
// is kept, in line order, for the reading thread to write afterwards.
struct Piece {
  struct Note {
    Fate fate;
    uint64_t line_no;       // counted from 1 within the piece
    std::string_view line;  // the line, for a side file
    std::string why;        // for a refused line
  };
  std::string_view text;
  uint64_t lines = 0;
  size_t candidates = 0;
  size_t slot = 0;
  size_t filled = 0;
  std::vector<Note> notes;

  // Counts the lines, and those that pass both filters: each of these
  // takes a record, unless it is refused for a missing token.
  void count() {
    lines = 0;
    candidates = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      candidates += passes_filters(text.substr(at, end - at));
      at = end + 1;
    }
  }

  void read(std::vector<Exon>& exons) {
    filled = 0;
    notes.clear();
    std::string why;
    uint64_t line_no = 0;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      ++line_no;
      const Fate fate = take_line(line, [&]() -> Exon& { return exons[slot + filled]; }, why);
      if (fate == Fate::exon) {
        ++filled;
      } else if (fate == Fate::refused) {
        exons[slot + filled] = Exon();
        notes.push_back({fate, line_no, {}, std::move(why)});
        why.clear();
      } else if (fate != Fate::ignored) {
        notes.push_back({fate, line_no, line, {}});
      }
    }
  }
};

// The annotation read from a plain regular file in large blocks, the lines
// of each block split into a few pieces read on threads of their own.
// Records, side-file lines and messages come out exactly as read_lines
// gives them.
class BlockReader {
 public:
  BlockReader(const char* gene_file, std::vector<Exon>& exons, textio::OutFile& notchr, textio::OutFile& strange)
      : gene_file_(gene_file), exons_(exons), notchr_(notchr), strange_(strange), pieces_(worker_count()) {}

  void read(int fd) {
    std::vector<char> buf(kBlock);
    size_t have = 0;
    bool eof = false;
    int read_errno = 0;
    for (;;) {
      while (have < buf.size()) {
        const ssize_t r = ::read(fd, buf.data() + have, buf.size() - have);
        if (r > 0) {
          have += static_cast<size_t>(r);
        } else if (r == 0) {
          eof = true;
          break;
        } else if (errno != EINTR) {
          read_errno = errno;
          break;
        }
      }
      // The whole lines of the buffer; at the end of the file, a last line
      // without a line feed too. A line longer than the buffer makes it grow.
      size_t whole = have;
      if (!eof) {
        const void* lf = memrchr(buf.data(), '\n', have);
        whole = lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf.data()) + 1 : 0;
        if (whole == 0 && read_errno == 0) {
          buf.resize(2 * buf.size());
          continue;
        }
      }
      read_block(std::string_view(buf.data(), whole));
      if (eof) return;
      if (read_errno != 0) {
        textio::message("%s: read failed: %s", gene_file_, std::strerror(read_errno));
        throw textio::RunAbort{1};
      }
      std::memmove(buf.data(), buf.data() + whole, have - whole);
      have -= whole;
    }
  }

 private:
  static constexpr size_t kBlock = size_t{8} << 20;

  void read_block(std::string_view text) {
    advise_heap_huge_pages();
    // Pieces of about equal size, each ending at a line feed.
    const size_t n = pieces_.size();
    size_t at = 0;
    for (size_t k = 0; k < n; ++k) {
      size_t end = text.size();
      if (k + 1 < n) {
        end = std::max(at, text.size() / n * (k + 1));
        if (end > at) {
          const size_t lf = text.find('\n', end - 1);
          end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
      }
      pieces_[k].text = text.substr(at, end - at);
      at = end;
    }
    run_on_threads(static_cast<unsigned>(n), [&](unsigned k) { pieces_[k].count(); });
    // Every line that passes the filters has a record of its own to be read
    // into; those of refused lines are dropped afterwards.
    size_t slots = exons_.size();
    for (Piece& p : pieces_) {
      p.slot = slots;
      slots += p.candidates;
    }
    const size_t first = exons_.size();
    if (slots <= exons_.capacity())
      populate_on_threads(exons_.data() + first, (slots - first) * sizeof(Exon), static_cast<unsigned>(n));
    exons_.resize(slots);
    run_on_threads(static_cast<unsigned>(n), [&](unsigned k) { pieces_[k].read(exons_); });

    size_t to = first;
    for (Piece& p : pieces_) {
      for (const Piece::Note& note : p.notes) {
        if (note.fate == Fate::not_chromosome)
          notchr_.line(note.line);
        else if (note.fate == Fate::strange_type)
          strange_.line(note.line);
        else
          textio::message("%s:%" PRIu64 ": %s; line skipped", gene_file_, line_no_ + note.line_no, note.why.c_str());
      }
      line_no_ += p.lines;
      // After a refused line, the records that follow close its gap.
      const auto slot_at = [&](size_t i) { return exons_.begin() + static_cast<ptrdiff_t>(i); };
      if (p.slot != to) std::move(slot_at(p.slot), slot_at(p.slot + p.filled), slot_at(to));
      to += p.filled;
    }
    exons_.erase(exons_.begin() + static_cast<ptrdiff_t>(to), exons_.end());
  }

  const char* gene_file_;
  std::vector<Exon>& exons_;
  textio::OutFile& notchr_;
  textio::OutFile& strange_;
  std::vector<Piece> pieces_;
  uint64_t line_no_ = 0;  // lines of the blocks before the current one
};

}  // namespace

Exon::Exon(std::string text) { (void)parse(std::move(text)); }

bool Exon::parse(std::string text, std::string* why) {
  *this = Exon();
  std::string_view tok[18];
  bool number_failed;
  Tokens sc(text);
  const int got = fill_exon(*this, sc, tok, 0, number_failed);
  line = std::move(text);
  if (got == 18) return true;
  if (why) *why = refusal(got, number_failed);
  return false;
}

void read_annotation(const char* gene_file, std::vector<Exon>& exons, std::string output_gene_file) {
  textio::LineReader in;
  const bool opened = in.open(gene_file);
  // Both side files exist, empty, even when the annotation is missing.
  textio::OutFile notchr(output_gene_file + ".notchrgenes");
  textio::OutFile strange(output_gene_file + ".strange_gene_type");
  if (!opened) {
    std::printf("can't open file %s\n", gene_file);
    std::fflush(stdout);
    throw textio::RunAbort{1};
  }
  // Room for every line at once: growing the sequence record by record would
  // move every Exon several times and, on a whole-genome annotation, touch
  // about twice the memory the sequence finally holds.
  const uint64_t lines = count_lines(gene_file);
  exons.reserve(exons.size() + lines);
  advise_huge_pages(exons.data(), exons.capacity() * sizeof(Exon));
  // A plain regular file is read in blocks on a few threads; anything else
  // (a pipe, compressed data) line by line.
  int fd = -1;
  if (lines > 0 && in.decoded_format() == nullptr) {
    do fd = ::open(gene_file, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    read_lines(in, gene_file, exons, notchr, strange);
  } else {
    in.close();
    try {
      BlockReader(gene_file, exons, notchr, strange).read(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  notchr.close();
  strange.close();
}

bool check_same_gene_name(const std::map<std::string, std::vector<Exon>>& transcripts) {
  // The number of distinct gene_id values differs from one when there is
  // none at all or when some exon's differs from the first one met.
  const std::string* first = nullptr;
  for (const auto& t : transcripts)
    for (const Exon& e : t.second) {
      if (!first)
        first = &e.gene_id;
      else if (e.gene_id != *first)
        return true;
    }
  return first == nullptr;
}

bool comp_gene(const Gene* a, const Gene* b) {
  if (a->start != b->start) return a->start < b->start;
  return a->end < b->end;
}

uint64_t exon2gene(const std::vector<Exon>& exons, std::map<std::string, Gene>& genes, uint64_t extend_length,
                   std::string output_gene_file, std::map<std::string, std::vector<Gene*>>& genes_by_chrom) {
  textio::OutFile same(output_gene_file + ".same_name");

  // Group the exons as runs of neighbours in `exons` (which does not change
  // during this step) that share gene name, transcript identifier and
  // chromosome; the exons of one transcript usually stand together, so there
  // are far fewer runs than exons. A stable sort by gene name, then
  // transcript identifier, puts the runs of one transcript next to each
  // other in file order: the order in which nested ordered maps keyed by the
  // two would visit them.
  struct Run {
    size_t first, last;  // [first, last) in `exons`
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < exons.size();) {
    size_t j = i + 1;
    while (j < exons.size() && exons[j].gene_name == exons[i].gene_name &&
           exons[j].transcript_id == exons[i].transcript_id && exons[j].chrom == exons[i].chrom)
      ++j;
    runs.push_back({i, j});
    i = j;
  }
  std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    const Exon& x = exons[a.first];
    const Exon& y = exons[b.first];
    if (const int c = x.gene_name.compare(y.gene_name)) return c < 0;
    return x.transcript_id < y.transcript_id;
  });
  auto same_gene = [&](const Run& a, const Run& b) { return exons[a.first].gene_name == exons[b.first].gene_name; };
  auto same_transcript = [&](const Run& a, const Run& b) {
    return same_gene(a, b) && exons[a.first].transcript_id == exons[b.first].transcript_id;
  };

  // The genes and their transcripts are laid out here, in name order; the
  // exon copies, most of the work and of the memory, are made afterwards on
  // a few threads, each for its own consecutive transcripts.
  struct Copy {
    Transcript* to;
    std::vector<Run>::const_iterator from, from_end;  // its runs
    size_t n_exons;
  };
  std::vector<Copy> copies;
  std::vector<Gene*> built;
  size_t total_exons = 0;
  for (auto g = runs.cbegin(); g != runs.cend();) {
    // The runs of this gene name: [g, name_end); those of its gene: [g, g_end).
    auto g_end = g + 1;
    while (g_end != runs.cend() && same_gene(*g, *g_end)) ++g_end;
    const auto name_end = g_end;

    // The identity test: the exons of the name carry one gene_id. A gene
    // name that fails it has its lines written, transcripts in ascending
    // identifier order, and no gene.
    const std::string& gene_id = exons[g->first].gene_id;
    bool one_id = true;
    for (auto r = g; one_id && r != g_end; ++r)
      for (size_t i = r->first; one_id && i < r->last; ++i) one_id = exons[i].gene_id == gene_id;
    if (!one_id) {
      for (auto r = g; r != g_end; ++r)
        for (size_t i = r->first; i < r->last; ++i) same.line(exons[i].line);
      g = g_end;
      continue;
    }

    // One gene identifier on several chromosomes (the pseudo-autosomal genes
    // of chrX and chrY) is as many genes sharing a name: their lines go to
    // the side file, and the name stands for the longest of them (its
    // widened span; the first chromosome in byte order on a tie), as a side
    // that names several genes does. Its runs are put first, in their order.
    const std::string& chrom = exons[g->first].chrom;
    bool one_chrom = true;
    for (auto r = g + 1; one_chrom && r != g_end; ++r) one_chrom = exons[r->first].chrom == chrom;
    if (!one_chrom) {
      std::map<std::string, std::pair<uint64_t, uint64_t>> spans;  // chromosome -> smallest start, largest end
      for (auto r = g; r != g_end; ++r) {
        auto& span = spans.emplace(exons[r->first].chrom, std::make_pair(UINT64_MAX, uint64_t{0})).first->second;
        for (size_t i = r->first; i < r->last; ++i) {
          same.line(exons[i].line);
          span.first = std::min(span.first, exons[i].start);
          span.second = std::max(span.second, exons[i].end);
        }
      }
      const std::string* longest = nullptr;
      uint64_t longest_span = 0;
      for (const auto& [c, span] : spans) {
        const uint64_t start = extend_length < span.first ? span.first - extend_length : 1;
        const uint64_t length = span.second + extend_length - start;
        if (!longest || length > longest_span) {
          longest = &c;
          longest_span = length;
        }
      }
      const std::string keep = *longest;
      g_end = std::stable_partition(runs.begin() + (g - runs.cbegin()), runs.begin() + (g_end - runs.cbegin()),
                                    [&](const Run& r) { return exons[r.first].chrom == keep; });
    }

    // The gene is built in place in `genes` (names come in ascending order,
    // so each goes at the end), with exactly the room its transcripts need.
    const std::string& name = exons[g->first].gene_name;
    Gene& gene = genes.emplace_hint(genes.end(), name, Gene())->second;
    gene.name = name;
    built.push_back(&gene);
    size_t n_transcripts = 0;
    for (auto r = g; r != g_end; ++r) n_transcripts += r == g || !same_transcript(r[-1], *r);
    gene.transcripts.resize(n_transcripts);
    Transcript* tr = gene.transcripts.data();
    for (auto t = g; t != g_end; ++tr) {
      auto t_end = t + 1;
      size_t n_exons = t->last - t->first;
      while (t_end != g_end && same_transcript(*t, *t_end)) {
        n_exons += t_end->last - t_end->first;
        ++t_end;
      }
      copies.push_back({tr, t, t_end, n_exons});
      total_exons += n_exons;
      t = t_end;
    }
    g = name_end;
  }

  // Consecutive transcripts of about as many exons for each thread.
  const unsigned threads = worker_count();
  std::vector<size_t> cut(threads + 1, copies.size());
  cut[0] = 0;
  {
    size_t k = 1, sum = 0;
    for (size_t c = 0; c < copies.size() && k < threads; ++c) {
      sum += copies[c].n_exons;
      while (k < threads && sum * threads >= total_exons * k) cut[k++] = c + 1;
    }
  }
  run_on_threads(threads, [&](unsigned k) {
    for (size_t c = cut[k]; c < cut[k + 1]; ++c) {
      const Copy& job = copies[c];
      const Exon& first = exons[job.from->first];
      Transcript& tr = *job.to;
      tr.id = first.transcript_id;
      tr.chrom = first.chrom;
      tr.strand = first.strand;
      tr.start = UINT64_MAX;
      tr.exons.reserve(job.n_exons);
      for (auto r = job.from; r != job.from_end; ++r)
        for (size_t i = r->first; i < r->last; ++i) {
          const Exon& x = exons[i];
          tr.start = std::min(tr.start, x.start);
          tr.end = std::max(tr.end, x.end);
          tr.exons.push_back(x);
        }
    }
  });

  uint64_t max_gene_len = 0;
  std::string max_gene;
  for (Gene* gene : built) {
    uint64_t s = UINT64_MAX, e_max = 0;
    for (const Transcript& tr : gene->transcripts) {
      s = std::min(s, tr.start);
      e_max = std::max(e_max, tr.end);
    }
    gene->chrom = gene->transcripts.front().chrom;
    gene->strand = gene->transcripts.front().strand;
    gene->start = extend_length < s ? s - extend_length : 1;
    gene->end = e_max + extend_length;
    const uint64_t span = gene->end - gene->start;
    if (span > max_gene_len) {
      max_gene_len = span;
      max_gene = gene->name;
    }
  }

  for (auto& kv : genes) genes_by_chrom[kv.second.chrom].push_back(&kv.second);
  // Stable: genes of equal start and end keep their name order.
  for (auto& kv : genes_by_chrom) std::stable_sort(kv.second.begin(), kv.second.end(), comp_gene);

  textio::say("max_gene:" + max_gene);
  textio::say("max_gene_len:" + std::to_string(max_gene_len));
  same.close();
  // The heap has taken the whole annotation; the steps after this one hold
  // far less and grow it in default steps.
  end_heap_huge_pages();
  return max_gene_len;
}
