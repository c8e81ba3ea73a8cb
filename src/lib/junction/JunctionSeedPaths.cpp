// JunctionSeed's splice-way and exon-path analysis of a fusion junction:
// the splice ways of its supporting reads, the exons they cover, the exon
// graph of each side and its exon paths.
#include "JunctionSeed.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "JunctionGlobals.h"
#include "io/diag.h"

namespace {

using ull = unsigned long long;

// Position + signed length, wrapping as unsigned 64-bit arithmetic does.
uint64_t add_len(uint64_t pos, int32_t len) {
  // The length is sign-extended before it becomes unsigned, so a negative one subtracts: position
  // 100 with length -3 gives 97.
  return pos + static_cast<uint64_t>(static_cast<int64_t>(len));
}

SpliceWayTrue first_end(const SamRec& r) {
  return SpliceWayTrue(&r.chrom_name, r.start, &r.jump_code);
}

SpliceWayTrue second_end(const SamRec& r) {
  return SpliceWayTrue(&r.chrom_name2, r.start2, &r.jump_code2);
}

// Appends a mate joint and then `blocks` to `way`.
void join_mate(SpliceWayTrue& way, const std::vector<std::pair<uint64_t, int32_t>>& blocks) {
  // The zero length is what marks the joint: construct_graph tests for it and spliceways2exons
  // skips it, so position 0 is never taken as a covered base. The chromosome and start of `way`
  // stay those of the end it was built from.
  way.jump_code.emplace_back(0, 0);
  way.jump_code.insert(way.jump_code.end(), blocks.begin(), blocks.end());
}

// Prints the record as one line on standard output (a trace of the analysis).
void print_record_line(const SamRec& r) {
  std::string text = r.tostring(0, 0);
  text += '\n';
  textio::print_out(text);
}

}  // namespace

// ---- Exons, graph and paths -------------------------------------------------

bool JunctionSeed::FindRegion(const std::pair<uint64_t, uint64_t>& pos, const ExonList& exons,
                              uint64_t& index) {
  // Exons are disjoint and ordered, so the search can begin one exon before the lower bound. With
  // exons 100-149 and 300-349, p = 152 steps back to the first exon and matches, being 3 past its
  // end; p = 153 fails there, and the loop stops at the second because 300 is beyond p.
  const uint64_t p = pos.first;
  auto it = std::lower_bound(exons.begin(), exons.end(), pos, compare_pair_region);
  if (it != exons.begin()) --it;
  for (; it != exons.end() && it->first <= p; ++it) {
    // p <= end + 3, without wrapping past 2^64.
    if (p <= it->second || p - it->second <= 3) {
      index = static_cast<uint64_t>(it - exons.begin());
      return true;
    }
  }
  return false;
}

// Works in bit offsets until the last loop, which adds `base` to the new exons only. Exons already
// present hold genome positions, so comparing a new run with them would mix two coordinate
// systems; `first_new` prevents that.
uint64_t JunctionSeed::hits2exons(ExonList& exons, const std::vector<bool>& covered,
                                  uint64_t base) {
  const size_t first_new = exons.size();
  auto close_run = [&](uint64_t a, uint64_t b) {
    // Runs arrive in ascending order, so `a` lies past the previous end and the unsigned
    // difference cannot wrap.
    if (exons.size() == first_new || a - exons.back().second > boundary) {
      exons.emplace_back(a, b);
    } else {
      exons.back().second = b;
    }
  };
  bool in_run = false;
  uint64_t run_start = 0;
  const uint64_t n = covered.size();
  for (uint64_t i = 0; i < n; ++i) {
    if (covered[i]) {
      if (!in_run) {
        in_run = true;
        run_start = i;
      }
    } else if (in_run) {
      // Only a clear bit closes a run, which is why the caller pads its bit list at the end. With
      // bits 0 to 49 set, the run closes at i = 50 as (0, 49), both ends inclusive.
      in_run = false;
      close_run(run_start, i - 1);
    }
  }
  for (size_t k = first_new; k < exons.size(); ++k) {
    exons[k].first += base;
    exons[k].second += base;
  }
  return exons.size();
}

