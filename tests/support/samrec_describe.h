// Every field of a SamRec as text, one "name=value" line per field in
// declaration order, for the unit tests and the fuzz targets: two records
// compare as texts, and a failure prints the fields that differ.
//
// Texts and characters are written with a backslash before a backslash and
// control and non-ASCII bytes as \xNN, so that a value holding a line feed
// or a NUL cannot pass for another field or hide in the printed message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SamRec.h"

namespace test_support {

inline std::string printable(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      s += "\\\\";
    } else if (u >= 0x20 && u < 0x7f) {
      s += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      s += buf;
    }
  }
  return s;
}

inline std::string jump_text(const SamRec::JumpCode& j) {
  std::string s;
  for (const auto& e : j) s += "(" + std::to_string(e.first) + "," + std::to_string(e.second) + ")";
  return s;
}

inline std::string mismatch_text(const std::vector<std::pair<uint64_t, char>>& m) {
  std::string s;
  for (const auto& e : m) s += "(" + std::to_string(e.first) + "," + printable(std::string(1, e.second)) + ")";
  return s;
}

inline std::string describe(const SamRec& r) {
  std::string s;
  auto str = [&s](const char* name, const std::string& v) { s += std::string(name) + "=[" + printable(v) + "]\n"; };
  auto chr = [&s](const char* name, char v) { s += std::string(name) + "=" + printable(std::string(1, v)) + "\n"; };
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
  s += std::string("mate_rec=") + (r.mate_rec ? "set" : "null") + "\n";
  flag("mate_on_doner_side", r.mate_on_doner_side);
  s += "jump_code=" + jump_text(r.jump_code) + "\n";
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
  chr("strand1", r.strand1);
  chr("strand2", r.strand2);
  num("start2", r.start2);
  num("end2", r.end2);
  str("cigar_core2", r.cigar_core2);
  str("cigar2", r.cigar2);
  s += "jump_code2=" + jump_text(r.jump_code2) + "\n";
  num("donor_start", r.donor_start);
  num("donor_end", r.donor_end);
  num("acceptor_start", r.acceptor_start);
  num("acceptor_end", r.acceptor_end);
  s += "mismatch_list=" + mismatch_text(r.mismatch_list) + "\n";
  str("md_string", r.md_string);
  num("mate_id", r.mate_id);
  std::string flanks;
  for (const auto& f : r.flank_strings) flanks += "[" + printable(f) + "]";
  s += "flank_strings=" + flanks + "\n";
  chr("xs_strand", r.xs_strand);
  str("flank_tag", r.flank_tag);
  num("sam_flag", r.sam_flag);
  str("sa_tag", r.sa_tag);
  return s;
}

// Two records under a heading, for a failure message.
inline std::string side_by_side(const std::string& what, const SamRec& a, const SamRec& b) {
  return what + "\n--- first\n" + describe(a) + "--- second\n" + describe(b);
}

}  // namespace test_support
