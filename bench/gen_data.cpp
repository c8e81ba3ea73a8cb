// gen_data: writes deterministic synthetic input files for benchmarks.
//
//   gen_data --what dataset [--preset small|medium|large] [--seed N]
//            [--chroms K] [--chrom-len L] [--genes G] [--fusions F]
//            [--sam-lines S] [--extend E] [--parts LIST] --out DIR
//   gen_data --what annotation [--scale S] [--seed N] --out PATH
//
// dataset: a genome, an annotation on it, fusion junctions between its genes
// and a name-grouped SAM file of read pairs whose bases come from the genome:
//   DIR/chroms/chrNAME.fa   one chromosome a file, 60 bases a line
//   DIR/genes.gtf           the annotation in the input layout (plus contig
//                           lines and other gene types that the reader sorts
//                           into its side files)
//   DIR/fusions.txt         fusion junctions in both layouts, gene-named and
//                           intergenic ends, both strands
//   DIR/reads.sam           read pairs of 150-base reads: plain, spliced,
//                           soft-clipped, with deletions and insertions, NM and
//                           MD fields, one-line two-ended fusion reads and
//                           tagged two-line fusion reads; most pairs lie outside
//                           every fusion gene
// --preset   small (5 x 1 Mb, 1,200 genes, 20 fusions, 20,000 SAM lines),
//            medium (5 x 10 Mb, 12,000 genes, 200 fusions, 1,000,000 lines) or
//            large (5 x 50 Mb, 60,000 genes = about 2.5 million annotation
//            lines, 1,000 fusions, 10,000,000 SAM lines; the default); the
//            other options override single figures of the preset
// --extend   the extension length chimforge will be run with (default 100);
//            the reads aimed at fusion genes are placed inside the parts that
//            this length gives
// --parts    comma-separated subset of chroms,annotation,fusions,sam
//            (default all). Every part has its own random stream, so a part
//            written alone has the same bytes as in a full run, and the first
//            N fusion lines are the same for every --fusions of N or more.
//
// annotation: the annotation alone, over human chromosome names and lengths;
//   --scale 1 gives about 60,000 genes in about 2.5 million lines.
//
// The same options give the same bytes on every platform. A summary of what
// was written goes to standard error.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "io/OutFile.h"

namespace {

// splitmix64: small, fast and the same everywhere (the standard library's
// distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  uint64_t range(uint64_t lo, uint64_t hi) { return lo + next() % (hi - lo + 1); }
  // True with probability percent / 100.
  bool chance(unsigned percent) { return next() % 100 < percent; }
  // True with probability permille / 1000.
  bool chance_permille(unsigned permille) { return next() % 1000 < permille; }

 private:
  uint64_t s_;
};

// One independent stream per part of the data set.
Rng stream(uint64_t seed, uint64_t part) { return Rng(seed * 0x2545f4914f6cdd1dULL + part * 0x9e3779b97f4a7c15ULL); }

struct Options {
  std::string what;
  std::string preset = "large";
  double scale = 1.0;
  uint64_t seed = 1;
  std::string out;
  // dataset figures; 0 = from the preset
  uint64_t chroms = 0, chrom_len = 0, genes = 0, fusions = 0, sam_lines = 0;
  uint64_t extend = 100;
  std::string parts = "chroms,annotation,fusions,sam";
  bool fusions_set = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "gen_data: %s\nusage: gen_data --what dataset [--preset small|medium|large] [--seed N] [--chroms K] "
               "[--chrom-len L] [--genes G] [--fusions F] [--sam-lines S] [--extend E] [--parts LIST] --out DIR\n"
               "       gen_data --what annotation [--scale S] [--seed N] --out PATH\n",
               why);
  std::exit(2);
}

uint64_t number_arg(const std::string& name, const char* v) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  if (!*v || *end) usage((name + " needs a number").c_str());
  return n;
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--what") {
      o.what = v;
    } else if (a == "--preset") {
      o.preset = v;
    } else if (a == "--scale") {
      char* end = nullptr;
      o.scale = std::strtod(v, &end);
      if (*end || !(o.scale > 0)) usage("--scale needs a positive number");
    } else if (a == "--seed") {
      o.seed = number_arg(a, v);
    } else if (a == "--chroms") {
      o.chroms = number_arg(a, v);
    } else if (a == "--chrom-len") {
      o.chrom_len = number_arg(a, v);
    } else if (a == "--genes") {
      o.genes = number_arg(a, v);
    } else if (a == "--fusions") {
      o.fusions = number_arg(a, v);
      o.fusions_set = true;
    } else if (a == "--sam-lines") {
      o.sam_lines = number_arg(a, v);
    } else if (a == "--extend") {
      o.extend = number_arg(a, v);
    } else if (a == "--parts") {
      o.parts = v;
    } else if (a == "--out") {
      o.out = v;
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  if (o.what.empty()) usage("--what is required");
  if (o.out.empty()) usage("--out is required");
  return o;
}

// ---- text helpers -------------------------------------------------------------

void put_u64(std::string& s, uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  s.append(tmp, static_cast<size_t>(r.ptr - tmp));
}
void put_i64(std::string& s, int64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  s.append(tmp, static_cast<size_t>(r.ptr - tmp));
}

// ---- annotation -------------------------------------------------------------

struct Chrom {
  std::string name;  // without "chr"
  uint64_t length;
};