// Appends to `exons` and never empties it, so the list must be empty on entry, as
// reset_splice_ways leaves it; a second call would enter the same exons again.
uint64_t JunctionSeed::spliceways2exons(char side_strand,
                                        const std::vector<SpliceWayTrue>& splice_ways,
                                        ExonList& exons) const {
  if (!m_is_fusion) return 0;
  if (side_strand != '+' && side_strand != '-') return 0;
  // Every block of positive length is covered, also one lying before the
  // lowest splice-way start (a block of the other mate). Blocks are taken
  // in groups that no exon can join (the gap to the next group is larger
  // than `boundary`); each group gets a bit list of its own span plus 10
  // clear bits, so that its last run is closed. This gives the exons that one
  // list over the whole side would, with memory for the covered spans only.
  std::vector<std::pair<uint64_t, uint64_t>> blocks;  // [pos, stop)
  for (const SpliceWayTrue& way : splice_ways) {
    for (const auto& [pos, len] : way.jump_code) {
      // Drops insertions (negative length) as well as joints and open blocks (zero length), none
      // of which covers reference bases.
      if (len <= 0) continue;
      const uint64_t stop = add_len(pos, len);
      if (stop < pos) continue;  // would pass the largest position
      blocks.emplace_back(pos, stop);
    }
  }
  if (blocks.empty()) return 0;
  // Ordering by start makes the first block of a group its lowest position and lets one forward
  // pass find all groups. It also makes the groups ascend, so the exons come out ordered by start,
  // as the binary search in FindRegion requires.
  std::sort(blocks.begin(), blocks.end());
  size_t first = 0;
  while (first < blocks.size()) {
    const uint64_t low = blocks[first].first;
    uint64_t high = blocks[first].second;
    size_t last = first + 1;
    // A run starting at `pos` joins the exon ending at high - 1 when
    // pos - (high - 1) <= boundary.
    while (last < blocks.size() &&
           (blocks[last].first < high || blocks[last].first - (high - 1) <= boundary)) {
      // The maximum is needed because a long block can contain a later, shorter one: after
      // 100-200, a block 120-150 must not pull the group's end back.
      high = std::max(high, blocks[last].second);
      ++last;
    }
    if (high - low > std::numeric_limits<uint64_t>::max() - 10) break;  // no such genome
    std::vector<bool> covered(high - low + 10, false);
    for (size_t k = first; k < last; ++k) {
      // Stops are exclusive, so a block at 100 of length 50 in a group with low = 100 sets bits 0
      // to 49, and hits2exons turns them into exon 100-149.
      std::fill(covered.begin() + static_cast<std::ptrdiff_t>(blocks[k].first - low),
                covered.begin() + static_cast<std::ptrdiff_t>(blocks[k].second - low), true);
    }
    hits2exons(exons, covered, low);
    first = last;
  }
  return exons.size();
}

uint64_t JunctionSeed::spliceways2exons_doner() {
  return spliceways2exons(doner_strand, m_splice_ways_doner, m_exons_doner);
}

uint64_t JunctionSeed::spliceways2exons_acceptor() {
  return spliceways2exons(acceptor_strand, m_splice_ways_acceptor, m_exons_acceptor);
}

// Walks each splice way block by block and links the exon holding the last base of one block to
// the exon holding the first base of the next. Both sides of a fusion use it; `strand` only
// selects the direction in which links are stored.
int JunctionSeed::construct_graph(const ExonList& exons,
                                  const std::vector<SpliceWayTrue>& splice_ways, ExonGraph& graph,
                                  char strand) {
  auto link = [&](uint64_t from, uint64_t to, int kind) {
    uint64_t s = 0;
    uint64_t t = 0;
    if (!FindRegion({from, 0}, exons, s)) {
      textio::print_outf("start exon not found: %llu\n", static_cast<ull>(from));
    } else if (!FindRegion({to, 0}, exons, t)) {
      textio::print_outf("end exon not found: %llu\n", static_cast<ull>(to));
    } else if (s == t) {
      textio::print_outf("start exon and end exon equal: \n%llu\n%llu\n", static_cast<ull>(from),
                         static_cast<ull>(to));
    } else if (s > t) {
      textio::print_outf("start larger than end:%llu\t%llu\n", static_cast<ull>(from),
                         static_cast<ull>(to));
    } else {
      // A link between exons 0 and 2 is stored as graph[0][2] for '+', to be followed upwards, and
      // as graph[2][0] otherwise, to be followed downwards.
      const uint64_t row = strand == '+' ? s : t;
      const uint64_t col = strand == '+' ? t : s;
      // Direct evidence (1) replaces a mate link (2), but not the reverse, so the result does not
      // depend on the order of the splice ways.
      if (graph.get(row, col) != 1) graph.set(row, col, kind);
    }
  };
  for (const SpliceWayTrue& way : splice_ways) {
    const auto& blocks = way.jump_code;
    size_t j = 1;
    while (j < blocks.size()) {
      // Last base of the previous block: position 100 with length 50 gives 149.
      const uint64_t from = add_len(blocks[j - 1].first, blocks[j - 1].second) - 1;
      if (blocks[j].second != 0) {
        link(from, blocks[j].first, 1);
        j += 1;
      } else {
        if (j + 1 >= blocks.size()) break;  // a mate joint with nothing after it
        link(from, blocks[j + 1].first, 2);
        // Steps past the joint so that the block after it becomes the next `from`. Blocks A,
        // joint, B, C give A-B with kind 2, then B-C with kind 1.
        j += 2;
      }
    }
  }
  return 0;
}

