// Fusion evidence: counting the supporting reads of every candidate, and
// the table of the counts.
#include "evidence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <htslib/sam.h>

#include "io/OutFile.h"
#include "io/Scanner.h"
#include "sam_convert.h"

namespace {

// Column `k` (from 1) of a white-space-separated line, or empty.
std::string_view column(std::string_view line, int k) {
  textio::Scanner sc(line);
  std::string_view v;
  for (int i = 1; i <= k; ++i)
    if (!sc.str(v)) return {};
  return v;
}

// "A,B,," gives "A,B"; a text of commas alone gives an empty string.
std::string without_trailing_commas(std::string_view s) {
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  return std::string(s);
}

// The gene lists of a fusion junction line, as written.
std::string gene_lists(const Fusion& f) {
  // With "intergenic" in column 2 the donor and acceptor lists stand one column earlier, in 3 and
  // 4 instead of 4 and 5.
  const bool short_layout = column(f.line, 2) == "intergenic";
  return without_trailing_commas(column(f.line, short_layout ? 3 : 4)) + "--" +
         without_trailing_commas(column(f.line, short_layout ? 4 : 5));
}

// The cast matters because std::toupper is undefined for negative values, which a plain char may
// hold.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

void append_names(std::string& out, const std::vector<std::string>& names) {
  // An empty list is written as a dot, so that the column is not left blank.
  if (names.empty()) {
    out += '.';
    return;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += names[i];
  }
}

std::string fraction(uint64_t support, uint64_t against) {
  const uint64_t all = support + against;
  // Without reads on either side there is nothing to divide by, so a dot is given. Otherwise 3
  // supporting and 1 opposing read give "0.7500".
  if (all == 0) return ".";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(support) / static_cast<double>(all));
  return buf;
}

}  // namespace

// Names are appended behind those already here, so their order in the table follows the order in
// which tallies are added. The strings of `later` are moved out.
void RowCounts::add(RowCounts&& later) {
  junction_reads += later.junction_reads;
  spanning_frags += later.spanning_frags;
  large_anchor += later.large_anchor;
  counter_donor += later.counter_donor;
  counter_acceptor += later.counter_acceptor;
  other_junction_reads += later.other_junction_reads;
  excluded += later.excluded;
  for (std::string& n : later.junction_names) junction_names.push_back(std::move(n));
  for (std::string& n : later.spanning_names) spanning_names.push_back(std::move(n));
}

// A row that this tally has not counted yet is created by rows[row] and then filled.
void EvidenceTally::add(EvidenceTally&& later) {
  fragments += later.fragments;
  for (auto& [row, counts] : later.rows) rows[row].add(std::move(counts));
}

