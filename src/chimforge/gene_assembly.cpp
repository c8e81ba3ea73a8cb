#include "gene_assembly.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "HugePages.h"
#include "io/OutFile.h"
#include "par/par.h"
#include "settings.h"

namespace {

// Neighbours in the exon sequence that share gene name, transcript
// identifier and chromosome: [first, last), with the first's gene name and
// transcript identifier, by which the runs are sorted.
struct Run {
  size_t first, last;
  std::string_view gene_name, transcript_id;
};

// Equal texts; the records of one block show a field equal to the one of
// the record before from the same bytes, which is tested first.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || a == b);
}
using RunIt = std::vector<Run>::iterator;

// One transcript to fill: the runs of its exons and their number.
struct Fill {
  Transcript* to;
  RunIt from, from_end;
  size_t n_exons;
};

// The runs of `exons`; the exons of one transcript usually stand together,
// so there are far fewer runs than exons. A stable sort by gene name, then
// transcript identifier, puts the runs of one transcript next to each other
// in file order: the order in which nested ordered maps keyed by the two
// would visit them.
std::vector<Run> group_runs(const std::vector<Exon>& exons) {
  std::vector<Run> runs;
  for (size_t i = 0; i < exons.size();) {
    const Exon& x = exons[i];
    size_t j = i + 1;
    while (j < exons.size() && same_text(exons[j].gene_name, x.gene_name) &&
           same_text(exons[j].transcript_id, x.transcript_id) && same_text(exons[j].chrom, x.chrom))
      ++j;
    runs.push_back({i, j, x.gene_name, x.transcript_id});
    i = j;
  }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    if (const int c = a.gene_name.compare(b.gene_name)) return c < 0;
    return a.transcript_id < b.transcript_id;
  });
  return runs;
}

// Builds genes from the runs, one gene name at a time, in name order.
class Assembly {
 public:
  Assembly(const std::vector<Exon>& exons, uint64_t extend_length, textio::OutFile& same)
      : exons_(exons), extend_(extend_length), same_(same) {}

  // Lays out the genes of `runs` in `genes` and their transcripts, and
  // lists the transcripts to fill; writes the lines of the gene names that
  // make no gene.
  void lay_out(std::vector<Run>& runs, std::map<std::string, Gene>& genes) {
    for (RunIt g = runs.begin(); g != runs.end();) {
      // The runs of this gene name: [g, name_end).
      RunIt name_end = g + 1;
      while (name_end != runs.end() && same_gene(*g, *name_end)) ++name_end;
      if (!one_gene_id(g, name_end)) {
        write_lines(g, name_end);
      } else {
        build_gene(g, keep_one_chromosome(g, name_end), genes);
      }
      g = name_end;
    }
  }

  // Lists the exons of each transcript in `records` (the exons laid out)
  // and sets its span, consecutive transcripts of about as many exons on
  // each thread.
  void fill(const std::shared_ptr<const std::vector<Exon>>& records) const {
    const unsigned threads = par::thread_count(kAnnotationThreads);
    std::vector<size_t> cut(threads + 1, fills_.size());
    cut[0] = 0;
    size_t k = 1, sum = 0;
    for (size_t c = 0; c < fills_.size() && k < threads; ++c) {
      sum += fills_[c].n_exons;
      while (k < threads && sum * threads >= total_exons_ * k) cut[k++] = c + 1;
    }
    par::parallel_for(threads, [&](unsigned t) {
      for (size_t c = cut[t]; c < cut[t + 1]; ++c) fill_transcript(fills_[c], records);
    });
  }

  // The genes built, in name order.
  const std::vector<Gene*>& built() const { return built_; }

 private:
  static bool same_gene(const Run& a, const Run& b) { return same_text(a.gene_name, b.gene_name); }
  static bool same_transcript(const Run& a, const Run& b) {
    return same_gene(a, b) && same_text(a.transcript_id, b.transcript_id);
  }

  // The identity test: the exons of the name carry one gene_id.
  bool one_gene_id(RunIt g, RunIt g_end) const {
    const std::string_view gene_id = exons_[g->first].gene_id;
    for (RunIt r = g; r != g_end; ++r)
      for (size_t i = r->first; i < r->last; ++i)
        if (!same_text(exons_[i].gene_id, gene_id)) return false;
    return true;
  }

  // A gene name that fails the identity test has its lines written,
  // transcripts in ascending identifier order, and no gene.
  void write_lines(RunIt g, RunIt g_end) {
    for (RunIt r = g; r != g_end; ++r)
      for (size_t i = r->first; i < r->last; ++i) same_.line(exons_[i].line);
  }

