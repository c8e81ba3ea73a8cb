// Converting one alignment onto a fusion gene: plain and fusion records,
// the reversed CIGARs, and the mate columns of a pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GeneGenomeLoc.h"
#include "SamRec.h"

// Writes `text` and a line feed on standard output (textio::print_out).
void say_line(std::string_view text);

// Rewrites `samrec` so that it lies on the fusion gene of `genomeloc`,
// which must be a segment SegmentIndex::find found for it.
// Plain record: start and end mapped on the own side; on a '-' side the
// CIGAR operations are put in reverse order (reverse_cigar_operations),
// seq is reverse-complemented, qual reversed and flag bit 0x10 flipped.
// Fusion record: the first mapped_len1 bases of seq (and of qual) belong to
// the first half, on the own side; the last mapped_len2 to the second half,
// on the partner side; each half is turned like a plain record on a '-'
// side (cigar_core/cigar_core2, bit 0x10 of flag/flag2); then the halves
// become one plain alignment, the earlier half first, joined by an N of the
// distance between them (0 when they touch or overlap; overlapping halves
// also print "samrec.start2 < samrec.end" or "samrec.start < samrec.end2"
// and tag_base_name on standard output). A seq or qual of "*" stays "*";
// halves longer than seq or qual are cut no further than the string
// (fusion_halves_fit tells whether they fit). In both cases chrom_name
// becomes "chr" + the fusion gene's name.
void convert_alignment_coordinate(const GeneGenomeLoc* genomeloc, SamRec& samrec);

// The CIGAR of `jump_code` read from its last entry to its first: "%dI" of
// -len for an entry with len <= 0; "%dM" of len for the last entry or one
// followed by an entry with len <= 0; otherwise "%dN%dM" of the gap to the
// next entry (low 32 bits, signed) and len. Empty for an empty list.
std::string reverse_jump_code(const std::vector<std::pair<uint64_t, int32_t>>& jump_code);

// `cigar` with its operations (each length with its letter) in reverse
// order: 5S10M2D20M gives 20M2D10M5S, 10M10M stays 10M10M. Text that is not
// a CIGAR is split the same way (a run of digits with the character after
// it; trailing digits on their own), so that the result always has the
// same characters.
std::string reverse_cigar_operations(std::string_view cigar);

// Sets the mate columns and pair bits of two converted mates: with
// d1 = first.start - second.end and d2 = first.end - second.start (signed
// 32-bit on the low bits), t is the one of larger magnitude (d1 on a tie),
// widened by one away from zero; first.insert_size = -t,
// second.insert_size = t; mate_start the other's start; mate_chrom_name
// "="; flag |= 0x43, and 0x20 when the other's flag has 0x10. With
// second_is_last (mates that share one read name) the second mate gets
// 0x83 instead of 0x43, so that each says which segment of the template it
// is.
void set_mate_pair_distance(SamRec& first, SamRec& second, bool second_is_last = false);

// True unless `samrec` is a fusion record whose mapped_len1 or mapped_len2
// exceeds the length of its seq, or of its qual (a qual of "*" fits), or
// whose seq is "*".
bool fusion_halves_fit(const SamRec& samrec);
