// SamRec clipping: keeping the longest block (small anchors, end mismatches)
// and turning a fusion record into a plain record on one end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "SamRec.h"
#include "test_samrec_fields.h"

using samrec_test::describe;
using samrec_test::jump_text;

namespace {

// A read of n bases whose every window is distinct enough to show a cut
// taken at the wrong offset.
std::string bases(size_t n) {
  static const char kBase[] = "ACGT";
  std::string s;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s += kBase[(x >> 16) & 3];
  }
  return s;
}

std::string quals(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + (i * 7) % 90);
  return s;
}

std::string plain(const std::string& cigar, const std::string& seq, const std::string& qual,
                  const std::string& tail = "NM:i:0") {
  return "r/1\t0\tchr1\t100\t60\t" + cigar + "\t*\t0\t0\t" + seq + "\t" + qual + "\t" + tail;
}

SamRec parse(const std::string& line) {
  testing::internal::CaptureStdout();
  SamRec r(line, 5);
  testing::internal::GetCapturedStdout();
  return r;
}

struct Outcome {
  bool ok;
  std::string out, err;
};

template <class F>
Outcome run(F&& f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = f();
  Outcome o{ok, "", ""};
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

}  // namespace

// Blocks of a spliced read: which one stays, the CIGAR around it, the cut of
// seq and qual, and the refusals that leave the record untouched.
TEST(SamRecClip, SmallAnchorKeepsTheLongestBlock) {
  struct Case {
    const char* name;
    std::string cigar;
    size_t read_len;
    bool soft;
    bool ok;
    uint64_t start, end;
    std::string cigar_after, jump;
    size_t cut_from, cut_len;  // the bases of seq and qual kept without soft clips
    std::string err;
  };
  const Case cases[] = {
      {"long second block, soft", "30M870N70M", 100, true, true, 1000, 1069, "30S70M", "(1000,70)", 0, 100, ""},
      {"long second block, cut", "30M870N70M", 100, false, true, 1000, 1069, "70M", "(1000,70)", 30, 70, ""},
      {"long first block, soft", "70M870N30M", 100, true, true, 100, 169, "70M30S", "(100,70)", 0, 100, ""},
      {"long first block, cut", "70M870N30M", 100, false, true, 100, 169, "70M", "(100,70)", 0, 70, ""},
      {"middle block", "20M400N60M400N20M", 100, true, true, 520, 579, "20S60M20S", "(520,60)", 0, 100, ""},
      {"equal blocks: the first", "60M400N60M", 120, true, true, 100, 159, "60M60S", "(100,60)", 0, 120, ""},
      {"equal blocks, cut", "60M400N60M", 120, false, true, 100, 159, "60M", "(100,60)", 0, 60, ""},
      // The inserted bases count as read bases before the block.
      {"insertion before the block", "10M5I60M", 75, true, true, 110, 169, "15S60M", "(110,60)", 0, 75, ""},
      {"insertion before the block, cut", "10M5I60M", 75, false, true, 110, 169, "60M", "(110,60)", 15, 60, ""},
      // Bases soft-clipped at the start stand before the first block.
      {"leading soft clip", "5S30M870N70M", 105, true, true, 1000, 1069, "35S70M", "(1000,70)", 0, 105, ""},
      {"leading soft clip, cut", "5S30M870N70M", 105, false, true, 1000, 1069, "70M", "(1000,70)", 35, 70, ""},
      {"hard and soft clip", "4H5S70M870N30M3S", 108, true, true, 100, 169, "5S70M33S", "(100,70)", 0, 108, ""},
      {"clipped again", "30S70M", 100, true, true, 100, 169, "30S70M", "(100,70)", 0, 100, ""},
      // A deletion is walked as a gap between two blocks.
      {"deletion", "55M2D20M", 75, false, true, 100, 154, "55M", "(100,55)", 0, 55, ""},
      {"whole read, soft", "80M", 80, true, true, 100, 179, "80M", "(100,80)", 0, 80, "clip not correct\n"},
      {"whole read, cut", "80M", 80, false, true, 100, 179, "80M", "(100,80)", 0, 80, ""},
      // A read shorter than its CIGAR: no tail can be clipped.
      {"short read, soft", "30M870N70M", 90, true, true, 1000, 1069, "30S70M", "(1000,70)", 0, 90,
       " tail clip length\n"},
      {"short read, cut", "30M870N70M", 90, false, false, 0, 0, "", "", 0, 0, ""},
      {"blocks of 30 and 40, soft", "30M870N40M", 70, true, false, 0, 0, "", "", 0, 0, ""},
      {"blocks of 30 and 40, cut", "30M870N40M", 70, false, false, 0, 0, "", "", 0, 0, ""},
      {"block of 49", "49M100N20M", 69, true, false, 0, 0, "", "", 0, 0, ""},
      {"block of exactly 50", "50M100N20M", 70, true, true, 100, 149, "50M20S", "(100,50)", 0, 70, ""},
      // "continue Ms?" makes a block of 60 out of two M of 30: max_match_len
      // stays 30, below the threshold.
      {"joined Ms", "30M30M", 60, true, false, 0, 0, "", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string seq = bases(c.read_len), qual = quals(c.read_len);
    SamRec r = parse(plain(c.cigar, seq, qual));
    r.flank_tag = "XF:Z:GTAG,";
    r.flank_strings = {"GTAG"};
    const std::string before = describe(r), core = r.cigar_core;
    const Outcome o = run([&] { return r.clip_by_small_anchor(c.soft); });
    ASSERT_EQ(o.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(describe(r), before);
      EXPECT_EQ(o.err, "");
      continue;
    }
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.cigar, c.cigar_after);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    const uint64_t block = c.end - c.start + 1;
    EXPECT_EQ(r.mapped_len, block);
    EXPECT_EQ(r.min_match_len, block);
    EXPECT_EQ(r.max_match_len, block);
    EXPECT_EQ(r.seq, seq.substr(c.cut_from, c.cut_len));
    EXPECT_EQ(r.qual, qual.substr(c.cut_from, c.cut_len));
    EXPECT_EQ(r.cigar_core, core);  // only cigar is rewritten
    EXPECT_TRUE(r.is_unspliced && r.is_soft_clipped);
    EXPECT_FALSE(r.has_intron || r.has_insertion || r.has_deletion || r.is_unmapped);
    EXPECT_EQ(r.flank_tag, "");
    EXPECT_TRUE(r.flank_strings.empty());
    if (c.err == "clip not correct\n") {
      // The diagnostic is followed by the record as tostring writes it.
      EXPECT_EQ(o.err, c.err + r.tostring(0, 0) + "\n");
    } else {
      EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(o.out, "");
  }
}

// Records the clipping was not made for: no block, no stored bases, cuts
// that would reach outside seq or qual.
TEST(SamRecClip, MalformedRecordsAreRefusedOrKeptInBounds) {
  // max_match_len says 60 but there is no block.
  SamRec empty;
  empty.max_match_len = 60;
  std::string before = describe(empty);
  EXPECT_FALSE(empty.clip_by_small_anchor(false));
  EXPECT_FALSE(empty.clip_by_small_anchor(true));
  EXPECT_FALSE(empty.clip_by_end_mismatch(false, 10));
  EXPECT_EQ(describe(empty), before);

  // A quality string shorter than the cut: refused, nothing changed.
  SamRec short_qual = parse(plain("30M870N70M", bases(100), quals(80)));
  before = describe(short_qual);
  EXPECT_FALSE(short_qual.clip_by_small_anchor(false));
  EXPECT_EQ(describe(short_qual), before);

  // "*" is never cut; the stored one still is.
  SamRec no_qual = parse(plain("30M870N70M", bases(100), "*"));
  ASSERT_TRUE(no_qual.clip_by_small_anchor(false));
  EXPECT_EQ(no_qual.seq, bases(100).substr(30));
  EXPECT_EQ(no_qual.qual, "*");
  SamRec no_seq = parse(plain("30M870N70M", "*", "*"));
  ASSERT_TRUE(no_seq.clip_by_small_anchor(false));
  EXPECT_EQ(no_seq.seq, "*");
  EXPECT_EQ(no_seq.cigar, "70M");

  // An empty read with soft clips: the tail cannot be computed.
  SamRec no_bases = parse(plain("30M870N70M", "*", "*"));
  no_bases.seq.clear();
  const Outcome o = run([&] { return no_bases.clip_by_small_anchor(true); });
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.err, " tail clip length\n");
  EXPECT_EQ(no_bases.cigar, "30S70M");
}

