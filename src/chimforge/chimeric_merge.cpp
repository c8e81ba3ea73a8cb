#include "chimeric_merge.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <htslib/sam.h>

#include "ReadNextTagAlignHandler.h"
#include "sharedlib.h"

namespace {

struct Op {
  uint64_t len;
  char op;
};
using Ops = std::vector<Op>;

bool consumes_query(char op) { return op == 'M' || op == 'I' || op == '=' || op == 'X' || op == 'S'; }

// The operations of a CIGAR text; false for "*", an empty text, a length of
// 0 or without digits, a length above 2^31 or an unknown letter.
bool parse_cigar(std::string_view c, Ops& ops) {
  ops.clear();
  ops.reserve(8);
  size_t i = 0;
  while (i < c.size()) {
    uint64_t len = 0;
    const auto res = std::from_chars(c.data() + i, c.data() + c.size(), len);
    if (res.ec != std::errc() || res.ptr == c.data() + c.size() || len == 0 || len > INT32_MAX) return false;
    const char op = *res.ptr;
    if (std::string_view("MIDNSHP=X").find(op) == std::string_view::npos) return false;
    ops.push_back(Op{len, op});
    i = static_cast<size_t>(res.ptr - c.data()) + 1;
  }
  return !ops.empty();
}

// Appends an operation, joining it with the last one of the same letter.
void push_op(Ops& ops, uint64_t len, char op) {
  if (len == 0) return;
  if (!ops.empty() && ops.back().op == op)
    ops.back().len += len;
  else
    ops.push_back(Op{len, op});
}

std::string cigar_text(const Ops& ops) {
  std::string s;
  char buf[24];
  for (const Op& o : ops) {
    const auto res = std::to_chars(buf, buf + sizeof buf, o.len);
    s.append(buf, static_cast<size_t>(res.ptr - buf));
    s += o.op;
  }
  return s;
}

// One piece as its line gives it, in the line's own (alignment) orientation.
struct Piece {
  const SamRec* rec = nullptr;
  Ops middle;                 // from the first to the last aligned operation: M, I, N only
  uint64_t lead_h = 0, lead_s = 0, trail_s = 0, trail_h = 0;
  uint64_t query = 0;         // read bases of middle
  uint64_t start = 0;         // reference position of middle's first base
  bool flip = false;          // the read runs against the line's orientation
  uint64_t read_from = 0;     // the read bases it aligns: [read_from, read_from + query)
  std::vector<char> mismatch; // per M base of middle, in order: 1 for a mismatch
  bool md_known = false;      // mismatch is filled

