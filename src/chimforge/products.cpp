// Steps 5 to 7: the sequence, annotation and profile files of the fusion genes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "products.h"
#include "GenomeFasta.h"
#include "chrom_input.h"
#include "fai_writer.h"
#include "fusion_position.h"
#include "io/OutFile.h"
#include "sharedlib.h"

namespace {

constexpr size_t kFastaLine = 50;

// A chromosome name is joined into a path only when it cannot leave the
// chromosome directory or be cut short by the C library: not empty, no '/',
// no NUL byte.
bool joinable_chrom_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// True when `path` opens for reading and is not a directory.
bool opens(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return !dir;
}

// Reads chromosome `chrom` into `seq`; returns false when its file could not
// be opened (`path` then names it). A name that cannot be joined into a path
// behaves like a file that cannot be opened: the same standard output as
// readchrom, an empty sequence.
bool read_chrom_file(const std::string& chromdir, const std::string& chrom, std::string& seq, std::string& path) {
  path = chromdir + "/" + chrom + ".fa";
  if (joinable_chrom_name(chrom)) {
    const std::string file = chrom_file_path(path);
    readchrom(file.c_str(), seq);
    return !seq.empty() || opens(file);
  }
  trace_chrom_start(path);
  trace_chrom_size(false, 0);
  return false;
}

// Two's-complement reading of a wrapped position, for messages.
long long as_signed(uint64_t v) {
  return v <= static_cast<uint64_t>(INT64_MAX) ? static_cast<long long>(v) : -static_cast<long long>(~v) - 1;
}

// The window of one part: positions first .. limit - 1 of the chromosome
// sequence (counted from 0), taken two positions lower on '-'.
struct PartWindow {
  uint64_t first = 0;
  uint64_t limit = 0;
  bool minus = false;
};

PartWindow part_window(const Gene& gene, uint64_t left_extend, uint64_t right_extend, char strand) {
  PartWindow w;
  w.first = gene.start - left_extend;
  w.limit = gene.end + right_extend + 1;
  w.minus = strand == '-';
  return w;
}

enum class Fit { ok, past_end, before_start };

// How window `w` fits a chromosome of `size` bases; when it fits, the text
// to take is `length` bases from `begin`.
Fit fit(const PartWindow& w, uint64_t size, uint64_t& begin, uint64_t& length) {
  begin = w.minus ? w.first - 2 : w.first;
  length = w.limit - w.first;
  if (w.limit > size) return Fit::past_end;
  if ((w.minus && w.first < 2) || w.first > w.limit) return Fit::before_start;
  return Fit::ok;
}

// One chromosome of the step. It is read when a fusion gene first needs it.
// If the windows that its fusion genes take from it are shorter in all than
// the chromosome, only they are kept and the sequence is let go at once;
// otherwise the sequence is kept. Either goes after the last fusion gene
// that needs the chromosome.
struct CachedChrom {
  std::vector<PartWindow> uses;  // every window on it, in fusion gene name order
  size_t last_use = 0;           // index of the last fusion gene that needs it
  bool loaded = false;
  bool missing = false;          // its file (or its genome sequence) was not found
  std::string source;            // the path it was read from
  bool whole = false;            // `seq` is kept
  uint64_t size = 0;
  std::string seq;
  std::map<std::pair<uint64_t, uint64_t>, std::string> windows;  // (begin, length) -> text

  // A chromosome file is read into `scratch`, whose room is kept from one
  // chromosome to the next: the memory of the largest one is made once.
  void load(const std::string& chromdir, const GenomeFasta* genome, const std::string& name, std::string& scratch) {
    if (loaded) return;
    loaded = true;
    if (genome) {
      load_from_genome(*genome, name);
      return;
    }
    scratch.clear();
    missing = !read_chrom_file(chromdir, name, scratch, source);
    size = scratch.size();
    std::map<std::pair<uint64_t, uint64_t>, std::string> wanted;
    uint64_t need = 0;
    for (const PartWindow& w : uses) {
      uint64_t begin, length;
      if (fit(w, size, begin, length) == Fit::ok && wanted.emplace(std::make_pair(begin, length), "").second)
        need += length;
    }
    std::vector<PartWindow>().swap(uses);
    whole = need >= size;
    if (whole) {
      seq = std::move(scratch);
      return;
    }
    for (auto& kv : wanted) kv.second.assign(scratch, kv.first.first, kv.first.second);
    windows = std::move(wanted);
  }