// Row i belongs to fusions[i], and the tallies use the same index as their key. The rows keep
// pointers to the fusions and fusion genes, so both must outlive the table. Each fusion gene gets
// one list of its rows, which the hash slots then point to.
EvidenceTable::EvidenceTable(const std::vector<Fusion>& fusions, const std::vector<const FusionGene*>& fusion_gene_of,
                             const std::vector<std::string>& status) {
  rows_.reserve(fusions.size());
  std::map<const FusionGene*, size_t> list_of;  // index into row_lists_
  for (size_t i = 0; i < fusions.size(); ++i) {
    const Fusion& f = fusions[i];
    EvidenceRow row;
    row.fusion = &f;
    // A caller's candidate is named NAME@LINE; a native one by its column 1.
    row.id = f.name.empty() ? std::string(column(f.line, 1)) : f.name;
    // A fusion_gene_of shorter than fusions is allowed: the candidates beyond its end count as
    // having no fusion gene.
    const FusionGene* fg = i < fusion_gene_of.size() ? fusion_gene_of[i] : nullptr;
    row.fusion_gene = fg;
    row.donor_chrom = f.donor_chrom;
    row.acceptor_chrom = f.acceptor_chrom;
    row.donor_breakpoint = f.donor_pos;
    row.acceptor_breakpoint = f.acceptor_pos;
    row.strands = std::string(1, f.donor_strand) + f.acceptor_strand;
    if (fg) {
      row.fusion_name = fg->donor_gene->name + "--" + fg->acceptor_gene->name;
      // Breakpoints become positions on the fusion gene's sequence. PointBases::keep converts with
      // the same arguments, and the two must stay alike, or the stored windows would not lie
      // around these points.
      row.donor_point = convert_point_coordinate(f.donor_pos, fg->donor_genome_start, fg->donor_genome_end,
                                                 fg->donor_fusion_start, 0, fg->donor_strand);
      row.acceptor_point =
          convert_point_coordinate(f.acceptor_pos, fg->acceptor_genome_start, fg->acceptor_genome_end,
                                   fg->acceptor_fusion_start, 0, fg->acceptor_strand);
      // emplace leaves an existing entry alone, so a new list is opened at the first candidate of
      // a fusion gene and later ones join it.
      const auto listed = list_of.emplace(fg, row_lists_.size());
      if (listed.second) row_lists_.emplace_back();
      row_lists_[listed.first->second].push_back(i);
    } else if (!f.name.empty()) {
      // Cutting at the last '@' keeps an '@' inside the name itself: "A@B--C@17" gives "A@B--C".
      row.fusion_name = f.name.substr(0, f.name.rfind('@'));  // the caller's fusion name
    } else {
      row.fusion_name = gene_lists(f);
    }
    row.status = i < status.size() ? status[i] : (fg ? "ok" : "");
    rows_.push_back(std::move(row));
  }
  // Open addressing with linear probing, at most half full.
  size_t slots = 2;
  while (slots < 2 * list_of.size()) slots *= 2;
  // The slot count is a power of two, as the masks need, and at least twice the number of fusion
  // genes: 3 genes give 8 slots. An empty slot therefore remains, which is what ends the search in
  // rows_of for an unknown gene.
  slots_.assign(slots, Slot{nullptr, 0});
  for (const auto& [fg, list] : list_of) {
    // The keys come from a map and are distinct, so it is enough to look for a free slot.
    size_t at = slot_of(fg);
    while (slots_[at].fg) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = Slot{fg, list};
  }
}

size_t EvidenceTable::slot_of(const FusionGene* fg) const {
  // The low bits of aligned pointers are mostly alike, so the index is taken from the upper half
  // of the product, where the higher pointer bits have an effect too.
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(fg)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
}

const std::vector<size_t>& EvidenceTable::rows_of(const FusionGene* fg) const {
  // Null marks a free slot, so a null key would match one and return a list that is not its own.
  if (!fg) return none_;
  for (size_t at = slot_of(fg);; at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at].fg == fg) return row_lists_[slots_[at].list];
    if (!slots_[at].fg) return none_;
  }
}

size_t EvidenceTable::without_fusion_gene() const {
  size_t n = 0;
  for (const EvidenceRow& r : rows_) n += r.fusion_gene == nullptr;
  return n;
}

void EvidenceTable::set_shifts(EvidenceRow& row, const std::function<char(uint64_t)>& base) {
  // dp is the last donor base before the junction, ap the first acceptor base after it. With dp 10
  // and ap 50, bases 11 and 12 equal to 50 and 51, but 13 unlike 52, shift_up becomes 2: the
  // junction 12 to 52 reads the same as 10 to 50.
  const uint64_t dp = row.donor_point, ap = row.acceptor_point;
  // k > 0: the junction k bases later reads the same when the k donor bases
  // after the point equal the k acceptor bases from it on.
  int up = 0;
  while (up < kMaxShift) {
    const uint64_t j = static_cast<uint64_t>(up) + 1;
    const char d = base(dp + j), a = base(ap + j - 1);
    // base() gives 0 for a position it does not hold, so a run of equal bases also stops at the
    // end of the sequence. Case is ignored.
    if (d == 0 || a == 0 || upper(d) != upper(a)) break;
    ++up;
  }
  // k = -m < 0: the m donor bases up to the point equal the m acceptor
  // bases before it.
  int down = 0;
  while (down < kMaxShift) {
    const uint64_t j = static_cast<uint64_t>(down);
    // Positions are 1-based and unsigned; this stops before dp - j or ap - 1 - j would reach 0 or
    // wrap around.
    if (dp <= j || ap <= j + 1) break;
    const char d = base(dp - j), a = base(ap - 1 - j);
    if (d == 0 || a == 0 || upper(d) != upper(a)) break;
    ++down;
  }
  row.shift_up = up;
  row.shift_down = down;
}

