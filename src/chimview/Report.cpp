/*
 * Collects drawing data from aligned records and turns it, with the fusion rows, into a single
 * HTML page. A ReportData is built first from the rows and reference lengths, and every record
 * then has to pass through add before write_report reads the collector. write_report builds the
 * table cells and all per-fusion sections in memory, and only then writes the page from top to
 * bottom. The index of a row ties everything together: it selects the kept reads, is the id of the
 * view in the JSON, and ends the element ids fusion-N and igv-N that the page's script and links
 * look up.
 */
#include "Report.h"

#include "IgvSession.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "io/OutFile.h"

namespace chimview {

namespace {

// Left edge and width of the drawn gene in SVG units: it runs from 40 to 920 in the 960 wide
// viewBox, which leaves 40 free on both sides.
constexpr double kLeft = 40, kWidth = 880;

std::string fmt(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

// A JSON string literal; '<' is escaped so that no "</script>" can appear.
std::string json_string(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '<': o += "\\u003c"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else {
          o.push_back(static_cast<char>(c));
        }
    }
  }
  return o + "\"";
}


// DONOR and ACCEPTOR of a fusion name "DONOR--ACCEPTOR".
std::pair<std::string, std::string> partners(const std::string& fusion_name) {
  // The first "--" splits the name, so "A--B--C" gives "A" and "B--C". Without one the whole name
  // is the donor and the acceptor is empty.
  const size_t at = fusion_name.find("--");
  if (at == std::string::npos) return {fusion_name, std::string()};
  return {fusion_name.substr(0, at), fusion_name.substr(at + 2)};
}

// Counts from the evidence table decide when the row has them, even against reads seen near the
// point: zero counts with reads nearby is still no evidence. Only a row without counts falls back
// to reads_seen, which is final once all records have been added.
bool has_evidence(const FusionRow& r, uint64_t reads_seen) {
  return r.has_counts ? r.junction_reads + r.spanning_frags > 0 : reads_seen > 0;
}

// The reads of one view as a BAM file's bytes, on one reference.
bool view_bam(const std::string& scratch, const std::string& ref, uint64_t len, const std::vector<bam1_t*>& reads,
              std::string& bytes) {
  // The process id keeps two processes that share a scratch folder from writing the same file.
  // Views are made one after another, so one name per process is enough; it is removed on success
  // and on failure.
  const std::string path = scratch + "/.chimview-view." + std::to_string(::getpid()) + ".tmp";
  // The header has a single @SQ, so every record written below must refer to reference 0. It
  // declares coordinate order, which holds only if the reads were collected in that order, as
  // nothing is sorted here.
  const std::string text = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:" + ref + "\tLN:" + std::to_string(len) + "\n";
  sam_hdr_t* h = sam_hdr_parse(text.size(), text.c_str());
  samFile* fp = h ? sam_open(path.c_str(), "wb") : nullptr;
  bool ok = fp && sam_hdr_write(fp, h) == 0;
  // One record is reused as a working copy, because the reference indexes have to change and the
  // kept reads must stay as they are.
  bam1_t* c = bam_init1();
  for (const bam1_t* b : reads) {
    if (!ok) break;
    if (!bam_copy1(c, b)) {
      ok = false;
      break;
    }
    // A mate on the same reference follows it to index 0; a mate elsewhere has no @SQ in this
    // small header and becomes -1. This must come before tid is overwritten, since it compares the
    // copy's mate with the old index.
    c->core.mtid = c->core.mtid == b->core.tid ? 0 : -1;
    c->core.tid = 0;
    ok = sam_write1(fp, h, c) >= 0;
  }
  bam_destroy1(c);
  // Closing flushes the last compressed block, so a full disk may show up only here. The file is
  // read back after this, or its end could be missing.
  if (fp && sam_close(fp) != 0) ok = false;
  if (h) sam_hdr_destroy(h);
  ok = ok && read_whole_file(path, bytes);
  ::unlink(path.c_str());
  return ok;
}

}  // namespace

