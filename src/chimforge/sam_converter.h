// The conversion of the read pairs of one run of the SAM step: placing
// each pair's alignments on the fusion genes and writing the lines that
// stay, on whichever thread converts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <htslib/sam.h>

#include "GeneGenomeLoc.h"
#include "ReadNextTagAlignHandler.h"
#include "SamRec.h"
#include "alignment_convert.h"
#include "evidence.h"
#include "fusion_position.h"
#include "io/OutFile.h"
#include "point_window.h"
#include "segment_index.h"
#include "two_line_merge.h"

// What the step saw of the alignments' references: whether any mapped
// alignment was read, the reference of the first, and whether any lay on a
// chromosome of the fusion genes.
struct ReferenceTally {
  bool mapped = false;
  bool on_fusion_chrom = false;
  std::string example;
  // Adds what a later part of the input saw.
  void add(const ReferenceTally& later) {
    if (!mapped && later.mapped) {
      mapped = true;
      example = later.example;
    }
    on_fusion_chrom = on_fusion_chrom || later.on_fusion_chrom;
  }
};

// Converts and writes the alignments of one read pair at a time. The
// segment lists and the working copies are kept from read to read, and
// lines are formatted straight into the output buffer, so that converting
// allocates only while they grow.
//
// Each conversion works on a copy of its record, except the last one that
// the record takes part in: that one converts the record itself, which the
// reader parses afresh for the next pair anyway. Most records are placed
// once, so most are never copied.
//
// Out is textio::OutFile, or LineBuffer for a converter thread; both offer
// line_with().
template <class Out>
class Converter : public FarTest {
 public:
  Converter(const SegmentMap& coord_map, uint64_t max_gene_len, const char* sam_file, Out& out, ReadNaming naming,
            const EvidenceTable* evidence)
      : evidence(evidence),
        index_(coord_map),
        max_gene_len_(max_gene_len),
        sam_file_(sam_file),
        out_(out),
        second_is_last_(naming == ReadNaming::standard) {}

  // Writes only the records near a fusion point (CHIMFORGE_POINT_WINDOW).
  void set_point_window(const PointWindow* window) { window_ = window && window->width ? window : nullptr; }

  ReferenceTally tally;
  EvidenceCounter evidence;

  // A fragment begins (its records as read) and ends, for the evidence.
  void begin_fragment(const RecordLists& aligns) {
    if (!evidence.active()) return;
    bool excluded = false;
    std::string_view name;
    for (const std::vector<SamRec>* list : {&aligns.first, &aligns.second})
      for (const SamRec& rec : *list) {
        if (rec.sam_flag & (BAM_FQCFAIL | BAM_FDUP)) excluded = true;
        if (name.empty()) name = rec.tag_name;
      }
    evidence.begin(name, excluded);
  }
  void end_fragment() {
    if (evidence.active()) evidence.end();
  }

  // Notes the references of a read's records, until one lies on a
  // chromosome of the fusion genes.
  void note_references(const RecordLists& aligns) {
    if (tally.on_fusion_chrom) return;
    for (const std::vector<SamRec>* list : {&aligns.first, &aligns.second})
      for (const SamRec& rec : *list)
        if (note_reference(rec.is_unmapped, rec.chrom_name)) return;
  }

  // What a read passed over unparsed (its records lie far from every
  // segment) adds: its references and its fragment, in the order of the
  // records the reader would have given, mate 1's first.
  void passed_over(const std::vector<ReadNextTagAlignHandler<SamRec>::PassedLine>& lines) {
    bool noted = tally.on_fusion_chrom;
    bool excluded = false;
    std::string_view name;
    for (const bool first : {true, false})
      for (const auto& line : lines) {
        if (line.first_mate != first) continue;
        const SamRec::Glance& g = line.glance;
        if (!noted) noted = note_reference(g.is_unmapped, g.chrom);
        if (g.sam_flag & (BAM_FQCFAIL | BAM_FDUP)) excluded = true;
        if (name.empty()) name = g.name;
      }
    if (evidence.active()) {
      evidence.begin(name, excluded);
      evidence.end();
    }
  }

