// GenomeFasta: the chromosomes of a whole-genome FASTA file, read through
// its FASTA index (PATH.fai, in the layout samtools faidx writes; for a
// bgzip-compressed FASTA also PATH.gzi). Only the requested windows are
// read from the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct faidx_t;

class GenomeFasta {
 public:
  GenomeFasta() = default;
  ~GenomeFasta();
  GenomeFasta(const GenomeFasta&) = delete;
  GenomeFasta& operator=(const GenomeFasta&) = delete;

  // True when `path` names something other than a directory that exists: a
  // whole-genome FASTA given where a chromosome directory may stand.
  static bool is_genome_file(const std::string& path);

  // Opens `path` with its index. A missing index is built when the folder
  // of `path` is writable, with the line "fasta index: " and the index path
  // on standard output. False after a message on standard error when the
  // index is missing and cannot be written, or cannot be built or read.
  [[nodiscard]] bool open(const std::string& path);
  const std::string& path() const { return path_; }

  // The name under which the index lists chromosome `chrom`: `chrom`
  // itself, else `chrom` without its "chr" prefix (a genome whose sequences
  // are named 1, 2, X). Empty when neither is listed.
  std::string sequence_name(const std::string& chrom) const;
  // Length of sequence `name` as the index lists it.
  uint64_t length(const std::string& name) const;
  // Appends `count` bases of sequence `name` from position `begin` (counted
  // from 0) to `out`, as the file holds them (case kept, line ends left
  // out). False after a message on standard error when they cannot be read
  // in full.
  [[nodiscard]] bool fetch(const std::string& name, uint64_t begin, uint64_t count, std::string& out) const;

 private:
  faidx_t* fai_ = nullptr;
  std::string path_;
  std::map<std::string, uint64_t> lengths_;  // from the index
};
