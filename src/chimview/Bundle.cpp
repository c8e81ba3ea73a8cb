#include "Bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include "Annotation.h"
#include "BamSort.h"
#include "Fasta.h"
#include "FusionTable.h"
#include "IgvSession.h"
#include "RecordTidy.h"
#include "Report.h"
#include "io/LineReader.h"
#include "io/OutFile.h"

namespace chimview {

namespace {

[[noreturn]] void stop() { throw textio::RunAbort{1}; }

// Files under temporary names, removed unless they were renamed into place.
class TempFiles {
 public:
  ~TempFiles() {
    for (const std::string& p : paths_) ::unlink(p.c_str());
  }
  std::string add(const std::string& path) {
    paths_.push_back(path);
    return path;
  }
  // Renames `tmp` to `final`; stops the run after a message on failure.
  void place(const std::string& tmp, const std::string& final) {
    if (std::rename(tmp.c_str(), final.c_str()) != 0) {
      textio::message("%s: can't rename to %s: %s", tmp.c_str(), final.c_str(), std::strerror(errno));
      stop();
    }
    paths_.erase(std::remove(paths_.begin(), paths_.end(), tmp), paths_.end());
  }

 private:
  std::vector<std::string> paths_;
};

struct SamIn {
  samFile* fp = nullptr;
  sam_hdr_t* hdr = nullptr;
  ~SamIn() {
    if (hdr) sam_hdr_destroy(hdr);
    if (fp) sam_close(fp);
  }
};


std::string no_tabs(std::string s) {
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

void check_readable(const std::string& path) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) {
    textio::message("%s: can't open: %s", path.c_str(), std::strerror(errno));
    stop();
  }
  if (S_ISDIR(sb.st_mode)) {
    textio::message("%s: can't open: %s", path.c_str(), std::strerror(EISDIR));
    stop();
  }
}

}  // namespace

std::map<std::string, std::string> bundle_names(const std::vector<std::string>& fasta_names,
                                                const std::vector<std::string>& sam_names) {
  std::map<std::string, std::string> fasta_of_sam;  // SAM name -> FASTA name
  std::map<std::string, bool> in_fasta;
  for (const std::string& f : fasta_names) in_fasta[f] = true;
  bool chr_style = false;
  for (const std::string& s : sam_names) {
    if (in_fasta.count(s)) {
      fasta_of_sam.emplace(s, s);
    } else if (s.size() > 3 && s.compare(0, 3, "chr") == 0 && in_fasta.count(s.substr(3))) {
      fasta_of_sam.emplace(s, s.substr(3));
      chr_style = true;
    }
  }
  std::map<std::string, std::string> names;
  for (const auto& [s, f] : fasta_of_sam) names.emplace(f, s);
  for (const std::string& f : fasta_names) {
    if (!names.count(f)) names.emplace(f, chr_style ? "chr" + f : f);
  }
  return names;
}

std::string folder_name(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  std::string n = p.filename().string();
  if (n.empty() || n == "." || n == "..") {
    std::error_code ec;
    fs::path abs = fs::weakly_canonical(fs::absolute(path, ec), ec);
    n = abs.filename().string();
    if (n.empty()) n = "sample";
  }
  return n;
}

