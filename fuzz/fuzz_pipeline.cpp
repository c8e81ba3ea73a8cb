// Fuzz target: the whole chimforge pipeline, in-process, on small files.
//
// Input: up to six sections separated by the line "%%%%": the extension
// length, the fusion junction file, the annotation, chr1.fa, chr2.fa and the
// SAM file (missing sections are empty files). The nine steps run as the
// driver runs them; a step that ends the run throws RunAbort, which ends this
// run too. Checked afterwards: every output file that exists is empty or ends
// with a line feed, so no step left a partial line behind. The SAM step runs
// twice, on one thread and on two with the input cut at every read pair,
// which must give the same SAM file, the same diagnostics in the same order
// and the same way out.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <htslib/hts_log.h>

#include "Fusion.h"
#include "FusionGene.h"
#include "Gene.h"
#include "GeneGenomeLoc.h"
#include "fuzz_support.h"
#include "io/OutFile.h"
#include "annotation_reader.h"
#include "evidence.h"
#include "gene_assembly.h"
#include "io/Scanner.h"
#include "sam_convert.h"

namespace fuzz_pipeline_impl {

const char* const kInputs[] = {"fusions.txt", "annotation.gtf", "chroms/chr1.fa", "chroms/chr2.fa", "reads.sam"};
const char* const kOutputs[] = {"out.gtf", "out.gtf.notchrgenes", "out.gtf.strange_gene_type", "out.gtf.same_name",
                                "out.fa",  "out.profile",         "out.sam"};

void remove_work_dir();

// A private working directory, made once per process and removed at exit.
// Kept on the heap, so that it outlives the exit handler that removes it.
const std::string& work_dir() {
  static const std::string& dir = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_pipeline.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) fuzz_support::fail("mkdtemp", __FILE__, __LINE__, templ.c_str());
    std::string d(buf.data());
    ::mkdir((d + "/chroms").c_str(), 0777);
    return d;
  }());
  static const bool cleanup = std::atexit(remove_work_dir) == 0;
  (void)cleanup;
  return dir;
}

void remove_work_dir() {
  const std::string& d = work_dir();
  for (const char* f : kInputs) std::remove((d + "/" + f).c_str());
  for (const char* f : kOutputs) std::remove((d + "/" + f).c_str());
  ::rmdir((d + "/chroms").c_str());
  ::rmdir(d.c_str());
}

void put_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  FUZZ_CHECK(out.good());
}

// True when the file does not exist, is empty or ends with a line feed.
bool complete_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return true;
  const std::streamoff n = in.tellg();
  if (n <= 0) return true;
  in.seekg(n - 1);
  char c = 0;
  in.get(c);
  return c == '\n';
}