// ---- Splice ways ------------------------------------------------------------

void JunctionSeed::add_doner_side_pair(const SamRec& mate, const SamRec& read) {
  // The strand decides which alignment comes first, since construct_graph accepts only links
  // leading from a lower exon to a higher one. The way also takes its chromosome and start from
  // whichever comes first.
  if (read.strand1 == '+') {
    m_splice_ways_doner.push_back(first_end(mate));
    join_mate(m_splice_ways_doner.back(), read.jump_code);
  } else {
    m_splice_ways_doner.push_back(first_end(read));
    join_mate(m_splice_ways_doner.back(), mate.jump_code);
  }
  // Only the read has a part on the acceptor side; the mate adds to the donor way alone.
  m_splice_ways_acceptor.push_back(second_end(read));
}

void JunctionSeed::add_acceptor_side_pair(const SamRec& read, const SamRec& mate) {
  m_splice_ways_doner.push_back(first_end(read));
  // Mirrors add_doner_side_pair: here the read's second end is joined with the mate, while its
  // first end stands alone on the donor side.
  if (read.strand2 == '+') {
    m_splice_ways_acceptor.push_back(second_end(read));
    join_mate(m_splice_ways_acceptor.back(), mate.jump_code);
  } else {
    m_splice_ways_acceptor.push_back(first_end(mate));
    join_mate(m_splice_ways_acceptor.back(), read.jump_code2);
  }
}

void JunctionSeed::add_single(const SamRec& read) {
  m_splice_ways_doner.push_back(first_end(read));
  m_splice_ways_acceptor.push_back(second_end(read));
}

// Exons and paths are emptied with the splice ways because they derive from them and the later
// steps append. Despite its prefix, the read list is an argument; the similarly named members hold
// indexes into it.
void JunctionSeed::reset_splice_ways(const std::vector<SamRec>& m_fusion_encompassing_reads) {
  m_splice_ways_doner.clear();
  m_splice_ways_acceptor.clear();
  m_exons_doner.clear();
  m_exons_acceptor.clear();
  m_paths_doner.clear();
  m_paths_acceptor.clear();

  const std::vector<SamRec>& reads = m_fusion_encompassing_reads;
  auto encompassing = [&](const std::vector<uint64_t>& indexes, const char* title,
                          std::vector<SpliceWayTrue>& ways) {
    textio::print_outf("%s\n", title);
    for (uint64_t i : indexes) {
      if (i >= reads.size()) {
        textio::message("encompassing read index %llu is outside the %llu reads given; skipped",
                        static_cast<ull>(i), static_cast<ull>(reads.size()));
        continue;
      }
      textio::print_outf("%llu\n", static_cast<ull>(i));
      print_record_line(reads[i]);
      // An encompassing read adds one way to one side, whereas every spanning read or pair below
      // adds one to each side.
      ways.push_back(first_end(reads[i]));
    }
  };

  textio::print_outf("m_fusion_encompassing_reads.size()\n%llu\n", static_cast<ull>(reads.size()));
  encompassing(m_fusion_encompassing_reads_doner, "m_fusion_encompassing_reads_doner",
               m_splice_ways_doner);
  encompassing(m_fusion_encompassing_reads_acceptor, "m_fusion_encompassing_reads_acceptor",
               m_splice_ways_acceptor);

  textio::print_outf("doner_side_spanning_pairs:%llu\n",
                     static_cast<ull>(doner_side_spanning_pairs.size()));
  for (const auto& [mate, read] : doner_side_spanning_pairs) {
    print_record_line(mate);
    print_record_line(read);
    add_doner_side_pair(mate, read);
  }
  textio::print_outf("accetpr_side_spanning_pairs:%llu\n",
                     static_cast<ull>(accetpr_side_spanning_pairs.size()));
  for (const auto& [read, mate] : accetpr_side_spanning_pairs) {
    print_record_line(read);
    print_record_line(mate);
    add_acceptor_side_pair(read, mate);
  }
  textio::print_outf("single_spanning:%llu\n", static_cast<ull>(single_spanning.size()));
  for (const SamRec& read : single_spanning) {
    print_record_line(read);
    add_single(read);
  }
}