// Prepares one coverage array per reference and picks the rows that may keep reads. The choice is
// made before any record is seen, so a row without counts is chosen on trust and may later turn
// out to have no reads. tid_of_row must have an entry for each row, and its non-negative values
// must be valid indexes into ref_lengths.
ReportData::ReportData(const std::vector<FusionRow>& rows, const std::vector<int32_t>& tid_of_row,
                       const std::vector<uint64_t>& ref_lengths, const ReportLimits& limits)
    : rows_(rows), tid_of_row_(tid_of_row), limits_(limits), lengths_(ref_lengths) {
  coverage_.resize(lengths_.size());
  for (size_t t = 0; t < lengths_.size(); ++t) {
    // A reference shorter than coverage_bins gets one bin per base, and an empty one still gets
    // one bin, so the divisions by the bin count in add stay defined. With 300 bins, 90 bases give
    // 90 bins and 6000 bases give 300 bins of 20.
    const uint64_t bins = std::max<uint64_t>(1, std::min<uint64_t>(limits_.coverage_bins, lengths_[t]));
    coverage_[t].assign(bins, 0.0);
  }
  rows_of_tid_.resize(lengths_.size());
  chosen_.assign(rows_.size(), false);
  size_t chosen = 0;
  for (size_t r = 0; r < rows_.size(); ++r) {
    // Rows without a fusion gene are never listed under a reference, so add doesn't reach them and
    // they use up none of max_views.
    if (tid_of_row_[r] < 0) continue;
    rows_of_tid_[static_cast<size_t>(tid_of_row_[r])].push_back(r);
    const FusionRow& row = rows_[r];
    if (chosen < limits_.max_views && (!row.has_counts || row.junction_reads + row.spanning_frags > 0)) {
      chosen_[r] = true;
      ++chosen;
    }
  }
  reads_.resize(rows_.size());
  seen_.assign(rows_.size(), 0);
}

// The collector owns the duplicates made by add, and copying is deleted in the class, so each
// record is freed once.
ReportData::~ReportData() {
  for (auto& v : reads_) {
    for (bam1_t* b : v) bam_destroy1(b);
  }
}

// Adds one record to its reference's coverage and to each row with a fusion point near it.
// Unmapped records and those outside the known references are ignored. Kept reads stay in the
// order of the calls, and view_bam relies on that being coordinate order.
void ReportData::add(const bam1_t& b) {
  const int32_t tid = b.core.tid;
  if (tid < 0 || static_cast<size_t>(tid) >= lengths_.size() || (b.core.flag & BAM_FUNMAP)) return;
  const uint64_t len = lengths_[static_cast<size_t>(tid)];
  std::vector<double>& cov = coverage_[static_cast<size_t>(tid)];
  const double per_bin = static_cast<double>(len) / static_cast<double>(cov.size());
  // Each aligned base adds 1/per_bin to the mean depth of its bin.
  const uint32_t* cig = bam_get_cigar(&b);
  // x walks along the reference, 0-based. For a read at 50 with CIGAR 10M100N10M, depth is added
  // to bases 50 to 59 and 160 to 169, and the skipped 100 only move x.
  uint64_t x = static_cast<uint64_t>(b.core.pos);
  for (uint32_t i = 0; i < b.core.n_cigar; ++i) {
    const uint32_t op = bam_cigar_op(cig[i]);
    const uint64_t l = bam_cigar_oplen(cig[i]);
    if (op == BAM_CMATCH || op == BAM_CEQUAL || op == BAM_CDIFF) {
      for (uint64_t p = x; p < x + l && p < len;) {
        // The bin is found by division, as per_bin needn't be whole, and the min keeps rounding at
        // the end of the reference inside the array. With 1000 bases in 300 bins, per_bin is 3.33:
        // bases 0 to 3 fall in bin 0 and base 4 starts bin 1.
        const size_t bin = std::min(cov.size() - 1, static_cast<size_t>(static_cast<double>(p) / per_bin));
        uint64_t bin_end = static_cast<uint64_t>(std::ceil(static_cast<double>(bin + 1) * per_bin));
        // Rounding could put the bin's end at or before p; stepping at least one base makes sure
        // the loop ends.
        bin_end = std::max(bin_end, p + 1);
        // Whole stretches are added at once: up to the end of the operation, of the bin or of the
        // reference, whichever comes first.
        const uint64_t stop = std::min({x + l, bin_end, len});
        cov[bin] += static_cast<double>(stop - p) / per_bin;
        p = stop;
      }
    }
    // Bit 2 of the type marks operations that consume the reference, so deletions and skips
    // advance x while insertions and clips don't.
    if (bam_cigar_type(op) & 2) x += l;
  }
  const int64_t start = b.core.pos, end = bam_endpos(&b);
  for (size_t r : rows_of_tid_[static_cast<size_t>(tid)]) {
    const FusionRow& row = rows_[r];
    const int64_t w = limits_.window;
    // True when the read, from start up to but not including end, overlaps the window around a
    // 1-based point. For point 1000 and window 500, p is 999 and the window is bases 499 to 1499,
    // so a read needs start below 1500 and end above 499.
    auto near = [&](uint64_t point) {
      const int64_t p = static_cast<int64_t>(point) - 1;  // 0-based
      return start < p + w + 1 && end > p - w;
    };
    if (!near(row.donor_point) && !near(row.acceptor_point)) continue;
    // Counted before the limits apply, so that reads_note can tell how many reads were left out,
    // and for rows that get no view too.
    ++seen_[r];
    if (!chosen_[r] || reads_[r].size() >= limits_.max_reads) continue;
    const size_t bytes = sizeof(bam1_t) + static_cast<size_t>(b.l_data);
    // The budget is shared by all rows, and a read near several chosen rows is kept and charged
    // once for each. A record that doesn't fit is passed over, but a smaller one may still be kept
    // later.
    if (kept_bytes_ + bytes > limits_.max_kept_bytes) continue;
    kept_bytes_ += bytes;
    reads_[r].push_back(bam_dup1(&b));
  }
}