// Human chromosome names and lengths (GRCh37), for the annotation alone.
const Chrom kHuman[] = {
    {"1", 249250621},  {"2", 243199373},  {"3", 198022430},  {"4", 191154276},  {"5", 180915260},
    {"6", 171115067},  {"7", 159138663},  {"8", 146364022},  {"9", 141213431},  {"10", 135534747},
    {"11", 135006516}, {"12", 133851895}, {"13", 115169878}, {"14", 107349540}, {"15", 102531392},
    {"16", 90354753},  {"17", 81195210},  {"18", 78077248},  {"19", 59128983},  {"20", 63025520},
    {"21", 48129895},  {"22", 51304566},  {"X", 155270560},  {"Y", 59373566},   {"MT", 16569},
};
// Names of the generated chromosomes, in an order whose byte-wise order
// differs from it (chr10 sorts between chr1 and chr2).
const char* const kDatasetNames[] = {"1", "2", "10", "X", "3", "4", "5", "6", "7", "8", "9", "11", "12"};
// Contigs that the chromosome filter rejects.
const char* const kContigs[] = {"GL000192.1", "GL000225.1", "HG1007_PATCH", "HSCHR6_MHC_COX"};

// Accepted gene types, weighted towards protein_coding as in a real file.
const char* const kAccepted[] = {"protein_coding", "protein_coding", "protein_coding", "protein_coding",
                                 "protein_coding", "protein_coding", "processed_transcript",
                                 "processed_transcript", "IG_C_gene", "IG_V_gene"};
// Gene types that the gene-type filter rejects.
const char* const kRejected[] = {"lincRNA", "miRNA", "snRNA", "pseudogene", "antisense", "misc_RNA"};

const char* const kSyllables[] = {"AB", "AC", "AD", "AK", "AL", "AN", "AR", "BR", "CA", "CD", "CO", "DN",
                                  "EG", "FA", "FG", "GA", "HO", "IL", "KI", "KR", "LR", "MA", "MY", "NO",
                                  "OR", "PA", "PT", "RA", "RB", "SL", "SM", "TN", "TP", "UB", "WN", "ZN"};

std::string gene_name(Rng& rng, uint64_t index) {
  std::string s = kSyllables[rng.range(0, 35)];
  s += kSyllables[rng.range(0, 35)];
  s += std::to_string(index);
  return s;
}

// A gene as the annotation describes it, with what the fusion and read
// generators need to know of it.
struct GenGene {
  std::string name;
  size_t chrom = 0;   // index into the chromosome list
  uint64_t lo = 0;    // smallest exon start
  uint64_t hi = 0;    // largest exon end
  bool usable = false;  // it becomes a gene of chimforge: accepted type, on a chromosome, its name unique
  bool rejected_type = false;
};

class AnnotationWriter {
 public:
  AnnotationWriter(textio::OutFile& out) : out_(out) {}

  void line(const std::string& chrom, const char* type, const char* feature, uint64_t start, uint64_t end,
            char strand, char frame, uint64_t gene_id, uint64_t transcript_id, unsigned exon_number,
            const std::string& name, unsigned transcript_index, uint64_t exon_id) {
    char buf[512];
    int n = std::snprintf(buf, sizeof buf,
                          "%s\t%s\t%s\t%" PRIu64 "\t%" PRIu64 "\t.\t%c\t%c\tgene_id \"ENSG%011" PRIu64
                          "\"; transcript_id \"ENST%011" PRIu64 "\"; exon_number \"%u\"; gene_name \"%s\"; "
                          "transcript_name \"%s-%03u\"; exon_id \"ENSE%011" PRIu64 "\";",
                          chrom.c_str(), type, feature, start, end, strand, frame, gene_id, transcript_id,
                          exon_number, name.c_str(), name.c_str(), transcript_index, exon_id);
    out_.write(std::string_view(buf, n > 0 && static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : 0));
    out_.put('\n');
    ++lines_;
  }
  void raw(const std::string& text) {
    out_.line(text);
    ++lines_;
  }
  uint64_t lines() const { return lines_; }

 private:
  textio::OutFile& out_;
  uint64_t lines_ = 0;
};

