/*
 * Gives random access to the sequences of an indexed FASTA through htslib. Opening rejects plain
 * gzip, builds the index when a needed part is absent, then loads it twice: as the htslib handle
 * that reads bases, and as a name-to-length map parsed from the .fai text. Name lookup and bounds
 * checks use only the map, so a request outside a sequence is refused before htslib is asked. A
 * successful open has to come before any fetch of bases.
 */
#include "GenomeFasta.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/faidx.h>

#include "io/LineReader.h"
#include "io/diag.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// "g.fa" gives ".", "/g.fa" gives "/" and "/data/g.fa" gives "/data".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// True when `path` is bgzip compressed (its index then needs a .gzi too).
bool is_bgzf(const std::string& path) {
  BGZF* fp = bgzf_open(path.c_str(), "r");
  if (!fp) return false;
  // htslib reports 0 for uncompressed, 1 for ordinary gzip and 2 for BGZF.
  const bool compressed = bgzf_compression(fp) == 2;
  (void)bgzf_close(fp);
  return compressed;
}

bool is_plain_gzip(const std::string& path) {
  BGZF* fp = bgzf_open(path.c_str(), "r");
  if (!fp) return false;
  const bool gz = bgzf_compression(fp) == 1;
  (void)bgzf_close(fp);
  return gz;
}

// The sequence lengths that index `fai` lists (column 2 of each line).
bool read_lengths(const std::string& fai, std::map<std::string, uint64_t>& lengths) {
  textio::LineReader in;
  if (!in.open(fai)) return false;
  std::string_view line;
  textio::ReadStatus rs;
  while ((rs = in.next(line)) == textio::ReadStatus::ok) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) return false;
    const char* p = line.data() + tab + 1;
    const char* end = line.data() + line.size();
    uint64_t len = 0;
    const auto r = std::from_chars(p, end, len);
    // A number too large for 64 bits sets r.ec and fails the whole read; parsing otherwise stops
    // at the TAB before column 3.
    if (r.ec != std::errc() || r.ptr == p) return false;
    // emplace keeps the first length when a name is listed twice.
    lengths.emplace(std::string(line.substr(0, tab)), len);
  }
  // Only a clean end of file counts as success, so a read error partway is not taken for a short
  // index.
  return rs == textio::ReadStatus::eof;
}

}  // namespace

GenomeFasta::~GenomeFasta() {
  if (fai_) fai_destroy(fai_);
}

bool GenomeFasta::is_genome_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool GenomeFasta::open(const std::string& path) {
  path_ = path;
  if (is_plain_gzip(path)) {
    textio::message("%s: compressed with gzip, which cannot be indexed; compress it with bgzip instead, or give "
                    "the decompressed FASTA",
                    path.c_str());
    return false;
  }
  const std::string fai = path + ".fai";
  const bool bgzf = is_bgzf(path);
  const std::string gzi = path + ".gzi";
  // A BGZF file with a .fai but no .gzi is indexed again too.
  if (!exists(fai) || (bgzf && !exists(gzi))) {
    const std::string folder = folder_of(path);
    if (::access(folder.c_str(), W_OK) != 0) {
      textio::message("%s: has no FASTA index %s, and none can be written in %s; index it with samtools faidx, "
                      "or give a folder of chromosome files",
                      path.c_str(), fai.c_str(), folder.c_str());
      return false;
    }
    // The null names select the default index paths, PATH.fai and PATH.gzi.
    if (fai_build3(path.c_str(), nullptr, nullptr) != 0) {
      textio::message("%s: cannot be indexed (lines of one sequence that differ in length, or an index that "
                      "cannot be written)",
                      path.c_str());
      return false;
    }
    textio::say("fasta index: " + fai);
  }
  // Flags of 0 leave out FAI_CREATE, so loading never builds an index itself.
  fai_ = fai_load3(path.c_str(), nullptr, nullptr, 0);
  if (!fai_ || !read_lengths(fai, lengths_)) {
    textio::message("%s: its FASTA index %s cannot be read", path.c_str(), fai.c_str());
    return false;
  }
  return true;
}

std::string GenomeFasta::sequence_name(const std::string& chrom) const {
  // fetch() hands names on as C strings, which would end at an embedded NUL.
  if (chrom.empty() || chrom.find('\0') != std::string::npos) return std::string();
  if (lengths_.count(chrom)) return chrom;
  // The size test keeps a bare "chr" from becoming an empty name. "chr1" can resolve to "1", but
  // "1" is not tried as "chr1".
  if (chrom.size() > 3 && chrom.compare(0, 3, "chr") == 0 && lengths_.count(chrom.substr(3)))
    return chrom.substr(3);
  return std::string();
}

uint64_t GenomeFasta::length(const std::string& name) const {
  const auto it = lengths_.find(name);
  // An unlisted name has length 0, so fetch() refuses any bases asked of it.
  return it == lengths_.end() ? 0 : it->second;
}

bool GenomeFasta::fetch(const std::string& name, uint64_t begin, uint64_t count, std::string& out) const {
  // Returning here also keeps begin + count - 1 below from wrapping when both are 0.
  if (count == 0) return true;
  const uint64_t size = length(name);
  // Subtracting avoids overflow in begin + count: with size 100 and begin 90, count 10 passes and
  // 11 fails.
  if (begin > size || count > size - begin) {
    textio::message("%s: %s has %llu bases; bases %llu to %llu cannot be read", path_.c_str(), name.c_str(),
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(begin),
                    static_cast<unsigned long long>(begin + count - 1));
    return false;
  }
  hts_pos_t got = 0;
  // The end position is inclusive: begin 90 and count 10 ask for 90 to 99.
  char* seq = faidx_fetch_seq64(fai_, name.c_str(), static_cast<hts_pos_t>(begin),
                                static_cast<hts_pos_t>(begin + count - 1), &got);
  const bool ok = seq && got == static_cast<hts_pos_t>(count);
  // `out` stays untouched unless every base arrived.
  if (ok) out.append(seq, count);
  // htslib allocates the buffer with malloc and leaves it to the caller; freeing null is harmless.
  std::free(seq);
  if (!ok)
    textio::message("%s: bases %llu to %llu of %s cannot be read (file changed since it was indexed?)",
                    path_.c_str(), static_cast<unsigned long long>(begin),
                    static_cast<unsigned long long>(begin + count - 1), name.c_str());
  return ok;
}
