// Step 4: assigning fusion junctions to genes and building the fusion genes.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "fusion_genes.h"
#include "io/OutFile.h"

namespace {

// a + b - c on the low 32 bits of each operand, in wrapping 32-bit
// arithmetic, read as a signed value and sign-extended to 64 bits.
uint64_t extend32(uint64_t a, uint64_t b, uint64_t c) {
  const uint32_t r = static_cast<uint32_t>(a) + static_cast<uint32_t>(b) - static_cast<uint32_t>(c);
  uint64_t v = r;
  if (r & 0x80000000u) v |= 0xFFFFFFFF00000000ull;
  return v;
}

// The one gene name that stands for a side: a single name as it is, several
// names the longest of their genes (end - start; the first in byte order on a
// tie; a span of 0 is never taken, so all-zero spans give the empty name).
std::string resolve_name(const std::set<std::string>& names, const std::map<std::string, Gene>& genes) {
  if (names.size() == 1) return *names.begin();
  uint64_t best_span = 0;
  std::string best;
  for (const std::string& n : names) {
    auto it = genes.find(n);
    if (it == genes.end()) {
      textio::print_err("can't find multiple gene:" + n + "\n");
      throw textio::RunAbort{1};
    }
    const uint64_t span = it->second.end - it->second.start;
    if (span > best_span) {
      best_span = span;
      best = n;
    }
  }
  return best;
}

// One end of a fusion placed on its gene.
struct PlacedEnd {
  const Gene* gene = nullptr;
  uint64_t left_extend = 0;
  uint64_t right_extend = 0;

  // The genome span of the part: the gene's span and both extends
  // (wrapping, as the fusion gene's own positions are derived).
  uint64_t first() const { return gene->start - left_extend; }
  uint64_t last() const { return gene->end + right_extend; }
};

// Places one end; false (with the reason in `why`) when the fusion has to be
// dropped. `listed` is the side's gene list as read.
bool place_end(const std::string& name, const std::set<std::string>& listed, const std::string& chrom,
               uint64_t pos, char strand, const std::map<std::string, Gene>& genes,
               const std::map<std::string, std::vector<Gene*>>& genes_by_chrom, uint64_t extend_length,
               PlacedEnd& out, CandidateStatus& why) {
  if (name != "-") {
    auto it = genes.find(name);
    if (it == genes.end()) {
      why.fate = CandidateFate::gene_not_found;
      if (!name.empty()) {
        why.detail = name;
      } else {
        // Several names, none of them with a span: name them all.
        for (const std::string& n : listed) why.detail += why.detail.empty() ? n : "," + n;
      }
      return false;
    }
    out.gene = &it->second;
    return true;
  }
  int direction = 0;
  const Gene* g = find_closest_gene(chrom, pos, strand, genes_by_chrom, direction);
  if (g == nullptr) {
    why.fate = CandidateFate::no_gene_near_intergenic_end;
    return false;
  }
  out.gene = g;
  if (direction < 0)
    out.right_extend = extend32(pos, extend_length, g->end);
  else
    out.left_extend = extend32(g->start, extend_length, pos);
  return true;
}

// How a fusion line is named in messages: by its line number, or by its
// text when it was not read from a file.
std::string line_label(const Fusion& f) {
  if (f.line_number != 0) return "line " + std::to_string(f.line_number);
  return "line '" + f.line + "'";
}

// True when `chrom`:`pos` lies in the part `end` was placed on; otherwise
// prints why the fusion is skipped. The span is taken as the positions from
// first() on, in wrapping arithmetic, so that a part whose first position
// wraps below 0 still holds the breakpoint it was widened to reach (the
// sequence step reports such a window).
bool breakpoint_inside(const Fusion& f, const char* role, const std::string& chrom, uint64_t pos,
                       const PlacedEnd& end) {
  if (chrom == end.gene->chrom && pos - end.first() <= end.last() - end.first()) return true;
  textio::message("fusion junction %s: %s breakpoint %s:%llu lies outside the window of %s (%s:%llu-%llu); "
                  "line skipped",
                  line_label(f).c_str(), role, chrom.c_str(), static_cast<unsigned long long>(pos),
                  end.gene->name.c_str(), end.gene->chrom.c_str(), static_cast<unsigned long long>(end.first()),
                  static_cast<unsigned long long>(end.last()));
  return false;
}

void append_u64(std::string& s, uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  s.append(tmp, static_cast<size_t>(r.ptr - tmp));
}

// "DONOR~ACCEPTOR" without extends, else
// "DLEFT~DONOR~DRIGHT~ALEFT~ACCEPTOR~ARIGHT".
std::string fusion_gene_key(const PlacedEnd& d, const PlacedEnd& a) {
  std::string key;
  if ((d.left_extend | d.right_extend | a.left_extend | a.right_extend) == 0) {
    key = d.gene->name;
    key += '~';
    key += a.gene->name;
    return key;
  }
  append_u64(key, d.left_extend);
  key += '~';
  key += d.gene->name;
  key += '~';
  append_u64(key, d.right_extend);
  key += '~';
  append_u64(key, a.left_extend);
  key += '~';
  key += a.gene->name;
  key += '~';
  append_u64(key, a.right_extend);
  return key;
}

}  // namespace