void EvidenceTable::find_shifts(const PointBases& bases) {
  // Rows without a fusion gene have no points to compare. PointBases::keep must have run for the
  // others before this, since a candidate with no stored bases ends up with both shifts 0.
  for (EvidenceRow& row : rows_)
    if (row.fusion_gene) set_shifts(row, [&](uint64_t p) { return bases.base(row.fusion, p); });
}

void PointBases::keep(const FusionGene& fg, const std::string& seq) {
  auto strand_ok = [](char c) { return c == '+' || c == '-'; };
  // Nothing is stored for such a gene, so base() answers 0 for its candidates.
  if (!strand_ok(fg.donor_strand) || !strand_ok(fg.acceptor_strand)) return;
  // One base more than set_shifts can reach on either side.
  const uint64_t reach = static_cast<uint64_t>(kMaxShift) + 1;
  // [from, to] (1-based) cut to the sequence.
  auto cut = [&seq](uint64_t from, uint64_t to, uint64_t& first, std::string& out) {
    // The lower bound is raised to 1 and the upper one lowered to the sequence length. When
    // nothing is left between them, `out` is not filled, and base() finds no position in it.
    from = std::max<uint64_t>(from, 1);
    to = std::min<uint64_t>(to, seq.size());
    first = from;
    if (from <= to) out.assign(seq, from - 1, to - from + 1);
  };
  for (const Fusion* f : fg.fusions) {
    const uint64_t dp = convert_point_coordinate(f->donor_pos, fg.donor_genome_start, fg.donor_genome_end,
                                                 fg.donor_fusion_start, 0, fg.donor_strand);
    const uint64_t ap = convert_point_coordinate(f->acceptor_pos, fg.acceptor_genome_start, fg.acceptor_genome_end,
                                                 fg.acceptor_fusion_start, 0, fg.acceptor_strand);
    Kept& k = kept_[f];
    // With a reach of 5, a donor point of 100 keeps bases 96 to 105 and an acceptor point of 300
    // keeps 295 to 304. The windows differ by one because the donor point lies before the junction
    // and the acceptor point after it. The comparison with `reach` keeps the subtraction from
    // wrapping.
    cut(dp > reach ? dp - reach + 1 : 1, dp + reach, k.donor_from, k.donor);
    cut(ap > reach ? ap - reach : 1, ap + reach - 1, k.acceptor_from, k.acceptor);
  }
}

char PointBases::base(const Fusion* f, uint64_t p) const {
  const auto it = kept_.find(f);
  if (it == kept_.end()) return 0;
  const Kept& k = it->second;
  // The first test must come before the subtraction, which would wrap for a smaller p. Where the
  // two windows overlap, either gives the same base, as both are cut from one sequence.
  if (p >= k.donor_from && p - k.donor_from < k.donor.size()) return k.donor[p - k.donor_from];
  if (p >= k.acceptor_from && p - k.acceptor_from < k.acceptor.size()) return k.acceptor[p - k.acceptor_from];
  return 0;
}

