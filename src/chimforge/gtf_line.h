// The rules for one annotation line: the filters that decide what becomes
// of it, and the reading of an accepted line into an Exon, in the native
// layout or the Ensembl and GENCODE one (see Exon.h).
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "Exon.h"
#include "gtf_tokens.h"

namespace gtf {

// What becomes of one annotation line. `strange_biotype` is a modern line
// of another biotype (it goes to the same side file as `strange_type`);
// `other_feature` and `par_copy` are lines of a modern file that are not
// exons or that copy a chrX gene onto chrY: they go nowhere and are only
// counted. `refused` is a line that passes the filters but lacks a field.
enum class Fate { ignored, not_chromosome, strange_type, strange_biotype, refused, other_feature, par_copy, exon };

// The attributes of a modern line's column 9, found by key: `key value;`
// pairs in any order, each value quoted or not. The first pair of a key
// counts.
struct ModernAttributes {
  std::string_view gene_id, transcript_id, exon_number, gene_name, transcript_name, biotype;
  bool has_gene_id = false, has_transcript_id = false, has_exon_number = false, has_gene_name = false,
       has_transcript_name = false, has_biotype = false;
};

// A line of the Ensembl (since release 75) or GENCODE layout: column 9
// whole, and its attributes.
struct ModernLine {
  bool modern = false;
  std::string_view col9;
  ModernAttributes attrs;
};

// Field text that a line does not hold as written ("chr" before column 1,
// columns joined with other white space than the layout's), kept in place
// until the records that show it get text of their own (keep_text).
class FieldText {
 public:
  // "chr" followed by `col1`: the same view as the call before when that
  // was for the same column.
  std::string_view chrom(std::string_view col1);
  std::string_view add(std::string s);
  void clear();

 private:
  std::deque<std::string> parts_;  // a deque, so that no part moves
  bool has_chrom_ = false;
  std::string last_col1_;
  std::string_view last_chrom_;
};

// One annotation line, scanned once: filter() reads as many columns as the
// filters need, and fill() reads the rest of an accepted line from there.
// The text must stay in place while the scan is used.
class LineScan {
 public:
  explicit LineScan(std::string_view text) : text_(text), sc_(text) {}

  // The fate of the line as far as the filters decide it. A line whose
  // column 2 is not an accepted gene type is a modern one when its column
  // 9 names a gene_biotype or gene_type.
  Fate filter();

  // After filter() gave Fate::exon: fills every field of `e` but `line`
  // and `text` (`e` holds its defaults on entry) and returns Fate::exon, or
  // Fate::refused with `why` saying which field is missing and `e` part
  // filled. The fields show the line, or text kept in `built`.
  Fate fill(Exon& e, std::string& why, FieldText& built);

  // After filter(): the biotype a modern line names.
  std::string_view biotype() const { return m_.attrs.biotype; }

 private:
  std::string_view text_;
  Tokens sc_;
  std::string_view tok_[18];
  ModernLine m_;
};

// Fills every field of `e` but `line` and `text` from `text` without
// applying the filters (`e` holds its defaults on entry), as fill() does:
// as a modern line when column 2 is not an accepted gene type and column 9
// names a biotype, as a native line otherwise. False when a field is
// missing; `why`, when given, then says which.
bool fill_unfiltered(std::string_view text, Exon& e, std::string* why, FieldText& built);

// Column 1 and column 2 of a line (empty when the line has none).
std::string_view first_column(std::string_view line);
std::string_view second_column(std::string_view line);

}  // namespace gtf