std::string html_escape(const std::string& s) { return xml_escape(s); }

bool read_whole_file(const std::string& path, std::string& out) {
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  // Cleared only after the file has opened, so a failed open leaves the caller's string alone,
  // while a read error leaves the part read so far.
  out.clear();
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(fp);
  std::fclose(fp);
  return ok;
}

// Turns each three bytes into four characters of six bits each, with '=' filling the last group.
// "Ma" has no full group: its 16 bits give 19, 22 and 4, so the result is "TWE=".
std::string base64(const std::string& in) {
  static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  o.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would wrap
  // for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    o.push_back(t[v >> 18]);
    o.push_back(t[(v >> 12) & 63]);
    o.push_back(t[(v >> 6) & 63]);
    o.push_back(t[v & 63]);
  }
  if (i < in.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    o.push_back(t[v >> 18]);
    o.push_back(t[(v >> 12) & 63]);
    o.push_back(i + 1 < in.size() ? t[(v >> 6) & 63] : '=');
    o.push_back('=');
  }
  return o;
}

std::string fusion_figure(const FusionRow& row, uint64_t len, const std::vector<GtfExon>& exons,
                          const std::vector<double>& coverage) {
  // The length counts as at least 2, so span is never zero and X can divide by it.
  const double span = static_cast<double>(std::max<uint64_t>(len, 2) - 1);
  // Maps a 1-based base to an x position, with positions outside the gene clamped to its ends. On
  // a gene of 1001 bases, base 1 is at 40, base 501 at 480 and base 1001 at 920.
  auto X = [&](double p) { return kLeft + (std::clamp(p, 1.0, span + 1) - 1) * kWidth / span; };
  const auto [donor, acceptor] = partners(row.fusion_name);
  std::string s = "<svg class=\"fusion-figure\" xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"240\" "
                  "viewBox=\"0 0 960 240\" role=\"img\">";
  s += "<title>" + html_escape(row.fusion_name + " on " + row.fusion_gene) + "</title>";
  s += "<style>text{font:12px sans-serif;fill:#333}.small{font-size:10px}</style>";

  // Coverage along the whole fusion gene.
  double top = 0;
  for (double c : coverage) top = std::max(top, c);
  s += "<text x=\"10\" y=\"16\">coverage of the lifted reads (mean depth per " +
       std::to_string(std::max<uint64_t>(1, len / std::max<size_t>(1, coverage.size()))) + " bases; max " +
       fmt(top, 1) + ")</text>";
  // Without any depth the area is left out, which also avoids dividing by zero; a positive top
  // implies that there is at least one bin.
  if (top > 0) {
    std::string d = "M" + fmt(X(1), 1) + ",90";
    const double bin_w = static_cast<double>(len) / static_cast<double>(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i) {
      // The deepest bin reaches y = 28, just under the caption, and zero depth lies on the axis at
      // 90. Each bin adds its left and right corner, which makes the outline a staircase.
      const double y = 90 - 62 * coverage[i] / top;
      d += " L" + fmt(X(1 + static_cast<double>(i) * bin_w), 1) + "," + fmt(y, 1);
      d += " L" + fmt(X(static_cast<double>(i + 1) * bin_w), 1) + "," + fmt(y, 1);
    }
    d += " L" + fmt(X(static_cast<double>(len)), 1) + ",90 Z";
    s += "<path class=\"coverage\" d=\"" + d + "\" fill=\"#9aa5b1\"/>";
  }
  s += "<line x1=\"" + fmt(X(1), 1) + "\" y1=\"90\" x2=\"" + fmt(X(static_cast<double>(len)), 1) +
       "\" y2=\"90\" stroke=\"#666\"/>";

  // The gene parts: a backbone, the exons coloured by partner, their names.
  s += "<line x1=\"" + fmt(X(1), 1) + "\" y1=\"150\" x2=\"" + fmt(X(static_cast<double>(len)), 1) +
       "\" y2=\"150\" stroke=\"#888\" stroke-width=\"2\"/>";
  // Extents of each partner's exons, used to centre its name. A maximum of -1 means that no exon
  // was found, as drawn positions start at 40.
  double dmin = 1e300, dmax = -1, amin = 1e300, amax = -1;
  for (const GtfExon& e : exons) {
    // The name alone can't tell the two sides apart when a gene is fused with itself. An exon with
    // the donor's name that starts at or after the acceptor point is then taken as an acceptor
    // exon.
    const bool is_donor = e.gene_name == donor && e.start < row.acceptor_point;
    const bool is_acceptor = !is_donor && e.gene_name == acceptor;
    const char* colour = is_donor ? "#2f6db5" : is_acceptor ? "#d9822b" : "#999";
    const double x1 = X(static_cast<double>(e.start)), x2 = X(static_cast<double>(e.end));
    // An exon of few bases on a long gene would be thinner than a pixel, so it gets a width of at
    // least 1.
    s += "<rect class=\"exon\" x=\"" + fmt(x1, 1) + "\" y=\"143\" width=\"" + fmt(std::max(1.0, x2 - x1), 1) +
         "\" height=\"14\" fill=\"" + colour + "\"/>";
    if (is_donor) dmin = std::min(dmin, x1), dmax = std::max(dmax, x2);
    if (is_acceptor) amin = std::min(amin, x1), amax = std::max(amax, x2);
  }
  if (dmax >= 0) {
    s += "<text x=\"" + fmt((dmin + dmax) / 2, 1) + "\" y=\"176\" text-anchor=\"middle\" fill=\"#2f6db5\">" +
         html_escape(donor) + " (donor)</text>";
  }
  if (amax >= 0) {
    s += "<text x=\"" + fmt((amin + amax) / 2, 1) + "\" y=\"176\" text-anchor=\"middle\" fill=\"#d9822b\">" +
         html_escape(acceptor) + " (acceptor)</text>";
  }

  // The fusion point: the last donor base and the first acceptor base, and
  // the reads across it.
  const double xd = X(static_cast<double>(row.donor_point)), xa = X(static_cast<double>(row.acceptor_point));
  const double mid = (xd + xa) / 2;
  for (double x : {xd, xa}) {
    s += "<line class=\"fusion-point\" x1=\"" + fmt(x, 1) + "\" y1=\"96\" x2=\"" + fmt(x, 1) +
         "\" y2=\"196\" stroke=\"#c62828\" stroke-dasharray=\"4 2\"/>";
  }
  // The line width grows with the logarithm of the count: 1 read gives 2.5, 3 give 3.5, and large
  // counts stop at 8. Zero gives 1.0.
  auto stroke = [](uint64_t n) { return fmt(n == 0 ? 1.0 : std::min(8.0, 1.5 + std::log2(1.0 + static_cast<double>(n))), 1); };
  if (row.has_counts) {
    // A quadratic curve passes halfway to its control point, so this arc peaks at y = 118 and the
    // one for spanning fragments dips to 182, one on each side of the exons. An arc with a zero
    // count is still drawn, but dashed.
    s += "<path class=\"junction-reads\" d=\"M" + fmt(xd, 1) + ",140 Q" + fmt(mid, 1) + ",96 " + fmt(xa, 1) +
         ",140\" fill=\"none\" stroke=\"#c62828\" stroke-width=\"" + stroke(row.junction_reads) + "\"" +
         (row.junction_reads == 0 ? " stroke-dasharray=\"2 3\"" : "") + "/>";
    s += "<text x=\"" + fmt(mid, 1) + "\" y=\"112\" text-anchor=\"middle\">" + std::to_string(row.junction_reads) +
         " junction read" + (row.junction_reads == 1 ? "" : "s") + "</text>";
    s += "<path class=\"spanning-frags\" d=\"M" + fmt(xd, 1) + ",160 Q" + fmt(mid, 1) + ",204 " + fmt(xa, 1) +
         ",160\" fill=\"none\" stroke=\"#6a1b9a\" stroke-width=\"" + stroke(row.spanning_frags) + "\"" +
         (row.spanning_frags == 0 ? " stroke-dasharray=\"2 3\"" : "") + "/>";
    s += "<text x=\"" + fmt(mid, 1) + "\" y=\"198\" text-anchor=\"middle\">" + std::to_string(row.spanning_frags) +
         " spanning fragment" + (row.spanning_frags == 1 ? "" : "s") + "</text>";
  } else {
    s += "<path d=\"M" + fmt(xd, 1) + ",140 Q" + fmt(mid, 1) + ",96 " + fmt(xa, 1) +
         ",140\" fill=\"none\" stroke=\"#c62828\"/>";
    s += "<text x=\"" + fmt(mid, 1) + "\" y=\"112\" text-anchor=\"middle\">read counts not known (no evidence table)</text>";
  }
  s += "<text class=\"small\" x=\"" + fmt(X(1), 1) + "\" y=\"228\">1</text>";
  s += "<text class=\"small\" x=\"" + fmt(X(static_cast<double>(len)), 1) + "\" y=\"228\" text-anchor=\"end\">" +
       std::to_string(len) + "</text>";
  s += "<text class=\"small\" x=\"" + fmt(mid, 1) + "\" y=\"228\" text-anchor=\"middle\">fusion point: donor " +
       std::to_string(row.donor_point) + ", acceptor " + std::to_string(row.acceptor_point) + "</text>";
  s += "</svg>";
  return s;
}

