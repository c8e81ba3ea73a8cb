// RecordTidy: turns lifted alignment records into records that strict SAM
// readers accept.
//
// The lifted SAM may name the two mates of a pair NAME/1 and NAME/2 and flag
// both as the first end, and may describe a mate that was never lifted at
// its genome position. Tidying works on the records of one template (the
// consecutive records that share a name once a /1 or /2 suffix is dropped):
//   - the suffix is dropped; the end (first or second) comes from the suffix
//     when there is one, otherwise from the 0x40/0x80 bits;
//   - each record is joined to the primary record of the other end that lies
//     on the reference and at the position its mate columns name; joined
//     mates carry each other's reference, position and strand and opposite
//     template lengths; a record without such a mate becomes unpaired;
//   - of several primary records of one end on one reference, the first
//     stays primary and the others become secondary, so that a reader that
//     pairs primary records by name and reference finds one mate each;
//   - zero-length CIGAR operations are removed and equal neighbours merged;
//   - NM and MD are computed against the reference sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <htslib/sam.h>

namespace chimview {

enum class End { none, first, second };

// Drops a trailing "/1" or "/2" from the record's name and says which it
// was (End::none when the name has neither).
[[nodiscard]] End strip_mate_suffix(bam1_t* b);

// The name without a trailing "/1" or "/2".
std::string_view template_name(std::string_view qname);

// The end of a record: `from_suffix` when it is first or second, otherwise
// the 0x40/0x80 bits when exactly one is set, otherwise End::none.
End end_of(uint16_t flag, End from_suffix);

// Removes zero-length operations from the CIGAR and merges neighbouring
// operations of one kind (30M0N30M becomes 60M). Returns false when the
// record could not be rebuilt (out of memory).
[[nodiscard]] bool tidy_cigar(bam1_t* b);

// NM (mismatches in M/=/X, plus inserted and deleted bases; an N is not an
// edit) and MD of an alignment against `ref`, the whole sequence of its
// reference. A base pair is a match when both are the same letter (case
// ignored) and not N, or when the read says '='. False when the alignment
// reaches past the end of `ref` or the record has no sequence.
[[nodiscard]] bool compute_nm_md(const bam1_t* b, std::string_view ref, int& nm, std::string& md);

// Replaces NM and MD by those of compute_nm_md(), at the end of the optional
// fields in that order, or removes them when they cannot be computed. False
// when out of memory.
[[nodiscard]] bool update_nm_md(bam1_t* b, std::string_view ref);

// Tidies the mate columns of the records of one template; `ends[i]` is the
// end of `group[i]` (see end_of). Flags, mate columns and template lengths
// change; nothing else does.
void pair_template(const std::vector<bam1_t*>& group, const std::vector<End>& ends);

// The template length of two mapped mates, as the leftmost record sees it:
// from the leftmost start to the rightmost end (both inclusive).
int64_t template_length(const bam1_t* a, const bam1_t* b);

}  // namespace chimview
