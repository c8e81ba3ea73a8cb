// Fuzz target: the Fusion and Exon constructors on one line.
//
// Input: one byte (even: fusion junction line; odd: annotation line), then
// the line. Checked: parse() on a record that held another line gives the
// same record as the constructor, and the whole line is kept as read.
#include <cstdlib>
#include <string>

#include "Exon.h"
#include "fusion_reader.h"
#include "fuzz_support.h"

namespace fuzz_records_impl {

std::string names(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& n : s) out += "[" + n + "]";
  return out;
}

std::string describe(const Fusion& f) {
  std::string s;
  fuzz_support::add_str(s, "donor_chrom", f.donor_chrom);
  fuzz_support::add_str(s, "acceptor_chrom", f.acceptor_chrom);
  fuzz_support::add_num(s, "donor_pos", f.donor_pos);
  fuzz_support::add_num(s, "acceptor_pos", f.acceptor_pos);
  fuzz_support::add_num(s, "donor_strand", static_cast<unsigned char>(f.donor_strand));
  fuzz_support::add_num(s, "acceptor_strand", static_cast<unsigned char>(f.acceptor_strand));
  fuzz_support::add_str(s, "donor_genes", names(f.donor_genes));
  fuzz_support::add_str(s, "acceptor_genes", names(f.acceptor_genes));
  fuzz_support::add_str(s, "line", f.line);
  return s;
}

std::string describe(const Exon& e) {
  std::string s;
  fuzz_support::add_str(s, "chrom", e.chrom);
  fuzz_support::add_num(s, "start", e.start);
  fuzz_support::add_num(s, "end", e.end);
  fuzz_support::add_num(s, "strand", static_cast<unsigned char>(e.strand));
  fuzz_support::add_str(s, "gene_id", e.gene_id);
  fuzz_support::add_str(s, "transcript_id", e.transcript_id);
  fuzz_support::add_num(s, "exon_number", static_cast<unsigned long long>(e.exon_number));
  fuzz_support::add_str(s, "gene_name", e.gene_name);
  fuzz_support::add_str(s, "transcript_name", e.transcript_name);
  fuzz_support::add_str(s, "line", e.line);
  fuzz_support::add_str(s, "source_feature", e.source_feature);
  fuzz_support::add_str(s, "score", e.score);
  fuzz_support::add_str(s, "frame_attributes", e.frame_attributes);
  return s;
}

CallerColumns caller_columns(const char* header) {
  CallerColumns cols;
  std::string why;
  if (!parse_caller_header(header, cols, why)) abort();
  return cols;
}

}  // namespace fuzz_records_impl

FUZZ_TARGET(records) {
  using namespace fuzz_records_impl;
  if (size == 0) return 0;
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const Fusion fresh(line);
    FUZZ_CHECK(fresh.line == line);
    static Fusion reused(
        "chr1-chr7\t1000\t2000\t+-\tGENEA,GENEB\tGENEC\textra columns here\tand\tmore\t1\t2\t3");
    (void)reused.parse(line);
    FUZZ_CHECK_MSG(describe(fresh) == describe(reused), "constructor:\n" + describe(fresh) + "parse:\n" + describe(reused));
    // The same line as a row of each caller's list: refused with a reason,
    // or a candidate with two strands and chromosome names with "chr".
    static const CallerColumns callers[2] = {
        caller_columns("#gene1\tgene2\tstrand1(gene/fusion)\tstrand2(gene/fusion)\tbreakpoint1\tbreakpoint2\tsite1\tsite2"),
        caller_columns("#FusionName\tLeftGene\tLeftBreakpoint\tRightGene\tRightBreakpoint")};
    for (const CallerColumns& cols : callers) {
      Fusion f;
      std::string why;
      if (!parse_caller_row(line, cols, 1, f, why)) {
        FUZZ_CHECK(!why.empty());
        continue;
      }
      FUZZ_CHECK(f.line == line);
      FUZZ_CHECK((f.donor_strand == '+' || f.donor_strand == '-') && (f.acceptor_strand == '+' || f.acceptor_strand == '-'));
      FUZZ_CHECK(f.donor_chrom.compare(0, 3, "chr") == 0 && f.acceptor_chrom.compare(0, 3, "chr") == 0);
      FUZZ_CHECK(!f.donor_genes.empty() && !f.acceptor_genes.empty());
    }
  } else {
    const Exon fresh(line);
    FUZZ_CHECK(fresh.line == line);
    static Exon reused(
        "1\tsrc\texon\t11\t20\t.\t+\t.\tgene_id \"G1\"; transcript_id \"T1\"; exon_number \"1\"; gene_name \"A\"; "
        "transcript_name \"A-1\";");
    (void)reused.parse(line);
    FUZZ_CHECK_MSG(describe(fresh) == describe(reused), "constructor:\n" + describe(fresh) + "parse:\n" + describe(reused));
  }
  return 0;
}
