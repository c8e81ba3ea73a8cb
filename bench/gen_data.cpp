// gen_data: writes deterministic synthetic input files for benchmarks.
//
//   gen_data --what annotation [--scale S] [--seed N] --out PATH
//
// --what    which kind of file to write (annotation: a gene annotation in the
//           GTF layout that chimforge reads)
// --scale   size factor; 1 gives about 60,000 genes in about 2.5 million
//           lines, the size of a whole human annotation (default 1)
// --seed    seed of the generator; the same seed and scale give the same
//           bytes on every platform (default 1)
//
// A summary of what was written goes to standard error.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

 private:
  uint64_t s_;
};

struct Options {
  std::string what;
  double scale = 1.0;
  uint64_t seed = 1;
  std::string out;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "gen_data: %s\nusage: gen_data --what annotation [--scale S] [--seed N] --out PATH\n", why);
  std::exit(2);
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--what") {
      o.what = v;
    } else if (a == "--scale") {
      char* end = nullptr;
      o.scale = std::strtod(v, &end);
      if (*end || !(o.scale > 0)) usage("--scale needs a positive number");
    } else if (a == "--seed") {
      char* end = nullptr;
      o.seed = std::strtoull(v, &end, 10);
      if (*end) usage("--seed needs a number");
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

// ---- annotation -------------------------------------------------------------

struct Chrom {
  const char* name;
  uint64_t length;
};

// Human chromosome names and lengths (GRCh37), which set how many genes each
// chromosome receives.
const Chrom kChroms[] = {
    {"1", 249250621},  {"2", 243199373},  {"3", 198022430},  {"4", 191154276},  {"5", 180915260},
    {"6", 171115067},  {"7", 159138663},  {"8", 146364022},  {"9", 141213431},  {"10", 135534747},
    {"11", 135006516}, {"12", 133851895}, {"13", 115169878}, {"14", 107349540}, {"15", 102531392},
    {"16", 90354753},  {"17", 81195210},  {"18", 78077248},  {"19", 59128983},  {"20", 63025520},
    {"21", 48129895},  {"22", 51304566},  {"X", 155270560},  {"Y", 59373566},   {"MT", 16569},
};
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

void write_annotation(const Options& o) {
  Rng rng(o.seed);
  const uint64_t genes_total = static_cast<uint64_t>(60000 * o.scale + 0.5);
  uint64_t genome = 0;
  for (const Chrom& c : kChroms) genome += c.length;

  textio::OutFile out(o.out);
  AnnotationWriter w(out);
  w.raw("#!genome-build GRCh37.p13");
  w.raw("#!genome-version GRCh37");
  w.raw("#!genome-date 2009-02");

  uint64_t gene_seq = 0, transcript_seq = 0, exon_seq = 0;
  uint64_t accepted_genes = 0, strange_genes = 0, contig_genes = 0, duplicate_names = 0;
  std::string last_name;
  // Every 50th gene lies on an unplaced contig, so the slots are spread over
  // the chromosomes and the contigs.
  const uint64_t contig_every = 50;
  const size_t nchroms = sizeof kChroms / sizeof kChroms[0];
  for (size_t ci = 0; ci <= nchroms; ++ci) {
    const bool contig = ci == nchroms;
    uint64_t count = contig ? genes_total / contig_every
                            : genes_total * kChroms[ci].length / genome * (contig_every - 1) / contig_every;
    if (!contig && kChroms[ci].length < 100000) count = 13;  // the mitochondrial genes
    uint64_t pos = 10000;
    for (uint64_t gi = 0; gi < count; ++gi) {
      const std::string chrom = contig ? kContigs[gi % 4] : kChroms[ci].name;
      const uint64_t chrom_len = contig ? 5000000 : kChroms[ci].length;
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
      else
        ++accepted_genes;

      // Gene span between 1 kb and about 100 kb; the gaps keep the genes of
      // one chromosome inside its length.
      const uint64_t span = 1000 + rng.range(0, 30000) + (rng.chance(15) ? rng.range(0, 70000) : 0);
      const uint64_t room = chrom_len > pos + span ? (chrom_len - pos - span) / (count - gi + 1) : 0;
      const uint64_t gene_start = pos + (room ? rng.range(0, room) : 0);
      const uint64_t gene_end = gene_start + span;
      pos = gene_end + 1;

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
    }
  }
  out.close();
  std::fprintf(stderr,
               "gen_data: %s: %" PRIu64 " lines, %" PRIu64 " genes (%" PRIu64 " of accepted types on chromosomes, %"
               PRIu64 " of other types, %" PRIu64 " on contigs, %" PRIu64 " sharing a name), %" PRIu64
               " transcripts\n",
               o.out.c_str(), w.lines(), gene_seq, accepted_genes, strange_genes, contig_genes, duplicate_names,
               transcript_seq);
}

}  // namespace

int main(int argc, char** argv) {
  textio::set_program_name("gen_data");
  const Options o = parse_args(argc, argv);
  try {
    if (o.what == "annotation")
      write_annotation(o);
    else
      usage(("unknown --what " + o.what).c_str());
  } catch (const textio::RunAbort& a) {
    textio::terminate_run(a.status);
  }
  textio::terminate_run(0);
}
