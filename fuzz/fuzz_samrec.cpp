// Fuzz target: parsing one SAM line into a SamRec, writing it back and
// exchanging the ends of a fusion record.
//
// Input: one byte that gives max_deletion_len (as a signed byte), then the
// line. Checked:
//   - parse_line on a record that held another line gives the same record as
//     the parsing constructor (nothing of the earlier line survives);
//   - end and end2 follow from the jump codes; the ends of a fusion record
//     are in order;
//   - the written line holds neither a NUL nor a line feed.
// (A written line need not parse back to the same record: an empty field
// shifts the columns after it, and a plain line whose third column is a
// strand reads back as a fusion line.)
// A fusion record is then swapped: its ends must trade places, and the
// result is written once more.
#include <string>

#include "fuzz_support.h"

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

}  // namespace fuzz_samrec_impl

FUZZ_TARGET(samrec) {
  using namespace fuzz_samrec_impl;
  if (size == 0) return 0;
  const int max_deletion_len = static_cast<signed char>(data[0]);
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

  const SamRec fresh(line, max_deletion_len);
  SamRec reused = dirty_record();
  reused.parse_line(line, max_deletion_len);
  FUZZ_CHECK_MSG(fuzz_support::describe(fresh) == fuzz_support::describe(reused),
                 fuzz_support::side_by_side("constructor vs parse_line on a used record", fresh, reused));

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
  return 0;
}
