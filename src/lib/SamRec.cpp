// SamRec: parsing one SAM line (plain or one-line fusion form), the reset
// to an empty record, the donor and acceptor fields, and Swap.
#include "SamRec.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cctype>
#include <cstring>

#include <htslib/sam.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line_scan.h"

#include "chrom_seq.h"
#include "io/Scanner.h"
#include "io/diag.h"

namespace {

// Last position of an end: last entry's position + length - 1, in unsigned
// 64-bit arithmetic; the start itself when the walk produced no entry.
uint64_t last_position(const SamRec::JumpCode& blocks, uint64_t start) {
  if (blocks.empty()) return start;
  return blocks.back().first + static_cast<uint64_t>(static_cast<int64_t>(blocks.back().second)) - 1;
}

char opposite_strand(char c) { return c == '+' ? '-' : '+'; }

// What one pass over a line finds when it has the shape nearly every SAM
// line has: non-empty columns separated by single TABs, and no other byte
// at or below ' ' (no blank, no control character, no NUL) anywhere in the
// line. On such a line every white-space run the scanner would skip is one
// TAB between two columns, so the columns can be cut out directly.
struct LineScan {
  static constexpr size_t kMaxCols = 12;  // the plain line reads no column after the twelfth
  // Where each of the first n columns ends: column k spans
  // [k == 0 ? 0 : end[k - 1] + 1, end[k]). Left uninitialised: only n are set.
  uint32_t end[kMaxCols];
  size_t n = 0;
  bool fusion_tag = false;                // the line holds "ZF:Z:FUS"
  size_t md_at = std::string_view::npos;  // where "MD:Z:" first stands in the line
  size_t sa_at = std::string_view::npos;  // where a field "SA:Z:" (after a TAB) first stands
};

// Fills `out` and returns true when `line` has that shape (columns after
// the twelfth may be empty); false otherwise. The two tags are looked for
// at the line's 'Z' bytes only, since each holds one.
bool scan_line(std::string_view line, LineScan& out) {
  const char* d = line.data();
  const size_t size = line.size();
  uint32_t* tab = out.end;  // positions of the first TABs, which end the columns
  size_t tabs = 0;
  constexpr size_t kMaxZ = 8;
  uint32_t z[kMaxZ];  // positions of the first 'Z' bytes
  size_t zs = 0;
  bool many_z = false;  // more than kMaxZ of them
  auto note_z = [&](size_t at, uint64_t z_bits) {
    for (; z_bits != 0; z_bits &= z_bits - 1) {
      if (zs == kMaxZ) {
        many_z = true;
        return;
      }
      z[zs++] = static_cast<uint32_t>(at + static_cast<size_t>(__builtin_ctzll(z_bits)));
    }
  };
  // The bytes at or below ' ' from `at` on, as a bit mask (bit k: byte
  // at + k), next to the TABs and the 'Z' bytes among them. A byte is at or
  // below ' ' when min(byte, ' ') is the byte itself.
  auto scan_block = [&](size_t at, uint64_t low, uint64_t tab_bits) {
    if (low != tab_bits) return false;
    for (; tab_bits != 0 && tabs < LineScan::kMaxCols; tab_bits &= tab_bits - 1)
      tab[tabs++] = static_cast<uint32_t>(at + static_cast<size_t>(__builtin_ctzll(tab_bits)));
    return true;
  };
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' '), tab_byte = _mm_set1_epi8('\t'), z_byte = _mm_set1_epi8('Z');
  const line_scan::Masks64 masks64 = line_scan::masks64();
  auto masks = [&](size_t at, uint64_t& low, uint64_t& tab_bits, uint64_t& z_bits) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
    low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v)));
    tab_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab_byte)));
    z_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, z_byte)));
  };
  // 64 bytes at a time, so that the TAB loop ends once per 64 bytes.
  for (; size - i >= 64; i += 64) {
    uint64_t low, tab_bits, z_bits;
    masks64(d + i, low, tab_bits, z_bits);
    if (!scan_block(i, low, tab_bits)) return false;
    if (z_bits != 0) note_z(i, z_bits);
  }
  for (; size - i >= 16; i += 16) {
    uint64_t low, tab_bits, z_bits;
    masks(i, low, tab_bits, z_bits);
    if (!scan_block(i, low, tab_bits)) return false;
    if (z_bits != 0) note_z(i, z_bits);
  }
  // The last bytes: the 16 that end the line, without those already seen.
  if (i < size && size >= 16) {
    const size_t from = size - 16, seen = i - from;
    uint64_t low, tab_bits, z_bits;
    masks(from, low, tab_bits, z_bits);
    if (!scan_block(i, low >> seen, tab_bits >> seen)) return false;
    if ((z_bits >> seen) != 0) note_z(i, z_bits >> seen);
    i = size;
  }
