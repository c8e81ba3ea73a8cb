// SamRec's one-line writers: the record as one SAM line (plain, fusion or
// unmapped form) and its flank strings.
#include "SamRec.h"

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

// The line of append_line. With kCut, strings are cut at a NUL and NUL
// characters dropped, as printf's "%s" and append_line's "%c" do; without
// it everything is copied as it is, for records that hold no NUL.
template <bool kCut>
void put_text(std::string& out, std::string_view s) {
  if constexpr (kCut)
    put_str(out, s);
  else
    out.append(s.data(), s.size());
}
template <bool kCut>
void put_char(std::string& out, char c) {
  if constexpr (kCut)
    put_chr(out, c);
  else
    out.push_back(c);
}

template <bool kCut>
void format_line(const SamRec& r, std::string& out, uint64_t ih, uint64_t hi) {
  if (r.is_unmapped) {
    put_text<kCut>(out, r.tag_name);
    out += "\t4\t*\t0\t0\t*\t*\t0\t0\t";
    if (r.flag & BAM_FREVERSE) {
      // "*" means no sequence stored: it has no reverse complement.
      put_text<kCut>(out, r.seq == "*" ? r.seq : revcomp(r.seq));
      out += '\t';
      put_text<kCut>(out, std::string(r.qual.rbegin(), r.qual.rend()));
    } else {
      put_text<kCut>(out, r.seq);
      out += '\t';
      put_text<kCut>(out, r.qual);
    }
    out += "\tIH:i:0\tHI:i:0";
    return;
  }

  if (r.is_fusion) {
    // Each end: TAB, chromosome, strand, start, CIGAR.
    auto put_end = [&out](const std::string& chrom, char strand, uint64_t start, const std::string& cigar) {
      out += '\t';
      put_text<kCut>(out, chrom);
      out += '\t';
      put_char<kCut>(out, strand);
      out += '\t';
      put_int(out, start);
      out += '\t';
      put_text<kCut>(out, cigar);
    };
    put_text<kCut>(out, r.tag_name);
    put_end(r.chrom_name, r.strand1, r.start, r.cigar);
    put_end(r.chrom_name2, r.strand2, r.start2, r.cigar2);
    out += '\t';
    put_text<kCut>(out, r.seq);
    out += '\t';
    put_text<kCut>(out, r.qual);
    out += "\tNM:i:";
    put_int(out, r.nm);
    out += "\tXF:Z:";
    for (const std::string& f : r.flank_strings) {
      put_text<kCut>(out, f);
      out += ',';
    }
    return;
  }

  put_text<kCut>(out, r.tag_name);
  out += '\t';
  put_int(out, r.flag);
  out += '\t';
  put_text<kCut>(out, r.chrom_name);
  out += '\t';
  put_int(out, r.start);
  out += '\t';
  put_int(out, r.mapq);
  out += '\t';
  put_text<kCut>(out, r.cigar);
  out += '\t';
  put_text<kCut>(out, r.mate_chrom_name);
  out += '\t';
  put_int(out, r.mate_start);
  out += '\t';
  put_int(out, static_cast<int32_t>(r.insert_size));
  out += '\t';
  put_text<kCut>(out, r.seq);
  out += '\t';
  put_text<kCut>(out, r.qual);
  out += "\tNM:i:";
  put_int(out, r.nm);
  if (!r.flank_strings.empty()) {
    out += "\tXS:A:";
    put_char<kCut>(out, r.xs_strand);
    out += "\tXF:Z:";
    for (const std::string& f : r.flank_strings) {
      put_text<kCut>(out, f);
      out += ',';
    }
  }
  out += "\tIH:i:";
  put_int(out, ih);
  out += "\tHI:i:";
  put_int(out, hi);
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
  format_line<false>(*this, out, ih, hi);
  if (std::memchr(out.data() + from, '\0', out.size() - from) != nullptr) {
    out.resize(from);
    format_line<true>(*this, out, ih, hi);
  }
}