  bool far(std::string_view chrom, uint64_t start) override { return index_.far(chrom, start); }
  const SegmentIndex& index() const { return index_; }

  void alone(SamRec& rec) {
    search(rec, found1_);
    alone_found(rec, found1_, copy1_);
  }

  void pair(SamRec& first, SamRec& second) {
    search(first, found1_);
    search(second, found2_);
    if (!found1_.empty() && !found2_.empty()) {
      matched_.clear();
      for (const GeneGenomeLoc* a : found1_)
        for (const GeneGenomeLoc* b : found2_)
          if (a->fusion_gene == b->fusion_gene) matched_.emplace_back(a, b);
      const bool fusion1 = first.is_fusion, fusion2 = second.is_fusion;
      for (size_t i = 0; i < matched_.size(); ++i) {
        const bool last = i + 1 == matched_.size();
        const GeneGenomeLoc* s1 = matched_[i].first;
        const GeneGenomeLoc* s2 = matched_[i].second;
        if (evidence.active() || window_) {
          if (fusion1) jump1_ = fusion_jump(*s1, first);
          if (fusion2) jump2_ = fusion_jump(*s2, second);
        }
        SamRec& one = converted(s1, first, copy1_, last);
        SamRec& two = converted(s2, second, copy2_, last);
        set_mate_pair_distance(one, two, second_is_last_);
        write(s1, one, fusion1 ? &jump1_ : nullptr);
        write(s2, two, fusion2 ? &jump2_ : nullptr);
        if (evidence.active()) {
          evidence.record(*s1, one, fusion1 ? &jump1_ : nullptr);
          evidence.record(*s2, two, fusion2 ? &jump2_ : nullptr);
          evidence.pair(*s1, one, fusion1, *s2, two, fusion2);
        }
      }
    } else if (!found1_.empty()) {
      alone_found(first, found1_, copy1_);
    } else {
      alone_found(second, found2_, copy2_);
    }
  }

 private:
  void alone_found(SamRec& rec, const std::vector<const GeneGenomeLoc*>& found, SamRec& copy) {
    const bool fusion = rec.is_fusion;
    for (size_t i = 0; i < found.size(); ++i) {
      if ((evidence.active() || window_) && fusion) jump1_ = fusion_jump(*found[i], rec);
      const SamRec& done = converted(found[i], rec, copy, i + 1 == found.size());
      write(found[i], done, fusion ? &jump1_ : nullptr);
      if (evidence.active()) evidence.record(*found[i], done, fusion ? &jump1_ : nullptr);
    }
  }

  // `rec` placed on `seg`: converted in place when this is its last use,
  // else converted in `copy`.
  SamRec& converted(const GeneGenomeLoc* seg, SamRec& rec, SamRec& copy, bool last_use) {
    SamRec& target = last_use ? rec : (copy = rec);
    convert_alignment_coordinate(seg, target);
    return target;
  }

  // The segments that take `rec`, without those it would leave its part
  // in, and none for a fusion record whose halves do not fit its read.
  void search(const SamRec& rec, std::vector<const GeneGenomeLoc*>& found) {
    found.clear();
    stays_.clear();
    index_.find(rec, max_gene_len_, found, &stays_);
    if (found.empty()) return;
    if (!fusion_halves_fit(rec)) {
      const bool seq_short = rec.seq == "*" || std::max(rec.mapped_len1, rec.mapped_len2) > rec.seq.size();
      textio::message("%s: read %s: fusion halves of %llu and %llu bases do not fit its %s of %zu characters; "
                      "not written",
                      sam_file_, rec.tag_name.c_str(), static_cast<unsigned long long>(rec.mapped_len1),
                      static_cast<unsigned long long>(rec.mapped_len2), seq_short ? "sequence" : "quality string",
                      seq_short ? rec.seq.size() : rec.qual.size());
      found.clear();
      return;
    }
    size_t kept = 0;
    for (size_t k = 0; k < found.size(); ++k) {
      const GeneGenomeLoc* seg = found[k];
      if (stays_[k]) {
        found[kept++] = seg;
      } else if (rec.is_fusion) {
        textio::message("%s: read %s: fusion alignment %s:%llu-%llu, %s:%llu-%llu would lie outside its parts of "
                        "fusion gene %s; not written there",
                        sam_file_, rec.tag_name.c_str(), rec.chrom_name.c_str(),
                        static_cast<unsigned long long>(rec.start), static_cast<unsigned long long>(rec.end),
                        rec.chrom_name2.c_str(), static_cast<unsigned long long>(rec.start2),
                        static_cast<unsigned long long>(rec.end2), seg->fusion_gene->name.c_str());
      } else {
        textio::message("%s: read %s: alignment %s:%llu-%llu would lie outside the %s part of fusion gene %s; "
                        "not written there",
                        sam_file_, rec.tag_name.c_str(), rec.chrom_name.c_str(),
                        static_cast<unsigned long long>(rec.start), static_cast<unsigned long long>(rec.end),
                        seg->is_donor ? "donor" : "acceptor", seg->fusion_gene->name.c_str());
      }
    }
    found.resize(kept);
  }