namespace {

// Helper threads that decode the input and compress the output; the pool
// outlives the files that use it.
struct HtsPool : htsThreadPool {
  explicit HtsPool(int n) : htsThreadPool{n > 0 ? hts_tpool_init(n) : nullptr, 0} {}
  ~HtsPool() {
    if (pool) hts_tpool_destroy(pool);
  }
  HtsPool(const HtsPool&) = delete;
  HtsPool& operator=(const HtsPool&) = delete;
};

// The run's sequences and fusions, read and checked before anything is
// written.
struct RunInputs {
  std::vector<Sequence> seqs;
  std::vector<FusionRow> rows;                  // from the evidence table when it is read, else the profile
  std::vector<std::vector<std::string>> cells;  // the evidence table as read
  std::string evidence_path;
  bool have_table = false;
};

RunInputs read_inputs(const BundleOptions& opt) {
  RunInputs r;
  if (!read_fasta(opt.fusion_fasta, r.seqs)) stop();
  check_readable(opt.fusion_gtf);
  check_readable(opt.lifted_sam);
  if (!read_profile(opt.profile, r.rows)) stop();
  r.evidence_path = opt.profile + ".evidence.tsv";
  std::vector<FusionRow> evidence;
  r.have_table = read_evidence(r.evidence_path, evidence, &r.cells) == TableStatus::read;
  if (r.have_table) r.rows = std::move(evidence);
  return r;
}

// The BGZF stream of a BAM or a bgzipped SAM; null for other files, plain
// gzip among them.
BGZF* bgzf_of(samFile* fp) {
  BGZF* bg = fp->is_bgzf ? fp->fp.bgzf : nullptr;
  return bg && bg->is_compressed && !bg->is_gzip ? bg : nullptr;
}

// Opens the lifted records and reads their header without helper threads:
// htslib's threaded BGZF reader can lose the blocks it has decoded when a
// later block is cut short, so the header could be reported unreadable or
// empty. A BGZF file without its end-of-file block was cut at a block
// boundary and is refused.
void open_records(const BundleOptions& opt, SamIn& in) {
  in.fp = sam_open(opt.lifted_sam.c_str(), "r");
  if (!in.fp) {
    textio::message("%s: can't open: %s", opt.lifted_sam.c_str(), std::strerror(errno));
    stop();
  }
  if (BGZF* bg = bgzf_of(in.fp); bg && bgzf_check_EOF(bg) == 0) {
    textio::message("%s: the BGZF end-of-file block is missing: the file is truncated", opt.lifted_sam.c_str());
    stop();
  }
  in.hdr = sam_hdr_read(in.fp);
  if (!in.hdr) {
    textio::message("%s: no SAM, BAM or CRAM header could be read", opt.lifted_sam.c_str());
    stop();
  }
  // Mates are joined among the consecutive records of one template, as
  // chimforge writes them; in a file sorted by position they lie apart.
  kstring_t so = {0, 0, nullptr};
  if (sam_hdr_find_tag_hd(in.hdr, "SO", &so) == 0 && so.s && std::strcmp(so.s, "coordinate") == 0) {
    textio::message("%s: sorted by coordinate, so mates lie apart and are written unpaired; "
                    "give the records in read order (as chimforge writes them, or samtools sort -n)",
                    opt.lifted_sam.c_str());
  }
  free(so.s);
}

// The references of the bundle: those of the SAM that the FASTA holds, in
// the SAM's order, and the bundle name of every FASTA sequence.
struct References {
  std::map<std::string, std::string> names;          // FASTA name -> bundle name
  std::map<std::string, size_t> fasta_index;         // FASTA name -> index of its sequence
  std::map<std::string, size_t> seq_of_bundle_name;  // bundle name -> index of its sequence
  std::vector<std::string> sam_names;                // by input reference index
  std::vector<int32_t> out_tid;                      // input -> output reference index, -1 when left out
  std::vector<const std::string*> ref_of;            // bases by output reference index
  std::vector<std::string> ref_names;                // bundle names by output reference index
  std::vector<uint64_t> ref_lengths;                 // by output reference index
  std::map<std::string, int32_t> tid_of_name;        // bundle name -> output reference index
  std::string sq_lines;                              // the @SQ lines of the BAM header

