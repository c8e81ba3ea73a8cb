// Placing one alignment on a fusion gene: the position rule, the segment
// search, the conversion of plain and fusion records, the reversed CIGARs,
// the mate columns, and the rule that keeps converted alignments inside
// their part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "coord_map.h"
#include "evidence.h"
#include "test_genes.h"
#include "SamRec.h"
#include "io/OutFile.h"
#include "sam_convert.h"
#include "temp_dir.h"

namespace {

// Genes (already widened) and fusion genes built in code:
//   GD chr1 1001..2000   GE chr1 3001..9000
//   GA chr2 5001..5500   GC chr2 7001..7400   GB chr3 101..300
// GD~GA: donor part fusion 0..999, acceptor part 1000..1499.
struct Genes {
  std::map<std::string, Gene> genes;
  std::map<std::string, FusionGene> fusion_genes;
  std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;

  Genes() {
    add("GD", "chr1", 1001, 2000);
    add("GE", "chr1", 3001, 9000);
    add("GA", "chr2", 5001, 5500);
    add("GC", "chr2", 7001, 7400);
    add("GB", "chr3", 101, 300);
  }
  void add(const std::string& name, const std::string& chrom, uint64_t start, uint64_t end) {
    testgenes::add_gene(genes, name, chrom, start, end);
  }
  FusionGene& fuse(const std::string& d, const std::string& a, char ds, char as) {
    FusionGene& fg = fusion_genes[d + "~" + a];
    fg.name = d + "~" + a;
    fg.donor_gene = &genes.at(d);
    fg.acceptor_gene = &genes.at(a);
    fg.donor_strand = ds;
    fg.acceptor_strand = as;
    fg.derive_positions();
    return fg;
  }
  void index() { gene2genome_coordinate(fusion_genes, coord_map); }
  // The segment of one side of a fusion gene.
  const GeneGenomeLoc* seg(const std::string& fusion_gene, bool donor) const {
    for (const auto& chrom : coord_map)
      for (const GeneGenomeLoc& s : chrom.second)
        if (s.fusion_gene->name == fusion_gene && s.is_donor == donor) return &s;
    return nullptr;
  }
};

std::string plain_line(const std::string& chrom, uint64_t pos, const std::string& cigar, const std::string& seq,
                       const std::string& qual, int flag = 0) {
  return "r1/1\t" + std::to_string(flag) + "\t" + chrom + "\t" + std::to_string(pos) + "\t60\t" + cigar +
         "\t=\t900\t-250\t" + seq + "\t" + qual + "\tNM:i:1\tMD:Z:5A24";
}

std::string fusion_line(const std::string& c1, char s1, uint64_t p1, const std::string& cig1, const std::string& c2,
                        char s2, uint64_t p2, const std::string& cig2, const std::string& seq,
                        const std::string& qual) {
  return "r1/1\t" + c1 + "\t" + std::string(1, s1) + "\t" + std::to_string(p1) + "\t" + cig1 + "\t" + c2 + "\t" +
         std::string(1, s2) + "\t" + std::to_string(p2) + "\t" + cig2 + "\t" + seq + "\t" + qual + "\tNM:i:0";
}

std::vector<std::string> names(const std::vector<const GeneGenomeLoc*>& found) {
  std::vector<std::string> out;
  for (const GeneGenomeLoc* s : found) out.push_back(s->fusion_gene->name + (s->is_donor ? ":donor" : ":acceptor"));
  return out;
}

// The plain segment search, an oracle for SegmentIndex written apart from
// it: every segment of the record's chromosome tried in order of start, the
// first one found by a partition point, with no bisection of its own and no
// cache. Returns whether it found any.
bool oracle_find_segments(const SamRec* samrec, const SegmentMap& coord_map, uint64_t max_gene_len,
                          std::vector<const GeneGenomeLoc*>& found) {
  if (samrec->is_unmapped) return false;
  auto same_chrom = [](std::string_view a, std::string_view b) { return a == b || chrom_key(a) == chrom_key(b); };
  // The segments of every chromosome of that name, by start (in list
  // order among equal starts).
  std::vector<const GeneGenomeLoc*> segs;
  for (const auto& kv : coord_map)
    if (same_chrom(kv.first, samrec->chrom_name))
      for (const GeneGenomeLoc& seg : kv.second) segs.push_back(&seg);
  std::stable_sort(segs.begin(), segs.end(),
                   [](const GeneGenomeLoc* a, const GeneGenomeLoc* b) { return a->start < b->start; });

  // The first segment whose start is not below start - max_gene_len.
  const uint64_t lowest = samrec->start > max_gene_len ? samrec->start - max_gene_len : 0;
  const auto first =
      std::partition_point(segs.begin(), segs.end(), [lowest](const GeneGenomeLoc* seg) { return seg->start < lowest; });
  for (auto it = first; it != segs.end(); ++it) {
    const GeneGenomeLoc& seg = **it;
    if (seg.start > samrec->end) break;
    if (samrec->end > seg.end || seg.start > samrec->start) continue;
    if (samrec->is_fusion) {
      const Side partner = partner_side(seg);
      if (!same_chrom(samrec->chrom_name2, partner_chrom(seg)) || partner.gs > samrec->start2 ||
          samrec->end2 > partner.ge)
        continue;
    }
    found.push_back(&seg);
  }
  return !found.empty();
}

}  // namespace

// ---- Position rule ------------------------------------------------------------

