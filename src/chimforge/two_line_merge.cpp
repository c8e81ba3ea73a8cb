#include "two_line_merge.h"

#include <algorithm>

#include <htslib/sam.h>

#include "alignment_convert.h"
#include "chimeric_merge.h"

bool MergeStdFusion(std::vector<SamRec>::iterator r, std::vector<SamRec>::const_iterator s) {
  // Each half's bases cut by its own query interval; halves whose CIGAR or
  // SEQ cannot be read that way are joined by their matched lengths.
  if (join_pieces(*r, *s, PieceFrame::tagged, NmFallback::first_piece)) return true;
  SamRec& R = *r;
  const SamRec& S = *s;
  R.cigar_core2 = S.cigar_core;
  R.cigar2 = S.cigar;
  R.chrom_name2 = S.chrom_name;
  R.start2 = S.start;
  R.end2 = S.end;
  R.mapped_len1 = R.mapped_len;
  R.mapped_len2 = S.mapped_len;
  R.flag2 = S.flag;
  R.mapped_len = R.mapped_len + S.mapped_len;
  R.intron_len = R.intron_len + S.intron_len;
  R.jump_code2 = S.jump_code;
  R.is_fusion = true;
  R.min_match_len = std::min(R.min_match_len, S.min_match_len);
  R.max_match_len = std::max(R.max_match_len, S.max_match_len);
  order_fusion_ends(R);
  return true;
}

namespace {

void say_lone_half(const SamRec& rec) {
  say_line("new format fusion alignment not together:");
  say_line(rec.tostring(0, 0));
}

void list_mate(std::vector<SamRec>& records, std::vector<SamRec*>& listed) {
  // A supplementary piece is joined with its primary, or reported when it
  // has none; only reads that hold one are looked at.
  const SamRec* left_out = nullptr;
  for (const SamRec& rec : records)
    if (rec.sam_flag & BAM_FSUPPLEMENTARY) {
      bool lone = false;
      left_out = join_supplementary(records, lone);
      if (lone) say_lone_half(*left_out);
      break;
    }
  for (size_t i = 0; i < records.size();) {
    SamRec& rec = records[i];
    if (&rec == left_out) {
      ++i;
    } else if (!rec.has_fusion_tag) {
      listed.push_back(&rec);
      ++i;
    } else if (i + 1 < records.size() && records[i + 1].has_fusion_tag) {
      MergeStdFusion(records.begin() + static_cast<std::ptrdiff_t>(i),
                     records.cbegin() + static_cast<std::ptrdiff_t>(i + 1));
      listed.push_back(&rec);
      i += 2;
    } else {
      say_lone_half(rec);
      ++i;
    }
  }
}

}  // namespace

void fusiostd2oneline(RecordLists& aligns, ListedAlignments& listed) {
  list_mate(aligns.first, listed.first);
  list_mate(aligns.second, listed.second);
}