  int nref() const { return static_cast<int>(sam_names.size()); }
  // The output reference index of input reference `tid`; -1 when it has none.
  int32_t output_tid(int32_t tid) const { return tid >= 0 && tid < nref() ? out_tid[static_cast<size_t>(tid)] : -1; }
};

// Stops the run when a reference's length differs from its sequence's, or
// when the FASTA holds none of the references.
References match_references(const BundleOptions& opt, const std::vector<Sequence>& seqs, const sam_hdr_t* hdr) {
  References refs;
  std::vector<std::string> fasta_names;
  for (size_t i = 0; i < seqs.size(); ++i) {
    fasta_names.push_back(seqs[i].name);
    refs.fasta_index.emplace(seqs[i].name, i);
  }
  const int nref = sam_hdr_nref(hdr);
  for (int t = 0; t < nref; ++t) refs.sam_names.push_back(sam_hdr_tid2name(hdr, t));
  refs.names = bundle_names(fasta_names, refs.sam_names);
  for (const auto& [f, b] : refs.names) refs.seq_of_bundle_name.emplace(b, refs.fasta_index.at(f));

  refs.out_tid.assign(static_cast<size_t>(nref), -1);
  for (int t = 0; t < nref; ++t) {
    const std::string& sam_name = refs.sam_names[static_cast<size_t>(t)];
    const auto it = refs.seq_of_bundle_name.find(sam_name);
    if (it == refs.seq_of_bundle_name.end()) continue;
    const Sequence& s = seqs[it->second];
    const uint64_t ln = static_cast<uint64_t>(sam_hdr_tid2len(hdr, t));
    if (ln != s.bases.size()) {
      textio::message("%s: reference %s is %llu bases long, but %s in %s is %zu", opt.lifted_sam.c_str(),
                      sam_name.c_str(), static_cast<unsigned long long>(ln), s.name.c_str(), opt.fusion_fasta.c_str(),
                      s.bases.size());
      stop();
    }
    const auto out = static_cast<int32_t>(refs.ref_of.size());
    refs.out_tid[static_cast<size_t>(t)] = out;
    refs.tid_of_name.emplace(sam_name, out);
    refs.ref_of.push_back(&s.bases);
    refs.ref_names.push_back(sam_name);
    refs.ref_lengths.push_back(ln);
    refs.sq_lines += "@SQ\tSN:" + sam_name + "\tLN:" + std::to_string(ln) + "\n";
  }
  if (refs.ref_of.empty()) {
    textio::message("%s: none of its references is a sequence of %s; no bundle written", opt.lifted_sam.c_str(),
                    opt.fusion_fasta.c_str());
    stop();
  }
  return refs;
}

std::string bam_header_text(const References& refs, const std::string& sample, const std::string& command_line) {
  return "@HD\tVN:1.6\tSO:coordinate\n" + refs.sq_lines + "@RG\tID:" + sample + "\tSM:" + sample +
         "\tPL:ILLUMINA\n" + "@PG\tID:chimview\tPN:chimview\tCL:" + no_tabs(command_line) + "\n";
}

void make_folder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    textio::message("%s: can't create the folder: %s", dir.c_str(), ec.message().c_str());
    stop();
  }
}

// fusions.fa (`path`) and its index, under the temporary names `tmp` and
// `tmp`.fai until the bundle is complete: the sequences under their bundle
// names, in the BAM's reference order, which readers that walk the
// reference alongside the records need, then the sequences without reads.
void write_sequences(const std::vector<Sequence>& seqs, const References& refs, TempFiles& temps,
                     const std::string& tmp, const std::string& path) {
  std::vector<Sequence> ordered;
  std::vector<std::string> out_names;
  std::vector<bool> placed(seqs.size());
  for (const std::string& sam_name : refs.sam_names) {
    const auto it = refs.seq_of_bundle_name.find(sam_name);
    if (it == refs.seq_of_bundle_name.end() || placed[it->second]) continue;
    placed[it->second] = true;
    ordered.push_back(seqs[it->second]);
    out_names.push_back(it->first);
  }
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (placed[i]) continue;
    ordered.push_back(seqs[i]);
    out_names.push_back(refs.names.at(seqs[i].name));
  }
  write_fasta(temps.add(tmp), ordered, out_names);
  ordered.clear();
  ordered.shrink_to_fit();
  (void)temps.add(tmp + ".fai");
  if (fai_build(tmp.c_str()) != 0) {
    textio::message("%s: can't write its index %s.fai", path.c_str(), path.c_str());
    stop();
  }
}

