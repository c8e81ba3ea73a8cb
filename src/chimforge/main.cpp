// chimforge: builds fusion genes from fusion junctions and a gene annotation,
// writes their sequences, annotation and profile, and lifts genome alignments
// onto them.
//
// The driver owns every container of the run. Each step is announced on
// standard output just before it runs; a step that has to stop the run
// throws textio::RunAbort, caught once here.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Exon.h"
#include "Fusion.h"
#include "FusionGene.h"
#include "Gene.h"
#include "GeneGenomeLoc.h"
#include "GenomeFasta.h"
#include "io/InputSource.h"
#include "io/OutFile.h"
#include "io/Scanner.h"
#include "sam_convert.h"

namespace {

const char kUsage[] =
    "fusionjunc extend_length sam_file output_sam_file gene_file output_gene_file chromdir outout_junc_seq_file";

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

// Runs the pipeline and returns the exit status, or ends the process itself
// once the last step is done. The containers are locals declared in the
// order of their creation.
int run(int argc, char** argv) {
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
  const uint64_t extend_length = static_cast<uint64_t>(extend);

  // The SAM step's threads and the size of the parts they take.
  SamStepOptions sam_options;
  sam_options.threads = sam_threads(std::getenv("CHIMFORGE_THREADS"));
  if (const char* bytes = std::getenv("CHIMFORGE_SAM_CHUNK_BYTES")) sam_options.chunk_bytes = sam_chunk_bytes(bytes);

  std::vector<Fusion> fusions;
  textio::say("read_fusion");
  read_fusion(argv[kFusionJunc], fusions);

  std::vector<Exon> exons;
  textio::say("read_annotation");
  read_annotation(argv[kGeneFile], exons, std::string(argv[kOutputGeneFile]));
  textio::say("exons:" + std::to_string(exons.size()));

  std::map<std::string, Gene> genes;
  textio::say("exon2gene");
  std::map<std::string, std::vector<Gene*>> genes_by_chrom;
  const uint64_t max_gene_len =
      exon2gene(exons, genes, extend_length, std::string(argv[kOutputGeneFile]), genes_by_chrom);

  std::map<std::string, FusionGene> fusion_genes;
  std::vector<std::pair<std::string, uint64_t>> seq_lengths;
  textio::say("locate_corresponding_gene");
  locate_corresponding_gene(fusions, genes, fusion_genes, seq_lengths, genes_by_chrom, extend_length);

  textio::say("fusiongene2chromseq");
  fusiongene2chromseq(fusion_genes, std::string(argv[kChromDir]), argv[kOutputJuncSeqFile]);

  textio::say("gene2fusiongene");
  gene2fusiongene(fusion_genes, argv[kOutputGeneFile]);

  textio::say("fusiongene2profile");
  fusiongene2profile(fusion_genes, argv[kProfileFile]);

  std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  textio::say("gene2genome_coordinate");
  gene2genome_coordinate(fusion_genes, coord_map);

  // A CRAM input is decoded with the whole-genome FASTA when one is given.
  if (GenomeFasta::is_genome_file(argv[kChromDir])) textio::set_alignment_reference(argv[kChromDir]);
  // BAM and bgzip input is decompressed on as many threads as the step has.
  textio::set_decode_threads(sam_options.threads);
  textio::say("extract_and_convert_sam");
  extract_and_convert_sam(coord_map, argv[kSamFile], argv[kOutputSamFile], max_gene_len, seq_lengths, sam_options);

  // Done. The containers are left to the operating system: on a whole
  // annotation they hold millions of records, and freeing them one by one
  // takes about a second, with no effect to wait for.
  textio::terminate_run(0);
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
