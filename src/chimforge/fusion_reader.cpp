// Fusion junction records and the reader of the fusion junction file, in
// the native layout or as a fusion caller writes its list.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "fusion_reader.h"
#include "Gene.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/Scanner.h"
#include "malformed_lines.h"

namespace {

// Splits a gene list "A,B," into its names. A list whose last name has no
// comma after it keeps the rest of the column as the last name.
void split_gene_list(std::string_view list, std::set<std::string>& out) {
  size_t p = 0;
  while (true) {
    size_t comma = list.find(',', p);
    if (comma == std::string_view::npos) {
      out.emplace(list.substr(p));
      return;
    }
    out.emplace(list.substr(p, comma - p));
    p = comma + 1;
    if (p >= list.size()) return;
  }
}

// Reads one text column; tells "too few columns" when the line has ended.
bool column(textio::Scanner& sc, std::string_view& out, std::string* why) {
  if (sc.str(out)) return true;
  if (why) *why = "too few columns";
  return false;
}

bool position(textio::Scanner& sc, uint64_t& out, const char* which, std::string* why) {
  sc.space();
  bool at_end = sc.at_end();
  if (sc.u64(out)) return true;
  if (why) *why = at_end ? std::string("too few columns") : std::string(which) + " position is not a number";
  return false;
}

bool is_strand(char c) { return c == '+' || c == '-'; }

// The chromosome name with "chr" in front, unless it begins with it.
std::string with_chr(std::string_view name) {
  if (name.substr(0, 3) == "chr") return std::string(name);
  std::string s = "chr";
  s += name;
  return s;
}

// The tab-separated columns of a row, without the carriage return of a
// CR LF line ending.
void split_tabs(std::string_view row, std::vector<std::string_view>& out) {
  out.clear();
  if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
  size_t p = 0;
  for (;;) {
    const size_t tab = row.find('\t', p);
    out.push_back(row.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p));
    if (tab == std::string_view::npos) return;
    p = tab + 1;
  }
}

bool all_digits(std::string_view v) {
  if (v.empty() || v.size() > 19) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

uint64_t to_u64(std::string_view v) {
  uint64_t x = 0;
  for (char c : v) x = x * 10 + static_cast<uint64_t>(c - '0');
  return x;
}

// "chrom:pos" (Arriba) into a chromosome with "chr" and a position; the
// last ':' splits, as a contig name may hold one.
bool arriba_breakpoint(std::string_view v, std::string& chrom, uint64_t& pos) {
  const size_t colon = v.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !all_digits(v.substr(colon + 1))) return false;
  chrom = with_chr(v.substr(0, colon));
  pos = to_u64(v.substr(colon + 1));
  return true;
}

// "chrom:pos:strand" (STAR-Fusion).
bool star_fusion_breakpoint(std::string_view v, std::string& chrom, uint64_t& pos, char& strand) {
  if (v.size() < 2 || v[v.size() - 2] != ':' || !is_strand(v.back())) return false;
  strand = v.back();
  return arriba_breakpoint(v.substr(0, v.size() - 2), chrom, pos);
}

// The transcribed strand of an Arriba "gene/fusion" strand column: the one
// after the slash, or the gene's strand before it when that one is '.'.
bool arriba_strand(std::string_view v, char& strand) {
  const size_t slash = v.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view gene = v.substr(0, slash), fusion = v.substr(slash + 1);
  if (fusion.size() == 1 && is_strand(fusion[0])) {
    strand = fusion[0];
    return true;
  }
  if (gene.size() == 1 && is_strand(gene[0])) {
    strand = gene[0];
    return true;
  }
  return false;
}

// Every name of a comma-separated Arriba gene column ("A", "A,B").
void split_names(std::string_view list, std::set<std::string>& out) {
  size_t p = 0;
  for (;;) {
    const size_t comma = list.find(',', p);
    const std::string_view n = list.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
    if (!n.empty()) out.emplace(n);
    if (comma == std::string_view::npos) return;
    p = comma + 1;
  }
}

const char* const kArribaColumns[] = {"#gene1",      "gene2",       "strand1(gene/fusion)", "strand2(gene/fusion)",
                                      "breakpoint1", "breakpoint2", "site1",                "site2"};
const char* const kStarFusionColumns[] = {"#FusionName", "LeftGene", "LeftBreakpoint", "RightGene",
                                          "RightBreakpoint"};

}  // namespace

