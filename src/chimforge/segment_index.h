// Finding the segments of coord_map that take a genome alignment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "GeneGenomeLoc.h"
#include "SamRec.h"
#include "fusion_position.h"

using SegmentMap = std::map<std::string, std::vector<GeneGenomeLoc>>;

// The name under which an alignment's reference and a segment's chromosome
// are compared: without a leading "chr", and "M" read as "MT", so that
// alignments against Ensembl-named references ("1", "MT") meet fusion genes
// on "chr1" and "chrMT" (and UCSC's "chrM" meets "chrMT").
std::string_view chrom_key(std::string_view name);

// coord_map arranged for searching many records: per chromosome, the
// segment bounds in one contiguous array for the bisection and the scan,
// beside the sides and bounds the acceptance and part tests read, so that a
// segment's fusion gene is reached only when the record is converted. A
// map of the chromosome's 64 kb bins that some segment covers turns away
// records far from every segment, and a table of the first segment starting
// in each bin takes the place of the bisection. Keeps pointers into
// coord_map, which must outlive it and not change.
class SegmentIndex {
 public:
  explicit SegmentIndex(const SegmentMap& coord_map);
  // Appends to `found` every segment that takes `samrec`, in the order of
  // their starts (list order among equal starts). Nothing for an unmapped
  // record or a chromosome without segments. The segments searched are
  // those of samrec.chrom_name (of every chromosome of coord_map with that
  // chrom_key) whose start is at least samrec.start - max_gene_len (0 when
  // start <= max_gene_len; a bisection finds the first) up to the first one
  // that starts after samrec.end. A segment takes a plain alignment when it
  // contains [start, end]; a fusion alignment when it contains its first
  // half and the partner side (same chrom_key as chrom_name2) contains
  // [start2, end2]. Strands play no part. The pointers point into coord_map.
  // With `stays`, it receives one entry per segment found (in the same
  // order): stays_in_part of the record on that segment.
  void find(const SamRec& samrec, uint64_t max_gene_len, std::vector<const GeneGenomeLoc*>& found,
            std::vector<bool>* stays = nullptr);
  // Whether no segment can take a record of reference `name` (by chrom_key)
  // that starts at `start` and ends no earlier than the base before it: the
  // chromosome has no segment, or its covered map leaves the bins of both
  // bases empty.
  bool far(std::string_view name, uint64_t start);
  // Whether any segment lies on the chromosome `name` (by chrom_key).
  bool knows_chrom(std::string_view name) const;
  // The first chromosome of coord_map that holds a segment ("" when none).
  const std::string& first_chrom() const { return first_chrom_; }

  // The bins of the covered map: 2^kBinBits bases each.
  static constexpr unsigned kBinBits = 16;
  // A chromosome whose segments reach beyond this many bins has no maps.
  static constexpr uint64_t kMaxBins = uint64_t{1} << 16;

 private:
  struct Bounds {
    uint64_t start, end;
  };
  struct Entry {
    Side own, partner;
    std::string partner_chrom;  // its chrom_key, a copy: short names are held in the entry itself
    const GeneGenomeLoc* seg;
  };
  struct Chrom {
    std::vector<Bounds> bounds;  // by start
    std::vector<Entry> entries;  // beside bounds
    // Bit b set: some segment covers a base of bin b. Empty: no map (every
    // record is searched).
    std::vector<uint64_t> covered;
    // Entry b: the first segment that starts at or after bin b, for every
    // bin up to the last start's. Empty: none (the first is bisected).
    std::vector<uint32_t> first_at_bin;
    // Whether the covered map sets the bin of `pos`.
    bool covers(uint64_t pos) const;
  };
  // The chromosome `name` stands for (by chrom_key), or null when no segment
  // lies on it; the last one asked for is kept, as mates mostly share theirs.
  const Chrom* chrom_of(std::string_view name);
  std::map<std::string, Chrom, std::less<>> chroms_;
  std::string first_chrom_;
  // What chrom_of() gave last, and for which name.
  std::string cached_name_;
  const Chrom* cached_ = nullptr;
  bool cached_set_ = false;
};
