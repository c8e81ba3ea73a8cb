// A temporary folder for tests and fuzz targets, removed with everything in
// it when the object goes, and the file helpers that work inside it.
//
// Free of GoogleTest, so that the fuzz targets can use it too: a folder or
// file that cannot be made throws std::runtime_error, which fails a test
// (GoogleTest reports the exception) and stops a fuzz run.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <htslib/bgzf.h>

namespace test_support {

class TempDir {
 public:
  // A fresh folder PREFIX.XXXXXX in the temporary folder of the system
  // ($TMPDIR when set, else /tmp).
  explicit TempDir(const std::string& prefix = "chimforge") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) fail("cannot make a temporary folder from " + tmpl + ": " + std::strerror(errno));
    path_ = tmpl;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder passes to the new object; the old one removes nothing.
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
  TempDir& operator=(TempDir&&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` (which may hold folders) inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Makes the folder `name` (and the folders above it); returns its path.
  std::string make_folder(const std::string& name) const {
    std::error_code ec;
    std::filesystem::create_directories(file(name), ec);
    if (ec) fail("cannot make the folder " + file(name) + ": " + ec.message());
    return file(name);
  }

  // Writes `data` to `name` as it is, making the folders above it; returns
  // the file's path.
  std::string write(const std::string& name, const std::string& data) const {
    const std::string path = file(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) fail("cannot make the folder of " + path + ": " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) fail("cannot write " + path);
    return path;
  }

  // Writes `data` to `name` through htslib's BGZF layer; `mode` is a
  // bgzf_open mode: "w" bgzip, "wg" plain gzip, "w0" bgzip without
  // compression. Returns the file's path.
  std::string write_compressed(const std::string& name, const std::string& data, const char* mode) const {
    const std::string path = file(name);
    BGZF* fp = bgzf_open(path.c_str(), mode);
    if (!fp) fail("cannot open " + path + " with bgzf mode " + mode);
    const bool written = bgzf_write(fp, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    const bool closed = bgzf_close(fp) == 0;
    if (!written || !closed) fail("cannot write " + path + " with bgzf mode " + mode);
    return path;
  }

  // The bytes of `name` inside the folder.
  std::string read(const std::string& name) const { return slurp(file(name)); }

  // The bytes of the file at `path`; empty when it cannot be read.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  [[noreturn]] static void fail(const std::string& what) { throw std::runtime_error(what); }

  std::string path_;
};

}  // namespace test_support
