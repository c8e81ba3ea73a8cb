#include "segment_index.h"

#include <algorithm>

std::string_view chrom_key(std::string_view name) {
  if (name.size() > 3 && name.compare(0, 3, "chr") == 0) name.remove_prefix(3);
  return name == "M" ? std::string_view("MT") : name;
}

namespace {

// Sets the bits of the bins [start, end] touches, or empties the map when
// they reach beyond its largest size.
void cover(std::vector<uint64_t>& covered, bool& too_far, uint64_t start, uint64_t end) {
  if (too_far) return;
  const uint64_t first = start >> SegmentIndex::kBinBits, last = end >> SegmentIndex::kBinBits;
  if (last >= SegmentIndex::kMaxBins) {
    too_far = true;
    covered.clear();
    return;
  }
  if (covered.size() <= last / 64) covered.resize(last / 64 + 1, 0);
  for (uint64_t b = first; b <= last; ++b) covered[b / 64] |= uint64_t{1} << (b % 64);
}

}  // namespace

SegmentIndex::SegmentIndex(const SegmentMap& coord_map) {
  std::map<std::string, bool> too_far;
  for (const auto& kv : coord_map) {
    if (kv.second.empty()) continue;
    const std::string key(chrom_key(kv.first));
    if (first_chrom_.empty()) first_chrom_ = kv.first;
    Chrom& c = chroms_[key];
    bool& far = too_far[key];
    const bool merge = !c.entries.empty();  // another spelling of a chromosome already held
    for (const GeneGenomeLoc& seg : kv.second) {
      c.bounds.push_back(Bounds{seg.start, seg.end});
      c.entries.push_back(Entry{own_side(seg), partner_side(seg), std::string(chrom_key(partner_chrom(seg))), &seg});
      // An empty span (end before start) takes no record.
      if (seg.start <= seg.end) cover(c.covered, far, seg.start, seg.end);
    }
    if (merge) {
      std::vector<size_t> order(c.entries.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&c](size_t a, size_t b) { return c.bounds[a].start < c.bounds[b].start; });
      std::vector<Bounds> bounds;
      std::vector<Entry> entries;
      for (size_t i : order) {
        bounds.push_back(c.bounds[i]);
        entries.push_back(c.entries[i]);
      }
      c.bounds = std::move(bounds);
      c.entries = std::move(entries);
    }
  }
  // A chromosome whose segments are all empty spans keeps an empty map,
  // which reads as "no map": it is searched as every other.
  for (auto& kv : chroms_) {
    Chrom& c = kv.second;
    if (c.bounds.empty() || c.bounds.size() > UINT32_MAX) continue;
    const uint64_t last_bin = c.bounds.back().start >> kBinBits;
    if (last_bin >= kMaxBins) continue;
    c.first_at_bin.resize(last_bin + 1);
    size_t i = 0;
    for (uint64_t b = 0; b <= last_bin; ++b) {
      while (i < c.bounds.size() && (c.bounds[i].start >> kBinBits) < b) ++i;
      c.first_at_bin[b] = static_cast<uint32_t>(i);
    }
  }
}

const SegmentIndex::Chrom* SegmentIndex::chrom_of(std::string_view name) {
  if (!cached_set_ || name != cached_name_) {
    const auto it = chroms_.find(chrom_key(name));
    cached_name_.assign(name.data(), name.size());
    cached_ = it == chroms_.end() ? nullptr : &it->second;
    cached_set_ = true;
  }
  return cached_;
}

bool SegmentIndex::Chrom::covers(uint64_t pos) const {
  const uint64_t bin = pos >> kBinBits;
  return bin / 64 < covered.size() && (covered[bin / 64] >> (bin % 64) & 1) != 0;
}

bool SegmentIndex::far(std::string_view name, uint64_t start) {
  const Chrom* c = chrom_of(name);
  if (!c) return true;
  if (c->covered.empty()) return false;
  // find() looks at the bin of min(start, end), which is start's or, for a
  // record that maps no base, the one before it (end == start - 1); a start
  // of 0 is left to the search.
  if (start == 0) return false;
  return !c->covers(start) && !c->covers(start - 1);
}

bool SegmentIndex::knows_chrom(std::string_view name) const { return chroms_.count(chrom_key(name)) != 0; }

void SegmentIndex::find(const SamRec& samrec, uint64_t max_gene_len, std::vector<const GeneGenomeLoc*>& found,
                        std::vector<bool>* stays) {
  if (samrec.is_unmapped) return;
  const Chrom* chrom = chrom_of(samrec.chrom_name);
  if (!chrom) return;
  const Chrom& c = *chrom;
  // A segment that takes the record starts at or before both its start and
  // its end (which lies before the start when the CIGAR maps no base) and
  // ends at or after its end, so it covers the smaller of the two.
  if (!c.covered.empty() && !c.covers(std::min(samrec.start, samrec.end))) return;
  const size_t n = c.bounds.size();
  if (n == 0) return;
  // The first start not below start - max_gene_len: from the table of
  // bins, or else bisected without branches on the comparisons.
  const uint64_t lowest = samrec.start > max_gene_len ? samrec.start - max_gene_len : 0;
  size_t first;
  if (!c.first_at_bin.empty()) {
    // From the first segment of lowest's bin on to the first not below it;
    // beyond the last start's bin, every segment starts below it.
    const uint64_t bin = lowest >> kBinBits;
    first = bin < c.first_at_bin.size() ? c.first_at_bin[bin] : n;
    while (first < n && c.bounds[first].start < lowest) ++first;
  } else {
    const Bounds* base = c.bounds.data();
    for (size_t len = n; len > 1;) {
      const size_t half = len / 2;
      base = base[half].start < lowest ? base + half : base;
      len -= half;
    }
    first = static_cast<size_t>(base - c.bounds.data()) + (base->start < lowest);
  }
  for (size_t i = first; i < n; ++i) {
    const Bounds& b = c.bounds[i];
    if (b.start > samrec.end) break;
    if (samrec.end > b.end || b.start > samrec.start) continue;
    const Entry& e = c.entries[i];
    if (samrec.is_fusion && (e.partner.gs > samrec.start2 || samrec.end2 > e.partner.ge ||
                             chrom_key(samrec.chrom_name2) != e.partner_chrom))
      continue;
    found.push_back(e.seg);
    if (stays) stays->push_back(stays_in_part(e.own, e.partner, samrec));
  }
}