// Writes an annotation of about `genes_total` genes over `chroms` (and a
// share of unplaced contigs) to `path`; returns the genes on the chromosomes.
// Gene starts are spread evenly over each chromosome, between `margin` bases
// from its start and `margin` plus 150 kb from its end; genes may overlap, as
// in real annotations.
std::vector<GenGene> write_annotation(const std::string& path, uint64_t seed, const std::vector<Chrom>& chroms,
                                      uint64_t genes_total, bool human_mt_rule) {
  Rng rng(seed);
  uint64_t genome = 0;
  for (const Chrom& c : chroms) genome += c.length;

  textio::OutFile out(path);
  AnnotationWriter w(out);
  w.raw("#!genome-build GRCh37.p13");
  w.raw("#!genome-version GRCh37");
  w.raw("#!genome-date 2009-02");

  std::vector<GenGene> genes;
  uint64_t gene_seq = 0, transcript_seq = 0, exon_seq = 0;
  uint64_t strange_genes = 0, contig_genes = 0, duplicate_names = 0;
  std::string last_name;
  // Every 50th gene lies on an unplaced contig, so the slots are spread over
  // the chromosomes and the contigs.
  const uint64_t contig_every = 50;
  const uint64_t margin = 20000, tail_room = 150000 + margin;
  const size_t nchroms = chroms.size();
  for (size_t ci = 0; ci <= nchroms; ++ci) {
    const bool contig = ci == nchroms;
    uint64_t count = contig ? genes_total / contig_every
                            : genes_total * chroms[ci].length / genome * (contig_every - 1) / contig_every;
    if (!contig && human_mt_rule && chroms[ci].length < 100000) count = 13;  // the mitochondrial genes
    const uint64_t chrom_len = contig ? 5000000 : chroms[ci].length;
    const uint64_t usable_len = chrom_len > margin + tail_room ? chrom_len - margin - tail_room : 1;
    const uint64_t step = count ? std::max<uint64_t>(usable_len / count, 1) : 1;
    for (uint64_t gi = 0; gi < count; ++gi) {
      const std::string chrom = contig ? kContigs[gi % 4] : chroms[ci].name;
      ++gene_seq;
      const char strand = rng.chance(50) ? '+' : '-';
      const bool strange = rng.chance(20);
      const char* type = strange ? kRejected[rng.range(0, 5)] : kAccepted[rng.range(0, 9)];
      const bool coding = std::strcmp(type, "protein_coding") == 0;
      // One gene name in 200 is shared with the gene before it under
      // another gene_id.
      std::string name;
      if (!last_name.empty() && rng.chance(1) && rng.chance(50)) {
        name = last_name;
        ++duplicate_names;
      } else {
        name = gene_name(rng, gene_seq);
      }
      last_name = name;
      if (contig)
        ++contig_genes;
      else if (strange)
        ++strange_genes;

      // Gene span between 1 kb and about 100 kb.
      const uint64_t span = 1000 + rng.range(0, 30000) + (rng.chance(15) ? rng.range(0, 70000) : 0);
      const uint64_t gene_start = margin + gi * step + rng.range(0, step - 1);
      const uint64_t gene_end = gene_start + span;

      GenGene g;
      g.name = name;
      g.chrom = ci;
      g.lo = UINT64_MAX;
      g.hi = 0;
      g.rejected_type = strange;
      const unsigned transcripts = static_cast<unsigned>(1 + rng.range(0, 3) + (rng.chance(30) ? rng.range(0, 6) : 0));
      for (unsigned t = 0; t < transcripts; ++t) {
        ++transcript_seq;
        const unsigned exons = static_cast<unsigned>(1 + rng.range(0, 11) + (rng.chance(20) ? rng.range(0, 15) : 0));
        // Exon positions in ascending order inside the gene span.
        std::vector<std::pair<uint64_t, uint64_t>> ex;
        const uint64_t slot = span / exons;
        for (unsigned e = 0; e < exons; ++e) {
          uint64_t s = gene_start + e * slot + rng.range(0, slot / 3);
          uint64_t len = 50 + rng.range(0, slot / 2 > 60 ? slot / 2 - 60 : 1);
          ex.emplace_back(s, s + len);
          g.lo = std::min(g.lo, s);
          g.hi = std::max(g.hi, s + len);
        }
        // On the minus strand the exons are listed from the gene's end.
        for (unsigned k = 0; k < exons; ++k) {
          const auto& e = strand == '+' ? ex[k] : ex[exons - 1 - k];
          ++exon_seq;
          const unsigned number = k + 1;
          w.line(chrom, type, "exon", e.first, e.second, strand, '.', gene_seq, transcript_seq, number, name, t + 1,
                 exon_seq);
          if (coding && exons > 1) {
            const char frame = static_cast<char>('0' + rng.range(0, 2));
            if (k == 0)
              w.line(chrom, type, "start_codon", strand == '+' ? e.first : e.second - 2,
                     strand == '+' ? e.first + 2 : e.second, strand, '0', gene_seq, transcript_seq, number, name,
                     t + 1, exon_seq);
            w.line(chrom, type, "CDS", e.first, e.second, strand, frame, gene_seq, transcript_seq, number, name,
                   t + 1, exon_seq);
            if (k + 1 == exons)
              w.line(chrom, type, "stop_codon", strand == '+' ? e.second - 2 : e.first,
                     strand == '+' ? e.second : e.first + 2, strand, '0', gene_seq, transcript_seq, number, name,
                     t + 1, exon_seq);
          }
        }
      }
      (void)gene_end;
      if (!contig) genes.push_back(std::move(g));
    }
  }
  out.close();

  // A gene name becomes a gene only when its accepted lines carry one gene_id.
  std::map<std::string, int> accepted_count;
  for (const GenGene& g : genes)
    if (!g.rejected_type) ++accepted_count[g.name];
  uint64_t usable = 0;
  for (GenGene& g : genes) {
    g.usable = !g.rejected_type && accepted_count[g.name] == 1;
    usable += g.usable;
  }
  std::fprintf(stderr,
               "gen_data: %s: %" PRIu64 " lines, %" PRIu64 " genes (%" PRIu64 " usable on chromosomes, %" PRIu64
               " of other types, %" PRIu64 " on contigs, %" PRIu64 " sharing a name), %" PRIu64 " transcripts\n",
               path.c_str(), w.lines(), gene_seq, usable, strange_genes, contig_genes, duplicate_names,
               transcript_seq);
  return genes;
}

// ---- genome -----------------------------------------------------------------

// A chromosome sequence: random bases, the first 10 kb 'N' (as at a
// telomere), and one soft-masked (lower-case) stretch of 300 to 3,000 bases
// in every megabase.
std::string make_chromosome(uint64_t seed, size_t index, uint64_t length) {
  Rng rng = stream(seed, 100 + index);
  static const char kBases[4] = {'A', 'C', 'G', 'T'};
  std::string s(length, 'N');
  const uint64_t n_run = std::min<uint64_t>(10000, length / 10);
  for (uint64_t i = n_run; i < length;) {
    uint64_t bits = rng.next();
    for (int k = 0; k < 32 && i < length; ++k, ++i, bits >>= 2) s[i] = kBases[bits & 3];
  }
  for (uint64_t mb = 0; mb + 1000000 <= length; mb += 1000000) {
    const uint64_t at = mb + rng.range(n_run, 990000);
    const uint64_t len = rng.range(300, 3000);
    for (uint64_t i = at; i < at + len && i < length; ++i) s[i] = static_cast<char>(s[i] | 0x20);
  }
  return s;
}

void write_fasta(const std::string& path, const std::string& name, const std::string& seq) {
  textio::OutFile out(path);
  out.write(">chr");
  out.write(name);
  out.write(" synthetic\n");
  for (size_t i = 0; i < seq.size(); i += 60) out.line(std::string_view(seq).substr(i, 60));
  out.close();
}

// ---- fusions ----------------------------------------------------------------

// One part of a fusion gene as chimforge will build it: its gene and its
// genome span with the extends (both ends inclusive).
struct Part {
  size_t chrom = 0;
  uint64_t lo = 0, hi = 0;
};

struct GenFusion {
  Part donor, acceptor;
  bool live = false;  // chimforge makes a fusion gene of it
};

