/*
 * Sorts alignment records in memory and falls back on run files when the budget is spent. add()
 * appends each record's bytes to one buffer and a small key to a table; spill() sorts the table
 * and writes the records out in that order. write_sorted() is called once, after the last add(),
 * and either walks the sorted table directly or merges the run files with what is still in the
 * buffer. Failures come back as false with the reason in error_. Memory size parsing for the
 * budget also lives here.
 */
#include "BamSort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <queue>
#include <unistd.h>

namespace chimview {

namespace {

// Buffer and run files share one packed layout: the length, the core, then that many data bytes.
// spill() can therefore write records out unchanged, and Run::next() reads them back the same way.
constexpr size_t kHead = sizeof(uint32_t) + sizeof(bam1_core_t);  // length, core
constexpr size_t kRunBuffer = size_t{1} << 20;

// A view of a stored record, for sam_write1 (which only reads it).
bam1_t view_of(const char* p) {
  // The view owns nothing: its data points into the stored record, so it must not be passed to
  // bam_destroy1 or outlive those bytes. The fields are copied with memcpy because packed records
  // have no alignment.
  bam1_t v{};
  uint32_t len;
  std::memcpy(&len, p, sizeof len);
  std::memcpy(&v.core, p + sizeof len, sizeof v.core);
  v.l_data = static_cast<int>(len);
  v.m_data = len;
  v.data = reinterpret_cast<uint8_t*>(const_cast<char*>(p + kHead));
  return v;
}

}  // namespace

// The reference index fills the high 32 bits and position plus one the low 32, so an unset
// position (-1) sorts before position 0. Reference 2 at position 99 gives 2 << 32 | 100.
uint64_t coordinate_key(const bam1_core_t& c) {
  const uint64_t tid = c.tid < 0 ? 0xffffffffu : static_cast<uint32_t>(c.tid);
  const uint64_t pos = c.pos < 0 ? 0 : static_cast<uint64_t>(c.pos) + 1;
  return tid << 32 | (pos & 0xffffffffu);
}

bool parse_memory_size(const std::string& text, size_t& bytes) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  size_t i = 0;
  uint64_t v = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Checked before each multiplication, so v * 10 + 9 stays far below the 64-bit limit.
    if (v > (uint64_t{1} << 50)) return false;
    v = v * 10 + static_cast<uint64_t>(text[i++] - '0');
  }
  uint64_t unit = 1;
  if (i < text.size()) {
    switch (text[i++]) {
      case 'k': case 'K': unit = uint64_t{1} << 10; break;
      case 'm': case 'M': unit = uint64_t{1} << 20; break;
      case 'g': case 'G': unit = uint64_t{1} << 30; break;
      default: return false;
    }
  }
  // Trailing text such as the B of "64KB" is refused. Dividing the 1 TiB limit by the unit avoids
  // an overflow in the product: for "2048G" the limit is 1024, so it fails.
  if (i != text.size() || v > (uint64_t{1} << 40) / unit) return false;
  v *= unit;
  if (v < (uint64_t{1} << 16)) return false;
  bytes = static_cast<size_t>(v);
  return true;
}

struct BamSorter::Run {
  FILE* fp = nullptr;
  std::vector<char> rec;  // the current record, stored like the buffer's
  uint64_t coord = 0;
  ~Run() {
    if (fp) std::fclose(fp);
  }
  // Reads the next record; false at the end or on a failure (`failed`).
  bool next(bool& failed) {
    uint32_t len;
    if (std::fread(&len, sizeof len, 1, fp) != 1) {
      failed = std::ferror(fp) != 0;
      return false;
    }
    rec.resize(kHead + len);
    std::memcpy(rec.data(), &len, sizeof len);
    if (std::fread(rec.data() + sizeof len, 1, kHead - sizeof len + len, fp) != kHead - sizeof len + len) {
      failed = true;  // a run cut short
      return false;
    }
    bam1_core_t c;
    std::memcpy(&c, rec.data() + sizeof len, sizeof c);
    coord = coordinate_key(c);
    return true;
  }
};

BamSorter::BamSorter(std::string spill_dir, size_t budget) : dir_(std::move(spill_dir)) {
  // With 16-byte keys, a budget of 1048576 gives 5461 keys (87376 bytes) and leaves 961200 bytes
  // for records.
  key_cap_ = std::max<size_t>(budget / 12 / sizeof(Key), 1024);
  buf_cap_ = budget > key_cap_ * sizeof(Key) ? budget - key_cap_ * sizeof(Key) : budget / 2;
}

BamSorter::~BamSorter() {
  for (const std::string& r : runs_) ::unlink(r.c_str());
}

