// Bundle: turns one chimforge run into a folder that IGV opens directly.
//
// OUTDIR receives fusions.bam and fusions.bam.bai (the lifted records,
// tidied and coordinate-sorted), fusions.fa and fusions.fa.fai (the fusion
// gene sequences under the BAM's reference names), fusions.gtf,
// fusion_points.bed, igv_session.xml and report.html. Each file but the
// FASTA index is written under a temporary name and renamed once complete,
// so that a run stopped half-way leaves no truncated file under the final
// names.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace chimview {

struct BundleOptions {
  std::string fusion_fasta, fusion_gtf, profile, lifted_sam, outdir;
  std::string sample;            // SM of the read group; the OUTDIR's name when empty
  size_t sort_memory = size_t{768} << 20;  // bound of the process's sort buffers and sequences
  std::string command_line;      // CL of the @PG line
  int threads = 1;               // helper threads that decode the input and compress the BAM
  std::string igv_js;            // the igv.js build inlined into report.html; none when empty
};

// The bundle name of each FASTA sequence: the SAM reference name that names
// it ("NAME" itself, or "chrNAME"), or, when no reference does, "chr" and
// the name when the SAM names its references so, else the name.
std::map<std::string, std::string> bundle_names(const std::vector<std::string>& fasta_names,
                                                const std::vector<std::string>& sam_names);

// The last component of a folder path ("out" for "a/out/"), or of its
// absolute form when that is "." or "..".
std::string folder_name(const std::string& path);

// Writes the bundle. Throws textio::RunAbort{1} after a message on bad input
// or a failed write.
void make_bundle(const BundleOptions& opt);

}  // namespace chimview
