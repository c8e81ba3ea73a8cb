// Alignment inputs sorted by coordinate: the order check and the region
// reading of an indexed BAM or CRAM.
#include "region_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <queue>
#include <set>
#include <string_view>
#include <tuple>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>

#include "io/InputSource.h"
#include "io/OutFile.h"

namespace {

// htslib's own lines off while a file is only looked at.
class QuietHtslib {
 public:
  QuietHtslib() : level_(hts_get_log_level()) { hts_set_log_level(HTS_LOG_OFF); }
  ~QuietHtslib() { hts_set_log_level(level_); }
  QuietHtslib(const QuietHtslib&) = delete;
  QuietHtslib& operator=(const QuietHtslib&) = delete;

 private:
  enum htsLogLevel level_;
};

// Merged windows per reference, 0-based half-open, sorted.
using Windows = std::vector<std::vector<std::pair<hts_pos_t, hts_pos_t>>>;

bool in_windows(const Windows& w, int tid, hts_pos_t pos) {
  if (tid < 0 || static_cast<size_t>(tid) >= w.size()) return false;
  const auto& v = w[static_cast<size_t>(tid)];
  auto it = std::upper_bound(v.begin(), v.end(), pos,
                             [](hts_pos_t p, const std::pair<hts_pos_t, hts_pos_t>& x) { return p < x.first; });
  if (it == v.begin()) return false;
  --it;
  return pos < it->second;
}

// Whether [pos, end) overlaps a window of `tid`.
bool overlaps_windows(const Windows& w, int tid, hts_pos_t pos, hts_pos_t end) {
  if (tid < 0 || static_cast<size_t>(tid) >= w.size()) return false;
  const auto& v = w[static_cast<size_t>(tid)];
  auto it = std::upper_bound(v.begin(), v.end(), pos,
                             [](hts_pos_t p, const std::pair<hts_pos_t, hts_pos_t>& x) { return p < x.second; });
  return it != v.end() && it->first < end;
}

// The records fetched, as SAM lines in one arena, sortable by read name
// with fetch order kept among equal names.
class RecordStore {
 public:
  void add(std::string_view name, std::string_view line) {
    entries_.push_back(Entry{arena_.size(), static_cast<uint32_t>(name.size()), line.size() + 1, seq_++});
    arena_.append(name.data(), name.size());
    arena_.append(line.data(), line.size());
    arena_ += '\n';
  }
  size_t bytes() const { return arena_.size() + entries_.size() * sizeof(Entry); }
  bool empty() const { return entries_.empty(); }
  // Sorts by name and hands every line (with its line feed) to `put`.
  template <class Put>
  void drain(Put&& put) {
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
      const int c = name(a).compare(name(b));
      return c != 0 ? c < 0 : a.seq < b.seq;
    });
    for (const Entry& e : entries_) put(name(e), std::string_view(arena_).substr(e.at + e.name_len, e.line_len));
    entries_.clear();
    arena_.clear();
  }

 private:
  struct Entry {
    size_t at;
    uint32_t name_len;
    size_t line_len;
    uint64_t seq;
  };
  std::string_view name(const Entry& e) const { return std::string_view(arena_).substr(e.at, e.name_len); }
  std::string arena_;
  std::vector<Entry> entries_;
  uint64_t seq_ = 0;
};

struct Wanted {
  int tid;
  hts_pos_t pos;
  std::string name;
  bool operator<(const Wanted& o) const {
    return tid != o.tid ? tid < o.tid : pos != o.pos ? pos < o.pos : name < o.name;
  }
};

// The name under which a read's records find each other: mates named
// X/1 and X/2 are one read X.
std::string read_key(std::string_view name) { return std::string(without_mate_suffix(name)); }

// Parses the SA:Z value "rname,pos,strand,CIGAR,mapQ,NM;..." into the
// pieces' references and 0-based positions.
void sa_pieces(const char* sa, sam_hdr_t* hdr, std::vector<std::pair<int, hts_pos_t>>& out) {
  std::string_view rest(sa);
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    const std::string_view piece = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    const size_t c1 = piece.find(',');
    if (c1 == std::string_view::npos) continue;
    const size_t c2 = piece.find(',', c1 + 1);
    const std::string rname(piece.substr(0, c1));
    const std::string pos(piece.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    char* end = nullptr;
    const long long p = std::strtoll(pos.c_str(), &end, 10);
    const int tid = sam_hdr_name2tid(hdr, rname.c_str());
    if (tid >= 0 && end != pos.c_str() && p >= 1) out.emplace_back(tid, static_cast<hts_pos_t>(p - 1));
  }
}

