// Fusion junction records and the reader of the fusion junction file.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "Fusion.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/Scanner.h"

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

}  // namespace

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
    if (ok) {
      // The acceptor chromosome is the first "chr" at index 4 or later; the
      // one character before it separates the two names.
      size_t k = pair.find("chr", 4);
      if (k == std::string_view::npos) {
        ok = false;
        if (why) *why = "chromosome pair '" + std::string(pair) + "' has no \"chr\" at index 4 or later";
      } else {
        donor_chrom.assign(pair.substr(0, k - 1));
        acceptor_chrom.assign(pair.substr(k));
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
    std::printf("can't open file %s\n", fusionjunc);
    std::fflush(stdout);
    throw textio::RunAbort{1};
  }
  std::string_view line;
  std::string why;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if (line.empty() || line.find("track") != std::string_view::npos) continue;
    Fusion f;
    if (!f.parse(std::string(line), &why)) {
      textio::message("%s:%" PRIu64 ": %s; line skipped", fusionjunc, in.line_number(), why.c_str());
      continue;
    }
    f.line_number = in.line_number();
    fusions.push_back(std::move(f));
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", fusionjunc, std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
}