  // Takes only the windows from a whole-genome FASTA; a chromosome that it
  // does not hold is empty, like a chromosome file that does not exist.
  void load_from_genome(const GenomeFasta& genome, const std::string& name) {
    const std::string seq_name = announce_genome_chrom(genome, name, size);
    source = genome.path() + ":" + name;
    missing = seq_name.empty();
    for (const PartWindow& w : uses) {
      uint64_t begin, length;
      if (fit(w, size, begin, length) != Fit::ok) continue;
      auto slot = windows.emplace(std::make_pair(begin, length), std::string());
      if (slot.second && !genome.fetch(seq_name, begin, length, slot.first->second)) throw textio::RunAbort{1};
    }
    std::vector<PartWindow>().swap(uses);
  }

  std::string_view text(uint64_t begin, uint64_t length) const {
    if (whole) return std::string_view(seq).substr(begin, length);
    return windows.at(std::make_pair(begin, length));
  }
};

// Appends the window of one part to `seq`. `label` is "doner" or
// "acceptor" as the boundary message spells it. False (after a message on
// standard error, with the reason in `why`) when the part does not fit its
// chromosome.
bool append_part(const char* label, const char* role, const std::string& fusion_gene_name,
                 const std::string& chrom_name, const PartWindow& w, const CachedChrom& chrom, std::string& seq,
                 CandidateStatus& why) {
  uint64_t begin, length;
  switch (fit(w, chrom.size, begin, length)) {
    case Fit::past_end:
      textio::print_errf("%s anchor exceed chromosome boundary:%llu\tVS\t%llu\n", label,
                         static_cast<unsigned long long>(w.limit), static_cast<unsigned long long>(chrom.size));
      if (chrom.missing) {
        why.fate = CandidateFate::chromosome_file_missing;
        why.detail = chrom.source;
      } else {
        why.fate = CandidateFate::window_past_chromosome_end;
        why.detail = chrom_name;
      }
      return false;
    case Fit::before_start: {
      why.fate = CandidateFate::window_before_chromosome_start;
      why.detail = chrom_name;
      const long long b = as_signed(begin), e = as_signed(begin + length - 1);
      if (b < 0)
        textio::message("fusion gene %s: %s window %lld to %lld begins before position 0 of %s; fusion gene skipped",
                        fusion_gene_name.c_str(), role, b, e, chrom_name.c_str());
      else
        textio::message("fusion gene %s: %s window %lld to %lld on %s ends before it begins; fusion gene skipped",
                        fusion_gene_name.c_str(), role, b, e, chrom_name.c_str());
      return false;
    }
    case Fit::ok:
      break;
  }
  const std::string_view text = chrom.text(begin, length);
  if (w.minus) {
    // The reverse complement, as revcomp() gives it, without a copy.
    seq.reserve(seq.size() + text.size());
    for (auto it = text.rbegin(); it != text.rend(); ++it) seq.push_back(static_cast<char>(complement(*it)));
  } else {
    seq.append(text.data(), text.size());
  }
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
  return fusion_position(pos, genome_start, genome_end, fusion_start, strand);
}

void fusiongene2chromseq(const std::map<std::string, FusionGene>& fusion_genes, std::string chromdir,
                         const char* out_path, LeftOut* left_out,
                         const std::function<void(const FusionGene&, const std::string&)>* on_written) {
  textio::OutFile out(out_path);
  FastaIndexWriter fai(kFastaLine);
  fai.begin(out);
  std::unique_ptr<GenomeFasta> genome;
  if (GenomeFasta::is_genome_file(chromdir)) {
    genome = std::make_unique<GenomeFasta>();
    if (!genome->open(chromdir)) throw textio::RunAbort{1};
  }

  // Every window each chromosome will give, and the last fusion gene (in
  // name order) that needs it.
  std::map<std::string, CachedChrom> cache;
  size_t index = 0;
  for (const auto& entry : fusion_genes) {
    const FusionGene& fg = entry.second;
    CachedChrom& d = cache[fg.donor_gene->chrom];
    d.uses.push_back(part_window(*fg.donor_gene, fg.donor_left_extend, fg.donor_right_extend, fg.donor_strand));
    d.last_use = index;
    CachedChrom& a = cache[fg.acceptor_gene->chrom];
    a.uses.push_back(
        part_window(*fg.acceptor_gene, fg.acceptor_left_extend, fg.acceptor_right_extend, fg.acceptor_strand));
    a.last_use = index;
    ++index;
  }

  std::string seq;
  std::string scratch;  // the chromosome file last read
  index = 0;
  for (const auto& [name, fg] : fusion_genes) {
    const std::string& dname = fg.donor_gene->chrom;
    const std::string& aname = fg.acceptor_gene->chrom;
    CachedChrom& dchrom = cache.at(dname);
    CachedChrom& achrom = cache.at(aname);
    dchrom.load(chromdir, genome.get(), dname, scratch);
    achrom.load(chromdir, genome.get(), aname, scratch);

    seq.clear();
    CandidateStatus why;
    if (append_part("doner", "donor", name, dname,
                    part_window(*fg.donor_gene, fg.donor_left_extend, fg.donor_right_extend, fg.donor_strand),
                    dchrom, seq, why) &&
        append_part("acceptor", "acceptor", name, aname,
                    part_window(*fg.acceptor_gene, fg.acceptor_left_extend, fg.acceptor_right_extend,
                                fg.acceptor_strand),
                    achrom, seq, why)) {
      write_fasta(out, name, seq);
      fai.add(name, seq.size());
      if (on_written) (*on_written)(fg, seq);
    } else if (left_out) {
      why.fusion_gene = name;
      left_out->fusion_genes.emplace(name, std::move(why));
    }
    if (left_out) {
      if (dchrom.missing) left_out->missing_files.insert(dchrom.source);
      if (achrom.missing) left_out->missing_files.insert(achrom.source);
    }

    const bool drop_d = dchrom.last_use == index, drop_a = achrom.last_use == index;
    if (drop_d) cache.erase(dname);
    if (drop_a && aname != dname) cache.erase(aname);
    ++index;
  }
  fai.finish(out);
}

void drop_fusion_genes_without_sequence(const LeftOut& left_out, const std::vector<Fusion>& fusions,
                                        std::map<std::string, FusionGene>& fusion_genes,
                                        std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                                        std::vector<CandidateStatus>& status) {
  if (left_out.fusion_genes.empty()) return;
  const bool had_fusion_genes = !fusion_genes.empty();
  for (const auto& [name, why] : left_out.fusion_genes) {
    auto it = fusion_genes.find(name);
    if (it == fusion_genes.end()) continue;
    for (const Fusion* f : it->second.fusions) {
      const size_t i = static_cast<size_t>(f - fusions.data());
      if (i < status.size()) status[i] = why;
    }
    fusion_genes.erase(it);
  }
  seq_lengths.erase(std::remove_if(seq_lengths.begin(), seq_lengths.end(),
                                   [&](const auto& entry) { return fusion_genes.count(entry.first) == 0; }),
                    seq_lengths.end());

  if (had_fusion_genes && fusion_genes.empty() && !left_out.missing_files.empty()) {
    std::string list;
    for (const std::string& path : left_out.missing_files) list += (list.empty() ? "" : ", ") + path;
    textio::message("no fusion gene could be written; chromosome files not found: %s", list.c_str());
    throw textio::RunAbort{1};
  }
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