// Mismatches near the read's start move the alignment start past them.
TEST(SamRecClip, EndMismatchMovesTheStart) {
  // MD 2A37C39: mismatches at read positions 2 and 40 of an 80M at 100.
  const std::string seq = bases(80), qual = quals(80);
  const std::string line = plain("80M", seq, qual, "NM:i:2\tMD:Z:2A37C39");
  struct Case {
    bool soft;
    uint64_t max_pos;
    bool ok;
    uint64_t start, end;
    std::string jump, cigar;
    uint16_t nm;
    size_t cut_from, cut_len;
  };
  const Case cases[] = {
      {true, 5, true, 103, 179, "(103,77)", "3S77M", 1, 0, 80},
      {false, 5, true, 103, 179, "(103,77)", "77M", 1, 3, 77},
      // No mismatch before position 2: only the block core acts.
      {true, 2, true, 100, 179, "(100,80)", "80M", 2, 0, 80},
      {false, 0, true, 100, 179, "(100,80)", "80M", 2, 0, 80},
      // Both mismatches before 41: the block shrinks to 39, below 50; the
      // move stays and end, cigar, seq are not touched.
      {false, 41, false, 141, 179, "(141,39)", "80M", 0, 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_pos) + (c.soft ? " soft" : " cut"));
    SamRec r = parse(line);
    ASSERT_EQ(samrec_test::mismatch_text(r.mismatch_list), "(2,A)(40,C)");
    r.flank_strings = {"GTAG"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.clip_by_end_mismatch(c.soft, c.max_pos), c.ok);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    EXPECT_EQ(r.cigar, c.cigar);
    EXPECT_EQ(r.nm, c.nm);
    EXPECT_EQ(r.seq, seq.substr(c.cut_from, c.cut_len));
    EXPECT_EQ(r.qual, qual.substr(c.cut_from, c.cut_len));
    EXPECT_EQ(r.flank_strings.size(), 1u);  // flank fields are left alone
  }

  // A soft clip at the start comes before the skipped bases.
  const std::string clipped_seq = bases(83), clipped_qual = quals(83);
  SamRec clipped = parse(plain("3S80M", clipped_seq, clipped_qual, "NM:i:2\tMD:Z:2A37C39"));
  SamRec clipped_cut = clipped;
  ASSERT_TRUE(clipped.clip_by_end_mismatch(true, 5));
  EXPECT_EQ(clipped.cigar, "6S77M");
  ASSERT_TRUE(clipped_cut.clip_by_end_mismatch(false, 5));
  EXPECT_EQ(clipped_cut.seq, clipped_seq.substr(6));
  EXPECT_EQ(clipped_cut.qual, clipped_qual.substr(6));

  // The skipped bases are counted when a later block is kept.
  SamRec spliced = parse(plain("30M870N70M", bases(100), quals(100), "NM:i:1\tMD:Z:2A97"));
  ASSERT_TRUE(spliced.clip_by_end_mismatch(true, 5));
  EXPECT_EQ(spliced.cigar, "30S70M");
  EXPECT_EQ(jump_text(spliced.jump_code), "(1000,70)");

  // A cut outside the read leaves the record as it was, the move included.
  SamRec short_read = parse(plain("80M", bases(60), quals(60), "NM:i:2\tMD:Z:2A37C39"));
  const std::string before = describe(short_read);
  EXPECT_FALSE(short_read.clip_by_end_mismatch(false, 5));
  EXPECT_EQ(describe(short_read), before);
}