#endif
  for (; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(d[i]);
    if (c <= ' ' && !scan_block(i, 1, c == '\t' ? 1 : 0)) return false;
    if (c == 'Z') note_z(i, 1);
  }

  size_t begin = 0;
  for (size_t k = 0; k < tabs; ++k) {
    if (tab[k] == begin) return false;  // an empty column
    begin = tab[k] + 1;
  }
  out.n = tabs;
  if (tabs < LineScan::kMaxCols) {
    if (begin == size) return false;  // an empty line, or a TAB at its end
    out.end[out.n++] = static_cast<uint32_t>(size);
  }
  out.fusion_tag = false;
  out.md_at = std::string_view::npos;
  out.sa_at = std::string_view::npos;
  if (many_z) {
    out.fusion_tag = line.find("ZF:Z:FUS") != std::string_view::npos;
    out.md_at = line.find("MD:Z:");
    out.sa_at = line.find("\tSA:Z:");
    if (out.sa_at != std::string_view::npos) ++out.sa_at;
    return true;
  }
  // "ZF:Z:FUS" begins with a 'Z'; "MD:Z:" and "SA:Z:" have one three bytes
  // in, and the first such 'Z' gives their first place.
  for (size_t k = 0; k < zs; ++k) {
    const size_t at = z[k];
    if (size - at >= 8 && std::memcmp(d + at, "ZF:Z:FUS", 8) == 0) out.fusion_tag = true;
    if (at >= 3 && size - at >= 2 && d[at - 1] == ':' && d[at + 1] == ':') {
      const char a = d[at - 3], b = d[at - 2];
      if (a == 'M' && b == 'D') {
        if (out.md_at == std::string_view::npos) out.md_at = at - 3;
      } else if (a == 'S' && b == 'A' && at >= 4 && d[at - 4] == '\t' && out.sa_at == std::string_view::npos) {
        out.sa_at = at - 3;
      }
    }
  }
  return true;
}

// Where the first optional field that begins with `tag` ("NM:i:", "MD:Z:")
// begins, looking from `from` (the separator before column 12) on; npos
// when no field does. STAR's "nM:i:" is another tag: case matters.
size_t tag_field(std::string_view line, size_t from, std::string_view tag) {
  for (size_t at = line.find(tag, from); at != std::string_view::npos; at = line.find(tag, at + 1))
    if (at > from && std::isspace(static_cast<unsigned char>(line[at - 1]))) return at;
  return std::string_view::npos;
}

// NM from a later optional field, when the first is not NM: the number
// after the first field that begins with "NM:i:", read as the first would
// be (0 when no field gives one). Gives where MD then stands: the first
// field that begins with "MD:Z:".
size_t read_later_nm(std::string_view line, size_t from, uint16_t& nm) {
  const size_t at = tag_field(line, from, "NM:i:");
  if (at != std::string_view::npos) {
    textio::Scanner sc(line.substr(at + 5));
    (void)sc.u16(nm);
  }
  return nm != 0 ? tag_field(line, from, "MD:Z:") : std::string_view::npos;
}