void EvidenceTable::write(const std::string& path, const EvidenceTally& tally, bool fragments_from_index) const {
  textio::OutFile out(path.c_str());
  out.line(std::string(
               "#fusion_id\tfusion_name\tfusion_gene\tdonor_chrom\tdonor_breakpoint\tacceptor_chrom\t"
               "acceptor_breakpoint\tstrands\tdonor_point\tacceptor_point\tjunction_reads\tspanning_frags\t"
               "large_anchor_junction_reads\tcounter_fusion_donor\tcounter_fusion_acceptor\tfusion_fraction_donor\t"
               "fusion_fraction_acceptor\t") +
           (fragments_from_index ? "ffpm(index)" : "ffpm") +
           "\tother_junction_reads\tjunction_read_names\tspanning_frag_names\tstatus\texcluded_reads");
  // Stands in for rows that no fragment touched, so that each candidate gets a line, with zero
  // counts if need be.
  const RowCounts none;
  std::string line;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const EvidenceRow& r = rows_[i];
    const auto it = tally.rows.find(i);
    const RowCounts& c = it == tally.rows.end() ? none : it->second;
    // Junction reads and spanning fragments together are the support that both fractions and the
    // ffpm value start from.
    const uint64_t support = c.junction_reads + c.spanning_frags;
    line.clear();
    auto col = [&line](const std::string& v) {
      line += v;
      line += '\t';
    };
    auto num = [&col](uint64_t v) { col(std::to_string(v)); };
    col(r.id);
    col(r.fusion_name);
    col(r.fusion_gene ? r.fusion_gene->name : ".");
    col(r.donor_chrom);
    num(r.donor_breakpoint);
    col(r.acceptor_chrom);
    num(r.acceptor_breakpoint);
    col(r.strands);
    col(r.fusion_gene ? std::to_string(r.donor_point) : ".");
    col(r.fusion_gene ? std::to_string(r.acceptor_point) : ".");
    num(c.junction_reads);
    num(c.spanning_frags);
    num(c.large_anchor);
    num(c.counter_donor);
    num(c.counter_acceptor);
    col(fraction(support, c.counter_donor));
    col(fraction(support, c.counter_acceptor));
    // The dot stays when the fragment total should come from the index but is 0. A total of 0 that
    // was counted here gives 0.0000 instead. As an example, 5 supporting reads in 2000000
    // fragments give 2.5000.
    char ffpm[32] = ".";
    if (!fragments_from_index || tally.fragments)
      std::snprintf(ffpm, sizeof ffpm, "%.4f",
                    tally.fragments ? static_cast<double>(support) * 1e6 / static_cast<double>(tally.fragments) : 0.0);
    col(ffpm);
    num(c.other_junction_reads);
    append_names(line, c.junction_names);
    line += '\t';
    append_names(line, c.spanning_names);
    line += '\t';
    col(r.status);
    line += std::to_string(c.excluded);
    out.line(line);
  }
  out.close();
}

// ---- Counting ---------------------------------------------------------------

std::pair<uint64_t, uint64_t> aligned_around(std::string_view cigar, uint64_t pos, uint64_t point) {
  // Counts the aligned bases up to and including `point`, and those after it, while p walks along
  // the reference from `pos`. For "30M1000N20M" at 100 and point 129, the first block ends at the
  // point and the second starts at 1130, which gives 30 and 20.
  uint64_t before = 0, after = 0, p = pos, len = 0;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      len = len * 10 + static_cast<uint64_t>(c - '0');
      continue;
    }
    switch (c) {
      case 'M':
      case '=':
      case 'X': {
        // [p, p + len) split at point.
        const uint64_t end = p + len;
        if (end <= point + 1) {
          before += len;
        } else if (p > point) {
          after += len;
        } else {
          // The block holds the point and goes on beyond it: "50M" at 100 with point 119 gives 20
          // before and 30 after.
          before += point + 1 - p;
          after += end - (point + 1);
        }
        p = end;
        break;
      }
      case 'D':
      case 'N':
        p += len;
        break;
      // Insertions, clips and padding take no reference positions, so p stays where it is.
      default:
        break;
    }
    len = 0;
  }
  return {before, after};
}

