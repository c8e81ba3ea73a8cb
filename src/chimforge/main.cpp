// chimforge: builds fusion genes from fusion junctions and a gene annotation,
// writes their sequences, annotation and profile, and lifts genome alignments
// onto them.
//
// The driver checks the arguments and hands them to the nine-step run; a
// step that has to stop the run throws textio::RunAbort, caught once here.
#include <cstdint>

#include "io/OutFile.h"
#include "io/ProgramInfo.h"
#include "io/Scanner.h"
#include "pipeline.h"

namespace {


const char kUsage[] =
    "fusionjunc extend_length sam_file output_sam_file gene_file output_gene_file chromdir outout_junc_seq_file";

// `chimforge --help`: the usage line, then every argument and setting.
const char kHelp[] =
    "fusionjunc extend_length sam_file output_sam_file gene_file output_gene_file chromdir outout_junc_seq_file\n"
    "\n"
    "Builds fusion genes from candidate fusion junctions and a gene annotation,\n"
    "writes their sequences, annotation and fusion points, and lifts the genome\n"
    "alignments that lie inside a part of a fusion gene onto it.\n"
    "\n"
    "Arguments (all nine are needed; the usage line names the first eight):\n"
    "  fusionjunc            candidate fusion junctions (input)\n"
    "  extend_length         bases added on both sides of every gene and beyond an\n"
    "                        intergenic breakpoint (read like strtol; not negative)\n"
    "  sam_file              genome alignments grouped by read: SAM, BAM or CRAM (input)\n"
    "  output_sam_file       the alignments placed on the fusion genes (output)\n"
    "  gene_file             gene annotation, GTF layout (input)\n"
    "  output_gene_file      fusion gene annotation (output); also the stem of the\n"
    "                        side files .notchrgenes, .strange_gene_type, .same_name\n"
    "  chromdir              folder of chromosome files chromdir/chrN.fa, or one\n"
    "                        whole-genome FASTA indexed by FASTA.fai (input)\n"
    "  outout_junc_seq_file  fusion gene sequences, FASTA, indexed beside it (output)\n"
    "  profile_file          fusion points in fusion-gene positions (output)\n"
    "Text inputs may be gzip or bgzip compressed.\n"
    "\n"
    "Environment:\n"
    "  CHIMFORGE_THREADS          converter threads of the SAM step, 1 to 64\n"
    "                             (default: one per processor, at most 6)\n"
    "  CHIMFORGE_SAM_CHUNK_BYTES  bytes of SAM input a converter thread takes at a\n"
    "                             time, 1 to 1073741824 (default 262144)\n"
    "  CHIMFORGE_SORT_MEMORY      memory for grouping the records read by region from an\n"
    "                             indexed coordinate-sorted BAM or CRAM (bytes, or with\n"
    "                             K, M, G; default 1G); more is sorted in runs on disk\n"
    "  CHIMFORGE_POINT_WINDOW     write (and read by region) only the alignments within\n"
    "                             this many bases of a fusion point (default: all)\n"
    "  REF_PATH, REF_CACHE        where htslib looks for the reference of a CRAM\n"
    "                             input when chromdir is not a whole-genome FASTA\n"
    "\n"
    "Exit status: 0 after a complete run or with fewer than two arguments; 1 with\n"
    "two to eight arguments, when an input cannot be opened, an output cannot be\n"
    "written, the alignments are sorted by coordinate without an index, or the\n"
    "data stop the run.\n"
    "\n"
    "  chimforge --version   prints the version of chimforge and of htslib\n"
    "  chimforge --help      prints this text\n";

// Command-line positions, counting from 1.
enum Position {
  kFusionJunc = 1,
  kExtendLength,
  kSamFile,
  kOutputSamFile,
  kGeneFile,
  kOutputGeneFile,
  kChromDir,
  kOutputJuncSeqFile,
  kProfileFile,
};

// Checks the arguments and runs the pipeline; returns the exit status, or
// the pipeline ends the process itself once the last step is done.
int run(int argc, char** argv) {
  if (textio::answer_info_request(argc, argv, "chimforge", kHelp)) return 0;
  const int given = argc - 1;
  if (given < 2) {
    textio::say(kUsage);
    return 0;
  }
  if (given < kProfileFile) {
    // Every position is used; a run without all of them cannot go on.
    textio::say(kUsage);
    return 1;
  }

  const int32_t extend = textio::strtol_i32(argv[kExtendLength]);
  if (extend < 0) {
    textio::message("extend_length '%s' gives the negative length %d; nothing was run", argv[kExtendLength],
                    static_cast<int>(extend));
    return 1;
  }

  Settings settings;  // from the environment
  RunArgs args;
  args.fusionjunc = argv[kFusionJunc];
  args.extend_length = static_cast<uint64_t>(extend);
  args.sam_file = argv[kSamFile];
  args.output_sam_file = argv[kOutputSamFile];
  args.gene_file = argv[kGeneFile];
  args.output_gene_file = argv[kOutputGeneFile];
  args.chromdir = argv[kChromDir];
  args.output_junc_seq_file = argv[kOutputJuncSeqFile];
  args.profile_file = argv[kProfileFile];
  return run_pipeline(args, settings);
}

}  // namespace

int main(int argc, char** argv) {
  textio::set_program_name("chimforge");
  int status;
  try {
    status = run(argc, argv);
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  textio::terminate_run(status);
}
