// chimview: turns one chimforge run into a folder that IGV opens directly.
//
//   chimview FUSION_FASTA FUSION_GTF PROFILE LIFTED_SAM OUTDIR
//
// Environment: CHIMVIEW_SORT_MEMORY (bytes, or with K, M, G; default 768M)
// bounds the memory of the sort; CHIMVIEW_SAMPLE names the sample of the
// read group (default: OUTDIR's name). Exit status 0 after a complete run,
// 1 on bad input or a failed write; fewer than five arguments print the
// usage line, with status 0 when there are none.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BamSort.h"
#include "Bundle.h"
#include "io/OutFile.h"

int main(int argc, char** argv) {
  textio::set_program_name("chimview");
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
