// Fusion evidence: the counting rules on small written records, the
// microhomology shifts, the aligned bases around a point, and the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "evidence.h"
#include "temp_dir.h"

namespace {

// One fusion gene of two rows: row 0 with points 100 / 201, row 1 with
// points 150 / 260 (another breakpoint of the same gene pair). Donor part
// 1..200, acceptor part 201..400.
struct Fixture {
  Gene donor, acceptor;
  FusionGene fg;
  std::vector<Fusion> fusions;
  GeneGenomeLoc dseg, aseg;
  std::unique_ptr<EvidenceTable> table;

  explicit Fixture(int rows = 1) {
    donor.name = "GD";
    donor.chrom = "chr1";
    donor.start = 1001;
    donor.end = 1200;
    donor.strand = '+';
    acceptor.name = "GA";
    acceptor.chrom = "chr2";
    acceptor.start = 5001;
    acceptor.end = 5200;
    acceptor.strand = '+';
    fg.donor_gene = &donor;
    fg.acceptor_gene = &acceptor;
    fg.donor_strand = fg.acceptor_strand = '+';
    fg.derive_positions();
    fg.name = "GD~GA";
    for (int i = 0; i < rows; ++i) {
      Fusion f;
      f.line = "F" + std::to_string(i) + "\tinterchromosomal\t0.5\tGD,\tGA,\tchr1-chr2\t1\t1\t1\t1\t++";
      f.donor_chrom = "chr1";
      f.acceptor_chrom = "chr2";
      f.donor_strand = f.acceptor_strand = '+';
      fusions.push_back(f);
    }
    for (Fusion& f : fusions) fg.fusions.push_back(&f);
    dseg.is_donor = true;
    dseg.fusion_gene = &fg;
    dseg.gene = &donor;
    aseg.is_donor = false;
    aseg.fusion_gene = &fg;
    aseg.gene = &acceptor;
    std::vector<const FusionGene*> of(fusions.size(), &fg);
    table = std::make_unique<EvidenceTable>(fusions, of, std::vector<std::string>(fusions.size(), "ok"));
    points(0, 100, 201);
    if (rows > 1) points(1, 150, 260);
  }
  void points(size_t row, uint64_t dp, uint64_t ap) {
    table->rows()[row].donor_point = dp;
    table->rows()[row].acceptor_point = ap;
  }
};

SamRec rec(uint64_t start, const std::string& cigar, bool reverse = false) {
  SamRec r;
  r.start = start;
  r.cigar = cigar;
  r.flag = reverse ? 0x10 : 0;
  uint64_t span = 0, len = 0;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      len = len * 10 + static_cast<uint64_t>(c - '0');
    } else {
      if (c == 'M' || c == 'D' || c == 'N') span += len;
      len = 0;
    }
  }
  r.end = start + span - 1;
  return r;
}

// What one fragment gives row `row`, as "J L S CD CA O X" counts.
std::string counts(const EvidenceTally& t, size_t row) {
  const auto it = t.rows.find(row);
  if (it == t.rows.end()) return "none";
  const RowCounts& c = it->second;
  std::ostringstream s;
  s << c.junction_reads << ' ' << c.large_anchor << ' ' << c.spanning_frags << ' ' << c.counter_donor << ' '
    << c.counter_acceptor << ' ' << c.other_junction_reads << ' ' << c.excluded;
  return s.str();
}

}  // namespace

TEST(AlignedAround, SplitsTheAlignedBasesAtThePoint) {
  struct Case {
    const char* cigar;
    uint64_t pos, point, before, after;
  } cases[] = {
      {"20M", 91, 100, 10, 10},       {"20M", 101, 100, 0, 20},       {"20M", 71, 100, 20, 0},
      {"5S10M5N10M", 86, 100, 10, 10},  // the N spans the point: both blocks count
      {"10M2I10M", 91, 100, 10, 10},    {"10M3D10M", 91, 100, 10, 10},  // a D moves the position, adds no base
      {"30M170N30M", 71, 100, 30, 30},
  };
  for (const Case& c : cases) {
    const auto got = aligned_around(c.cigar, c.pos, c.point);
    EXPECT_EQ(got.first, c.before) << c.cigar << " at " << c.pos;
    EXPECT_EQ(got.second, c.after) << c.cigar << " at " << c.pos;
  }
}

