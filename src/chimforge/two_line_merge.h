// The alignments of one read pair as the conversion takes them: the two
// lines of a tagged fusion alignment, and a supplementary record with its
// primary, joined into one fusion record.
#pragma once

#include <utility>
#include <vector>

#include "SamRec.h"

using RecordLists = std::pair<std::vector<SamRec>, std::vector<SamRec>>;
using ListedAlignments = std::pair<std::vector<SamRec*>, std::vector<SamRec*>>;

// Joins a tagged fusion half `r` and the record `s` that follows it (both in
// one record list) into one fusion record in `r`: s gives the second end
// (chromosome, positions, CIGARs, jump code, flag, mapped length); the
// lengths and counters are added up, the strands taken from bit 0x10 of the
// two flags; then the ends are put in order with Swap unless chrom_name
// sorts before chrom_name2, or both are equal and start <= start2. Each
// half's bases are cut from its own line by its CIGAR (join_pieces of
// chimeric_merge.h), and mapped_len1, mapped_len2 are the lengths of those
// parts; halves whose CIGAR or SEQ cannot be read that way keep r's seq and
// qual and their matched lengths. Returns true.
bool MergeStdFusion(std::vector<SamRec>::iterator r, std::vector<SamRec>::const_iterator s);

// Lists the alignments of one read pair, first mate then second: every
// record that is not a tagged fusion half; a tagged half followed by another
// one is merged with it (MergeStdFusion) and listed once; a tagged half
// without a tagged successor prints "new format fusion alignment not
// together:" and the record (tostring(0, 0)) on standard output and is not
// listed. A mate's one supplementary record (FLAG 0x800) and the primary its
// SA:Z: names are joined and listed once (join_supplementary); a
// supplementary record that names no such primary is reported like a lone
// tagged half. Appends to `listed` (passed empty) pointers into `aligns`.
void fusiostd2oneline(RecordLists& aligns, ListedAlignments& listed);
