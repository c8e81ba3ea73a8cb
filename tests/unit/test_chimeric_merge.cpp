// Chimeric reads as aligners write them (a primary and one supplementary
// alignment naming each other in SA:Z:) and as tagged halves: joined into
// one fusion record whose converted line aligns every base of the read to
// the fusion gene, and the listing rules around such pieces.
#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FusionGene.h"
#include "Gene.h"
#include "coord_map.h"
#include "test_genes.h"
#include "SamRec.h"
#include "chimeric_merge.h"
#include "sam_convert.h"
#include "sharedlib.h"

namespace {

char comp(char c) {
  switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    default: return 'N';
  }
}

// Two chromosomes of random bases and one fusion gene of GD (chr1
// 1001..2000) and GA (chr2 5001..5500) with the strands asked; `fg` holds
// the fusion gene's bases by fusion coordinate, built from the position rule
// of the segments (own bounds, fusion start, strand).
struct World {
  std::string chr1, chr2;  // chrN[p] is the base at 1-based position p
  std::map<std::string, Gene> genes;
  std::map<std::string, FusionGene> fusion_genes;
  SegmentMap coord_map;
  std::map<uint64_t, char> fg;
  const GeneGenomeLoc* donor = nullptr;
  const GeneGenomeLoc* acceptor = nullptr;

  World(char ds, char as) {
    uint64_t x = 12345;
    auto base = [&x]() {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      return "ACGT"[(x >> 33) & 3];
    };
    for (int i = 0; i <= 3000; ++i) chr1 += base();
    for (int i = 0; i <= 6000; ++i) chr2 += base();
    add("GD", "chr1", 1001, 2000);
    add("GA", "chr2", 5001, 5500);
    FusionGene& f = fusion_genes["GD~GA"];
    f.name = "GD~GA";
    f.donor_gene = &genes.at("GD");
    f.acceptor_gene = &genes.at("GA");
    f.donor_strand = ds;
    f.acceptor_strand = as;
    f.derive_positions();
    gene2genome_coordinate(fusion_genes, coord_map);
    for (const auto& chrom : coord_map)
      for (const GeneGenomeLoc& s : chrom.second) (s.is_donor ? donor : acceptor) = &s;
    fill(f.donor_genome_start, f.donor_genome_end, f.donor_fusion_start, ds, chr1);
    fill(f.acceptor_genome_start, f.acceptor_genome_end, f.acceptor_fusion_start, as, chr2);
  }
  void add(const std::string& name, const std::string& chrom, uint64_t start, uint64_t end) {
    testgenes::add_gene(genes, name, chrom, start, end);
  }
  // The part's bases at the SAM positions a converted alignment may take:
  // fs + 1 .. fs + (ge - gs) + 1, by the position rule.
  void fill(uint64_t gs, uint64_t ge, uint64_t fs, char strand, const std::string& chrom) {
    for (uint64_t f = fs + 1; f <= fs + (ge - gs) + 1; ++f) {
      const uint64_t p = strand == '+' ? f - fs + gs : ge - (f - fs);
      fg[f] = strand == '+' ? chrom[p] : comp(chrom[p]);
    }
  }
  // The last SAM position of the donor part and the first of the acceptor part.
  uint64_t donor_last() const {
    const FusionGene& g = *donor->fusion_gene;
    return g.donor_fusion_start + (g.donor_genome_end - g.donor_genome_start) + 1;
  }
  uint64_t acceptor_first() const { return acceptor->fusion_gene->acceptor_fusion_start + 1; }
  // The genome position of fusion coordinate f on `side`, and whether the
  // fusion gene runs against the genome there.
  static uint64_t genome_pos(const GeneGenomeLoc& side, uint64_t f, bool& against) {
    const FusionGene& g = *side.fusion_gene;
    const uint64_t gs = side.is_donor ? g.donor_genome_start : g.acceptor_genome_start;
    const uint64_t ge = side.is_donor ? g.donor_genome_end : g.acceptor_genome_end;
    const uint64_t fs = side.is_donor ? g.donor_fusion_start : g.acceptor_fusion_start;
    against = (side.is_donor ? g.donor_strand : g.acceptor_strand) == '-';
    return against ? ge - (f - fs) : f - fs + gs;
  }
};

