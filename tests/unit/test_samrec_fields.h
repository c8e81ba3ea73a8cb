// Test helpers for SamRec: every field as text (so that two records compare
// field by field with a readable difference), and standard output capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SamRec.h"

namespace samrec_test {

inline std::string chr_text(char c) {
  if (c >= 0x21 && c < 0x7f) return std::string(1, c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
  return buf;
}

inline std::string jump_text(const SamRec::JumpCode& j) {
  std::string s;
  for (const auto& e : j) s += "(" + std::to_string(e.first) + "," + std::to_string(e.second) + ")";
  return s;
}

inline std::string mismatch_text(const std::vector<std::pair<uint64_t, char>>& m) {
  std::string s;
  for (const auto& e : m) s += "(" + std::to_string(e.first) + "," + chr_text(e.second) + ")";
  return s;
}

// One line per field, in declaration order.
inline std::string describe(const SamRec& r) {
  std::string s;
  auto str = [&s](const char* name, const std::string& v) { s += std::string(name) + "=" + v + "\n"; };
  auto num = [&s](const char* name, auto v) { s += std::string(name) + "=" + std::to_string(v) + "\n"; };
  auto flag = [&s](const char* name, bool v) { s += std::string(name) + "=" + (v ? "true" : "false") + "\n"; };
  str("tag_name", r.tag_name);
  str("tag_base_name", r.tag_base_name);
  num("flag", r.flag);
  str("chrom_name", r.chrom_name);
  num("start", r.start);
  num("end", r.end);
  num("mapq", r.mapq);
  str("cigar_core", r.cigar_core);
  str("cigar", r.cigar);
  str("seq", r.seq);
  num("nm", r.nm);
  str("mate_rec", r.mate_rec ? "set" : "null");
  flag("mate_on_doner_side", r.mate_on_doner_side);
  str("jump_code", jump_text(r.jump_code));
  str("qual", r.qual);
  flag("is_unspliced", r.is_unspliced);
  flag("has_intron", r.has_intron);
  flag("has_insertion", r.has_insertion);
  flag("has_deletion", r.has_deletion);
  flag("is_unmapped", r.is_unmapped);
  flag("is_soft_clipped", r.is_soft_clipped);
  str("mate_chrom_name", r.mate_chrom_name);
  num("mate_start", r.mate_start);
  num("insert_size", r.insert_size);
  str("mate_chrom_name2", r.mate_chrom_name2);
  num("mate_start2", r.mate_start2);
  num("insert_size2", r.insert_size2);
  num("intron_len", r.intron_len);
  num("mapped_len", r.mapped_len);
  num("mapped_len1", r.mapped_len1);
  num("mapped_len2", r.mapped_len2);
  num("min_match_len", r.min_match_len);
  num("max_match_len", r.max_match_len);
  flag("is_fusion", r.is_fusion);
  flag("has_fusion_tag", r.has_fusion_tag);
  flag("ends_swapped", r.ends_swapped);
  str("chrom_name2", r.chrom_name2);
  num("flag2", r.flag2);
  str("strand1", chr_text(r.strand1));
  str("strand2", chr_text(r.strand2));
  num("start2", r.start2);
  num("end2", r.end2);
  str("cigar_core2", r.cigar_core2);
  str("cigar2", r.cigar2);
  str("jump_code2", jump_text(r.jump_code2));
  num("donor_start", r.donor_start);
  num("donor_end", r.donor_end);
  num("acceptor_start", r.acceptor_start);
  num("acceptor_end", r.acceptor_end);
  str("mismatch_list", mismatch_text(r.mismatch_list));
  str("md_string", r.md_string);
  num("mate_id", r.mate_id);
  std::string flanks;
  for (const auto& f : r.flank_strings) flanks += "[" + f + "]";
  str("flank_strings", flanks);
  str("xs_strand", chr_text(r.xs_strand));
  str("flank_tag", r.flank_tag);
  return s;
}

// Parses `line` and returns what the parse wrote to standard output.
inline std::string parse_capturing(SamRec& rec, const std::string& line, int max_deletion_len = 5) {
  testing::internal::CaptureStdout();
  rec = SamRec(line, max_deletion_len);
  return testing::internal::GetCapturedStdout();
}

}  // namespace samrec_test