TEST(ConvertPointCoordinate, PlusCountsFromTheStartMinusFromTheEnd) {
  struct Case {
    uint64_t pos, gs, ge, fs;
    char strand;
    uint64_t want;
  } cases[] = {
      {1100, 1000, 2000, 0, '+', 100},
      {1000, 1000, 2000, 0, '+', 0},
      {1100, 1000, 2000, 0, '-', 900},
      {2000, 1000, 2000, 0, '-', 0},
      {5300, 5000, 5500, 1001, '+', 1301},
      {5300, 5000, 5500, 1001, '-', 1201},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_point_coordinate(c.pos, c.gs, c.ge, c.fs, 12345, c.strand), c.want)
        << c.pos << " on " << c.strand;
  }
}

TEST(ConvertPointCoordinate, OtherStrandEndsTheRunWithStatusOne) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    (void)convert_point_coordinate(1100, 1000, 2000, 0, 0, '.');
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "strand?\n");
}

// ---- Segment search ---------------------------------------------------------------

TEST(SegmentSearch, PlainAlignmentMustLieInsideTheSegment) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.fuse("GD", "GC", '+', '+');  // a second fusion gene of GD: an equal chr1 segment
  g.fuse("GE", "GA", '+', '+');
  g.index();
  const std::vector<std::string> both_gd = {"GD~GA:donor", "GD~GC:donor"};
  const std::vector<std::string> none;
  struct Case {
    const char* what;
    std::string chrom;
    uint64_t pos;
    std::string cigar;
    uint64_t max_gene_len;
    std::vector<std::string> want;
  } cases[] = {
      {"bounds equal to the segment's", "chr1", 1001, "1000M", 1000, both_gd},
      {"one before the start", "chr1", 1000, "30M", 1000, none},
      {"one past the end", "chr1", 1972, "30M", 1000, none},
      {"last position on the end", "chr1", 1971, "30M", 1000, both_gd},
      {"spliced, the intron counts", "chr1", 1900, "30M50N21M", 1000, both_gd},
      {"spliced past the end", "chr1", 1900, "30M50N22M", 1000, none},
      {"chromosome without segments", "chr9", 1100, "30M", 1000, none},
      {"start below max_gene_len: from the first segment", "chr1", 1001, "30M", 5000, both_gd},
      {"inside GE, which starts within max_gene_len", "chr1", 8001, "30M", 6000, {"GE~GA:donor"}},
      {"inside GE, which starts beyond max_gene_len: never reached", "chr1", 8001, "30M", 1000, none},
      {"acceptor segments", "chr2", 5101, "30M", 1000, {"GD~GA:acceptor", "GE~GA:acceptor"}},
  };
  SegmentIndex index(g.coord_map);  // one index for all cases: its chromosome cache is crossed
  for (const Case& c : cases) {
    const std::string seq(30, 'A');
    SamRec r(plain_line(c.chrom, c.pos, c.cigar, seq, seq), 5);
    std::vector<const GeneGenomeLoc*> found;
    const bool any = oracle_find_segments(&r, g.coord_map, c.max_gene_len, found);
    EXPECT_EQ(names(found), c.want) << c.what;
    EXPECT_EQ(any, !c.want.empty()) << c.what;
    std::vector<const GeneGenomeLoc*> indexed;
    index.find(r, c.max_gene_len, indexed);
    EXPECT_EQ(names(indexed), c.want) << c.what << " (index)";
  }
}

TEST(SegmentSearch, UnmappedRecordFindsNothing) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.index();
  SamRec r(plain_line("chr1", 1100, "*", "ACGT", "IIII"), 5);
  ASSERT_TRUE(r.is_unmapped);
  std::vector<const GeneGenomeLoc*> found;
  EXPECT_FALSE(oracle_find_segments(&r, g.coord_map, 1000, found));
  EXPECT_TRUE(found.empty());
  SegmentIndex(g.coord_map).find(r, 1000, found);
  EXPECT_TRUE(found.empty());
}

TEST(SegmentSearch, FusionSecondHalfMustLieInThePartnerSide) {
  Genes g;
  g.fuse("GD", "GA", '+', '-');
  g.fuse("GD", "GC", '+', '+');
  g.index();
  struct Case {
    const char* what;
    std::string chrom2;
    uint64_t pos2;
    std::vector<std::string> want;
  } cases[] = {
      {"inside GA", "chr2", 5101, {"GD~GA:donor"}},
      {"on GA's first position", "chr2", 5001, {"GD~GA:donor"}},
      {"on GA's last position", "chr2", 5481, {"GD~GA:donor"}},
      {"one past GA's end", "chr2", 5482, {}},
      {"one before GA's start", "chr2", 5000, {}},
      {"inside GC", "chr2", 7001, {"GD~GC:donor"}},
      {"on another chromosome", "chr3", 5101, {}},
  };
  SegmentIndex index(g.coord_map);
  for (const Case& c : cases) {
    SamRec r(fusion_line("chr1", '+', 1101, "30M", c.chrom2, '+', c.pos2, "20M", std::string(50, 'A'),
                         std::string(50, 'I')),
             5);
    ASSERT_TRUE(r.is_fusion);
    std::vector<const GeneGenomeLoc*> found;
    EXPECT_EQ(oracle_find_segments(&r, g.coord_map, 1000, found), !c.want.empty()) << c.what;
    EXPECT_EQ(names(found), c.want) << c.what;
    std::vector<const GeneGenomeLoc*> indexed;
    index.find(r, 1000, indexed);
    EXPECT_EQ(names(indexed), c.want) << c.what << " (index)";
  }
}

