// Scratch files for tests: the shared temporary folder (temp_dir.h), and
// BAM and CRAM made from SAM text with htslib.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <htslib/sam.h>

#include "temp_dir.h"

namespace testfiles {

// The shared temporary folder, under the name these tests know it by.
using test_support::TempDir;

// Converts the SAM file `sam` to `out` with htslib; `mode` "wb" gives BAM,
// "wc" CRAM (then decoded against `reference`).
inline void convert_sam(const std::string& sam, const std::string& out, const char* mode,
                        const std::string& reference = std::string()) {
  samFile* in = sam_open(sam.c_str(), "r");
  ASSERT_NE(in, nullptr);
  sam_hdr_t* hdr = sam_hdr_read(in);
  ASSERT_NE(hdr, nullptr);
  samFile* o = sam_open(out.c_str(), mode);
  ASSERT_NE(o, nullptr);
  if (!reference.empty()) {
    ASSERT_EQ(hts_set_fai_filename(o, reference.c_str()), 0);
  }
  ASSERT_EQ(sam_hdr_write(o, hdr), 0);
  bam1_t* b = bam_init1();
  int r;
  while ((r = sam_read1(in, hdr, b)) >= 0) ASSERT_GE(sam_write1(o, hdr, b), 0);
  EXPECT_EQ(r, -1);
  bam_destroy1(b);
  EXPECT_EQ(sam_close(o), 0);
  sam_hdr_destroy(hdr);
  EXPECT_EQ(sam_close(in), 0);
}

}  // namespace testfiles
