// The SAM conversion step: every alignment of the input that can be placed
// on a fusion gene, written on the fusion genes' coordinates. This header
// also gives the parts of the step: the position rule, the segment search,
// the conversion of one alignment and the two-line merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GeneGenomeLoc.h"
#include "SamRec.h"
#include "alignment_convert.h"
#include "fusion_position.h"
#include "point_window.h"
#include "segment_index.h"
#include "two_line_merge.h"

class EvidenceTable;

// Step 9: writes to `output_sam_file` the header ("@SQ\tSN:chrNAME\tLN:LEN"
// for every entry of seq_lengths) and every alignment of `sam_file` that can
// be placed on a fusion gene, one read pair at a time: a read with two or
// more alignments on a mate is left out; a mate alone, or a pair of which
// only one mate was placed, is written once per segment found; a pair whose
// mates were both placed is written once for every two segments of the same
// fusion gene, with set_mate_pair_distance. Lines are written with IH:i:1
// and HI:i:1. A read with no alignment left prints "what" on standard
// output. An alignment that would leave its part, and a fusion record whose
// halves do not fit its sequence, are left out with one line on standard
// error naming the read (before the mates are matched).
// An input that cannot be opened prints "can't open file: PATH" on standard
// error after the header is written; an output that cannot be created or
// written, and a read error of the input, are reported; each ends the run
// with status 1 (throws textio::RunAbort{1}).
void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths);

// How the conversion step shares its work. With more than one thread, the
// reading thread cuts the input into parts of whole read pairs (of about
// chunk_bytes each), converter threads convert the parts, and the reading
// thread writes their lines and prints their diagnostics in input order:
// every output, standard output and standard error are those of one thread.
// At most 2 x threads parts are held at a time, so memory stays bounded.
struct SamStepOptions {
  unsigned threads = 1;  // converter threads; 1 converts on the reading thread
  size_t chunk_bytes = size_t{1} << 18;
  // When set, the evidence of every candidate is counted from the records
  // written, and the table goes to evidence_path (when not empty) once the
  // step has read its whole input.
  const EvidenceTable* evidence = nullptr;
  std::string evidence_path;
  // The file read instead of sam_file, which still names the input in
  // messages (the region reading's grouped records), and the number of
  // fragments of the whole input for the evidence table when the file read
  // holds only some of them (0: the reads read).
  std::string read_path;
  uint64_t fragments = 0;
  // The file read holds some fragments of the input only and the input's
  // count is not known (a CRAM index keeps none): ffpm is ".".
  bool fragments_unknown = false;
  const PointWindow* point_window = nullptr;
  // Reads whose records all lie far from every segment are passed over
  // unparsed (convert_pairs); off, every read is parsed, for comparison.
  bool pass_over_far = true;
};

void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                             const SamStepOptions& options);