// The index must find what the plain search finds, also on crowded lists:
// many segments with equal starts, records at and around every bound, plain
// and fusion records, every max_gene_len from 0 up; and its part test must
// give what stays_in_part gives. `scale` spreads the genes apart: at 1 they
// share one bin of the covered map, at 1000 they lie in bins of their own
// with empty bins between them, and records (also ones that map no base,
// whose end lies before their start) fall in both.
void expect_index_finds_what_the_search_finds(uint64_t scale) {
  Genes g;
  uint64_t seed = 7;
  auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  const char* chroms[] = {"chr1", "chr2"};
  for (int i = 0; i < 40; ++i) {
    const uint64_t start = 1 + 50 * next(20) * scale;  // few distinct starts
    g.add("G" + std::to_string(i), chroms[next(2)], start, start + 20 + next(300 * scale));
  }
  for (int i = 0; i < 60; ++i)
    g.fuse("G" + std::to_string(next(40)), "G" + std::to_string(next(40)), next(2) ? '+' : '-',
           next(2) ? '+' : '-');
  g.index();
  SegmentIndex index(g.coord_map);
  int compared = 0, nonempty = 0, outside = 0;
  for (int k = 0; k < 4000; ++k) {
    const std::string c1 = next(5) ? chroms[next(2)] : "chr7";
    // A quarter of the records start on a gene's first base, where a '+' part
    // leaves its window.
    const uint64_t p1 = next(4) == 0 ? 1 + 50 * next(20) * scale : 1 + next(1400 * scale);
    const uint64_t len1 = 1 + next(120);
    const uint64_t max_gene_len = next(4) == 0 ? 0 : next(400 * scale);
    const std::string cigar1 =
        next(8) == 0 ? std::to_string(1 + next(100 * scale)) + "I" : std::to_string(len1) + "M";
    std::string line;
    if (next(3) == 0)
      line = fusion_line(c1, '+', p1, cigar1, chroms[next(2)], '+', 1 + next(1400 * scale),
                         std::to_string(1 + next(60)) + "M", std::string(200, 'A'), std::string(200, 'I'));
    else
      line = plain_line(c1, p1, cigar1, "A", "I");
    SamRec r(line, 5);
    std::vector<const GeneGenomeLoc*> want, got;
    std::vector<bool> stays;
    oracle_find_segments(&r, g.coord_map, max_gene_len, want);
    index.find(r, max_gene_len, got, &stays);
    ASSERT_EQ(got, want) << line << " max_gene_len " << max_gene_len;
    ASSERT_EQ(stays.size(), got.size()) << line;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(stays[i], stays_in_part(got[i], r)) << line << " on " << got[i]->fusion_gene->name;
      outside += !stays[i];
    }
    ++compared;
    nonempty += !want.empty();
  }
  // The fixture must exercise hits, not only misses, and records that
  // would leave their part.
  EXPECT_GT(nonempty, compared / 10);
  EXPECT_GT(outside, 0);
}

TEST(SegmentIndex, FindsWhatTheSearchFinds) {
  expect_index_finds_what_the_search_finds(1);
  expect_index_finds_what_the_search_finds(1000);
}

// Segments far out on a chromosome leave it without a covered map; it is
// searched in full, and nearer chromosomes keep theirs. A record that maps
// no base ends before it starts: it is found by its end, which may lie in a
// covered bin when its start does not.
TEST(SegmentIndex, CoveredMapKeepsEveryRecordASegmentTakes) {
  Genes g;
  const uint64_t far = (SegmentIndex::kMaxBins << SegmentIndex::kBinBits) + 5000;
  g.add("GF", "chr1", far, far + 1000);
  g.add("GN", "chr2", 100001, 101000);
  g.fuse("GF", "GN", '+', '+');
  g.index();
  SegmentIndex index(g.coord_map);
  struct Case {
    std::string chrom;
    uint64_t pos;
    std::string cigar;
    uint64_t max_gene_len;
    std::vector<std::string> want;
    bool far;  // far(): the covered map turns the record away (for records that end at or after their start)
  } cases[] = {
      {"chr1", far + 10, "30M", 2000, {"GF~GN:donor"}, false},
      {"chr1", far - 100000, "30M", 2000, {}, false},  // no map: searched
      {"chr2", 100101, "30M", 2000, {"GF~GN:acceptor"}, false},
      {"chr2", 300101, "30M", 2000, {}, true},
      {"chr2", 1, "30M", 2000, {}, true},
      {"chr2", 131072, "0M", 2000, {}, false},  // ends on 131071, in the bin of GN
      {"chr2", 131073, "0M", 2000, {}, true},
      {"chr3", 100101, "30M", 2000, {}, true},  // no segment on it
      {"chr2", 300101, "200050I", 300000, {"GF~GN:acceptor"}, true},  // ends at 100050
      {"chr2", 300101, "200050I", 2000, {}, true},  // the segment starts too far before it
  };
  for (const Case& c : cases) {
    SamRec r(plain_line(c.chrom, c.pos, c.cigar, "A", "I"), 5);
    if (r.end + 1 >= r.start) {
      EXPECT_EQ(index.far(c.chrom, c.pos), c.far) << c.chrom << ":" << c.pos << " " << c.cigar;
      if (c.far) {
        EXPECT_TRUE(c.want.empty()) << c.chrom << ":" << c.pos << " " << c.cigar;
      }
    }
    std::vector<const GeneGenomeLoc*> found;
    index.find(r, c.max_gene_len, found);
    EXPECT_EQ(names(found), c.want) << c.chrom << ":" << c.pos << " " << c.cigar;
    std::vector<const GeneGenomeLoc*> oracle;
    oracle_find_segments(&r, g.coord_map, c.max_gene_len, oracle);
    EXPECT_EQ(names(oracle), c.want) << c.chrom << ":" << c.pos << " " << c.cigar << " (search)";
  }
}

// ---- Plain conversion -------------------------------------------------------------

