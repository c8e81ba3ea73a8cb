#include "bam_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>

#include "io/diag.h"

BamRecords::~BamRecords() {
  for (bam1_t* b : recs) bam_destroy1(b);
}

namespace {

// The bytes of a record's SAM text that sam_format1 takes from its read name.
std::string_view qname_of(const bam1_t* b) {
  const size_t n = static_cast<size_t>(b->core.l_qname) - 1 - b->core.l_extranul;
  return std::string_view(bam_get_qname(b), b->core.l_qname >= 1 + b->core.l_extranul ? n : 0);
}

// Whether the auxiliary fields of `b` are whole and give no line feed, NUL
// byte or white space in the record's text.
bool plain_aux(const bam1_t* b) {
  const uint8_t* s = bam_get_aux(b);
  const uint8_t* const end = b->data + b->l_data;
  if (s > end) return false;
  while (s < end) {
    if (end - s < 3) return false;
    const char type = static_cast<char>(s[2]);
    s += 3;
    size_t size = 0;
    switch (type) {
      case 'A':
        if (s >= end || *s <= ' ') return false;
        size = 1;
        break;
      case 'c': case 'C': size = 1; break;
      case 's': case 'S': size = 2; break;
      case 'i': case 'I': case 'f': size = 4; break;
      case 'd': size = 8; break;
      case 'Z':
      case 'H': {
        const void* nul = std::memchr(s, 0, static_cast<size_t>(end - s));
        if (!nul) return false;
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - s);
        if (std::memchr(s, '\n', len)) return false;
        size = len + 1;
        break;
      }
      case 'B': {
        if (end - s < 5) return false;
        size_t each;
        switch (static_cast<char>(s[0])) {
          case 'c': case 'C': each = 1; break;
          case 's': case 'S': each = 2; break;
          case 'i': case 'I': case 'f': each = 4; break;
          default: return false;
        }
        uint32_t n;
        std::memcpy(&n, s + 1, 4);
        if (static_cast<uint64_t>(n) * each > static_cast<uint64_t>(end - s - 5)) return false;
        size = 5 + n * each;
        break;
      }
      default:
        return false;
    }
    if (static_cast<size_t>(end - s) < size) return false;
    s += size;
  }
  return true;
}

}  // namespace

BamCutter::BamCutter(htsFile* fp, sam_hdr_t* hdr, std::string path, size_t chunk_bytes)
    : fp_(fp), hdr_(hdr), path_(std::move(path)), chunk_bytes_(chunk_bytes ? chunk_bytes : 1) {
  // The header's text as the SAM text of the input begins.
  const char* h = sam_hdr_str(hdr_);
  const size_t len = h ? std::strlen(h) : 0;
  if (len > 0) {
    header_text_.assign(h, len);
    if (h[len - 1] != '\n') header_text_ += '\n';
  }
  size_t at = 0;
  while (at < header_text_.size()) {
    const size_t nl = header_text_.find('\n', at);
    longest_header_line_ = std::max(longest_header_line_, nl + 1 - at);
    ++header_lines_;
    at = nl + 1;
  }
  for (int i = 0; i < sam_hdr_nref(hdr_); ++i)
    if (const char* name = sam_hdr_tid2name(hdr_, i)) {
      longest_name_ = std::max(longest_name_, std::strlen(name));
      if (std::strchr(name, '\n')) names_plain_ = false;
    }
}

BamCutter::~BamCutter() {
  end_capture();
  if (capture_fd_ >= 0) ::close(capture_fd_);
  for (bam1_t* b : ahead_) bam_destroy1(b);
  for (bam1_t* b : spare_) bam_destroy1(b);
  sam_hdr_destroy(hdr_);
  (void)hts_close(fp_);
}

void BamCutter::show_progress_on_terminal(const std::string& label) {
  if (textio::Progress::stderr_is_terminal()) progress_ = std::make_unique<textio::Progress>(label);
}

// Descriptor 2 goes to a file of ours while records are read, and this
// program's messages the same way, in their order among htslib's.
void BamCutter::start_capture() {
  if (saved_fd_ >= 0) return;
  if (capture_fd_ < 0) capture_fd_ = ::memfd_create("decoder-messages", MFD_CLOEXEC);
  if (capture_fd_ < 0) return;
  saved_fd_ = ::dup(2);
  if (saved_fd_ < 0) return;
  if (::dup2(capture_fd_, 2) < 0) {
    ::close(saved_fd_);
    saved_fd_ = -1;
    return;
  }
  captured_ = textio::captured_diagnostics();
  textio::capture_diagnostics(nullptr);
}

void BamCutter::end_capture() {
  if (saved_fd_ < 0) return;
  const int saved_errno = errno;
  textio::capture_diagnostics(captured_);
  std::fflush(stderr);
  (void)::dup2(saved_fd_, 2);
  ::close(saved_fd_);
  saved_fd_ = -1;
  const off_t len = ::lseek(capture_fd_, 0, SEEK_CUR);
  if (len > 0) {
    std::string text(static_cast<size_t>(len), '\0');
    const ssize_t r = ::pread(capture_fd_, &text[0], text.size(), 0);
    if (r > 0) messages_.append(text, 0, static_cast<size_t>(r));
    (void)::ftruncate(capture_fd_, 0);
    (void)::lseek(capture_fd_, 0, SEEK_SET);
  }
  errno = saved_errno;
}