std::string evidence_table_path(const std::string& profile) {
  struct stat st;
  // These paths are ruled out by name because stat follows links: /dev/stdout can look like a
  // regular file when output is redirected to one. The profile must already exist when this is
  // called, or an empty path is returned.
  const bool special = profile.compare(0, 5, "/dev/") == 0 || profile.compare(0, 6, "/proc/") == 0;
  if (special || ::stat(profile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    textio::message("%s: not a regular file; the evidence table is not written", profile.c_str());
    return std::string();
  }
  return profile + ".evidence.tsv";
}

// The table is used through this pointer for as long as fragments are counted, so it must outlive
// the counter.
EvidenceCounter::EvidenceCounter(const EvidenceTable* table) : table_(table) {}

// Finds or opens the current fragment's entry for a fusion gene. Entries at n_touched_ and beyond
// are left over from earlier fragments and are reused, so every field has to be set again here.
// Use the reference before the next call, as growing touched_ may move the entries.
EvidenceCounter::Touched& EvidenceCounter::touched(const FusionGene* fg) {
  for (size_t i = 0; i < n_touched_; ++i)
    if (touched_[i].fg == fg) return touched_[i];
  if (n_touched_ == touched_.size()) touched_.emplace_back();
  Touched& t = touched_[n_touched_++];
  t.fg = fg;
  t.rows = &table_->rows_of(fg);
  t.same_part = false;
  t.row_flags.assign(t.rows->size(), 0);
  return t;
}

RowCounts& EvidenceCounter::counts(size_t row) {
  // counts_of_row_ caches pointers into tally.rows. A size other than the remembered one shows
  // that the rows were changed outside this method, so the cached pointers are dropped.
  if (tally.rows.size() != rows_counted_) {
    std::fill(counts_of_row_.begin(), counts_of_row_.end(), nullptr);
    rows_counted_ = tally.rows.size();
  }
  if (row >= counts_of_row_.size()) counts_of_row_.resize(row + 1, nullptr);
  RowCounts*& c = counts_of_row_[row];
  if (!c) {
    c = &tally.rows[row];
    // The access above may have added a row; without noting the new size, the next call would
    // clear the cache for nothing.
    rows_counted_ = tally.rows.size();
  }
  return *c;
}

// Starts a fragment: begin, then record and pair for its alignments, then end, which turns the
// gathered flags into counts. A fragment that is not excluded adds to the total even when it
// touches no fusion gene.
void EvidenceCounter::begin(std::string_view read_name, bool excluded) {
  read_name = without_mate_suffix(read_name);
  name_.assign(read_name.data(), read_name.size());
  excluded_ = excluded;
  n_touched_ = 0;
  if (!excluded) ++tally.fragments;
}

void EvidenceCounter::record(const GeneGenomeLoc& seg, const SamRec& rec, const std::pair<uint64_t, uint64_t>* jump) {
  Touched& t = touched(seg.fusion_gene);
  const std::vector<size_t>& rows = *t.rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    const EvidenceRow& row = table_->rows()[rows[i]];
    uint8_t& flags = t.row_flags[i];
    if (jump) {
      // The unsigned difference wraps when the jump lies before the point, and the cast turns it
      // into the negative shift.
      const int64_t k1 = static_cast<int64_t>(jump->first - row.donor_point);
      const int64_t k2 = static_cast<int64_t>(jump->second - row.acceptor_point);
      // Both ends must be shifted equally and within the range where the sequence reads the same.
      // For points 10 and 50 with shift_up 2, a jump 12 to 52 is this junction, while 12 to 53 is
      // another one.
      if (k1 == k2 && k1 >= -row.shift_down && k1 <= row.shift_up) {
        // Flags are only set here and counted in end(), so two mates that show the same junction
        // make one junction read.
        flags |= kJunction;
        // The anchors are measured at the read's own jump, which may be shifted from the row's
        // point.
        const auto sides = aligned_around(rec.cigar, rec.start, jump->first);
        if (sides.first >= kLargeAnchor && sides.second >= kLargeAnchor) flags |= kLarge;
      } else {
        // This is judged for each row, so a read that supports one candidate is an "other"
        // junction read for a second candidate of the same fusion gene.
        flags |= kOther;
      }
    } else if (seg.is_donor) {
      // A record without a jump that has enough aligned bases on both sides of the donor point
      // runs on through the breakpoint, which speaks against the fusion.
      const auto sides = aligned_around(rec.cigar, rec.start, row.donor_point);
      if (sides.first >= kCounterAnchor && sides.second >= kCounterAnchor) flags |= kCounterDonor;
    } else if (row.acceptor_point > 0) {
      // aligned_around counts its point to the left side, but the acceptor point is the first base
      // right of the breakpoint, hence the 1 taken off. The test above keeps that from wrapping at
      // 0.
      const auto sides = aligned_around(rec.cigar, rec.start, row.acceptor_point - 1);
      if (sides.first >= kCounterAnchor && sides.second >= kCounterAnchor) flags |= kCounterAcceptor;
    }
  }
}