// Each case is one fragment on the fusion gene; the jump of a fusion record
// is given as (end of the donor half, start of the acceptor half).
TEST(EvidenceCounter, CountsEachColumnAtItsBoundary) {
  struct Case {
    const char* what;
    int shift_up, shift_down;
    std::function<void(Fixture&, EvidenceCounter&)> feed;
    std::string want;
  };
  auto junction = [](uint64_t e1, uint64_t s2, uint64_t left, uint64_t right) {
    return [=](Fixture& s, EvidenceCounter& ev) {
      const std::pair<uint64_t, uint64_t> jump{e1, s2};
      const SamRec r = rec(e1 - left + 1, std::to_string(left) + "M" + std::to_string(s2 - e1 - 1) + "N" +
                                              std::to_string(right) + "M");
      ev.record(s.dseg, r, &jump);
    };
  };
  const Case cases[] = {
      {"junction at the points", 0, 0, junction(100, 201, 30, 30), "1 1 0 0 0 0 0"},
      {"anchor of 24 on the donor side", 0, 0, junction(100, 201, 24, 36), "1 0 0 0 0 0 0"},
      {"anchor of 25 on each side", 0, 0, junction(100, 201, 25, 25), "1 1 0 0 0 0 0"},
      {"one base off without microhomology", 0, 0, junction(101, 202, 30, 30), "0 0 0 0 0 1 0"},
      {"one base off inside a microhomology", 1, 0, junction(101, 202, 30, 30), "1 1 0 0 0 0 0"},
      {"two bases back inside a microhomology", 0, 2, junction(98, 199, 30, 30), "1 1 0 0 0 0 0"},
      {"three bases back, past the microhomology", 0, 2, junction(97, 198, 30, 30), "0 0 0 0 0 1 0"},
      {"shifted on one side only", 3, 3, junction(101, 201, 30, 30), "0 0 0 0 0 1 0"},
      {"counter read with 9 bases after the donor point", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) { ev.record(s.dseg, rec(81, "29M"), nullptr); }, "none"},
      {"counter read with 10 on each side", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) { ev.record(s.dseg, rec(91, "20M"), nullptr); }, "0 0 0 1 0 0 0"},
      {"counter read across its own intron", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) { ev.record(s.dseg, rec(71, "15M40N15M"), nullptr); },
       "0 0 0 1 0 0 0"},
      {"counter read of the acceptor", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) { ev.record(s.aseg, rec(191, "20M"), nullptr); }, "0 0 0 0 1 0 0"},
      {"spanning pair, forward then reverse", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) {
         const SamRec a = rec(41, "60M"), b = rec(251, "60M", true);
         ev.record(s.dseg, a, nullptr);
         ev.record(s.aseg, b, nullptr);
         ev.pair(s.dseg, a, false, s.aseg, b, false);
       },
       "0 0 1 0 0 0 0"},
      {"spanning pair in the wrong orientation", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) {
         const SamRec a = rec(41, "60M", true), b = rec(251, "60M");
         ev.pair(s.dseg, a, false, s.aseg, b, false);
       },
       "none"},
      {"a mate that reaches past the donor point", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) {
         const SamRec a = rec(42, "60M"), b = rec(251, "60M", true);
         ev.pair(s.dseg, a, false, s.aseg, b, false);
       },
       "none"},
      {"a mate that is a junction read counts once, as a junction", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) {
         const std::pair<uint64_t, uint64_t> jump{100, 201};
         const SamRec a = rec(71, "30M100N30M"), b = rec(251, "60M", true);
         ev.record(s.dseg, a, &jump);
         ev.record(s.aseg, b, nullptr);
         ev.pair(s.dseg, a, true, s.aseg, b, false);
       },
       "1 1 0 0 0 0 0"},
      {"both mates junction reads: one fragment", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) {
         const std::pair<uint64_t, uint64_t> jump{100, 201};
         const SamRec a = rec(71, "30M100N30M"), b = rec(81, "20M100N40M", true);
         ev.record(s.dseg, a, &jump);
         ev.record(s.dseg, b, &jump);
       },
       "1 1 0 0 0 0 0"},
      {"a pair also placed in one part explains itself", 0, 0,
       [](Fixture& s, EvidenceCounter& ev) {
         const SamRec a = rec(41, "60M"), b = rec(151, "40M", true);
         ev.pair(s.dseg, a, false, s.aseg, b, false);
         ev.pair(s.dseg, a, false, s.dseg, b, false);
         ev.record(s.dseg, rec(91, "20M"), nullptr);
       },
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture s;
    s.table->rows()[0].shift_up = c.shift_up;
    s.table->rows()[0].shift_down = c.shift_down;
    EvidenceCounter ev(s.table.get());
    ev.begin("read1/1", false);
    c.feed(s, ev);
    ev.end();
    EXPECT_EQ(counts(ev.tally, 0), c.want);
    EXPECT_EQ(ev.tally.fragments, 1u);
  }
}

