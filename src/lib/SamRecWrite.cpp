// SamRec's one-line writers: the record as one SAM line (plain, fusion or
// unmapped form) and its flank strings.
#include "SamRec.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include <htslib/sam.h>

#include "chrom_seq.h"
#include "sam_text.h"

namespace {

using sam_text::put_chr;
using sam_text::put_int;
using sam_text::put_str;

// The line of append_line, written through one of two writers: CutWriter
// cuts strings at a NUL and drops NUL characters, as printf's "%s" and
// append_line's "%c" do, appending to a string; RawWriter copies everything
// as it is into space made beforehand, for records that hold no NUL.
struct CutWriter {
  std::string& out;
  void text(std::string_view s) { put_str(out, s); }
  void chr(char c) { put_chr(out, c); }
  void lit(std::string_view s) { out.append(s.data(), s.size()); }
  template <class Int>
  void num(Int v) {
    put_int(out, v);
  }
};
struct RawWriter {
  char* p;
  void text(std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void chr(char c) { *p++ = c; }
  void lit(std::string_view s) { text(s); }
  template <class Int>
  void num(Int v) {
    p = std::to_chars(p, p + 24, v).ptr;
  }
};

// At least the length of the line of any form: every string it may write,
// each number at its longest, and the fixed text.
size_t line_bound(const SamRec& r) {
  size_t n = 320 + r.tag_name.size() + r.chrom_name.size() + r.cigar.size() + r.mate_chrom_name.size() +
             r.seq.size() + r.qual.size() + r.chrom_name2.size() + r.cigar2.size();
  for (const std::string& f : r.flank_strings) n += f.size() + 1;
  return n;
}

// A TAB, then a text or a number.
template <class W>
void field(W& w, std::string_view s) {
  w.lit("\t");
  w.text(s);
}
template <class W, class Int>
void num_field(W& w, Int v) {
  w.lit("\t");
  w.num(v);
}

// The flank strings, each followed by a comma.
template <class W>
void put_flanks(W& w, const SamRec& r) {
  for (const std::string& f : r.flank_strings) {
    w.text(f);
    w.lit(",");
  }
}

template <class W>
void format_line(const SamRec& r, W& w, uint64_t ih, uint64_t hi) {
  if (r.is_unmapped) {
    w.text(r.tag_name);
    w.lit("\t4\t*\t0\t0\t*\t*\t0\t0\t");
    if (r.flag & BAM_FREVERSE) {
      // "*" means no sequence stored: it has no reverse complement.
      w.text(r.seq == "*" ? r.seq : revcomp(r.seq));
      w.chr('\t');
      w.text(std::string(r.qual.rbegin(), r.qual.rend()));
    } else {
      w.text(r.seq);
      w.chr('\t');
      w.text(r.qual);
    }
    w.lit("\tIH:i:0\tHI:i:0");
    return;
  }

  if (r.is_fusion) {
    // Each end: TAB, chromosome, strand, start, CIGAR.
    auto put_end = [&w](const std::string& chrom, char strand, uint64_t start, const std::string& cigar) {
      field(w, chrom);
      w.lit("\t");
      w.chr(strand);
      num_field(w, start);
      field(w, cigar);
    };
    w.text(r.tag_name);
    put_end(r.chrom_name, r.strand1, r.start, r.cigar);
    put_end(r.chrom_name2, r.strand2, r.start2, r.cigar2);
    field(w, r.seq);
    field(w, r.qual);
    w.lit("\tNM:i:");
    w.num(r.nm);
    w.lit("\tXF:Z:");
    put_flanks(w, r);
    return;
  }

  w.text(r.tag_name);
  num_field(w, r.flag);
  field(w, r.chrom_name);
  num_field(w, r.start);
  num_field(w, r.mapq);
  field(w, r.cigar);
  field(w, r.mate_chrom_name);
  num_field(w, r.mate_start);
  num_field(w, static_cast<int32_t>(r.insert_size));
  field(w, r.seq);
  field(w, r.qual);
  w.lit("\tNM:i:");
  w.num(r.nm);
  if (!r.flank_strings.empty()) {
    w.lit("\tXS:A:");
    w.chr(r.xs_strand);
    w.lit("\tXF:Z:");
    put_flanks(w, r);
  }
  w.lit("\tIH:i:");
  w.num(ih);
  w.lit("\tHI:i:");
  w.num(hi);
}

}  // namespace

std::string SamRec::toflankstring() const {
  std::string out;
  for (const std::string& f : flank_strings) {
    out += f;
    out += ',';
  }
  return out;
}

std::string SamRec::tostring(uint64_t ih, uint64_t hi) const {
  std::string out;
  append_line(out, ih, hi);
  return out;
}

void SamRec::append_line(std::string& out, uint64_t ih, uint64_t hi) const {
  // Fields hardly ever hold a NUL: the line is copied whole, then looked
  // over once, and formatted again with the cuts only when it holds one.
  const size_t from = out.size();
  out.resize(from + line_bound(*this));
  RawWriter raw{&out[from]};
  format_line(*this, raw, ih, hi);
  out.resize(static_cast<size_t>(raw.p - out.data()));
  if (std::memchr(out.data() + from, '\0', out.size() - from) != nullptr) {
    out.resize(from);
    CutWriter cut{out};
    format_line(*this, cut, ih, hi);
  }
}
