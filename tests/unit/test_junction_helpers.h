// Helpers of the junction library tests: side files and the library's globals.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "JunctionGlobals.h"
#include "io/OutFile.h"

namespace junction_test {

// An OutFile on a fresh temporary path; lines() closes it and reads it back.
class SideFile {
 public:
  SideFile() {
    char tmpl[] = "/tmp/junction_side.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    out_.open(path_);
  }
  ~SideFile() {
    out_.close_noexcept();
    unlink(path_.c_str());
  }
  textio::OutFile* get() { return &out_; }
  std::vector<std::string> lines() {
    out_.close();
    std::vector<std::string> result;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }
  std::string text() {
    out_.close();
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
  textio::OutFile out_;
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