// Prints no reads, but each way built here is still counted and traced by the SpliceWayTrue
// constructor. A pair with either pointer null is dropped whole.
void JunctionSeed::reset_splice_ways(const std::vector<SamRec*>& doner_reads,
                                     const std::vector<SamRec*>& acceptor_reads,
                                     const std::vector<std::pair<SamRec*, SamRec*>>& doner_pairs,
                                     const std::vector<std::pair<SamRec*, SamRec*>>& acceptor_pairs,
                                     const std::vector<SamRec>& single) {
  m_splice_ways_doner.clear();
  m_splice_ways_acceptor.clear();
  m_exons_doner.clear();
  m_exons_acceptor.clear();
  m_paths_doner.clear();
  m_paths_acceptor.clear();

  for (const SamRec* r : doner_reads)
    if (r != nullptr) m_splice_ways_doner.push_back(first_end(*r));
  for (const SamRec* r : acceptor_reads)
    if (r != nullptr) m_splice_ways_acceptor.push_back(first_end(*r));
  for (const auto& [mate, read] : doner_pairs)
    if (mate != nullptr && read != nullptr) add_doner_side_pair(*mate, *read);
  for (const auto& [read, mate] : acceptor_pairs)
    if (read != nullptr && mate != nullptr) add_acceptor_side_pair(*read, *mate);
  for (const SamRec& r : single) add_single(r);
}

void JunctionSeed::search_paths(const ExonList& exons,
                                const std::vector<SpliceWayTrue>& splice_ways, char graph_strand,
                                bool from_last, ExonPaths& paths) {
  const uint64_t n = exons.size();
  ExonGraph graph(n);
  construct_graph(exons, splice_ways, graph, graph_strand);
  // Without exons, n - 1 would wrap, so the search is skipped and `paths` stays as it was. That
  // happens when the junction is not a fusion or its side strand is neither '+' nor '-'.
  if (n > 0) DFS(graph, paths, from_last ? n - 1 : 0);
  // The graph dies here; leave no pointer to it or to this record behind.
  graph_ptr = nullptr;
  stored_path_ptr = nullptr;
}

// The order is fixed: splice ways give the exons, and both together give the graph that is
// searched. A side without splice ways keeps the empty lists left by the reset.
void JunctionSeed::generate_fusion_struct(const std::vector<SamRec>& m_fusion_encompassing_reads) {
  reset_splice_ways(m_fusion_encompassing_reads);
  // Each search starts at the exon next to the fusion point and follows the
  // links away from it.
  if (!m_splice_ways_doner.empty()) {
    spliceways2exons_doner();
    // A '+' donor ends at the fusion point, so its highest exon is nearest. With three exons the
    // search starts at index 2 and needs links stored downwards, as graph[2][1] and graph[1][0],
    // hence '-' together with `true`.
    if (doner_strand == '+') {
      search_paths(m_exons_doner, m_splice_ways_doner, '-', true, m_paths_doner);
    } else {
      search_paths(m_exons_doner, m_splice_ways_doner, '+', false, m_paths_doner);
    }
  }
  if (!m_splice_ways_acceptor.empty()) {
    spliceways2exons_acceptor();
    // The acceptor is the mirror image: on '+' it begins at the fusion point, so the search starts
    // at exon 0 and runs upwards.
    if (acceptor_strand == '+') {
      search_paths(m_exons_acceptor, m_splice_ways_acceptor, '+', false, m_paths_acceptor);
    } else {
      search_paths(m_exons_acceptor, m_splice_ways_acceptor, '-', true, m_paths_acceptor);
    }
  }
}

// Goes further than reset_splice_ways by also dropping the recorded reads and indexes, so
// generate_fusion_struct finds nothing to rebuild from until new reads are recorded.
void JunctionSeed::clear_splice_ways() {
  m_splice_ways_doner.clear();
  m_splice_ways_acceptor.clear();
  m_paths_doner.clear();
  m_paths_acceptor.clear();
  m_exons_doner.clear();
  m_exons_acceptor.clear();
  doner_side_spanning_pairs.clear();
  accetpr_side_spanning_pairs.clear();
  single_spanning.clear();
  m_fusion_encompassing_reads_doner.clear();
  m_fusion_encompassing_reads_acceptor.clear();
}