// What an output line's alignment says against the fusion gene: false when
// a base falls outside it or the CIGAR does not use exactly the read's bases.
bool edits_against(const World& w, const SamRec& out, uint64_t& edits, std::string& why) {
  edits = 0;
  uint64_t f = out.start, q = 0;
  size_t i = 0;
  while (i < out.cigar.size()) {
    uint64_t len = 0;
    while (i < out.cigar.size() && isdigit(static_cast<unsigned char>(out.cigar[i]))) len = len * 10 + (out.cigar[i++] - '0');
    if (i == out.cigar.size() || len == 0) {
      why = "bad CIGAR " + out.cigar;
      return false;
    }
    const char op = out.cigar[i++];
    if (op == 'M') {
      for (uint64_t k = 0; k < len; ++k, ++f, ++q) {
        const auto it = w.fg.find(f);
        if (it == w.fg.end() || q >= out.seq.size()) {
          why = "base outside the fusion gene or the read";
          return false;
        }
        if (it->second != out.seq[q]) ++edits;
      }
    } else if (op == 'I') {
      q += len;
      edits += len;
    } else if (op == 'S') {
      q += len;
    } else if (op == 'N' || op == 'D') {
      f += len;
    } else {
      why = std::string("operation ") + op;
      return false;
    }
  }
  if (q != out.seq.size()) {
    why = "CIGAR uses " + std::to_string(q) + " of " + std::to_string(out.seq.size()) + " bases";
    return false;
  }
  return true;
}

// One chimeric read across the fusion point of GD~GA: `donor_bases` from the
// donor part's end and `acceptor_bases` from the acceptor part's start.
struct ReadPlan {
  const char* what;
  char ds, as;              // strands of the fusion gene's parts
  bool reversed;            // the read is the reverse complement of the fusion gene stretch
  bool primary_is_donor;    // which piece is the primary line
  bool supp_first;          // the supplementary line stands before the primary
  bool hard;                // the supplementary's clips are H
  uint64_t overlap;         // acceptor piece also aligns this many bases before its part (microhomology)
  uint64_t between;         // read bases between the pieces, aligned to neither
  uint64_t outer;           // read bases before the donor piece, soft-clipped in it
  bool mismatch;            // one read base in the acceptor piece differs from the genome
};

struct Made {
  std::string primary, supplementary, read;
  uint64_t mismatches;
};

std::string cigar_of(uint64_t lead, uint64_t m, uint64_t trail, char clip) {
  std::string c;
  if (lead) c += std::to_string(lead) + clip;
  c += std::to_string(m) + "M";
  if (trail) c += std::to_string(trail) + clip;
  return c;
}