TEST(EvidenceCounter, DuplicatesAreCountedApartAndNamesKeepInputOrder) {
  Fixture s;
  EvidenceCounter ev(s.table.get());
  const std::pair<uint64_t, uint64_t> jump{100, 201};
  const SamRec r = rec(71, "30M100N30M");
  for (const char* name : {"r2/1", "r1", "dup"}) {
    ev.begin(name, std::string(name) == "dup");
    ev.record(s.dseg, r, &jump);
    ev.end();
  }
  EXPECT_EQ(counts(ev.tally, 0), "2 2 0 0 0 0 1");
  EXPECT_EQ(ev.tally.fragments, 2u);
  EXPECT_EQ(ev.tally.rows.at(0).junction_names, (std::vector<std::string>{"r2", "r1"}));

  // A later part of the input adds its counts and names after these.
  EvidenceCounter later(s.table.get());
  later.begin("r0", false);
  later.record(s.dseg, r, &jump);
  later.end();
  ev.tally.add(std::move(later.tally));
  EXPECT_EQ(ev.tally.rows.at(0).junction_names, (std::vector<std::string>{"r2", "r1", "r0"}));
  EXPECT_EQ(ev.tally.fragments, 3u);
}

TEST(EvidenceCounter, ASharedFusionGeneCountsEveryRowWhosePointsMatch) {
  Fixture s(2);
  EvidenceCounter ev(s.table.get());
  const std::pair<uint64_t, uint64_t> jump{150, 260};
  ev.begin("j", false);
  ev.record(s.dseg, rec(121, "30M109N30M"), &jump);
  ev.end();
  EXPECT_EQ(counts(ev.tally, 0), "0 0 0 0 0 1 0");  // another junction of the gene pair
  EXPECT_EQ(counts(ev.tally, 1), "1 1 0 0 0 0 0");
  // A pair spanning both breakpoints spans for both rows.
  ev.begin("s", false);
  const SamRec a = rec(31, "60M"), b = rec(301, "60M", true);
  ev.pair(s.dseg, a, false, s.aseg, b, false);
  ev.end();
  EXPECT_EQ(counts(ev.tally, 0), "0 0 1 0 0 1 0");
  EXPECT_EQ(counts(ev.tally, 1), "1 1 1 0 0 0 0");
}

// A counter that goes on counting after its tally was taken (as each part
// of the input takes it) counts into the new tally only.
TEST(EvidenceCounter, CountsIntoATallyTakenBetweenParts) {
  Fixture s(2);
  EvidenceCounter ev(s.table.get());
  const std::pair<uint64_t, uint64_t> jump0{100, 201}, jump1{150, 260};
  auto junction = [&](const char* name, const std::pair<uint64_t, uint64_t>& jump, uint64_t start) {
    ev.begin(name, false);
    ev.record(s.dseg, rec(start, "30M109N30M"), &jump);
    ev.end();
  };
  junction("a", jump0, 71);
  const EvidenceTally first = std::move(ev.tally);
  ev.tally = EvidenceTally{};
  junction("b", jump1, 121);
  junction("c", jump0, 71);
  // Each junction is the other row's other jump.
  EXPECT_EQ(counts(first, 0), "1 1 0 0 0 0 0");
  EXPECT_EQ(counts(first, 1), "0 0 0 0 0 1 0");
  EXPECT_EQ(first.rows.at(0).junction_names, (std::vector<std::string>{"a"}));
  EXPECT_EQ(counts(ev.tally, 0), "1 1 0 0 0 1 0");
  EXPECT_EQ(counts(ev.tally, 1), "1 1 0 0 0 1 0");
  EXPECT_EQ(ev.tally.rows.at(0).junction_names, (std::vector<std::string>{"c"}));
  EXPECT_EQ(ev.tally.rows.at(1).junction_names, (std::vector<std::string>{"b"}));
}

