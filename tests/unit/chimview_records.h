// Alignment records made from SAM text with htslib, for the chimview tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <htslib/kstring.h>
#include <htslib/sam.h>

namespace chimtest {

// A header with references ref0 (1000 bases), ref1 (1000) and ref2 (50).
inline sam_hdr_t* test_header() {
  static const char text[] = "@SQ\tSN:ref0\tLN:1000\n@SQ\tSN:ref1\tLN:1000\n@SQ\tSN:ref2\tLN:50\n";
  return sam_hdr_parse(sizeof text - 1, text);
}

struct Records {
  sam_hdr_t* hdr = test_header();
  std::vector<bam1_t*> recs;
  ~Records() {
    for (bam1_t* b : recs) bam_destroy1(b);
    sam_hdr_destroy(hdr);
  }
  // Parses one SAM line and keeps the record.
  bam1_t* add(const std::string& line) {
    bam1_t* b = bam_init1();
    kstring_t ks = {0, 0, nullptr};
    kputsn(line.data(), line.size(), &ks);
    EXPECT_GE(sam_parse1(&ks, hdr, b), 0) << line;
    free(ks.s);
    recs.push_back(b);
    return b;
  }
  // The record as a SAM line.
  std::string text(const bam1_t* b) const {
    kstring_t ks = {0, 0, nullptr};
    EXPECT_GE(sam_format1(hdr, b, &ks), 0);
    std::string s(ks.s ? ks.s : "", ks.l);
    free(ks.s);
    return s;
  }
};

// Column `i` (0-based) of a SAM line.
inline std::string column(const std::string& line, size_t i) {
  size_t at = 0;
  for (size_t k = 0; k < i; ++k) {
    at = line.find('\t', at);
    if (at == std::string::npos) return std::string();
    ++at;
  }
  return line.substr(at, line.find('\t', at) - at);
}

}  // namespace chimtest
