// chimview: turns one chimforge run into a folder that IGV opens directly.
//
//   chimview FUSION_FASTA FUSION_GTF PROFILE LIFTED_SAM OUTDIR
//
// Environment: CHIMVIEW_SORT_MEMORY (bytes, or with K, M, G; default 768M)
// bounds the memory of the sort; CHIMVIEW_SAMPLE names the sample of the
// read group (default: OUTDIR's name); CHIMVIEW_THREADS sets the number of
// helper threads that decode the input and compress the BAM (default 1);
// CHIMVIEW_IGV_JS names the igv.js build inlined into report.html (default:
// the one installed beside the program, else the one the dependency step
// installs under src/chimview/report).
// Exit status 0 after a complete run,
// 1 on bad input or a failed write; fewer than five arguments print the
// usage line, with status 0 when there are none.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/hts_log.h>

#include "BamSort.h"
#include "Bundle.h"
#include "io/OutFile.h"
#include "io/ProgramInfo.h"

namespace {

const char kHelp[] =
    "chimview FUSION_FASTA FUSION_GTF PROFILE LIFTED_SAM OUTDIR\n"
    "\n"
    "Turns one chimforge run into a folder that IGV opens straight away, with a\n"
    "report page (OUTDIR/report.html) that opens offline in any browser.\n"
    "\n"
    "Arguments:\n"
    "  FUSION_FASTA  the run's fusion gene sequences (chimforge's outout_junc_seq_file)\n"
    "  FUSION_GTF    the run's fusion gene annotation (output_gene_file)\n"
    "  PROFILE       the run's profile (profile_file); PROFILE.evidence.tsv is read\n"
    "                when it exists\n"
    "  LIFTED_SAM    the run's lifted alignments (output_sam_file), SAM, BAM or CRAM\n"
    "  OUTDIR        the folder written (created when missing): fusions.bam and .bai,\n"
    "                fusions.fa and .fai, fusions.gtf, fusion_points.bed,\n"
    "                igv_session.xml, report.html\n"
    "\n"
    "Environment:\n"
    "  CHIMVIEW_SORT_MEMORY  memory of the sort (bytes, or with K, M, G; at least 64K;\n"
    "                        default 768M); more is sorted in runs spilled to OUTDIR\n"
    "  CHIMVIEW_SAMPLE       the SM of the BAM's read group (default: OUTDIR's name)\n"
    "  CHIMVIEW_THREADS      helper threads that decode the input and compress the BAM,\n"
    "                        0 to 64 (default 1)\n"
    "  CHIMVIEW_IGV_JS       the igv.js build inlined into report.html (default: the\n"
    "                        one installed beside the program, or in the source tree)\n"
    "\n"
    "Exit status: 0 after a complete run, with no argument, or for --version and\n"
    "--help; 1 with one to four arguments, on bad input or when OUTDIR cannot be\n"
    "written.\n"
    "\n"
    "  chimview --version   prints the version of chimview and of htslib\n"
    "  chimview --help      prints this text\n";

// The igv.js build: the one installed with the program (PREFIX/share/chimview
// beside PREFIX/bin), else the one of the source tree it was built from.
std::string default_igv_js() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    const std::string installed = dir + "/../share/chimview/igv.min.js";
    struct stat st;
    if (::stat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return installed;
  }
  return CHIMVIEW_IGV_JS_DEFAULT;
}

}  // namespace

int main(int argc, char** argv) {
  textio::set_program_name("chimview");
  if (textio::answer_info_request(argc, argv, "chimview", kHelp)) textio::terminate_run(0);
  // htslib's warnings (a mate reference that is no @SQ name, as for a mate
  // left at its genome position) would be one line per record; its errors
  // still show.
  hts_set_log_level(HTS_LOG_ERROR);
  if (argc < 6) {
    std::fputs("chimview FUSION_FASTA FUSION_GTF PROFILE LIFTED_SAM OUTDIR\n", stdout);
    textio::terminate_run(argc == 1 ? 0 : 1);
  }
  try {
    chimview::BundleOptions opt;
    opt.fusion_fasta = argv[1];
    opt.fusion_gtf = argv[2];
    opt.profile = argv[3];
    opt.lifted_sam = argv[4];
    opt.outdir = argv[5];
    if (const char* s = std::getenv("CHIMVIEW_SAMPLE")) opt.sample = s;
    if (const char* m = std::getenv("CHIMVIEW_SORT_MEMORY")) {
      if (!chimview::parse_memory_size(m, opt.sort_memory)) {
        textio::message("CHIMVIEW_SORT_MEMORY=%s: not a memory size of at least 64K (e.g. 768M, 2G)", m);
        throw textio::RunAbort{1};
      }
    }
    if (const char* t = std::getenv("CHIMVIEW_THREADS")) {
      char* end = nullptr;
      const long n = std::strtol(t, &end, 10);
      if (end == t || *end != '\0' || n < 0 || n > 64) {
        textio::message("CHIMVIEW_THREADS=%s: not a number of helper threads from 0 to 64", t);
        throw textio::RunAbort{1};
      }
      opt.threads = static_cast<int>(n);
    }
    const char* js = std::getenv("CHIMVIEW_IGV_JS");
    opt.igv_js = js ? js : default_igv_js();
    for (int i = 0; i < argc; ++i) {
      if (i > 0) opt.command_line += ' ';
      opt.command_line += argv[i];
    }
    chimview::make_bundle(opt);
  } catch (const textio::RunAbort& abort) {
    textio::terminate_run(abort.status);
  }
  textio::terminate_run(0);
}
