// Steps 5 to 7: the sequence, annotation and profile files of the fusion genes.
#include <cstdio>
#include <cstdint>
#include <string_view>

#include "FusionGene.h"
#include "io/OutFile.h"
#include "sharedlib.h"

namespace {

constexpr size_t kFastaLine = 50;

[[noreturn]] void strand_failure() {
  std::fflush(stdout);
  std::fputs("strand?\n", stderr);
  throw textio::RunAbort{1};
}

// A chromosome name is joined into a path only when it cannot leave the
// chromosome directory or be cut short by the C library: not empty, no '/',
// no NUL byte.
bool joinable_chrom_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Reads chromosome `chrom` into the cache unless it is there already. A name
// that cannot be joined into a path behaves like a file that cannot be
// opened: the same standard output as readchrom, an empty sequence.
void load_chrom(std::map<std::string, std::string>& cache, const std::string& chromdir, const std::string& chrom) {
  if (cache.count(chrom)) return;
  std::string& seq = cache[chrom];
  const std::string path = chromdir + "/" + chrom + ".fa";
  if (joinable_chrom_name(chrom)) {
    readchrom(path.c_str(), seq);
    return;
  }
  std::fputs(" read chrom: ", stdout);
  std::fwrite(path.data(), 1, path.size(), stdout);
  std::fputs("\nUnable to open filechrom size:0\n", stdout);
  std::fflush(stdout);
}

// Two's-complement reading of a wrapped position, for messages.
long long as_signed(uint64_t v) {
  return v <= static_cast<uint64_t>(INT64_MAX) ? static_cast<long long>(v) : -static_cast<long long>(~v) - 1;
}

// Appends the window of one part to `seq`. `label` is "doner" or
// "acceptor" as the boundary message spells it. False (after a message on
// standard error) when the part does not fit its chromosome.
bool append_part(const char* label, const char* role, const std::string& fusion_gene_name, const Gene& gene,
                 uint64_t left_extend, uint64_t right_extend, char strand, const std::string& chrom_seq,
                 std::string& seq) {
  const uint64_t first = gene.start - left_extend;
  const uint64_t limit = gene.end + right_extend + 1;
  const uint64_t length = limit - first;
  if (limit > chrom_seq.size()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s anchor exceed chromosome boundary:%llu\tVS\t%llu\n", label,
                 static_cast<unsigned long long>(limit), static_cast<unsigned long long>(chrom_seq.size()));
    return false;
  }
  // A '-' window lies two positions lower than a '+' one.
  const bool minus = strand == '-';
  const uint64_t begin = minus ? first - 2 : first;
  if ((minus && first < 2) || first > limit) {
    const long long b = as_signed(begin), e = as_signed(begin + length - 1);
    if (b < 0)
      textio::message("fusion gene %s: %s window %lld to %lld begins before position 0 of %s; fusion gene skipped",
                      fusion_gene_name.c_str(), role, b, e, gene.chrom.c_str());
    else
      textio::message("fusion gene %s: %s window %lld to %lld on %s ends before it begins; fusion gene skipped",
                      fusion_gene_name.c_str(), role, b, e, gene.chrom.c_str());
    return false;
  }
  if (minus)
    seq += revcomp(chrom_seq.substr(begin, length));
  else
    seq.append(chrom_seq, begin, length);
  return true;
}

void write_fasta(textio::OutFile& out, const std::string& name, std::string_view seq) {
  out.put('>');
  out.line(name);
  for (size_t i = 0; i < seq.size(); i += kFastaLine) out.line(seq.substr(i, kFastaLine));
}

void write_annotation_line(textio::OutFile& out, const std::string& name, const Exon& e, uint64_t start,
                           uint64_t end, char strand) {
  out.write(name);
  out.put('\t');
  out.write(e.source_feature);
  out.put('\t');
  out.write_u64(start);
  out.put('\t');
  out.write_u64(end);
  out.put('\t');
  out.write(e.score);
  out.put('\t');
  out.put(strand);
  out.put('\t');
  out.write(e.frame_attributes);
  out.put('\n');
}