TEST(ConvertAlignmentCoordinate, PlainOnBothStrandsOfBothSides) {
  struct Case {
    const char* what;
    char donor_strand, acceptor_strand;
    bool donor;
    std::string chrom;
    uint64_t pos;
    std::string cigar, seq, qual;
    int flag;
    // Expected.
    uint64_t start, end;
    std::string cigar_out, seq_out, qual_out;
    int flag_out;
  } cases[] = {
      {"'+' donor keeps everything but the position", '+', '-', true, "chr1", 1101, "5S30M", "TTTTTACGTACGTACGTACGTACGTACGTACGTAC",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi", 16, 100, 129, "5S30M", "TTTTTACGTACGTACGTACGTACGTACGTACGTAC",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi", 16},
      {"'-' donor: mirrored deletion, reverse complement, flag flipped", '-', '+', true, "chr1", 1101, "4M2D3M", "AACCGGT",
       "ABCDEFG", 0, 2000 - 1109, 2000 - 1101, "3M2D4M", "ACCGGTT", "GFEDCBA", 16},
      {"'-' acceptor: soft clip moves to the end", '+', '-', false, "chr2", 5101, "2S5M", "GGACGTA", "ABCDEFG", 16,
       5500 - 5105 + 1000, 5500 - 5101 + 1000, "5M2S", "TACGTCC", "GFEDCBA", 0},
      {"'+' acceptor: spliced, shifted by the acceptor's fusion start", '-', '+', false, "chr2", 5101, "3M90N4M",
       "ACGTACG", "ABCDEFG", 0, 1100, 1100 + 96, "3M90N4M", "ACGTACG", "ABCDEFG", 0},
      {"'-' side: insertion and intron mirrored", '-', '+', true, "chr1", 1101, "2M1I3M20N2M", "AACCCGTA", "ABCDEFGH", 0,
       2000 - 1127, 2000 - 1101, "2M20N3M1I2M", "TACGGGTT", "HGFEDCBA", 16},
      {"'-' side: a SEQ and QUAL of * stay *", '-', '+', true, "chr1", 1101, "7M", "*", "*", 0, 2000 - 1107,
       2000 - 1101, "7M", "*", "*", 16},
  };
  for (const Case& c : cases) {
    Genes g;
    g.fuse("GD", "GA", c.donor_strand, c.acceptor_strand);
    g.index();
    SamRec r(plain_line(c.chrom, c.pos, c.cigar, c.seq, c.qual, c.flag), 5);
    convert_alignment_coordinate(g.seg("GD~GA", c.donor), r);
    EXPECT_EQ(r.chrom_name, "chrGD~GA") << c.what;
    EXPECT_EQ(r.start, c.start) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
    EXPECT_EQ(r.cigar, c.cigar_out) << c.what;
    EXPECT_EQ(r.seq, c.seq_out) << c.what;
    EXPECT_EQ(r.qual, c.qual_out) << c.what;
    EXPECT_EQ(r.flag, c.flag_out) << c.what;
    // The mate columns stay as they were read.
    EXPECT_EQ(r.mate_chrom_name, "=") << c.what;
    EXPECT_EQ(r.mate_start, 900u) << c.what;
    EXPECT_EQ(r.insert_size, -250) << c.what;
  }
}

TEST(ConvertAlignmentCoordinate, WrittenLineOfAConvertedRecord) {
  Genes g;
  g.fuse("GD", "GA", '-', '+');
  g.index();
  SamRec r(plain_line("chr1", 1101, "2S3M1D2M", "TTACGTA", "ABCDEFG", 0), 5);
  convert_alignment_coordinate(g.seg("GD~GA", true), r);
  // 1101..1106 on the '-' donor part 1001..2000: 894..899.
  EXPECT_EQ(r.tostring(1, 1), "r1/1\t16\tchrGD~GA\t894\t60\t2M1D3M2S\t=\t900\t-250\tTACGTAA\tGFEDCBA\tNM:i:1\tIH:i:1\tHI:i:1");
}

TEST(ConvertAlignmentCoordinate, OtherStrandEndsTheRunWithStatusOne) {
  Genes g;
  g.fuse("GD", "GA", '.', '+');
  g.index();
  SamRec r(plain_line("chr1", 1101, "7M", "ACGTACG", "ABCDEFG"), 5);
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    convert_alignment_coordinate(g.seg("GD~GA", true), r);
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "strand?\n");
}

// ---- Reversed CIGARs ------------------------------------------------------------------

TEST(ReverseJumpCode, BlocksAndIntronsMirrored) {
  using JC = std::vector<std::pair<uint64_t, int32_t>>;
  struct Case {
    JC jump_code;
    std::string want;
  } cases[] = {
      {{{100, 10}, {200, 20}}, "20M90N10M"},
      {{{100, 10}, {110, -2}, {110, 20}}, "20M2I10M"},
      {{}, ""},
      {{{100, 30}}, "30M"},
      {{{100, 10}, {160, 0}}, "0I10M"},           // a block opened by N, never filled
      {{{100, 10}, {130, 20}, {200, 5}}, "5M50N20M20N10M"},
      // The gap is taken on the low 32 bits: next position below this block's end.
      {{{5000000000ull, 10}, {5000000000ull, 20}}, "20M-10N10M"},
  };
  for (const Case& c : cases) EXPECT_EQ(reverse_jump_code(c.jump_code), c.want) << c.want;
}

