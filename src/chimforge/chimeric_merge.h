// Joining the two pieces of a chimeric read into one fusion record.
//
// A piece is one plain SAM line of a read whose bases lie on two places of
// the genome: its CIGAR (as read, clips included) says which of the read's
// bases it aligns, its SEQ and QUAL hold them (hard-clipped bases are not in
// SEQ). Aligners write such a read as a primary line and one supplementary
// line (FLAG 0x800), each naming the other in its SA:Z: field; chimforge's
// own two-line form marks both lines with ZF:Z:FUS.
//
// The joined record is the fusion record of SamRec.h: its first end is the
// piece that holds the read's first bases, its second end the other piece,
// each with its own chromosome, position, strand (FLAG 0x10) and core CIGAR;
// seq is the first piece's bases followed by the second's, each in the
// orientation of its own line, and mapped_len1, mapped_len2 are the lengths
// of these two parts, so that the conversion cuts each piece's bases by its
// query interval. A core CIGAR drops H operations, keeps the piece's outer
// soft clip (on the side away from the junction) as S, reads = and X as M
// and D as N; read bases that lie between the two pieces become an
// insertion at the first piece's junction side; where the pieces overlap on
// the read, the second piece is trimmed by the overlap on its junction side.
#pragma once

#include <vector>

#include "SamRec.h"

// Where the two pieces' bases lie relative to each other.
enum class PieceFrame {
  read,    // SAM convention: SEQ is the read, reverse-complemented when FLAG has 0x10
  tagged,  // chimforge's two-line form when both lines hold the same SEQ and the first
           // piece's bases come first in it; the SAM convention otherwise
};

// What NM the joined record gets when a piece with edits has no MD:Z: field
// (with MD on both, NM counts the mismatches and inserted bases kept).
enum class NmFallback {
  first_piece,  // the first piece's NM (chimforge's two-line form writes the record's NM on both)
  sum,          // the sum of both pieces' NM
};

// Joins `first` (in place) with `second` as described above, then puts the
// ends in order as the tagged-half merge does (Swap unless chrom_name sorts
// before chrom_name2, or both are equal and start <= start2). Every field the
// join does not set keeps first's value. Returns false, leaving `first` as it
// was, when a CIGAR is "*" or not a valid CIGAR, has no aligned base, or when a
// SEQ or QUAL does not hold the bases its CIGAR gives it.
bool join_pieces(SamRec& first, const SamRec& second, PieceFrame frame, NmFallback fallback);

// The last part of joining two pieces into one fusion record: strand1 and
// strand2 from bit 0x10 of flag and flag2, the donor and acceptor ends from
// them, then the ends put in order (Swap unless chrom_name sorts before
// chrom_name2, or both are equal and start <= start2).
void order_fusion_ends(SamRec& rec);

// Looks at one mate's records for a chimeric read in the aligners' form: when
// exactly one record without ZF:Z:FUS is supplementary (FLAG 0x800), it is
// joined with the primary record (neither 0x100 nor 0x800) when the SA:Z:
// field of each names the other, and only the other (reference, position,
// strand and CIGAR, H and S counted alike). The joined record takes the
// primary's mate columns and is stored in the piece that holds the read's
// first bases; SEQ and QUAL of both pieces come from the primary when it
// holds the whole read. Returns the record to leave out of the listing (the
// other piece), or nullptr when there is none: no supplementary record, more
// than one, or a piece whose SA:Z: names more than one other piece (such
// reads keep the rule for many alignments). `lone` is set true when the
// returned record is a supplementary piece that could not be joined (no
// primary named by its SA:Z:, or no valid join): it is reported like a lone
// tagged half.
const SamRec* join_supplementary(std::vector<SamRec>& records, bool& lone);