// A run of sorted lines spilled to a file, read back one line at a time.
struct Run {
  std::ifstream in;
  std::string line;
  bool next() { return static_cast<bool>(std::getline(in, line)); }
  std::string_view name() const { return std::string_view(line).substr(0, line.find('\t')); }
};

}  // namespace

AlignmentOrder alignment_order(const std::string& path) {
  AlignmentOrder o;
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return o;
  QuietHtslib quiet;
  htsFile* fp = hts_open(path.c_str(), "r");
  if (!fp) return o;
  const htsFormat* fmt = hts_get_format(fp);
  o.binary = fmt->format == bam || fmt->format == cram;
  o.cram = fmt->format == cram;
  // Only alignment files: a text file that is not SAM has no header to read.
  if (fmt->format == bam || fmt->format == cram || fmt->format == sam) {
    if (sam_hdr_t* hdr = sam_hdr_read(fp)) {
      o.looked = true;
      kstring_t so = KS_INITIALIZE;
      o.coordinate = sam_hdr_find_tag_hd(hdr, "SO", &so) == 0 && so.s && std::strcmp(so.s, "coordinate") == 0;
      ks_free(&so);
      if (o.binary && o.coordinate) {
        if (hts_idx_t* idx = sam_index_load(fp, path.c_str())) {
          o.indexed = true;
          hts_idx_destroy(idx);
        }
      }
      sam_hdr_destroy(hdr);
    }
  }
  hts_close(fp);
  return o;
}

std::string unreadable_order(const std::string& path, const AlignmentOrder& o) {
  if (!o.coordinate || (o.binary && o.indexed)) return std::string();
  if (o.binary)
    return path + ": sorted by coordinate (@HD SO:coordinate) and not indexed, so the lines of a read cannot be "
                  "found together; index it (samtools index " + path + ") or group it by read name (samtools "
                  "collate); nothing was run";
  return path + ": sorted by coordinate (@HD SO:coordinate), so the lines of a read stand apart; group it by read "
                "name (samtools collate -o grouped.sam " + path + ", or samtools sort -n), or give it as an "
                "indexed BAM or CRAM; nothing was run";
}

namespace {

// An indexed alignment file open for reading, with its header, index, a
// record and a line to format it into.
struct IndexedFile {
  htsFile* fp;
  sam_hdr_t* hdr = nullptr;
  hts_idx_t* idx = nullptr;
  bam1_t* b = bam_init1();
  kstring_t line = KS_INITIALIZE;
  ~IndexedFile() {
    ks_free(&line);
    bam_destroy1(b);
    if (idx) hts_idx_destroy(idx);
    if (hdr) sam_hdr_destroy(hdr);
    hts_close(fp);
  }
};

// The windows of the fetch, merged where they overlap: every segment, or
// with a point width every fusion point widened by it, on the reference of
// the same chromosome name (with or without "chr", M as MT).
Windows fetch_windows(sam_hdr_t* hdr, const SegmentMap& coord_map,
                      const std::vector<std::pair<std::string, uint64_t>>& points, uint64_t point_width) {
  const int n_targets = sam_hdr_nref(hdr);
  std::map<std::string, int, std::less<>> tid_of;
  for (int tid = 0; tid < n_targets; ++tid) tid_of.emplace(std::string(chrom_key(sam_hdr_tid2name(hdr, tid))), tid);
  Windows windows(static_cast<size_t>(std::max(n_targets, 0)));
  if (point_width > 0) {
    for (const auto& [chrom, pos] : points) {
      const auto it = tid_of.find(chrom_key(chrom));
      if (it == tid_of.end()) continue;
      const uint64_t lo = pos > point_width ? pos - point_width : 1;
      windows[static_cast<size_t>(it->second)].emplace_back(static_cast<hts_pos_t>(lo - 1),
                                                            static_cast<hts_pos_t>(pos + point_width));
    }
  } else {
    for (const auto& [chrom, segs] : coord_map) {
      const auto it = tid_of.find(chrom_key(chrom));
      if (it == tid_of.end()) continue;
      for (const GeneGenomeLoc& seg : segs)
        windows[static_cast<size_t>(it->second)].emplace_back(
            static_cast<hts_pos_t>(seg.start > 0 ? seg.start - 1 : 0), static_cast<hts_pos_t>(seg.end));
    }
  }
  for (auto& w : windows) {
    std::sort(w.begin(), w.end());
    size_t k = 0;
    for (const auto& iv : w) {
      if (k > 0 && iv.first <= w[k - 1].second)
        w[k - 1].second = std::max(w[k - 1].second, iv.second);
      else
        w[k++] = iv;
    }
    w.resize(k);
  }
  return windows;
}

// The records of the windows, and the mates and pieces outside them, kept
// in memory up to a size and in sorted runs on disk beyond it.
class RecordFetch {
 public:
  RecordFetch(IndexedFile& f, const Windows& windows, const std::string& spill_dir, uint64_t memory)
      : f_(f), windows_(windows), spill_dir_(spill_dir), memory_(memory) {}

