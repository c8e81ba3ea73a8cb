// Scratch files for tests: a temporary folder removed at the end, and
// writers of plain, gzip and bgzip files and of BAM and CRAM made from SAM
// text with htslib.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/sam.h>

namespace testfiles {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "chimforge.XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& data) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << data;
    return file(name);
  }
  // `mode` is a bgzf_open mode: "w" bgzip, "wg" plain gzip, "w0" bgzip
  // without compression.
  std::string write_compressed(const std::string& name, const std::string& data, const char* mode) const {
    BGZF* fp = bgzf_open(file(name).c_str(), mode);
    EXPECT_NE(fp, nullptr);
    if (fp) {
      EXPECT_EQ(bgzf_write(fp, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      EXPECT_EQ(bgzf_close(fp), 0);
    }
    return file(name);
  }
  std::string read(const std::string& name) const { return slurp(file(name)); }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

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