namespace {

// The asc and desc classes are set by the click handler in kScript, and \25b2 and \25bc are the
// CSS escapes of the up and down triangles. The table, section and view classes must match the
// markup written further down.
const char kStyle[] =
    "body{font:14px sans-serif;margin:20px;color:#222}table{border-collapse:collapse;font-size:12px}"
    "th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;white-space:nowrap}"
    "th{background:#eee;cursor:pointer}th.asc:after{content:' \\25b2'}th.desc:after{content:' \\25bc'}"
    ".table-box{max-height:420px;overflow:auto}section.fusion{border-top:1px solid #ccc;margin-top:16px}"
    ".igv-view{width:960px}.note{color:#555}";

// Sorting by a column (numbers as numbers), filtering by name, and the
// igv.js views, each made from its embedded data.
const char kScript[] = R"JS(
(function () {
  const table = document.getElementById('candidates');
  const body = table.tBodies[0];
  table.querySelectorAll('th').forEach(function (th, col) {
    th.addEventListener('click', function () {
      const asc = !th.classList.contains('asc');
      table.querySelectorAll('th').forEach(function (h) { h.classList.remove('asc', 'desc'); });
      th.classList.add(asc ? 'asc' : 'desc');
      const rows = Array.from(body.rows);
      rows.sort(function (a, b) {
        const x = a.cells[col].textContent, y = b.cells[col].textContent;
        const nx = Number(x), ny = Number(y);
        const c = (x !== '' && y !== '' && !isNaN(nx) && !isNaN(ny)) ? nx - ny : x.localeCompare(y);
        return asc ? c : -c;
      });
      rows.forEach(function (r) { body.appendChild(r); });
    });
  });
  document.getElementById('filter').addEventListener('input', function (e) {
    const q = e.target.value.toLowerCase();
    Array.from(body.rows).forEach(function (r) {
      r.style.display = r.dataset.name.toLowerCase().indexOf(q) >= 0 ? '' : 'none';
    });
  });
  if (typeof igv === 'undefined') return;
  const views = JSON.parse(document.getElementById('views-data').textContent);
  let pending = views.length;
  // The page notes when its first and its last view were drawn.
  const done = function () {
    const ms = String(Math.round(performance.now()));
    if (!document.body.dataset.firstViewMs) document.body.dataset.firstViewMs = ms;
    if (--pending === 0) document.body.dataset.viewsReadyMs = ms;
  };
  const draw = function (v) {
    const div = document.getElementById('igv-' + v.id);
    igv.createBrowser(div, {
      loadDefaultGenomes: false,
      reference: { id: v.ref, name: v.ref, fastaURL: v.fasta, indexed: false },
      locus: v.locus,
      tracks: [
        { name: 'exons', type: 'annotation', displayMode: 'EXPANDED', features: v.exons },
        { name: 'reads', type: 'alignment', format: 'bam', url: v.bam, indexed: false, height: 300 }
      ]
    }).then(function (browser) {
      // igv.js draws inside a shadow root; count its canvases there too.
      let canvases = 0;
      (function walk(node) {
        if (node.tagName === 'CANVAS') canvases++;
        if (node.shadowRoot) walk(node.shadowRoot);
        for (const c of node.children) walk(c);
      })(div);
      div.dataset.igvCanvases = String(canvases);
      div.dataset.igvTracks = String(browser.findTracks(function (t) { return t.type === 'alignment'; }).length);
      div.dataset.igvRendered = 'yes';
      done();
    }, function (err) {
      div.dataset.igvRendered = 'failed';
      console.error('igv view ' + v.id + ': ' + err);
      done();
    });
  };
  // A view is drawn when it comes near the screen, so that a page with
  // many views opens at once; "#all-views" draws every view at load.
  if (location.hash === '#all-views' || typeof IntersectionObserver === 'undefined') {
    views.forEach(draw);
    return;
  }
  const byId = {};
  views.forEach(function (v) { byId['igv-' + v.id] = v; });
  const seen = new IntersectionObserver(function (entries) {
    entries.forEach(function (e) {
      if (!e.isIntersecting) return;
      seen.unobserve(e.target);
      draw(byId[e.target.id]);
    });
  }, { rootMargin: '800px 0px' });
  views.forEach(function (v) { seen.observe(document.getElementById('igv-' + v.id)); });
})();
)JS";