  // Every record of the windows, noting the mates and pieces outside them.
  void records_in_windows();
  // The mates and pieces outside the windows: one iterator over their
  // positions; a record counts when it starts at a position asked for by
  // its read, and does not reach into a window (it was fetched with it).
  void records_outside();
  bool failed() const { return failed_; }
  bool paired() const { return paired_; }
  // Writes the header, then the reads in name order, less the multi-mapped
  // ones, to `out_path`.
  void write_grouped(const std::string& out_path);

 private:
  void spill();
  void keep(bam1_t* b);
  std::string region(int tid, hts_pos_t beg, hts_pos_t end) const {
    return "{" + std::string(sam_hdr_tid2name(f_.hdr, tid)) + "}:" + std::to_string(beg + 1) + "-" +
           std::to_string(end);
  }
  // One multi-region iterator over `regions`: htslib reads each block once
  // and hands out each record once, also one that overlaps two.
  template <class Each>
  void iterate(const std::vector<std::string>& regions, Each&& each);

  IndexedFile& f_;
  const Windows& windows_;
  const std::string& spill_dir_;
  const uint64_t memory_;
  RecordStore store_;
  std::vector<std::string> runs_;
  std::set<std::string> multi_;  // reads with an NH above 1
  std::set<Wanted> wanted_;      // mates and pieces outside the windows
  bool paired_ = false;
  bool failed_ = false;
};

void RecordFetch::spill() {
  const std::string path = spill_dir_ + "/run" + std::to_string(runs_.size()) + ".sam";
  textio::OutFile run(path.c_str());
  store_.drain([&run](std::string_view, std::string_view line) { run.write(line); });
  run.close();
  runs_.push_back(path);
}

void RecordFetch::keep(bam1_t* b) {
  if (sam_format1(f_.hdr, b, &f_.line) < 0) {
    failed_ = true;
    return;
  }
  const std::string_view name(bam_get_qname(b));
  store_.add(name, std::string_view(f_.line.s, f_.line.l));
  if (b->core.flag & BAM_FPAIRED) paired_ = true;
  if (const uint8_t* nh = bam_aux_get(b, "NH"))
    if (bam_aux2i(nh) >= 2) multi_.emplace(name);
  if (store_.bytes() > memory_) spill();
}

template <class Each>
void RecordFetch::iterate(const std::vector<std::string>& regions, Each&& each) {
  if (regions.empty() || failed_) return;
  std::vector<char*> regarray;
  for (const std::string& r : regions) regarray.push_back(const_cast<char*>(r.c_str()));
  hts_itr_t* itr = sam_itr_regarray(f_.idx, f_.hdr, regarray.data(), static_cast<unsigned>(regarray.size()));
  if (!itr) {
    failed_ = true;
    return;
  }
  int r;
  while ((r = sam_itr_next(f_.fp, itr, f_.b)) >= 0) each(f_.b);
  hts_itr_destroy(itr);
  if (r < -1) failed_ = true;
}

void RecordFetch::records_in_windows() {
  std::vector<std::string> regions;
  const int n_targets = sam_hdr_nref(f_.hdr);
  for (int tid = 0; tid < n_targets; ++tid)
    for (const auto& iv : windows_[static_cast<size_t>(tid)]) regions.push_back(region(tid, iv.first, iv.second));
  std::vector<std::pair<int, hts_pos_t>> pieces;
  iterate(regions, [&](bam1_t* b) {
    keep(b);
    const bam1_core_t& core = b->core;
    const std::string name = read_key(bam_get_qname(b));
    if ((core.flag & BAM_FPAIRED) && !(core.flag & BAM_FMUNMAP) && core.mtid >= 0 &&
        !in_windows(windows_, core.mtid, core.mpos))
      wanted_.insert(Wanted{core.mtid, core.mpos, name});
    if (const uint8_t* sa = bam_aux_get(b, "SA")) {
      pieces.clear();
      if (const char* text = bam_aux2Z(sa)) sa_pieces(text, f_.hdr, pieces);
      for (const auto& [ptid, ppos] : pieces)
        if (!in_windows(windows_, ptid, ppos)) wanted_.insert(Wanted{ptid, ppos, name});
    }
  });
}

void RecordFetch::records_outside() {
  std::vector<std::string> regions;
  for (auto it = wanted_.begin(); it != wanted_.end(); ++it)
    if (it == wanted_.begin() || std::prev(it)->tid != it->tid || std::prev(it)->pos != it->pos)
      regions.push_back(region(it->tid, it->pos, it->pos + 1));
  std::set<std::tuple<std::string, uint16_t, hts_pos_t, int>> taken;
  iterate(regions, [&](bam1_t* b) {
    const bam1_core_t& core = b->core;
    if (!wanted_.count(Wanted{core.tid, core.pos, read_key(bam_get_qname(b))})) return;
    if (overlaps_windows(windows_, core.tid, core.pos, std::max<hts_pos_t>(bam_endpos(b), core.pos + 1))) return;
    if (!taken.emplace(bam_get_qname(b), core.flag, core.pos, core.tid).second) return;
    keep(b);
  });
}

void RecordFetch::write_grouped(const std::string& out_path) {
  textio::OutFile out(out_path.c_str());
  out.write(std::string_view(sam_hdr_str(f_.hdr), sam_hdr_length(f_.hdr)));
  auto put = [&](std::string_view name, std::string_view line) {
    if (!multi_.empty() && multi_.count(std::string(name))) return;
    out.write(line);
    if (line.empty() || line.back() != '\n') out.put('\n');
  };
  if (runs_.empty()) {
    store_.drain(put);
  } else {
    if (!store_.empty()) spill();
    // Runs merged by name; among equal names the earlier run first.
    std::vector<Run> open(runs_.size());
    using Head = std::pair<std::string, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t i = 0; i < runs_.size(); ++i) {
      open[i].in.open(runs_[i]);
      if (open[i].next()) heads.emplace(std::string(open[i].name()), i);
    }
    while (!heads.empty()) {
      const size_t i = heads.top().second;
      heads.pop();
      put(open[i].name(), open[i].line);
      if (open[i].next()) heads.emplace(std::string(open[i].name()), i);
    }
    for (const std::string& r : runs_) std::remove(r.c_str());
  }
  out.close();
}

