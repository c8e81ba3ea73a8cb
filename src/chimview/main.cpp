// chimview: turns one chimforge run into a folder that IGV opens directly.
//
//   chimview FUSION_FASTA FUSION_GTF PROFILE LIFTED_SAM OUTDIR
//
// Environment: CHIMVIEW_SORT_MEMORY (bytes, or with K, M, G; default 768M)
// bounds the memory of the sort; CHIMVIEW_SAMPLE names the sample of the
// read group (default: OUTDIR's name); CHIMVIEW_THREADS sets the number of
// helper threads that decode the input and compress the BAM (default 1);
// CHIMVIEW_IGV_JS names the igv.js build inlined into report.html (default:
// the one the dependency step installs under src/chimview/report).
// Exit status 0 after a complete run,
// 1 on bad input or a failed write; fewer than five arguments print the
// usage line, with status 0 when there are none.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <htslib/hts_log.h>

#include "BamSort.h"
#include "Bundle.h"
#include "io/OutFile.h"

int main(int argc, char** argv) {
  textio::set_program_name("chimview");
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
    opt.igv_js = js ? js : CHIMVIEW_IGV_JS_DEFAULT;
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
