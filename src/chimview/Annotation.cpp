/*
 * Writes annotation lines and fusion breakpoints under the sequence names that a caller's map
 * gives. Both writers look a name up in that map and drop what it does not hold; the GTF writer
 * returns how many lines it dropped, the BED writer how many rows it wrote. Input that cannot be
 * opened or read ends in a message and a thrown RunAbort.
 */
#include "Annotation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "io/LineReader.h"
#include "io/OutFile.h"

namespace chimview {

uint64_t write_gtf(const std::string& in_path, const std::string& out_path,
                   const std::map<std::string, std::string>& names) {
  textio::LineReader in;
  if (!in.open(in_path)) {
    textio::message("%s: can't open: %s", in_path.c_str(), std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
  textio::OutFile out(out_path);
  uint64_t left_out = 0;
  std::string_view line;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string_view::npos) {
      // Comment lines and lines without a tab count as left out, blank ones do not.
      if (!line.empty()) ++left_out;
      continue;
    }
    const auto it = names.find(std::string(line.substr(0, tab)));
    if (it == names.end()) {
      ++left_out;
      continue;
    }
    out.write(it->second);
    // The rest starts at the tab itself, so no separator is written after the new name.
    out.line(line.substr(tab));
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", in_path.c_str(), std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
  out.close();
  return left_out;
}

std::string bed_name(const FusionRow& r) {
  std::string n = r.fusion_name.empty() ? r.fusion_gene : r.fusion_name;
  if (r.has_counts) n += "(" + std::to_string(r.junction_reads) + ")";
  return n;
}

uint64_t write_points_bed(const std::string& path, const std::vector<FusionRow>& rows,
                          const std::map<std::string, std::string>& names) {
  textio::OutFile out(path);
  uint64_t n = 0;
  for (const FusionRow& r : rows) {
    const auto it = names.find(r.fusion_gene);
    // A donor point of 0 must not get past here, as the subtraction below would wrap around.
    if (r.fusion_gene.empty() || it == names.end() || r.donor_point == 0 || r.acceptor_point < r.donor_point) continue;
    out.write(it->second);
    out.put('\t');
    // BED starts count from 0 and ends are exclusive: points 1001 and 2000 become 1000 and 2000.
    out.write_u64(r.donor_point - 1);
    out.put('\t');
    out.write_u64(r.acceptor_point);
    out.put('\t');
    out.write(bed_name(r));
    out.put('\t');
    // BED scores end at 1000, so 1500 junction reads are written as 1000.
    out.write_u64(r.has_counts ? std::min<uint64_t>(r.junction_reads, 1000) : 0);
    out.line("\t+");
    ++n;
  }
  out.close();
  return n;
}

}  // namespace chimview
