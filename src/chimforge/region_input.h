// Alignment inputs sorted by coordinate: how the input is ordered, and the
// region reading of an indexed BAM or CRAM.
//
// A name-grouped input is read as a stream. A coordinate-sorted BAM or CRAM
// with an index is read only where the fusion genes lie: the alignments
// that overlap a segment window, each such alignment's mate where that lies
// outside the windows, and the pieces its SA tag names. They are grouped by
// read name (byte order) and handed to the SAM step as the name-grouped
// input it reads. A coordinate-sorted input without an index cannot be
// grouped, and the run refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sam_convert.h"

// What the header and the files beside an alignment input say.
struct AlignmentOrder {
  bool looked = false;      // a regular file whose header was read
  bool binary = false;      // BAM or CRAM
  bool cram = false;
  bool coordinate = false;  // @HD SO:coordinate
  bool indexed = false;     // an index htslib finds (.bai, .csi, .crai)
};

// Looks at `path` (only a regular file: a pipe cannot be read twice).
AlignmentOrder alignment_order(const std::string& path);

// The message that refuses a coordinate-sorted input without an index
// (empty when the input can be read): it names the fix for the format.
std::string unreadable_order(const std::string& path, const AlignmentOrder& order);

// What the region reading learnt of the whole input.
struct RegionFetch {
  uint64_t fragments = 0;  // the index's mapped + unmapped records, halved for paired data; 0 when it keeps none
};

// Fetches the records of `bam` that the fusion genes of `coord_map` need,
// as described above, and writes them, header first and grouped by read
// name, as SAM text to `out`. Reads with a record whose NH:i is 2 or more
// are left out whole: the SAM step would write nothing for them, and their
// other alignments may lie outside the windows. Up to `memory` bytes of
// records are sorted in memory; more are sorted in runs spilled to files in
// `spill_dir` and merged. `threads` decompress. False after a message on
// standard error when the input cannot be read or the output written.
// With `point_width` above 0 (CHIMFORGE_POINT_WINDOW) the windows are
// those bases around each genome breakpoint of `points` (chromosome,
// position) instead of the whole segments.
bool fetch_regions(const std::string& bam, const SegmentMap& coord_map, const std::string& out,
                   const std::string& spill_dir, uint64_t memory, unsigned threads, RegionFetch& fetched,
                   const std::vector<std::pair<std::string, uint64_t>>& points = {}, uint64_t point_width = 0);

// The folder beside the SAM output that holds the region reading's grouped
// records and sorted runs while the SAM step runs; removed on every way out.
class RegionFiles {
 public:
  RegionFiles() = default;
  RegionFiles(const RegionFiles&) = delete;
  RegionFiles& operator=(const RegionFiles&) = delete;
  ~RegionFiles() { remove(); }
  // Makes OUTPUT.regions.XXXXXX; false after a message when it cannot.
  bool make(const std::string& output);
  const std::string& dir() const { return dir_; }
  std::string grouped() const { return dir_ + "/grouped.sam"; }
  // Removes the folder and what it holds (again: nothing).
  void remove();

 private:
  std::string dir_;
};