// A fusion record becomes a plain record on the end with the longer read part.
TEST(SamRecClip, FusionAlignmentKeepsOneEnd) {
  struct Case {
    const char* name;
    std::string cigar_a, cigar_b;
    size_t read_len;
    bool soft;
    bool ok;
    std::string chrom;
    uint64_t start, end;
    std::string cigar, jump;
    uint16_t flag;
    char strand;
    size_t cut_from, cut_len;
    std::string flags;  // unspliced, intron, insertion, deletion, soft
  };
  const Case cases[] = {
      {"first, soft", "70M", "30M", 100, true, true, "chr1", 100, 169, "70M30S", "(100,70)", 0, '+', 0, 100, "US"},
      {"first, cut", "70M", "30M", 100, false, true, "chr1", 100, 169, "70M", "(100,70)", 0, '+', 0, 70, "U"},
      {"second, soft", "30M", "70M", 100, true, true, "chr2", 500, 569, "30S70M", "(500,70)", 16, '-', 0, 100,
       "US"},
      {"second, cut", "30M", "70M", 100, false, true, "chr2", 500, 569, "70M", "(500,70)", 16, '-', 30, 70, "U"},
      {"tie: the first", "60M", "60M", 120, false, true, "chr1", 100, 159, "60M", "(100,60)", 0, '+', 0, 60, "U"},
      {"spliced second", "20M", "40M100N20M", 80, true, true, "chr2", 500, 659, "20S40M100N20M",
       "(500,40)(640,20)", 16, '-', 0, 80, "NS"},
      {"no second part", "51M", "*", 51, true, false, "", 0, 0, "", "", 0, 0, 0, 0, ""},
      {"51 is enough", "51M", "10M", 61, true, true, "chr1", 100, 150, "51M10S", "(100,51)", 0, '+', 0, 61,
       "US"},
      {"50 is not", "50M", "10M", 60, true, false, "", 0, 0, "", "", 0, 0, 0, 0, ""},
      {"first too long for the read", "70M", "30M", 60, false, false, "", 0, 0, "", "", 0, 0, 0, 0, ""},
      {"second too long for the read", "30M", "70M", 90, false, false, "", 0, 0, "", "", 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string seq = bases(c.read_len), qual = quals(c.read_len);
    SamRec r = parse("r/1\tchr1\t+\t100\t" + c.cigar_a + "\tchr2\t-\t500\t" + c.cigar_b + "\t" + seq + "\t" +
                     qual + "\tNM:i:0\tZF:Z:FUS_1_2(+-)");
    const std::string before = describe(r);
    ASSERT_EQ(r.clip_fusion_alignment(c.soft), c.ok);
    if (!c.ok) {
      EXPECT_EQ(describe(r), before);
      continue;
    }
    EXPECT_EQ(r.chrom_name, c.chrom);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.cigar, c.cigar);
    EXPECT_EQ(jump_text(r.jump_code), c.jump);
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(r.strand1, c.strand);
    EXPECT_EQ(r.mapped_len, r.mapped_len1);
    EXPECT_EQ(r.seq, seq.substr(c.cut_from, c.cut_len));
    EXPECT_EQ(r.qual, qual.substr(c.cut_from, c.cut_len));
    EXPECT_FALSE(r.is_fusion || r.has_fusion_tag || r.is_unmapped);
    EXPECT_EQ(r.cigar2, "");
    EXPECT_EQ(r.cigar_core2, "");
    EXPECT_TRUE(r.jump_code2.empty());
    std::string flags;
    if (r.is_unspliced) flags += 'U';
    if (r.has_intron) flags += 'N';
    if (r.has_insertion) flags += 'I';
    if (r.has_deletion) flags += 'D';
    if (r.is_soft_clipped) flags += 'S';
    EXPECT_EQ(flags, c.flags);
    // The result is written as an ordinary plain line.
    const std::string head = "r/1\t" + std::to_string(c.flag) + "\t" + c.chrom + "\t" + std::to_string(c.start) +
                             "\t255\t" + c.cigar + "\t*\t0\t0\t";
    const std::string line = r.tostring(1, 1);
    EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
  }
}