void locate_corresponding_gene(const std::vector<Fusion>& fusions, const std::map<std::string, Gene>& genes,
                               std::map<std::string, FusionGene>& fusion_genes,
                               std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                               const std::map<std::string, std::vector<Gene*>>& genes_by_chrom,
                               uint64_t extend_length, std::vector<CandidateStatus>* status) {
  if (status) status->assign(fusions.size(), CandidateStatus());
  CandidateStatus scratch;
  for (size_t i = 0; i < fusions.size(); ++i) {
    const Fusion& f = fusions[i];
    CandidateStatus& st = status ? (*status)[i] : (scratch = CandidateStatus());
    // Both names first: a bad several-gene side ends the run even when the
    // other side would drop the fusion.
    const std::string donor_name = resolve_name(f.donor_genes, genes);
    const std::string acceptor_name = resolve_name(f.acceptor_genes, genes);

    PlacedEnd d, a;
    if (!place_end(donor_name, f.donor_genes, f.donor_chrom, f.donor_pos, f.donor_strand, genes, genes_by_chrom,
                   extend_length, d, st))
      continue;
    if (!place_end(acceptor_name, f.acceptor_genes, f.acceptor_chrom, f.acceptor_pos, f.acceptor_strand, genes,
                   genes_by_chrom, extend_length, a, st))
      continue;
    if (!breakpoint_inside(f, "donor", f.donor_chrom, f.donor_pos, d)) {
      st.fate = CandidateFate::breakpoint_outside_gene;
      st.detail = "donor";
      continue;
    }
    if (!breakpoint_inside(f, "acceptor", f.acceptor_chrom, f.acceptor_pos, a)) {
      st.fate = CandidateFate::breakpoint_outside_gene;
      st.detail = "acceptor";
      continue;
    }

    std::string key = fusion_gene_key(d, a);
    st.fusion_gene = key;
    auto found = fusion_genes.find(key);
    if (found != fusion_genes.end() && (found->second.donor_strand != f.donor_strand ||
                                        found->second.acceptor_strand != f.acceptor_strand)) {
      // Its fusion point would be written in the other orientation.
      const FusionGene& fg = found->second;
      const Fusion& first = *fg.fusions.front();
      textio::message("fusion junction %s has strands %c%c, but fusion gene %s was built from %s with strands %c%c; "
                      "%s skipped",
                      line_label(f).c_str(), f.donor_strand, f.acceptor_strand, key.c_str(),
                      line_label(first).c_str(), fg.donor_strand, fg.acceptor_strand, line_label(f).c_str());
      st.fate = CandidateFate::strands_differ;
      st.other = &first;
      continue;
    }
    if (found == fusion_genes.end()) {
      FusionGene& fg = fusion_genes[key];
      fg.donor_gene = d.gene;
      fg.acceptor_gene = a.gene;
      fg.fusions.push_back(&f);
      fg.donor_strand = f.donor_strand;
      fg.acceptor_strand = f.acceptor_strand;
      fg.donor_left_extend = d.left_extend;
      fg.donor_right_extend = d.right_extend;
      fg.acceptor_left_extend = a.left_extend;
      fg.acceptor_right_extend = a.right_extend;
      fg.derive_positions();
      fg.name = key;
      seq_lengths.emplace_back(std::move(key), fg.acceptor_fusion_end + 1);
    } else {
      // The key spells out all four extends, so raising them changes
      // nothing; the strands stay those of the first fusion.
      FusionGene& fg = found->second;
      fg.fusions.push_back(&f);
      fg.donor_left_extend = std::max(fg.donor_left_extend, d.left_extend);
      fg.donor_right_extend = std::max(fg.donor_right_extend, d.right_extend);
      fg.acceptor_left_extend = std::max(fg.acceptor_left_extend, a.left_extend);
      fg.acceptor_right_extend = std::max(fg.acceptor_right_extend, a.right_extend);
      fg.derive_positions();
    }
  }
}

Gene* find_closest_gene(const std::string& chrom, uint64_t pos, char strand,
                        const std::map<std::string, std::vector<Gene*>>& genes_by_chrom, int& direction) {
  (void)strand;
  auto it = genes_by_chrom.find(chrom);
  if (it == genes_by_chrom.end() || it->second.empty()) return nullptr;
  const std::vector<Gene*>& list = it->second;

  Gene probe;
  probe.start = pos;
  probe.end = pos;
  auto r = std::lower_bound(list.begin(), list.end(), &probe, comp_gene);
  if (r == list.begin()) {
    direction = 1;
    return *r;
  }
  if (r == list.end()) {
    direction = -1;
    return list.back();
  }
  Gene* right = *r;
  Gene* left = *(r - 1);
  const uint64_t d_left = pos - left->end;
  const uint64_t d_right = right->start - pos;
  if (d_left < d_right) {
    direction = -1;
    return left;
  }
  direction = 1;
  return right;
}

std::string CandidateStatus::text() const {
  switch (fate) {
    case CandidateFate::ok:
      return "ok";
    case CandidateFate::gene_not_found:
      return "gene not found: " + detail;
    case CandidateFate::no_gene_near_intergenic_end:
      return "no gene near the intergenic end";
    case CandidateFate::strands_differ:
      return "strands differ from line " + std::to_string(other ? other->line_number : 0);
    case CandidateFate::breakpoint_outside_gene:
      return "breakpoint outside its gene";
    case CandidateFate::window_past_chromosome_end:
      return "window past the chromosome end";
    case CandidateFate::window_before_chromosome_start:
      return "window before the chromosome start";
    case CandidateFate::chromosome_file_missing:
      return "chromosome file missing: " + detail;
  }
  return "ok";
}