// The two lines an aligner writes for the read of `plan` (as read 'r', mate 1).
Made make_read(World& w, const ReadPlan& plan) {
  const uint64_t dlen = 40, alen = 30;
  // The read in the fusion gene's orientation: outer bases, donor piece,
  // bases between, acceptor piece.
  // A few bases away from the parts' edges, which the search and the
  // part-edge rule each draw a little differently.
  const uint64_t d_from = w.donor_last() - 5 + 1 - dlen;  // first donor base aligned
  const uint64_t a_from = w.acceptor_first() + 5;
  std::string fwd;
  for (uint64_t k = 0; k < plan.outer; ++k) fwd += w.fg.at(d_from - plan.outer + k);
  for (uint64_t k = 0; k < dlen; ++k) fwd += w.fg.at(d_from + k);
  for (uint64_t k = 0; k < plan.between; ++k) fwd += "ACGT"[k % 4];
  for (uint64_t k = 0; k < alen; ++k) fwd += w.fg.at(a_from + k);
  const uint64_t n = fwd.size();
  const uint64_t a_read = plan.outer + dlen + plan.between;  // where the acceptor piece starts in fwd
  if (plan.mismatch) fwd[a_read + 20] = fwd[a_read + 20] == 'A' ? 'C' : 'A';
  // Microhomology: the genome before the acceptor part repeats the read's
  // last donor bases, so the acceptor piece may extend back over them.
  bool a_against;
  for (uint64_t k = 1; k <= plan.overlap; ++k) {
    const uint64_t p = World::genome_pos(*w.acceptor, a_from, a_against) + (a_against ? k : 0 - k);
    const char b = fwd[a_read - k];
    w.chr2[p] = a_against ? comp(b) : b;
    w.fg[a_from - k] = b;
  }

  struct Piece {
    std::string chrom;
    uint64_t pos;
    bool rev;              // aligned against the read's sequence
    uint64_t from, len;    // bases of fwd it aligns
  } d{"chr1", 0, false, plan.outer, dlen}, a{"chr2", 0, false, a_read - plan.overlap, alen + plan.overlap};
  bool against;
  const uint64_t d_first = World::genome_pos(*w.donor, d_from, against);
  d.rev = against;
  d.pos = against ? d_first - (dlen - 1) : d_first;
  const uint64_t a_first = World::genome_pos(*w.acceptor, a_from, against);
  a.rev = against;
  a.pos = against ? a_first - (alen - 1) : a_first - plan.overlap;

  const std::string read = plan.reversed ? revcomp(fwd) : fwd;
  auto line = [&](const Piece& p, bool supp, const Piece& other) {
    // Read-order bounds of the piece, then turned to the line's orientation.
    const bool rev = p.rev != plan.reversed;
    uint64_t lead = plan.reversed ? n - p.from - p.len : p.from;
    uint64_t trail = n - lead - p.len;
    if (rev) std::swap(lead, trail);  // the line shows the read turned over
    const char clip = supp && plan.hard ? 'H' : 'S';
    const std::string cigar = cigar_of(lead, p.len, trail, clip);
    std::string seq = rev ? revcomp(read) : read;
    std::string qual(n, 'F');
    for (uint64_t k = 0; k < n; ++k) qual[k] = static_cast<char>('!' + (k % 40));
    if (rev) std::reverse(qual.begin(), qual.end());
    if (clip == 'H') {
      seq = seq.substr(lead, p.len);
      qual = qual.substr(lead, p.len);
    }
    const bool orev = other.rev != plan.reversed;
    uint64_t olead = plan.reversed ? n - other.from - other.len : other.from;
    uint64_t otrail = n - olead - other.len;
    if (orev) std::swap(olead, otrail);
    const std::string sa = other.chrom + "," + std::to_string(other.pos) + "," + (orev ? "-" : "+") + "," +
                           cigar_of(olead, other.len, otrail, 'S') + ",60,0;";
    // NM and MD of the piece: one mismatch in the acceptor piece when asked.
    std::string tags = "\tNM:i:0\tMD:Z:" + std::to_string(p.len);
    if (plan.mismatch && &p == &a) {
      // The mismatched base in the piece's own (genome) order.
      const uint64_t in_piece = a_read + 20 - p.from;
      const uint64_t at = p.rev ? p.len - 1 - in_piece : in_piece;
      const char ref = w.fg.at(a_from + 20);
      const char ref_genome = a.rev ? comp(ref) : ref;
      tags = "\tNM:i:1\tMD:Z:" + std::to_string(at) + ref_genome + std::to_string(p.len - 1 - at);
    }
    const int flag = BAM_FPAIRED | BAM_FREAD1 | (rev ? BAM_FREVERSE : 0) | (supp ? BAM_FSUPPLEMENTARY : 0);
    return "r\t" + std::to_string(flag) + "\t" + p.chrom + "\t" + std::to_string(p.pos) + "\t60\t" + cigar +
           "\t*\t0\t0\t" + seq + "\t" + qual + tags + "\tSA:Z:" + sa;
  };
  Made m;
  const Piece& prim = plan.primary_is_donor ? d : a;
  const Piece& supp = plan.primary_is_donor ? a : d;
  m.primary = line(prim, false, supp);
  m.supplementary = line(supp, true, prim);
  m.read = read;
  m.mismatches = plan.mismatch ? 1 : 0;
  return m;
}

