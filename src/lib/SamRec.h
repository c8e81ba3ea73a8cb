// SamRec: one alignment record of a SAM file, plain or two-ended.
//
// A plain record is one standard SAM line. A fusion record is one read whose
// two parts lie on two places of the genome: a first end (chrom_name, strand1,
// start, end, cigar, jump_code) and a second end (chrom_name2, strand2,
// start2, end2, cigar2, jump_code2). It is read from, and written as, a
// one-line two-ended format:
//   NAME CHROM_A STRAND_A POS_A CIGAR_A CHROM_B STRAND_B POS_B CIGAR_B SEQ QUAL NM:i:N ...
// The ends are kept in order: the first end's chromosome sorts byte-wise
// before the second's, or the chromosomes are equal and start <= start2.
//
// Positions are unsigned 64-bit reference positions, 1-based and inclusive
// (end is the last position covered). The record has value semantics: copy
// and assignment are member-wise; mate_rec is a plain, non-owning pointer.
//
// Jump code: the CIGAR of one end as a list of (reference position, signed
// 32-bit length) entries in reference order. length > 0: a matched block of
// that many bases starting at the position; length < 0: an insertion of
// -length read bases at the position; length 0: a block opened by an N and
// not filled. end = last entry's position + length - 1 (length with its
// sign); an end whose jump code is empty has end == start (and end2 == start2).
//
// Parsing never fails. Columns are white-space separated and read with the C
// library's scanf semantics: reading stops at the first column that does not
// convert, and every field that would have come later keeps its default.
// Columns of any length are kept whole. A line is taken up to its first NUL
// byte, so no field ever holds a NUL. Oddities of the CIGAR are reported as
// single lines on standard output: "start with N?", "continue Ms?",
// "continue Ns?", "continue Is?", and for plain lines "mismatch position
// large than mapped length?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SamRec {
 public:
  using JumpCode = std::vector<std::pair<uint64_t, int32_t>>;

  // ---- Fields, in declaration order, with their defaults --------------------
  std::string tag_name;       // QNAME
  std::string tag_base_name;  // QNAME without its last character; not filled by parsing
  uint16_t flag = 0;          // FLAG; a parsed plain line keeps only 0x10; fusion: 0 or 16 from strand1
  std::string chrom_name;     // RNAME; first end's chromosome
  uint64_t start = 0;         // POS; first end's leftmost position
  uint64_t end = 0;           // first end's last position (from jump_code; == start when it is empty)
  uint16_t mapq = 255;        // MAPQ; 255 ("not available") when not read, e.g. for a fusion line
  std::string cigar_core;     // first end's CIGAR reduced to M, I, N (D -> N, soft clips cut)
  std::string cigar;          // first end's CIGAR column as read
  std::string seq;            // SEQ
  uint16_t nm = 0;            // value of NM:i:
  SamRec* mate_rec = nullptr; // the mate's record, set by a caller that groups mates; not owned
  bool mate_on_doner_side = false;  // meaningful with mate_rec: the mate lies on the donor side
  JumpCode jump_code;         // first end's blocks
  std::string qual;           // QUAL (fusion line: cut before its last '~')
  bool is_unspliced = false;  // the (first end's) CIGAR holds no I, D or N
  bool has_intron = false;    // a CIGAR holds an N
  bool has_insertion = false; // a CIGAR holds an I
  bool has_deletion = false;  // a CIGAR holds a D, or an N no longer than max_deletion_len
  bool is_unmapped = false;   // a CIGAR column begins with '*'
  bool is_soft_clipped = false;  // a CIGAR holds an S
  std::string mate_chrom_name = "*";  // RNEXT
  uint64_t mate_start = 0;            // PNEXT
  int insert_size = 0;                // TLEN (signed 32-bit)
  std::string mate_chrom_name2 = "*"; // RNEXT of the second end
  uint64_t mate_start2 = 0;           // PNEXT of the second end
  int64_t insert_size2 = 0;           // TLEN of the second end
  uint64_t intron_len = 0;    // sum of the N lengths taken as introns, both ends
  uint64_t mapped_len = 0;    // sum of the M lengths, both ends
  uint64_t mapped_len1 = 0;   // fusion: mapped_len of the first end (0 when not reached)
  uint64_t mapped_len2 = 0;   // fusion: mapped_len of the second end (0 when not reached)
  uint16_t min_match_len = 65535;  // shortest M that opened or filled a block
  uint16_t max_match_len = 0;      // longest such M
  bool is_fusion = false;       // the line was in the two-ended format
  bool has_fusion_tag = false;  // the line contains "ZF:Z:FUS"
  bool ends_swapped = false;    // the two ends were exchanged to bring them into order
  std::string chrom_name2;    // second end's chromosome
  uint16_t flag2 = 0;         // second end's flag: 0 or 16 from strand2
  char strand1 = '+';         // fusion: first end's strand; '+' for a plain line
  char strand2 = '+';         // fusion: second end's strand; '+' for a plain line
  uint64_t start2 = 0;        // second end's leftmost position
  uint64_t end2 = 0;          // second end's last position (== start2 when jump_code2 is empty)
  std::string cigar_core2;    // second end's reduced CIGAR
  std::string cigar2;         // second end's CIGAR column as read
  JumpCode jump_code2;        // second end's blocks
  uint64_t donor_start = 0;     // fusion: start when strand1 is '+', else end (0 when not reached)
  uint64_t donor_end = 0;       // fusion: end when strand1 is '+', else start
  uint64_t acceptor_start = 0;  // fusion: start2 when strand2 is '+', else end2
  uint64_t acceptor_end = 0;    // fusion: end2 when strand2 is '+', else start2
  std::vector<std::pair<uint64_t, char>> mismatch_list;  // (read position from 0, MD:Z character)
  std::string md_string;      // the MD:Z value (plain lines with NM not 0)
  uint64_t mate_id = 0;       // 1 or 2 from the name's last character; 0 = not known
  std::vector<std::string> flank_strings;  // splice-site flank strings of XF:Z
  char xs_strand = '.';       // value of XS:A; '.' = not known
  std::string flank_tag;      // the XF:Z field text

  // ---- Construction ---------------------------------------------------------
  SamRec() = default;
  // Parses one SAM line (without its line end), plain or two-ended.
  // max_deletion_len: the longest N still counted as a deletion.
  SamRec(const std::string& line, int max_deletion_len);

  // Gives every field its default and parses `line` into the record, exactly
  // as the parsing constructor does, but keeps the capacity of the record's
  // strings and lists (for readers that reuse records from line to line).
  void parse_line(std::string_view line, int max_deletion_len);

  // ---- Writers --------------------------------------------------------------
  // The record as one line without a line end, in the first form that applies:
  //   is_unmapped: NAME 4 * 0 0 * * 0 0 SEQ QUAL IH:i:0 HI:i:0 (SEQ reverse-
  //     complemented, unless it is "*", and QUAL reversed when flag has 0x10);
  //   is_fusion:   the two-ended line ... NM:i:N XF:Z:FLANKS;
  //   no flank strings: the plain line ... NM:i:N IH:i:ih HI:i:hi;
  //   otherwise:   the plain line ... NM:i:N XS:A:c XF:Z:FLANKS IH:i:ih HI:i:hi.
  // Columns are TAB-separated; cigar (not cigar_core) is written. A string is
  // written up to a NUL it may hold and a NUL character field is written as
  // nothing, so the line never holds a NUL byte. Any length is supported.
  std::string tostring(uint64_t ih, uint64_t hi) const;
  // Appends the text of tostring(ih, hi) to `out`.
  void append_line(std::string& out, uint64_t ih, uint64_t hi) const;
  // Every flank string followed by ","; empty for an empty list.
  std::string toflankstring() const;

  // ---- Editing --------------------------------------------------------------
  // Exchanges the first and the second end of a fusion record: positions,
  // chromosomes, CIGARs, jump codes, read-part lengths; seq and qual become
  // their last mapped_len2 characters followed by their first mapped_len1;
  // flank strings reversed and reverse-complemented; xs_strand and both
  // strands turned over; flag/flag2 = 0 or 16 from the new strands, plus
  // 0x100; donor/acceptor fields recomputed; ends_swapped set. A seq or qual
  // shorter than mapped_len2, and a seq or qual of "*", is left unchanged.
  // Returns true.
  bool Swap();

 private:
  void reset();
  void parse_plain(std::string_view line, int max_deletion_len);
  void parse_fusion(std::string_view line, int max_deletion_len);
  // Sets the CIGAR flags from `c` and reduces it in place to M, I and N.
  void prepare_cigar(std::string& c);
  // Walks the reduced CIGAR `c` of the end starting at `s` into `blocks`,
  // counting into the record's totals.
  void walk_cigar(const std::string& c, uint64_t s, JumpCode& blocks, int max_deletion_len);
  void build_mismatch_list();
  void set_donor_acceptor();
};