TEST(ReverseCigarOperations, EachOperationKeepsItsLength) {
  struct Case {
    const char* cigar;
    const char* want;
  } cases[] = {
      {"10M90N20M", "20M90N10M"}, {"10M2I20M", "20M2I10M"}, {"5S30M", "30M5S"},
      {"10M2D20M", "20M2D10M"},   {"10M10M", "10M10M"},     {"20N30M", "30M20N"},
      {"5S10M2D20M", "20M2D10M5S"}, {"3S10M1I4M200N6M2S", "2S6M200N4M1I10M3S"},
      {"", ""},                   {"60M", "60M"},           {"*", "*"},
      {"10M5", "510M"},  // trailing digits without an operation stay one piece
  };
  for (const Case& c : cases) EXPECT_EQ(reverse_cigar_operations(c.cigar), c.want) << c.cigar;
}

// ---- Fusion conversion --------------------------------------------------------------

TEST(ConvertAlignmentCoordinate, FusionHalvesCutTurnedAndJoined) {
  Genes g;
  g.fuse("GD", "GA", '+', '-');
  g.index();
  SamRec r(fusion_line("chr1", '+', 1101, "4M", "chr2", '-', 5101, "2M", "AAAACC", "ABCDEF"), 5);
  ASSERT_EQ(r.mapped_len1, 4u);
  ASSERT_EQ(r.mapped_len2, 2u);
  convert_alignment_coordinate(g.seg("GD~GA", true), r);
  EXPECT_EQ(r.seq, "AAAAGG");
  EXPECT_EQ(r.qual, "ABCDFE");
  // First half 1101..1104 -> 100..103; second 5101..5102 on '-' -> 1398..1399.
  EXPECT_EQ(r.start, 100u);
  EXPECT_EQ(r.end, 1399u);
  EXPECT_EQ(r.cigar, "4M1294N2M");
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(r.chrom_name, "chrGD~GA");
  EXPECT_FALSE(r.is_fusion);
  EXPECT_FALSE(r.has_fusion_tag);
  // A record of the two-ended format has no MAPQ: it is written as 255.
  EXPECT_EQ(r.tostring(1, 1),
            "r1/1\t0\tchrGD~GA\t100\t255\t4M1294N2M\t*\t0\t0\tAAAAGG\tABCDFE\tNM:i:0\tIH:i:1\tHI:i:1");
}

TEST(ConvertAlignmentCoordinate, FusionSecondHalfFirstOnTheFusionGene) {
  // Donor GB on chr3, acceptor GD on chr1: the record's first end (chr1)
  // lies in the acceptor part, so the second end leads on the fusion gene.
  Genes g;
  g.fuse("GB", "GD", '-', '-');
  g.index();
  SamRec r(fusion_line("chr1", '+', 1101, "3M10N2M", "chr3", '+', 201, "2M", "ACGTAGG", "ABCDEFG"), 5);
  ASSERT_EQ(r.flag, 0);
  ASSERT_EQ(r.flag2, 0);
  convert_alignment_coordinate(g.seg("GB~GD", false), r);
  // GB~GD: donor 0..199 (genome 101..300, '-'), acceptor 200..1199 ('-').
  // First half 1101..1115 -> 2000-1115+200 .. 2000-1101+200 = 1085..1099.
  // Second half 201..202 -> 300-202 .. 300-201 = 98..99.
  EXPECT_EQ(r.start, 98u);
  EXPECT_EQ(r.end, 1099u);
  EXPECT_EQ(r.cigar, "2M985N2M10N3M");
  EXPECT_EQ(r.seq, "CCTACGT");   // revcomp(GG) then revcomp(ACGTA)
  EXPECT_EQ(r.qual, "GFEDCBA");
  EXPECT_EQ(r.flag, 16);          // flag2, flipped on its '-' side
}

TEST(ConvertAlignmentCoordinate, FusionHalvesNextToEachOtherJoinWithoutASkip) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.index();
  struct Case {
    uint64_t pos2;
    const char* cigar2;
    const char* cigar;
  } cases[] = {
      {5001, "20M", "50M"},         // the second starts one after the first ends: one block
      {5002, "20M", "30M1N20M"},
      {5001, "2I18M", "30M2I18M"},  // touching halves whose join holds an insertion
  };
  for (const Case& c : cases) {
    SamRec r(fusion_line("chr1", '+', 1971, "30M", "chr2", '+', c.pos2, c.cigar2, std::string(50, 'A'),
                         std::string(50, 'I')),
             5);
    convert_alignment_coordinate(g.seg("GD~GA", true), r);
    EXPECT_EQ(r.cigar, c.cigar) << c.pos2 << " " << c.cigar2;
  }
}

TEST(ConvertAlignmentCoordinate, OverlappingHalvesWarnAndJoinWithoutASkip) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.index();
  struct Case {
    uint64_t pos1, pos2;
    const char* warning;
    const char* cigar;
  } cases[] = {
      // A second half before the partner start is mapped into the donor
      // range (the search would not take it; the conversion does not test).
      // First half 1951..1980 -> 950..979.
      {1951, 4970, "samrec.start2 < samrec.end\nr1/\n", "50M"},   // 969..988
      // Sharing one position: no warning, but the difference would wrap.
      {1951, 4980, "", "50M"},                                     // 979..998
      // First half 1971..2000 -> 970..999; the second starts before it.
      {1971, 4960, "samrec.start < samrec.end2\nr1/\n", "50M"},   // 959..978
      {1971, 4971, "samrec.start < samrec.end2\nr1/\n", "50M"},   // same start
  };
  for (const Case& c : cases) {
    SamRec r(fusion_line("chr1", '+', c.pos1, "30M", "chr2", '+', c.pos2, "20M", std::string(50, 'A'),
                         std::string(50, 'I')),
             5);
    r.tag_base_name = "r1/";
    testing::internal::CaptureStdout();
    convert_alignment_coordinate(g.seg("GD~GA", true), r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warning) << c.pos2;
    EXPECT_EQ(r.cigar, c.cigar) << c.pos2;
  }
}