// NM of a plain line from its optional fields, which begin at `at` (the
// TAB before column 12): the first field when it is NM, read as the scanner
// reads it, else a later one (read_later_nm). Gives where MD is read from:
// `md_at` (where "MD:Z:" first stands in the line) in the first case.
size_t optional_nm(std::string_view line, size_t at, size_t md_at, uint16_t& nm) {
  textio::Scanner sc(line.substr(at));
  if (sc.space().lit("NM:i:")) {
    (void)sc.u16(nm);
    return md_at;
  }
  return read_later_nm(line, at, nm);
}

// Whether the walk of `cigar` prints nothing and ends it no earlier than the
// base before its start: [H][S] M (I|D|N M)* [S][H], lengths of one to nine
// digits. After prepare_cigar such a CIGAR walks M blocks (each starting
// where the one before left off) or stops at an H; no M follows an M, no N
// or I stands first or follows another N or I. `mapped_len` receives the
// length the walk maps: that of the M blocks, or 0 when what prepare_cigar
// leaves begins with an H (a leading H without a leading S, or no leading S
// and a trailing S before an H, from which prepare_cigar keeps only the H).
bool quiet_cigar(std::string_view cigar, uint64_t& mapped_len) {
  // States: 0 start, 1 after the leading H, 2 after the leading S, 3 after
  // an M, 4 after I/D/N, 5 after the trailing S, 6 after the trailing H.
  int state = 0;
  bool lead_h = false, lead_s = false, trail_s = false, trail_h = false;
  uint64_t matched = 0;
  size_t i = 0;
  while (i < cigar.size()) {
    size_t digits = 0;
    uint64_t len = 0;
    while (i + digits < cigar.size() && cigar[i + digits] >= '0' && cigar[i + digits] <= '9')
      len = len * 10 + static_cast<uint64_t>(cigar[i + digits++] - '0');
    if (digits == 0 || digits > 9 || i + digits >= cigar.size()) return false;
    const char op = cigar[i + digits];
    i += digits + 1;
    switch (op) {
      case 'H':
        if (state == 0) state = 1, lead_h = true;
        else if (state == 3 || state == 5) state = 6, trail_h = true;
        else return false;
        break;
      case 'S':
        if (state <= 1) state = 2, lead_s = true;
        else if (state == 3) state = 5, trail_s = true;
        else return false;
        break;
      case 'M':
        if (state <= 2 || state == 4) state = 3, matched += len;
        else return false;
        break;
      case 'I':
      case 'D':
      case 'N':
        if (state == 3) state = 4;
        else return false;
        break;
      default:
        return false;
    }
  }
  if (state != 3 && state != 5 && state != 6) return false;
  mapped_len = lead_s || (!lead_h && !(trail_s && trail_h)) ? matched : 0;
  return true;
}

// The read position of the last entry build_mismatch_list() makes of the
// MD value `md`, computed as it computes it; false when it makes none.
bool last_mismatch(std::string_view md, uint64_t& last) {
  uint64_t p = 0, v = 0;
  bool any = false;
  const size_t n = md.size();
  for (size_t k = 0; k < n; ++k) {
    const char ch = md[k];
    if (ch >= '0' && ch <= '9') {
      v = v * 10 + static_cast<uint64_t>(ch - '0');
      if (k + 1 < n && !(md[k + 1] >= '0' && md[k + 1] <= '9')) p += v;
    } else {
      last = p;
      any = true;
      p += 1;
      v = 0;
    }
  }
  return any;
}

// A column of 1 to 18 decimal digits and nothing else: the value the
// scanner reads from it, with the column read whole.
bool digits_column(std::string_view s, uint64_t& v) {
  if (s.empty() || s.size() > 18) return false;
  uint64_t m = 0;
  for (char c : s) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return false;
    m = m * 10 + digit;
  }
  v = m;
  return true;
}