  uint64_t read_len() const { return lead_h + lead_s + query + trail_s + trail_h; }
  uint64_t m_bases() const {
    uint64_t n = 0;
    for (const Op& o : middle) n += o.op == 'M' ? o.len : 0;
    return n;
  }
  uint64_t inserted() const {
    uint64_t n = 0;
    for (const Op& o : middle) n += o.op == 'I' ? o.len : 0;
    return n;
  }
};

// Marks the mismatched M bases from the MD:Z: text; false when the text does
// not cover exactly `m_bases` aligned bases.
bool read_md(const std::string& md, uint64_t m_bases, std::vector<char>& mismatch) {
  mismatch.assign(static_cast<size_t>(m_bases), 0);
  uint64_t at = 0;
  size_t i = 0;
  while (i < md.size()) {
    const char c = md[i];
    if (c >= '0' && c <= '9') {
      uint64_t v = 0;
      while (i < md.size() && md[i] >= '0' && md[i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(md[i] - '0');
        if (v > m_bases) return false;
        ++i;
      }
      at += v;
      if (at > m_bases) return false;
    } else if (c == '^') {
      ++i;
      while (i < md.size() && !(md[i] >= '0' && md[i] <= '9')) ++i;  // deleted reference bases
    } else {
      if (at >= m_bases) return false;
      mismatch[static_cast<size_t>(at++)] = 1;
      ++i;
    }
  }
  return at == m_bases;
}

// Reads a piece from its record; false when its CIGAR is not usable or (with
// check_seq) its SEQ or QUAL does not hold the bases the CIGAR gives it.
bool read_piece(const SamRec& rec, bool flip, Piece& p, bool check_seq = true) {
  Ops ops;
  if (rec.is_unmapped || !parse_cigar(rec.cigar, ops)) return false;
  p = Piece();
  p.middle.reserve(ops.size());
  p.rec = &rec;
  p.flip = flip;
  size_t from = 0, to = ops.size();
  for (; from < to && (ops[from].op == 'H' || ops[from].op == 'S'); ++from)
    (ops[from].op == 'H' ? p.lead_h : p.lead_s) += ops[from].len;
  for (; to > from && (ops[to - 1].op == 'H' || ops[to - 1].op == 'S'); --to)
    (ops[to - 1].op == 'H' ? p.trail_h : p.trail_s) += ops[to - 1].len;
  bool aligned = false;
  for (size_t k = from; k < to; ++k) {
    const Op& o = ops[k];
    switch (o.op) {
      case 'M': case '=': case 'X': push_op(p.middle, o.len, 'M'); aligned = true; break;
      case 'I': push_op(p.middle, o.len, 'I'); break;
      case 'D': case 'N': push_op(p.middle, o.len, 'N'); break;
      case 'P': break;
      default: return false;  // a clip inside the alignment
    }
    if (consumes_query(o.op)) p.query += o.len;
  }
  if (!aligned || p.middle.front().op == 'N' || p.middle.back().op == 'N') return false;
  const uint64_t in_seq = p.lead_s + p.query + p.trail_s;
  if (!check_seq) return true;
  if (rec.seq == "*" || rec.seq.size() != in_seq) return false;
  if (rec.qual != "*" && rec.qual.size() != in_seq) return false;
  p.start = rec.start;
  p.read_from = flip ? p.trail_h + p.trail_s : p.lead_h + p.lead_s;
  if (rec.nm == 0) {
    p.mismatch.assign(static_cast<size_t>(p.m_bases()), 0);
    p.md_known = true;
  } else {
    p.md_known = !rec.md_string.empty() && read_md(rec.md_string, p.m_bases(), p.mismatch);
  }
  return true;
}

// Takes `count` read bases off the side of the piece's alignment that
// begins it (`leading`) or ends it, with the reference bases they cover and
// the skips they leave at the edge; false, with the piece unchanged, when no
// aligned base would be left.
bool trim(Piece& p, uint64_t count, bool leading) {
  Ops m = p.middle;
  if (leading) std::reverse(m.begin(), m.end());
  uint64_t ref = 0, m_bases = 0, left = count;
  while (!m.empty() && (left > 0 || m.back().op == 'N')) {
    Op& o = m.back();
    if (o.op == 'N') {
      ref += o.len;
      m.pop_back();
      continue;
    }
    const uint64_t take = std::min(o.len, left);
    left -= take;
    if (o.op == 'M') {
      ref += take;
      m_bases += take;
    }
    o.len -= take;
    if (o.len == 0) m.pop_back();
  }
  if (std::none_of(m.begin(), m.end(), [](const Op& o) { return o.op == 'M'; })) return false;
  if (leading) std::reverse(m.begin(), m.end());
  p.middle = std::move(m);
  p.query -= count;
  if (leading) {
    p.start += ref;
    p.lead_s += count;  // the trimmed bases stand where the leading clip ends in SEQ
    if (p.md_known) p.mismatch.erase(p.mismatch.begin(), p.mismatch.begin() + static_cast<std::ptrdiff_t>(m_bases));
  } else {
    p.trail_s += count;
    if (p.md_known) p.mismatch.resize(p.mismatch.size() - static_cast<size_t>(m_bases));
  }
  return true;
}

// The first end's blocks and counters of a piece: `out` parsed from a line
// whose CIGAR is the piece's aligned part without insertions at its edges
// (which would move the end the record model computes). `out` and `line`
// are reused from call to call.
void walk(const Piece& p, SamRec& out, std::string& line) {
  size_t from = 0, to = p.middle.size();
  uint64_t start = p.start;
  for (; p.middle[from].op != 'M'; ++from)
    if (p.middle[from].op == 'N') start += p.middle[from].len;
  while (p.middle[to - 1].op != 'M') --to;
  line.assign("x\t0\tc\t");
  line += std::to_string(start);
  line += "\t255\t";
  line += cigar_text(Ops(p.middle.begin() + static_cast<std::ptrdiff_t>(from),
                         p.middle.begin() + static_cast<std::ptrdiff_t>(to)));
  line += "\t*\t0\t0\t*\t*";
  out.parse_line(line, kMaxDeletionLen);
}

void reverse_complement(std::string& s) { s = revcomp(s); }

// The bases between two pieces of a read (none when they touch or
// overlap), from whichever line holds them in a soft clip; a second piece
// that overlaps the first is trimmed by the overlap on its junction side.
// Returns their number, 0 when neither line holds them.
uint64_t bases_between(const SamRec& first, const SamRec& second, const Piece& r, Piece& s, std::string& gap_seq,
                       std::string& gap_qual) {
  // The first piece's junction side is its read's 3' side, the second's its
  // 5' side; in the line's orientation that is the trailing side unless flipped.
  const bool r_junction_trailing = !r.flip, s_junction_leading = !s.flip;
  uint64_t between = 0;
  if (r.read_from < s.read_from) {
    const uint64_t r_end = r.read_from + r.query;
    if (r_end > s.read_from) {
      (void)trim(s, r_end - s.read_from, s_junction_leading);
    } else {
      between = s.read_from - r_end;
    }
  }
  if (between == 0) return 0;
  const bool r_qual = first.qual != "*", s_qual = second.qual != "*";
  const uint64_t r_clip = r_junction_trailing ? r.trail_s : r.lead_s;
  const uint64_t s_clip = s_junction_leading ? s.lead_s : s.trail_s;
  if (r_clip >= between) {
    const size_t at = static_cast<size_t>(r_junction_trailing ? r.lead_s + r.query : r.lead_s - between);
    gap_seq = first.seq.substr(at, static_cast<size_t>(between));
    if (r_qual) gap_qual = first.qual.substr(at, static_cast<size_t>(between));
  } else if (s_clip >= between) {
    const size_t at = static_cast<size_t>(s_junction_leading ? s.lead_s - between : s.lead_s + s.query);
    gap_seq = second.seq.substr(at, static_cast<size_t>(between));
    if (s_qual) gap_qual = second.qual.substr(at, static_cast<size_t>(between));
    if (r.flip != s.flip) {
      reverse_complement(gap_seq);
      std::reverse(gap_qual.begin(), gap_qual.end());
    }
  } else {
    return 0;  // neither line holds them
  }
  return between;
}

// The two halves of a joined record: each one's core CIGAR, bases and
// qualities.
struct Halves {
  Ops core_r, core_s;
  std::string seq1, qual1, seq2, qual2;
};

// Cuts the halves from the lines: the first piece with its outer soft clip
// and the bases between the pieces (as an insertion) on its junction side,
// the second piece with its outer soft clip.
void cut_halves(const SamRec& first, const SamRec& second, const Piece& r, const Piece& s, uint64_t between,
                const std::string& gap_seq, const std::string& gap_qual, Halves& h) {
  const bool r_qual = first.qual != "*", s_qual = second.qual != "*";
  if (!r.flip) {
    push_op(h.core_r, r.lead_s, 'S');
    for (const Op& o : r.middle) push_op(h.core_r, o.len, o.op);
    push_op(h.core_r, between, 'I');
    const size_t n = static_cast<size_t>(r.lead_s + r.query);
    h.seq1 = first.seq.substr(0, n) + gap_seq;
    if (r_qual) h.qual1 = first.qual.substr(0, n) + gap_qual;
  } else {
    push_op(h.core_r, between, 'I');
    for (const Op& o : r.middle) push_op(h.core_r, o.len, o.op);
    push_op(h.core_r, r.trail_s, 'S');
    const size_t at = static_cast<size_t>(r.lead_s);
    h.seq1 = gap_seq + first.seq.substr(at);
    if (r_qual) h.qual1 = gap_qual + first.qual.substr(at);
  }
  if (!s.flip) {
    for (const Op& o : s.middle) push_op(h.core_s, o.len, o.op);
    push_op(h.core_s, s.trail_s, 'S');
    const size_t at = static_cast<size_t>(s.lead_s);
    h.seq2 = second.seq.substr(at);
    if (s_qual) h.qual2 = second.qual.substr(at);
  } else {
    push_op(h.core_s, s.lead_s, 'S');
    for (const Op& o : s.middle) push_op(h.core_s, o.len, o.op);
    const size_t n = static_cast<size_t>(s.lead_s + s.query);
    h.seq2 = second.seq.substr(0, n);
    if (s_qual) h.qual2 = second.qual.substr(0, n);
  }
}

// The NM of the joined record: the mismatches and inserted bases kept when
// both pieces have MD, else as `fallback` says.
uint64_t joined_nm(const SamRec& first, const SamRec& second, const Piece& r, const Piece& s, uint64_t between,
                   NmFallback fallback) {
  if (!r.md_known || !s.md_known) return fallback == NmFallback::sum ? uint64_t{first.nm} + second.nm : first.nm;
  uint64_t nm = between + r.inserted() + s.inserted();
  for (const std::vector<char>* mm : {&r.mismatch, &s.mismatch})
    nm += static_cast<uint64_t>(std::count(mm->begin(), mm->end(), 1));
  return nm;
}

}  // namespace

void order_fusion_ends(SamRec& R) {
  R.strand1 = (R.flag & BAM_FREVERSE) ? '-' : '+';
  R.strand2 = (R.flag2 & BAM_FREVERSE) ? '-' : '+';
  R.donor_start = R.strand1 == '+' ? R.start : R.end;
  R.donor_end = R.strand1 == '+' ? R.end : R.start;
  R.acceptor_start = R.strand2 == '+' ? R.start2 : R.end2;
  R.acceptor_end = R.strand2 == '+' ? R.end2 : R.start2;
  if (!(R.chrom_name < R.chrom_name2) && (R.chrom_name != R.chrom_name2 || R.start > R.start2)) R.Swap();
}

bool join_pieces(SamRec& first, const SamRec& second, PieceFrame frame, NmFallback fallback) {
  Piece r, s;
  const bool flip_r = (first.flag & BAM_FREVERSE) != 0, flip_s = (second.flag & BAM_FREVERSE) != 0;
  if (!read_piece(first, flip_r, r) || !read_piece(second, flip_s, s)) return false;
  if (frame == PieceFrame::tagged && first.seq == second.seq &&
      r.lead_h + r.lead_s < s.lead_h + s.lead_s) {
    // chimforge's form: one SEQ, the first piece's bases first in it.
    r.flip = s.flip = false;
    r.read_from = r.lead_h + r.lead_s;
    s.read_from = s.lead_h + s.lead_s;
  }
  std::string gap_seq, gap_qual;
  const uint64_t between = bases_between(first, second, r, s, gap_seq, gap_qual);
  Halves h;
  cut_halves(first, second, r, s, between, gap_seq, gap_qual, h);
  const uint64_t nm = joined_nm(first, second, r, s, between, fallback);

  thread_local SamRec w1, w2;
  thread_local std::string line;
  walk(r, w1, line);
  walk(s, w2, line);
  SamRec& R = first;
  R.start = w1.start;
  R.end = w1.end;
  R.jump_code = w1.jump_code;
  R.cigar_core = cigar_text(h.core_r);
  R.chrom_name2 = second.chrom_name;
  R.start2 = w2.start;
  R.end2 = w2.end;
  R.jump_code2 = w2.jump_code;
  R.cigar_core2 = cigar_text(h.core_s);
  R.cigar2 = second.cigar;
  R.flag2 = second.flag;
  R.mapped_len1 = h.seq1.size();
  R.mapped_len2 = h.seq2.size();
  R.mapped_len = w1.mapped_len + w2.mapped_len;
  R.intron_len = w1.intron_len + w2.intron_len;
  R.min_match_len = std::min(w1.min_match_len, w2.min_match_len);
  R.max_match_len = std::max(w1.max_match_len, w2.max_match_len);
  const bool both_qual = first.qual != "*" && second.qual != "*";
  R.seq = h.seq1 + h.seq2;
  R.qual = both_qual ? h.qual1 + h.qual2 : std::string("*");
  R.nm = static_cast<uint16_t>(std::min<uint64_t>(nm, UINT16_MAX));
  R.is_fusion = true;
  order_fusion_ends(R);
  return true;
}

namespace {

// One entry of an SA:Z: field: "RNAME,POS,STRAND,CIGAR,MAPQ,NM".
struct SaEntry {
  std::string_view chrom, pos, strand, cigar;
};

// The entries of an SA:Z: value (each ended by ';', the last one possibly
// not); entries with fewer than four fields are kept empty, so they name no piece.
std::vector<SaEntry> sa_entries(std::string_view sa) {
  std::vector<SaEntry> out;
  while (!sa.empty()) {
    const size_t semi = sa.find(';');
    std::string_view e = sa.substr(0, semi);
    sa = semi == std::string_view::npos ? std::string_view() : sa.substr(semi + 1);
    if (e.empty()) continue;
    SaEntry entry;
    std::string_view* fields[] = {&entry.chrom, &entry.pos, &entry.strand, &entry.cigar};
    size_t k = 0;
    for (; k < 4; ++k) {
      const size_t comma = e.find(',');
      *fields[k] = e.substr(0, comma);
      if (comma == std::string_view::npos) break;
      e.remove_prefix(comma + 1);
    }
    out.push_back(k < 3 ? SaEntry() : entry);
  }
  return out;
}

// Two CIGAR texts equal when H and S are read as one letter.
bool same_cigar(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == 'H' ? 'S' : a[i], y = b[i] == 'H' ? 'S' : b[i];
    if (x != y) return false;
  }
  return true;
}

bool names(const SaEntry& e, const SamRec& rec) {
  if (e.cigar.empty() || e.chrom != rec.chrom_name) return false;
  uint64_t pos = 0;
  const auto res = std::from_chars(e.pos.data(), e.pos.data() + e.pos.size(), pos);
  if (res.ec != std::errc() || res.ptr != e.pos.data() + e.pos.size() || pos != rec.start) return false;
  return e.strand == ((rec.flag & BAM_FREVERSE) ? "-" : "+") && same_cigar(e.cigar, rec.cigar);
}

// The primary's SEQ and QUAL put into the supplementary piece `supp`: the
// read turned to supp's orientation, without supp's hard-clipped bases.
// Nothing changes when the primary does not hold the whole read.
void take_read_from_primary(const SamRec& primary, SamRec& supp) {
  Piece p, q;
  if (!read_piece(primary, false, p) || p.lead_h + p.trail_h != 0) return;
  if (!read_piece(supp, false, q, false) || q.read_len() != p.read_len()) return;
  std::string seq = primary.seq, qual = primary.qual;
  if ((primary.flag & BAM_FREVERSE) != (supp.flag & BAM_FREVERSE)) {
    reverse_complement(seq);
    std::reverse(qual.begin(), qual.end());
  }
  const size_t from = static_cast<size_t>(q.lead_h), n = seq.size() - from - static_cast<size_t>(q.trail_h);
  supp.seq = seq.substr(from, n);
  if (qual != "*") supp.qual = qual.substr(from, n);
}

}  // namespace

