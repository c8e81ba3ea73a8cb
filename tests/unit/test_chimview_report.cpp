// The report of chimview: its encoders, the figure of a fusion, what is
// gathered from the records for it, and the page with and without views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Report.h"
#include "chimview_records.h"
#include "test_files.h"

using chimtest::Records;

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(ChimviewReport, Base64AndEscaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(chimview::base64(in), out) << in;
  EXPECT_EQ(chimview::html_escape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
}

chimview::FusionRow row(bool counts) {
  chimview::FusionRow r;
  r.fusion_id = "F1";
  r.fusion_name = "AA1--BB2";
  r.fusion_gene = "AA1~BB2";
  r.donor_point = 400;
  r.acceptor_point = 601;
  r.has_counts = counts;
  r.junction_reads = 14;
  r.spanning_frags = 1;
  return r;
}

TEST(ChimviewReport, FigureShowsPartsPointCoverageAndCounts) {
  const std::vector<chimview::GtfExon> exons = {
      {101, 200, '+', "AA1", "T1"}, {301, 400, '+', "AA1", "T1"}, {601, 700, '-', "BB2", "T2"}, {800, 900, '+', "CC3", "T3"}};
  const std::vector<double> cov = {0, 2, 5, 1};
  const std::string svg = chimview::fusion_figure(row(true), 1000, exons, cov);
  EXPECT_EQ(svg.rfind("<svg class=\"fusion-figure\"", 0), 0u);
  EXPECT_EQ(count(svg, "class=\"exon\""), 4u);
  EXPECT_EQ(count(svg, "fill=\"#2f6db5\"/>"), 2u) << "donor exons";
  EXPECT_EQ(count(svg, "fill=\"#d9822b\"/>"), 1u) << "acceptor exons";
  EXPECT_NE(svg.find(">AA1 (donor)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">BB2 (acceptor)</text>"), std::string::npos);
  EXPECT_EQ(count(svg, "class=\"fusion-point\""), 2u);
  EXPECT_NE(svg.find(">14 junction reads</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1 spanning fragment</text>"), std::string::npos);
  EXPECT_NE(svg.find("max 5.0)"), std::string::npos);
  EXPECT_NE(svg.find("class=\"coverage\""), std::string::npos);
  EXPECT_NE(svg.find("fusion point: donor 400, acceptor 601"), std::string::npos);
  // The point lines sit at the donor and acceptor points: x = 40 + (p - 1) * 880 / 999.
  EXPECT_NE(svg.find("x1=\"391.5\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("x1=\"568.5\""), std::string::npos) << svg;

  const std::string no_counts = chimview::fusion_figure(row(false), 1000, exons, {0, 0});
  EXPECT_NE(no_counts.find("read counts not known"), std::string::npos);
  EXPECT_EQ(no_counts.find("class=\"coverage\""), std::string::npos) << "no reads, no coverage area";
}

TEST(ChimviewReport, CoverageAndReadsNearThePoints) {
  std::vector<chimview::FusionRow> rows = {row(true)};
  const std::vector<int32_t> tid_of_row = {0};
  chimview::ReportLimits limits;
  limits.coverage_bins = 10;
  limits.max_reads = 3;
  limits.window = 50;
  chimview::ReportData data(rows, tid_of_row, {1000, 1000, 50}, limits);
  Records rs;
  // ref0 is the fusion gene: bins of 100 bases.
  const char* lines[] = {
      "a\t0\tref0\t1\t60\t100M\t*\t0\t0\t*\t*",          // bin 0, far from the points
      "b\t0\tref0\t341\t60\t10M\t*\t0\t0\t*\t*",         // 341-350: within 50 of 400
      "c\t0\tref0\t339\t60\t10M\t*\t0\t0\t*\t*",         // 339-348: 52 before 400
      "d\t0\tref0\t391\t60\t10M200N10M\t*\t0\t0\t*\t*",  // across the point
      "e\t0\tref0\t640\t60\t20M\t*\t0\t0\t*\t*",         // 640-659: within 50 of 601
      "f\t0\tref0\t660\t60\t20M\t*\t0\t0\t*\t*",         // 660: 59 after 601
      "g\t0\tref0\t600\t60\t5M\t*\t0\t0\t*\t*",          // kept only up to the cap
      "h\t0\tref1\t400\t60\t10M\t*\t0\t0\t*\t*",         // another reference
  };
  for (const char* l : lines) data.add(*rs.add(l));
  EXPECT_EQ(data.reads_seen(0), 4u) << "b, d, e, g";
  ASSERT_EQ(data.reads(0).size(), 3u);
  EXPECT_EQ(std::string(bam_get_qname(data.reads(0)[0])), "b");
  EXPECT_EQ(std::string(bam_get_qname(data.reads(0)[2])), "e");
  const auto& cov = data.coverage(0);
  ASSERT_EQ(cov.size(), 10u);
  EXPECT_DOUBLE_EQ(cov[0], 1.0);                       // a: 100 bases over 100
  EXPECT_NEAR(cov[3], 0.30, 1e-12);  // b, c and d's first block, 10 bases each
  EXPECT_NEAR(cov[5], 0.01, 1e-12);  // g's first base, 600
  EXPECT_NEAR(cov[6], 0.54, 1e-12);  // d's block after its intron, e, f, g's other 4 bases
  EXPECT_NEAR(cov[4], 0.0, 1e-12);   // the intron adds nothing
  EXPECT_NEAR(data.coverage(1)[3], 0.01, 1e-12);  // h: 400-409, one base before the bin edge
  EXPECT_NEAR(data.coverage(1)[4], 0.09, 1e-12);
}

}  // namespace
