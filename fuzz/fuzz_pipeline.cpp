// Fuzz target: the whole chimforge pipeline, in-process, on small files.
//
// Input: up to six sections separated by the line "%%%%": the extension
// length, the fusion junction file, the annotation, chr1.fa, chr2.fa and the
// SAM file (missing sections are empty files). The nine steps run as
// chimforge runs them (run_pipeline); a step that ends the run throws
// RunAbort, which ends this run too. Checked afterwards: every output file
// that exists is empty or ends with a line feed, so no step left a partial
// line behind. The SAM step runs twice, on one thread and on two with the
// input cut at every read pair, which must give the same SAM file, the same
// diagnostics in the same order and the same way out.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <htslib/hts_log.h>

#include "fuzz_support.h"
#include "io/OutFile.h"
#include "io/Scanner.h"
#include "pipeline.h"
#include "sam_convert.h"

namespace fuzz_pipeline_impl {

const char* const kInputs[] = {"fusions.txt", "annotation.gtf", "chroms/chr1.fa", "chroms/chr2.fa", "reads.sam"};
const char* const kOutputs[] = {"out.gtf", "out.gtf.notchrgenes", "out.gtf.strange_gene_type", "out.gtf.same_name",
                                "out.fa",  "out.profile",         "out.sam",
                                "out.profile.evidence.tsv"};

// A private working directory, made once per process and removed with all
// it holds at exit.
const std::string& work_dir() {
  static const test_support::TempDir dir = [] {
    test_support::TempDir d("fuzz_pipeline");
    d.make_folder("chroms");
    return d;
  }();
  return dir.path();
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

// The SAM step as the fuzz target runs it: twice, on one thread and on two
// with the input cut at every read pair, on what the earlier steps built.
void compare_sam_steps(const SamStepCall& call) {
  FUZZ_CHECK(call.candidate_status.size() == call.fusions.size());
  FUZZ_CHECK(call.seq_lengths.size() == call.fusion_genes.size());
  // The run gives the evidence table to a regular profile file, which the
  // profile step has just written.
  FUZZ_CHECK(call.options.evidence && !call.options.evidence_path.empty());

  struct Outcome {
    textio::Diagnostics said;
    int status = 0;  // of the RunAbort thrown, -1 when none was
    std::string sam, table;
  };
  auto sam_step = [&](const SamStepOptions& options, Outcome& o) {
    o.status = -1;
    textio::capture_diagnostics(&o.said);
    try {
      extract_and_convert_sam(call.coord_map, call.sam_file, call.output_sam_file, call.max_gene_len,
                              call.seq_lengths, options);
    } catch (const textio::RunAbort& stop) {
      o.status = stop.status;
    }
    textio::capture_diagnostics(nullptr);
    std::ifstream in(call.output_sam_file, std::ios::binary);
    o.sam.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream table(options.evidence_path, std::ios::binary);
    o.table.assign(std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>());
    std::remove(options.evidence_path.c_str());
  };
  Outcome one, two;
  // htslib's own lines go straight to descriptor 2 on one thread, where the
  // capture cannot see them; the comparison is of this program's messages.
  hts_set_log_level(HTS_LOG_OFF);
  // The evidence counted on two threads, from parts of one read pair each,
  // equals the count on one.
  SamStepOptions o1 = call.options, o2 = call.options;
  o1.threads = 1;
  o1.chunk_bytes = 1;
  o2.threads = 2;
  o2.chunk_bytes = 1;
  sam_step(o1, one);
  sam_step(o2, two);
  FUZZ_CHECK(one.status == two.status);
  FUZZ_CHECK(one.sam == two.sam);
  FUZZ_CHECK(one.said == two.said);
  FUZZ_CHECK(one.table == two.table);
  FUZZ_CHECK(one.status >= 0 || one.table.compare(0, 11, "#fusion_id\t") == 0);
  if (one.status >= 0) throw textio::RunAbort{one.status};
}

// The nine steps as chimforge runs them, on the files of `d`, with fixed
// settings instead of the environment's; the SAM step as compare_sam_steps
// runs it.
void run_steps(const std::string& extend_text, const std::string& d) {
  const int32_t extend = textio::strtol_i32(extend_text);
  if (extend < 0) return;
  const std::string fusions = d + "/fusions.txt", annotation = d + "/annotation.gtf", reads = d + "/reads.sam",
                    sam_out = d + "/out.sam", gene_out = d + "/out.gtf", chroms = d + "/chroms",
                    fasta_out = d + "/out.fa", profile = d + "/out.profile";
  RunArgs args;
  args.fusionjunc = fusions.c_str();
  args.extend_length = static_cast<uint64_t>(extend);
  args.sam_file = reads.c_str();
  args.output_sam_file = sam_out.c_str();
  args.gene_file = annotation.c_str();
  args.output_gene_file = gene_out.c_str();
  args.chromdir = chroms.c_str();
  args.output_junc_seq_file = fasta_out.c_str();
  args.profile_file = profile.c_str();
  Settings settings{Settings::Values{}};
  RunEnd end;
  end.exit_when_done = false;
  end.sam_step = compare_sam_steps;
  run_pipeline(args, settings, end);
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
    run_steps(std::string(parts[0]), d);
  } catch (const textio::RunAbort&) {
    // The run ended early, as the driver would end it.
  }
  for (const char* o : kOutputs) FUZZ_CHECK_MSG(complete_lines(d + "/" + o), std::string(o));
  return 0;
}
