// BamSort: coordinate sort of alignment records within a memory budget.
//
// Records are copied into one buffer until it (or the table of their sort
// keys) is full; the buffer is then sorted and written to a run file in the
// spill folder, and filling starts again. At the end the runs and the last
// buffer are merged into the output. Records are ordered by reference index
// (records without a reference last), then position; records with equal
// keys keep their input order. Run files are removed when the sorter is
// destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <htslib/sam.h>

namespace chimview {

class BamSorter {
 public:
  // `budget` bounds the bytes the buffer and the key table take together.
  BamSorter(std::string spill_dir, size_t budget);
  ~BamSorter();
  BamSorter(const BamSorter&) = delete;
  BamSorter& operator=(const BamSorter&) = delete;

  // Copies `b` in. False after a failed run write (error() says why).
  [[nodiscard]] bool add(const bam1_t* b);
  // Writes every record in order with sam_write1. False on a failure
  // (error() says why).
  [[nodiscard]] bool write_sorted(samFile* out, const sam_hdr_t* h);

  const std::string& error() const { return error_; }
  size_t runs() const { return runs_.size(); }
  uint64_t records() const { return records_; }

 private:
  struct Key {
    uint64_t coord;   // reference index and position
    uint64_t offset;  // of the record in the buffer
  };
  struct Run;
  [[nodiscard]] bool spill();
  void sort_keys();

  std::string dir_;
  size_t buf_cap_ = 0, key_cap_ = 0;
  std::vector<char> buf_;
  std::vector<Key> keys_;
  std::vector<std::string> runs_;
  std::string error_;
  uint64_t records_ = 0;
};

// The sort key of a record: reference index (no reference last), position.
uint64_t coordinate_key(const bam1_core_t& c);

// Parses a memory size: a number of bytes with an optional K, M or G
// (powers of 1024). False when it is not one, or below 64 KiB.
[[nodiscard]] bool parse_memory_size(const std::string& text, size_t& bytes);

}  // namespace chimview