  void write(const GeneGenomeLoc* seg, const SamRec& rec, const std::pair<uint64_t, uint64_t>* jump) {
    if (window_ && !window_->keeps(seg->fusion_gene, rec.start, rec.end, jump)) return;
    out_.line_with([&rec](std::string& buf) { rec.append_line(buf, 1, 1); });
  }

  // Notes one record's reference; true once one lies on a chromosome of the
  // fusion genes.
  bool note_reference(bool unmapped, std::string_view chrom) {
    if (unmapped) return false;
    if (!tally.mapped) {
      tally.mapped = true;
      tally.example.assign(chrom.data(), chrom.size());
    }
    if (index_.knows_chrom(chrom)) {
      tally.on_fusion_chrom = true;
      return true;
    }
    return false;
  }

  SegmentIndex index_;
  const uint64_t max_gene_len_;
  const char* sam_file_;
  Out& out_;
  std::vector<const GeneGenomeLoc*> found1_, found2_;
  std::vector<bool> stays_;  // of the search being filtered: stays_in_part per segment found
  std::vector<std::pair<const GeneGenomeLoc*, const GeneGenomeLoc*>> matched_;
  SamRec copy1_, copy2_;
  std::pair<uint64_t, uint64_t> jump1_, jump2_;  // the fusion jumps of the records being written
  const bool second_is_last_;  // mates share one name: the second mate says it is the last
  const PointWindow* window_ = nullptr;
};


// Lines formatted into a string, which the owner empties.
struct LineBuffer {
  std::string* buf = nullptr;
  template <class Fill>
  void line_with(Fill&& fill) {
    fill(*buf);
    buf->push_back('\n');
  }
};

// Converts the read pairs `reader` gives until it has none left. With
// `pass_over_far`, reads whose every record lies far from all segments are
// not parsed (ReadNextTagAlignHandler::pass_over_far); what is written and
// printed is the same either way.
template <class Out>
void convert_pairs(ReadNextTagAlignHandler<SamRec>& reader, Converter<Out>& convert, RecordLists& aligns,
                   ListedAlignments& listed, bool pass_over_far = true) {
  reader.pass_over_far(pass_over_far ? &convert : nullptr);
  uint64_t first_tag_num = 0;
  while (reader.ReadNextTagAlignPE(aligns, first_tag_num) != 0) {
    if (reader.passed_over()) {
      convert.passed_over(reader.passed_lines());
      continue;
    }
    convert.note_references(aligns);
    convert.begin_fragment(aligns);
    listed.first.clear();
    listed.second.clear();
    fusiostd2oneline(aligns, listed);
    const size_t l1 = listed.first.size(), l2 = listed.second.size();
    if (l1 == 1 && l2 == 1)
      convert.pair(*listed.first[0], *listed.second[0]);
    else if (l1 == 1 && l2 == 0)
      convert.alone(*listed.first[0]);
    else if (l2 == 1 && l1 == 0)
      convert.alone(*listed.second[0]);
    else if (l1 == 0 && l2 == 0)
      say_line("what");
    convert.end_fragment();
  }
}

