#include "Annotation.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "io/LineReader.h"
#include "io/OutFile.h"

namespace chimview {

std::string gtf_attribute(std::string_view attrs, std::string_view key) {
  size_t at = 0;
  while ((at = attrs.find(key, at)) != std::string_view::npos) {
    const bool starts = at == 0 || attrs[at - 1] == ' ' || attrs[at - 1] == ';' || attrs[at - 1] == '\t';
    size_t v = at + key.size();
    if (starts && v < attrs.size() && attrs[v] == ' ') {
      while (v < attrs.size() && attrs[v] == ' ') ++v;
      if (v < attrs.size() && attrs[v] == '"') {
        const size_t close = attrs.find('"', v + 1);
        if (close != std::string_view::npos) return std::string(attrs.substr(v + 1, close - v - 1));
      }
    }
    at += key.size();
  }
  return std::string();
}

namespace {

// Columns 4, 5, 7 and 9 of a GTF line.
bool parse_exon(std::string_view line, GtfExon& e) {
  std::string_view f[9];
  size_t at = 0;
  for (int i = 0; i < 9; ++i) {
    const size_t t = i < 8 ? line.find('\t', at) : std::string_view::npos;
    if (i < 8 && t == std::string_view::npos) return false;
    f[i] = line.substr(at, t == std::string_view::npos ? std::string_view::npos : t - at);
    at = t + 1;
  }
  if (f[2] != "exon") return false;
  auto num = [](std::string_view s, uint64_t& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  if (!num(f[3], e.start) || !num(f[4], e.end) || e.end < e.start) return false;
  e.strand = f[6].empty() ? '.' : f[6][0];
  e.gene_name = gtf_attribute(f[8], "gene_name");
  e.transcript_id = gtf_attribute(f[8], "transcript_id");
  return true;
}

}  // namespace

uint64_t write_gtf(const std::string& in_path, const std::string& out_path,
                   const std::map<std::string, std::string>& names,
                   std::map<std::string, std::vector<GtfExon>>* exons) {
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
      if (!line.empty()) ++left_out;
      continue;
    }
    const auto it = names.find(std::string(line.substr(0, tab)));
    if (it == names.end()) {
      ++left_out;
      continue;
    }
    out.write(it->second);
    out.line(line.substr(tab));
    GtfExon e;
    if (exons && parse_exon(line, e)) (*exons)[it->first].push_back(std::move(e));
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
    if (r.fusion_gene.empty() || it == names.end() || r.donor_point == 0 || r.acceptor_point < r.donor_point) continue;
    out.write(it->second);
    out.put('\t');
    out.write_u64(r.donor_point - 1);
    out.put('\t');
    out.write_u64(r.acceptor_point);
    out.put('\t');
    out.write(bed_name(r));
    out.put('\t');
    out.write_u64(r.has_counts ? std::min<uint64_t>(r.junction_reads, 1000) : 0);
    out.line("\t+");
    ++n;
  }
  out.close();
  return n;
}

}  // namespace chimview