// The same for a signed 32-bit column (TLEN): an optional '-', then digits;
// cut to the low 32 bits as the scanner's i32() cuts.
bool i32_column(std::string_view s, int& v) {
  const bool negative = !s.empty() && s[0] == '-';
  uint64_t m;
  if (!digits_column(negative ? s.substr(1) : s, m)) return false;
  const uint64_t bits = negative ? 0 - m : m;
  v = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xffffffffu));
  return true;
}

// The first eleven columns of a plain line cut at its TABs (col_end, n as
// LineScan gives them), with its number columns read: read() is false when
// the line is not taken that way (fewer than eleven columns, a lone strand
// third, which marks the fusion line, or a number column with anything but
// digits, which the scanner reads up to them and takes the rest as the next
// column).
struct PlainColumns {
  std::string_view line;
  const uint32_t* col_end = nullptr;
  uint64_t flag = 0, start = 0, mapq = 0, mate_start = 0;
  int tlen = 0;
  std::string_view col(size_t k) const {
    const size_t begin = k == 0 ? 0 : col_end[k - 1] + 1;
    return std::string_view(line.data() + begin, col_end[k] - begin);
  }
  bool read(std::string_view l, const uint32_t* ends, size_t n) {
    if (n < 11) return false;
    line = l;
    col_end = ends;
    const std::string_view c3 = col(2);
    if (c3 == "+" || c3 == "-") return false;
    return digits_column(col(1), flag) && digits_column(col(3), start) && digits_column(col(4), mapq) &&
           digits_column(col(7), mate_start) && i32_column(col(8), tlen);
  }
};

}  // namespace

SamRec::SamRec(const std::string& line, int max_deletion_len) { parse_line(line, max_deletion_len); }

void SamRec::reset() {
  tag_name.clear();
  tag_base_name.clear();
  flag = 0;
  chrom_name.clear();
  start = 0;
  end = 0;
  mapq = 255;
  cigar_core.clear();
  cigar.clear();
  seq.clear();
  nm = 0;
  mate_rec = nullptr;
  mate_on_doner_side = false;
  jump_code.clear();
  qual.clear();
  is_unspliced = false;
  has_intron = false;
  has_insertion = false;
  has_deletion = false;
  is_unmapped = false;
  is_soft_clipped = false;
  mate_chrom_name.assign(1, '*');
  mate_start = 0;
  insert_size = 0;
  mate_chrom_name2.assign(1, '*');
  mate_start2 = 0;
  insert_size2 = 0;
  intron_len = 0;
  mapped_len = 0;
  mapped_len1 = 0;
  mapped_len2 = 0;
  min_match_len = 65535;
  max_match_len = 0;
  is_fusion = false;
  has_fusion_tag = false;
  ends_swapped = false;
  chrom_name2.clear();
  flag2 = 0;
  strand1 = '+';
  strand2 = '+';
  start2 = 0;
  end2 = 0;
  cigar_core2.clear();
  cigar2.clear();
  jump_code2.clear();
  donor_start = 0;
  donor_end = 0;
  acceptor_start = 0;
  acceptor_end = 0;
  mismatch_list.clear();
  md_string.clear();
  mate_id = 0;
  flank_strings.clear();
  xs_strand = '.';
  flank_tag.clear();
  sam_flag = 0;
  sa_tag.clear();
}