// The candidates' table: the evidence table whole, or the profile's rows.
struct CandidateTable {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> cells;
};

CandidateTable candidate_table(const ReportInput& in) {
  CandidateTable t;
  if (!in.cells.empty()) {
    t.head = in.cells[0];
    // The first row of the evidence table is its header; the rest are taken as they are, with no
    // check that rows are equally long.
    t.cells.assign(in.cells.begin() + 1, in.cells.end());
  } else {
    t.head = {"fusion_id", "fusion_name", "fusion_gene", "donor_point", "acceptor_point", "status"};
    for (const FusionRow& r : in.rows) {
      t.cells.push_back({r.fusion_id, r.fusion_name, r.fusion_gene.empty() ? "." : r.fusion_gene,
                         std::to_string(r.donor_point), std::to_string(r.acceptor_point), r.status});
    }
  }
  return t;
}

// The per-fusion part of the page: a section per row with a fusion gene,
// the data of the igv.js views, and the list of fusions without a view.
struct FusionSections {
  // HTML of all sections, already escaped, in the order of the rows.
  std::string sections;
  // A JSON array under construction: fusion_sections adds the commas by the number of views and
  // closes the bracket at the end.
  std::string views_json = "[";
  std::string missing;  // list items
  size_t views = 0, figures = 0;
};

