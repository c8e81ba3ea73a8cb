// Report: report.html, one self-contained page that opens offline: the
// candidates' table (sortable, filterable), per fusion an SVG figure of the
// fusion gene (exons, fusion point, coverage, supporting reads) and, for
// fusions with evidence, an igv.js view with the sequence, the exons and
// the reads near the fusion point embedded as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include "Annotation.h"
#include "FusionTable.h"

namespace chimview {

// Bounds of the embedded views.
struct ReportLimits {
  size_t max_views = 200;
  size_t max_reads = 2000;                 // reads of one view
  size_t max_bytes = size_t{100} << 20;    // the whole report
  int64_t window = 500;                    // reads this close to a point
  size_t coverage_bins = 300;
  size_t max_kept_bytes = size_t{64} << 20;  // reads kept for all views together
};

// Gathers, from the records in coordinate order, what the report draws:
// binned coverage of every reference, and the reads near the points of the
// rows that may get a view: the first max_views rows with a fusion gene and
// evidence (with counts: junction reads or spanning fragments; without:
// every row with a fusion gene). Kept reads take at most max_kept_bytes.
class ReportData {
 public:
  // `rows` and `tid_of_row` (the output reference index of each row's
  // fusion gene, -1 when none) must outlive the collector.
  ReportData(const std::vector<FusionRow>& rows, const std::vector<int32_t>& tid_of_row,
             const std::vector<uint64_t>& ref_lengths, const ReportLimits& limits);
  ~ReportData();
  ReportData(const ReportData&) = delete;
  ReportData& operator=(const ReportData&) = delete;

  void add(const bam1_t& b);

  const std::vector<double>& coverage(int32_t tid) const { return coverage_[static_cast<size_t>(tid)]; }
  // The reads kept for row `r`, and how many lay in its windows in all.
  const std::vector<bam1_t*>& reads(size_t r) const { return reads_[r]; }
  uint64_t reads_seen(size_t r) const { return seen_[r]; }
  bool may_have_view(size_t r) const { return chosen_[r]; }

 private:
  const std::vector<FusionRow>& rows_;
  const std::vector<int32_t>& tid_of_row_;
  ReportLimits limits_;
  std::vector<uint64_t> lengths_;
  std::vector<std::vector<double>> coverage_;       // mean depth per bin
  std::vector<std::vector<size_t>> rows_of_tid_;
  std::vector<std::vector<bam1_t*>> reads_;
  std::vector<uint64_t> seen_;
  std::vector<bool> chosen_;
  size_t kept_bytes_ = 0;
};

struct ReportInput {
  std::string sample;
  std::string table_note;  // where the counts come from, or why there are none
  std::vector<FusionRow> rows;
  std::vector<std::vector<std::string>> cells;  // the evidence table as read; empty without one
  std::vector<int32_t> tid_of_row;
  std::vector<std::string> ref_names;            // bundle names by output reference index
  std::vector<const std::string*> ref_seqs;      // sequences by output reference index
  std::map<int32_t, std::vector<GtfExon>> exons;  // by output reference index
  std::string igv_js;                            // the igv.js build; no views when empty
  std::string igv_note;                          // why there is no igv.js, when so
};

// Text for HTML element content and attribute values.
std::string html_escape(const std::string& s);
// The whole content of `path`; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& out);
std::string base64(const std::string& bytes);

// The SVG figure of `row` on its fusion gene of `ref_length` bases (see the
// README for what each part shows).
std::string fusion_figure(const FusionRow& row, uint64_t ref_length, const std::vector<GtfExon>& exons,
                          const std::vector<double>& coverage);

// Writes report.html to `path`, with the helper files of the views made in
// `scratch_dir`. Throws textio::RunAbort{1} after a message on failure.
void write_report(const std::string& path, const std::string& scratch_dir, const ReportInput& in,
                  const ReportData& data, const ReportLimits& limits);

}  // namespace chimview
