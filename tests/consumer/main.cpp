// Parses the SAM line given as its argument with the record library and
// prints the read name, the reference, the first and last aligned positions
// (the last one follows from the CIGAR), then the library's version line.
#include <cstdio>
#include <string>

#include <chimrec/SamRec.h>
#include "io/ProgramInfo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sam_field SAM_LINE\n", stderr);
    return 2;
  }
  const SamRec rec(argv[1], 100);
  std::printf("%s %s %llu %llu\n", rec.tag_name.c_str(), rec.chrom_name.c_str(),
              static_cast<unsigned long long>(rec.start), static_cast<unsigned long long>(rec.end));
  std::printf("%s\n", textio::version_line("sam_field").c_str());
  return 0;
}