const std::vector<GtfExon>& exons_on(const ReportInput& in, int32_t tid) {
  // A static empty list lets the function return a reference that stays valid when a reference has
  // no exons.
  static const std::vector<GtfExon> none;
  const auto ex = in.exons.find(tid);
  return ex == in.exons.end() ? none : ex->second;
}

// Why row `r` gets no view, before the report's size limit is weighed;
// empty when it may get one.
std::string why_no_view(const ReportInput& in, const ReportData& data, const ReportLimits& limits, size_t r,
                        size_t views) {
  // The order decides which reason the reader sees: a fusion without evidence says so even when
  // igv.js is missing as well.
  if (!has_evidence(in.rows[r], data.reads_seen(r))) return "no evidence";
  if (in.igv_js.empty()) return "igv.js not available";
  // A row that wasn't chosen by ReportData has had no reads kept, so its view would be empty even
  // if fewer views than allowed were embedded.
  if (views >= limits.max_views || !data.may_have_view(r)) {
    return "at most " + std::to_string(limits.max_views) + " views a report";
  }
  return std::string();
}

// The embedded data of the view of row `r` (its index is its id): the
// sequence, the reads as a BAM file and the exons, at both fusion points.
std::string view_json(const std::string& scratch, const ReportInput& in, const ReportData& data, size_t r) {
  const FusionRow& row = in.rows[r];
  const int32_t tid = in.tid_of_row[r];
  const std::string& ref = in.ref_names[static_cast<size_t>(tid)];
  const std::string& seq = *in.ref_seqs[static_cast<size_t>(tid)];
  const std::string id = std::to_string(r);
  std::string bam;
  if (!view_bam(scratch, ref, seq.size(), data.reads(r), bam)) {
    textio::message("%s: can't write the reads of view %s", scratch.c_str(), id.c_str());
    // Ends the whole report rather than leaving out one view.
    throw textio::RunAbort{1};
  }
  auto lo = [&](uint64_t p) {
    // A locus shows 100 bases on each side of the point, cut at the ends of the sequence: point
    // 250 gives 150-350 and point 60 gives 1-160. The test p > 100 comes before the subtraction
    // because p is unsigned.
    const uint64_t a = p > 100 ? p - 100 : 1, b = std::min<uint64_t>(p + 100, seq.size());
    return ref + ":" + std::to_string(a) + "-" + std::to_string(b);
  };
  // The two loci, donor first, open side by side in one view. Base64 text needs no JSON escaping,
  // so only the names and loci go through json_string.
  std::string view = "{\"id\":" + id + ",\"ref\":" + json_string(ref) + ",\"locus\":[" +
                     json_string(lo(row.donor_point)) + "," + json_string(lo(row.acceptor_point)) +
                     "],\"fasta\":\"data:text/plain;base64," + base64(">" + ref + "\n" + seq + "\n") +
                     "\",\"bam\":\"data:application/octet-stream;base64," + base64(bam) + "\",\"exons\":[";
  bool first = true;
  for (const GtfExon& e : exons_on(in, tid)) {
    view += std::string(first ? "" : ",") + "{\"chr\":" + json_string(ref) + ",\"start\":" +
            std::to_string(e.start - 1) + ",\"end\":" + std::to_string(e.end) + ",\"name\":" +
            json_string(e.gene_name + " " + e.transcript_id) + ",\"strand\":\"" + (e.strand == '-' ? "-" : "+") +
            "\"}";
    first = false;
  }
  return view + "]}";
}