void SamRec::parse_line(std::string_view line, int max_deletion_len) {
  reset();
  // Nearly every line is a plain line of TAB-separated columns: its columns
  // are taken as they stand. Any other line goes through the scanner.
  LineScan scan;
  if (line.size() <= UINT32_MAX && scan_line(line, scan) &&
      parse_plain_columns(line, scan.end, scan.n, scan.fusion_tag, scan.md_at, max_deletion_len)) {
    // A column before the optional fields may itself begin with "SA:Z:":
    // the field is then looked for again after the eleventh column.
    size_t sa_at = scan.sa_at;
    if (sa_at != std::string_view::npos && scan.n > 11 && sa_at <= scan.end[10]) {
      sa_at = line.find("\tSA:Z:", scan.end[10]);
      if (sa_at != std::string_view::npos) ++sa_at;
    }
    if (sa_at != std::string_view::npos && scan.n > 11) set_sa_tag(line, sa_at);
    return;
  }
  // The line is C text: it ends at a NUL byte.
  if (const void* nul = line.empty() ? nullptr : std::memchr(line.data(), '\0', line.size()))
    line = line.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - line.data()));

  has_fusion_tag = line.find("ZF:Z:FUS") != std::string_view::npos;

  // The third column tells the shape: a lone strand character marks the
  // two-ended fusion line.
  textio::Scanner probe(line);
  std::string_view c1, c2, c3;
  is_fusion = probe.str(c1) && probe.str(c2) && probe.str(c3) && (c3 == "+" || c3 == "-");

  if (is_fusion)
    parse_fusion(line, max_deletion_len);
  else
    parse_plain(line, max_deletion_len);
}

void SamRec::parse_plain(std::string_view line, int max_deletion_len) {
  textio::Scanner sc(line);
  std::string_view cigar_col;
  (void)(sc.str(tag_name) && sc.u16(flag) && sc.str(chrom_name) && sc.u64(start) && sc.u16(mapq) &&
         sc.str(cigar_col));
  cigar.assign(cigar_col.data(), cigar_col.size());
  cigar_core = cigar;
  if (!(sc.str(mate_chrom_name) && sc.u64(mate_start) && sc.i32(insert_size) && sc.str(seq) && sc.str(qual))) {
    finish_plain(line, std::string_view::npos, max_deletion_len);
    return;
  }
  // NM as the first optional field, as the layout has it, or else as a
  // later one, where aligners write it; a thirteenth column is read by the
  // format and not kept.
  const size_t tags_at = sc.pos();
  const size_t sa_at = tag_field(line, tags_at, "SA:Z:");
  if (sa_at != std::string_view::npos) set_sa_tag(line, sa_at);
  if (sc.space().lit("NM:i:")) {
    (void)sc.u16(nm);
    finish_plain(line, nm != 0 ? line.find("MD:Z:") : std::string_view::npos, max_deletion_len);
  } else {
    finish_plain(line, read_later_nm(line, tags_at, nm), max_deletion_len);
  }
}

bool SamRec::parse_plain_columns(std::string_view line, const uint32_t* col_end, size_t n, bool fusion_tag,
                                 size_t md_at, int max_deletion_len) {
  PlainColumns cols;
  if (!cols.read(line, col_end, n)) return false;
  has_fusion_tag = fusion_tag;
  tag_name.assign(cols.col(0));
  flag = static_cast<uint16_t>(cols.flag & 0xffffu);
  chrom_name.assign(cols.col(2));
  start = cols.start;
  mapq = static_cast<uint16_t>(cols.mapq & 0xffffu);
  cigar.assign(cols.col(5));
  cigar_core = cigar;
  mate_chrom_name.assign(cols.col(6));
  mate_start = cols.mate_start;
  insert_size = cols.tlen;
  seq.assign(cols.col(9));
  qual.assign(cols.col(10));
  if (n > 11) md_at = optional_nm(line, col_end[10], md_at, nm);
  finish_plain(line, md_at, max_deletion_len);
  return true;
}

bool SamRec::line_position(std::string_view line, std::string_view& chrom, uint64_t& start) {
  // The places of the first four TABs, in one pass over the first columns.
  size_t tab[4];
  size_t tabs = 0;
  for (size_t i = 0; i < line.size() && tabs < 4; ++i)
    if (line[i] == '\t') tab[tabs++] = i;
  if (tabs < 3) return false;
  const size_t pos_end = tabs == 4 ? tab[3] : line.size();
  chrom = line.substr(tab[1] + 1, tab[2] - tab[1] - 1);
  return digits_column(line.substr(tab[2] + 1, pos_end - tab[2] - 1), start);
}

