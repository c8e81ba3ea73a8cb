#include "gtf_line.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace gtf {
namespace {

// An attribute value is written as a quote, the value, a quote and a
// semicolon: drop the first character and the last two. A value of one or
// two characters keeps all but its first.
std::string_view unquote(std::string_view v) {
  if (v.size() > 2) return v.substr(1, v.size() - 3);
  return v.substr(v.empty() ? 0 : 1);
}

// What each of the eighteen tokens of a line holds, for messages.
const char* const kTokenNames[18] = {
    "chromosome",  "gene type", "feature",     "start",       "end",         "score",
    "strand",      "frame",     "attribute 1", "gene_id",     "attribute 2", "transcript_id",
    "attribute 3", "exon_number", "attribute 4", "gene_name", "attribute 5", "transcript_name",
};

bool chromosome_accepted(std::string_view col1) {
  if (col1.empty()) return false;
  char c = col1[0];
  return (c >= '0' && c <= '9') || c == 'X' || c == 'Y' || c == 'M';
}

bool gene_type_accepted(std::string_view col2) {
  static const std::string_view kTypes[] = {"protein_coding", "processed_transcript", "IG_C_gene",
                                            "IG_D_gene",      "IG_J_gene",            "IG_V_gene"};
  for (std::string_view t : kTypes)
    if (col2 == t) return true;
  return false;
}

// a, `sep`, b: a view of the text when it holds them in a row, else built.
std::string_view joined(std::string_view a, char sep, std::string_view b, FieldText& built) {
  if (b.data() == a.data() + a.size() + 1 && a.data()[a.size()] == sep)
    return std::string_view(a.data(), a.size() + 1 + b.size());
  std::string s(a.size() + 1 + b.size(), sep);
  std::memcpy(&s[0], a.data(), a.size());
  std::memcpy(&s[a.size() + 1], b.data(), b.size());
  return built.add(std::move(s));
}

// Token 8, a TAB, then tokens 9 to 18 joined by single blanks: a view of
// the line when it writes them that way (the usual case), else built word
// by word.
std::string_view frame_attributes_of(const std::string_view* tok, FieldText& built) {
  auto follows = [&](int i, char sep) {
    return tok[i].data() == tok[i - 1].data() + tok[i - 1].size() + 1 && tok[i - 1].data()[tok[i - 1].size()] == sep;
  };
  bool in_place = follows(8, '\t');
  size_t n = tok[7].size();
  for (int i = 8; i < 18; ++i) {
    if (i > 8) in_place = in_place && follows(i, ' ');
    n += 1 + tok[i].size();
  }
  if (in_place) return std::string_view(tok[7].data(), n);
  std::string out(n, ' ');
  std::memcpy(&out[0], tok[7].data(), tok[7].size());
  size_t at = tok[7].size();
  out[at++] = '\t';
  for (int i = 8; i < 18; ++i) {
    std::memcpy(&out[at], tok[i].data(), tok[i].size());
    at += tok[i].size() + 1;
  }
  return built.add(std::move(out));
}

// The exon number: strtol of the unquoted value, cut to 32 bits. A value of
// up to nine digits, the usual case, is converted here.
int64_t exon_number_of(std::string_view v) {
  if (v.empty() || v.size() > 9) return textio::strtol_i32(v);
  int32_t x = 0;
  for (char c : v) {
    if (static_cast<unsigned char>(c - '0') >= 10) return textio::strtol_i32(v);
    x = x * 10 + (c - '0');
  }
  return x;
}

// Fills every field of `e` but `line` from the tokens of one annotation
// line; `e` holds its defaults on entry. `tok[0]` and `tok[1]` are given
// when `given` is 2 (read_annotation has read them for its filters) and
// `sc` stands after them. Returns the number of tokens read (18 for a
// whole line); a scan that stops early fills the fields of the tokens it
// read. `number_failed` tells whether it stopped at a start or end that is
// not a number.
int fill_exon(Exon& e, Tokens& sc, std::string_view* tok, int given, bool& number_failed, FieldText& built) {
  int got = given;
  number_failed = false;
  bool at_end = false;
  while (got < 3 && sc.word(tok[got])) ++got;
  if (got == 3 && sc.number(e.start, at_end)) {
    got = 4;
    if (sc.number(e.end, at_end)) got = 5;
  }
  if (got == 3 || got == 4) number_failed = !at_end;
  if (got == 5 && sc.word(tok[5])) got = 6;
  if (got == 6 && sc.chr(e.strand)) got = 7;
  if (got == 7)
    while (got < 18 && sc.word(tok[got])) ++got;
  if (got >= 1) e.chrom = built.chrom(tok[0]);
  if (got >= 3) e.source_feature = joined(tok[1], '\t', tok[2], built);
  if (got >= 6) e.score = tok[5];
  if (got >= 10) e.gene_id = unquote(tok[9]);
  if (got >= 12) e.transcript_id = unquote(tok[11]);
  if (got >= 14) e.exon_number = exon_number_of(unquote(tok[13]));
  if (got >= 16) e.gene_name = unquote(tok[15]);
  if (got >= 18) {
    e.transcript_name = unquote(tok[17]);
    e.frame_attributes = frame_attributes_of(tok, built);
  }
  return got;
}

// Why a line of `got` tokens is refused.
std::string refusal(int got, bool number_failed) {
  if (number_failed) return std::string(kTokenNames[got]) + " is not a number";
  return "annotation line has " + std::to_string(got) + " of the 18 tokens, the " + kTokenNames[got] + " is missing";
}

// Reads the `key value;` pairs of `col9`. A quoted value runs to the next
// quote, whatever it holds (a semicolon too); an unquoted one to the next
// semicolon or white space.
void read_attributes(std::string_view col9, ModernAttributes& a) {
  const size_t n = col9.size();
  size_t p = 0;
  auto skip = [&](auto pred) {
    while (p < n && pred(col9[p])) ++p;
  };
  while (p < n) {
    skip([](char c) { return textio::is_space(c) || c == ';'; });
    const size_t k = p;
    skip([](char c) { return !textio::is_space(c) && c != ';'; });
    const std::string_view key = col9.substr(k, p - k);
    skip([](char c) { return textio::is_space(c); });
    std::string_view value;
    if (p < n && col9[p] == '"') {
      const size_t q = col9.find('"', p + 1);
      const size_t e = q == std::string_view::npos ? n : q;
      value = col9.substr(p + 1, e - p - 1);
      p = e == n ? n : e + 1;
    } else {
      const size_t v = p;
      skip([](char c) { return !textio::is_space(c) && c != ';'; });
      value = col9.substr(v, p - v);
    }
    // Up to the semicolon that ends the pair.
    skip([](char c) { return c != ';'; });
    if (key.empty()) continue;
    auto take = [&](std::string_view name, std::string_view& field, bool& has) {
      if (!has && key == name) {
        field = value;
        has = true;
      }
    };
    take("gene_id", a.gene_id, a.has_gene_id);
    take("transcript_id", a.transcript_id, a.has_transcript_id);
    take("exon_number", a.exon_number, a.has_exon_number);
    take("gene_name", a.gene_name, a.has_gene_name);
    take("transcript_name", a.transcript_name, a.has_transcript_name);
    take("gene_biotype", a.biotype, a.has_biotype);
    take("gene_type", a.biotype, a.has_biotype);
  }
}

// Column 1 without the "chr" that GENCODE writes in front of it.
std::string_view modern_chromosome(std::string_view col1) {
  if (col1.size() > 3 && col1.substr(0, 3) == "chr") col1.remove_prefix(3);
  return col1;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Reads columns 3 to 8 into `tok[2..7]` and column 9 with its attributes
// into `m`, `sc` standing after column 2; true when the line is a modern
// one (column 9 names a gene_biotype or gene_type).
bool filter_modern_columns(Tokens& sc, std::string_view* tok, ModernLine& m) {
  int got = 2;
  while (got < 8 && sc.word(tok[got])) ++got;
  if (got == 8) {
    m.col9 = sc.rest();
    read_attributes(m.col9, m.attrs);
    m.modern = m.attrs.has_biotype;
  }
  return m.modern;
}

// The fate of `line` as far as the filters decide it; `sc` is left after
// columns 1 and 2, which `tok` receives. A line whose column 2 is not an
// accepted gene type is a modern one when its column 9 names a
// gene_biotype or gene_type; `m` then receives its columns (`tok` must
// have room for 8) and `sc` is left at the end of the line.
Fate filter(std::string_view line, Tokens& sc, std::string_view* tok, ModernLine& m) {
  if (line.empty() || line.find("track") != std::string_view::npos) return Fate::ignored;
  // Columns 1 and 2; a column the line does not have stays empty, which
  // fails its filter, so no line is lost.
  if (sc.word(tok[0])) sc.word(tok[1]);
  if (gene_type_accepted(tok[1])) return chromosome_accepted(tok[0]) ? Fate::exon : Fate::not_chromosome;
  if (!filter_modern_columns(sc, tok, m)) return chromosome_accepted(tok[0]) ? Fate::strange_type : Fate::not_chromosome;
  if (!chromosome_accepted(modern_chromosome(tok[0]))) return Fate::not_chromosome;
  if (tok[2] != "exon") return Fate::other_feature;
  if (ends_with(m.attrs.gene_id, "_PAR_Y")) return Fate::par_copy;
  if (!gene_type_accepted(m.attrs.biotype)) return Fate::strange_biotype;
  return Fate::exon;
}

// Whole column as an unsigned decimal number.
bool column_number(std::string_view v, uint64_t& out) {
  if (v.empty()) return false;
  uint64_t x = 0;
  for (char ch : v) {
    if (static_cast<unsigned char>(ch - '0') >= 10) return false;
    if (__builtin_mul_overflow(x, uint64_t{10}, &x) || __builtin_add_overflow(x, uint64_t(ch - '0'), &x))
      return false;
  }
  out = x;
  return true;
}

// Fills every field of `e` but `line` from a modern line; `e` holds its
// defaults on entry. False, with `why` saying what is missing, when start
// or end is not a number or the line names no gene_id or transcript_id.
bool fill_modern_exon(Exon& e, const std::string_view* tok, const ModernLine& m, std::string& why, FieldText& built) {
  if (!column_number(tok[3], e.start)) {
    why = "start is not a number";
    return false;
  }
  if (!column_number(tok[4], e.end)) {
    why = "end is not a number";
    return false;
  }
  if (!m.attrs.has_gene_id || !m.attrs.has_transcript_id) {
    why = m.attrs.has_gene_id ? "exon line has no transcript_id" : "exon line has no gene_id";
    return false;
  }
  e.chrom = built.chrom(modern_chromosome(tok[0]));
  e.strand = tok[6].empty() ? char{0} : tok[6][0];
  e.gene_id = m.attrs.gene_id;
  e.transcript_id = m.attrs.transcript_id;
  e.exon_number = m.attrs.has_exon_number ? exon_number_of(m.attrs.exon_number) : 0;
  e.gene_name = m.attrs.has_gene_name ? m.attrs.gene_name : m.attrs.gene_id;
  e.transcript_name = m.attrs.has_transcript_name ? m.attrs.transcript_name : m.attrs.transcript_id;
  e.source_feature = joined(tok[1], '\t', tok[2], built);
  e.score = tok[5];
  // Column 9 as written, so that the fusion gene annotation of a modern
  // file is a modern file.
  e.frame_attributes = joined(tok[7], '\t', m.col9, built);
  return true;
}

}  // namespace

std::string_view FieldText::chrom(std::string_view col1) {
  if (has_chrom_ && col1 == last_col1_) return last_chrom_;
  has_chrom_ = true;
  last_col1_.assign(col1.data(), col1.size());
  std::string s(3 + col1.size(), ' ');
  std::memcpy(&s[0], "chr", 3);
  std::memcpy(&s[3], col1.data(), col1.size());
  last_chrom_ = add(std::move(s));
  return last_chrom_;
}

std::string_view FieldText::add(std::string s) {
  parts_.push_back(std::move(s));
  return parts_.back();
}

void FieldText::clear() {
  parts_.clear();
  has_chrom_ = false;
  last_col1_.clear();
  last_chrom_ = {};
}

Fate LineScan::filter() { return gtf::filter(text_, sc_, tok_, m_); }

Fate LineScan::fill(Exon& e, std::string& why, FieldText& built) {
  if (m_.modern) return fill_modern_exon(e, tok_, m_, why, built) ? Fate::exon : Fate::refused;
  // Both columns were read, or a filter would have failed.
  bool number_failed;
  const int got = fill_exon(e, sc_, tok_, 2, number_failed, built);
  if (got == 18) return Fate::exon;
  why = refusal(got, number_failed);
  return Fate::refused;
}

bool fill_unfiltered(std::string_view text, Exon& e, std::string* why, FieldText& built) {
  std::string_view tok[18];
  {
    Tokens sc(text);
    ModernLine m;
    if (sc.word(tok[0])) sc.word(tok[1]);
    if (!gene_type_accepted(tok[1]) && filter_modern_columns(sc, tok, m)) {
      std::string reason;
      const bool ok = fill_modern_exon(e, tok, m, reason, built);
      if (!ok && why) *why = reason;
      return ok;
    }
  }
  bool number_failed;
  Tokens sc(text);
  const int got = fill_exon(e, sc, tok, 0, number_failed, built);
  if (got == 18) return true;
  if (why) *why = refusal(got, number_failed);
  return false;
}

std::string_view first_column(std::string_view line) {
  std::string_view tok;
  Tokens sc(line);
  sc.word(tok);
  return tok;
}

std::string_view second_column(std::string_view line) {
  std::string_view tok[2];
  Tokens sc(line);
  if (sc.word(tok[0])) sc.word(tok[1]);
  return tok[1];
}

}  // namespace gtf
