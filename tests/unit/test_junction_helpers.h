// Helpers of the junction library tests: side files, records built by named
// fields, and the library's globals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include "JunctionGlobals.h"
#include "JunctionSeed.h"
#include "SamRec.h"
#include "SpliceWay.h"
#include "io/OutFile.h"
#include "temp_dir.h"

namespace junction_test {

// An OutFile in a fresh temporary folder; lines() and text() close it and
// read it back.
class SideFile {
 public:
  SideFile() : path_(dir_.file("side")) { out_.open(path_); }
  ~SideFile() { out_.close_noexcept(); }
  textio::OutFile* get() { return &out_; }
  std::vector<std::string> lines() {
    std::istringstream in(text());
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }
  std::string text() {
    out_.close();
    return test_support::TempDir::slurp(path_);
  }

 private:
  test_support::TempDir dir_;  // declared first: it outlives the file in it
  std::string path_;
  textio::OutFile out_;
};

// The read-based JunctionSeed constructor by named fields: each setter is
// the constructor argument of the same name. Unset fields are 0, empty or
// false, except mate_chrom "*" (no mate) and alignment_count 1 (a read
// aligned once). The constructor's unused argument is always 0.
class SeedBuilder {
 public:
  SeedBuilder& doner_anchor(uint64_t v) { doner_anchor_ = v; return *this; }
  SeedBuilder& acceptor_anchor(uint64_t v) { acceptor_anchor_ = v; return *this; }
  SeedBuilder& doner_len2(uint64_t v) { doner_len2_ = v; return *this; }
  SeedBuilder& acceptor_len2(uint64_t v) { acceptor_len2_ = v; return *this; }
  SeedBuilder& read_length(uint64_t v) { read_length_ = v; return *this; }
  SeedBuilder& mismatch(uint16_t v) { mismatch_ = v; return *this; }
  SeedBuilder& doner_flag(uint64_t v) { doner_flag_ = v; return *this; }
  SeedBuilder& acceptor_flag(uint64_t v) { acceptor_flag_ = v; return *this; }
  SeedBuilder& doner_pos(uint64_t v) { doner_pos_ = v; return *this; }
  SeedBuilder& acceptor_pos(uint64_t v) { acceptor_pos_ = v; return *this; }
  SeedBuilder& doner_chrom(const std::string& v) { doner_chrom_ = v; return *this; }
  SeedBuilder& acceptor_chrom(const std::string& v) { acceptor_chrom_ = v; return *this; }
  SeedBuilder& alignment_count(uint64_t v) { alignment_count_ = v; return *this; }
  SeedBuilder& mate_chrom(const std::string& v) { mate_chrom_ = v; return *this; }
  SeedBuilder& mate_dist(int32_t v) { mate_dist_ = v; return *this; }
  SeedBuilder& doner_splice_ways(const std::vector<SpliceWay>& v) { doner_ways_ = v; return *this; }
  SeedBuilder& acceptor_splice_ways(const std::vector<SpliceWay>& v) { acceptor_ways_ = v; return *this; }
  SeedBuilder& is_fusion(bool v) { is_fusion_ = v; return *this; }
  SeedBuilder& read(const SamRec* v) { read_ = v; return *this; }
  // The flank string, or for an insertion (doner_pos == acceptor_pos) the
  // inserted sequence.
  SeedBuilder& flank_or_insertion(const std::string& v) { flank_or_insertion_ = v; return *this; }

  JunctionSeed build() const {
    return JunctionSeed(doner_anchor_, acceptor_anchor_, doner_len2_, acceptor_len2_, read_length_, 0, mismatch_,
                        doner_flag_, acceptor_flag_, doner_pos_, acceptor_pos_, doner_chrom_, acceptor_chrom_,
                        alignment_count_, mate_chrom_, mate_dist_, doner_ways_, acceptor_ways_, is_fusion_, read_,
                        flank_or_insertion_);
  }

 private:
  uint64_t doner_anchor_ = 0, acceptor_anchor_ = 0, doner_len2_ = 0, acceptor_len2_ = 0, read_length_ = 0;
  uint16_t mismatch_ = 0;
  uint64_t doner_flag_ = 0, acceptor_flag_ = 0, doner_pos_ = 0, acceptor_pos_ = 0;
  std::string doner_chrom_, acceptor_chrom_;
  uint64_t alignment_count_ = 1;
  std::string mate_chrom_ = "*";
  int32_t mate_dist_ = 0;
  std::vector<SpliceWay> doner_ways_, acceptor_ways_;
  bool is_fusion_ = false;
  const SamRec* read_ = nullptr;
  std::string flank_or_insertion_;
};

// One further supporting read by named fields, given to a record with
// add_to (JunctionSeed::inc_hits, whose result it returns). Defaults as for
// SeedBuilder; the unused argument is always 0.
class SeedHit {
 public:
  SeedHit& doner_anchor(uint64_t v) { doner_anchor_ = v; return *this; }
  SeedHit& acceptor_anchor(uint64_t v) { acceptor_anchor_ = v; return *this; }
  SeedHit& doner_len2(uint64_t v) { doner_len2_ = v; return *this; }
  SeedHit& acceptor_len2(uint64_t v) { acceptor_len2_ = v; return *this; }
  SeedHit& mismatch(uint16_t v) { mismatch_ = v; return *this; }
  SeedHit& flag(uint64_t v) { flag_ = v; return *this; }
  SeedHit& alignment_count(uint64_t v) { alignment_count_ = v; return *this; }
  SeedHit& mate_chrom(const std::string& v) { mate_chrom_ = v; return *this; }
  SeedHit& mate_dist(int32_t v) { mate_dist_ = v; return *this; }
  SeedHit& doner_splice_ways(const std::vector<SpliceWay>& v) { doner_ways_ = v; return *this; }
  SeedHit& acceptor_splice_ways(const std::vector<SpliceWay>& v) { acceptor_ways_ = v; return *this; }
  SeedHit& read(const SamRec* v) { read_ = v; return *this; }
  SeedHit& insertion(const std::string& v) { insertion_ = v; return *this; }

  bool add_to(JunctionSeed& j) const {
    return j.inc_hits(doner_anchor_, acceptor_anchor_, doner_len2_, acceptor_len2_, 0, mismatch_, flag_,
                      alignment_count_, mate_chrom_, mate_dist_, doner_ways_, acceptor_ways_, read_, insertion_);
  }

 private:
  uint64_t doner_anchor_ = 0, acceptor_anchor_ = 0, doner_len2_ = 0, acceptor_len2_ = 0;
  uint16_t mismatch_ = 0;
  uint64_t flag_ = 0;
  uint64_t alignment_count_ = 1;
  std::string mate_chrom_ = "*";
  int32_t mate_dist_ = 0;
  std::vector<SpliceWay> doner_ways_, acceptor_ways_;
  const SamRec* read_ = nullptr;
  std::string insertion_;
};

// Puts every global of the library back to its default when a test ends.
class GlobalsTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    global_do_filter = 0;
    doner_side_spanning_pairs_count = 0;
    accetpr_side_spanning_pairs_count = 0;
    single_spanning_count = 0;
    doner_side_spanning_pairs_ofs = nullptr;
    accetpr_side_spanning_pairs_ofs = nullptr;
    single_spanning_ofs = nullptr;
    fusion_region = 5000;
    boundary = 36;
    spliceway_true_count = 0;
    spliceway_true_ofs = nullptr;
    graph_ptr = nullptr;
    stored_path_ptr = nullptr;
    DFS_stack.clear();
    DFS_in_stack.clear();
  }
};

}  // namespace junction_test