const SamRec* join_supplementary(std::vector<SamRec>& records, bool& lone) {
  lone = false;
  SamRec* supp = nullptr;
  for (SamRec& rec : records) {
    if (rec.has_fusion_tag || !(rec.sam_flag & BAM_FSUPPLEMENTARY)) continue;
    if (supp != nullptr) return nullptr;  // more than one supplementary piece
    supp = &rec;
  }
  if (supp == nullptr) return nullptr;
  const std::vector<SaEntry> named = sa_entries(supp->sa_tag);
  if (named.size() > 1) return nullptr;

  SamRec* primary = nullptr;
  if (named.size() == 1) {
    for (SamRec& rec : records) {
      if (rec.has_fusion_tag || (rec.sam_flag & (BAM_FSECONDARY | BAM_FSUPPLEMENTARY)) || !names(named[0], rec))
        continue;
      const std::vector<SaEntry> back = sa_entries(rec.sa_tag);
      if (back.size() > 1) return nullptr;
      if (back.size() == 1 && names(back[0], *supp)) {
        primary = &rec;
        break;
      }
    }
  }
  lone = true;
  if (primary == nullptr) return supp;

  SamRec piece = *supp;
  take_read_from_primary(*primary, piece);
  Piece p, q;
  if (!read_piece(*primary, (primary->flag & BAM_FREVERSE) != 0, p) ||
      !read_piece(piece, (piece.flag & BAM_FREVERSE) != 0, q))
    return supp;
  const bool primary_first = p.read_from <= q.read_from;
  SamRec joined = primary_first ? *primary : piece;
  if (!join_pieces(joined, primary_first ? piece : *primary, PieceFrame::read, NmFallback::sum)) return supp;
  joined.mate_chrom_name = primary->mate_chrom_name;
  joined.mate_start = primary->mate_start;
  joined.insert_size = primary->insert_size;
  lone = false;
  if (primary_first) {
    *primary = std::move(joined);
    return supp;
  }
  *supp = std::move(joined);
  return primary;
}
