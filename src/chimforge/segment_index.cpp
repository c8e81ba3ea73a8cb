#include "segment_index.h"

#include <algorithm>

#include "fusion_position.h"

std::string_view chrom_key(std::string_view name) {
  if (name.size() > 3 && name.compare(0, 3, "chr") == 0) name.remove_prefix(3);
  return name == "M" ? std::string_view("MT") : name;
}

SegmentIndex::SegmentIndex(const SegmentMap& coord_map) {
  for (const auto& kv : coord_map) {
    if (kv.second.empty()) continue;
    const std::string key(chrom_key(kv.first));
    if (first_chrom_.empty()) first_chrom_ = kv.first;
    Chrom& c = chroms_[key];
    const bool merge = !c.entries.empty();  // another spelling of a chromosome already held
    for (const GeneGenomeLoc& seg : kv.second) {
      const Side partner = partner_side(seg);
      c.starts.push_back(seg.start);
      c.entries.push_back(Entry{seg.end, partner.gs, partner.ge, std::string(chrom_key(partner_chrom(seg))), &seg});
    }
    if (merge) {
      std::vector<size_t> order(c.entries.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&c](size_t a, size_t b) { return c.starts[a] < c.starts[b]; });
      Chrom sorted;
      for (size_t i : order) {
        sorted.starts.push_back(c.starts[i]);
        sorted.entries.push_back(c.entries[i]);
      }
      c = std::move(sorted);
    }
  }
}

bool SegmentIndex::knows_chrom(std::string_view name) const { return chroms_.count(chrom_key(name)) != 0; }

void SegmentIndex::find(const SamRec& samrec, uint64_t max_gene_len, std::vector<const GeneGenomeLoc*>& found) {
  if (samrec.is_unmapped) return;
  if (!last_ || samrec.chrom_name != last_name_) {
    const auto it = chroms_.find(chrom_key(samrec.chrom_name));
    if (it == chroms_.end()) return;
    last_name_ = samrec.chrom_name;
    last_ = &it->second;
  }
  const std::vector<uint64_t>& starts = last_->starts;
  const size_t n = starts.size();
  if (n == 0) return;
  // The first start not below start - max_gene_len, bisected without
  // branches on the comparisons.
  const uint64_t lowest = samrec.start > max_gene_len ? samrec.start - max_gene_len : 0;
  const uint64_t* base = starts.data();
  for (size_t len = n; len > 1;) {
    const size_t half = len / 2;
    base = base[half] < lowest ? base + half : base;
    len -= half;
  }
  for (size_t i = static_cast<size_t>(base - starts.data()) + (*base < lowest); i < n; ++i) {
    if (starts[i] > samrec.end) break;
    const Entry& e = last_->entries[i];
    if (samrec.end > e.end || starts[i] > samrec.start) continue;
    if (samrec.is_fusion && (e.partner_start > samrec.start2 || samrec.end2 > e.partner_end ||
                             chrom_key(samrec.chrom_name2) != e.partner_chrom))
      continue;
    found.push_back(e.seg);
  }
}