bool BamSorter::add(const bam1_t* b) {
  const size_t need = kHead + static_cast<size_t>(b->l_data);
  // Without the empty check, a record larger than the buffer would spill an empty run; instead it
  // is stored alone and the buffer grows past its cap.
  if (!keys_.empty() && (buf_.size() + need > buf_cap_ || keys_.size() >= key_cap_)) {
    if (!spill()) return false;
  }
  if (buf_.capacity() == 0) buf_.reserve(std::max(buf_cap_, need));
  if (keys_.capacity() == 0) keys_.reserve(key_cap_);
  const uint64_t off = buf_.size();
  const uint32_t len = static_cast<uint32_t>(b->l_data);
  const char* lp = reinterpret_cast<const char*>(&len);
  const char* cp = reinterpret_cast<const char*>(&b->core);
  const char* dp = reinterpret_cast<const char*>(b->data);
  buf_.insert(buf_.end(), lp, lp + sizeof len);
  buf_.insert(buf_.end(), cp, cp + sizeof b->core);
  buf_.insert(buf_.end(), dp, dp + len);
  keys_.push_back({coordinate_key(b->core), off});
  ++records_;
  return true;
}

void BamSorter::sort_keys() {
  // Offsets grow in input order, so they keep equal keys in that order.
  std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
    return a.coord != b.coord ? a.coord < b.coord : a.offset < b.offset;
  });
}

bool BamSorter::spill() {
  sort_keys();
  std::string path = dir_ + "/.chimview-sort." + std::to_string(::getpid()) + "." + std::to_string(runs_.size()) + ".tmp";
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    error_ = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  // Registered before any write, so the destructor also removes a run that failed halfway.
  runs_.push_back(path);
  std::unique_ptr<char[]> vbuf(new char[kRunBuffer]);
  std::setvbuf(fp, vbuf.get(), _IOFBF, kRunBuffer);
  bool ok = true;
  for (const Key& k : keys_) {
    const char* p = buf_.data() + k.offset;
    uint32_t len;
    std::memcpy(&len, p, sizeof len);
    if (std::fwrite(p, 1, kHead + len, fp) != kHead + len) {
      ok = false;
      break;
    }
  }
  // fclose may change errno, and it can itself fail when flushing the last buffered bytes, so both
  // results count.
  const int err = errno;
  if (std::fclose(fp) != 0 || !ok) {
    error_ = path + ": write failed: " + std::strerror(ok ? errno : err);
    return false;
  }
  // Offsets restart at 0 for the next run, while the reserved capacity is kept.
  buf_.clear();
  keys_.clear();
  return true;
}

bool BamSorter::write_sorted(samFile* out, const sam_hdr_t* h) {
  sort_keys();
  auto write = [&](const char* p) {
    bam1_t v = view_of(p);
    if (sam_write1(out, h, &v) < 0) {
      error_ = "write failed";
      return false;
    }
    return true;
  };
  if (runs_.empty()) {
    for (const Key& k : keys_) {
      if (!write(buf_.data() + k.offset)) return false;
    }
    return true;
  }

  // Sources 0..runs-1 are the run files, source `runs` the buffer; a lower
  // source holds earlier input, so it wins a tie.
  // The stdio buffers outlive the files that use them.
  std::vector<std::unique_ptr<char[]>> vbufs;
  std::vector<std::unique_ptr<Run>> runs;
  const size_t mem = runs_.size();
  size_t mem_next = 0;
  using Head = std::pair<uint64_t, size_t>;  // coord, source
  // std::greater puts the smallest pair on top. Each source has at most one entry, its next
  // unwritten record.
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heap;
  for (size_t i = 0; i < runs_.size(); ++i) {
    auto r = std::make_unique<Run>();
    r->fp = std::fopen(runs_[i].c_str(), "rb");
    if (!r->fp) {
      error_ = runs_[i] + ": cannot open: " + std::strerror(errno);
      return false;
    }
    vbufs.emplace_back(new char[kRunBuffer]);
    std::setvbuf(r->fp, vbufs.back().get(), _IOFBF, kRunBuffer);
    bool failed = false;
    if (r->next(failed)) heap.push({r->coord, i});
    if (failed) {
      error_ = runs_[i] + ": read failed";
      return false;
    }
    runs.push_back(std::move(r));
  }
  if (!keys_.empty()) heap.push({keys_[0].coord, mem});
  while (!heap.empty()) {
    const size_t src = heap.top().second;
    heap.pop();
    if (src == mem) {
      if (!write(buf_.data() + keys_[mem_next].offset)) return false;
      if (++mem_next < keys_.size()) heap.push({keys_[mem_next].coord, mem});
    } else {
      Run& r = *runs[src];
      // Must come before next(), which overwrites rec.
      if (!write(r.rec.data())) return false;
      bool failed = false;
      if (r.next(failed)) heap.push({r.coord, src});
      if (failed) {
        error_ = runs_[src] + ": read failed";
        return false;
      }
    }
  }
  return true;
}

}  // namespace chimview
