// The nine steps of a chimforge run, from the fusion candidates, the
// annotation, the chromosomes and the genome alignments to the fusion
// genes' sequences, annotation, profile, evidence table and alignments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Fusion.h"
#include "FusionGene.h"
#include "fusion_genes.h"
#include "sam_convert.h"
#include "settings.h"

// The arguments of a run, in command-line order (extend_length checked).
struct RunArgs {
  const char* fusionjunc = nullptr;
  uint64_t extend_length = 0;
  const char* sam_file = nullptr;
  const char* output_sam_file = nullptr;
  const char* gene_file = nullptr;
  const char* output_gene_file = nullptr;
  const char* chromdir = nullptr;
  const char* output_junc_seq_file = nullptr;
  const char* profile_file = nullptr;
};

// What the SAM step is given: the arguments of extract_and_convert_sam, and
// what the earlier steps built, for a caller that runs the step itself.
struct SamStepCall {
  const SegmentMap& coord_map;
  const char* sam_file;
  const char* output_sam_file;
  uint64_t max_gene_len;
  const std::vector<std::pair<std::string, uint64_t>>& seq_lengths;
  const SamStepOptions& options;
  const std::vector<Fusion>& fusions;
  const std::map<std::string, FusionGene>& fusion_genes;
  const std::vector<CandidateStatus>& candidate_status;
};

// How run_pipeline ends a complete run, and who runs its SAM step.
struct RunEnd {
  // True: ends the process with status 0 once the last step is done
  // (textio::terminate_run), leaving the containers to the operating
  // system, since freeing millions of records one by one has no effect to
  // wait for. False: returns 0, for a caller that runs many times in one
  // process.
  bool exit_when_done = true;
  // When set, called in place of extract_and_convert_sam.
  std::function<void(const SamStepCall&)> sam_step;
};

// Runs the nine steps on `args`, announcing each on standard output just
// before it runs, with the settings taken from `settings` where each is
// needed. A step that stops the run throws textio::RunAbort. Returns 1,
// after a message on standard error, when the alignments are sorted by
// coordinate and cannot be read by region (nothing was run then), or when
// their region reading fails; otherwise ends as `end` says.
int run_pipeline(const RunArgs& args, Settings& settings, const RunEnd& end = RunEnd{});
