// ReadNextTagAlignHandler: reads a SAM file of paired reads one read pair at
// a time.
//
// All alignment lines of one pair stand next to each other in the file; a
// pair ends at the first line whose read identifier differs, and that line is
// kept (pending_line) for the next call. How a line's read name gives its
// identifier and its mate depends on how the file names its reads
// (ReadNaming), decided once from its first alignment lines when it is
// opened:
//   suffixed (and legacy, the reading of any file that fits no other
//   form): the mate number is the decimal value of the name's last
//     character, 0 when that is not a digit; odd numbers go to
//     aligns.first, all others to aligns.second; the identifier is, with a
//     '~', the text after the first '~' without its last two characters
//     (all of it when fewer than two follow); without a '~', the name
//     without its last character. "r7/1" -> "r7/", "17~r7/1" -> "r7".
//   standard (both mates under one name, as aligners write them): the
//     identifier is the whole name; a line whose FLAG has 0x80 (and not
//     0x40) goes to aligns.second, any other plain line to aligns.first; a
//     two-ended fusion line, which has no FLAG, goes to the list that the
//     read's flagged lines leave empty (the first when both or neither are).
//   single (single-end reads): the identifier is the whole name and every
//     line goes to aligns.first.
// Header lines ('@' first), empty lines and lines of only white space are
// skipped wherever they stand. A line is taken up to a NUL byte it may hold
// (reported on standard error). A read error ends the file: it is reported
// on standard error and failed() becomes true.
//
// States: fresh (nothing read), between pairs (pending_line holds the first
// line of the next pair, current_tag its identifier), exhausted (end of file
// reached: every call returns 0 with both sequences empty).
//
// The records of the caller's `aligns` are reused from call to call (their
// strings and lists keep their capacity), so reading allocates nothing once
// the buffers have grown. Rec must offer parse_line(std::string_view, int),
// which gives the same record as the parsing constructor Rec(line, int).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/Scanner.h"

// The longest N operation of a CIGAR still counted as a deletion
// (SamRec::has_deletion) when the step parses a record.
inline constexpr int kMaxDeletionLen = 5;

enum class ReadNaming {
  legacy,    // no form recognised: the mate from the name's last character
  suffixed,  // mates named X/1 and X/2, or the '~' form
  standard,  // both mates under one name, told apart by FLAG 0x40/0x80
  single,    // single-end reads: no line carries FLAG 0x1
};

// Decides a file's ReadNaming from its first kMaxLines alignment lines:
// standard when a line with FLAG 0x40 and one with 0x80 share a read name;
// else suffixed when two names are X/1 and X/2, or a name holds a '~';
// else single when plain lines were seen and none has FLAG 0x1; else
// legacy.
class ReadNamingProbe {
 public:
  static constexpr size_t kMaxLines = 10000;
  // Takes one line of the file; false once it has seen enough lines.
  bool add(std::string_view line);
  ReadNaming decide() const;
  // The number of reads, under `naming`, whose lines among those taken
  // stand apart: a read name met again after another read's lines (a file
  // sorted by coordinate, or otherwise not grouped by read).
  size_t reads_apart(ReadNaming naming) const;

 private:
  std::vector<std::string> names_;  // the read name of every line taken, in order
  size_t lines_ = 0;
  bool shared_name_ = false, suffix_pair_ = false, tilde_ = false;
  bool plain_ = false, paired_flag_ = false;
  std::unordered_map<std::string, unsigned> mate_bits_;  // name -> FLAG bits 0x40 | 0x80 seen
  std::unordered_map<std::string, unsigned> suffixes_;   // X of X/1, X/2 -> 1 | 2 seen
};

// The FLAG column of a plain SAM line: true and `flag` set when column 2
// is a decimal number and column 3 is not a lone strand (which marks the
// two-ended fusion line).
bool sam_line_flag(std::string_view line, unsigned& flag);

// Whether `flag` marks the last segment of its template and not the first
// (0x80 without 0x40).
bool last_segment_flag(unsigned flag);

// A caller's test of where records can be taken, which lets the reader
// pass over reads whose records no work can take without parsing them
// (ReadNextTagAlignHandler::pass_over_far).
class FarTest {
 public:
  virtual ~FarTest() = default;
  // Whether no work takes a record of reference `chrom` that starts at
  // `start` and ends no earlier than the base before it.
  virtual bool far(std::string_view chrom, uint64_t start) = 0;
};