TEST(ConvertAlignmentCoordinate, FusionQualityStarStaysStar) {
  Genes g;
  g.fuse("GD", "GA", '+', '-');
  g.index();
  SamRec r(fusion_line("chr1", '+', 1101, "4M", "chr2", '-', 5101, "2M", "AAAACC", "*"), 5);
  convert_alignment_coordinate(g.seg("GD~GA", true), r);
  EXPECT_EQ(r.seq, "AAAAGG");
  EXPECT_EQ(r.qual, "*");
}

TEST(FusionHalvesFit, HalvesMustFitSequenceAndQuality) {
  struct Case {
    const char* seq;
    const char* qual;
    bool fit;
  } cases[] = {
      {"AAAACC", "ABCDEF", true}, {"AAAACC", "*", true}, {"AAAAC", "ABCDE", true},  // halves overlap in the read
      {"AAA", "ABC", false},      {"AAAACC", "ABC", false}, {"*", "*", false},
  };
  for (const Case& c : cases) {
    SamRec r(fusion_line("chr1", '+', 1101, "4M", "chr2", '-', 5101, "2M", c.seq, c.qual), 5);
    EXPECT_EQ(fusion_halves_fit(r), c.fit) << c.seq << " " << c.qual;
  }
  SamRec plain(plain_line("chr1", 1101, "30M", "*", "*"), 5);
  EXPECT_TRUE(fusion_halves_fit(plain));
}

// ---- Staying inside the part ------------------------------------------------------------

TEST(StaysInPart, OutermostPositionOfTheWindowLeavesThePart) {
  struct Case {
    const char* what;
    char donor_strand, acceptor_strand;
    bool donor;
    std::string chrom;
    uint64_t pos;
    bool inside;
  } cases[] = {
      {"'+' donor at its start: POS 0", '+', '+', true, "chr1", 1001, false},
      {"'+' donor one further", '+', '+', true, "chr1", 1002, true},
      {"'+' donor at its end", '+', '+', true, "chr1", 1991, true},
      {"'-' donor at its end: POS 0", '-', '+', true, "chr1", 1991, false},
      {"'-' donor one before its end", '-', '+', true, "chr1", 1990, true},
      {"'-' donor at its start", '-', '+', true, "chr1", 1001, true},
      {"'+' acceptor at its start: on the donor's last base", '+', '+', false, "chr2", 5001, false},
      {"'+' acceptor at its end", '+', '+', false, "chr2", 5491, true},
      {"'-' acceptor at its end: on the donor's last base", '+', '-', false, "chr2", 5491, false},
      {"'-' acceptor at its start", '+', '-', false, "chr2", 5001, true},
      {"a strand other than + or - is left to the conversion", '.', '+', true, "chr1", 1001, true},
  };
  for (const Case& c : cases) {
    Genes g;
    g.fuse("GD", "GA", c.donor_strand, c.acceptor_strand);
    g.index();
    SamRec r(plain_line(c.chrom, c.pos, "10M", "ACGTACGTAC", "ABCDEFGHIJ"), 5);
    EXPECT_EQ(stays_in_part(g.seg("GD~GA", c.donor), r), c.inside) << c.what;
  }
}

TEST(StaysInPart, FusionRecordChecksBothHalves) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.index();
  struct Case {
    uint64_t pos1, pos2;
    bool inside;
  } cases[] = {{1101, 5101, true}, {1001, 5101, false}, {1101, 5001, false}, {1101, 5002, true}};
  for (const Case& c : cases) {
    SamRec r(fusion_line("chr1", '+', c.pos1, "30M", "chr2", '+', c.pos2, "20M", std::string(50, 'A'),
                         std::string(50, 'I')),
             5);
    EXPECT_EQ(stays_in_part(g.seg("GD~GA", true), r), c.inside) << c.pos1 << " " << c.pos2;
  }
}

// ---- Mate columns ------------------------------------------------------------------------

TEST(SetMatePairDistance, TemplateLengthFromTheLargerDistance) {
  struct Case {
    uint64_t s1, e1, s2, e2;
    int first_size, second_size;
  } cases[] = {
      {100, 150, 300, 350, 251, -251},
      {300, 350, 100, 150, -251, 251},
      {100, 200, 100, 200, 101, -101},  // a tie takes d1 = -100
      {100, 150, 151, 200, 101, -101},
      // Positions taken on their low 32 bits: 2^32 + 100 counts as 100.
      {4294967396ull, 4294967446ull, 300, 350, 251, -251},
  };
  for (const Case& c : cases) {
    SamRec a, b;
    a.start = c.s1;
    a.end = c.e1;
    b.start = c.s2;
    b.end = c.e2;
    set_mate_pair_distance(a, b);
    EXPECT_EQ(a.insert_size, c.first_size) << c.s1;
    EXPECT_EQ(b.insert_size, c.second_size) << c.s1;
    EXPECT_EQ(a.mate_start, c.s2);
    EXPECT_EQ(b.mate_start, c.s1);
    EXPECT_EQ(a.mate_chrom_name, "=");
    EXPECT_EQ(b.mate_chrom_name, "=");
  }
}