void BamCutter::record_failure() {
  failed_ = true;
  textio::message("%s: BAM record %llu cannot be read (damaged or cut short)", path_.c_str(),
                  static_cast<unsigned long long>(records_ + ahead_.size() + 1));
}

bool BamCutter::format(const bam1_t* b) {
  kstring_t ks = KS_INITIALIZE;
  const bool ok = sam_format1(hdr_, b, &ks) >= 0;
  if (ok) {
    text_.assign(ks.s, ks.l);
    text_ += '\n';
  }
  ks_free(&ks);
  return ok;
}

namespace {

// Whether every byte of [p, p + n) is above 0x20 (neither white space nor
// NUL) and below 0x80, eight at a time.
bool all_printable(const uint8_t* p, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // A byte at 0x20 or below has its high bit set in w - 0x21 (borrows
    // come only from such bytes); one at 0x80 or above in w.
    if (((w - 0x21 * kOnes) | w) & kHigh) return false;
  }
  for (; i < n; ++i)
    if (p[i] <= 0x20 || p[i] >= 0x80) return false;
  return true;
}

// Whether no byte of [p, p + n) is above 93 (a quality beyond '~').
bool all_qualities(const uint8_t* p, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // A byte of 94 or more reaches 0x80 with 34 added; a carry comes only
    // from a byte that already has its high bit set.
    if ((w | (w + 34 * kOnes)) & kHigh) return false;
  }
  for (; i < n; ++i)
    if (p[i] > 93) return false;
  return true;
}

}  // namespace

bool BamCutter::plain(const bam1_t* b, std::string_view& name) const {
  if (!names_plain_) return false;
  const std::string_view q = qname_of(b);
  // Bytes at 0x80 and above are taken as not plain too, which costs only
  // their records' formatting on this thread.
  if (q.empty() || q[0] == '@' || !all_printable(reinterpret_cast<const uint8_t*>(q.data()), q.size())) return false;
  if (b->core.l_qseq > 0) {
    const uint8_t* qual = bam_get_qual(b);
    if (qual[0] != 0xff && !all_qualities(qual, static_cast<size_t>(b->core.l_qseq))) return false;
  }
  if (!plain_aux(b)) return false;
  name = q;
  return true;
}

BamCutter::Got BamCutter::next(bam1_t*& b) {
  if (!ahead_.empty()) {
    if (b) spare_.push_back(b);
    b = ahead_.front();
    ahead_.pop_front();
    return Got::record;
  }
  return read(b);
}

BamCutter::Got BamCutter::read(bam1_t*& b) {
  if (ended_ || failed_) return ended_ ? Got::end : Got::failed;
  if (!b && !spare_.empty()) {
    b = spare_.back();
    spare_.pop_back();
  }
  if (!b) b = bam_init1();
  const int r = sam_read1(fp_, hdr_, b);
  if (r == -1) {
    ended_ = true;
    return Got::end;
  }
  if (r < -1) {
    record_failure();
    return Got::failed;
  }
  const size_t size = static_cast<size_t>(b->l_data) + 36;
  bytes_read_ += size;
  largest_ = std::max(largest_, size);
  return Got::record;
}

ReadNaming BamCutter::decide_naming(size_t* reads_apart) {
  ReadNamingProbe probe;
  bool more = true;
  size_t at = 0;
  while (more && at < header_text_.size()) {
    const size_t nl = header_text_.find('\n', at);
    more = probe.add(std::string_view(header_text_).substr(at, nl - at));
    at = nl + 1;
  }
  start_capture();
  while (more) {
    bam1_t* b = nullptr;
    const Got got = read(b);
    if (got != Got::record) {
      if (b) spare_.push_back(b);
      break;
    }
    if (!format(b)) {
      spare_.push_back(b);
      record_failure();
      break;
    }
    ahead_.push_back(b);
    size_t from = 0;
    while (more && from < text_.size()) {
      const size_t nl = text_.find('\n', from);
      more = probe.add(std::string_view(text_).substr(from, nl - from));
      from = nl + 1;
    }
  }
  end_capture();
  // The records read stay ahead; the ones formatted were not yet counted.
  const ReadNaming naming = probe.decide();
  if (reads_apart) *reads_apart = probe.reads_apart(naming);
  starts_ = std::make_unique<PairStarts>(naming);
  return naming;
}

