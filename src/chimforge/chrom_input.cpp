/*
 * Picks the path that a chromosome file is read from, falling back to a compressed copy, and
 * prints the trace lines for a sequence held in a whole-genome FASTA.
 */
#include "chrom_input.h"

#include <sys/stat.h>

#include "chrom_seq.h"

std::string chrom_file_path(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  const std::string gz = path + ".gz";
  // A directory named PATH.gz does not count.
  if (::stat(gz.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return gz;
  return path;
}

std::string announce_genome_chrom(const GenomeFasta& genome, const std::string& chrom, uint64_t& size) {
  const std::string name = genome.sequence_name(chrom);
  const std::string& shown = name.empty() ? chrom : name;
  trace_chrom_start(genome.path() + ":" + shown);
  size = name.empty() ? 0 : genome.length(name);
  trace_chrom_size(!name.empty(), size);
  return name;
}
