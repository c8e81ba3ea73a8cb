// Throughput of the SAM record: parsing, writing, and reading read pairs from
// a file, over a deterministic mix of lines shaped like RNA-seq alignments
// (150-base reads, spliced, clipped, with deletions and insertions, NM/MD
// fields, two-ended fusion lines). Reports lines per second (items_per_second).
//
//   cmake -S . -B build-bench -DCHIMFORGE_BENCH=ON && cmake --build build-bench -j8 --target bm_samrec
//   build-bench/bench/bm_samrec
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ReadNextTagAlignHandler.h"
#include "SamRec.h"

namespace {

// The fixed CIGAR strings in make_lines are written out for 150 read bases, so changing this value
// means changing them too.
constexpr int kReadLen = 150;

std::string random_bases(std::mt19937_64& rng, int n) {
  static const char kBases[] = "ACGT";
  std::string s(static_cast<size_t>(n), 'A');
  for (char& c : s) c = kBases[rng() % 4];
  return s;
}

std::string random_quals(std::mt19937_64& rng, int n) {
  std::string s(static_cast<size_t>(n), 'I');
  // '#' plus 0 to 39 gives the characters '#' to 'J', which are Phred scores 2 to 41 at offset 33.
  for (char& c : s) c = static_cast<char>('#' + rng() % 40);
  return s;
}

// An MD value for `matched` aligned bases with `mismatches` substitutions.
std::string md_value(std::mt19937_64& rng, int matched, int mismatches) {
  std::string md;
  int left = matched;
  for (int k = 0; k < mismatches && left > 1; ++k) {
    // The bound shares the remaining bases among the runs still to come. With 150 bases and 3
    // mismatches the first run is at most 150 / 4 = 37, which leaves at least 112 for the rest.
    int run = static_cast<int>(rng() % static_cast<uint64_t>(left / (mismatches - k + 1) + 1));
    md += std::to_string(run);
    md += "ACGT"[rng() % 4];
    // A substitution uses up one aligned base besides its run, so runs plus letters add up to
    // `matched`.
    left -= run + 1;
  }
  // An MD value ends with a number, so the last run is written even when it is 0.
  md += std::to_string(left);
  return md;
}

// Lines in read-pair order: mate 1 then mate 2 of each pair.
std::vector<std::string> make_lines(size_t pairs) {
  // The fixed seed makes runs comparable. Adding or removing a draw anywhere below changes the
  // lines that follow it.
  std::mt19937_64 rng(20240611);
  std::vector<std::string> lines;
  lines.reserve(pairs * 2);
  const char* chroms[] = {"chr1", "chr2", "chr3", "chr7", "chr12", "chrX"};
  for (size_t p = 0; p < pairs; ++p) {
    // Both mates share the name up to the slash; only the mate number added after it differs.
    const std::string name = "HWI-ST1234:8:1101:" + std::to_string(10000 + rng() % 90000) + ":" +
                             std::to_string(10000 + rng() % 90000) + "/";
    const std::string chrom = chroms[rng() % 6];
    const uint64_t pos = 10000 + rng() % 100000000;
    for (int mate = 1; mate <= 2; ++mate) {
      const std::string seq = random_bases(rng, kReadLen), qual = random_quals(rng, kReadLen);
      const uint64_t at = pos + (mate == 2 ? 200 + rng() % 200 : 0);
      // Each value stands for 5% of the lines: 1 to 9 plain (45%), 10 to 12 clipped (15%), 13 to
      // 16 spliced once (20%), and 0, 17, 18 and 19 one special shape each.
      const int kind = static_cast<int>(rng() % 20);
      const int nm = static_cast<int>(rng() % 4);
      if (kind == 0) {  // two-ended fusion line
        // The first end takes 40 to 109 bases and the second the other 110 to 41, so the two
        // CIGARs together cover the read.
        const int a = 40 + static_cast<int>(rng() % 70);
        lines.push_back(name + std::to_string(mate) + "\t" + chrom + "\t+\t" + std::to_string(at) + "\t" +
                        std::to_string(a) + "M\t" + chroms[rng() % 6] + "\t-\t" +
                        std::to_string(10000 + rng() % 100000000) + "\t" + std::to_string(kReadLen - a) + "M\t" +
                        seq + "\t" + qual + "\tNM:i:" + std::to_string(nm));
        continue;
      }
      std::string cigar;
      int matched = kReadLen;
      if (kind <= 9) {
        cigar = "150M";
      } else if (kind <= 12) {
        const int clip = 1 + static_cast<int>(rng() % 20);
        cigar = (rng() % 2) ? std::to_string(clip) + "S" + std::to_string(kReadLen - clip) + "M"
                            : std::to_string(kReadLen - clip) + "M" + std::to_string(clip) + "S";
        // Clipped bases are not aligned, so MD must not count them.
        matched = kReadLen - clip;
      } else if (kind <= 16) {
        const int a = 10 + static_cast<int>(rng() % 130);
        cigar = std::to_string(a) + "M" + std::to_string(80 + rng() % 20000) + "N" + std::to_string(kReadLen - a) + "M";
      } else if (kind == 17) {
        // Read bases are 10 + 40 + 60 + 40 = 150; the N lengths use none. Without the clip, 140
        // are aligned.
        cigar = "10S40M350N60M1500N40M";
        matched = 140;
      } else if (kind == 18) {
        cigar = "60M2D90M";
      } else {
        cigar = "70M3I77M";
        // 70 + 77: inserted bases have no reference base and do not appear in MD.
        matched = 147;
      }
      // 99 and 83 carry the first-in-pair bit (64), 147 and 163 the second-in-pair bit (128), in
      // agreement with the /1 or /2 in the name.
      const int flag = mate == 1 ? (rng() % 2 ? 99 : 83) : (rng() % 2 ? 147 : 163);
      std::string line = name + std::to_string(mate) + "\t" + std::to_string(flag) + "\t" + chrom + "\t" +
                         std::to_string(at) + "\t" + std::to_string(rng() % 61) + "\t" + cigar + "\t=\t" +
                         std::to_string(mate == 1 ? at + 250 : pos) + "\t" + (mate == 1 ? "400" : "-400") + "\t" +
                         seq + "\t" + qual + "\tNM:i:" + std::to_string(nm);
      if (nm) line += "\tMD:Z:" + md_value(rng, matched, nm);
      line += "\tNH:i:1\tHI:i:1\tAS:i:" + std::to_string(280 + rng() % 20);
      // Kinds 13 to 17 are the ones with an N in their CIGAR.
      if (kind >= 13 && kind <= 17) line += "\tXS:A:+";
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

const std::vector<std::string>& lines() {
  // Built on the first call and then shared by the benchmarks. They call lines() before their
  // timed loops, so generation is not measured.
  static const std::vector<std::string> all = make_lines(50000);
  return all;
}

size_t total_bytes() {
  size_t n = 0;
  // The extra byte is the newline, which the stored lines lack.
  for (const std::string& l : lines()) n += l.size() + 1;
  return n;
}

// Parsing into one reused record, as the pair reader does.
void BM_ParseLineReused(benchmark::State& state) {
  const auto& all = lines();
  SamRec rec;
  for (auto _ : state) {
    for (const std::string& l : all) {
      rec.parse_line(l, 5);
      // Nothing else uses the parsed record, so without this the compiler could drop the work
      // being measured.
      benchmark::DoNotOptimize(rec.end);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ParseLineReused)->Unit(benchmark::kMillisecond);

// The parsing constructor: a new record (and its allocations) per line.
void BM_ParseConstructor(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    for (const std::string& l : all) {
      // The record is also destroyed on each pass, so the time covers freeing it as well as
      // building it.
      SamRec rec(l, 5);
      benchmark::DoNotOptimize(rec.end);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseConstructor)->Unit(benchmark::kMillisecond);

// Writing every record into one reused buffer.
void BM_WriteLine(benchmark::State& state) {
  std::vector<SamRec> recs;
  // Parsing is done before the timed loop, so only append_line is measured.
  for (const std::string& l : lines()) recs.emplace_back(l, 5);
  std::string out;
  for (auto _ : state) {
    for (const SamRec& r : recs) {
      // Clearing keeps the buffer's capacity, so later lines need not allocate again.
      out.clear();
      r.append_line(out, 1, 1);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * recs.size()));
}
BENCHMARK(BM_WriteLine)->Unit(benchmark::kMillisecond);

// The whole read path: a file read in blocks, lines grouped into pairs and
// parsed into the caller's reused record lists.
void BM_ReadPairsFromFile(benchmark::State& state) {
  // A writable array, because mkstemp replaces the X's in place; the reader and unlink then use
  // the resulting name.
  char path[] = "/tmp/bm_samrec.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  std::string data = "@HD\tVN:1.4\tSO:queryname\n";
  for (const std::string& l : lines()) data += l + "\n";
  // A short write counts as a failure too, since a truncated file would change the workload.
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    close(fd);
    unlink(path);
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  close(fd);
  uint64_t records = 0;
  for (auto _ : state) {
    // A new reader for each iteration starts again at the top of the file, so opening it is part
    // of the measured time.
    ReadNextTagAlignHandler<SamRec> reader(path);
    ReadNextTagAlignHandler<SamRec>::Aligns aligns;
    uint64_t first = 0;
    while (uint64_t n = reader.ReadNextTagAlignPE(aligns, first)) records += n;
  }
  // Removed only after the loop, because each iteration opens the file by name.
  unlink(path);
  // Counts what the reader returned, already summed over the iterations, so it is not multiplied
  // by them as the byte count is.
  state.SetItemsProcessed(static_cast<int64_t>(records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadPairsFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