void EvidenceCounter::pair(const GeneGenomeLoc& sa, const SamRec& a, bool a_fusion, const GeneGenomeLoc& sb,
                           const SamRec& b, bool b_fusion) {
  // A fusion record lies in both parts whatever segment took it.
  if (a_fusion || b_fusion) return;
  // Only the fusion gene of `sa` is looked up, so both segments must belong to the same one.
  Touched& t = touched(sa.fusion_gene);
  const std::vector<size_t>& rows = *t.rows;
  if (sa.is_donor == sb.is_donor) {
    // Both mates lie in one part of the fusion gene. end() then drops all flags of this gene for
    // the fragment, including those that record() has set.
    t.same_part = true;
    return;
  }
  const SamRec& donor = sa.is_donor ? a : b;
  const SamRec& acceptor = sa.is_donor ? b : a;
  // The mates must face each other across the junction: the donor one forward, the acceptor one
  // reverse.
  if ((donor.flag & BAM_FREVERSE) != 0 || (acceptor.flag & BAM_FREVERSE) == 0) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    const EvidenceRow& row = table_->rows()[rows[i]];
    // Neither mate may cross its point. With points 500 and 900, a donor mate ending at 450 and an
    // acceptor mate starting at 950 span the junction.
    if (donor.end <= row.donor_point && acceptor.start >= row.acceptor_point) t.row_flags[i] |= kSpanning;
  }
}

void EvidenceCounter::end() {
  for (size_t k = 0; k < n_touched_; ++k) {
    const Touched& t = touched_[k];
    const std::vector<size_t>& rows = *t.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint8_t flags = t.row_flags[i];
      // An excluded fragment adds one to each row of the fusion genes it touched, whatever its
      // flags, and to no other count.
      if (excluded_) {
        counts(rows[i]).excluded += 1;
        continue;
      }
      if (t.same_part || flags == 0) continue;
      RowCounts& c = counts(rows[i]);
      // The flags are tested one by one, since a fragment can hold several kinds of evidence for a
      // row. Each kind counts at most once per fragment.
      if (flags & kJunction) {
        ++c.junction_reads;
        c.junction_names.push_back(name_);
        if (flags & kLarge) ++c.large_anchor;
      }
      if (flags & kOther) ++c.other_junction_reads;
      if (flags & kSpanning) {
        ++c.spanning_frags;
        c.spanning_names.push_back(name_);
      }
      if (flags & kCounterDonor) ++c.counter_donor;
      if (flags & kCounterAcceptor) ++c.counter_acceptor;
    }
  }
  // With the entries dropped, a second end() without a new begin() adds nothing.
  n_touched_ = 0;
}