// The lines converted as the step does it: listed, placed on the fusion
// gene's segments found for it, converted. Fails the test unless exactly
// one alignment is listed and placed once.
bool lift(const World& w, const std::vector<std::string>& lines, SamRec& out, std::string& said) {
  RecordLists aligns;
  for (const std::string& l : lines) aligns.first.emplace_back(l, 5);
  ListedAlignments listed;
  testing::internal::CaptureStdout();
  fusiostd2oneline(aligns, listed);
  said = testing::internal::GetCapturedStdout();
  out = listed.first.empty() ? SamRec() : *listed.first[0];
  if (listed.first.size() != 1 || !listed.second.empty()) {
    said += "listed " + std::to_string(listed.first.size()) + " and " + std::to_string(listed.second.size());
    return false;
  }
  std::vector<const GeneGenomeLoc*> found;
  SegmentIndex(w.coord_map).find(*listed.first[0], 100000, found);
  if (found.size() != 1) {
    said += "placed on " + std::to_string(found.size()) + " segments: " + out.tostring(0, 0);
    return false;
  }
  if (!stays_in_part(found[0], out)) {
    said += "leaves its part: " + out.tostring(0, 0);
    return false;
  }
  testing::internal::CaptureStdout();
  convert_alignment_coordinate(found[0], out);
  said += testing::internal::GetCapturedStdout();
  return true;
}

// True when an operation of `cigar` has length 0 ("30M0N20M").
bool has_empty_operation(const std::string& cigar) {
  for (size_t i = 0; i < cigar.size(); ++i)
    if (cigar[i] == '0' && (i == 0 || !isdigit(static_cast<unsigned char>(cigar[i - 1])))) return true;
  return false;
}

std::string with_fusion_tag(std::string line) { return line + "\tZF:Z:FUS_1_2(++)"; }

}  // namespace

// Every form of the read lifts to a line that aligns all of its bases to the
// fusion gene, with NM its edits, and equals the line of the same pieces
// given as tagged halves in read order.
TEST(ChimericMerge, PrimaryAndSupplementaryLiftToTheFusionGene) {
  const ReadPlan plans[] = {
      // what                               ds   as   rev    prim_d supp1st hard  ovl bt outer mism
      {"forward read, soft clips",          '+', '+', false, true,  false, false, 0, 0, 0, false},
      {"supplementary first in the file",   '+', '+', false, true,  true,  false, 0, 0, 0, false},
      {"hard-clipped supplementary",        '+', '+', false, true,  false, true,  0, 0, 0, false},
      {"reversed read",                     '+', '+', true,  true,  false, true,  0, 0, 0, false},
      {"acceptor piece is the primary",     '+', '+', false, false, true,  true,  0, 0, 0, false},
      {"acceptor on the minus strand",      '+', '-', false, true,  false, true,  0, 0, 0, false},
      {"donor on the minus strand",         '-', '+', true,  false, false, false, 0, 0, 0, false},
      {"both parts on the minus strand",    '-', '-', false, true,  true,  true,  0, 0, 0, false},
      {"microhomology of 3 trimmed",        '+', '+', false, true,  false, true,  3, 0, 0, false},
      {"microhomology, reversed, minus",    '+', '-', true,  false, false, true,  4, 0, 0, true},
      {"bases between become an insertion", '+', '+', false, true,  false, false, 0, 3, 0, false},
      {"between, hard clips, minus donor",  '-', '+', false, false, true,  true,  0, 2, 0, false},
      {"outer soft clip kept",              '+', '+', false, true,  false, true,  0, 0, 5, false},
      {"outer clip, reversed, minus",       '-', '-', true,  true,  true,  false, 0, 0, 4, true},
      {"mismatch counted in NM",            '+', '+', false, false, false, true,  0, 0, 0, true},
  };
  for (const ReadPlan& plan : plans) {
    World w(plan.ds, plan.as);
    const Made m = make_read(w, plan);
    std::vector<std::string> lines = {m.primary, m.supplementary};
    if (plan.supp_first) std::swap(lines[0], lines[1]);
    SamRec out;
    std::string said;
    ASSERT_TRUE(lift(w, lines, out, said)) << plan.what << ": " << said << "\n" << lines[0] << "\n" << lines[1];
    EXPECT_EQ(said, "") << plan.what;
    uint64_t edits = 0;
    std::string why;
    EXPECT_TRUE(edits_against(w, out, edits, why)) << plan.what << ": " << why << " " << out.tostring(1, 1);
    EXPECT_EQ(edits, m.mismatches + plan.between) << plan.what << ": " << out.tostring(1, 1);
    EXPECT_EQ(out.nm, edits) << plan.what;
    EXPECT_EQ(out.seq.size(), m.read.size()) << plan.what;
    EXPECT_TRUE(out.seq == m.read || out.seq == revcomp(m.read)) << plan.what << ": " << out.seq;
    EXPECT_FALSE(has_empty_operation(out.cigar)) << plan.what << ": " << out.cigar;
    if (plan.outer > 0) {
      EXPECT_NE(out.cigar.find(std::to_string(plan.outer) + "S"), std::string::npos) << plan.what << ": " << out.cigar;
    }

    // The same pieces as tagged halves, the read's first piece first.
    const bool donor_first = !plan.reversed;
    const std::string& first = donor_first == plan.primary_is_donor ? m.primary : m.supplementary;
    const std::string& second = donor_first == plan.primary_is_donor ? m.supplementary : m.primary;
    SamRec tagged_out;
    ASSERT_TRUE(lift(w, {with_fusion_tag(first), with_fusion_tag(second)}, tagged_out, said)) << plan.what << ": " << said;
    EXPECT_EQ(tagged_out.tostring(1, 1), out.tostring(1, 1)) << plan.what;
  }
}

