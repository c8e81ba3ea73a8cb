// The bounds of report.html's embedded views: how many views a page holds,
// how many reads a view shows, and the page's size limit, each named on the
// page where it leaves a fusion without a view or a view without some reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Report.h"
#include "chimview_records.h"
#include "test_files.h"

using chimtest::Records;

namespace {

// Counts matches that do not overlap, as each search starts after the last match. `what` must not
// be empty: find would then return the same position forever.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The id is built into both gene names, so F0 gives AF0--BF0 and the fusion gene AF0~BF0, and the
// fusions stay distinct on the page.
chimview::FusionRow fusion(const std::string& id, uint64_t donor, uint64_t acceptor) {
  chimview::FusionRow r;
  r.fusion_id = id;
  r.fusion_name = "A" + id + "--B" + id;
  r.fusion_gene = "A" + id + "~B" + id;
  r.donor_point = donor;
  r.acceptor_point = acceptor;
  r.has_counts = true;
  r.junction_reads = 5;
  r.status = "ok";
  return r;
}

// Three fusions with evidence, on ref0, ref1 and ref0 again, each with four
// reads within 20 bases of its points; the page is written with `limits`.
struct Page {
  testfiles::TempDir dir{"chimview_report_limits"};
  std::vector<chimview::FusionRow> rows = {fusion("F0", 300, 301), fusion("F1", 500, 501), fusion("F2", 700, 701)};
  // F0 and F2 share ref0 but lie 400 bases apart, so with a window of 50 each takes only its own
  // four reads.
  std::vector<int32_t> tid_of_row = {0, 1, 0};
  std::string seq0 = std::string(1000, 'A'), seq1 = std::string(1000, 'C');
  std::string html;

  // The reads have to be in data before write_report runs. Both get the same limits, since the cap
  // on reads already applies while they are added.
  explicit Page(const chimview::ReportLimits& limits) {
    chimview::ReportData data(rows, tid_of_row, {1000, 1000, 50}, limits);
    Records rs;
    const char* lines[] = {
        "a\t0\tref0\t281\t60\t10M\t*\t0\t0\tACGTACGTAC\t*", "b\t0\tref0\t291\t60\t10M\t*\t0\t0\tACGTACGTAC\t*",
        "c\t0\tref0\t301\t60\t10M\t*\t0\t0\tACGTACGTAC\t*", "d\t0\tref0\t311\t60\t10M\t*\t0\t0\tACGTACGTAC\t*",
        "e\t0\tref1\t481\t60\t10M\t*\t0\t0\tACGTACGTAC\t*", "f\t0\tref1\t491\t60\t10M\t*\t0\t0\tACGTACGTAC\t*",
        "g\t0\tref1\t501\t60\t10M\t*\t0\t0\tACGTACGTAC\t*", "h\t0\tref1\t511\t60\t10M\t*\t0\t0\tACGTACGTAC\t*",
        "i\t0\tref0\t681\t60\t10M\t*\t0\t0\tACGTACGTAC\t*", "j\t0\tref0\t691\t60\t10M\t*\t0\t0\tACGTACGTAC\t*",
        "k\t0\tref0\t701\t60\t10M\t*\t0\t0\tACGTACGTAC\t*", "l\t0\tref0\t711\t60\t10M\t*\t0\t0\tACGTACGTAC\t*",
    };
    for (const char* l : lines) data.add(*rs.add(l));
    chimview::ReportInput in;
    in.sample = "s1";
    in.table_note = "read counts from the table";
    in.rows = rows;
    in.tid_of_row = tid_of_row;
    in.ref_names = {"ref0", "ref1"};
    // Only pointers are passed, so the two strings are members that outlive the call.
    in.ref_seqs = {&seq0, &seq1};
    in.igv_js = "var igv = {};";
    chimview::write_report(dir.file("report.html"), dir.path(), in, data, limits);
    html = dir.read("report.html");
  }

