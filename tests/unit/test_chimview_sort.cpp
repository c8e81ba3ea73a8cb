// The coordinate sort of chimview: order, stability, spilled runs and their
// clean-up, and the memory size setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BamSort.h"
#include "chimview_records.h"
#include "test_files.h"

using chimtest::column;
using chimtest::Records;

namespace {

size_t files_in(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

// Sorts `lines` with the given budget into a SAM file and returns its
// record lines; `runs` gets the number of spilled runs.
std::vector<std::string> sort_lines(const std::vector<std::string>& lines, size_t budget, size_t& runs) {
  testfiles::TempDir dir;
  Records rs;
  std::vector<std::string> out;
  {
    // The inner block ends the sorter's life before the folder is counted, so run files removed as
    // late as its destructor still pass the check.
    chimview::BamSorter sorter(dir.path(), budget);
    for (const std::string& l : lines) EXPECT_TRUE(sorter.add(rs.add(l)));
    // Read before write_sorted, so it counts the runs spilled while records were added.
    runs = sorter.runs();
    const std::string path = dir.file("out.sam");
    samFile* fp = sam_open(path.c_str(), "w");
    EXPECT_NE(fp, nullptr);
    EXPECT_EQ(sam_hdr_write(fp, rs.hdr), 0);
    EXPECT_TRUE(sorter.write_sorted(fp, rs.hdr)) << sorter.error();
    // Closing writes out what is still buffered, so the file must not be read before it.
    EXPECT_EQ(sam_close(fp), 0);
    EXPECT_EQ(sorter.records(), lines.size());
    std::string text = dir.read("out.sam");
    size_t at = 0;
    while (at < text.size()) {
      const size_t nl = text.find('\n', at);
      const std::string l = text.substr(at, nl - at);
      if (!l.empty() && l[0] != '@') out.push_back(l);
      at = nl + 1;
    }
    // The output lies in the same folder as the runs and would otherwise be counted as a leftover.
    std::filesystem::remove(path);
  }
  EXPECT_EQ(files_in(dir.path()), 0u) << "run files are removed";
  return out;
}

// The input is chosen to expose wrong sort keys: d is on the reverse strand (flag 16) between a
// and f at the same position, so strand must not break ties, and b, with position 0 and no
// reference, must still come last.
TEST(ChimviewSort, OrderByReferenceThenPositionTiesInInputOrder) {
  std::vector<std::string> lines = {
      "a\t0\tref1\t5\t60\t2M\t*\t0\t0\tAC\t*",  "b\t4\t*\t0\t0\t*\t*\t0\t0\tAC\t*",
      "c\t0\tref0\t9\t60\t2M\t*\t0\t0\tAC\t*",  "d\t16\tref1\t5\t60\t2M\t*\t0\t0\tAC\t*",
      "e\t0\tref0\t1\t60\t2M\t*\t0\t0\tAC\t*",  "f\t0\tref1\t5\t60\t2M\t*\t0\t0\tAC\t*",
      "g\t0\tref2\t40\t60\t2M\t*\t0\t0\tAC\t*",
  };
  size_t runs = 0;
  const auto got = sort_lines(lines, 1 << 20, runs);
  std::vector<std::string> names;
  for (const auto& l : got) names.push_back(column(l, 0));
  // ref0 before ref1 before ref2 (header order, not name order), records
  // without a reference last, the three at ref1:5 in input order.
  EXPECT_EQ(names, (std::vector<std::string>{"e", "c", "a", "d", "f", "g", "b"}));
  EXPECT_EQ(runs, 0u);
}

TEST(ChimviewSort, SpilledRunsGiveTheSameOutputAsOneBuffer) {
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  const char* refs[] = {"ref0", "ref1", "ref2"};
  for (int i = 0; i < 3000; ++i) {
    const int r = static_cast<int>(rng() % 3);
    // ref2 draws from 40 positions only, so its share of about 1000 records puts some 25 on each,
    // which gives the stability check many ties.
    const int pos = 1 + static_cast<int>(rng() % (r == 2 ? 40 : 900));
    const std::string seq(10, "ACGT"[rng() % 4]);
    lines.push_back("r" + std::to_string(i) + "\t0\t" + refs[r] + "\t" + std::to_string(pos) + "\t60\t10M\t*\t0\t0\t" +
                    seq + "\t*\tXA:i:" + std::to_string(i));
  }
  size_t one = 0, many = 0;
  const auto whole = sort_lines(lines, size_t{64} << 20, one);
  // 16 << 10 is 16384 bytes, far too little for 3000 records, while the 64 MiB above hold them
  // all.
  const auto spilled = sort_lines(lines, 16 << 10, many);
  EXPECT_EQ(one, 0u);
  EXPECT_GT(many, 5u) << "the small budget must spill";
  ASSERT_EQ(whole.size(), lines.size());
  // Being equal to the unspilled output, the spilled one is covered by the order checks below,
  // which look at whole only.
  EXPECT_EQ(spilled, whole);
  for (size_t i = 1; i < whole.size(); ++i) {
    const std::string a = column(whole[i - 1], 2), b = column(whole[i], 2);
    // Positions are compared as numbers, since as text 10 comes before 9. The names can be
    // compared as text because ref0, ref1 and ref2 sort as in the header.
    const int pa = std::stoi(column(whole[i - 1], 3)), pb = std::stoi(column(whole[i], 3));
    ASSERT_TRUE(a < b || (a == b && pa <= pb)) << whole[i - 1] << "\n" << whole[i];
    if (a == b && pa == pb) {
      // Equal positions keep input order (their XA numbers grow).
      EXPECT_LT(std::stoi(column(whole[i - 1], 11).substr(5)), std::stoi(column(whole[i], 11).substr(5)));
    }
  }
}

TEST(ChimviewSort, UnwritableSpillFolderIsAnError) {
  Records rs;
  chimview::BamSorter sorter("/nonexistent/chimview", 1024);
  bool ok = true;
  // The loop stops at the first add that fails. 200 records need more than 1024 bytes, so a spill
  // must be tried, and its failure has to show in add's result.
  for (int i = 0; i < 200 && ok; ++i) ok = sorter.add(rs.add("r\t0\tref0\t1\t60\t4M\t*\t0\t0\tACGT\t*"));
  EXPECT_FALSE(ok);
  EXPECT_NE(sorter.error().find("/nonexistent/chimview/"), std::string::npos) << sorter.error();
}

// The smallest size accepted here is 64 KiB: 65536 passes, while 63K, which is 64512 bytes, does
// not. One unit letter may follow the digits, m as well as M, and a number too large for 64 bits
// is refused, not wrapped.
TEST(ChimviewSort, MemorySizes) {
  struct Case {
    const char* text;
    bool ok;
    size_t bytes;
  } cases[] = {
      {"768M", true, size_t{768} << 20}, {"2G", true, size_t{2} << 30}, {"64K", true, 64 << 10},
      {"65536", true, 65536},            {"1m", true, 1 << 20},         {"63K", false, 0},
      {"", false, 0},                    {"M", false, 0},               {"12MB", false, 0},
      {"-5M", false, 0},                 {"1.5G", false, 0},            {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    size_t got = 0;
    EXPECT_EQ(chimview::parse_memory_size(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes) << c.text;
    }
  }
}

}  // namespace
