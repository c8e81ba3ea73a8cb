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
  // FLAG; a parsed plain line keeps only BAM_FREVERSE; fusion: 0 or
  // BAM_FREVERSE from strand1.
  uint16_t flag = 0;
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
  uint16_t flag2 = 0;         // second end's flag: 0 or BAM_FREVERSE from strand2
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
  uint16_t sam_flag = 0;      // plain line: the FLAG column with all its bits (flag keeps only BAM_FREVERSE)
  std::string sa_tag;         // plain line: the value of its SA:Z: field (the other pieces of a
                              // chimeric read); empty when it has none

  // ---- Construction ---------------------------------------------------------
  SamRec() = default;
  // Parses one SAM line (without its line end), plain or two-ended.
  // max_deletion_len: the longest N still counted as a deletion.
  SamRec(const std::string& line, int max_deletion_len);

  // Gives every field its default and parses `line` into the record, exactly
  // as the parsing constructor does, but keeps the capacity of the record's
  // strings and lists (for readers that reuse records from line to line).
  void parse_line(std::string_view line, int max_deletion_len);

  // What a look at one line finds without parsing it (views into the line).
  struct Glance {
    std::string_view name;   // column 1
    std::string_view chrom;  // column 3
    uint64_t start = 0;      // column 4
    uint16_t sam_flag = 0;   // column 2, all its bits
    bool is_unmapped = false;
  };
  // The reference and the position that parse_line gives a plain line whose
  // columns are TAB-separated (column 3 and column 4): false when the line
  // has fewer than four columns or column 4 is not a decimal number. Reads
  // only the first four columns: a line for which quiet_plain_line() holds
  // gives the values parse_line gives it.
  static bool line_position(std::string_view line, std::string_view& chrom, uint64_t& start);
  // True when parse_line reads `line` as a plain record, with no fusion tag
  // and no FLAG 0x800, prints nothing while parsing it, and ends it no
  // earlier than the base before its start (end + 1 >= start): CIGAR "*"
  // (unmapped), or M blocks joined by one I, D or N each, with optional S
  // and H at the ends, every length of one to nine digits; for a mapped
  // record with NM not 0 and an MD, no mismatch beyond its mapped length.
  // `g` then holds what the parse gives name, chrom,
  // start, sam_flag and is_unmapped. A record that satisfies it and that no
  // segment search can take needs no parse at all.
  static bool quiet_plain_line(std::string_view line, Glance& g);

  // A plain record from column values. `cigar` is kept as both cigar (what
  // the writers print) and cigar_core; it is not reduced: soft clips stay,
  // and 'D' is not rewritten. Exactly one of has_insertion, has_deletion,
  // has_intron, is_unspliced is set (I, else D, else N, else none of them);
  // is_soft_clipped when it holds an S, is_unmapped when it begins with '*'.
  // The walk builds jump_code from start and counts mapped_len only (no
  // intron_len, min/max_match_len or has_deletion); it ends at the first
  // operation other than M, I and N, so "5S30M" gives no block. end comes
  // from jump_code (== start when it is empty). extra_number, extra_text and
  // extra_value are accepted and not kept; every other field keeps its default.
  SamRec(const std::string& name, uint16_t flag, const std::string& chrom, uint64_t start,
         uint16_t mapq, const std::string& cigar, const std::string& seq, uint16_t nm,
         uint64_t extra_number, const std::string& extra_text, const std::string& qual,
         const std::string& mate_chrom, uint64_t mate_start, int insert_size,
         std::string extra_value);

  // Re-parses `line` into this record. Every field first takes its parsing
  // default (so nothing of an earlier line survives), then the line is read
  // as the parsing constructor reads it, with these differences:
  //  - tag_base_name = the name without its last character; mate_id = 1 for
  //    a last character '1' or 'a', 2 for '2' or 'b', unchanged otherwise;
  //  - xs_strand is 0 unless the line sets it;
  //  - plain line: flag keeps BAM_FREVERSE and gains BAM_FSECONDARY; "XF:Z..." up to white
  //    space becomes flank_tag; "XS:A:c" gives xs_strand c;
  //  - fusion line: flag and flag2 gain BAM_FSECONDARY; flank_tag = the text from
  //    "XF:Z" to the end of the line, ending in ','; xs_strand '+'; the whole
  //    line is printed on standard output when the tag's length minus 5 is
  //    not a multiple of 5; mapped_len1 and mapped_len2 also count their
  //    end's inserted bases; when the ends were exchanged, the flank strings
  //    are reversed and reverse-complemented, xs_strand turned over, and (for
  //    a mapped record) seq and qual become their last mapped_len1
  //    characters followed by their first mapped_len2 (left unchanged when
  //    shorter than mapped_len1, or "*").
  // flank_strings: the 4 characters at offsets 5, 10, 15, ... of flank_tag,
  // one for every full 5 characters after its first 5.
  void Set(const std::string& line, int max_deletion_len);
  // Resets the parsed state: jump codes, flank strings, mismatch list, the
  // chromosome and CIGAR texts, flank_tag, positions, flags, mate columns
  // ("*", 0), counters (min_match_len 65535, max_match_len 0), every
  // presence flag, mate_rec; xs_strand becomes 0. Read name, seq, qual and
  // the other fields are left as they are.
  void Clear();

  // ---- Writers --------------------------------------------------------------
  // The record as one line without a line end, in the first form that applies:
  //   is_unmapped: NAME 4 * 0 0 * * 0 0 SEQ QUAL IH:i:0 HI:i:0 (SEQ reverse-
  //     complemented, unless it is "*", and QUAL reversed when flag has BAM_FREVERSE);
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
  // strands turned over; flag/flag2 = 0 or BAM_FREVERSE from the new strands,
  // plus BAM_FSECONDARY; donor/acceptor fields recomputed; ends_swapped set. A seq or qual
  // shorter than mapped_len2, and a seq or qual of "*", is left unchanged.
  // Returns true.
  bool Swap();

  // The record as the two SAM lines of the standard fusion form, joined by a
  // line feed, without a final line end. Line 1 is the first end (flag,
  // chrom_name, start, mate columns), line 2 the second end (flag2,
  // chrom_name2, start2, mate columns 2); both have MAPQ 255, the same SEQ,
  // QUAL, NM:i:, XS:A:, XF:Z: and ZF:Z:FUS_<donor_end>_<acceptor_start>
  // (<strand1><strand2>). CIGARs: with the ZF:Z:FUS tag, cigar and cigar2;
  // otherwise each end's core with the other end's read part soft-clipped
  // ("<mapped_len2>S" after, resp. "<mapped_len1>S" before, cigar_core2;
  // exchanged ends put the clip on the other side).
  // An unmapped plain record gives its tostring() line. An unmapped fusion
  // record gives the unmapped line of tostring() with the read reassembled from its first mapped_len1 and last mapped_len2 bases, each
  // part reverse-complemented (quality reversed) when its end's flag has
  // BAM_FREVERSE, in the order part 2, part 1 when the ends were exchanged. Parts
  // longer than seq or qual are cut to them; a seq or qual of "*" is
  // written as it is. Any other non-fusion record gives "".
  std::string tostandfusion() const;

  // Clears the mate columns of both ends: "*", 0, 0.
  void set_unmapped();
  // Marks both ends as a pair: flag gains BAM_FPAIRED and BAM_FPROPER_PAIR,
  // BAM_FMREVERSE when flag2 has BAM_FREVERSE, and BAM_FREAD1; flag2 gains
  // BAM_FPAIRED and BAM_FPROPER_PAIR, BAM_FMREVERSE when flag has
  // BAM_FREVERSE, and BAM_FREAD2 (htslib's names of the SAM flag bits).
  void setfusionbit();

  // `bounds` is an ascending list of interval ends, read as closed intervals
  // [b0, b1], [b2, b3], .... A position lies in them when it equals a value
  // or the first value not below it has an odd index. True when the
  // position of every jump-code entry, and the last position of every
  // matched block, lies in them; true for an empty jump code.
  bool is_in_region(const std::vector<uint64_t>& bounds) const;

  // Counts `pos` into the table of the interval of `bounds` (as for
  // is_in_region) that holds it: counts[k][d] += 1, k = interval number,
  // d = distance from the interval's first value (0 on any bound that opens
  // an interval). Prints "generate exon expression finished" on standard
  // output and returns true; false when `pos` lies in no interval. A
  // distance outside counts[k] (or a missing counts[k]) prints "index
  // exceed" on standard error and ends the run with status 1: throws
  // textio::RunAbort{1}, which main turns into terminate_run(1) so that
  // every output is flushed first.
  bool generate_endpoint_expressison(const std::vector<uint64_t>& bounds, uint64_t pos,
                                     std::vector<std::vector<int>>& counts) const;

  // Kept for host programs that call them; they do nothing.
  void genearte_fusion_str() {}
  void generate_normal_str() {}
  bool modify_jumpcode_by_filtered_junc() { return true; }

  // ---- Clipping -------------------------------------------------------------
  // A block is long enough to keep when its length is at least 50.
  //
  // Reduces the record to its longest jump-code entry (the first of equal
  // ones): start/end/jump_code become that block, mapped_len and
  // min/max_match_len its length; is_unspliced and is_soft_clipped set, the
  // intron, insertion, deletion and unmapped flags cleared; flank_tag and
  // flank_strings emptied. The read bases before the block are those of the
  // entries before it (insertions included) and of a soft clip at the start
  // of cigar. With soft_clip the read bases around the block become soft
  // clips of cigar ("30S70M"); otherwise seq and qual are cut to the block's
  // bases and cigar is "70M". When the block covers the whole
  // read with soft_clip, cigar is "70M" and "clip not correct" and the
  // record are printed on standard error; a read shorter than the bases
  // counted up to the block's end prints " tail clip length" there and gets
  // no tail clip. Returns false and changes nothing when max_match_len or
  // the longest block is below 50, when the jump code is empty, or when the
  // cut would reach outside seq or qual. A seq or qual of "*" is never cut.
  bool clip_by_small_anchor(bool soft_clip);
  // First moves the alignment start past the mismatches before read
  // position max_pos: with q the last mismatch_list entry before the first
  // one at or after max_pos, k = q's read position + 1 is taken off the
  // first jump-code entry (position + k, length - k), start += k, and nm
  // becomes the number of mismatches left (the entries from max_pos on).
  // Then keeps the longest block as clip_by_small_anchor does (flank fields
  // untouched), counting the k skipped read bases before the first entry.
  // Returns false when no block is kept; the moved start then stays, unless
  // the cut would reach outside seq or qual, which leaves the record as it
  // was. An empty jump code returns false and changes nothing.
  bool clip_by_end_mismatch(bool soft_clip, uint64_t max_pos);
  // Turns a mapped fusion record into a plain record on the end with the
  // longer read part: the first end when mapped_len1 >= mapped_len2, else
  // the second. L = that end's read length, C = the other's. Returns false
  // and changes nothing when the record is not a mapped fusion record, when
  // L <= 50, when the kept end has no jump code, or when a cut would reach
  // outside seq or qual.
  //  - First end kept: seq and qual become their first L characters
  //    (soft_clip: unchanged, and "<C>S" is appended to cigar).
  //  - Second end kept: jump_code, cigar, cigar_core, chrom_name, strand1,
  //    flag and mapped_len1 take the second end's values; seq and qual lose
  //    their first C characters (and must hold L more), or with soft_clip
  //    "<C>S" is put in front of cigar.
  // No clip is written when C is 0. mapped_len = L; start and end from the
  // kept jump code; the second end's CIGARs and jump code are emptied;
  // is_fusion, has_fusion_tag and is_unmapped become false, and the
  // unspliced, intron, insertion, deletion and soft-clip flags are derived
  // from the new cigar.
  bool clip_fusion_alignment(bool soft_clip);

 private:
  void reset();
  void parse_plain(std::string_view line, int max_deletion_len);
  // The plain line from its first `n` TAB-separated columns (`line` holds no
  // other white space and no NUL; column k ends at col_end[k] and the next
  // begins after the TAB there), whether it holds "ZF:Z:FUS", and where it
  // holds "MD:Z:" first (npos: nowhere). False, with the record untouched,
  // for a line the scanner must read: a fusion line, fewer than eleven
  // columns, or a number column not all digits.
  bool parse_plain_columns(std::string_view line, const uint32_t* col_end, size_t n, bool fusion_tag,
                           size_t md_at, int max_deletion_len);
  // The plain line's fields that follow from its columns: flag bits, MD
  // mismatches (md_at as above, needed only when nm is not 0), the CIGAR
  // walk and its diagnostics.
  void finish_plain(std::string_view line, size_t md_at, int max_deletion_len);
  // sa_tag = the value of the "SA:Z:" field that begins at `at`, up to white space.
  void set_sa_tag(std::string_view line, size_t at);
  void parse_fusion(std::string_view line, int max_deletion_len);
  // Sets the CIGAR flags from `c` and reduces it in place to M, I and N.
  void prepare_cigar(std::string& c);
  // Walks the reduced CIGAR `c` of the end starting at `s` into `blocks`,
  // counting into the record's totals.
  void walk_cigar(const std::string& c, uint64_t s, JumpCode& blocks, int max_deletion_len);
  void build_mismatch_list();
  void set_donor_acceptor();

  enum class BlockClip { kept, too_short, cut_outside };
  // The longest-block reduction shared by the clipping operations; `lead`
  // counts read bases that lie before the first jump-code entry.
  BlockClip keep_longest_block(bool soft_clip, uint64_t lead, bool clear_flanks);
};

// A read name without a mate suffix "/1" or "/2": the name both mates of a
// read share when they are written X/1 and X/2.
inline std::string_view without_mate_suffix(std::string_view name) {
  if (name.size() > 2 && name[name.size() - 2] == '/' && (name.back() == '1' || name.back() == '2'))
    name.remove_suffix(2);
  return name;
}
