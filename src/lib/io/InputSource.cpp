#include "io/InputSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>

#include "io/diag.h"

namespace textio {

namespace {

std::string g_reference;
unsigned g_decode_threads = 1;

const char* failure_text(int err) { return err ? std::strerror(err) : "data cannot be decoded"; }

// Plain bytes through an hFILE: a pipe whose content turned out to be text.
class HFileSource final : public InputSource {
 public:
  HFileSource(hFILE* h, std::string path) : h_(h), path_(std::move(path)) {}
  ~HFileSource() override {
    if (h_) hclose_abruptly(h_);
  }
  ptrdiff_t read(char* buf, size_t n) override {
    const ssize_t r = hread(h_, buf, n);
    if (r < 0) {
      message("%s: read failed: %s", path_.c_str(), failure_text(herrno(h_)));
      errno = herrno(h_) ? herrno(h_) : EIO;
      return -1;
    }
    return r;
  }
  const char* format() const override { return "text"; }

 private:
  hFILE* h_;
  std::string path_;
};

// gzip or bgzip compressed text (any number of concatenated members).
class GzipSource final : public InputSource {
 public:
  GzipSource(BGZF* fp, std::string path, bool bgzf) : fp_(fp), path_(std::move(path)), bgzf_(bgzf) {}
  ~GzipSource() override {
    if (fp_) (void)bgzf_close(fp_);
  }
  // Reads in pieces of one block's size: bgzf_read() drops what it had read
  // when it fails, so the text before a damaged or missing part is still
  // delivered, and the failure comes with the next call.
  ptrdiff_t read(char* buf, size_t n) override {
    if (failed_) {
      errno = EIO;
      return -1;
    }
    size_t done = 0;
    while (done < n) {
      const ssize_t r = bgzf_read(fp_, buf + done, std::min(n - done, kPiece));
      if (r < 0) {
        failed_ = true;
        message("%s: %s data cannot be decompressed (damaged or cut short)", path_.c_str(), format());
        if (done > 0) break;
        errno = EIO;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<ptrdiff_t>(done);
  }
  const char* format() const override { return bgzf_ ? "bgzip" : "gzip"; }

 private:
  static constexpr size_t kPiece = size_t{64} << 10;
  BGZF* fp_;
  std::string path_;
  bool bgzf_;
  bool failed_ = false;
};

// BAM or CRAM records as SAM text: the header text, then one line per record.
class AlignmentSource final : public InputSource {
 public:
  AlignmentSource(htsFile* fp, sam_hdr_t* hdr, std::string path, bool cram, bool threaded)
      : fp_(fp), hdr_(hdr), rec_(bam_init1()), path_(std::move(path)), cram_(cram), threaded_(threaded) {
    const char* h = sam_hdr_str(hdr_);
    const size_t len = h ? std::strlen(h) : 0;
    if (len > 0) {
      (void)kputsn(h, len, &text_);
      if (h[len - 1] != '\n') (void)kputc('\n', &text_);
    }
  }
  ~AlignmentSource() override {
    bam_destroy1(rec_);
    if (hdr_) sam_hdr_destroy(hdr_);
    if (fp_) (void)hts_close(fp_);
    ks_free(&text_);
  }
  bool release_bam(htsFile*& fp, sam_hdr_t*& hdr) override {
    if (cram_ || !threaded_ || !fp_ || records_ != 0 || pos_ != 0 || end_ || failed_) return false;
    fp = std::exchange(fp_, nullptr);
    hdr = std::exchange(hdr_, nullptr);
    text_.l = 0;
    end_ = true;
    return true;
  }
  ptrdiff_t read(char* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      if (pos_ == text_.l) {
        if (end_ || failed_) break;
        if (!next_record()) continue;
      }
      const size_t k = std::min(n - done, text_.l - pos_);
      std::memcpy(buf + done, text_.s + pos_, k);
      pos_ += k;
      done += k;
    }
    if (done == 0 && failed_) {
      errno = EIO;
      return -1;
    }
    return static_cast<ptrdiff_t>(done);
  }
  const char* format() const override { return cram_ ? "CRAM" : "BAM"; }

 private:
  // Formats the next record into text_; false at the end or on a failure.
  bool next_record() {
    text_.l = 0;
    pos_ = 0;
    const int r = sam_read1(fp_, hdr_, rec_);
    if (r == -1) {
      end_ = true;
      return false;
    }
    if (r < -1 || sam_format1(hdr_, rec_, &text_) < 0 || kputc('\n', &text_) < 0) {
      text_.l = 0;
      failed_ = true;
      const unsigned long long n = records_ + 1;
      if (!cram_)
        message("%s: BAM record %llu cannot be read (damaged or cut short)", path_.c_str(), n);
      else if (g_reference.empty())
        message("%s: CRAM record %llu cannot be decoded (damaged or cut short, or its reference cannot be found; "
                "give the whole-genome FASTA as the seventh argument)",
                path_.c_str(), n);
      else
        message("%s: CRAM record %llu cannot be decoded (damaged or cut short, or %s does not hold its reference)",
                path_.c_str(), n, g_reference.c_str());
      return false;
    }
    ++records_;
    return true;
  }

  htsFile* fp_;
  sam_hdr_t* hdr_;
  bam1_t* rec_;
  std::string path_;
  bool cram_;
  bool threaded_;  // decompressed on htslib's threads
  kstring_t text_ = KS_INITIALIZE;
  size_t pos_ = 0;
  bool end_ = false;
  bool failed_ = false;
  unsigned long long records_ = 0;
};

bool has_prefix(const unsigned char* p, size_t n, const char* magic, size_t m) {
  return n >= m && std::memcmp(p, magic, m) == 0;
}

// Compressions that htslib does not decode here; named so that such a file
// is refused instead of being read as text.
const char* unread_compression(const unsigned char* p, size_t n) {
  if (n >= 10 && has_prefix(p, n, "BZh", 3) && p[3] >= '1' && p[3] <= '9' &&
      std::memcmp(p + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0)
    return "bzip2";
  if (has_prefix(p, n, "\xFD" "7zXZ\0", 6)) return "xz";
  if (has_prefix(p, n, "\x28\xB5\x2F\xFD", 4)) return "zstd";
  return nullptr;
}

// True when the first bytes of a regular file call for htslib.
bool needs_decoding(const unsigned char* p, size_t n) {
  return has_prefix(p, n, "\x1f\x8b", 2) || has_prefix(p, n, "CRAM", 4) || has_prefix(p, n, "BAM\1", 4) ||
         unread_compression(p, n) != nullptr;
}

// Runs `start`, which starts htslib's decompression threads, without
// htslib's message about a thread the system refuses (a limit on
// processes): the reading thread then does that work, as without threads.
template <class Start>
void start_quietly(Start&& start) {
  const enum htsLogLevel level = hts_get_log_level();
  hts_set_log_level(HTS_LOG_OFF);
  start();
  hts_set_log_level(level);
}

// True when the BGZF stream ends with its end-of-file block, which only a
// file that can be looked at from its end shows. Only such a stream is
// decompressed on threads: their reader takes a stream cut inside a block
// for a complete one (a warning, then the end of the data), where the
// reading thread alone reports the damage.
bool whole_bgzf(BGZF* fp) { return fp && bgzf_check_EOF(fp) == 1; }

Detected refuse(hFILE* h) {
  if (h) hclose_abruptly(h);
  return Detected::refused;
}

}  // namespace

void set_alignment_reference(const std::string& fasta) { g_reference = fasta; }
void set_decode_threads(unsigned n) { g_decode_threads = n; }
const std::string& alignment_reference() { return g_reference; }

Detected open_input_source(int fd, bool regular, const std::string& path, InputKind kind,
                           std::unique_ptr<InputSource>& source) {
  source.reset();
  unsigned char magic[16];
  if (regular) {
    ssize_t n;
    do n = ::pread(fd, magic, sizeof magic, 0);
    while (n < 0 && errno == EINTR);
    // A file whose first bytes cannot be read is left to the plain reader,
    // which reports the failure where it reads.
    if (n <= 0 || !needs_decoding(magic, static_cast<size_t>(n))) return Detected::plain;
    if (const char* c = unread_compression(magic, static_cast<size_t>(n))) {
      message("%s: compressed with %s, which is not read; decompress it, or compress it with gzip or bgzip",
              path.c_str(), c);
      return Detected::refused;
    }
  }

  const int dup_fd = ::dup(fd);
  if (dup_fd < 0) {
    message("%s: cannot be read: %s", path.c_str(), std::strerror(errno));
    return Detected::refused;
  }
  hFILE* h = hdopen(dup_fd, "r");
  if (!h) {
    ::close(dup_fd);
    message("%s: cannot be read: %s", path.c_str(), std::strerror(errno));
    return Detected::refused;
  }

  htsFormat fmt;
  if (hts_detect_format2(h, path.c_str(), &fmt) < 0) {
    // Nothing could be looked at (e.g. a read error): the reads that follow
    // report it.
    source = std::make_unique<HFileSource>(h, path);
    return Detected::decoded;
  }
  if (!regular) {
    ssize_t n = hpeek(h, magic, sizeof magic);
    if (const char* c = n > 0 ? unread_compression(magic, static_cast<size_t>(n)) : nullptr) {
      message("%s: compressed with %s, which is not read; decompress it, or compress it with gzip or bgzip",
              path.c_str(), c);
      return refuse(h);
    }
  }

  if (fmt.format == bam || fmt.format == cram) {
    const bool is_cram = fmt.format == cram;
    const char* what = is_cram ? "CRAM" : "BAM";
    if (kind != InputKind::alignments) {
      message("%s: holds %s data; only the SAM input may be BAM or CRAM", path.c_str(), what);
      return refuse(h);
    }
    htsFile* fp = hts_hopen(h, path.c_str(), "r");
    if (!fp) {
      message("%s: %s data cannot be opened", path.c_str(), what);
      return refuse(h);
    }
    // BAM blocks are decompressed ahead on htslib's threads; without them
    // the reading thread does it all and sets the pace of the SAM step.
    bool threaded = false;
    if (!is_cram && g_decode_threads > 1 && whole_bgzf(fp->fp.bgzf))
      start_quietly([&] { threaded = hts_set_threads(fp, static_cast<int>(g_decode_threads)) == 0; });
    if (is_cram && !g_reference.empty() && hts_set_fai_filename(fp, g_reference.c_str()) != 0) {
      message("%s: the reference %s cannot be used to decode it", path.c_str(), g_reference.c_str());
      (void)hts_close(fp);
      return Detected::refused;
    }
    sam_hdr_t* hdr = sam_hdr_read(fp);
    if (!hdr) {
      message("%s: the %s header cannot be read", path.c_str(), what);
      (void)hts_close(fp);
      return Detected::refused;
    }
    source = std::make_unique<AlignmentSource>(fp, hdr, path, is_cram, threaded);
    return Detected::decoded;
  }

  if (fmt.compression == gzip || fmt.compression == bgzf) {
    BGZF* fp = bgzf_hopen(h, "r");
    if (!fp) {
      message("%s: %s data cannot be decompressed", path.c_str(), fmt.compression == bgzf ? "bgzip" : "gzip");
      return refuse(h);
    }
    // bgzip blocks can be decompressed ahead on htslib's threads; a plain
    // gzip stream cannot be cut into blocks.
    if (fmt.compression == bgzf && g_decode_threads > 1 && whole_bgzf(fp))
      start_quietly([&] { (void)bgzf_mt(fp, static_cast<int>(g_decode_threads), 256); });
    source = std::make_unique<GzipSource>(fp, path, fmt.compression == bgzf);
    return Detected::decoded;
  }

  if (fmt.compression != no_compression) {
    message("%s: compressed in a way that is not read; decompress it, or compress it with gzip or bgzip",
            path.c_str());
    return refuse(h);
  }
  // Plain text: from a regular file (first bytes that only looked like
  // compressed data) or a pipe.
  source = std::make_unique<HFileSource>(h, path);
  return Detected::decoded;
}

}  // namespace textio
