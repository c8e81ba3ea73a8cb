// The gene annotation: Exon records, the annotation reader with its two side
// files, and the assembly of exons into transcripts and genes.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "Exon.h"
#include "Gene.h"
#include "HugePages.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/Scanner.h"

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

// Number of lines of a regular file; 0 for anything else (a pipe cannot be
// read twice).
uint64_t count_lines(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  textio::LineReader in;
  if (!in.open(path)) return 0;
  std::string_view line;
  uint64_t n = 0;
  while (in.next(line) == textio::ReadStatus::ok) ++n;
  return n;
}

}  // namespace

Exon::Exon(std::string text) { (void)parse(std::move(text)); }

bool Exon::parse(std::string text, std::string* why) {
  *this = Exon();
  // Tokens 1 to 18; tokens 4, 5 and 7 are read into start, end and strand.
  std::string_view tok[18];
  int got = 0;
  bool number_failed = false;
  {
    textio::Scanner sc(text);
    auto text_token = [&](int i) {
      if (!sc.str(tok[i])) return false;
      got = i + 1;
      return true;
    };
    auto number_token = [&](int i, uint64_t& out) {
      sc.space();
      bool at_end = sc.at_end();
      if (!sc.u64(out)) {
        number_failed = !at_end;
        return false;
      }
      got = i + 1;
      return true;
    };
    bool ok = text_token(0) && text_token(1) && text_token(2) && number_token(3, start) && number_token(4, end) &&
              text_token(5);
    if (ok) {
      sc.space();
      ok = sc.chr(strand);
      if (ok) got = 7;
    }
    for (int i = 7; ok && i < 18; ++i) ok = text_token(i);
  }
  // Fill what was read, as a scan that stops early fills its first fields.
  if (got >= 1) chrom.append("chr").append(tok[0]);
  if (got >= 3) {
    source_feature.reserve(tok[1].size() + 1 + tok[2].size());
    source_feature.append(tok[1]);
    source_feature.push_back('\t');
    source_feature.append(tok[2]);
  }
  if (got >= 6) score.assign(tok[5]);
  if (got >= 18) {
    size_t n = tok[7].size() + 1;
    for (int i = 8; i < 18; ++i) n += tok[i].size() + (i > 8 ? 1 : 0);
    frame_attributes.reserve(n);
    frame_attributes.append(tok[7]);
    frame_attributes.push_back('\t');
    frame_attributes.append(tok[8]);
    for (int i = 9; i < 18; ++i) {
      frame_attributes.push_back(' ');
      frame_attributes.append(tok[i]);
    }
  }
  if (got >= 10) gene_id.assign(unquote(tok[9]));
  if (got >= 12) transcript_id.assign(unquote(tok[11]));
  if (got >= 14) exon_number = textio::strtol_i32(unquote(tok[13]));
  if (got >= 16) gene_name.assign(unquote(tok[15]));
  if (got >= 18) transcript_name.assign(unquote(tok[17]));
  line = std::move(text);
  if (got == 18) return true;
  if (why) {
    if (number_failed)
      *why = std::string(kTokenNames[got]) + " is not a number";
    else
      *why = "annotation line has " + std::to_string(got) + " of the 18 tokens, the " + kTokenNames[got] +
             " is missing";
  }
  return false;
}

void read_annotation(const char* gene_file, std::vector<Exon>& exons, std::string output_gene_file) {
  textio::LineReader in;
  const bool opened = in.open(gene_file);
  // Both side files exist, empty, even when the annotation is missing.
  textio::OutFile notchr(output_gene_file + ".notchrgenes");
  textio::OutFile strange(output_gene_file + ".strange_gene_type");
  if (!opened) {
    std::printf("can't open file %s\n", gene_file);
    std::fflush(stdout);
    throw textio::RunAbort{1};
  }
  // Room for every line at once: growing the sequence record by record would
  // move every Exon several times and, on a whole-genome annotation, touch
  // about twice the memory the sequence finally holds.
  exons.reserve(exons.size() + count_lines(gene_file));
  advise_huge_pages(exons.data(), exons.capacity() * sizeof(Exon));
  std::string_view line;
  std::string why;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if ((in.line_number() & 4095) == 0) advise_heap_huge_pages();
    if (line.empty() || line.find("track") != std::string_view::npos) continue;
    // Columns 1 and 2; a column the line does not have is taken as empty,
    // which fails its filter, so no line is lost.
    std::string_view col1, col2;
    textio::Scanner sc(line);
    (void)(sc.str(col1) && sc.str(col2));
    if (!chromosome_accepted(col1)) {
      notchr.line(line);
      continue;
    }
    if (!gene_type_accepted(col2)) {
      strange.line(line);
      continue;
    }
    // Parsed in place at the end of the sequence, and taken back when the
    // line is refused.
    if (!exons.emplace_back().parse(std::string(line), &why)) {
      exons.pop_back();
      textio::message("%s:%" PRIu64 ": %s; line skipped", gene_file, in.line_number(), why.c_str());
    }
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", gene_file, std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
  notchr.close();
  strange.close();
}