template <class Rec>
class ReadNextTagAlignHandler {
 public:
  using Aligns = std::pair<std::vector<Rec>, std::vector<Rec>>;

  std::string current_tag;   // identifier of the pair being collected, or of the pending line
  std::string pending_line;  // first line of the next pair, read ahead; empty when none
  int64_t pending_mate = 0;  // mate number of pending_line
  int max_deletion_len = kMaxDeletionLen;  // passed to every record parse

  ReadNextTagAlignHandler() = default;
  // Opens `path`; check is_open() before the first call.
  explicit ReadNextTagAlignHandler(const std::string& path) { (void)open(path); }
  ReadNextTagAlignHandler(const ReadNextTagAlignHandler&) = delete;
  ReadNextTagAlignHandler& operator=(const ReadNextTagAlignHandler&) = delete;

  // Opens `path` for reading; false when it cannot be opened. The file may
  // be SAM text (also gzip or bgzip compressed), BAM or CRAM; on a terminal,
  // the lines read are shown on standard error while it is read. A plain
  // file is read ahead by a thread of the reader's (LineReader::read_ahead).
  // Its naming is decided from its first lines (decide_naming).
  [[nodiscard]] bool open(const std::string& path) {
    restart();
    if (!in_.open(path, textio::InputKind::alignments)) return false;
    in_.show_progress_on_terminal(path);
    in_.read_ahead();
    naming_ = decide_naming(in_, &reads_apart_);
    return true;
  }
  // Reads from an open descriptor, which the reader does not close; its
  // naming is decided as open() decides it.
  void attach(int fd, std::string name) {
    restart();
    in_.attach(fd, std::move(name));
    naming_ = decide_naming(in_, &reads_apart_);
  }
  // Peeks at the first alignment lines of `in`, which has handed out no
  // line yet, and gives the naming they show; the lines are read again.
  static ReadNaming decide_naming(textio::LineReader& in, size_t* reads_apart = nullptr) {
    ReadNamingProbe probe;
    in.peek([&probe](std::string_view line) { return probe.add(line); });
    const ReadNaming naming = probe.decide();
    if (reads_apart) *reads_apart = probe.reads_apart(naming);
    return naming;
  }
  ReadNaming naming() const { return naming_; }
  // Reads whose lines stand apart among the lines that decided the naming
  // (ReadNamingProbe::reads_apart).
  size_t reads_apart() const { return reads_apart_; }
  // For text given with attach_text(): the naming of the file it is cut
  // from (legacy unless set).
  void set_naming(ReadNaming naming) { naming_ = naming; }
  // Reads the lines of `text` as the lines of `name` that follow its line
  // `lines_before`, ending as `end` says (eof, or a read error of errno
  // `err`), from a fresh state: a part of a file cut where a read pair
  // begins reads as that part of the whole file does. `notes` are printed
  // among its lines (textio::LineReader::attach_text).
  void attach_text(std::string_view text, uint64_t lines_before, textio::ReadStatus end, int err,
                   const std::string& name, const std::vector<textio::LineReader::Note>* notes = nullptr) {
    restart();
    in_.attach_text(text, lines_before, end, err, name, notes);
  }
  // With a test, a read all of whose lines are quiet plain lines
  // (Rec::quiet_plain_line) that `test` calls far is passed over: its
  // records are not parsed, ReadNextTagAlignPE leaves both lists empty and
  // returns the number of its lines, passed_over() is true and
  // passed_lines() gives what each line holds. A read with any other line
  // is parsed whole, as without a test. Parsing such lines prints nothing,
  // so what is printed does not change. Null: every read is parsed.
  void pass_over_far(FarTest* test) { far_ = test; }
  // A line of a passed-over read: which list its record would have gone to,
  // and what it holds (views valid until the next ReadNextTagAlignPE).
  struct PassedLine {
    bool first_mate;
    typename Rec::Glance glance;
  };
  bool passed_over() const { return !passed_.empty(); }
  const std::vector<PassedLine>& passed_lines() const { return passed_; }

  bool is_open() const { return in_.is_open(); }
  const std::string& path() const { return in_.path(); }
  // True once a read error ended the file early.
  bool failed() const { return failed_; }

