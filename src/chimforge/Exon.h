// Exon: one accepted line of the gene annotation (GTF layout).
//
// Positions are taken from the line unchanged: `start` and `end` are the
// 1-based first and last base of the exon (a closed interval). `line` is the
// whole input line without its line feed (a carriage return before the line
// feed stays in it). `source_feature`, `score` and `frame_attributes` keep
// the text columns needed to write the exon back as an annotation line.
//
// Native layout: `chrom` is "chr" followed by column 1. The attribute
// values are read by position: gene_id, transcript_id, exon_number,
// gene_name, transcript_name, each written as "VALUE"; and unquoted by
// dropping the first character and the last two.
//
// Ensembl (release 75 on) and GENCODE layout, a line whose column 2 is not
// one of the six gene types and whose column 9 names a gene_biotype or
// gene_type: `chrom` is "chr" followed by column 1 without its own leading
// "chr"; the attributes are found by key, quoted or not (a missing gene_name
// is the gene_id, a missing transcript_name the transcript_id, a missing
// exon_number 0); `frame_attributes` is column 8, a TAB and column 9 as
// written, without trailing white space.
//
// The text fields are views: of a record read from the annotation or made
// from a line, into `text`, which holds the bytes of its line and fields
// and which the records of one block of the annotation share. A record
// filled by hand shows what its filler keeps in place, until keep_text
// gives it text of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Exon {
 public:
  std::string_view chrom;             // "chr" + column 1
  uint64_t start = 0;            // column 4
  uint64_t end = 0;              // column 5
  char strand = 0;               // first character of column 7
  std::string_view gene_id;           // first attribute value, unquoted
  std::string_view transcript_id;     // second attribute value, unquoted
  int64_t exon_number = 0;            // third attribute value, unquoted, base 10, 32-bit, widened
  std::string_view gene_name;         // fourth attribute value, unquoted
  std::string_view transcript_name;   // fifth attribute value, unquoted
  std::string_view line;              // the whole line as read
  std::string_view source_feature;    // column 2, TAB, column 3
  std::string_view score;             // column 6
  std::string_view frame_attributes;  // column 8, TAB, the ten attribute words joined by blanks
  std::shared_ptr<const char[]> text;  // the bytes the views show

  Exon() = default;
  // Fills every field from one annotation line; fields the line does not
  // give keep their defaults. The filters of read_annotation are not applied.
  explicit Exon(std::string_view text);

  // The same as the constructor, on an existing record (every field is
  // reset first). Returns false when a native line does not give all
  // eighteen tokens (start and end as numbers), or an Ensembl or GENCODE
  // line has no number for start or end or no gene_id or transcript_id;
  // `why`, when given, then says what was missing.
  [[nodiscard]] bool parse(std::string_view text, std::string* why = nullptr);
};

// Gives the records [first, first + n) one block of text that they share
// and hold in `text`: the line of each, and every field that does not lie
// inside it, are copied there, and the fields show the copies. A field
// that consecutive records show from the same bytes is copied once, and a
// field of the same text as the record before's shows that record's bytes.
void keep_text(Exon* first, size_t n);
