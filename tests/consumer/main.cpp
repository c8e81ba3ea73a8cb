// Parses the SAM line given as its argument with the record library and
// prints the read name, the reference, the first and last aligned positions
// (the last one follows from the CIGAR); then, with the junction library,
// the splice way of the alignment copied (its block count and the copy
// counter) and the reverse complement of the read; then the library's
// version line.
#include <cstdio>
#include <string>

#include <chimrec/JunctionSeed.h>
#include <chimrec/SamRec.h>
#include "JunctionGlobals.h"
#include "SpliceWay.h"
#include "sharedlib.h"
#include "io/ProgramInfo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sam_field SAM_LINE\n", stderr);
    return 2;
  }
  const SamRec rec(argv[1], 100);
  std::printf("%s %s %llu %llu\n", rec.tag_name.c_str(), rec.chrom_name.c_str(),
              static_cast<unsigned long long>(rec.start), static_cast<unsigned long long>(rec.end));
  const SpliceWayTrue way(SpliceWay(&rec.chrom_name, rec.start, &rec.jump_code));
  std::printf("way %s %llu: %zu blocks, %llu copied, %s\n", way.chrom_name.c_str(),
              static_cast<unsigned long long>(way.start), way.jump_code.size(),
              static_cast<unsigned long long>(spliceway_true_count), revcomp(rec.seq).c_str());
  std::printf("%s\n", textio::version_line("sam_field").c_str());
  return 0;
}