bool SamRec::quiet_plain_line(std::string_view line, Glance& g) {
  LineScan scan;
  PlainColumns cols;
  if (line.size() > UINT32_MAX || !scan_line(line, scan) || scan.fusion_tag || !cols.read(line, scan.end, scan.n))
    return false;
  const uint16_t sam_flag = static_cast<uint16_t>(cols.flag & 0xffffu);
  if (sam_flag & BAM_FSUPPLEMENTARY) return false;
  // scan_line leaves no column empty.
  const std::string_view cigar = cols.col(5);
  const bool unmapped = cigar[0] == '*';
  if (!unmapped) {
    uint64_t mapped_len = 0;
    if (!quiet_cigar(cigar, mapped_len)) return false;
    // With NM not 0 and an MD, the parse says so when the last mismatch
    // lies beyond the mapped length.
    uint16_t nm = 0;
    size_t md_at = scan.md_at;
    if (scan.n > 11) md_at = optional_nm(line, scan.end[10], md_at, nm);
    if (nm != 0 && md_at != std::string_view::npos) {
      std::string_view md = line.substr(md_at + 5);
      md = md.substr(0, md.find('\t'));
      uint64_t last = 0;
      if (last_mismatch(md, last) && last > mapped_len) return false;
    }
  }
  g.name = cols.col(0);
  g.chrom = cols.col(2);
  g.start = cols.start;
  g.sam_flag = sam_flag;
  g.is_unmapped = unmapped;
  return true;
}

void SamRec::set_sa_tag(std::string_view line, size_t at) {
  std::string_view value = line.substr(at + 5);
  size_t len = 0;
  while (len < value.size() && !std::isspace(static_cast<unsigned char>(value[len]))) ++len;
  sa_tag.assign(value.data(), len);
}

void SamRec::finish_plain(std::string_view line, size_t md_at, int max_deletion_len) {
  sam_flag = flag;
  flag &= BAM_FREVERSE;

  if (nm != 0) {
    if (md_at != std::string_view::npos) {
      std::string_view value = line.substr(md_at + 5);
      value = value.substr(0, value.find('\t'));
      md_string.assign(value.data(), value.size());
      build_mismatch_list();
    }
  }

  if (!cigar.empty() && cigar[0] == '*') {
    is_unmapped = true;
    end = start;
    return;
  }

  prepare_cigar(cigar_core);
  walk_cigar(cigar_core, start, jump_code, max_deletion_len);
  end = last_position(jump_code, start);

  if (!mismatch_list.empty() && mismatch_list.back().first > mapped_len)
    textio::print_out("mismatch position large than mapped length?\n");
}