TEST(SetMatePairDistance, PairBitsAreOnlySet) {
  struct Case {
    uint16_t f1, f2, want1, want2;
    bool second_is_last;  // mates under one name: the second says it is the last segment
  } cases[] = {
      {0, 0, 0x43, 0x43, false},
      {0x10, 0, 0x53, 0x63, false},  // the second learns that its mate is reversed
      {0, 0x10, 0x63, 0x53, false},
      {0x110, 0x10, 0x173, 0x73, false},  // bits already set stay
      {0, 0, 0x43, 0x83, true},
      {0x10, 0, 0x53, 0xa3, true},
      {0, 0x10, 0x63, 0x93, true},
  };
  for (const Case& c : cases) {
    SamRec a, b;
    a.start = 100;
    a.end = 150;
    b.start = 300;
    b.end = 350;
    a.flag = c.f1;
    b.flag = c.f2;
    set_mate_pair_distance(a, b, c.second_is_last);
    EXPECT_EQ(a.flag, c.want1) << c.f1 << "/" << c.f2;
    EXPECT_EQ(b.flag, c.want2) << c.f1 << "/" << c.f2;
  }
}

// ---- The step on several threads ---------------------------------------------------------

// A part whose conversion stops the run stops it where one thread would
// have: what came before it is written, with its diagnostics, and nothing
// after it, even when later parts are already converted.
// What one run of the step on `in` gives: its status (0 when it ends
// normally), standard output, standard error and the output SAM.
struct StepResult {
  int status = 0;
  std::string out, err, sam;
};
std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
StepResult run_step(const SegmentMap& coord_map, const std::string& in, const std::string& out,
                    const SamStepOptions& options) {
  StepResult r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    extract_and_convert_sam(coord_map, in.c_str(), out.c_str(), 9000, {{"GD~GA", 1500}}, options);
  } catch (const textio::RunAbort& stop) {
    r.status = stop.status;
  }
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  r.sam = file_text(out);
  return r;
}

SamStepOptions options_of(unsigned threads, size_t chunk_bytes) {
  SamStepOptions o;
  o.threads = threads;
  o.chunk_bytes = chunk_bytes;
  return o;
}

TEST(ExtractAndConvertSamOnThreads, StopInAPartStopsWhereOneThreadStops) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.fuse("GE", "GC", '.', '+');
  g.index();
  const test_support::TempDir tmp("sam_threads");
  const std::string dir = tmp.path(), in = dir + "/in.sam";
  {
    std::ofstream sam(in);
    for (int i = 0; i < 40; ++i) {
      // A read on the bad fusion gene after 20 good ones; every read is
      // alone, and every fifth is a lone fusion half, which prints "what".
      const std::string name = "r" + std::to_string(i) + "/1";
      const uint64_t pos = i == 20 ? 3101 : 1101 + static_cast<uint64_t>(i);
      sam << name << "\t0\tchr1\t" << pos << "\t60\t7M\t*\t0\t0\tACGTACG\tABCDEFG"
          << (i % 5 == 4 ? "\tZF:Z:FUS_1_2(++)\n" : "\n");
    }
  }
  auto run = [&](const SamStepOptions& options) {
    return run_step(g.coord_map, in, dir + "/out" + std::to_string(options.threads) + ".sam", options);
  };
  const StepResult one = run(options_of(1, 64));
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, "strand?\n");
  // Lone halves r4, r9, r14 and r19 come before the stop, r24 after it.
  EXPECT_EQ(one.out.find("new format fusion alignment not together:\nr4/1\t"), 0u);
  EXPECT_NE(one.out.find("\nr19/1\t"), std::string::npos);
  EXPECT_EQ(one.out.find("\nr24/1\t"), std::string::npos);
  // The header and the 16 mapped reads before the bad one.
  EXPECT_EQ(std::count(one.sam.begin(), one.sam.end(), '\n'), 17);
  EXPECT_NE(one.sam.find("r18/1\t"), std::string::npos);
  EXPECT_EQ(one.sam.find("r21/1\t"), std::string::npos);
  for (const size_t chunk : {size_t{1}, size_t{100}, size_t{4096}}) {
    const StepResult many = run(options_of(3, chunk));
    EXPECT_EQ(many.status, one.status) << chunk;
    EXPECT_EQ(many.out, one.out) << chunk;
    EXPECT_EQ(many.err, one.err) << chunk;
    EXPECT_EQ(many.sam, one.sam) << chunk;
  }
}

// ---- Reads far from every fusion gene ----------------------------------------------