  // Fills aligns.first with the mate-1 records and aligns.second with the
  // mate-2 records of the next read pair, each in file order, and returns
  // their number; 0 when no alignment line is left. first_tag_num receives
  // the number that begins the read name (0 when it begins with no digit)
  // whenever a line is read while no pair has been started; it is not
  // written otherwise.
  uint64_t ReadNextTagAlignPE(Aligns& aligns, uint64_t& first_tag_num) {
    Filler fill(aligns, spare_);
    clear_held();
    if (!pending_line.empty()) {
      add(fill, pending_mate, pending_line);
      pending_line.clear();
    }
    for (;;) {
      std::string_view line;
      const textio::ReadStatus st = failed_ ? textio::ReadStatus::error : in_.next(line);
      if (st != textio::ReadStatus::ok) {
        if (st == textio::ReadStatus::error && !failed_) {
          failed_ = true;
          textio::message("%s:%llu: read error (%s); the rest of the file is not read", in_.path().c_str(),
                          static_cast<unsigned long long>(in_.line_number() + 1),
                          std::strerror(in_.errno_value()));
        }
        current_tag.clear();
        pending_line.clear();
        return end_read(fill, false);
      }
      if (const void* nul = line.empty() ? nullptr : std::memchr(line.data(), '\0', line.size())) {
        line = line.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - line.data()));
        textio::message("%s:%llu: NUL byte in line; the text after it is ignored", in_.path().c_str(),
                        static_cast<unsigned long long>(in_.line_number()));
      }
      if (line.empty() || line[0] == '@') continue;
      const std::string_view name = read_name(line);
      if (name.empty()) continue;  // only white space