bool check_same_gene_name(const std::map<std::string, std::vector<Exon>>& transcripts) {
  // The number of distinct gene_id values differs from one when there is
  // none at all or when some exon's differs from the first one met.
  const std::string* first = nullptr;
  for (const auto& t : transcripts)
    for (const Exon& e : t.second) {
      if (!first)
        first = &e.gene_id;
      else if (e.gene_id != *first)
        return true;
    }
  return first == nullptr;
}

bool comp_gene(const Gene* a, const Gene* b) {
  if (a->start != b->start) return a->start < b->start;
  return a->end < b->end;
}

uint64_t exon2gene(const std::vector<Exon>& exons, std::map<std::string, Gene>& genes, uint64_t extend_length,
                   std::string output_gene_file, std::map<std::string, std::vector<Gene*>>& genes_by_chrom) {
  textio::OutFile same(output_gene_file + ".same_name");

  // Group the exons by gene name and transcript identifier as indices into
  // `exons` (which does not change during this step), so that each exon is
  // copied only once, into the transcript that keeps it. Exons of one
  // transcript usually stand together: reuse the last group while it fits.
  using Indices = std::vector<size_t>;
  std::map<std::string_view, std::map<std::string_view, Indices>> groups;
  Indices* last = nullptr;
  for (size_t i = 0; i < exons.size(); ++i) {
    const Exon& e = exons[i];
    if (!last || e.gene_name != exons[last->back()].gene_name ||
        e.transcript_id != exons[last->back()].transcript_id)
      last = &groups[e.gene_name][e.transcript_id];
    last->push_back(i);
  }

  uint64_t max_gene_len = 0;
  std::string max_gene;
  for (auto& g : groups) {
    // The exons of this gene name, copied from `exons`; they are then moved
    // into the transcripts, never copied a second time.
    std::map<std::string, std::vector<Exon>> by_transcript;
    if ((genes.size() & 1023) == 0) advise_heap_huge_pages();
    for (auto& t : g.second) {
      std::vector<Exon>& v = by_transcript.emplace_hint(by_transcript.end(), std::string(t.first),
                                                        std::vector<Exon>())->second;
      v.reserve(t.second.size());
      for (size_t i : t.second) v.push_back(exons[i]);
      Indices().swap(t.second);
    }
    if (check_same_gene_name(by_transcript)) {
      for (const auto& t : by_transcript)
        for (const Exon& e : t.second) same.line(e.line);
      continue;
    }
    Gene gene;
    gene.name.assign(g.first);
    gene.transcripts.reserve(by_transcript.size());
    uint64_t s = UINT64_MAX, e_max = 0;
    for (auto& t : by_transcript) {
      Transcript tr;
      std::vector<Exon>& ex = t.second;
      tr.id = t.first;
      tr.chrom = ex.front().chrom;
      tr.strand = ex.front().strand;
      tr.start = UINT64_MAX;
      for (const Exon& x : ex) {
        tr.start = std::min(tr.start, x.start);
        tr.end = std::max(tr.end, x.end);
      }
      tr.exons = std::move(ex);
      s = std::min(s, tr.start);
      e_max = std::max(e_max, tr.end);
      gene.transcripts.push_back(std::move(tr));
    }
    gene.chrom = gene.transcripts.front().chrom;
    gene.strand = gene.transcripts.front().strand;
    gene.start = extend_length < s ? s - extend_length : 1;
    gene.end = e_max + extend_length;
    const uint64_t span = gene.end - gene.start;
    if (span > max_gene_len) {
      max_gene_len = span;
      max_gene = gene.name;
    }
    std::string key = gene.name;
    genes.emplace_hint(genes.end(), std::move(key), std::move(gene));
  }

  for (auto& kv : genes) genes_by_chrom[kv.second.chrom].push_back(&kv.second);
  // Stable: genes of equal start and end keep their name order.
  for (auto& kv : genes_by_chrom) std::stable_sort(kv.second.begin(), kv.second.end(), comp_gene);

  textio::say("max_gene:" + max_gene);
  textio::say("max_gene_len:" + std::to_string(max_gene_len));
  same.close();
  return max_gene_len;
}