// The genes of chimforge on one chromosome with their widened spans, in the
// order of its nearest-gene search (start, then end, then name).
struct ChromGenes {
  struct G {
    uint64_t start, end;
    const GenGene* gene;
  };
  std::vector<G> list;
};

uint64_t widened_start(const GenGene& g, uint64_t e) { return e < g.lo ? g.lo - e : 1; }
uint64_t widened_end(const GenGene& g, uint64_t e) { return g.hi + e; }

// The extend of an intergenic end, in the signed 32-bit arithmetic that
// chimforge uses, sign-extended.
uint64_t extend32(uint64_t a, uint64_t b, uint64_t c) {
  const uint32_t r = static_cast<uint32_t>(a) + static_cast<uint32_t>(b) - static_cast<uint32_t>(c);
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r)));
}

// Writes `count` fusion lines. Ends name one gene (most), two genes, a gene
// that chimforge does not keep, or no gene ("-", an intergenic breakpoint
// that chimforge attaches to the nearest gene). Returns every fusion with the
// parts chimforge will give it.
std::vector<GenFusion> write_fusions(const std::string& path, uint64_t seed, uint64_t count,
                                     const std::vector<Chrom>& chroms, const std::vector<GenGene>& genes,
                                     uint64_t extend) {
  Rng rng = stream(seed, 2);
  std::vector<const GenGene*> usable, other;
  std::vector<ChromGenes> by_chrom(chroms.size());
  for (const GenGene& g : genes) {
    if (g.usable) {
      usable.push_back(&g);
      by_chrom[g.chrom].list.push_back({widened_start(g, extend), widened_end(g, extend), &g});
    } else if (g.rejected_type) {
      other.push_back(&g);
    }
  }
  for (ChromGenes& c : by_chrom)
    std::sort(c.list.begin(), c.list.end(), [](const ChromGenes::G& a, const ChromGenes::G& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.end != b.end) return a.end < b.end;
      return a.gene->name < b.gene->name;
    });
  if (usable.size() < 2) usage("too few genes for fusions");

  textio::OutFile out(path);
  out.line("track name=fusions description=\"synthetic fusion junctions\"");
  out.put('\n');
  std::vector<GenFusion> result;
  std::string line, dlist, alist;
  uint64_t intergenic_ends = 0, two_name_ends = 0, dropped = 0;
  for (uint64_t k = 0; k < count; ++k) {
    GenFusion f;
    f.live = true;
    // One end: its gene list, chromosome, breakpoint and part.
    auto make_end = [&](std::string& list, size_t& chrom, uint64_t& pos, Part& part) {
      const unsigned kind = static_cast<unsigned>(rng.range(0, 99));
      if (kind < 12) {  // intergenic: the nearest gene of a breakpoint between genes
        ++intergenic_ends;
        list = "-,";
        size_t c;
        do c = static_cast<size_t>(rng.range(0, chroms.size() - 1));
        while (by_chrom[c].list.size() < 2);
        const auto& L = by_chrom[c].list;
        // Before the start of the chromosome's last gene, so that the
        // nearest gene always widens towards the breakpoint.
        pos = rng.range(L.front().start > 5000 ? L.front().start - 5000 : 1, L.back().start - 1);
        chrom = c;
        auto r = std::lower_bound(L.begin(), L.end(), pos, [](const ChromGenes::G& g, uint64_t p) {
          return g.start < p || (g.start == p && g.end < p);
        });
        const ChromGenes::G* g;
        uint64_t left = 0, right = 0;
        if (r == L.begin()) {
          g = &*r;
          left = extend32(g->start, extend, pos);
        } else {
          const ChromGenes::G& l = *(r - 1);
          const uint64_t d_left = pos - l.end, d_right = r->start - pos;
          if (d_left < d_right) {
            g = &l;
            right = extend32(pos, extend, g->end);
          } else {
            g = &*r;
            left = extend32(g->start, extend, pos);
          }
        }
        part = {c, g->start - left, g->end + right};
        return;
      }
      const GenGene* g = usable[rng.range(0, usable.size() - 1)];
      if (kind < 17) {  // two names: chimforge takes the longer gene
        ++two_name_ends;
        const GenGene* h = usable[rng.range(0, usable.size() - 1)];
        if (h != g) {
          const GenGene* a = g->name < h->name ? g : h;
          const GenGene* b = a == g ? h : g;
          list = a->name + "," + b->name + ",";
          const uint64_t sa = widened_end(*a, extend) - widened_start(*a, extend);
          const uint64_t sb = widened_end(*b, extend) - widened_start(*b, extend);
          g = sb > sa ? b : a;
        } else {
          list = g->name + ",";
        }
      } else if (kind < 18 && !other.empty()) {  // a gene that chimforge does not keep: the fusion is dropped
        g = other[rng.range(0, other.size() - 1)];
        list = g->name + ",";
        f.live = false;
      } else {
        list = g->name + ",";
      }
      chrom = g->chrom;
      pos = rng.range(g->lo, g->hi);
      part = {g->chrom, widened_start(*g, extend), widened_end(*g, extend)};
    };
    size_t dchrom = 0, achrom = 0;
    uint64_t dpos = 0, apos = 0;
    make_end(dlist, dchrom, dpos, f.donor);
    make_end(alist, achrom, apos, f.acceptor);
    if (!f.live) ++dropped;
    const char dstrand = rng.chance(50) ? '+' : '-', astrand = rng.chance(50) ? '+' : '-';
    static const char kSeparators[] = {'-', '-', '-', '_', '~'};
    const char sep = kSeparators[rng.range(0, 4)];
    // Fusions with an intergenic end mostly come in the short layout.
    const bool has_intergenic = dlist == "-," || alist == "-,";
    const bool short_layout = has_intergenic ? rng.chance(85) : rng.chance(5);
    line.clear();
    line += "FUS";
    put_u64(line, k + 1);
    line += short_layout ? "\tintergenic\t" : "\tgenic\tGT-AG\t";
    line += dlist;
    line += '\t';
    line += alist;
    line += "\tchr";
    line += chroms[dchrom].name;
    line += sep;
    line += "chr";
    line += chroms[achrom].name;
    line += '\t';
    put_u64(line, dpos);
    line += '\t';
    put_u64(line, apos);
    line += '\t';
    put_u64(line, rng.range(1, 400));  // supporting reads
    line += '\t';
    put_u64(line, rng.range(0, 60));  // spanning pairs
    line += '\t';
    line += dstrand;
    line += astrand;
    line += "\t0.";
    put_u64(line, rng.range(100, 999));
    out.line(line);
    result.push_back(f);
  }
  out.close();
  std::fprintf(stderr,
               "gen_data: %s: %" PRIu64 " fusions (%" PRIu64 " intergenic ends, %" PRIu64
               " two-name ends, %" PRIu64 " naming a gene that is not kept)\n",
               path.c_str(), count, intergenic_ends, two_name_ends, dropped);
  return result;
}

