#include "pipeline.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "annotation_reader.h"
#include "gene_assembly.h"
#include "GeneGenomeLoc.h"
#include "GenomeFasta.h"
#include "coord_map.h"
#include "evidence.h"
#include "fusion_reader.h"
#include "io/InputSource.h"
#include "io/OutFile.h"
#include "products.h"
#include "region_input.h"

namespace {

// The fusion gene of every candidate, indexed like `fusions`; null for a
// candidate that has none.
std::vector<const FusionGene*> fusion_gene_of(const std::vector<Fusion>& fusions,
                                              const std::map<std::string, FusionGene>& fusion_genes) {
  std::vector<const FusionGene*> of(fusions.size(), nullptr);
  for (const auto& kv : fusion_genes)
    for (const Fusion* f : kv.second.fusions) of[static_cast<size_t>(f - fusions.data())] = &kv.second;
  return of;
}

// The status text of every candidate, indexed like `fusions`.
std::vector<std::string> status_texts(const std::vector<Fusion>& fusions,
                                      const std::vector<CandidateStatus>& candidate_status) {
  std::vector<std::string> status(fusions.size(), "ok");
  for (size_t i = 0; i < fusions.size() && i < candidate_status.size(); ++i) status[i] = candidate_status[i].text();
  return status;
}

// The fusion points of every candidate with a fusion gene, for the point
// window: by fusion gene in `window`, and as genome breakpoints (chromosome,
// position) in `genome_points` for the region reading.
void collect_points(const EvidenceTable& evidence, PointWindow& window,
                    std::vector<std::pair<std::string, uint64_t>>& genome_points) {
  for (const EvidenceRow& row : evidence.rows()) {
    if (!row.fusion_gene) continue;
    window.points[row.fusion_gene].first.push_back(row.donor_point);
    window.points[row.fusion_gene].second.push_back(row.acceptor_point);
    genome_points.emplace_back(row.fusion_gene->donor_gene->chrom, row.donor_breakpoint);
    genome_points.emplace_back(row.fusion_gene->acceptor_gene->chrom, row.acceptor_breakpoint);
  }
}

// Reads the alignments the fusion genes need from an indexed
// coordinate-sorted input, grouped by read name in a file of
// `region_files` beside the output, and has the SAM step read that file.
// False after a message when the folder cannot be made or the input read.
bool read_by_region(const RunArgs& args, const SegmentMap& coord_map, Settings& settings,
                    const std::vector<std::pair<std::string, uint64_t>>& genome_points, uint64_t point_width,
                    RegionFiles& region_files, SamStepOptions& options) {
  if (!region_files.make(args.output_sam_file)) return false;
  const uint64_t memory = settings.sort_memory();
  RegionFetch fetched;
  if (!fetch_regions(args.sam_file, coord_map, region_files.grouped(), region_files.dir(), memory, options.threads,
                     fetched, genome_points, point_width))
    return false;
  options.read_path = region_files.grouped();
  options.fragments = fetched.fragments;
  options.fragments_unknown = fetched.fragments == 0;
  return true;
}

}  // namespace

