/*
 * Turns two tab-separated text files into lists of FusionRow, one by following the block layout of
 * a profile and one by looking up columns in a header line. Both readers cut lines with split_tabs
 * and accept numbers through parse_u64, and both clear the caller's rows first. They differ on
 * failure: read_profile returns false and keeps the rows read so far, while read_evidence reports
 * a status and hands back no rows.
 */
#include "FusionTable.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "io/LineReader.h"
#include "io/OutFile.h"

namespace chimview {

namespace {

// Empty fields are kept and an empty line yields one empty field, so element 0 exists for callers
// that index it unchecked. The result holds views into `line` and is valid no longer than that
// text.
std::vector<std::string_view> split_tabs(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> f;
  size_t at = 0;
  for (;;) {
    const size_t t = line.find('\t', at);
    f.push_back(line.substr(at, t == std::string_view::npos ? std::string_view::npos : t - at));
    if (t == std::string_view::npos) return f;
    at = t + 1;
  }
}

// The whole field must be digits: signs, blanks, trailing text and overflow give false. `v` may
// still have changed by then, as "12x" stores 12 before the end check fails.
bool parse_u64(std::string_view s, uint64_t& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// Splits at each '~' and decides by the number of parts: "A~B" has two and gives "A--B",
// "L~A~R~L~B~R" has six and gives parts 1 and 4, again "A--B".
std::string fusion_name_of(const std::string& g) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t t = g.find('~', at);
    parts.push_back(g.substr(at, t == std::string::npos ? std::string::npos : t - at));
    if (t == std::string::npos) break;
    at = t + 1;
  }
  if (parts.size() == 2) return parts[0] + "--" + parts[1];
  if (parts.size() == 6) return parts[1] + "--" + parts[4];
  return std::string();
}

bool read_profile(const std::string& path, std::vector<FusionRow>& rows) {
  rows.clear();
  textio::LineReader in;
  if (!in.open(path)) {
    textio::message("%s: can't open: %s", path.c_str(), std::strerror(in.errno_value()));
    return false;
  }
  std::string gene;         // the fusion gene of the current block
  std::string fusion_line;  // the line before a point line
  std::string_view line;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if (line.empty() || line == "\r") {
      gene.clear();
      continue;
    }
    // An empty `gene` means that a block is about to start, so this line is its name. Clearing
    // fusion_line keeps a line of the previous block from being paired with a point line of this
    // one.
    if (gene.empty()) {
      gene = std::string(line);
      if (!gene.empty() && gene.back() == '\r') gene.pop_back();
      fusion_line.clear();
      continue;
    }
    const auto f = split_tabs(line);
    FusionRow r;
    // After the name "A~B", the line "id1<TAB>x" is stored in fusion_line, and
    // "A~B<TAB>100<TAB>101<TAB>++" then yields a row with id "id1" and points 100 and 101. Without
    // a stored line, even a line of that shape is taken as an input line.
    if (f.size() == 4 && f[0] == gene && parse_u64(f[1], r.donor_point) && parse_u64(f[2], r.acceptor_point) &&
        !fusion_line.empty()) {
      r.fusion_id = std::string(split_tabs(fusion_line)[0]);
      r.fusion_gene = gene;
      r.fusion_name = fusion_name_of(gene);
      r.status = "ok";
      rows.push_back(std::move(r));
      fusion_line.clear();
    } else {
      fusion_line = std::string(line);
    }
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", path.c_str(), std::strerror(in.errno_value()));
    return false;
  }
  return true;
}

TableStatus read_evidence(const std::string& path, std::vector<FusionRow>& rows) {
  rows.clear();
  struct stat sb;
  // A missing file is reported by status alone, without a message. Other stat failures fall
  // through to open().
  if (::stat(path.c_str(), &sb) != 0 && errno == ENOENT) return TableStatus::absent;
  textio::LineReader in;
  if (!in.open(path)) {
    textio::message("%s: can't open: %s; fusions shown without counts", path.c_str(), std::strerror(in.errno_value()));
    return TableStatus::unusable;
  }
  std::string_view line;
  if (in.next(line) != textio::ReadStatus::ok) {
    textio::message("%s: no header line; fusions shown without counts", path.c_str());
    return TableStatus::unusable;
  }
  const auto head = split_tabs(line);
  auto col = [&](std::string_view name) {
    for (size_t i = 0; i < head.size(); ++i) {
      if (head[i] == name) return static_cast<long>(i);
    }
    return -1L;
  };
  // Columns are kept as numbers because `head` is made of views into the header line; it is not
  // used once the next line is read.
  const long c_id = col("#fusion_id"), c_name = col("fusion_name"), c_gene = col("fusion_gene"),
             c_dp = col("donor_point"), c_ap = col("acceptor_point"), c_jr = col("junction_reads"),
             c_sf = col("spanning_frags"), c_status = col("status");
  for (const auto& [c, name] : {std::pair{c_id, "#fusion_id"}, {c_name, "fusion_name"}, {c_gene, "fusion_gene"},
                                {c_dp, "donor_point"}, {c_ap, "acceptor_point"}, {c_jr, "junction_reads"}}) {
    if (c < 0) {
      textio::message("%s: no column %s; fusions shown without counts", path.c_str(), name);
      return TableStatus::unusable;
    }
  }
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if (line.empty()) continue;
    const auto f = split_tabs(line);
    // A missing column or a row that is too short reads as an empty field, which parse_u64
    // rejects.
    auto at = [&](long c) { return c >= 0 && static_cast<size_t>(c) < f.size() ? f[static_cast<size_t>(c)] : std::string_view(); };
    FusionRow r;
    r.fusion_id = std::string(at(c_id));
    r.fusion_name = std::string(at(c_name));
    r.status = c_status >= 0 ? std::string(at(c_status)) : std::string("ok");
    const bool gene = at(c_gene) != "." && !at(c_gene).empty();
    const bool points = parse_u64(at(c_dp), r.donor_point) && parse_u64(at(c_ap), r.acceptor_point);
    if (gene && !points) {
      textio::message("%s:%llu: fusion points unreadable; row shown without fusion gene", path.c_str(),
                      static_cast<unsigned long long>(in.line_number()));
    }
    // The gene is set only together with readable points, so a row with a non-empty fusion_gene
    // has both positions.
    if (gene && points) r.fusion_gene = std::string(at(c_gene));
    r.has_counts = parse_u64(at(c_jr), r.junction_reads);
    // A failed parse can leave a partial number behind, hence the reset to 0.
    if (r.has_counts && c_sf >= 0 && !parse_u64(at(c_sf), r.spanning_frags)) r.spanning_frags = 0;
    rows.push_back(std::move(r));
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s; fusions shown without counts", path.c_str(), std::strerror(in.errno_value()));
    // Drops the rows read before the failure, so a partial table is not taken for a full one.
    rows.clear();
    return TableStatus::unusable;
  }
  return TableStatus::read;
}

}  // namespace chimview