// Writes the exons of one part's gene placed on the fusion gene.
void write_part_exons(textio::OutFile& out, const std::string& name, const Gene& gene, char strand,
                      uint64_t fusion_start, uint64_t genome_start, uint64_t genome_end) {
  for (const Transcript& t : gene.transcripts) {
    for (const Exon& e : t.exons) {
      const uint64_t s = map_to_fusion_gene(strand, fusion_start, genome_start, genome_end, e.start);
      const uint64_t en = map_to_fusion_gene(strand, fusion_start, genome_start, genome_end, e.end);
      if (strand == '+')
        write_annotation_line(out, name, e, s, en, '+');
      else  // '-': the part is turned over, so are the exon's ends and strand
        write_annotation_line(out, name, e, en, s, e.strand == '-' ? '+' : '-');
    }
  }
}

}  // namespace

uint64_t map_to_fusion_gene(char strand, uint64_t fusion_start, uint64_t genome_start, uint64_t genome_end,
                            uint64_t pos) {
  if (strand == '+') return fusion_start + pos - genome_start;
  if (strand == '-') return fusion_start + genome_end - pos;
  strand_failure();
}

void fusiongene2chromseq(const std::map<std::string, FusionGene>& fusion_genes, std::string chromdir,
                         const char* out_path) {
  textio::OutFile out(out_path);

  // Index (in name order) of the last fusion gene that needs each
  // chromosome: the cache lets a chromosome go right after it.
  std::map<std::string, size_t> last_use;
  size_t index = 0;
  for (const auto& entry : fusion_genes) {
    last_use[entry.second.donor_gene->chrom] = index;
    last_use[entry.second.acceptor_gene->chrom] = index;
    ++index;
  }

  std::map<std::string, std::string> cache;
  std::string seq;
  index = 0;
  for (const auto& [name, fg] : fusion_genes) {
    const std::string& dchrom = fg.donor_gene->chrom;
    const std::string& achrom = fg.acceptor_gene->chrom;
    load_chrom(cache, chromdir, dchrom);
    load_chrom(cache, chromdir, achrom);

    seq.clear();
    if (append_part("doner", "donor", name, *fg.donor_gene, fg.donor_left_extend, fg.donor_right_extend,
                    fg.donor_strand, cache[dchrom], seq) &&
        append_part("acceptor", "acceptor", name, *fg.acceptor_gene, fg.acceptor_left_extend,
                    fg.acceptor_right_extend, fg.acceptor_strand, cache[achrom], seq))
      write_fasta(out, name, seq);

    if (last_use[dchrom] == index) cache.erase(dchrom);
    if (last_use[achrom] == index) cache.erase(achrom);
    ++index;
  }
  out.close();
}

void gene2fusiongene(const std::map<std::string, FusionGene>& fusion_genes, const char* out_path) {
  textio::OutFile out(out_path);
  for (const auto& [name, fg] : fusion_genes) {
    write_part_exons(out, name, *fg.donor_gene, fg.donor_strand, fg.donor_fusion_start, fg.donor_genome_start,
                     fg.donor_genome_end);
    write_part_exons(out, name, *fg.acceptor_gene, fg.acceptor_strand, fg.acceptor_fusion_start,
                     fg.acceptor_genome_start, fg.acceptor_genome_end);
  }
  out.close();
}

void fusiongene2profile(const std::map<std::string, FusionGene>& fusion_genes, const char* out_path) {
  textio::OutFile out(out_path);
  for (const auto& [name, fg] : fusion_genes) {
    out.line(name);
    for (const Fusion* f : fg.fusions) {
      const uint64_t donor_point = map_to_fusion_gene(fg.donor_strand, fg.donor_fusion_start,
                                                      fg.donor_genome_start, fg.donor_genome_end, f->donor_pos);
      const uint64_t acceptor_point =
          map_to_fusion_gene(fg.acceptor_strand, fg.acceptor_fusion_start, fg.acceptor_genome_start,
                             fg.acceptor_genome_end, f->acceptor_pos);
      out.line(f->line);
      out.write(name);
      out.put('\t');
      out.write_u64(donor_point);
      out.put('\t');
      out.write_u64(acceptor_point);
      out.line("\t++");
    }
    out.put('\n');
  }
  out.close();
}