// The record the join builds, field by field, for one hard-clipped read.
TEST(ChimericMerge, JoinedRecordFields) {
  // 20-base read: the first 12 on chr1 (forward), the last 10 on chr2
  // (reverse), overlapping by 2 on the read.
  const std::string read = "ACGTACGTAAGGCCTTGGAA";
  const std::string primary = "r\t65\tchr1\t100\t60\t12M8S\t*\t0\t0\t" + read + "\tIIIIIIIIIIIIIIIIIIII\tNM:i:1\tMD:Z:3T8" +
                              "\tSA:Z:chr2,500,-,10M10S,60,0;";
  const std::string supp = "r\t2129\tchr2\t500\t60\t10M10H\t*\t0\t0\t" + revcomp(read).substr(0, 10) +
                           "\tJJJJJJJJJJ\tNM:i:0\tSA:Z:chr1,100,+,12M8S,60,1;";
  RecordLists aligns;
  aligns.first.emplace_back(supp, 5);
  aligns.first.emplace_back(primary, 5);
  ListedAlignments listed;
  testing::internal::CaptureStdout();
  fusiostd2oneline(aligns, listed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(listed.first.size(), 1u);
  const SamRec& r = *listed.first[0];
  EXPECT_TRUE(r.is_fusion);
  EXPECT_EQ(r.chrom_name, "chr1");
  EXPECT_EQ(r.start, 100u);
  EXPECT_EQ(r.end, 111u);
  EXPECT_EQ(r.cigar_core, "12M");
  EXPECT_EQ(r.chrom_name2, "chr2");
  // The supplementary covers read bases 10..19: its 2 bases that the primary
  // also covers (its junction side is its right end: it is reversed) go.
  EXPECT_EQ(r.start2, 500u);
  EXPECT_EQ(r.end2, 507u);
  EXPECT_EQ(r.cigar_core2, "8M");
  EXPECT_EQ(r.mapped_len1, 12u);
  EXPECT_EQ(r.mapped_len2, 8u);
  EXPECT_EQ(r.seq, read.substr(0, 12) + revcomp(read).substr(0, 8));
  EXPECT_EQ(r.qual, std::string(12, 'I') + std::string(8, 'I'));  // the primary's qualities
  EXPECT_EQ(r.strand1, '+');
  EXPECT_EQ(r.strand2, '-');
  EXPECT_EQ(r.nm, 1);  // the primary's mismatch
  EXPECT_EQ(r.mate_chrom_name, "*");
}

// Which alignments of a mate are listed when supplementary pieces are among
// them, and what is said on standard output.
TEST(ChimericMerge, ListingRules) {
  const std::string seq = std::string(20, 'A') + std::string(20, 'C');
  const std::string q(40, 'I');
  auto line = [&](int flag, const std::string& chrom, int pos, const std::string& cigar, const std::string& sa,
                  const std::string& extra = "") {
    std::string l = "r\t" + std::to_string(flag) + "\t" + chrom + "\t" + std::to_string(pos) + "\t60\t" + cigar +
                    "\t=\t900\t0\t" + seq + "\t" + q + "\tNM:i:0";
    if (!sa.empty()) l += "\tSA:Z:" + sa;
    return l + extra;
  };
  const std::string P = line(65, "chr1", 100, "20M20S", "chr2,500,+,20S20M,60,0;");
  const std::string S = line(2113, "chr2", 500, "20S20M", "chr1,100,+,20M20S,60,0;");
  const std::string lone_said = "new format fusion alignment not together:\n" +
                                std::string("r\t0\tchr2\t500\t60\t20S20M\t=\t900\t0\t") + seq + "\t" + q +
                                "\tNM:i:0\tIH:i:0\tHI:i:0\n";
  struct Case {
    const char* what;
    std::vector<std::string> first, second;
    size_t listed1, listed2;
    bool first_fusion;  // the first mate's only listed record is a fusion record
    std::string said;
  } cases[] = {
      {"joined", {P, S}, {}, 1, 0, true, ""},
      {"joined, supplementary first", {S, P}, {}, 1, 0, true, ""},
      {"lone supplementary: reported, not listed", {S}, {}, 0, 0, false, lone_said},
      {"SA names a missing piece: reported; the primary stays plain",
       {line(65, "chr1", 100, "20M20S", "chr2,500,+,20S20M,60,0;"),
        line(2113, "chr2", 500, "20S20M", "chr1,300,+,20M20S,60,0;")},
       {}, 1, 0, false, lone_said},
      {"SA CIGAR differs: not each other's",
       {line(65, "chr1", 100, "20M20S", "chr2,500,+,20S20M,60,0;"),
        line(2113, "chr2", 500, "20S20M", "chr1,100,+,21M19S,60,0;")},
       {}, 1, 0, false, lone_said},
      {"supplementary filtered out: the primary plain, nothing said", {P}, {}, 1, 0, false, ""},
      {"three pieces: every one listed",
       {line(65, "chr1", 100, "20M20S", "chr2,500,+,20S20M,60,0;chr3,50,+,30S10M,60,0;"),
        line(2113, "chr2", 500, "20S20M", "chr1,100,+,20M20S,60,0;chr3,50,+,30S10M,60,0;"),
        line(2113, "chr3", 50, "30S10M", "chr1,100,+,20M20S,60,0;chr2,500,+,20S20M,60,0;")},
       {}, 3, 0, false, ""},
      {"two supplementary lines: every one listed", {P, S, S}, {}, 3, 0, false, ""},
      {"a secondary alignment stays listed", {P, S, line(321, "chr5", 700, "40M", "")}, {}, 2, 0, true, ""},
      {"the secondary is no primary for the SA", {line(321, "chr1", 100, "20M20S", "chr2,500,+,20S20M,60,0;"), S},
       {}, 1, 0, false, lone_said},
      {"supplementary on the other mate", {line(65, "chr4", 10, "40M", "")},
       {line(129, "chr1", 100, "20M20S", "chr2,500,+,20S20M,60,0;"),
        line(2177, "chr2", 500, "20S20M", "chr1,100,+,20M20S,60,0;")},
       1, 1, false, ""},
      {"tagged lines with SA take the tagged path",
       {P + "\tZF:Z:FUS_1_2(++)", S + "\tZF:Z:FUS_1_2(++)"}, {}, 1, 0, true, ""},
  };
  for (const Case& c : cases) {
    RecordLists aligns;
    for (const std::string& l : c.first) aligns.first.emplace_back(l, 5);
    for (const std::string& l : c.second) aligns.second.emplace_back(l, 5);
    ListedAlignments listed;
    testing::internal::CaptureStdout();
    fusiostd2oneline(aligns, listed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << c.what;
    ASSERT_EQ(listed.first.size(), c.listed1) << c.what;
    ASSERT_EQ(listed.second.size(), c.listed2) << c.what;
    if (c.listed1 >= 1) {
      EXPECT_EQ(listed.first[0]->is_fusion, c.first_fusion) << c.what;
    }
    if (c.listed2 == 1) {
      EXPECT_TRUE(listed.second[0]->is_fusion) << c.what;
    }
  }
}

// The SA:Z: field and the full FLAG are kept by the parser, wherever the
// field stands and whichever way the line is read.
TEST(ChimericMerge, ParserKeepsFlagAndSa) {
  struct Case {
    std::string line;
    uint16_t sam_flag;
    std::string sa;
  } cases[] = {
      {"r\t2129\tchr1\t5\t60\t5M\t*\t0\t0\tACGTA\tIIIII\tNM:i:0\tSA:Z:chr2,9,+,5M,60,0;", 2129, "chr2,9,+,5M,60,0;"},
      {"r\t65\tchr1\t5\t60\t5M\t*\t0\t0\tACGTA\tIIIII\tSA:Z:chr2,9,+,5M,60,0;\tNM:i:0\tMD:Z:5", 65,
       "chr2,9,+,5M,60,0;"},
      // Blanks in the line: the scanner reads it.
      {"r 2048 chr1 5 60 5M * 0 0 ACGTA IIIII NM:i:0 SA:Z:chr3,1,-,5M,0,0;", 2048, "chr3,1,-,5M,0,0;"},
      // Many Z bytes before the field.
      {"r\t0\tchr1\t5\t60\t5M\t*\t0\t0\tZZZZZ\tZZZZZ\tXZ:Z:ZZZZ\tSA:Z:c,1,+,5M,0,0;", 0, "c,1,+,5M,0,0;"},
      {"r\t0\tchr1\t5\t60\t5M\t*\t0\t0\tACGTA\tIIIII\tNM:i:0\tXSA:Z:no", 0, ""},
      {"SA:Z:x\t0\tchr1\t5\t60\t5M\t*\t0\t0\tACGTA\tIIIII\tNM:i:0", 0, ""},
  };
  for (const Case& c : cases) {
    const SamRec r(c.line, 5);
    EXPECT_EQ(r.sam_flag, c.sam_flag) << c.line;
    EXPECT_EQ(r.flag, c.sam_flag & BAM_FREVERSE) << c.line;
    EXPECT_EQ(r.sa_tag, c.sa) << c.line;
  }
}

// Pieces that run against the fusion gene's parts (a forward donor piece on
// a minus-strand donor part) bring a piece's outer soft clip next to the
// skip: those read bases are written as an insertion, counted in NM, so
// that the CIGAR stays valid and uses every base of SEQ.
TEST(ChimericMerge, OuterClipNextToTheSkipBecomesAnInsertion) {
  World w('-', '+');
  const std::string read = std::string(5, 'G') + std::string(20, 'A') + std::string(15, 'C');
  const std::string q(40, 'I');
  const std::string first = "r\t0\tchr1\t1500\t60\t5S20M15S\t*\t0\t0\t" + read + "\t" + q + "\tNM:i:0\tZF:Z:FUS_1_2(-+)";
  const std::string second = "r\t0\tchr2\t5100\t60\t25S15M\t*\t0\t0\t" + read + "\t" + q + "\tNM:i:0\tZF:Z:FUS_1_2(-+)";
  SamRec out;
  std::string said;
  ASSERT_TRUE(lift(w, {first, second}, out, said)) << said;
  uint64_t query = 0, inserted = 0, len = 0;
  std::string letters;
  for (char c : out.cigar) {
    if (isdigit(static_cast<unsigned char>(c))) {
      len = len * 10 + static_cast<uint64_t>(c - '0');
      continue;
    }
    letters += c;
    if (c == 'M' || c == 'I' || c == 'S') query += len;
    if (c == 'I') inserted += len;
    len = 0;
  }
  ASSERT_GE(letters.size(), 3u) << out.cigar;
  EXPECT_EQ(letters.substr(1, letters.size() - 2).find_first_of("SH"), std::string::npos) << out.cigar;
  EXPECT_EQ(query, out.seq.size()) << out.cigar;
  EXPECT_EQ(inserted, 5u) << out.cigar;
  EXPECT_EQ(out.nm, 5) << out.cigar;
}
