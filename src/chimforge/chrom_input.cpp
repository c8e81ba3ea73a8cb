#include "chrom_input.h"

#include <cstdio>
#include <sys/stat.h>

std::string chrom_file_path(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  const std::string gz = path + ".gz";
  if (::stat(gz.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return gz;
  return path;
}

std::string announce_genome_chrom(const GenomeFasta& genome, const std::string& chrom, uint64_t& size) {
  const std::string name = genome.sequence_name(chrom);
  const std::string& shown = name.empty() ? chrom : name;
  std::fputs(" read chrom: ", stdout);
  std::fwrite(genome.path().data(), 1, genome.path().size(), stdout);
  std::fputc(':', stdout);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
  if (name.empty()) std::fputs("Unable to open file", stdout);
  size = name.empty() ? 0 : genome.length(name);
  std::printf("chrom size:%llu\n", static_cast<unsigned long long>(size));
  std::fflush(stdout);
  return name;
}