TEST(SamRecClip, FusionClipNeedsAMappedFusionRecord) {
  SamRec plain_rec = parse(plain("100M", bases(100), quals(100)));
  std::string before = describe(plain_rec);
  EXPECT_FALSE(plain_rec.clip_fusion_alignment(true));
  EXPECT_EQ(describe(plain_rec), before);

  // The unmapped end is the only long one: nothing to keep.
  SamRec unmapped = parse("r\tchr1\t+\t100\t*\tchr2\t+\t500\t80M\t" + bases(80) + "\t" + quals(80) + "\tNM:i:0");
  unmapped.mapped_len2 = 80;
  before = describe(unmapped);
  EXPECT_FALSE(unmapped.clip_fusion_alignment(false));
  EXPECT_EQ(describe(unmapped), before);

  // A kept end of length 0 is not written as a clip of 0 bases; "*" stays.
  SamRec lone = parse("r\tchr1\t+\t100\t60M\tchr2\t+\t500\t5H\t" + bases(60) + "\t*\tNM:i:0");
  ASSERT_EQ(lone.mapped_len2, 0u);
  ASSERT_TRUE(lone.clip_fusion_alignment(true));
  EXPECT_EQ(lone.cigar, "60M");
  SamRec cut = parse("r\tchr1\t+\t100\t60M\tchr2\t+\t500\t5M\t" + bases(65) + "\t*\tNM:i:0");
  ASSERT_TRUE(cut.clip_fusion_alignment(false));
  EXPECT_EQ(cut.seq, bases(65).substr(0, 60));
  EXPECT_EQ(cut.qual, "*");
}