      const int64_t mate = line_mate(name, line);
      const std::string_view tag = identifier(name, naming_);
      if (current_tag.empty()) {
        current_tag.assign(tag.data(), tag.size());
        first_tag_num = leading_number(name);
      } else if (tag != current_tag) {
        current_tag.assign(tag.data(), tag.size());
        pending_line.assign(line.data(), line.size());
        pending_mate = mate;
        return end_read(fill, true);
      }
      add(fill, mate, line);
    }
  }

  // ---- Read-name rules --------------------------------------------------------
  // The first white-space-separated column of `line`.
  static std::string_view read_name(std::string_view line) {
    std::string_view name;
    textio::Scanner sc(line);
    return sc.str(name) ? name : std::string_view();
  }
  static int64_t mate_number(std::string_view name) {
    if (name.empty()) return 0;
    const char c = name.back();
    return c >= '0' && c <= '9' ? c - '0' : 0;
  }
  // The identifier of `name` under `naming`.
  static std::string_view identifier(std::string_view name, ReadNaming naming) {
    if (naming == ReadNaming::standard || naming == ReadNaming::single) return name;
    return identifier(name);
  }
  // The suffixed (and legacy) identifier.
  static std::string_view identifier(std::string_view name) {
    const size_t tilde = name.find('~');
    if (tilde == std::string_view::npos) return name.substr(0, name.empty() ? 0 : name.size() - 1);
    std::string_view after = name.substr(tilde + 1);
    return after.size() < 2 ? after : after.substr(0, after.size() - 2);
  }
  // The unsigned decimal number that begins `name` (saturating at the
  // largest value); 0 when it begins with no digit.
  static uint64_t leading_number(std::string_view name) {
    uint64_t v = 0;
    for (char c : name) {
      if (c < '0' || c > '9') break;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
    }
    return v;
  }

 private:
  // Puts records into the caller's two sequences, reparsing the records they
  // already hold before taking spare ones, so that buffers are reused.
  class Filler {
   public:
    Filler(Aligns& aligns, std::vector<Rec>& spare) : aligns_(aligns), spare_(spare) {}
    void add(bool first_mate, std::string_view line, int max_deletion_len) {
      std::vector<Rec>& v = first_mate ? aligns_.first : aligns_.second;
      size_t& n = first_mate ? n1_ : n2_;
      if (n == v.size()) {
        if (spare_.empty()) {
          v.emplace_back();
        } else {
          v.push_back(std::move(spare_.back()));
          spare_.pop_back();
        }
      }
      v[n++].parse_line(line, max_deletion_len);
    }
    size_t count(bool first_mate) const { return first_mate ? n1_ : n2_; }
    // Drops the records not reused, keeping a few for later pairs when more
    // may come, and returns the number delivered.
    uint64_t finish(bool more_to_come) {
      shrink(aligns_.first, n1_, more_to_come);
      shrink(aligns_.second, n2_, more_to_come);
      if (!more_to_come) std::vector<Rec>().swap(spare_);
      return n1_ + n2_;
    }

   private:
    void shrink(std::vector<Rec>& v, size_t n, bool keep) {
      while (v.size() > n) {
        if (keep && spare_.size() < kMaxSpare) spare_.push_back(std::move(v.back()));
        v.pop_back();
      }
    }
    static constexpr size_t kMaxSpare = 64;
    Aligns& aligns_;
    std::vector<Rec>& spare_;
    size_t n1_ = 0, n2_ = 0;
  };

  void restart() {
    current_tag.clear();
    pending_line.clear();
    pending_mate = 0;
    failed_ = false;
    naming_ = ReadNaming::legacy;
    reads_apart_ = 0;
    unflagged_.clear();
    unflagged_ends_.clear();
    clear_held();
  }

  // Mate numbers of standard and single naming: 1 the first list, 2 the
  // second, kUnflagged a line that waits for the end of its read.
  static constexpr int64_t kUnflagged = -1;
  int64_t line_mate(std::string_view name, std::string_view line) const {
    switch (naming_) {
      case ReadNaming::single:
        return 1;
      case ReadNaming::standard: {
        unsigned flag = 0;
        if (!sam_line_flag(line, flag)) return kUnflagged;
        return last_segment_flag(flag) ? 2 : 1;
      }
      default:
        return mate_number(name);
    }
  }
  void add(Filler& fill, int64_t mate, std::string_view line) {
    if (mate == kUnflagged) {
      unflagged_.append(line.data(), line.size());
      unflagged_ends_.push_back(unflagged_.size());
      return;
    }
    const bool first = mate % 2 != 0;
    if (far_ && fill.count(true) + fill.count(false) == 0) {
      // While every line of the read so far is held, a far quiet line is
      // held too; the first other line has them parsed, in their order.
      std::string_view chrom;
      uint64_t start = 0;
      typename Rec::Glance g;
      if (Rec::line_position(line, chrom, start) && far_->far(chrom, start) && Rec::quiet_plain_line(line, g)) {
        held_.push_back(Held{held_text_.size(), line.size(), static_cast<size_t>(g.chrom.data() - line.data())});
        held_text_.append(line.data(), line.size());
        passed_.push_back(PassedLine{first, g});
        return;
      }
      parse_held(fill);
    }
    fill.add(first, line, max_deletion_len);
  }
  // Ends the read: a read of held lines only is passed over.
  uint64_t end_read(Filler& fill, bool more_to_come) {
    if (!unflagged_ends_.empty()) parse_held(fill);
    place_unflagged(fill);
    if (held_.empty()) return fill.finish(more_to_come);
    // The glances' views are moved from the lines as read to their copies.
    const std::string_view text(held_text_);
    for (size_t i = 0; i < held_.size(); ++i) {
      typename Rec::Glance& g = passed_[i].glance;
      g.name = text.substr(held_[i].at, g.name.size());
      g.chrom = text.substr(held_[i].at + held_[i].chrom_at, g.chrom.size());
    }
    (void)fill.finish(more_to_come);
    return held_.size();
  }
  void parse_held(Filler& fill) {
    for (size_t i = 0; i < held_.size(); ++i)
      fill.add(passed_[i].first_mate, std::string_view(held_text_).substr(held_[i].at, held_[i].len),
               max_deletion_len);
    clear_held();
  }
  void clear_held() {
    held_.clear();
    held_text_.clear();
    passed_.clear();
  }
  // The read's lines without a FLAG go to the list its flagged lines left
  // empty: the second when only the first holds records.
  void place_unflagged(Filler& fill) {
    if (unflagged_ends_.empty()) return;
    const bool first = !(fill.count(true) > 0 && fill.count(false) == 0);
    size_t begin = 0;
    for (size_t end : unflagged_ends_) {
      fill.add(first, std::string_view(unflagged_).substr(begin, end - begin), max_deletion_len);
      begin = end;
    }
    unflagged_.clear();
    unflagged_ends_.clear();
  }

  // The lines held while their read may yet be passed over: where each
  // one's copy stands in held_text_ (its reference `chrom_at` bytes in),
  // and beside each its list and glance, whose views point into the line as
  // read until the read ends.
  struct Held {
    size_t at, len, chrom_at;
  };
  FarTest* far_ = nullptr;
  std::vector<Held> held_;
  std::string held_text_;
  std::vector<PassedLine> passed_;

  textio::LineReader in_;
  std::vector<Rec> spare_;
  bool failed_ = false;
  ReadNaming naming_ = ReadNaming::legacy;
  size_t reads_apart_ = 0;
  std::string unflagged_;             // the read's lines without a FLAG, one after another
  std::vector<size_t> unflagged_ends_;  // where each of them ends in unflagged_
};
