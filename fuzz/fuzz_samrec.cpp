// Fuzz target: parsing one SAM line into a SamRec, writing it back and
// exchanging the ends of a fusion record.
//
// Input: one byte that gives max_deletion_len (as a signed byte), then the
// line. Checked:
//   - parse_line on a record that held another line gives the same record as
//     the parsing constructor (nothing of the earlier line survives);
//   - end and end2 follow from the jump codes; the ends of a fusion record
//     are in order;
//   - a line cut at its TABs gives the record the scanner gives for it;
//   - the written line holds neither a NUL nor a line feed;
//   - a line the glance calls quiet parses without printing, as the plain
//     record the glance describes, ending no earlier than the base before
//     its start.
// (A written line need not parse back to the same record: an empty field
// shifts the columns after it, and a plain line whose third column is a
// strand reads back as a fusion line.)
// A fusion record is then swapped: its ends must trade places, and the
// result is written once more. Where the record has Set, Set on a used and on
// a new record must agree on every field it clears.
#include <string>
#include <type_traits>
#include <utility>

#include "fuzz_support.h"
#include "io/diag.h"

namespace fuzz_samrec_impl {

// A record with every field away from its default, for reuse by parse_line.
SamRec& dirty_record() {
  static SamRec r = [] {
    SamRec d;
    d.parse_line(
        "r1/1\tchr2\t-\t100\t5S10M2I3D4N20M\tchr1\t-\t50\t7M3N8M\tACGTACGTAC\tIIIIIIIII~x\tNM:i:3\tZF:Z:FUS",
        5);
    d.tag_base_name = "r1/";
    d.mate_id = 1;
    d.flank_strings = {"GTAG", "CTAC"};
    d.xs_strand = '-';
    d.flank_tag = "XF:Z:GTAG,";
    d.mismatch_list = {{3, 'A'}};
    d.md_string = "3A6";
    return d;
  }();
  return r;
}

// Whether the record offers Set(line, max_deletion_len).
template <class R, class = void>
struct has_set : std::false_type {};
template <class R>
struct has_set<R, std::void_t<decltype(std::declval<R&>().Set(std::declval<const std::string&>(), 0))>>
    : std::true_type {};

// The fields that Set clears before it parses (the others keep their values
// from the record's earlier line, if the new line does not give them).
template <class R>
std::string cleared_fields(const R& r) {
  std::string s;
  fuzz_support::add_str(s, "jump_code", test_support::jump_text(r.jump_code));
  fuzz_support::add_str(s, "jump_code2", test_support::jump_text(r.jump_code2));
  fuzz_support::add_num(s, "flank_strings", r.flank_strings.size());
  fuzz_support::add_num(s, "mismatch_list", r.mismatch_list.size());
  fuzz_support::add_str(s, "flank_tag", r.flank_tag);
  fuzz_support::add_str(s, "chrom_name", r.chrom_name);
  fuzz_support::add_str(s, "chrom_name2", r.chrom_name2);
  fuzz_support::add_str(s, "cigar", r.cigar);
  fuzz_support::add_str(s, "cigar2", r.cigar2);
  fuzz_support::add_str(s, "cigar_core", r.cigar_core);
  fuzz_support::add_str(s, "cigar_core2", r.cigar_core2);
  fuzz_support::add_str(s, "mate_chrom_name", r.mate_chrom_name);
  fuzz_support::add_str(s, "mate_chrom_name2", r.mate_chrom_name2);
  fuzz_support::add_num(s, "xs_strand", static_cast<unsigned char>(r.xs_strand));
  fuzz_support::add_num(s, "start", r.start);
  fuzz_support::add_num(s, "start2", r.start2);
  fuzz_support::add_num(s, "end", r.end);
  fuzz_support::add_num(s, "end2", r.end2);
  fuzz_support::add_num(s, "flag", r.flag);
  fuzz_support::add_num(s, "flag2", r.flag2);
  fuzz_support::add_num(s, "mapped_len", r.mapped_len);
  fuzz_support::add_num(s, "intron_len", r.intron_len);
  fuzz_support::add_num(s, "mate_start", r.mate_start);
  fuzz_support::add_num(s, "mate_start2", r.mate_start2);
  fuzz_support::add_num(s, "min_match_len", r.min_match_len);
  fuzz_support::add_num(s, "max_match_len", r.max_match_len);
  fuzz_support::add_num(s, "is_unmapped", r.is_unmapped);
  fuzz_support::add_num(s, "is_fusion", r.is_fusion);
  fuzz_support::add_num(s, "has_fusion_tag", r.has_fusion_tag);
  fuzz_support::add_num(s, "ends_swapped", r.ends_swapped);
  return s;
}

// Set on a record that held another line and on a new record: the fields it
// clears must come out the same, and the ends must follow from the jump codes.
// Runs only where the record has Set.
template <class R>
void check_set(const std::string& line, int max_deletion_len) {
  if constexpr (has_set<R>::value) {
    R used = dirty_record();
    used.Set(line, max_deletion_len);
    R fresh;
    fresh.Set(line, max_deletion_len);
    FUZZ_CHECK_MSG(cleared_fields(used) == cleared_fields(fresh),
                   "Set on a used record:\n" + cleared_fields(used) + "Set on a new record:\n" + cleared_fields(fresh));
    FUZZ_CHECK(fresh.end == fuzz_support::last_position(fresh.jump_code, fresh.start));
    if (fresh.is_fusion) FUZZ_CHECK(fresh.end2 == fuzz_support::last_position(fresh.jump_code2, fresh.start2));
    const std::string written = fresh.tostring(1, 1);
    FUZZ_CHECK(written.find('\0') == std::string::npos);
  }
}

}  // namespace fuzz_samrec_impl