// A CRAM input is decoded with the bundle's sequences when they hold all of
// its references; otherwise htslib finds its reference as usual.
void decode_cram_with(const BundleOptions& opt, const SamIn& in, const References& refs, const std::string& fasta) {
  if (hts_get_format(in.fp)->format == cram && refs.ref_of.size() == static_cast<size_t>(refs.nref()) &&
      hts_set_fai_filename(in.fp, fasta.c_str()) != 0) {
    textio::message("%s: can't use %s as its reference", opt.lifted_sam.c_str(), fasta.c_str());
    stop();
  }
}

// The sort's share of the memory bound: what the sequences and a reserve
// for htslib's buffers and the reads kept for the report leave.
size_t sort_budget(size_t sort_memory, const std::vector<Sequence>& seqs) {
  uint64_t seq_bytes = 0;
  for (const Sequence& s : seqs) seq_bytes += s.bases.size() + s.name.size();
  constexpr size_t kReserve = (size_t{48} << 20) + ReportLimits().max_kept_bytes, kMinBudget = size_t{64} << 10;
  size_t budget = sort_memory > seq_bytes + kReserve ? sort_memory - seq_bytes - kReserve : 0;
  if (budget < kMinBudget) budget = std::max(kMinBudget, sort_memory / 2);
  return budget;
}

// Tidies the records of one template together, gives each NM, MD and the
// bundle's read group, and hands it to the sorter.
void add_template(const std::vector<bam1_t*>& group, const std::vector<End>& ends, const References& refs,
                  const std::string& sample, BamSorter& sorter) {
  pair_template(group, ends);
  for (bam1_t* b : group) {
    if (!update_nm_md(b, *refs.ref_of[static_cast<size_t>(b->core.tid)])) {
      textio::message("out of memory");
      stop();
    }
    if (uint8_t* rg = bam_aux_get(b, "RG")) (void)bam_aux_del(b, rg);
    if (bam_aux_append(b, "RG", 'Z', static_cast<int>(sample.size() + 1),
                       reinterpret_cast<const uint8_t*>(sample.c_str())) != 0 ||
        !sorter.add(b)) {
      textio::message("%s", sorter.error().empty() ? "out of memory" : sorter.error().c_str());
      stop();
    }
  }
}

// Where a read of the records from the start without helper threads ends.
struct ReadEnd {
  uint64_t records = 0;  // records read before the end
  bool failed = false;   // a record could not be read
};

// Reads `path` again from its start without helper threads, for the exact
// record a threaded read failed at: htslib's threaded readers drop the
// records they hold when one fails. The header's messages were given by
// the first read and are not repeated.
ReadEnd read_without_threads(const std::string& path, const std::string& fasta, bool cram_ref) {
  ReadEnd end;
  const htsLogLevel level = hts_get_log_level();
  hts_set_log_level(HTS_LOG_OFF);
  SamIn in;
  in.fp = sam_open(path.c_str(), "r");
  if (in.fp) in.hdr = sam_hdr_read(in.fp);
  if (in.hdr && cram_ref && hts_set_fai_filename(in.fp, fasta.c_str()) != 0) in.hdr = (sam_hdr_destroy(in.hdr), nullptr);
  hts_set_log_level(level);
  if (!in.hdr) {
    end.failed = true;
    return end;
  }
  bam1_t* b = bam_init1();
  int r;
  while ((r = sam_read1(in.fp, in.hdr, b)) >= 0) ++end.records;
  bam_destroy1(b);
  end.failed = r < -1;
  return end;
}

// Whether the read of `in` on helper threads ended early: htslib reports
// a record that can't be read, or its threaded BGZF reader gave up on a
// block it could not read and answered end of file for the blocks it lost.
bool ended_early(const SamIn& in, int r, bool bgzf_threads) {
  if (r < -1) return true;
  const BGZF* bg = bgzf_threads ? bgzf_of(in.fp) : nullptr;
  return bg && !bg->mt;
}

