// Placing genome alignments on fusion genes, and the SAM conversion step.
//
// A segment is one GeneGenomeLoc of coord_map: one part (donor or acceptor)
// of one fusion gene, with its genome bounds [start, end] (1-based, both
// included). Its own side is the part it stands for, its partner side the
// other part of the same fusion gene. The values of a side:
//   genome bounds  the segment's start/end, or the fusion gene's
//                  donor_/acceptor_genome_start/_end for the partner;
//   fusion start   donor_fusion_start or acceptor_fusion_start;
//   strand         donor_strand or acceptor_strand.
//
// Position rule: a genome position p of a side with bounds gs..ge, fusion
// start fs and strand s becomes p - gs + fs on '+' and ge - p + fs on '-'
// (unsigned 64-bit, wrapping); an interval mapped on '-' has its two ends
// exchanged. Any other strand prints "strand?" on standard error and ends
// the run with status 1 (throws textio::RunAbort{1}).
//
// The sequence of a part holds one position more than this rule gives it at
// its outer end: as a SAM position (1-based), a part covers fs + 1 to
// fs + (ge - gs) + 1. A converted alignment is in its part when every
// mapped position lies in that range (see stays_in_part).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GeneGenomeLoc.h"
#include "SamRec.h"

class EvidenceTable;

using SegmentMap = std::map<std::string, std::vector<GeneGenomeLoc>>;
using RecordLists = std::pair<std::vector<SamRec>, std::vector<SamRec>>;
using ListedAlignments = std::pair<std::vector<SamRec*>, std::vector<SamRec*>>;

// ---- One alignment ----------------------------------------------------------

// Appends to `found` (passed empty) every segment of coord_map that takes
// the alignment, in list order, and returns whether it found any. Nothing
// for an unmapped record or a chromosome without segments. The segments
// searched are those of samrec->chrom_name whose start is at least
// samrec->start - max_gene_len (0 when start <= max_gene_len; a binary
// search finds the first) up to the first one that starts after
// samrec->end. A segment takes a plain alignment when it contains
// [start, end]; a fusion alignment when it contains its first half and the
// partner side (same chromosome name as chrom_name2) contains [start2, end2].
// Chromosome names are compared by chrom_key.
// Strands play no part. The pointers point into coord_map.
bool find_corresponding_fusion_gene(const SamRec* samrec, const SegmentMap& coord_map, uint64_t max_gene_len,
                                    std::vector<const GeneGenomeLoc*>& found);

// The name under which an alignment's reference and a segment's chromosome
// are compared: without a leading "chr", and "M" read as "MT", so that
// alignments against Ensembl-named references ("1", "MT") meet fusion genes
// on "chr1" and "chrMT" (and UCSC's "chrM" meets "chrMT").
std::string_view chrom_key(std::string_view name);

// coord_map arranged for searching many records: per chromosome, the
// segment starts in one contiguous array for the bisection, beside the
// bounds the acceptance test reads, so that a segment's fusion gene is
// reached only when the segment takes the record. find() gives the same
// segments in the same order as find_corresponding_fusion_gene. Keeps
// pointers into coord_map, which must outlive it and not change.
class SegmentIndex {
 public:
  explicit SegmentIndex(const SegmentMap& coord_map);
  // Appends to `found` what find_corresponding_fusion_gene appends.
  void find(const SamRec& samrec, uint64_t max_gene_len, std::vector<const GeneGenomeLoc*>& found);
  // Whether any segment lies on the chromosome `name` (by chrom_key).
  bool knows_chrom(std::string_view name) const;
  // The first chromosome of coord_map that holds a segment ("" when none).
  const std::string& first_chrom() const { return first_chrom_; }

 private:
  struct Entry {
    uint64_t end;
    uint64_t partner_start, partner_end;
    std::string partner_chrom;  // its chrom_key, a copy: short names are held in the entry itself
    const GeneGenomeLoc* seg;
  };
  struct Chrom {
    std::vector<uint64_t> starts;
    std::vector<Entry> entries;
  };
  std::map<std::string, Chrom, std::less<>> chroms_;
  // The chromosome of the last search: mates mostly share theirs.
  std::string last_name_;
  const Chrom* last_ = nullptr;
  std::string first_chrom_;
};

// Rewrites `samrec` so that it lies on the fusion gene of `genomeloc`,
// which must be a segment find_corresponding_fusion_gene found for it.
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

// Where a fusion record placed on `seg` (before its conversion) will jump
// between the parts: the last position of its half in the donor part and
// the first of its half in the acceptor part, on the fusion gene.
std::pair<uint64_t, uint64_t> fusion_jump(const GeneGenomeLoc& seg, const SamRec& rec);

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

// The position rule for one genome position; `ignored` plays no part.
uint64_t convert_point_coordinate(uint64_t pos, uint64_t seg_start, uint64_t seg_end, uint64_t fusion_start,
                                  uint64_t ignored, char strand);

// True when converting `samrec` onto `genomeloc` keeps it inside its part
// (for a fusion record: the first half inside the own part and the second
// inside the partner part), as SAM positions. A side whose strand is
// neither '+' nor '-' counts as inside, so that the conversion reports it.
bool stays_in_part(const GeneGenomeLoc* genomeloc, const SamRec& samrec);

// True unless `samrec` is a fusion record whose mapped_len1 or mapped_len2
// exceeds the length of its seq, or of its qual (a qual of "*" fits), or
// whose seq is "*".
bool fusion_halves_fit(const SamRec& samrec);

// ---- The conversion step ----------------------------------------------------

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
// CHIMFORGE_POINT_WINDOW: only records that come within `width` bases of
// a fusion point of their fusion gene are written (the evidence is counted
// from every record placed all the same).
struct PointWindow {
  uint64_t width = 0;  // 0: every record is written
  // Per fusion gene, the donor points and the acceptor points of its
  // candidates.
  std::map<const FusionGene*, std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> points;
  // Whether a record over [start, end] on `fg` is written: a plain record
  // when it comes near a point of its own part (donor points for the donor
  // part, acceptor points for the acceptor part: the parts abut on the
  // fusion gene, but not in the genome); a fusion record, whose `jump` gives
  // the end of its donor half and the start of its acceptor half, when each
  // half comes near a point of its part.
  bool keeps(const FusionGene* fg, uint64_t start, uint64_t end,
             const std::pair<uint64_t, uint64_t>* jump = nullptr) const;
};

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
};

void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                             const SamStepOptions& options);