FUZZ_TARGET(samrec) {
  using namespace fuzz_samrec_impl;
  if (size == 0) return 0;
  const int max_deletion_len = static_cast<signed char>(data[0]);
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

  const SamRec fresh(line, max_deletion_len);
  SamRec reused = dirty_record();
  reused.parse_line(line, max_deletion_len);
  FUZZ_CHECK_MSG(test_support::describe(fresh) == test_support::describe(reused),
                 test_support::side_by_side("constructor vs parse_line on a used record", fresh, reused));

  // A plain line of single-TAB columns is cut at its TABs directly; a blank
  // after the first TAB sends the same line through the scanner, which reads
  // it as the same separator. Both must give the same record.
  const size_t tab = line.find('\t');
  if (tab != std::string::npos && tab < line.find('\0')) {
    const std::string blank = line.substr(0, tab + 1) + " " + line.substr(tab + 1);
    const SamRec scanned(blank, max_deletion_len);
    FUZZ_CHECK_MSG(test_support::describe(fresh) == test_support::describe(scanned),
                   test_support::side_by_side("cut at the TABs vs read by the scanner", fresh, scanned));
  }

  FUZZ_CHECK(fresh.end == fuzz_support::last_position(fresh.jump_code, fresh.start));
  if (fresh.is_fusion) {
    FUZZ_CHECK(fresh.end2 == fuzz_support::last_position(fresh.jump_code2, fresh.start2));
    FUZZ_CHECK(fresh.chrom_name < fresh.chrom_name2 ||
               (fresh.chrom_name == fresh.chrom_name2 && fresh.start <= fresh.start2));
  }

  const std::string written = fresh.tostring(1, 1);
  FUZZ_CHECK(written.find('\0') == std::string::npos);
  FUZZ_CHECK(written.find('\n') == std::string::npos);

  if (fresh.is_fusion) {
    SamRec swapped = fresh;
    swapped.Swap();
    FUZZ_CHECK(swapped.chrom_name == fresh.chrom_name2 && swapped.chrom_name2 == fresh.chrom_name);
    FUZZ_CHECK(swapped.start == fresh.start2 && swapped.end == fresh.end2);
    FUZZ_CHECK(swapped.start2 == fresh.start && swapped.end2 == fresh.end);
    FUZZ_CHECK(swapped.jump_code == fresh.jump_code2 && swapped.jump_code2 == fresh.jump_code);
    const std::string s = swapped.tostring(1, 1);
    FUZZ_CHECK(s.find('\0') == std::string::npos);
  }

  SamRec::Glance g;
  if (SamRec::quiet_plain_line(line, g)) {
    textio::Diagnostics printed;
    textio::capture_diagnostics(&printed);
    const SamRec quiet(line, max_deletion_len);
    textio::capture_diagnostics(nullptr);
    FUZZ_CHECK_MSG(printed.empty(), std::string("a quiet line printed while parsed"));
    FUZZ_CHECK(!quiet.is_fusion && !quiet.has_fusion_tag && (quiet.sam_flag & 0x800) == 0);
    FUZZ_CHECK(g.name == quiet.tag_name && g.chrom == quiet.chrom_name && g.start == quiet.start);
    FUZZ_CHECK(g.sam_flag == quiet.sam_flag && g.is_unmapped == quiet.is_unmapped);
    FUZZ_CHECK(quiet.end + 1 >= quiet.start);
    std::string_view chrom;
    uint64_t start = 0;
    FUZZ_CHECK(SamRec::line_position(line, chrom, start) && chrom == g.chrom && start == g.start);
  }

  check_set<SamRec>(line, max_deletion_len);
  return 0;
}