// Reads the records, moves those on the bundle's references to their output
// reference index, and sorts them a template at a time. Returns the number
// of records read. The helper threads decode the records; htslib's messages
// are held back while they do, since they depend on how the work was split,
// and a failed read is read again without threads to name the record and
// give the same messages as a run without threads.
uint64_t sort_records(const BundleOptions& opt, const SamIn& in, const References& refs, const std::string& sample,
                      const std::string& fasta, HtsPool& threads, BamSorter& sorter) {
  std::vector<bam1_t*> pool;
  std::vector<End> ends;
  size_t n = 0;  // records of the current template, pool[0..n)
  std::string current;
  uint64_t read = 0, dropped = 0;
  auto flush = [&] {
    if (n == 0) return;
    add_template(std::vector<bam1_t*>(pool.begin(), pool.begin() + static_cast<long>(n)),
                 std::vector<End>(ends.begin(), ends.begin() + static_cast<long>(n)), refs, sample, sorter);
    n = 0;
  };
  struct PoolFree {
    std::vector<bam1_t*>& p;
    ~PoolFree() {
      for (bam1_t* b : p) bam_destroy1(b);
    }
  } pool_free{pool};
  const bool threaded = threads.pool && hts_set_opt(in.fp, HTS_OPT_THREAD_POOL, &threads) == 0;
  const BGZF* bg = bgzf_of(in.fp);
  const bool bgzf_threads = threaded && bg && bg->mt;
  const htsLogLevel level = hts_get_log_level();
  if (threaded) hts_set_log_level(HTS_LOG_OFF);
  struct LogLevel {
    htsLogLevel level;
    ~LogLevel() { hts_set_log_level(level); }
  } restore{level};
  int r;
  for (;;) {
    if (pool.size() <= n) pool.push_back(bam_init1());
    bam1_t* b = pool[n];
    if ((r = sam_read1(in.fp, in.hdr, b)) < 0) break;
    ++read;
    const End suffix = strip_mate_suffix(b);
    const int32_t tid = refs.output_tid(b->core.tid);
    if (tid < 0) {
      ++dropped;
      continue;
    }
    b->core.tid = tid;
    b->core.mtid = refs.output_tid(b->core.mtid);
    if (!tidy_cigar(b)) stop();
    const std::string_view name = bam_get_qname(b);
    if (n > 0 && name != current) {
      const size_t first_of_next = n;
      flush();  // the template before; it sets n to 0
      std::swap(pool[0], pool[first_of_next]);
    }
    if (n == 0) current = name;
    if (ends.size() <= n) ends.resize(n + 1);
    ends[n] = end_of(b->core.flag, suffix);
    ++n;
  }
  hts_set_log_level(level);
  uint64_t failed_at = r < -1 ? read + 1 : 0;  // 1-based; 0 when every record was read
  if (threaded && ended_early(in, r, bgzf_threads)) {
    struct stat sb;
    // A pipe can't be read again; its count stands.
    const bool again = ::stat(opt.lifted_sam.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
    const bool cram_ref =
        hts_get_format(in.fp)->format == cram && refs.ref_of.size() == static_cast<size_t>(refs.nref());
    const ReadEnd end = again ? read_without_threads(opt.lifted_sam, fasta, cram_ref) : ReadEnd{};
    if (end.failed) failed_at = end.records + 1;
    else if (failed_at == 0) failed_at = read + 1;
  }
  if (failed_at > 0) {
    textio::message("%s: record %llu can't be read", opt.lifted_sam.c_str(), static_cast<unsigned long long>(failed_at));
    stop();
  }
  flush();
  if (dropped > 0) {
    textio::message("%llu records on references that %s does not hold were dropped",
                    static_cast<unsigned long long>(dropped), opt.fusion_fasta.c_str());
  }
  return read;
}

// The output reference index of each row's fusion gene; -1 when it has none
// in the bundle.
std::vector<int32_t> rows_on_references(const std::vector<FusionRow>& rows, const References& refs) {
  std::vector<int32_t> tid_of_row;
  for (const FusionRow& f : rows) {
    const auto n = refs.names.find(f.fusion_gene);
    const auto t = n == refs.names.end() ? refs.tid_of_name.end() : refs.tid_of_name.find(n->second);
    tid_of_row.push_back(f.fusion_gene.empty() || t == refs.tid_of_name.end() ? -1 : t->second);
  }
  return tid_of_row;
}

// Writes the sorted records to `bam_tmp` and their index to `bai_tmp`,
// showing each record to `report_data` as it goes out.
void write_bam(const BundleOptions& opt, const std::string& header, const std::string& bam_tmp,
               const std::string& bai_tmp, HtsPool& threads, BamSorter& sorter, ReportData& report_data) {
  sam_hdr_t* oh = sam_hdr_parse(header.size(), header.c_str());
  if (!oh) {
    textio::message("%s: can't form the BAM header", opt.lifted_sam.c_str());
    stop();
  }
  samFile* out = sam_open(bam_tmp.c_str(), "wb");
  if (!out) {
    sam_hdr_destroy(oh);
    textio::message("%s: can't create: %s", bam_tmp.c_str(), std::strerror(errno));
    stop();
  }
  if (threads.pool) (void)hts_set_opt(out, HTS_OPT_THREAD_POOL, &threads);
  // The index is built by htslib as the records are written, which spares
  // reading the BAM again.
  bool ok = sam_hdr_write(out, oh) == 0;
  const bool indexed = ok && sam_idx_init(out, oh, 0, bai_tmp.c_str()) == 0;
  ok = indexed && sorter.write_sorted(out, oh, [&](const bam1_t& b) { report_data.add(b); });
  sorter.release();
  const bool index_saved = ok && sam_idx_save(out) == 0;
  ok = sam_close(out) == 0 && ok;
  sam_hdr_destroy(oh);
  if (!ok) {
    textio::message("%s: write failed%s%s", bam_tmp.c_str(), sorter.error().empty() ? "" : ": ", sorter.error().c_str());
    stop();
  }
  if (!indexed || !index_saved) {
    textio::message("%s: can't write the index %s", bam_tmp.c_str(), bai_tmp.c_str());
    stop();
  }
}

// The locus IGV opens at: around the donor point of the first row with a
// fusion gene in the bundle; empty when there is none.
std::string first_locus(const RunInputs& inputs, const References& refs) {
  for (const FusionRow& f : inputs.rows) {
    const auto it = refs.names.find(f.fusion_gene);
    if (f.fusion_gene.empty() || it == refs.names.end()) continue;
    return locus_around(it->second, f.donor_point, inputs.seqs[refs.fasta_index.at(f.fusion_gene)].bases.size(), 200);
  }
  return std::string();
}

// What the report shows, besides the records' coverage and reads.
ReportInput report_input(const BundleOptions& opt, RunInputs& inputs, const References& refs,
                         const std::string& sample, const std::vector<int32_t>& tid_of_row,
                         std::map<std::string, std::vector<GtfExon>>& exons) {
  ReportInput report;
  report.sample = sample;
  report.table_note = inputs.have_table
                          ? "read counts from " + inputs.evidence_path
                          : "no evidence table (" + inputs.evidence_path + "): fusions from the profile, without counts";
  report.rows = inputs.rows;
  report.cells = std::move(inputs.cells);
  report.tid_of_row = tid_of_row;
  report.ref_names = refs.ref_names;
  report.ref_seqs = refs.ref_of;
  for (auto& [fasta_name, list] : exons) {
    const auto t = refs.tid_of_name.find(refs.names.at(fasta_name));
    if (t != refs.tid_of_name.end()) report.exons[t->second] = std::move(list);
  }
  if (opt.igv_js.empty()) {
    report.igv_note = "igv.js was not given to chimview: no alignment views.";
  } else if (!read_whole_file(opt.igv_js, report.igv_js)) {
    textio::message("%s: can't read igv.js: %s; report.html has no alignment views (install it with bash scripts/deps.sh)",
                    opt.igv_js.c_str(), std::strerror(errno));
    report.igv_js.clear();
    report.igv_note = "igv.js could not be read: no alignment views.";
  }
  return report;
}

}  // namespace