// ---- SAM ----------------------------------------------------------------------

constexpr uint64_t kReadLen = 150;

// One alignment of one read (or one end of a fusion read) on the genome.
struct Aln {
  std::string cigar;
  uint64_t pos = 0;       // 1-based leftmost position
  uint64_t ref_span = 0;  // reference bases covered (M, D, N)
  std::string seq;
  std::string md;
  unsigned nm = 0;
  bool spliced = false;
};

class SamWriter {
 public:
  SamWriter(uint64_t seed, const std::vector<Chrom>& chroms, const std::vector<std::string>& seqs,
            const std::vector<GenFusion>& fusions, textio::OutFile& out)
      : rng_(stream(seed, 3)), chroms_(chroms), seqs_(seqs), out_(out) {
    for (const GenFusion& f : fusions)
      if (f.live) fusions_.push_back(&f);
    for (const Chrom& c : chroms) genome_ += c.length;
  }

  void header() {
    out_.line("@HD\tVN:1.6\tSO:queryname");
    std::string l;
    for (const Chrom& c : chroms_) {
      l = "@SQ\tSN:chr" + c.name + "\tLN:";
      put_u64(l, c.length);
      out_.line(l);
    }
    out_.line("@SQ\tSN:chrM\tLN:16569");
    out_.line("@PG\tID:gen_data\tPN:gen_data\tVN:1");
    lines_ += chroms_.size() + 3;
  }

  // Writes read pairs until at least `target` lines are written.
  void pairs(uint64_t target) {
    while (lines_ < target) one_pair();
  }

  uint64_t lines() const { return lines_; }
  void summary(const std::string& path) const {
    std::fprintf(stderr,
                 "gen_data: %s: %" PRIu64 " lines, %" PRIu64 " pairs (%" PRIu64 " aimed at fusion genes, %" PRIu64
                 " one-line fusion reads, %" PRIu64 " tagged two-line fusion reads)\n",
                 path.c_str(), lines_, pairs_, aimed_, oneline_, tagged_);
  }

 private:
  // ---- one read --------------------------------------------------------------
  // A CIGAR shape: a list of (length, op) for 150 read bases.
  std::vector<std::pair<uint64_t, char>> shape() {
    std::vector<std::pair<uint64_t, char>> ops;
    const unsigned k = static_cast<unsigned>(rng_.range(0, 99));
    if (k < 72) {
      ops = {{kReadLen, 'M'}};
    } else if (k < 84) {  // spliced, once or twice
      const uint64_t a = rng_.range(8, kReadLen - 8);
      if (rng_.chance(80)) {
        ops = {{a, 'M'}, {rng_.range(80, 5000), 'N'}, {kReadLen - a, 'M'}};
      } else {
        const uint64_t b = rng_.range(1, kReadLen - a - 1);
        ops = {{a, 'M'}, {rng_.range(80, 3000), 'N'}, {b, 'M'}, {rng_.range(80, 3000), 'N'}, {kReadLen - a - b, 'M'}};
      }
    } else if (k < 93) {  // soft-clipped at one or both ends
      const uint64_t s = rng_.range(3, 40);
      const unsigned where = static_cast<unsigned>(rng_.range(0, 2));
      if (where == 0) ops = {{s, 'S'}, {kReadLen - s, 'M'}};
      if (where == 1) ops = {{kReadLen - s, 'M'}, {s, 'S'}};
      if (where == 2) ops = {{s, 'S'}, {kReadLen - 2 * s, 'M'}, {s, 'S'}};
    } else if (k < 97) {  // deletion
      const uint64_t a = rng_.range(20, kReadLen - 20);
      ops = {{a, 'M'}, {rng_.range(1, 4), 'D'}, {kReadLen - a, 'M'}};
    } else {  // insertion
      const uint64_t a = rng_.range(20, kReadLen - 25), i = rng_.range(1, 4);
      ops = {{a, 'M'}, {i, 'I'}, {kReadLen - a - i, 'M'}};
    }
    return ops;
  }

  static uint64_t ref_span(const std::vector<std::pair<uint64_t, char>>& ops) {
    uint64_t n = 0;
    for (const auto& o : ops)
      if (o.second == 'M' || o.second == 'D' || o.second == 'N') n += o.first;
    return n;
  }

  char random_base() { return "ACGT"[rng_.next() & 3]; }