namespace {

// Sum of the operation lengths of a CIGAR made of numbers and letters.
uint64_t cigar_bases(const std::string& cigar) {
  uint64_t total = 0, v = 0;
  for (char ch : cigar) {
    if (ch >= '0' && ch <= '9') {
      v = v * 10 + static_cast<uint64_t>(ch - '0');
    } else {
      total += v;
      v = 0;
    }
  }
  return total;
}

}  // namespace

// Random records, mostly well formed, some with reads shorter or longer than
// their CIGARs: every clip either refuses and leaves the record alone, or
// leaves one block whose bases and CIGAR agree with the read. The sanitizer
// build checks that no cut reads outside seq or qual.
TEST(SamRecClip, RandomRecordsKeepReadAndCigarInAgreement) {
  uint64_t state = 99;
  auto next = [&state](size_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33) % n;
  };
  auto random_cigar = [&](uint64_t& read_bases) {
    static const char kOps[] = "MMMINDS";
    std::string c;
    read_bases = 0;
    const size_t ops = 1 + next(5);
    for (size_t i = 0; i < ops; ++i) {
      const char op = kOps[next(sizeof kOps - 1)];
      const size_t len = op == 'M' ? 1 + next(100) : 1 + next(30);
      if (op == 'M' || op == 'I' || op == 'S') read_bases += len;
      c += std::to_string(len) + op;
    }
    return c;
  };
  auto read_of = [&](uint64_t n) {
    switch (next(6)) {
      case 0: return std::string("*");
      case 1: n = n > 10 ? n - 10 : 0; break;  // shorter than the CIGAR
      case 2: n += 7; break;                   // longer
      default: break;
    }
    return bases(static_cast<size_t>(n));
  };

  for (int k = 0; k < 1500; ++k) {
    uint64_t n1 = 0, n2 = 0;
    const std::string c1 = random_cigar(n1), c2 = random_cigar(n2);
    const bool fusion = next(2) == 0;
    const std::string seq = read_of(fusion ? n1 + n2 : n1);
    const size_t qual_len = seq == "*" ? 9 : seq.size() - (!seq.empty() && next(5) == 0 ? 1 : 0);
    const std::string qual = next(4) == 0 ? "*" : quals(qual_len);
    std::string line;
    if (fusion) {
      line = "r\tchr" + std::to_string(next(3)) + "\t+\t" + std::to_string(100 + next(1000)) + "\t" + c1 + "\tchr" +
             std::to_string(next(3)) + "\t-\t" + std::to_string(100 + next(1000)) + "\t" + c2 + "\t" + seq + "\t" +
             qual + "\tNM:i:1";
    } else {
      line = "r\t0\tchr1\t" + std::to_string(100 + next(1000)) + "\t60\t" + c1 + "\t*\t0\t0\t" + seq + "\t" + qual +
             "\tNM:i:2\tMD:Z:" + std::to_string(next(6)) + "A" + std::to_string(next(60)) + "C9";
    }
    SCOPED_TRACE(line);
    const SamRec parsed = parse(line);
    const std::string before = describe(parsed);
    for (bool soft : {false, true}) {
      SamRec a = parsed;
      Outcome o = run([&] { return a.clip_by_small_anchor(soft); });
      const bool kept = o.ok;
      const bool underflow = o.err.find(" tail clip length") != std::string::npos;
      if (!kept) {
        ASSERT_EQ(describe(a), before);
      } else {
        ASSERT_EQ(a.jump_code.size(), 1u);
        const int32_t len = a.jump_code[0].second;
        ASSERT_GE(len, 50);
        ASSERT_EQ(a.start, a.jump_code[0].first);
        ASSERT_EQ(a.end, a.start + static_cast<uint64_t>(len) - 1);
        ASSERT_EQ(a.mapped_len, static_cast<uint64_t>(len));
        if (!soft) {
          ASSERT_EQ(a.cigar, std::to_string(len) + "M");
          ASSERT_TRUE(a.seq == "*" || a.seq.size() == static_cast<size_t>(len));
          ASSERT_TRUE(a.qual == "*" || a.qual.size() == static_cast<size_t>(len));
        } else {
          ASSERT_EQ(a.seq, parsed.seq);
          if (!underflow && a.seq != "*") {
            ASSERT_EQ(cigar_bases(a.cigar), a.seq.size()) << a.cigar;
          }
        }
      }

      SamRec m = parsed;
      o = run([&] { return m.clip_by_end_mismatch(soft, 5); });
      const bool m_kept = o.ok;
      const bool m_underflow = o.err.find(" tail clip length") != std::string::npos;
      if (!m_kept) {
        ASSERT_EQ(m.seq, parsed.seq);
        ASSERT_EQ(m.qual, parsed.qual);
        ASSERT_EQ(m.cigar, parsed.cigar);
        ASSERT_EQ(m.jump_code.size(), parsed.jump_code.size());
      } else if (soft && !m_underflow && m.seq != "*") {
        ASSERT_EQ(cigar_bases(m.cigar), m.seq.size()) << m.cigar;
      } else if (!soft) {
        ASSERT_TRUE(m.seq == "*" || m.seq.size() == static_cast<size_t>(m.jump_code[0].second));
      }

      SamRec f = parsed;
      if (!f.clip_fusion_alignment(soft)) {
        ASSERT_EQ(describe(f), before);
      } else {
        ASSERT_FALSE(f.is_fusion);
        ASSERT_TRUE(f.jump_code2.empty() && f.cigar2.empty());
        ASSERT_GT(f.mapped_len, 50u);
        ASSERT_EQ(f.end, f.jump_code.back().first + static_cast<uint64_t>(static_cast<int64_t>(f.jump_code.back().second)) - 1);
        if (!soft) {
          ASSERT_TRUE(f.seq == "*" || f.seq.size() >= f.mapped_len);
        }
      }
      ASSERT_EQ(parsed.tostandfusion().find('\0'), std::string::npos);
    }
  }
}
