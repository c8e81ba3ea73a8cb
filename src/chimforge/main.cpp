// chimforge: builds fusion genes from fusion junctions and a gene annotation,
// writes their sequences, annotation and profile, and lifts genome alignments
// onto them.
//
// The driver owns every container of the run. Each step is announced on
// standard output just before it runs; a step that has to stop the run
// throws textio::RunAbort, caught once here.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Fusion.h"
#include "FusionGene.h"
#include "Gene.h"
#include "GeneGenomeLoc.h"
#include "GenomeFasta.h"
#include "io/InputSource.h"
#include "io/OutFile.h"
#include "io/ProgramInfo.h"
#include "io/Scanner.h"
#include "annotation_reader.h"
#include "evidence.h"
#include "gene_assembly.h"
#include "region_input.h"
#include "sam_convert.h"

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

// Runs the pipeline and returns the exit status, or ends the process itself
// once the last step is done. The containers are locals declared in the
// order of their creation.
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
  const uint64_t extend_length = static_cast<uint64_t>(extend);

  // The SAM step's threads and the size of the parts they take.
  SamStepOptions sam_options;
  sam_options.threads = sam_threads(std::getenv("CHIMFORGE_THREADS"));
  if (const char* bytes = std::getenv("CHIMFORGE_SAM_CHUNK_BYTES")) sam_options.chunk_bytes = sam_chunk_bytes(bytes);

  // A coordinate-sorted input is read by region when it is an indexed BAM
  // or CRAM, and refused otherwise: its mates could not be paired.
  const AlignmentOrder order = alignment_order(argv[kSamFile]);
  if (const std::string refused = unreadable_order(argv[kSamFile], order); !refused.empty()) {
    textio::message("%s", refused.c_str());
    return 1;
  }
  const bool by_region = order.binary && order.coordinate && order.indexed;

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
      exon2gene(std::move(exons), genes, extend_length, std::string(argv[kOutputGeneFile]), genes_by_chrom);

  std::map<std::string, FusionGene> fusion_genes;
  std::vector<std::pair<std::string, uint64_t>> seq_lengths;
  // Per fusion line: ok, or why it has no fusion gene.
  std::vector<CandidateStatus> candidate_status;
  textio::say("locate_corresponding_gene");
  // A caller's several-gene side keeps only the names the annotation holds.
  drop_unannotated_names(fusions, genes, argv[kFusionJunc]);
  locate_corresponding_gene(fusions, genes, fusion_genes, seq_lengths, genes_by_chrom, extend_length,
                            &candidate_status);

  textio::say("fusiongene2chromseq");
  PointBases point_bases;  // for the evidence count
  {
    // A fusion gene without a sequence gets nothing in the later steps.
    LeftOut left_out;
    const std::function<void(const FusionGene&, const std::string&)> keep =
        [&point_bases](const FusionGene& fg, const std::string& seq) { point_bases.keep(fg, seq); };
    fusiongene2chromseq(fusion_genes, std::string(argv[kChromDir]), argv[kOutputJuncSeqFile], &left_out, &keep);
    drop_fusion_genes_without_sequence(left_out, fusions, fusion_genes, seq_lengths, candidate_status);
  }

  textio::say("gene2fusiongene");
  gene2fusiongene(fusion_genes, argv[kOutputGeneFile]);

  textio::say("fusiongene2profile");
  fusiongene2profile(fusion_genes, argv[kProfileFile]);

  std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  textio::say("gene2genome_coordinate");
  gene2genome_coordinate(fusion_genes, coord_map);

  // The evidence of every candidate is counted during the SAM step.
  std::vector<const FusionGene*> fusion_gene_of(fusions.size(), nullptr);
  for (const auto& kv : fusion_genes)
    for (const Fusion* f : kv.second.fusions) fusion_gene_of[static_cast<size_t>(f - fusions.data())] = &kv.second;
  std::vector<std::string> status(fusions.size(), "ok");
  for (size_t i = 0; i < fusions.size() && i < candidate_status.size(); ++i) status[i] = candidate_status[i].text();
  EvidenceTable evidence(fusions, fusion_gene_of, status);
  // CHIMFORGE_POINT_WINDOW: only the records near a fusion point are
  // written, and read from an input read by region.
  PointWindow point_window;
  point_window.width = point_window_width(std::getenv("CHIMFORGE_POINT_WINDOW"));
  std::vector<std::pair<std::string, uint64_t>> genome_points;
  if (point_window.width) {
    for (const EvidenceRow& row : evidence.rows()) {
      if (!row.fusion_gene) continue;
      point_window.points[row.fusion_gene].first.push_back(row.donor_point);
      point_window.points[row.fusion_gene].second.push_back(row.acceptor_point);
      genome_points.emplace_back(row.fusion_gene->donor_gene->chrom, row.donor_breakpoint);
      genome_points.emplace_back(row.fusion_gene->acceptor_gene->chrom, row.acceptor_breakpoint);
    }
    sam_options.point_window = &point_window;
  }
  sam_options.evidence_path = evidence_table_path(argv[kProfileFile]);
  if (!sam_options.evidence_path.empty()) {
    evidence.find_shifts(point_bases);
    sam_options.evidence = &evidence;
  }

  // A CRAM input is decoded with the whole-genome FASTA when one is given.
  if (GenomeFasta::is_genome_file(argv[kChromDir])) textio::set_alignment_reference(argv[kChromDir]);
  // BAM and bgzip input is decompressed on as many threads as the step has.
  textio::set_decode_threads(sam_options.threads);
  textio::say("extract_and_convert_sam");
  RegionFiles region_files;
  if (by_region) {
    // Only the alignments the fusion genes need, grouped by read name in a
    // file beside the output, which the step then reads.
    if (!region_files.make(argv[kOutputSamFile])) return 1;
    RegionFetch fetched;
    if (!fetch_regions(argv[kSamFile], coord_map, region_files.grouped(), region_files.dir(),
                       sort_memory(std::getenv("CHIMFORGE_SORT_MEMORY")), sam_options.threads, fetched,
                       genome_points, point_window.width))
      return 1;
    sam_options.read_path = region_files.grouped();
    sam_options.fragments = fetched.fragments;
    sam_options.fragments_unknown = fetched.fragments == 0;
  }
  extract_and_convert_sam(coord_map, argv[kSamFile], argv[kOutputSamFile], max_gene_len, seq_lengths, sam_options);
  region_files.remove();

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