void make_bundle(const BundleOptions& opt) {
  // Inputs first, so that bad input writes nothing.
  RunInputs inputs = read_inputs(opt);
  HtsPool threads(opt.threads);
  SamIn in;
  open_records(opt, in);
  const References refs = match_references(opt, inputs.seqs, in.hdr);
  const std::string sample = no_tabs(opt.sample.empty() ? folder_name(opt.outdir) : opt.sample);

  make_folder(opt.outdir);
  const std::string& dir = opt.outdir;
  auto at = [&](const char* name) { return dir + "/" + name; };
  TempFiles temps;
  const std::string fa_tmp = at(".fusions.fa.tmp"), fai_tmp = fa_tmp + ".fai";
  write_sequences(inputs.seqs, refs, temps, fa_tmp, at("fusions.fa"));
  decode_cram_with(opt, in, refs, fa_tmp);

  BamSorter sorter(dir, sort_budget(opt.sort_memory, inputs.seqs));
  const uint64_t read = sort_records(opt, in, refs, sample, fa_tmp, threads, sorter);

  // The BAM and its index, under temporary names until both are complete;
  // the report's coverage and reads are gathered as the records go out.
  const std::string bam_tmp = temps.add(at(".fusions.bam.tmp")), bai_tmp = temps.add(at(".fusions.bam.bai.tmp"));
  const std::vector<int32_t> tid_of_row = rows_on_references(inputs.rows, refs);
  const ReportLimits limits;
  ReportData report_data(inputs.rows, tid_of_row, refs.ref_lengths, limits);
  write_bam(opt, bam_header_text(refs, sample, opt.command_line), bam_tmp, bai_tmp, threads, sorter, report_data);

  const std::string gtf_tmp = temps.add(at(".fusions.gtf.tmp"));
  std::map<std::string, std::vector<GtfExon>> exons;
  (void)write_gtf(opt.fusion_gtf, gtf_tmp, refs.names, &exons);
  const std::string bed_tmp = temps.add(at(".fusion_points.bed.tmp"));
  (void)write_points_bed(bed_tmp, inputs.rows, refs.names);
  const std::string xml_tmp = temps.add(at(".igv_session.xml.tmp"));
  write_igv_session(xml_tmp, first_locus(inputs, refs));

  // A stale index must not sit beside a new BAM.
  ::unlink(at("fusions.bam.bai").c_str());
  temps.place(fa_tmp, at("fusions.fa"));
  temps.place(fai_tmp, at("fusions.fa.fai"));
  temps.place(bam_tmp, at("fusions.bam"));
  temps.place(bai_tmp, at("fusions.bam.bai"));
  temps.place(gtf_tmp, at("fusions.gtf"));
  temps.place(bed_tmp, at("fusion_points.bed"));
  temps.place(xml_tmp, at("igv_session.xml"));

  const ReportInput report = report_input(opt, inputs, refs, sample, tid_of_row, exons);
  const std::string html_tmp = temps.add(at(".report.html.tmp"));
  write_report(html_tmp, dir, report, report_data, limits);
  temps.place(html_tmp, at("report.html"));

  std::printf("%s: %llu of %llu records, %zu sorted run%s\n", at("fusions.bam").c_str(),
              static_cast<unsigned long long>(sorter.records()), static_cast<unsigned long long>(read),
              sorter.runs(), sorter.runs() == 1 ? "" : "s");
}

}  // namespace chimview