void run_pipeline(const std::string& extend_text, const std::string& d) {
  const int32_t extend = textio::strtol_i32(extend_text);
  if (extend < 0) return;
  const uint64_t extend_length = static_cast<uint64_t>(extend);
  const std::string gene_out = d + "/out.gtf";

  std::vector<Fusion> fusions;
  read_fusion((d + "/fusions.txt").c_str(), fusions);
  std::vector<Exon> exons;
  read_annotation((d + "/annotation.gtf").c_str(), exons, gene_out);
  std::map<std::string, Gene> genes;
  std::map<std::string, std::vector<Gene*>> genes_by_chrom;
  const uint64_t max_gene_len = exon2gene(std::move(exons), genes, extend_length, gene_out, genes_by_chrom);
  std::map<std::string, FusionGene> fusion_genes;
  std::vector<std::pair<std::string, uint64_t>> seq_lengths;
  std::vector<CandidateStatus> candidate_status;
  locate_corresponding_gene(fusions, genes, fusion_genes, seq_lengths, genes_by_chrom, extend_length,
                            &candidate_status);
  FUZZ_CHECK(candidate_status.size() == fusions.size());
  LeftOut left_out;
  PointBases point_bases;
  const std::function<void(const FusionGene&, const std::string&)> keep =
      [&point_bases](const FusionGene& fg, const std::string& seq) { point_bases.keep(fg, seq); };
  fusiongene2chromseq(fusion_genes, d + "/chroms", (d + "/out.fa").c_str(), &left_out, &keep);
  drop_fusion_genes_without_sequence(left_out, fusions, fusion_genes, seq_lengths, candidate_status);
  FUZZ_CHECK(seq_lengths.size() == fusion_genes.size());
  gene2fusiongene(fusion_genes, gene_out.c_str());
  fusiongene2profile(fusion_genes, (d + "/out.profile").c_str());
  std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  gene2genome_coordinate(fusion_genes, coord_map);
  std::vector<const FusionGene*> fusion_gene_of(fusions.size(), nullptr);
  for (const auto& kv : fusion_genes)
    for (const Fusion* f : kv.second.fusions) fusion_gene_of[static_cast<size_t>(f - fusions.data())] = &kv.second;
  std::vector<std::string> status;
  for (const CandidateStatus& c : candidate_status) status.push_back(c.text());
  EvidenceTable evidence(fusions, fusion_gene_of, status);
  evidence.find_shifts(point_bases);

  struct Outcome {
    textio::Diagnostics said;
    int status = 0;  // of the RunAbort thrown, -1 when none was
    std::string sam, table;
  };
  auto sam_step = [&](const SamStepOptions& options, Outcome& o) {
    o.status = -1;
    textio::capture_diagnostics(&o.said);
    try {
      extract_and_convert_sam(coord_map, (d + "/reads.sam").c_str(), (d + "/out.sam").c_str(), max_gene_len,
                              seq_lengths, options);
    } catch (const textio::RunAbort& stop) {
      o.status = stop.status;
    }
    textio::capture_diagnostics(nullptr);
    std::ifstream in(d + "/out.sam", std::ios::binary);
    o.sam.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream table(options.evidence_path, std::ios::binary);
    o.table.assign(std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>());
    std::remove(options.evidence_path.c_str());
  };
  Outcome one, two;
  // htslib's own lines go straight to descriptor 2 on one thread, where the
  // capture cannot see them; the comparison is of this program's messages.
  hts_set_log_level(HTS_LOG_OFF);
  SamStepOptions o1, o2;
  o1.threads = 1;
  o1.chunk_bytes = 1;
  o2.threads = 2;
  o2.chunk_bytes = 1;
  // The evidence counted on two threads, from parts of one read pair each,
  // equals the count on one.
  o1.evidence = o2.evidence = &evidence;
  o1.evidence_path = o2.evidence_path = d + "/out.evidence.tsv";
  sam_step(o1, one);
  sam_step(o2, two);
  FUZZ_CHECK(one.status == two.status);
  FUZZ_CHECK(one.sam == two.sam);
  FUZZ_CHECK(one.said == two.said);
  FUZZ_CHECK(one.table == two.table);
  FUZZ_CHECK(one.status >= 0 || one.table.compare(0, 11, "#fusion_id\t") == 0);
  if (one.status >= 0) throw textio::RunAbort{one.status};
}

}  // namespace fuzz_pipeline_impl

FUZZ_TARGET(pipeline) {
  using namespace fuzz_pipeline_impl;
  std::string_view parts[6];
  fuzz_support::split(fuzz_support::as_text(data, size), "\n%%%%\n", parts);
  const std::string& d = work_dir();
  for (int i = 0; i < 5; ++i) put_file(d + "/" + kInputs[i], parts[i + 1]);
  for (const char* o : kOutputs) std::remove((d + "/" + o).c_str());

  try {
    run_pipeline(std::string(parts[0]), d);
  } catch (const textio::RunAbort&) {
    // The run ended early, as the driver would end it.
  }
  for (const char* o : kOutputs) FUZZ_CHECK_MSG(complete_lines(d + "/" + o), std::string(o));
  return 0;
}