// Reads whose records all lie far from the fusion genes are passed over
// unparsed. Against every read parsed, nothing may change: the lines
// written, standard output (the parse's own diagnostics of far lines),
// standard error, the status, the evidence table (fragments counted,
// duplicates left out) and the note on the references, on one thread and
// on three with parts of every size.
TEST(ExtractAndConvertSam, PassingOverFarReadsChangesNothing) {
  Genes g;
  g.fuse("GD", "GA", '+', '+');
  g.index();
  FusionGene* fg = &g.fusion_genes.at("GD~GA");
  std::vector<Fusion> fusions(1);
  fusions[0].line = "F0\tinterchromosomal\t0.5\tGD,\tGA,\tchr1-chr2\t1\t1\t1\t1\t++";
  fusions[0].donor_chrom = "chr1";
  fusions[0].acceptor_chrom = "chr2";
  fusions[0].donor_strand = fusions[0].acceptor_strand = '+';
  fg->fusions.push_back(&fusions[0]);
  EvidenceTable table(fusions, {fg}, {"ok"});
  table.rows()[0].donor_point = 1000;
  table.rows()[0].acceptor_point = 1001;

  const test_support::TempDir tmp("sam_far");
  const std::string dir = tmp.path();
  const std::string seq(20, 'A'), qual(20, 'I');
  auto line = [&](const std::string& name, int flag, const std::string& chrom, uint64_t pos,
                  const std::string& cigar = "20M", const std::string& tags = "\tNM:i:0\tMD:Z:20") {
    return name + "\t" + std::to_string(flag) + "\t" + chrom + "\t" + std::to_string(pos) + "\t60\t" + cigar +
           "\t=\t" + std::to_string(pos + 200) + "\t220\t" + seq + "\t" + qual + tags + "\n";
  };
  // Mates share a name, as STAR and hisat2 write them; chr1 300001 and
  // chr5 lie far from GD (chr1 1001..2000) and GA (chr2 5001..5500); chr2
  // 7001 lies in a bin of GA's without being taken.
  const std::string mixed =
      line("near", 99, "chr1", 1101) + line("near", 147, "chr1", 1301) +
      line("span", 97, "chr1", 1501) + line("span", 145, "chr2", 5101) +
      line("far", 99, "chr1", 300001) + line("far", 147, "chr1", 300201) +
      line("dup", 1123, "chr5", 1000) + line("dup", 1171, "chr5", 1200) +
      line("qc", 611, "chr5", 2000) + line("qc", 659, "chr5", 2200) +
      line("untaken", 99, "chr2", 7001) + line("untaken", 147, "chr2", 7101) +
      line("mismatch", 99, "chr1", 300001, "20M", "\tNM:i:1\tMD:Z:25A0") + line("mismatch", 147, "chr1", 300201) +
      line("twoms", 99, "chr1", 300001, "10M10M") + line("twoms", 147, "chr1", 300201) +
      line("ntop", 99, "chr5", 100, "5N20M") + line("ntop", 147, "chr5", 300) +
      line("half", 99, "chr1", 300001, "20M", "\tNM:i:0\tZF:Z:FUS_1_2(++)") + line("half", 147, "chr1", 300201) +
      line("supp", 99, "chr1", 300001, "20M", "\tNM:i:0\tSA:Z:chr5,100,+,10S10M,60,0;") +
      line("supp", 2147, "chr5", 100, "10H10M", "\tNM:i:0\tSA:Z:chr1,300001,+,20M,60,0;") +
      line("supp", 147, "chr1", 300201) +
      line("farnear", 99, "chr1", 300001) + line("farnear", 147, "chr1", 1401) +
      line("nearfar", 99, "chr2", 5201) + line("nearfar", 147, "chr7", 100) +
      "unmapped\t77\t*\t0\t0\t*\t*\t0\t0\t" + seq + "\t" + qual + "\n" +
      "unmapped\t141\t*\t0\t0\t*\t*\t0\t0\t" + seq + "\t" + qual + "\n" +
      line("halfmapped", 73, "chr1", 1201) + "halfmapped\t133\tchr1\t1201\t0\t*\t=\t1201\t0\t" + seq + "\t" + qual +
      "\n" + line("multi", 99, "chr5", 100) + line("multi", 355, "chr5", 900) + line("multi", 147, "chr5", 300) +
      line("zero", 99, "chr1", 0) + line("zero", 147, "chr1", 300201) +
      line("nul", 99, "chr1", 300001, "20M", std::string("\tNM:i:0\0junk", 12)) + line("nul", 147, "chr1", 300201) +
      "twoended\tchr1\t+\t300001\t10M\tchr5\t-\t900\t10M\t" + seq + "\t" + qual + "\n" +
      line("twoended", 99, "chr1", 300001);
  // Only far references: the note names the first mapped record the reader
  // gives, mate 1's, though mate 2 stands first in the file.
  const std::string all_far = line("a", 147, "chr6", 100) + line("a", 99, "chr5", 100) + line("b", 99, "chr5", 900);

  struct Result : StepResult {
    std::string evidence;
  };
  auto run = [&](const std::string& in, unsigned threads, size_t chunk, bool pass_over) {
    SamStepOptions options = options_of(threads, chunk);
    options.evidence = &table;
    options.evidence_path = dir + "/evidence.tsv";
    options.pass_over_far = pass_over;
    Result r;
    static_cast<StepResult&>(r) = run_step(g.coord_map, in, dir + "/out.sam", options);
    r.evidence = file_text(options.evidence_path);
    return r;
  };
  for (const std::string* content : {&mixed, &all_far}) {
    const std::string in = dir + "/in.sam";
    std::ofstream(in, std::ios::binary) << *content;
    const Result parsed = run(in, 1, 64, false);
    SCOPED_TRACE(parsed.out + parsed.err);
    if (content == &mixed) {
      for (const char* printed : {"mismatch position large than mapped length?", "continue Ms?", "start with N?",
                                  "new format fusion alignment not together:\nhalf\t"})
        EXPECT_NE(parsed.out.find(printed), std::string::npos) << printed;
      EXPECT_NE(parsed.err.find("NUL byte in line"), std::string::npos);
      for (const char* written : {"\nnear\t", "\nspan\t", "\nfarnear\t", "\nnearfar\t", "\nhalfmapped\t"})
        EXPECT_NE(parsed.sam.find(written), std::string::npos) << written;
      EXPECT_EQ(parsed.sam.find("\nfar\t"), std::string::npos);
    } else {
      EXPECT_NE(parsed.err.find("(the alignments name references like 'chr5'"), std::string::npos);
    }
    EXPECT_NE(parsed.evidence.find("F0\t"), std::string::npos);
    for (const auto& [threads, chunk] : {std::pair{1u, size_t{64}}, {3u, size_t{1}}, {3u, size_t{300}}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, parts of " + std::to_string(chunk));
      const Result passed = run(in, threads, chunk, true);
      EXPECT_EQ(passed.status, parsed.status);
      EXPECT_EQ(passed.out, parsed.out);
      EXPECT_EQ(passed.err, parsed.err);
      EXPECT_EQ(passed.sam, parsed.sam);
      EXPECT_EQ(passed.evidence, parsed.evidence);
    }
  }
}