// The containers are locals declared in the order of their creation.
int run_pipeline(const RunArgs& args, Settings& settings, const RunEnd& end) {
  // The SAM step's threads and the size of the parts they take.
  SamStepOptions sam_options;
  sam_options.threads = settings.threads();
  if (const size_t bytes = settings.sam_chunk_bytes()) sam_options.chunk_bytes = bytes;

  // A coordinate-sorted input is read by region when it is an indexed BAM
  // or CRAM, and refused otherwise: its mates could not be paired.
  const AlignmentOrder order = alignment_order(args.sam_file);
  if (const std::string refused = unreadable_order(args.sam_file, order); !refused.empty()) {
    textio::message("%s", refused.c_str());
    return 1;
  }
  const bool by_region = order.binary && order.coordinate && order.indexed;

  std::vector<Fusion> fusions;
  textio::say("read_fusion");
  read_fusion(args.fusionjunc, fusions);

  std::vector<Exon> exons;
  textio::say("read_annotation");
  read_annotation(args.gene_file, exons, std::string(args.output_gene_file));
  textio::say("exons:" + std::to_string(exons.size()));

  std::map<std::string, Gene> genes;
  textio::say("exon2gene");
  std::map<std::string, std::vector<Gene*>> genes_by_chrom;
  const uint64_t max_gene_len =
      exon2gene(std::move(exons), genes, args.extend_length, std::string(args.output_gene_file), genes_by_chrom);

  std::map<std::string, FusionGene> fusion_genes;
  std::vector<std::pair<std::string, uint64_t>> seq_lengths;
  // Per fusion line: ok, or why it has no fusion gene.
  std::vector<CandidateStatus> candidate_status;
  textio::say("locate_corresponding_gene");
  // A caller's several-gene side keeps only the names the annotation holds.
  drop_unannotated_names(fusions, genes, args.fusionjunc);
  locate_corresponding_gene(fusions, genes, fusion_genes, seq_lengths, genes_by_chrom, args.extend_length,
                            &candidate_status);

  textio::say("fusiongene2chromseq");
  PointBases point_bases;  // for the evidence count
  {
    // A fusion gene without a sequence gets nothing in the later steps.
    LeftOut left_out;
    const std::function<void(const FusionGene&, const std::string&)> keep =
        [&point_bases](const FusionGene& fg, const std::string& seq) { point_bases.keep(fg, seq); };
    fusiongene2chromseq(fusion_genes, std::string(args.chromdir), args.output_junc_seq_file, &left_out, &keep);
    drop_fusion_genes_without_sequence(left_out, fusions, fusion_genes, seq_lengths, candidate_status);
  }

  textio::say("gene2fusiongene");
  gene2fusiongene(fusion_genes, args.output_gene_file);

  textio::say("fusiongene2profile");
  fusiongene2profile(fusion_genes, args.profile_file);

  SegmentMap coord_map;
  textio::say("gene2genome_coordinate");
  gene2genome_coordinate(fusion_genes, coord_map);

  // The evidence of every candidate is counted during the SAM step.
  EvidenceTable evidence(fusions, fusion_gene_of(fusions, fusion_genes), status_texts(fusions, candidate_status));
  // CHIMFORGE_POINT_WINDOW: only the records near a fusion point are
  // written, and read from an input read by region.
  PointWindow point_window;
  point_window.width = settings.point_window();
  std::vector<std::pair<std::string, uint64_t>> genome_points;
  if (point_window.width) {
    collect_points(evidence, point_window, genome_points);
    sam_options.point_window = &point_window;
  }
  sam_options.evidence_path = evidence_table_path(args.profile_file);
  if (!sam_options.evidence_path.empty()) {
    evidence.find_shifts(point_bases);
    sam_options.evidence = &evidence;
  }

  // A CRAM input is decoded with the whole-genome FASTA when one is given.
  if (GenomeFasta::is_genome_file(args.chromdir)) textio::set_alignment_reference(args.chromdir);
  // BAM and bgzip input is decompressed on as many threads as the step has.
  textio::set_decode_threads(sam_options.threads);
  textio::say("extract_and_convert_sam");
  RegionFiles region_files;
  if (by_region &&
      !read_by_region(args, coord_map, settings, genome_points, point_window.width, region_files, sam_options))
    return 1;
  if (end.sam_step)
    end.sam_step(SamStepCall{coord_map, args.sam_file, args.output_sam_file, max_gene_len, seq_lengths, sam_options,
                             fusions, fusion_genes, candidate_status});
  else
    extract_and_convert_sam(coord_map, args.sam_file, args.output_sam_file, max_gene_len, seq_lengths,
                            sam_options);
  region_files.remove();

  if (end.exit_when_done) textio::terminate_run(0);
  return 0;
}