  // The embedded data of view `id`, as the page holds it.
  std::string view(int id) const {
    // The comma after the number keeps id 1 from matching 10. The view is taken to end at the
    // first ]} after its start, so its data must not hold that pair earlier. A fusion without a
    // view gives an empty string.
    const size_t from = html.find("{\"id\":" + std::to_string(id) + ",");
    if (from == std::string::npos) return std::string();
    const size_t to = html.find("]}", from);
    return to == std::string::npos ? std::string() : html.substr(from, to + 2 - from);
  }
};

TEST(ChimviewReportLimits, EachBoundNamedWhereItApplies) {
  chimview::ReportLimits plain;
  plain.window = 50;  // each fusion's four reads only
  // The page with no bound reached serves as the reference: its views give the data and the size
  // that the bounded pages are checked against.
  const Page all(plain);
  ASSERT_FALSE(all.view(0).empty()) << all.html;
  ASSERT_FALSE(all.view(1).empty());

  struct Case {
    const char* what;
    chimview::ReportLimits limits;
    std::vector<int> views;  // the fusions with a view
    std::string no_view;     // the reason of the others
    const char* reads;       // the end of the note above each view
  };
  chimview::ReportLimits two_views = plain, one_read = plain, no_room = plain, room_for_one = plain;
  two_views.max_views = 2;
  one_read.max_reads = 1;
  // The limits build on a reserve of 1 MiB plus the script's 13 bytes, 1048589 in all. Exactly
  // that leaves no room for a view. Adding the size of view 0 admits that one, so a view that just
  // fits must be accepted, and the next no longer fits.
  const size_t page_room = (size_t{1} << 20) + std::string("var igv = {};").size();
  no_room.max_bytes = page_room;
  room_for_one.max_bytes = page_room + all.view(0).size();
  const Case cases[] = {
      {"no bound reached", plain, {0, 1, 2}, "", "fusion point: 4.</p>"},
      {"two views a report", two_views, {0, 1}, "at most 2 views a report", "fusion point: 4.</p>"},
      {"one read a view", one_read, {0, 1, 2}, "",
       "fusion point: 1 of 4 shown (at most 1 a fusion, 64 MB of reads a report).</p>"},
      {"no room for a view", no_room, {}, "the report&apos;s size limit of 1 MB", ""},
      {"room for the first view only", room_for_one, {0}, "the report&apos;s size limit of 1 MB",
       "fusion point: 4.</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Page p(c.limits);
    EXPECT_EQ(occurrences(p.html, "<div class=\"igv-view\""), c.views.size());
    for (int id : c.views) {
      EXPECT_NE(p.html.find("<div class=\"igv-view\" id=\"igv-" + std::to_string(id) + "\">"), std::string::npos)
          << id;
      // A cap of one read changes what a view holds, so only cases with the usual cap are compared
      // with the reference page.
      if (c.limits.max_reads == plain.max_reads) {
        EXPECT_EQ(p.view(id), all.view(id)) << "a view's data does not depend on the other views";
      }
    }
    // With no views the loop is skipped, so front() is not called on an empty vector and the
    // expected array is [].
    std::string views_data = "<script type=\"application/json\" id=\"views-data\">[";
    for (int id : c.views) views_data += (id == c.views.front() ? "" : ",") + p.view(id);
    EXPECT_NE(p.html.find(views_data + "]</script>"), std::string::npos) << "the views' data as one JSON array";
    // Each of the three fusions left without a view must give its reason twice: in a note of its
    // own and in the list of such fusions.
    const size_t without = 3 - c.views.size();
    EXPECT_EQ(occurrences(p.html, "<p class=\"note no-view\">No embedded view: " + c.no_view + ".</p>"), without);
    EXPECT_EQ(occurrences(p.html, "</a>: " + c.no_view + "</li>"), without) << "listed as without a view";
    if (without > 0) {
      EXPECT_NE(p.html.find("<h2>Fusions without an embedded view</h2>"), std::string::npos);
    } else {
      EXPECT_EQ(p.html.find("Fusions without an embedded view"), std::string::npos);
    }
    // Skipped when there are no views: c.reads is then empty, and occurrences would not return.
    if (!c.views.empty()) {
      EXPECT_EQ(occurrences(p.html, c.reads), c.views.size());
    }
    EXPECT_EQ(occurrences(p.html, "<svg class=\"fusion-figure\""), 3u) << "every fusion keeps its figure";
  }
}

}  // namespace
