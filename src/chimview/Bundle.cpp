#include "Bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/faidx.h>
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

void make_bundle(const BundleOptions& opt) {
  // Inputs first, so that bad input writes nothing.
  std::vector<Sequence> seqs;
  if (!read_fasta(opt.fusion_fasta, seqs)) stop();
  check_readable(opt.fusion_gtf);
  check_readable(opt.lifted_sam);
  std::vector<FusionRow> rows;
  if (!read_profile(opt.profile, rows)) stop();
  const std::string evidence_path = opt.profile + ".evidence.tsv";
  std::vector<FusionRow> evidence;
  std::vector<std::vector<std::string>> cells;
  const bool have_table = read_evidence(evidence_path, evidence, &cells) == TableStatus::read;
  if (have_table) rows = std::move(evidence);

  // Helper threads decode the input and compress the output; the pool
  // outlives both files.
  struct Pool : htsThreadPool {
    explicit Pool(int n) : htsThreadPool{n > 0 ? hts_tpool_init(n) : nullptr, 0} {}
    ~Pool() {
      if (pool) hts_tpool_destroy(pool);
    }
  } threads(opt.threads);
  SamIn in;
  in.fp = sam_open(opt.lifted_sam.c_str(), "r");
  if (!in.fp) {
    textio::message("%s: can't open: %s", opt.lifted_sam.c_str(), std::strerror(errno));
    stop();
  }
  if (threads.pool) (void)hts_set_opt(in.fp, HTS_OPT_THREAD_POOL, &threads);
  in.hdr = sam_hdr_read(in.fp);
  if (!in.hdr) {
    textio::message("%s: no SAM, BAM or CRAM header could be read", opt.lifted_sam.c_str());
    stop();
  }
  // Mates are joined among the consecutive records of one template, as
  // chimforge writes them; in a file sorted by position they lie apart.
  {
    kstring_t so = {0, 0, nullptr};
    if (sam_hdr_find_tag_hd(in.hdr, "SO", &so) == 0 && so.s && std::strcmp(so.s, "coordinate") == 0) {
      textio::message("%s: sorted by coordinate, so mates lie apart and are written unpaired; "
                      "give the records in read order (as chimforge writes them, or samtools sort -n)",
                      opt.lifted_sam.c_str());
    }
    free(so.s);
  }

  std::vector<std::string> fasta_names, sam_names;
  std::map<std::string, size_t> fasta_index;
  for (size_t i = 0; i < seqs.size(); ++i) {
    fasta_names.push_back(seqs[i].name);
    fasta_index.emplace(seqs[i].name, i);
  }
  const int nref = sam_hdr_nref(in.hdr);
  for (int t = 0; t < nref; ++t) sam_names.push_back(sam_hdr_tid2name(in.hdr, t));
  const std::map<std::string, std::string> names = bundle_names(fasta_names, sam_names);
  std::map<std::string, size_t> seq_of_bundle_name;
  for (const auto& [f, b] : names) seq_of_bundle_name.emplace(b, fasta_index.at(f));

  // The references that the FASTA holds, in the SAM's order.
  std::vector<int32_t> out_tid(static_cast<size_t>(nref), -1);
  std::vector<const std::string*> ref_of;  // bases by output reference index
  std::vector<std::string> ref_names;
  std::vector<uint64_t> ref_lengths;
  std::map<std::string, int32_t> tid_of_name;  // bundle name -> output reference index
  std::string header = "@HD\tVN:1.6\tSO:coordinate\n";
  for (int t = 0; t < nref; ++t) {
    const auto it = seq_of_bundle_name.find(sam_names[static_cast<size_t>(t)]);
    if (it == seq_of_bundle_name.end()) continue;
    const Sequence& s = seqs[it->second];
    const uint64_t ln = static_cast<uint64_t>(sam_hdr_tid2len(in.hdr, t));
    if (ln != s.bases.size()) {
      textio::message("%s: reference %s is %llu bases long, but %s in %s is %zu", opt.lifted_sam.c_str(),
                      sam_names[static_cast<size_t>(t)].c_str(), static_cast<unsigned long long>(ln), s.name.c_str(),
                      opt.fusion_fasta.c_str(), s.bases.size());
      stop();
    }
    out_tid[static_cast<size_t>(t)] = static_cast<int32_t>(ref_of.size());
    tid_of_name.emplace(sam_names[static_cast<size_t>(t)], static_cast<int32_t>(ref_of.size()));
    ref_of.push_back(&s.bases);
    ref_names.push_back(sam_names[static_cast<size_t>(t)]);
    ref_lengths.push_back(ln);
    header += "@SQ\tSN:" + sam_names[static_cast<size_t>(t)] + "\tLN:" + std::to_string(ln) + "\n";
  }
  if (ref_of.empty()) {
    textio::message("%s: none of its references is a sequence of %s; no bundle written", opt.lifted_sam.c_str(),
                    opt.fusion_fasta.c_str());
    stop();
  }
  const std::string sample = no_tabs(opt.sample.empty() ? folder_name(opt.outdir) : opt.sample);
  header += "@RG\tID:" + sample + "\tSM:" + sample + "\tPL:ILLUMINA\n";
  header += "@PG\tID:chimview\tPN:chimview\tCL:" + no_tabs(opt.command_line) + "\n";

  {
    std::error_code ec;
    std::filesystem::create_directories(opt.outdir, ec);
    if (ec) {
      textio::message("%s: can't create the folder: %s", opt.outdir.c_str(), ec.message().c_str());
      stop();
    }
  }
  const std::string dir = opt.outdir;
  auto at = [&](const char* name) { return dir + "/" + name; };
  TempFiles temps;

  // The sequences, under the bundle's names.
  // In the BAM's reference order, which readers that walk the reference
  // alongside the records need, then the sequences without reads.
  std::vector<Sequence> ordered;
  std::vector<std::string> out_names;
  std::vector<bool> placed(seqs.size());
  for (int t = 0; t < nref; ++t) {
    const auto it = seq_of_bundle_name.find(sam_names[static_cast<size_t>(t)]);
    if (it == seq_of_bundle_name.end() || placed[it->second]) continue;
    placed[it->second] = true;
    ordered.push_back(seqs[it->second]);
    out_names.push_back(it->first);
  }
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (placed[i]) continue;
    ordered.push_back(seqs[i]);
    out_names.push_back(names.at(seqs[i].name));
  }
  const std::string fa_tmp = temps.add(at(".fusions.fa.tmp"));
  write_fasta(fa_tmp, ordered, out_names);
  ordered.clear();
  ordered.shrink_to_fit();
  temps.place(fa_tmp, at("fusions.fa"));
  if (fai_build(at("fusions.fa").c_str()) != 0) {
    textio::message("%s: can't write its index %s.fai", at("fusions.fa").c_str(), at("fusions.fa").c_str());
    stop();
  }
  // A CRAM input is decoded with the bundle's sequences when they hold all
  // of its references; otherwise htslib finds its reference as usual.
  if (hts_get_format(in.fp)->format == cram && ref_of.size() == static_cast<size_t>(nref) &&
      hts_set_fai_filename(in.fp, at("fusions.fa").c_str()) != 0) {
    textio::message("%s: can't use %s as its reference", opt.lifted_sam.c_str(), at("fusions.fa").c_str());
    stop();
  }

  uint64_t seq_bytes = 0;
  for (const Sequence& s : seqs) seq_bytes += s.bases.size() + s.name.size();
  // Besides the sort: htslib's buffers and the reads kept for the report.
  constexpr size_t kReserve = (size_t{48} << 20) + ReportLimits().max_kept_bytes, kMinBudget = size_t{64} << 10;
  size_t budget = opt.sort_memory > seq_bytes + kReserve ? opt.sort_memory - seq_bytes - kReserve : 0;
  if (budget < kMinBudget) budget = std::max(kMinBudget, opt.sort_memory / 2);
  BamSorter sorter(dir, budget);

  // Reads the records, tidies those of each template together and sorts.
  std::vector<bam1_t*> pool;
  std::vector<End> ends;
  size_t n = 0;  // records of the current template, pool[0..n)
  std::string current;
  uint64_t read = 0, dropped = 0;
  auto flush = [&] {
    if (n == 0) return;
    std::vector<bam1_t*> group(pool.begin(), pool.begin() + static_cast<long>(n));
    pair_template(group, std::vector<End>(ends.begin(), ends.begin() + static_cast<long>(n)));
    for (bam1_t* b : group) {
      if (!update_nm_md(b, *ref_of[static_cast<size_t>(b->core.tid)])) {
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
    n = 0;
  };
  struct PoolFree {
    std::vector<bam1_t*>& p;
    ~PoolFree() {
      for (bam1_t* b : p) bam_destroy1(b);
    }
  } pool_free{pool};
  int r;
  for (;;) {
    if (pool.size() <= n) pool.push_back(bam_init1());
    bam1_t* b = pool[n];
    if ((r = sam_read1(in.fp, in.hdr, b)) < 0) break;
    ++read;
    const End suffix = strip_mate_suffix(b);
    const int32_t tid = b->core.tid >= 0 && b->core.tid < nref ? out_tid[static_cast<size_t>(b->core.tid)] : -1;
    if (tid < 0) {
      ++dropped;
      continue;
    }
    b->core.tid = tid;
    b->core.mtid = b->core.mtid >= 0 && b->core.mtid < nref ? out_tid[static_cast<size_t>(b->core.mtid)] : -1;
    if (!tidy_cigar(b)) stop();
    const std::string_view name = bam_get_qname(b);
    if (n > 0 && name != current) {
      const size_t old = n;
      flush();  // the template before; n is 0 now
      std::swap(pool[0], pool[old]);
    }
    if (n == 0) current = name;
    if (ends.size() <= n) ends.resize(n + 1);
    ends[n] = end_of(b->core.flag, suffix);
    ++n;
  }
  if (r < -1) {
    textio::message("%s: record %llu can't be read", opt.lifted_sam.c_str(), static_cast<unsigned long long>(read + 1));
    stop();
  }
  flush();
  if (dropped > 0) {
    textio::message("%llu records on references that %s does not hold were dropped",
                    static_cast<unsigned long long>(dropped), opt.fusion_fasta.c_str());
  }

  // The BAM and its index, under temporary names until both are complete.
  sam_hdr_t* oh = sam_hdr_parse(header.size(), header.c_str());
  if (!oh) {
    textio::message("%s: can't form the BAM header", opt.lifted_sam.c_str());
    stop();
  }
  const std::string bam_tmp = temps.add(at(".fusions.bam.tmp")), bai_tmp = temps.add(at(".fusions.bam.bai.tmp"));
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
  // The report's coverage and reads are gathered as the records go out.
  std::vector<int32_t> tid_of_row;
  for (const FusionRow& f : rows) {
    const auto n = names.find(f.fusion_gene);
    const auto t = n == names.end() ? tid_of_name.end() : tid_of_name.find(n->second);
    tid_of_row.push_back(f.fusion_gene.empty() || t == tid_of_name.end() ? -1 : t->second);
  }
  const ReportLimits limits;
  ReportData report_data(rows, tid_of_row, ref_lengths, limits);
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

  const std::string gtf_tmp = temps.add(at(".fusions.gtf.tmp"));
  std::map<std::string, std::vector<GtfExon>> exons;
  (void)write_gtf(opt.fusion_gtf, gtf_tmp, names, &exons);
  const std::string bed_tmp = temps.add(at(".fusion_points.bed.tmp"));
  (void)write_points_bed(bed_tmp, rows, names);
  std::string locus;
  for (const FusionRow& f : rows) {
    const auto it = names.find(f.fusion_gene);
    if (f.fusion_gene.empty() || it == names.end()) continue;
    locus = locus_around(it->second, f.donor_point, seqs[fasta_index.at(f.fusion_gene)].bases.size(), 200);
    break;
  }
  const std::string xml_tmp = temps.add(at(".igv_session.xml.tmp"));
  write_igv_session(xml_tmp, locus);

  // A stale index must not sit beside a new BAM.
  ::unlink(at("fusions.bam.bai").c_str());
  temps.place(bam_tmp, at("fusions.bam"));
  temps.place(bai_tmp, at("fusions.bam.bai"));
  temps.place(gtf_tmp, at("fusions.gtf"));
  temps.place(bed_tmp, at("fusion_points.bed"));
  temps.place(xml_tmp, at("igv_session.xml"));

  ReportInput report;
  report.sample = sample;
  report.table_note = have_table ? "read counts from " + evidence_path
                                 : "no evidence table (" + evidence_path + "): fusions from the profile, without counts";
  report.rows = rows;
  report.cells = std::move(cells);
  report.tid_of_row = tid_of_row;
  report.ref_names = ref_names;
  report.ref_seqs = ref_of;
  for (auto& [fasta_name, list] : exons) {
    const auto t = tid_of_name.find(names.at(fasta_name));
    if (t != tid_of_name.end()) report.exons[t->second] = std::move(list);
  }
  if (opt.igv_js.empty()) {
    report.igv_note = "igv.js was not given to chimview: no alignment views.";
  } else if (!read_whole_file(opt.igv_js, report.igv_js)) {
    textio::message("%s: can't read igv.js: %s; report.html has no alignment views (install it with bash scripts/deps.sh)",
                    opt.igv_js.c_str(), std::strerror(errno));
    report.igv_js.clear();
    report.igv_note = "igv.js could not be read: no alignment views.";
  }
  const std::string html_tmp = temps.add(at(".report.html.tmp"));
  write_report(html_tmp, dir, report, report_data, limits);
  temps.place(html_tmp, at("report.html"));

  std::printf("%s: %llu of %llu records, %zu sorted run%s\n", at("fusions.bam").c_str(),
              static_cast<unsigned long long>(sorter.records()), static_cast<unsigned long long>(read),
              sorter.runs(), sorter.runs() == 1 ? "" : "s");
}

}  // namespace chimview
