#include "bam_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <new>
#include <stdexcept>
#include <utility>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>

#include "io/diag.h"

namespace {

// The bytes of a record's SAM text that sam_format1 takes from its read name.
std::string_view qname_of(const bam1_t* b) {
  const size_t n = static_cast<size_t>(b->core.l_qname) - 1 - b->core.l_extranul;
  return std::string_view(bam_get_qname(b), b->core.l_qname >= 1 + b->core.l_extranul ? n : 0);
}

// Whether the auxiliary fields in [s, end) are whole and give no line feed,
// NUL byte or white space in the record's text.
bool plain_aux(const uint8_t* s, const uint8_t* const end) {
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

namespace {

int32_t i32_at(const char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t u32_at(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// What the bytes at a place of the input hold: a record htslib reads as it
// stands (plain), one it reads by its own rules, which may fail (odd: a read
// name without its NUL, a CIGAR that may stand in a CG tag, a CIGAR and
// sequence of different lengths, a reference outside the header), one it
// cannot read (bad), or the start of one (need: more bytes).
struct BamCutter::Look {
  enum Kind { plain, odd, bad, need } kind = need;
  size_t total = 0;  // the record's bytes with its block_size
  uint32_t l_qname = 0, n_cigar = 0;
  int32_t l_qseq = 0;
  uint32_t l_data = 0;  // its data as decoded (the read name padded)
};

namespace {

using Look = BamCutter::Look;

// The checks of htslib's BAM record reader and of sam_read1, on the record
// at `p` of which `avail` bytes are at hand.
Look look_at(const char* p, size_t avail, int n_targets) {
  Look k;
  if (avail < 4) return k;
  const int32_t block_len = i32_at(p);
  if (block_len < 32) {
    k.kind = Look::bad;
    return k;
  }
  if (avail < 36) return k;
  const int32_t tid = i32_at(p + 4), mtid = i32_at(p + 24);
  const uint32_t x2 = u32_at(p + 12), x3 = u32_at(p + 16);
  k.l_qname = x2 & 0xff;
  k.n_cigar = x3 & 0xffff;
  k.l_qseq = i32_at(p + 20);
  const uint32_t extranul = k.l_qname % 4 != 0 ? 4 - k.l_qname % 4 : 0;
  const uint32_t new_l_data = static_cast<uint32_t>(block_len) - 32 + extranul;
  if (new_l_data > INT_MAX || k.l_qseq < 0 || k.l_qname < 1 ||
      (uint64_t{k.n_cigar} << 2) + k.l_qname + extranul + ((static_cast<uint64_t>(k.l_qseq) + 1) >> 1) +
              static_cast<uint64_t>(k.l_qseq) >
          new_l_data) {
    k.kind = Look::bad;
    return k;
  }
  k.total = 4 + static_cast<size_t>(block_len);
  if (avail < k.total) return k;
  k.l_data = new_l_data;
  k.kind = Look::plain;
  const char* const cigar = p + 36 + k.l_qname;
  if (p[36 + k.l_qname - 1] != '\0') k.kind = Look::odd;
  if (k.n_cigar > 0) {
    const uint32_t first = u32_at(cigar);
    if (bam_cigar_op(first) == BAM_CSOFT_CLIP && bam_cigar_oplen(first) == static_cast<uint32_t>(k.l_qseq))
      k.kind = Look::odd;
    const unsigned flag = x3 >> 16;
    if (k.l_qseq > 0 && !(flag & BAM_FUNMAP)) {
      int64_t qlen = 0;
      for (uint32_t i = 0; i < k.n_cigar; ++i) {
        const uint32_t op = u32_at(cigar + 4 * i);
        if (bam_cigar_type(bam_cigar_op(op)) & 1) qlen += bam_cigar_oplen(op);
      }
      if (qlen != k.l_qseq) k.kind = Look::odd;
    }
  }
  if (tid >= n_targets || tid < -1 || mtid >= n_targets || mtid < -1) k.kind = Look::odd;
  return k;
}

// Decodes a plain record as htslib's reader does: the core fields, the read
// name padded with NULs to a multiple of four, the rest as it stands, and
// the bin from the CIGAR.
void decode_plain(const char* p, const Look& k, bam1_t* b) {
  bam1_core_t* c = &b->core;
  if (b->m_data < k.l_data) {
    void* d = std::realloc(b->data, k.l_data);
    if (!d) throw std::bad_alloc();
    b->data = static_cast<uint8_t*>(d);
    b->m_data = k.l_data;
  }
  const uint32_t x2 = u32_at(p + 12), x3 = u32_at(p + 16);
  c->tid = i32_at(p + 4);
  c->pos = i32_at(p + 8);
  c->bin = x2 >> 16;
  c->qual = x2 >> 8 & 0xff;
  c->l_extranul = k.l_qname % 4 != 0 ? 4 - k.l_qname % 4 : 0;
  c->l_qname = k.l_qname + c->l_extranul;
  c->flag = x3 >> 16;
  c->n_cigar = k.n_cigar;
  c->l_qseq = k.l_qseq;
  c->mtid = i32_at(p + 24);
  c->mpos = i32_at(p + 28);
  c->isize = i32_at(p + 32);
  b->l_data = static_cast<int>(k.l_data);
  std::memcpy(b->data, p + 36, k.l_qname);
  std::memset(b->data + k.l_qname, 0, c->l_extranul);
  std::memcpy(b->data + c->l_qname, p + 36 + k.l_qname, k.total - 36 - k.l_qname);
  if (c->n_cigar > 0) {
    hts_pos_t rlen = bam_cigar2rlen(static_cast<int>(c->n_cigar), bam_get_cigar(b));
    if ((c->flag & BAM_FUNMAP) || rlen == 0) rlen = 1;
    c->bin = static_cast<uint16_t>(hts_reg2bin(c->pos, c->pos + rlen, 14, 5));
  }
}

// Reads the `avail` bytes at `p` with htslib's own record reader, through
// a BGZF stream over a copy of them (after four bytes of zeros, which keep
// it from taking them for compressed data), and applies sam_read1's check
// of the references.
int decode_by_htslib(const char* p, size_t avail, int n_targets, bam1_t* b) {
  char* copy = static_cast<char*>(std::malloc(avail + 4));
  if (!copy) throw std::bad_alloc();
  std::memset(copy, 0, 4);
  std::memcpy(copy + 4, p, avail);
  hFILE* hf = hopen("mem:", "r:", copy, avail + 4);  // takes `copy`
  if (!hf) throw std::bad_alloc();
  BGZF* fp = bgzf_hopen(hf, "r");
  if (!fp) {
    const int closed = hclose(hf);
    (void)closed;
    throw std::bad_alloc();
  }
  char zeros[4];
  int ret = bgzf_read(fp, zeros, 4) == 4 ? bam_read1(fp, b) : -2;
  (void)bgzf_close(fp);
  if (ret >= 0 && (b->core.tid >= n_targets || b->core.tid < -1 || b->core.mtid >= n_targets || b->core.mtid < -1))
    ret = -3;
  return ret;
}

}  // namespace

int decode_bam_record(const char* rec, size_t avail, int n_targets, bam1_t* b) {
  const Look k = look_at(rec, avail, n_targets);
  if (k.kind == Look::plain) {
    decode_plain(rec, k, b);
    return static_cast<int>(k.total);
  }
  if (k.kind == Look::bad || (k.kind == Look::need && avail > 0)) return -4;
  if (k.kind == Look::need) return -1;
  return decode_by_htslib(rec, k.total, n_targets, b);
}

BamCutter::BamCutter(htsFile* fp, sam_hdr_t* hdr, std::string path, size_t chunk_bytes)
    : fp_(fp),
      hdr_(hdr),
      n_targets_(sam_hdr_nref(hdr)),
      path_(std::move(path)),
      chunk_bytes_(chunk_bytes ? chunk_bytes : 1) {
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
  rec_ = bam_init1();
  if (!rec_) {
    sam_hdr_destroy(hdr_);
    (void)hts_close(fp_);
    throw std::bad_alloc();
  }
  for (int i = 0; i < n_targets_; ++i)
    if (const char* name = sam_hdr_tid2name(hdr_, i)) {
      longest_name_ = std::max(longest_name_, std::strlen(name));
      if (std::strchr(name, '\n')) names_plain_ = false;
    }
}

BamCutter::~BamCutter() {
  end_capture();
  if (capture_fd_ >= 0) ::close(capture_fd_);
  bam_destroy1(rec_);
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

void BamCutter::record_failure(uint64_t stream_at) {
  failed_ = true;
  fail_at_ = stream_at;
  textio::message("%s: BAM record %llu cannot be read (damaged or cut short)", path_.c_str(),
                  static_cast<unsigned long long>(records_ + 1));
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

// Whether no byte of [p, p + n) is refused: eight at a time by
// word_refused (a test of the eight bytes of a word at once), the rest by
// byte_refused.
template <class WordRefused, class ByteRefused>
bool no_byte_refused(const uint8_t* p, size_t n, WordRefused word_refused, ByteRefused byte_refused) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (word_refused(w)) return false;
  }
  for (; i < n; ++i)
    if (byte_refused(p[i])) return false;
  return true;
}

constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Whether every byte of [p, p + n) is above 0x20 (neither white space nor
// NUL) and below 0x80.
bool all_printable(const uint8_t* p, size_t n) {
  // A byte at 0x20 or below has its high bit set in w - 0x21 (borrows come
  // only from such bytes); one at 0x80 or above in w.
  return no_byte_refused(
      p, n, [](uint64_t w) { return (((w - 0x21 * kOnes) | w) & kHigh) != 0; },
      [](uint8_t c) { return c <= 0x20 || c >= 0x80; });
}

// Whether no byte of [p, p + n) is above 93 (a quality beyond '~').
bool all_qualities(const uint8_t* p, size_t n) {
  // A byte of 94 or more reaches 0x80 with 34 added; a carry comes only
  // from a byte that already has its high bit set.
  return no_byte_refused(
      p, n, [](uint64_t w) { return ((w | (w + 34 * kOnes)) & kHigh) != 0; }, [](uint8_t c) { return c > 93; });
}

}  // namespace

bool BamCutter::plain_parts(std::string_view q, const uint8_t* qual, size_t l_qseq, const uint8_t* aux,
                            const uint8_t* end, std::string_view& name) const {
  if (!names_plain_) return false;
  // Bytes at 0x80 and above are taken as not plain too, which costs only
  // their records' formatting on this thread.
  if (q.empty() || q[0] == '@' || !all_printable(reinterpret_cast<const uint8_t*>(q.data()), q.size())) return false;
  if (l_qseq > 0 && qual[0] != 0xff && !all_qualities(qual, l_qseq)) return false;
  if (!plain_aux(aux, end)) return false;
  name = q;
  return true;
}

bool BamCutter::plain(const bam1_t* b, std::string_view& name) const {
  const size_t l_qseq = b->core.l_qseq > 0 ? static_cast<size_t>(b->core.l_qseq) : 0;
  return plain_parts(qname_of(b), bam_get_qual(b), l_qseq, bam_get_aux(b), b->data + b->l_data, name);
}

bool BamCutter::plain_raw(const char* rec, const Look& look, std::string_view& name) const {
  const auto* qual = reinterpret_cast<const uint8_t*>(rec + 36 + look.l_qname + 4 * size_t{look.n_cigar} +
                                                      (static_cast<size_t>(look.l_qseq) + 1) / 2);
  const auto l_qseq = static_cast<size_t>(look.l_qseq);
  return plain_parts(std::string_view(rec + 36, look.l_qname - 1), qual, l_qseq, qual + l_qseq,
                     reinterpret_cast<const uint8_t*>(rec) + look.total, name);
}

bool BamCutter::more(ByteBuf& buf) {
  if (ended_ || read_error_) return false;
  BGZF* const fp = fp_->fp.bgzf;
  if (fp->block_offset >= fp->block_length) {
    // The next block: its first byte loads it.
    const ssize_t r = bgzf_read(fp, buf.room(1), 1);
    if (r != 1) {
      (r == 0 ? ended_ : read_error_) = true;
      return false;
    }
    buf.commit(1);
  }
  const size_t n = static_cast<size_t>(fp->block_length - fp->block_offset);
  if (n > 0) {
    if (bgzf_read(fp, buf.room(n), n) != static_cast<ssize_t>(n)) {
      read_error_ = true;
      return false;
    }
    buf.commit(n);
  }
  return true;
}

void BamCutter::count(uint64_t stream_at, const Look& look, size_t size) {
  if (stream_at < counted_to_) return;  // counted when first read ahead
  ++records_;
  bytes_read_ += size;
  largest_ = std::max(largest_, size);
  counted_to_ = stream_at + look.total;
}

bool BamCutter::take(ByteBuf& buf, size_t at, uint64_t stream_at, Look& look, bool& need) {
  need = false;
  if (stream_at == fail_at_) return false;
  look = look_at(buf.data() + at, buf.size() - at, n_targets_);
  if (look.kind == Look::need && (!ended_ && !read_error_)) {
    need = true;
    return true;
  }
  if (look.kind == Look::need && buf.size() == at && ended_) return false;  // the input's end
  if (look.kind == Look::need || look.kind == Look::bad) {
    record_failure(stream_at);
    return false;
  }
  if (look.kind == Look::odd) {
    if (decode_bam_record(buf.data() + at, look.total, n_targets_, rec_) < 0) {
      record_failure(stream_at);
      return false;
    }
  }
  return true;
}

ReadNaming BamCutter::decide_naming(size_t* reads_apart) {
  ReadNamingProbe probe;
  bool more_lines = true;
  size_t at = 0;
  while (more_lines && at < header_text_.size()) {
    const size_t nl = header_text_.find('\n', at);
    more_lines = probe.add(std::string_view(header_text_).substr(at, nl - at));
    at = nl + 1;
  }
  // The first records' lines, read ahead: they stay for the first part.
  start_capture();
  size_t pos = 0;
  while (more_lines) {
    Look look;
    bool need;
    if (!take(carry_, pos, carry_at_ + pos, look, need)) break;
    if (need) {
      (void)more(carry_);
      continue;
    }
    if (look.kind == Look::plain) decode_plain(carry_.data() + pos, look, rec_);
    if (!format(rec_)) {
      record_failure(carry_at_ + pos);
      break;
    }
    count(carry_at_ + pos, look, static_cast<size_t>(rec_->l_data) + 36);
    size_t from = 0;
    while (more_lines && from < text_.size()) {
      const size_t nl = text_.find('\n', from);
      more_lines = probe.add(std::string_view(text_).substr(from, nl - from));
      from = nl + 1;
    }
    pos += look.total;
  }
  end_capture();
  // The records read were counted; the reports on a record that cannot be
  // read are made, and the parts stop before it.
  const ReadNaming naming = probe.decide();
  if (reads_apart) *reads_apart = probe.reads_apart(naming);
  starts_ = std::make_unique<PairStarts>(naming);
  return naming;
}

bool BamCutter::fill(Chunk& c) {
  c.clear_for_next();
  c.bam.active = true;
  c.bam.count = 0;
  c.bam.header = nullptr;
  c.lines_before = lines_;
  ByteBuf& raw = c.bam.raw;
  raw.clear();
  raw.append(carry_.data(), carry_.size());
  carry_.clear();
  const uint64_t base = carry_at_;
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
  size_t pos = 0;
  auto finish = [&](bool failed) {
    end_capture();
    raw.resize_down(pos);
    carry_at_ = base + pos;
    c.bam.lines = lines_ - c.lines_before;
    c.end = failed ? textio::ReadStatus::error : textio::ReadStatus::eof;
    c.err = failed ? EIO : 0;
    if (progress_) {
      progress_->update(lines_);
      progress_->finish();
    }
    return false;
  };
  for (;;) {
    Look look;
    bool need;
    if (!take(raw, pos, base + pos, look, need)) return finish(failed_);
    if (need) {
      (void)more(raw);
      continue;
    }
    const char* const rec = raw.data() + pos;
    std::string_view name;
    uint64_t lines = 1;
    bool cut = false;
    const bool is_plain = look.kind == Look::plain ? plain_raw(rec, look, name) : plain(rec_, name);
    const size_t size = look.kind == Look::plain ? size_t{look.l_data} + 36 : static_cast<size_t>(rec_->l_data) + 36;
    if (is_plain) {
      if (bytes >= chunk_bytes_) cut = starts_->begins_pair_named(name, have_prev);
    } else {
      if (look.kind == Look::plain) decode_plain(rec, look, rec_);
      if (!format(rec_)) {
        record_failure(base + pos);
        return finish(true);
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
    count(base + pos, look, size);
    if (cut) {
      // The record begins the next part.
      carry_.append(rec, raw.size() - pos);
      raw.resize_down(pos);
      carry_at_ = base + pos;
      end_capture();
      c.bam.lines = lines_ - c.lines_before;
      if (progress_) progress_->update(lines_);
      return true;
    }
    ++c.bam.count;
    lines_ += lines;
    pos += look.total;
    // A record's text is about twice its BAM size.
    bytes += 2 * size;
  }
}

void format_bam_part(const sam_hdr_t* hdr, Chunk& c) {
  c.text.clear();
  if (c.bam.header) c.text = *c.bam.header;
  bam1_t* b = bam_init1();
  if (!b) throw std::bad_alloc();
  kstring_t ks = KS_INITIALIZE;
  const int n_targets = sam_hdr_nref(hdr);
  const char* p = c.bam.raw.data();
  const char* const end = p + c.bam.raw.size();
  bool ok = true;
  for (size_t i = 0; ok && i < c.bam.count; ++i) {
    const int r = decode_bam_record(p, static_cast<size_t>(end - p), n_targets, b);
    ok = r > 0 && sam_format1(hdr, b, &ks) >= 0;
    if (ok) {
      c.text.append(ks.s, ks.l);
      c.text += '\n';
      p += r;
    }
  }
  ks_free(&ks);
  bam_destroy1(b);
  if (!ok) throw std::bad_alloc();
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