  // Builds the alignment of shape `ops` at `pos` (1-based) of chromosome
  // `chrom`: its bases from the genome, with a few substitutions, and its
  // NM and MD values.
  Aln build(size_t chrom, uint64_t pos, const std::vector<std::pair<uint64_t, char>>& ops) {
    Aln a;
    a.pos = pos;
    a.ref_span = ref_span(ops);
    const std::string* ref = chrom < seqs_.size() ? &seqs_[chrom] : nullptr;
    auto ref_base = [&](uint64_t p) -> char {  // p 1-based
      if (!ref || p == 0 || p > ref->size()) return 'N';
      char c = (*ref)[p - 1];
      return c >= 'a' ? static_cast<char>(c - 0x20) : c;
    };
    const unsigned mismatches = rng_.chance(55) ? 0 : static_cast<unsigned>(rng_.range(1, 3));
    uint64_t matched = 0;
    for (const auto& o : ops)
      if (o.second == 'M') matched += o.first;
    // Read positions (among the matched bases) of the substitutions.
    std::vector<uint64_t> subst;
    for (unsigned m = 0; m < mismatches; ++m) subst.push_back(rng_.range(0, matched - 1));
    std::sort(subst.begin(), subst.end());
    subst.erase(std::unique(subst.begin(), subst.end()), subst.end());

    uint64_t p = pos, m_index = 0, run = 0;
    size_t si = 0;
    for (const auto& o : ops) {
      put_u64(a.cigar, o.first);
      a.cigar += o.second;
      switch (o.second) {
        case 'M':
          for (uint64_t i = 0; i < o.first; ++i, ++p, ++m_index) {
            const char r = ref_base(p);
            if (si < subst.size() && subst[si] == m_index) {
              ++si;
              char b;
              do b = random_base();
              while (b == r);
              a.seq += b;
              put_u64(a.md, run);
              a.md += r;
              run = 0;
              ++a.nm;
            } else {
              a.seq += r;
              ++run;
            }
          }
          break;
        case 'D':
          put_u64(a.md, run);
          run = 0;
          a.md += '^';
          for (uint64_t i = 0; i < o.first; ++i, ++p) a.md += ref_base(p);
          a.nm += static_cast<unsigned>(o.first);
          break;
        case 'N':
          p += o.first;
          a.spliced = true;
          break;
        case 'I':
          for (uint64_t i = 0; i < o.first; ++i) a.seq += random_base();
          a.nm += static_cast<unsigned>(o.first);
          break;
        case 'S':
          for (uint64_t i = 0; i < o.first; ++i) a.seq += random_base();
          break;
      }
    }
    put_u64(a.md, run);
    return a;
  }

  // An alignment of a fresh shape inside [lo, hi] of `chrom`, starting at
  // `max_start` or before.
  Aln place(size_t chrom, uint64_t lo, uint64_t hi, uint64_t max_start = UINT64_MAX) {
    auto ops = shape();
    uint64_t span = ref_span(ops);
    if (hi < lo || hi - lo + 1 < span) {
      ops = {{kReadLen, 'M'}};
      span = kReadLen;
    }
    uint64_t top = hi >= lo + span - 1 ? hi - span + 1 : lo;
    top = std::max(lo, std::min(top, max_start));
    return build(chrom, rng_.range(lo, top), ops);
  }

  std::string quals(uint64_t n) {
    std::string q(n, 'I');
    for (uint64_t i = 0; i < n;) {
      uint64_t bits = rng_.next();
      for (int k = 0; k < 10 && i < n; ++k, ++i, bits >>= 6) {
        const unsigned v = static_cast<unsigned>(bits & 63);
        q[i] = static_cast<char>(v < 40 ? '#' + v : 'F' + (v & 3));  // mostly high, as real reads
      }
    }
    return q;
  }

  // ---- lines -------------------------------------------------------------------
  void name(uint64_t mate) {
    if (tilde_) {
      put_u64(line_, tilde_);
      line_ += '~';
    }
    line_ += 'r';
    put_u64(line_, pairs_);
    line_ += '/';
    put_u64(line_, mate);
  }

  std::string chrom_name(size_t chrom) const { return chrom < chroms_.size() ? "chr" + chroms_[chrom].name : "chrM"; }

  void emit() {
    out_.line(line_);
    line_.clear();
    ++lines_;
  }

  void plain(uint64_t mate, unsigned flag, size_t chrom, const Aln& a, unsigned mapq, const std::string& rnext,
             uint64_t pnext, int64_t tlen) {
    name(mate);
    line_ += '\t';
    put_u64(line_, flag);
    line_ += '\t';
    line_ += chrom_name(chrom);
    line_ += '\t';
    put_u64(line_, a.pos);
    line_ += '\t';
    put_u64(line_, mapq);
    line_ += '\t';
    line_ += a.cigar;
    line_ += '\t';
    line_ += rnext;
    line_ += '\t';
    put_u64(line_, pnext);
    line_ += '\t';
    put_i64(line_, tlen);
    line_ += '\t';
    line_ += a.seq;
    line_ += '\t';
    line_ += quals(a.seq.size());
    line_ += "\tNM:i:";
    put_u64(line_, a.nm);
    line_ += "\tMD:Z:";
    line_ += a.md;
    line_ += "\tNH:i:1";
    if (a.spliced) line_ += rng_.chance(50) ? "\tXS:A:+" : "\tXS:A:-";
    emit();
  }

  // A pair of mates on one chromosome inside [lo, hi]: mate 1 first on the
  // forward strand or mate 2 first on the reverse strand, 150 to 500 bases
  // apart.
  void proper_pair(size_t chrom, uint64_t lo, uint64_t hi) {
    const Aln a = place(chrom, lo, hi, hi > 1000 ? hi - 1000 : lo);
    const uint64_t b_lo = a.pos + rng_.range(0, 350);
    const Aln b = place(chrom, b_lo, hi, b_lo);
    const bool forward = rng_.chance(50);
    const uint64_t left = std::min(a.pos, b.pos);
    const uint64_t right = std::max(a.pos + a.ref_span, b.pos + b.ref_span);
    const int64_t tlen = static_cast<int64_t>(right - left);
    const unsigned mapq = rng_.chance(90) ? 255 : static_cast<unsigned>(rng_.range(0, 3));
    // Mate 1 (a) leftmost; written in mate order.
    plain(1, forward ? 99 : 83, chrom, a, mapq, "=", b.pos, forward ? tlen : -tlen);
    plain(2, forward ? 147 : 163, chrom, b, mapq, "=", a.pos, forward ? -tlen : tlen);
  }