// The note above a view: the reads near the fusion point, and how many of
// them the view shows when not all.
std::string reads_note(const ReportData& data, const ReportLimits& limits, size_t r) {
  const uint64_t seen = data.reads_seen(r), kept = data.reads(r).size();
  return "<p class=\"note\">Reads within " + std::to_string(limits.window) + " bases of the fusion point: " +
         (kept < seen ? std::to_string(kept) + " of " + std::to_string(seen) + " shown (at most " +
                            std::to_string(limits.max_reads) + " a fusion, " +
                            std::to_string(limits.max_kept_bytes >> 20) + " MB of reads a report)"
                      : std::to_string(seen)) +
         ".</p>";
}

// Views are embedded while they fit in the report's size limit, less the
// igv.js build and a margin for the rest of the page.
FusionSections fusion_sections(const std::string& scratch, const ReportInput& in, const ReportData& data,
                               const ReportLimits& limits) {
  FusionSections f;
  // Compared before subtracting, since the unsigned result would wrap if igv.js and the 1 MB
  // margin exceeded the limit. With a limit of 100 MB and a 3 MB build, 96 MB are left for views.
  size_t budget = limits.max_bytes > in.igv_js.size() + (1 << 20) ? limits.max_bytes - in.igv_js.size() - (1 << 20) : 0;
  for (size_t r = 0; r < in.rows.size(); ++r) {
    const FusionRow& row = in.rows[r];
    const int32_t tid = in.tid_of_row[r];
    // A row without a fusion gene has no reference to draw on; it appears in the candidates' table
    // but gets no section and no entry among the missing views.
    if (tid < 0) continue;
    const std::string& ref = in.ref_names[static_cast<size_t>(tid)];
    const std::string id = std::to_string(r);
    const std::string title = row.fusion_name + " (" + row.fusion_id + ")";
    f.sections += "<section class=\"fusion\" id=\"fusion-" + id + "\"><h3>" + html_escape(title) + " on " +
                  html_escape(ref) + "</h3>";
    f.sections += fusion_figure(row, in.ref_seqs[static_cast<size_t>(tid)]->size(), exons_on(in, tid),
                                data.coverage(tid));
    ++f.figures;

    std::string why = why_no_view(in, data, limits, r, f.views);
    std::string view;
    if (why.empty()) {
      view = view_json(scratch, in, data, r);
      // The size is known only once the view is built. One that doesn't fit is dropped without
      // touching the budget, so a smaller view of a later row may still go in.
      if (view.size() > budget) {
        why = "the report's size limit of " + std::to_string(limits.max_bytes >> 20) + " MB";
        view.clear();
      }
    }
    if (why.empty()) {
      budget -= view.size();
      f.views_json += (f.views ? "," : "") + view;
      ++f.views;
      // The id of this empty element must equal "igv-" plus the id in the view's JSON, because the
      // script finds the place to draw by it.
      f.sections += reads_note(data, limits, r) + "<div class=\"igv-view\" id=\"igv-" + id + "\"></div>";
    } else {
      f.sections += "<p class=\"note no-view\">No embedded view: " + html_escape(why) + ".</p>";
      f.missing += "<li><a href=\"#fusion-" + id + "\">" + html_escape(title) + "</a>: " + html_escape(why) + "</li>";
    }
    f.sections += "</section>\n";
  }
  f.views_json += "]";
  return f;
}