// Every fusion gene of a table with many finds its own rows, in row order;
// a fusion gene without rows, and none, find none.
TEST(EvidenceTable, EachFusionGeneFindsItsRows) {
  Gene donor, acceptor;
  donor.name = "GD";
  acceptor.name = "GA";
  std::vector<FusionGene> genes(300);
  for (FusionGene& fg : genes) {
    fg.donor_gene = &donor;
    fg.acceptor_gene = &acceptor;
    fg.donor_strand = fg.acceptor_strand = '+';
  }
  // Row i belongs to fusion gene (i * 7) % 200, and every fifth row to none;
  // genes 200 and up have no row.
  std::vector<Fusion> fusions(1000);
  std::vector<const FusionGene*> of(fusions.size());
  std::vector<std::vector<size_t>> want(genes.size());
  for (size_t i = 0; i < fusions.size(); ++i) {
    fusions[i].line = "F" + std::to_string(i) + "\tinterchromosomal";
    if (i % 5 == 4) continue;
    of[i] = &genes[(i * 7) % 200];
    want[(i * 7) % 200].push_back(i);
  }
  const EvidenceTable table(fusions, of, std::vector<std::string>(fusions.size(), "ok"));
  for (size_t g = 0; g < genes.size(); ++g) EXPECT_EQ(table.rows_of(&genes[g]), want[g]) << "gene " << g;
  EXPECT_TRUE(table.rows_of(nullptr).empty());
  EXPECT_EQ(table.without_fusion_gene(), 200u);
}

TEST(EvidenceTable, ShiftsFollowTheMicrohomology) {
  // Donor ...ACG|TTA..., acceptor ...CCA|TTG...: the donor bases after the
  // point (TT) repeat the acceptor's first bases (TT), and the donor's last
  // base (G) is not the acceptor's last base before its point (A).
  const std::string seq = "AAAACGTTAAAAACCATTGCCC";
  //                        1234567890123456789012
  EvidenceRow row;
  row.donor_point = 6;     // G
  row.acceptor_point = 17;  // T
  EvidenceTable::set_shifts(row, [&seq](uint64_t p) -> char { return p >= 1 && p <= seq.size() ? seq[p - 1] : 0; });
  EXPECT_EQ(row.shift_up, 2);
  EXPECT_EQ(row.shift_down, 0);
  row.acceptor_point = 7;  // the same bases on both sides: capped at the largest shift
  const std::string same(60, 'A');
  EvidenceTable::set_shifts(row, [&same](uint64_t p) -> char { return p >= 1 && p <= same.size() ? same[p - 1] : 0; });
  EXPECT_EQ(row.shift_up, kMaxShift);
  EXPECT_EQ(row.shift_down, 6);  // stops at the start of the sequence
}

TEST(EvidenceTable, WritesOneRowPerCandidate) {
  Fixture s;
  Fusion lost = s.fusions[0];
  lost.line = "F9\tintergenic\tTTN9,\t-,\tchr2-chr2\t40000\t87464\t1\t1\t++";
  std::vector<Fusion> fusions{s.fusions[0], lost};
  EvidenceTable table(fusions, {&s.fg, nullptr}, {"ok", "gene not found: TTN9"});
  table.rows()[0].donor_point = 100;
  table.rows()[0].acceptor_point = 201;
  EvidenceTally tally;
  tally.fragments = 4;
  RowCounts& c = tally.rows[0];
  c.junction_reads = 1;
  c.junction_names = {"a"};
  c.counter_donor = 3;
  const test_support::TempDir tmp("evidence");
  const std::string path = tmp.file("evidence.tsv");
  table.write(path, tally);
  std::ifstream in(path);
  std::string header, first, second, extra;
  std::getline(in, header);
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_FALSE(std::getline(in, extra));
  EXPECT_EQ(header.substr(0, 36), "#fusion_id\tfusion_name\tfusion_gene\td");
  EXPECT_EQ(first,
            "F0\tGD--GA\tGD~GA\tchr1\t0\tchr2\t0\t++\t100\t201\t1\t0\t0\t3\t0\t0.2500\t1.0000\t250000.0000\t0\ta\t.\tok\t0");
  EXPECT_EQ(second,
            "F9\tTTN9---\t.\tchr1\t0\tchr2\t0\t++\t.\t.\t0\t0\t0\t0\t0\t.\t.\t0.0000\t0\t.\t.\tgene not found: TTN9\t0");
}