bool BamCutter::fill(Chunk& c) {
  c.text.clear();
  c.notes.clear();
  c.out.clear();
  c.diagnostics.clear();
  c.failure = nullptr;
  c.end = textio::ReadStatus::ok;
  c.err = 0;
  c.bam.active = true;
  c.bam.count = 0;
  c.bam.header = nullptr;
  c.lines_before = lines_;
  size_t bytes = 0;
  bool have_prev = false;
  if (first_) {
    first_ = false;
    c.bam.header = &header_text_;
    lines_ += header_lines_;
    size_t at = 0;
    while (at < header_text_.size()) {
      const size_t nl = header_text_.find('\n', at);
      if (bytes >= chunk_bytes_) (void)starts_->begins_pair(std::string_view(header_text_).substr(at, nl - at), have_prev, false);
      bytes += nl + 1 - at;
      at = nl + 1;
    }
  }
  start_capture();
  for (;;) {
    if (c.bam.count == c.bam.recs.size()) c.bam.recs.push_back(nullptr);
    bam1_t*& slot = c.bam.recs[c.bam.count];
    const Got got = next(slot);
    if (got != Got::record) {
      end_capture();
      c.bam.lines = lines_ - c.lines_before;
      c.end = got == Got::end ? textio::ReadStatus::eof : textio::ReadStatus::error;
      c.err = got == Got::end ? 0 : EIO;
      if (progress_) {
        progress_->update(lines_);
        progress_->finish();
      }
      return false;
    }
    std::string_view name;
    uint64_t lines = 1;
    bool cut = false;
    if (plain(slot, name)) {
      if (bytes >= chunk_bytes_) cut = starts_->begins_pair_named(name, have_prev);
    } else {
      if (!format(slot)) {
        record_failure();
        end_capture();
        c.bam.lines = lines_ - c.lines_before;
        c.end = textio::ReadStatus::error;
        c.err = EIO;
        return false;
      }
      lines = 0;
      size_t from = 0;
      while (from < text_.size()) {
        const size_t nl = text_.find('\n', from);
        if (bytes >= chunk_bytes_) {
          const bool begins = starts_->begins_pair(std::string_view(text_).substr(from, nl - from), have_prev,
                                                   lines == 0);
          if (lines == 0) cut = begins;
          if (cut) break;
        }
        ++lines;
        from = nl + 1;
      }
      if (cut) lines = 0;
    }
    if (cut) {
      // The record begins the next part: it is read again from ahead.
      ahead_.push_front(slot);
      slot = nullptr;
      end_capture();
      c.bam.lines = lines_ - c.lines_before;
      if (progress_) progress_->update(lines_);
      return true;
    }
    ++records_;
    ++c.bam.count;
    lines_ += lines;
    // A record's text is about twice its BAM size.
    bytes += 2 * (static_cast<size_t>(slot->l_data) + 36);
  }
}

void format_bam_part(const sam_hdr_t* hdr, Chunk& c) {
  c.text.clear();
  if (c.bam.header) c.text = *c.bam.header;
  kstring_t ks = KS_INITIALIZE;
  for (size_t i = 0; i < c.bam.count; ++i) {
    if (sam_format1(hdr, c.bam.recs[i], &ks) < 0) throw std::bad_alloc();
    c.text.append(ks.s, ks.l);
    c.text += '\n';
  }
  ks_free(&ks);
}

void TextBlocks::add(const std::string& text, uint64_t lines_before, uint64_t lines, size_t part) {
  const uint64_t begin = offset_;
  const uint64_t end = begin + text.size();
  while (next_read_ < end) {
    // The line begun at the read: from the last line feed before it.
    const size_t in = static_cast<size_t>(next_read_ - begin);
    const void* nl = in ? ::memrchr(text.data(), '\n', in) : nullptr;
    const size_t line_at = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : 0;
    const uint64_t tail = in - line_at;
    buffer_ = std::max<uint64_t>(buffer_, tail + block_);
    Read r{next_read_, buffer_ - tail, part, line_at, lines_before};
    // A part's first line is asked for at the end of the part before.
    if (line_at == 0 && part > 0) r.part = part - 1;
    reads_.push_back(r);
    next_read_ += r.size;
  }
  offset_ = end;
  lines_ = lines_before + lines;
  parts_ = part + 1;
}

bool TextBlocks::place(uint64_t at, const std::function<const std::string&(size_t)>& text_of, size_t& part,
                       uint64_t& lines_before) const {
  for (const Read& r : reads_) {
    if (r.start <= at && at < r.start + r.size) {
      part = r.part;
      lines_before = r.lines_before;
      if (r.line_at > 0) {
        // The lines of its part before the line begun.
        const std::string& text = text_of(r.part);
        const char* p = text.data();
        const char* const stop = text.data() + r.line_at;
        while (const void* f = p == stop ? nullptr : std::memchr(p, '\n', static_cast<size_t>(stop - p))) {
          ++lines_before;
          p = static_cast<const char*>(f) + 1;
        }
      }
      return true;
    }
  }
  if (at == next_read_ && parts_ > 0) {
    part = parts_ - 1;
    lines_before = lines_;
    return true;
  }
  return false;
}

void TextBlocks::forget_before(size_t part) {
  while (!reads_.empty() && reads_.front().part < part) reads_.pop_front();
}