void write_table(textio::OutFile& out, const ReportInput& in, const CandidateTable& table) {
  out.line("<p><input id=\"filter\" type=\"search\" placeholder=\"filter by name\"></p>");
  std::string t = "<div class=\"table-box\"><table id=\"candidates\"><thead><tr>";
  for (const std::string& h : table.head) t += "<th>" + html_escape(h) + "</th>";
  t += "</tr></thead><tbody>";
  out.line(t);
  for (size_t i = 0; i < table.cells.size(); ++i) {
    // Table rows are matched to in.rows by position, so both must be in the same order. The name
    // goes into data-name, which is what the filter box searches; rows beyond in.rows get an empty
    // one.
    const std::string name = i < in.rows.size() ? in.rows[i].fusion_name + " " + in.rows[i].fusion_id : std::string();
    std::string l = "<tr class=\"cand\" data-name=\"" + html_escape(name) + "\">";
    for (const std::string& c : table.cells[i]) l += "<td>" + html_escape(c) + "</td>";
    out.line(l + "</tr>");
  }
  out.line("</tbody></table></div>");
}

// The igv.js build, inlined as it ships; a "</script" inside it would end
// the element, so its '/' is escaped.
void write_igv_js(textio::OutFile& out, const std::string& igv_js) {
  out.write("<script>");
  std::string js = igv_js;
  // Replacing two characters by three gives "<\/script", which no longer matches, and the search
  // goes on behind the inserted backslash. Within a JavaScript string "\/" means the same as "/".
  for (size_t at = 0; (at = js.find("</script", at)) != std::string::npos; at += 2) js.replace(at, 2, "<\\/");
  out.write(js);
  out.line("</script>");
}

}  // namespace

void write_report(const std::string& path, const std::string& scratch, const ReportInput& in, const ReportData& data,
                  const ReportLimits& limits) {
  const CandidateTable table = candidate_table(in);
  // Done before the output is set up, so an abort while making a view leaves the function before
  // any of the page is written.
  const FusionSections fusions = fusion_sections(scratch, in, data, limits);

  textio::OutFile out(path);
  out.line("<!DOCTYPE html>");
  out.line("<html lang=\"en\"><head><meta charset=\"utf-8\"><title>chimview: " + html_escape(in.sample) +
           "</title><style>" + std::string(kStyle) + "</style></head><body>");
  out.line("<h1>Fusions of " + html_escape(in.sample) + "</h1>");
  out.line("<p class=\"note\">" + std::to_string(in.rows.size()) + " candidates, " + std::to_string(fusions.figures) +
           " with a fusion gene; " + html_escape(in.table_note) + ". Click a column to sort.</p>");
  write_table(out, in, table);
  if (!in.igv_note.empty()) out.line("<p class=\"note\">" + html_escape(in.igv_note) + "</p>");
  if (!fusions.missing.empty()) out.line("<h2>Fusions without an embedded view</h2><ul>" + fusions.missing + "</ul>");
  out.line("<h2>Fusions</h2>");
  out.write(fusions.sections);
  // The application/json type keeps the browser from running this block; the script parses its
  // text. Its strings come from json_string, so no '<' in a name can end the element early.
  out.line("<script type=\"application/json\" id=\"views-data\">" + fusions.views_json + "</script>");
  if (!in.igv_js.empty()) write_igv_js(out, in.igv_js);
  // Comes last because it runs as soon as it is parsed and looks up the table, the filter box, the
  // view data and the igv global at once. Without igv.js it stops after setting up sorting and
  // filtering.
  out.line("<script>" + std::string(kScript) + "</script>");
  out.line("</body></html>");
  out.close();
}

}  // namespace chimview