// Fragments of the whole file, from the index: mapped and unmapped records
// (halved for paired data), when the index keeps the counts.
void count_fragments(const IndexedFile& f, bool paired, RegionFetch& fetched) {
  uint64_t records = 0;
  const int n_targets = sam_hdr_nref(f.hdr);
  for (int tid = 0; tid < n_targets; ++tid) {
    uint64_t mapped = 0, unmapped = 0;
    if (hts_idx_get_stat(f.idx, tid, &mapped, &unmapped) < 0) return;
    records += mapped + unmapped;
  }
  records += hts_idx_get_n_no_coor(f.idx);
  fetched.fragments = paired ? records / 2 : records;
}

}  // namespace

bool fetch_regions(const std::string& bam, const SegmentMap& coord_map, const std::string& out_path,
                   const std::string& spill_dir, uint64_t memory, unsigned threads, RegionFetch& fetched,
                   const std::vector<std::pair<std::string, uint64_t>>& points, uint64_t point_width) {
  htsFile* fp = hts_open(bam.c_str(), "r");
  if (!fp) {
    textio::message("%s: cannot be opened: %s", bam.c_str(), std::strerror(errno));
    return false;
  }
  IndexedFile f{fp};
  if (hts_get_format(fp)->format == cram && !textio::alignment_reference().empty())
    (void)hts_set_fai_filename(fp, textio::alignment_reference().c_str());
  if (threads > 1) (void)hts_set_threads(fp, static_cast<int>(threads));
  f.hdr = sam_hdr_read(fp);
  if (f.hdr) f.idx = sam_index_load(fp, bam.c_str());
  if (!f.hdr || !f.idx) {
    textio::message("%s: its header or index cannot be read", bam.c_str());
    return false;
  }
  const Windows windows = fetch_windows(f.hdr, coord_map, points, point_width);
  RecordFetch records(f, windows, spill_dir, memory);
  records.records_in_windows();
  records.records_outside();
  if (records.failed()) {
    textio::message("%s: a record cannot be read; the rest of the file is not read", bam.c_str());
    return false;
  }
  count_fragments(f, records.paired(), fetched);
  records.write_grouped(out_path);
  return true;
}

bool RegionFiles::make(const std::string& output) {
  std::string tmpl = output + ".regions.XXXXXX";
  if (!::mkdtemp(&tmpl[0])) {
    textio::message("%s: cannot be created: %s", tmpl.c_str(), std::strerror(errno));
    return false;
  }
  dir_ = tmpl;
  return true;
}

void RegionFiles::remove() {
  if (dir_.empty()) return;
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        (void)::unlink((dir_ + "/" + e->d_name).c_str());
    ::closedir(d);
  }
  (void)::rmdir(dir_.c_str());
  dir_.clear();
}