  // One gene identifier on several chromosomes (the pseudo-autosomal genes
  // of chrX and chrY) is as many genes sharing a name: their lines go to
  // the side file, and the name stands for the longest of them (its
  // widened span; the first chromosome in byte order on a tie), as a side
  // that names several genes does. Its runs are put first, in their order;
  // returns the end of those runs.
  RunIt keep_one_chromosome(RunIt g, RunIt g_end) {
    const std::string_view chrom = exons_[g->first].chrom;
    bool one_chrom = true;
    for (RunIt r = g + 1; one_chrom && r != g_end; ++r) one_chrom = exons_[r->first].chrom == chrom;
    if (one_chrom) return g_end;
    std::map<std::string, std::pair<uint64_t, uint64_t>> spans;  // chromosome -> smallest start, largest end
    for (RunIt r = g; r != g_end; ++r) {
      auto& span = spans.emplace(exons_[r->first].chrom, std::make_pair(UINT64_MAX, uint64_t{0})).first->second;
      for (size_t i = r->first; i < r->last; ++i) {
        same_.line(exons_[i].line);
        span.first = std::min(span.first, exons_[i].start);
        span.second = std::max(span.second, exons_[i].end);
      }
    }
    const std::string* longest = nullptr;
    uint64_t longest_span = 0;
    for (const auto& [c, span] : spans) {
      const uint64_t start = extend_ < span.first ? span.first - extend_ : 1;
      const uint64_t length = span.second + extend_ - start;
      if (!longest || length > longest_span) {
        longest = &c;
        longest_span = length;
      }
    }
    const std::string keep = *longest;
    return std::stable_partition(g, g_end, [&](const Run& r) { return exons_[r.first].chrom == keep; });
  }

  // The gene of the runs [g, g_end), built in place in `genes` (names come
  // in ascending order, so each goes at the end) with exactly the room its
  // transcripts need; its transcripts are filled later.
  void build_gene(RunIt g, RunIt g_end, std::map<std::string, Gene>& genes) {
    const std::string_view name = exons_[g->first].gene_name;
    Gene& gene = genes.emplace_hint(genes.end(), name, Gene())->second;
    gene.name = name;
    built_.push_back(&gene);
    size_t n_transcripts = 0;
    for (RunIt r = g; r != g_end; ++r) n_transcripts += r == g || !same_transcript(r[-1], *r);
    gene.transcripts.resize(n_transcripts);
    Transcript* tr = gene.transcripts.data();
    for (RunIt t = g; t != g_end; ++tr) {
      RunIt t_end = t + 1;
      size_t n_exons = t->last - t->first;
      while (t_end != g_end && same_transcript(*t, *t_end)) {
        n_exons += t_end->last - t_end->first;
        ++t_end;
      }
      fills_.push_back({tr, t, t_end, n_exons});
      total_exons_ += n_exons;
      t = t_end;
    }
  }

  // Lists the exons of one transcript; its identifier, chromosome and
  // strand are its first exon's, its span theirs.
  static void fill_transcript(const Fill& job, const std::shared_ptr<const std::vector<Exon>>& records) {
    const std::vector<Exon>& exons = *records;
    const Exon& first = exons[job.from->first];
    Transcript& tr = *job.to;
    tr.id = first.transcript_id;
    tr.chrom = first.chrom;
    tr.strand = first.strand;
    tr.start = UINT64_MAX;
    std::vector<size_t> at;
    at.reserve(job.n_exons);
    for (RunIt r = job.from; r != job.from_end; ++r)
      for (size_t i = r->first; i < r->last; ++i) {
        tr.start = std::min(tr.start, exons[i].start);
        tr.end = std::max(tr.end, exons[i].end);
        at.push_back(i);
      }
    tr.exons = TranscriptExons(records, std::move(at));
  }

  const std::vector<Exon>& exons_;
  uint64_t extend_;
  textio::OutFile& same_;
  std::vector<Fill> fills_;
  std::vector<Gene*> built_;
  size_t total_exons_ = 0;
};

// Sets each gene's chromosome, strand and widened span from its
// transcripts; returns the longest span and its gene's name.
std::pair<uint64_t, std::string> finish_spans(const std::vector<Gene*>& built, uint64_t extend_length) {
  uint64_t max_gene_len = 0;
  std::string max_gene;
  for (Gene* gene : built) {
    uint64_t s = UINT64_MAX, e_max = 0;
    for (const Transcript& tr : gene->transcripts) {
      s = std::min(s, tr.start);
      e_max = std::max(e_max, tr.end);
    }
    gene->chrom = gene->transcripts.front().chrom;
    gene->strand = gene->transcripts.front().strand;
    gene->start = extend_length < s ? s - extend_length : 1;
    gene->end = e_max + extend_length;
    const uint64_t span = gene->end - gene->start;
    if (span > max_gene_len) {
      max_gene_len = span;
      max_gene = gene->name;
    }
  }
  return {max_gene_len, max_gene};
}

}  // namespace

uint64_t exon2gene(std::vector<Exon>&& exons, std::map<std::string, Gene>& genes, uint64_t extend_length,
                   std::string output_gene_file, std::map<std::string, std::vector<Gene*>>& genes_by_chrom) {
  textio::OutFile same(output_gene_file + ".same_name");
  const auto records = std::make_shared<const std::vector<Exon>>(std::move(exons));
  std::vector<Run> runs = group_runs(*records);
  // The genes and their transcripts are laid out in name order; the lists
  // of their exons are made afterwards on a few threads.
  Assembly assembly(*records, extend_length, same);
  assembly.lay_out(runs, genes);
  assembly.fill(records);
  const auto [max_gene_len, max_gene] = finish_spans(assembly.built(), extend_length);

  for (auto& kv : genes) genes_by_chrom[kv.second.chrom].push_back(&kv.second);
  // Stable: genes of equal start and end keep their name order.
  for (auto& kv : genes_by_chrom) std::stable_sort(kv.second.begin(), kv.second.end(), comp_gene);

  textio::say("max_gene:" + max_gene);
  textio::say("max_gene_len:" + std::to_string(max_gene_len));
  same.close();
  // The heap has taken the whole annotation; the steps after this one hold
  // far less and grow it in default steps.
  end_heap_huge_pages();
  return max_gene_len;
}