  // A random place of the genome (or, rarely, of a sequence that holds no
  // fusion gene).
  void random_place(size_t& chrom, uint64_t& lo, uint64_t& hi) {
    if (rng_.chance(2)) {
      chrom = chroms_.size();  // chrM
      lo = 1;
      hi = 16569;
      return;
    }
    uint64_t x = rng_.range(0, genome_ - 1);
    chrom = 0;
    while (x >= chroms_[chrom].length) x -= chroms_[chrom++].length;
    lo = std::min(std::max<uint64_t>(x, 1), chroms_[chrom].length - 20000);
    hi = lo + 20000;
  }

  const GenFusion& some_fusion() { return *fusions_[rng_.range(0, fusions_.size() - 1)]; }

  // Mate 1 as a one-line two-ended fusion read: its first part on the donor
  // part, the rest on the acceptor part.
  void oneline_fusion(const GenFusion& f) {
    const uint64_t a_len = rng_.range(25, kReadLen - 25);
    Aln a = build(f.donor.chrom, rng_.range(f.donor.lo, f.donor.hi - a_len + 1), {{a_len, 'M'}});
    Aln b = build(f.acceptor.chrom, rng_.range(f.acceptor.lo, f.acceptor.hi - (kReadLen - a_len) + 1),
                  {{kReadLen - a_len, 'M'}});
    name(1);
    line_ += '\t';
    line_ += chrom_name(f.donor.chrom);
    line_ += rng_.chance(50) ? "\t+\t" : "\t-\t";
    put_u64(line_, a.pos);
    line_ += '\t';
    line_ += a.cigar;
    line_ += '\t';
    line_ += chrom_name(f.acceptor.chrom);
    line_ += rng_.chance(50) ? "\t+\t" : "\t-\t";
    put_u64(line_, b.pos);
    line_ += '\t';
    line_ += b.cigar;
    line_ += '\t';
    line_ += a.seq;
    line_ += b.seq;
    line_ += '\t';
    line_ += quals(kReadLen);
    line_ += "\tNM:i:";
    put_u64(line_, a.nm + b.nm);
    line_ += "\tXF:Z:GTAG,";
    emit();
    ++oneline_;
  }

  // Mate 1 as the two tagged SAM lines of a fusion read, one per part, each
  // soft-clipping the other part's bases.
  void tagged_fusion(const GenFusion& f, bool lone_half) {
    const uint64_t a_len = rng_.range(25, kReadLen - 25), b_len = kReadLen - a_len;
    const Aln a = build(f.donor.chrom, rng_.range(f.donor.lo, f.donor.hi - a_len + 1), {{a_len, 'M'}});
    const Aln b = build(f.acceptor.chrom, rng_.range(f.acceptor.lo, f.acceptor.hi - b_len + 1), {{b_len, 'M'}});
    const bool rev_a = rng_.chance(50), rev_b = rng_.chance(50);
    const std::string seq = a.seq + b.seq, qual = quals(kReadLen);
    std::string tag = "ZF:Z:FUS_";
    put_u64(tag, rev_a ? a.pos : a.pos + a_len - 1);
    tag += '_';
    put_u64(tag, rev_b ? b.pos + b_len - 1 : b.pos);
    tag += '(';
    tag += rev_a ? '-' : '+';
    tag += rev_b ? '-' : '+';
    tag += ')';
    for (int half = 0; half < (lone_half ? 1 : 2); ++half) {
      const Aln& x = half == 0 ? a : b;
      name(1);
      line_ += '\t';
      put_u64(line_, (half == 0 ? rev_a : rev_b) ? 16 : 0);
      line_ += '\t';
      line_ += chrom_name(half == 0 ? f.donor.chrom : f.acceptor.chrom);
      line_ += '\t';
      put_u64(line_, x.pos);
      line_ += "\t255\t";
      if (half == 0) {
        put_u64(line_, a_len);
        line_ += 'M';
        put_u64(line_, b_len);
        line_ += 'S';
      } else {
        put_u64(line_, a_len);
        line_ += 'S';
        put_u64(line_, b_len);
        line_ += 'M';
      }
      line_ += "\t*\t0\t0\t";
      line_ += seq;
      line_ += '\t';
      line_ += qual;
      line_ += "\tNM:i:";
      put_u64(line_, x.nm);
      line_ += "\tXS:A:+\tXF:Z:GTAG,\t";
      line_ += tag;
      emit();
    }
    ++tagged_;
  }

  void mate2_in(const Part& p, bool reverse) {
    const Aln b = place(p.chrom, p.lo, p.hi);
    plain(2, reverse ? 147 : 163, p.chrom, b, 255, "*", 0, 0);
  }