bool parse_caller_header(std::string_view header, CallerColumns& cols, std::string& why) {
  why.clear();
  std::vector<std::string_view> names;
  split_tabs(header, names);
  const char* const* wanted;
  size_t n_wanted;
  const char* caller;
  if (names[0] == "#gene1") {
    cols.caller = CallerColumns::Caller::arriba;
    wanted = kArribaColumns;
    n_wanted = std::size(kArribaColumns);
    caller = "Arriba";
  } else if (names[0] == "#FusionName") {
    cols.caller = CallerColumns::Caller::star_fusion;
    wanted = kStarFusionColumns;
    n_wanted = std::size(kStarFusionColumns);
    caller = "STAR-Fusion";
  } else {
    return false;
  }
  cols.index.assign(n_wanted, 0);
  cols.needed = 0;
  for (size_t w = 0; w < n_wanted; ++w) {
    size_t i = 0;
    while (i < names.size() && names[i] != wanted[w]) ++i;
    if (i == names.size()) {
      why = std::string(caller) + " header has no column '" + wanted[w] + "'";
      return false;
    }
    cols.index[w] = i;
    cols.needed = std::max(cols.needed, i + 1);
  }
  return true;
}

bool parse_caller_row(std::string text, const CallerColumns& cols, uint64_t line_number, Fusion& f,
                      std::string& why) {
  f = Fusion();
  bool ok = true;
  {
    std::vector<std::string_view> c;
    split_tabs(text, c);
    auto col = [&](size_t w) { return c[cols.index[w]]; };
    if (c.size() < cols.needed) {
      why = "row has " + std::to_string(c.size()) + " of the " + std::to_string(cols.needed) + " columns it needs";
      ok = false;
    } else if (cols.caller == CallerColumns::Caller::arriba) {
      // gene1, gene2, strand1, strand2, breakpoint1, breakpoint2, site1, site2
      if (!arriba_breakpoint(col(4), f.donor_chrom, f.donor_pos)) {
        why = "breakpoint1 '" + std::string(col(4)) + "' is not chrom:pos";
        ok = false;
      } else if (!arriba_breakpoint(col(5), f.acceptor_chrom, f.acceptor_pos)) {
        why = "breakpoint2 '" + std::string(col(5)) + "' is not chrom:pos";
        ok = false;
      } else if (!arriba_strand(col(2), f.donor_strand)) {
        why = "strand1(gene/fusion) '" + std::string(col(2)) + "' gives no strand";
        ok = false;
      } else if (!arriba_strand(col(3), f.acceptor_strand)) {
        why = "strand2(gene/fusion) '" + std::string(col(3)) + "' gives no strand";
        ok = false;
      } else {
        // An intergenic side lists its neighbours with their distances: it
        // is attached to the nearest gene, as a native "-" side is.
        auto side = [&](std::string_view genes, std::string_view site, std::set<std::string>& out) {
          if (site == "intergenic") {
            out.emplace("-");
            return;
          }
          split_names(genes, out);
          if (out.size() > 1) f.drop_unknown_names = true;
        };
        side(col(0), col(6), f.donor_genes);
        side(col(1), col(7), f.acceptor_genes);
        if (f.donor_genes.empty() || f.acceptor_genes.empty()) {
          why = std::string(f.donor_genes.empty() ? "gene1" : "gene2") + " names no gene";
          ok = false;
        }
        f.name = std::string(col(0)) + "--" + std::string(col(1));
      }
    } else {
      // #FusionName, LeftGene, LeftBreakpoint, RightGene, RightBreakpoint;
      // a gene is written NAME^ID.
      if (!star_fusion_breakpoint(col(2), f.donor_chrom, f.donor_pos, f.donor_strand)) {
        why = "LeftBreakpoint '" + std::string(col(2)) + "' is not chrom:pos:strand";
        ok = false;
      } else if (!star_fusion_breakpoint(col(4), f.acceptor_chrom, f.acceptor_pos, f.acceptor_strand)) {
        why = "RightBreakpoint '" + std::string(col(4)) + "' is not chrom:pos:strand";
        ok = false;
      } else {
        const std::string_view left = col(1).substr(0, col(1).find('^'));
        const std::string_view right = col(3).substr(0, col(3).find('^'));
        if (left.empty() || right.empty()) {
          why = std::string(left.empty() ? "LeftGene" : "RightGene") + " names no gene";
          ok = false;
        }
        f.donor_genes.emplace(left);
        f.acceptor_genes.emplace(right);
        f.name = std::string(col(0));
      }
    }
  }
  if (!ok) return false;
  f.name += '@';
  f.name += std::to_string(line_number);
  f.line_number = line_number;
  f.line = std::move(text);
  return true;
}

Fusion::Fusion(std::string text) { (void)parse(std::move(text)); }