void SamRec::parse_fusion(std::string_view line, int max_deletion_len) {
  textio::Scanner sc(line);
  std::string_view chrom_a, cigar_a, chrom_b, cigar_b, qual_col;
  char strand_a = '+', strand_b = '+';
  uint64_t pos_a = 0, pos_b = 0;
  (void)(sc.str(tag_name) && sc.str(chrom_a) && sc.space().chr(strand_a) && sc.u64(pos_a) &&
         sc.str(cigar_a) && sc.str(chrom_b) && sc.space().chr(strand_b) && sc.u64(pos_b) &&
         sc.str(cigar_b) && sc.str(seq) && sc.str(qual_col));
  // QUAL ends before its last '~' (the whole column when it holds none).
  qual_col = qual_col.substr(0, qual_col.rfind('~'));
  qual.assign(qual_col.data(), qual_col.size());
  (void)(sc.space().lit("NM:i:") && sc.u16(nm));

  // Order the ends: A stays first when its chromosome sorts first, or on the
  // same chromosome when it does not start after B.
  if (chrom_a < chrom_b || (chrom_a == chrom_b && pos_a <= pos_b)) {
    chrom_name.assign(chrom_a.data(), chrom_a.size());
    strand1 = strand_a;
    start = pos_a;
    cigar.assign(cigar_a.data(), cigar_a.size());
    chrom_name2.assign(chrom_b.data(), chrom_b.size());
    strand2 = strand_b;
    start2 = pos_b;
    cigar2.assign(cigar_b.data(), cigar_b.size());
  } else {
    chrom_name.assign(chrom_b.data(), chrom_b.size());
    strand1 = opposite_strand(strand_b);
    start = pos_b;
    cigar.assign(cigar_b.data(), cigar_b.size());
    chrom_name2.assign(chrom_a.data(), chrom_a.size());
    strand2 = opposite_strand(strand_a);
    start2 = pos_a;
    cigar2.assign(cigar_a.data(), cigar_a.size());
    ends_swapped = true;
  }
  cigar_core = cigar;
  cigar_core2 = cigar2;

  flag = strand1 == '+' ? 0 : BAM_FREVERSE;
  flag2 = strand2 == '+' ? 0 : BAM_FREVERSE;

  end = start;
  end2 = start2;
  if (!cigar_a.empty() && cigar_a[0] == '*') {
    is_unmapped = true;
    return;
  }
  prepare_cigar(cigar_core);
  walk_cigar(cigar_core, start, jump_code, max_deletion_len);
  end = last_position(jump_code, start);
  mapped_len1 = mapped_len;

  if (!cigar_b.empty() && cigar_b[0] == '*') {
    is_unmapped = true;
    return;
  }
  prepare_cigar(cigar_core2);
  walk_cigar(cigar_core2, start2, jump_code2, max_deletion_len);
  end2 = last_position(jump_code2, start2);
  mapped_len2 = mapped_len - mapped_len1;

  set_donor_acceptor();
}

void SamRec::set_donor_acceptor() {
  if (strand1 == '+') {
    donor_start = start;
    donor_end = end;
  } else {
    donor_start = end;
    donor_end = start;
  }
  if (strand2 == '+') {
    acceptor_start = start2;
    acceptor_end = end2;
  } else {
    acceptor_start = end2;
    acceptor_end = start2;
  }
}

// ---- Swap -------------------------------------------------------------------

namespace {

// The last `tail` characters of `s` followed by its first `head` (all of it
// when shorter). Left unchanged when it has no last part of that length, and
// when it is "*" (no sequence or quality stored).
void rotate_parts(std::string& s, uint64_t head, uint64_t tail) {
  if (tail > s.size() || s == "*") return;
  std::string out;
  out.reserve(static_cast<size_t>(tail) + std::min<uint64_t>(head, s.size()));
  out.append(s, s.size() - static_cast<size_t>(tail), std::string::npos);
  out.append(s, 0, static_cast<size_t>(std::min<uint64_t>(head, s.size())));
  s.swap(out);
}

}  // namespace

bool SamRec::Swap() {
  std::swap(cigar_core, cigar_core2);
  std::swap(cigar, cigar2);
  std::swap(chrom_name, chrom_name2);
  std::swap(start, start2);
  std::swap(end, end2);
  std::swap(flag, flag2);

  rotate_parts(seq, mapped_len1, mapped_len2);
  rotate_parts(qual, mapped_len1, mapped_len2);

  std::swap(mapped_len1, mapped_len2);
  std::swap(jump_code, jump_code2);
  std::swap(strand1, strand2);

  std::reverse(flank_strings.begin(), flank_strings.end());
  if (xs_strand == '+')
    xs_strand = '-';
  else if (xs_strand == '-')
    xs_strand = '+';
  for (std::string& f : flank_strings) f = revcomp(f);

  strand1 = opposite_strand(strand1);
  strand2 = opposite_strand(strand2);
  flag = static_cast<uint16_t>((strand1 == '+' ? 0 : BAM_FREVERSE) | BAM_FSECONDARY);
  flag2 = static_cast<uint16_t>((strand2 == '+' ? 0 : BAM_FREVERSE) | BAM_FSECONDARY);

  set_donor_acceptor();
  ends_swapped = true;
  return true;
}