  void one_pair() {
    ++pairs_;
    tilde_ = rng_.chance(4) ? rng_.range(1, 99) : 0;
    const unsigned k = static_cast<unsigned>(rng_.range(0, 999));
    size_t chrom;
    uint64_t lo, hi;
    const bool aimed = !fusions_.empty() && k < 300;
    if (aimed) ++aimed_;
    if (k < 120 && !fusions_.empty()) {  // both mates inside one part of a fusion gene
      const GenFusion& f = some_fusion();
      const Part& p = rng_.chance(50) ? f.donor : f.acceptor;
      proper_pair(p.chrom, p.lo, p.hi);
    } else if (k < 200 && !fusions_.empty()) {  // mate 1 on the donor part, mate 2 on the acceptor part
      const GenFusion& f = some_fusion();
      const Aln a = place(f.donor.chrom, f.donor.lo, f.donor.hi);
      const Aln b = place(f.acceptor.chrom, f.acceptor.lo, f.acceptor.hi);
      plain(1, 97, f.donor.chrom, a, 255, chrom_name(f.acceptor.chrom), b.pos, 0);
      plain(2, 145, f.acceptor.chrom, b, 255, chrom_name(f.donor.chrom), a.pos, 0);
    } else if (k < 250 && !fusions_.empty()) {  // one-line fusion read
      const GenFusion& f = some_fusion();
      oneline_fusion(f);
      mate2_in(f.acceptor, true);
    } else if (k < 300 && !fusions_.empty()) {  // tagged two-line fusion read (one in 100 without its partner)
      const GenFusion& f = some_fusion();
      tagged_fusion(f, rng_.chance(1));
      mate2_in(f.acceptor, false);
    } else if (k < 330) {  // one mate unmapped
      random_place(chrom, lo, hi);
      const Aln a = place(chrom, lo, hi);
      plain(1, 73, chrom, a, 255, "=", a.pos, 0);
      name(2);
      line_ += "\t133\t";
      line_ += chrom_name(chrom);
      line_ += '\t';
      put_u64(line_, a.pos);
      line_ += "\t0\t*\t=\t";
      put_u64(line_, a.pos);
      line_ += "\t0\t";
      for (uint64_t i = 0; i < kReadLen; ++i) line_ += random_base();
      line_ += '\t';
      line_ += quals(kReadLen);
      emit();
    } else if (k < 350) {  // mate 1 aligned twice (left out by chimforge)
      random_place(chrom, lo, hi);
      proper_pair(chrom, lo, hi);
      size_t c2;
      random_place(c2, lo, hi);
      const Aln x = place(c2, lo, hi);
      plain(1, 353, c2, x, 1, "*", 0, 0);
    } else {  // a pair somewhere in the genome
      random_place(chrom, lo, hi);
      proper_pair(chrom, lo, hi);
    }
  }

  Rng rng_;
  const std::vector<Chrom>& chroms_;
  const std::vector<std::string>& seqs_;
  std::vector<const GenFusion*> fusions_;
  textio::OutFile& out_;
  uint64_t genome_ = 0;
  std::string line_;
  uint64_t tilde_ = 0;
  uint64_t lines_ = 0, pairs_ = 0, aimed_ = 0, oneline_ = 0, tagged_ = 0;
};

// ---- dataset ------------------------------------------------------------------

bool has_part(const Options& o, const char* part) {
  const std::string p = "," + o.parts + ",";
  return p.find(std::string(",") + part + ",") != std::string::npos;
}

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "gen_data: cannot create directory %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

void write_dataset(Options o) {
  struct Preset {
    const char* name;
    uint64_t chroms, chrom_len, genes, fusions, sam_lines;
  };
  static const Preset kPresets[] = {
      {"small", 5, 1000000, 1200, 20, 20000},
      {"medium", 5, 10000000, 12000, 200, 1000000},
      {"large", 5, 50000000, 60000, 1000, 10000000},
  };
  const Preset* p = nullptr;
  for (const Preset& x : kPresets)
    if (o.preset == x.name) p = &x;
  if (!p) usage(("unknown preset " + o.preset).c_str());
  if (!o.chroms) o.chroms = p->chroms;
  if (!o.chrom_len) o.chrom_len = p->chrom_len;
  if (!o.genes) o.genes = p->genes;
  if (!o.fusions_set) o.fusions = p->fusions;
  if (!o.sam_lines) o.sam_lines = p->sam_lines;
  const size_t max_chroms = sizeof kDatasetNames / sizeof kDatasetNames[0];
  if (o.chroms > max_chroms) usage("at most 13 chromosomes");
  if (o.chrom_len < 400000) usage("--chrom-len must be at least 400000");

  std::vector<Chrom> chroms;
  for (uint64_t i = 0; i < o.chroms; ++i) chroms.push_back({kDatasetNames[i], o.chrom_len});

  make_dir(o.out);
  // The genome is needed for the reads as well as for its files.
  const bool want_chroms = has_part(o, "chroms"), want_sam = has_part(o, "sam");
  std::vector<std::string> seqs;
  if (want_chroms || want_sam) {
    if (want_chroms) make_dir(o.out + "/chroms");
    for (size_t i = 0; i < chroms.size(); ++i) {
      seqs.push_back(make_chromosome(o.seed, i, chroms[i].length));
      if (want_chroms) write_fasta(o.out + "/chroms/chr" + chroms[i].name + ".fa", chroms[i].name, seqs.back());
    }
    if (want_chroms)
      std::fprintf(stderr, "gen_data: %s/chroms: %zu chromosomes of %" PRIu64 " bases\n", o.out.c_str(),
                   chroms.size(), o.chrom_len);
  }

  // The annotation decides the genes and the fusions decide the reads, so
  // both are worked out even when their files are not written.
  const std::string annotation_path = has_part(o, "annotation") ? o.out + "/genes.gtf" : "/dev/null";
  const std::vector<GenGene> genes = write_annotation(annotation_path, stream(o.seed, 1).next(), chroms, o.genes, false);
  const std::string fusions_path = has_part(o, "fusions") ? o.out + "/fusions.txt" : "/dev/null";
  const std::vector<GenFusion> fusions = write_fusions(fusions_path, o.seed, o.fusions, chroms, genes, o.extend);

  if (want_sam) {
    const std::string path = o.out + "/reads.sam";
    textio::OutFile out(path);
    SamWriter w(o.seed, chroms, seqs, fusions, out);
    w.header();
    w.pairs(o.sam_lines);
    out.close();
    w.summary(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  textio::set_program_name("gen_data");
  const Options o = parse_args(argc, argv);
  try {
    if (o.what == "annotation") {
      std::vector<Chrom> chroms(std::begin(kHuman), std::end(kHuman));
      (void)write_annotation(o.out, o.seed, chroms, static_cast<uint64_t>(60000 * o.scale + 0.5), true);
    } else if (o.what == "dataset") {
      write_dataset(o);
    } else {
      usage(("unknown --what " + o.what).c_str());
    }
  } catch (const textio::RunAbort& a) {
    textio::terminate_run(a.status);
  }
  textio::terminate_run(0);
}