bool Fusion::parse(std::string text, std::string* why) {
  *this = Fusion();
  bool ok = true;
  {
    const std::string_view s(text);
    textio::Scanner sc(s);
    std::string_view skipped, donor_list, acceptor_list, pair;
    // Column 2 chooses the layout; the long one has an extra ignored column.
    ok = column(sc, skipped, why) && column(sc, skipped, why);
    if (ok && skipped != "intergenic") ok = column(sc, skipped, why);
    ok = ok && column(sc, donor_list, why) && column(sc, acceptor_list, why) && column(sc, pair, why) &&
         position(sc, donor_pos, "donor", why) && position(sc, acceptor_pos, "acceptor", why) &&
         column(sc, skipped, why) && column(sc, skipped, why);
    if (ok) {
      sc.space();
      ok = sc.chr(donor_strand) && sc.chr(acceptor_strand);
      if (!ok && why) *why = "too few columns";
    }
    if (ok && !(is_strand(donor_strand) && is_strand(acceptor_strand))) {
      ok = false;
      if (why) *why = std::string("strand pair '") + donor_strand + acceptor_strand + "' is not two of + and -";
    }
    if (ok) {
      // The acceptor chromosome is the first "chr" at index 4 or later; the
      // one character before it separates the two names. Names written
      // without "chr" (a caller run on an Ensembl genome) are split at '-'.
      size_t k = pair.find("chr", 4);
      const size_t dash = pair.find('-');
      if (k != std::string_view::npos) {
        donor_chrom.assign(pair.substr(0, k - 1));
        acceptor_chrom.assign(pair.substr(k));
      } else if (pair.find("chr") == std::string_view::npos && dash != std::string_view::npos && dash > 0 &&
                 dash + 1 < pair.size()) {
        donor_chrom = with_chr(pair.substr(0, dash));
        acceptor_chrom = with_chr(pair.substr(dash + 1));
      } else {
        ok = false;
        if (why) *why = "chromosome pair '" + std::string(pair) + "' has no \"chr\" at index 4 or later";
      }
    }
    if (ok) {
      split_gene_list(donor_list, donor_genes);
      split_gene_list(acceptor_list, acceptor_genes);
    }
  }
  line = std::move(text);
  return ok;
}

void read_fusion(const char* fusionjunc, std::vector<Fusion>& fusions) {
  textio::LineReader in;
  if (!in.open(fusionjunc)) {
    textio::print_outf("can't open file %s\n", fusionjunc);
    textio::flush_out();
    throw textio::RunAbort{1};
  }
  MalformedLines malformed(fusionjunc);
  std::string_view line;
  std::string why;
  textio::ReadStatus st;
  // The first line that is not empty tells the layout: a caller's header,
  // or a native line.
  bool first = true;
  bool caller = false;
  CallerColumns cols;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if (line.empty()) continue;
    if (first) {
      first = false;
      caller = parse_caller_header(line, cols, why);
      if (caller) continue;
      if (!why.empty()) {
        textio::message("%s:%" PRIu64 ": %s; no candidate can be read", fusionjunc, in.line_number(), why.c_str());
        throw textio::RunAbort{1};
      }
    }
    Fusion f;
    if (caller) {
      // Every row is a candidate: a gene name may hold "track".
      if (!parse_caller_row(std::string(line), cols, in.line_number(), f, why)) {
        malformed.skipped(in.line_number(), why);
        continue;
      }
    } else {
      if (line.find("track") != std::string_view::npos) continue;
      if (!f.parse(std::string(line), &why)) {
        malformed.skipped(in.line_number(), why);
        continue;
      }
    }
    f.line_number = in.line_number();
    fusions.push_back(std::move(f));
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", fusionjunc, std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
  malformed.finish();
}

void drop_unannotated_names(std::vector<Fusion>& fusions, const std::map<std::string, Gene>& genes,
                            const char* fusionjunc) {
  size_t to = 0;
  for (size_t i = 0; i < fusions.size(); ++i) {
    Fusion& f = fusions[i];
    bool keep = true;
    if (f.drop_unknown_names) {
      for (std::set<std::string>* side : {&f.donor_genes, &f.acceptor_genes}) {
        if (side->size() < 2) continue;
        std::string listed;
        for (auto it = side->begin(); it != side->end();) {
          listed += listed.empty() ? "" : ",";
          listed += *it;
          it = genes.count(*it) ? std::next(it) : side->erase(it);
        }
        if (side->empty() && keep) {
          textio::message("%s:%" PRIu64 ": no gene of '%s' is in the annotation; candidate skipped", fusionjunc,
                          f.line_number, listed.c_str());
          keep = false;
        }
      }
    }
    if (keep) {
      if (to != i) fusions[to] = std::move(f);
      ++to;
    }
  }
  fusions.erase(fusions.begin() + static_cast<ptrdiff_t>(to), fusions.end());
}
