// chimforge: builds fusion genes from fusion junctions and a gene annotation,
// writes their sequences, annotation and profile, and lifts genome alignments
// onto them.
#include <cstdio>

#include "io/OutFile.h"

int main(int argc, char** argv) {
  textio::set_program_name("chimforge");
  (void)argv;
  if (argc < 3) {
    textio::say("fusionjunc extend_length sam_file output_sam_file gene_file output_gene_file chromdir outout_junc_seq_file");
    textio::terminate_run(0);
  }
  textio::terminate_run(0);
}
