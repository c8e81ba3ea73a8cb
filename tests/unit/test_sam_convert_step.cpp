// The conversion step around single alignments: merging tagged fusion
// halves, listing the alignments of a read, and the step's file handling.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GeneGenomeLoc.h"
#include "SamRec.h"
#include "io/OutFile.h"
#include "temp_dir.h"
#include "io/LineReader.h"
#include "sam_convert.h"
#include "sam_parts.h"

namespace {

// A tagged fusion half: a plain SAM line carrying ZF:Z:FUS.
std::string tagged(const std::string& name, int flag, const std::string& chrom, uint64_t pos,
                   const std::string& cigar, const std::string& seq = "AAAAACCCCCGGGGGTTTTT",
                   const std::string& qual = "ABCDEFGHIJKLMNOPQRST") {
  // The default read has 20 bases in four runs of five, so a cut or a swap of its parts shows in
  // the sequence. A cigar passed with it should consume 20 read bases, such as 5M100N7M8S: 5 + 7 +
  // 8 = 20, the N taking none.
  return name + "\t" + std::to_string(flag) + "\t" + chrom + "\t" + std::to_string(pos) + "\t255\t" + cigar +
         "\t*\t0\t0\t" + seq + "\t" + qual + "\tNM:i:2\tXS:A:+\tXF:Z:\tZF:Z:FUS_1_2(++)";
}

// Without the ZF tag the record counts as an ordinary alignment. The mate is put at the same
// position on the same chromosome, and the cigar, sequence and qualities all have length 4.
std::string plain(const std::string& name, const std::string& chrom, uint64_t pos) {
  return name + "\t0\t" + chrom + "\t" + std::to_string(pos) + "\t60\t4M\t=\t" + std::to_string(pos) +
         "\t0\tACGT\tIIII\tNM:i:0";
}

// Reads in binary, so line ends are compared byte for byte. A file that can't be opened gives an
// empty string rather than a failure of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// ---- MergeStdFusion ------------------------------------------------------------

TEST(MergeStdFusion, SecondRecordBecomesTheSecondEnd) {
  // Both records are added before any iterator or reference is taken, since growing the vector
  // could invalidate them.
  std::vector<SamRec> recs;
  recs.emplace_back(tagged("t/1", 16, "chr1", 100, "5M100N7M8S"), 5);
  recs.emplace_back(tagged("t/1", 0, "chr2", 500, "12S3M50N5M"), 5);
  // The first iterator is mutable and the second const: the merge writes its result into recs[0]
  // and only reads recs[1].
  EXPECT_TRUE(MergeStdFusion(recs.begin(), recs.cbegin() + 1));
  const SamRec& r = recs[0];
  EXPECT_TRUE(r.is_fusion);
  EXPECT_TRUE(r.has_fusion_tag);
  EXPECT_FALSE(r.ends_swapped);
  EXPECT_EQ(r.chrom_name, "chr1");
  EXPECT_EQ(r.start, 100u);
  // 5M100N7M covers 5 + 100 + 7 = 112 reference bases, so the inclusive end is 100 + 112 - 1 =
  // 211. The 8S takes no reference. The second end works the same way: 500 + 3 + 50 + 5 - 1 = 557.
  EXPECT_EQ(r.end, 211u);
  EXPECT_EQ(r.cigar_core, "5M100N7M");
  EXPECT_EQ(r.chrom_name2, "chr2");
  EXPECT_EQ(r.start2, 500u);
  EXPECT_EQ(r.end2, 557u);
  EXPECT_EQ(r.cigar2, "12S3M50N5M");
  EXPECT_EQ(r.cigar_core2, "3M50N5M");
  EXPECT_EQ(r.jump_code2, recs[1].jump_code);
  // Only M bases count here: 5 + 7 = 12 and 3 + 5 = 8. The total is their sum, 20, and the intron
  // length adds the N of both ends, 100 + 50 = 150.
  EXPECT_EQ(r.mapped_len1, 12u);
  EXPECT_EQ(r.mapped_len2, 8u);
  EXPECT_EQ(r.mapped_len, 20u);
  EXPECT_EQ(r.intron_len, 150u);
  EXPECT_EQ(r.flag, 16);
  EXPECT_EQ(r.flag2, 0);
  EXPECT_EQ(r.strand1, '-');
  EXPECT_EQ(r.strand2, '+');
  EXPECT_EQ(r.donor_start, 211u);  // '-': end, then start
  EXPECT_EQ(r.donor_end, 100u);
  EXPECT_EQ(r.acceptor_start, 500u);
  EXPECT_EQ(r.acceptor_end, 557u);
  // The shortest and longest match are taken over both ends together: of 5, 7, 3 and 5, the 3
  // comes from the second record and the 7 from the first.
  EXPECT_EQ(r.min_match_len, 3);
  EXPECT_EQ(r.max_match_len, 7);
  EXPECT_EQ(r.seq, "AAAAACCCCCGGGGGTTTTT");  // the whole read, as it was
}

// The ends are ordered by chromosome name and then by start, and equal ends stay as they are.
// Names compare as bytes, so chr10 comes before chr2 although its position, 500, is the larger:
// position matters only within one chromosome.
TEST(MergeStdFusion, EndsPutInOrder) {
  struct Case {
    const char* what;
    std::string chrom1;
    uint64_t pos1;
    std::string chrom2;
    uint64_t pos2;
    bool swapped;
  } cases[] = {
      {"chr2 before chr1: swapped", "chr2", 100, "chr1", 100, true},
      {"chr10 before chr2: kept (byte order)", "chr10", 500, "chr2", 100, false},
      {"one chromosome, 500 before 100: swapped", "chr1", 500, "chr1", 100, true},
      {"one chromosome, 100 and 100: kept", "chr1", 100, "chr1", 100, false},
      {"one chromosome, 100 before 500: kept", "chr1", 100, "chr1", 500, false},
  };
  for (const Case& c : cases) {
    std::vector<SamRec> recs;
    // The halves split the read unevenly, 12 and 8 bases, and lie on opposite strands, so lengths,
    // sequence and flags each show whether a swap took place.
    recs.emplace_back(tagged("t/1", 0, c.chrom1, c.pos1, "12M8S"), 5);
    recs.emplace_back(tagged("t/1", 16, c.chrom2, c.pos2, "12S8M"), 5);
    MergeStdFusion(recs.begin(), recs.cbegin() + 1);
    const SamRec& r = recs[0];
    EXPECT_EQ(r.ends_swapped, c.swapped) << c.what;
    if (c.swapped) {
      // Swap carries the read's parts and lengths with the ends.
      EXPECT_EQ(r.chrom_name, c.chrom2) << c.what;
      EXPECT_EQ(r.start, c.pos2) << c.what;
      EXPECT_EQ(r.chrom_name2, c.chrom1) << c.what;
      EXPECT_EQ(r.start2, c.pos1) << c.what;
      EXPECT_EQ(r.mapped_len1, 8u) << c.what;
      EXPECT_EQ(r.mapped_len2, 12u) << c.what;
      // The last 8 bases, GGGTTTTT, now stand before the first 12, AAAAACCCCCGG. The two pieces
      // trade places but neither is reverse-complemented.
      EXPECT_EQ(r.seq, "GGGTTTTTAAAAACCCCCGG") << c.what;
      EXPECT_EQ(r.cigar_core, "8M") << c.what;
      // The input flags are 0 and 16. Exchanging them gives 16 and 0, turning each strand gives 0
      // and 16, and the swapped record carries 0x100 on both ends: 0x100 and 0x110.
      EXPECT_EQ(r.flag, 0x100) << c.what;  // strands exchanged and turned: '+' then '-'
      EXPECT_EQ(r.flag2, 0x110) << c.what;
    } else {
      EXPECT_EQ(r.chrom_name, c.chrom1) << c.what;
      EXPECT_EQ(r.start, c.pos1) << c.what;
      EXPECT_EQ(r.mapped_len1, 12u) << c.what;
      EXPECT_EQ(r.seq, "AAAAACCCCCGGGGGTTTTT") << c.what;
      EXPECT_EQ(r.flag, 0) << c.what;
      EXPECT_EQ(r.flag2, 16) << c.what;
    }
  }
}

// ---- fusiostd2oneline ------------------------------------------------------------

TEST(Fusiostd2oneline, TaggedHalvesMergedUntaggedListedLoneHalvesReported) {
  // A tagged half is merged only with a tagged record directly after it in the same list. The two
  // lone halves cover both ways to miss a partner: the list ends, or the next record is untagged.
  RecordLists aligns;
  aligns.first.emplace_back(tagged("t/1", 0, "chr1", 100, "12M8S"), 5);
  aligns.first.emplace_back(tagged("t/1", 0, "chr2", 500, "12S8M"), 5);
  aligns.first.emplace_back(plain("t/1", "chr3", 700), 5);
  aligns.first.emplace_back(tagged("t/1", 16, "chr4", 900, "20M"), 5);  // last of its list
  aligns.second.emplace_back(tagged("t/2", 0, "chr5", 300, "20M"), 5);  // followed by an untagged record
  aligns.second.emplace_back(plain("t/2", "chr5", 400), 5);
  ListedAlignments listed;
  testing::internal::CaptureStdout();
  fusiostd2oneline(aligns, listed);
  // A lone half is printed as a SAM line after the message. NM is kept, the XS, XF and ZF tags are
  // gone, and IH and HI are written as 0. The first list is reported before the second.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "new format fusion alignment not together:\n"
            "t/1\t16\tchr4\t900\t255\t20M\t*\t0\t0\tAAAAACCCCCGGGGGTTTTT\tABCDEFGHIJKLMNOPQRST\tNM:i:2\tIH:i:0\tHI:i:0\n"
            "new format fusion alignment not together:\n"
            "t/2\t0\tchr5\t300\t255\t20M\t*\t0\t0\tAAAAACCCCCGGGGGTTTTT\tABCDEFGHIJKLMNOPQRST\tNM:i:2\tIH:i:0\tHI:i:0\n");
  ASSERT_EQ(listed.first.size(), 2u);
  // The listing holds pointers to the records in aligns, not copies, so aligns must outlive it and
  // its records must stay in place.
  EXPECT_EQ(listed.first[0], &aligns.first[0]);
  EXPECT_TRUE(listed.first[0]->is_fusion);
  EXPECT_EQ(listed.first[0]->chrom_name2, "chr2");
  // Index 2 follows index 0 because the record at index 1 was absorbed by the merge. The lone half
  // at index 3 is reported but not listed.
  EXPECT_EQ(listed.first[1], &aligns.first[2]);
  ASSERT_EQ(listed.second.size(), 1u);
  EXPECT_EQ(listed.second[0], &aligns.second[1]);
}

// Pairing runs from left to right and uses up both halves, so the third has no partner left and is
// reported like any other lone half.
TEST(Fusiostd2oneline, ThreeTaggedHalvesMergeTheFirstTwo) {
  RecordLists aligns;
  aligns.first.emplace_back(tagged("t/1", 0, "chr1", 100, "12M8S"), 5);
  aligns.first.emplace_back(tagged("t/1", 0, "chr2", 500, "12S8M"), 5);
  aligns.first.emplace_back(tagged("t/1", 0, "chr3", 900, "20M"), 5);
  ListedAlignments listed;
  testing::internal::CaptureStdout();
  fusiostd2oneline(aligns, listed);
  const std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The rest of the printed record is left open.
  EXPECT_EQ(out.rfind("new format fusion alignment not together:\nt/1\t0\tchr3\t900\t", 0), 0u) << out;
  ASSERT_EQ(listed.first.size(), 1u);
  EXPECT_EQ(listed.first[0]->chrom_name2, "chr2");
  EXPECT_TRUE(listed.second.empty());
}

// ---- extract_and_convert_sam: files ------------------------------------------------

TEST(ExtractAndConvertSam, MissingInputLeavesTheHeaderAndEndsWithStatusOne) {
  const test_support::TempDir tmp("sam_convert_step");
  const std::string out = tmp.path() + "/out.sam", in = tmp.path() + "/missing.sam";
  const std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  // Each name and length becomes one @SQ line, in this order, with "chr" put before the name.
  const std::vector<std::pair<std::string, uint64_t>> seq_lengths = {{"B~A", 300}, {"0~A~0~12~C~0", 45}};
  testing::internal::CaptureStderr();
  // -1 stays if no RunAbort is thrown, so a run that returns normally fails the check below.
  int status = -1;
  try {
    extract_and_convert_sam(coord_map, in.c_str(), out.c_str(), 100, seq_lengths);
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open file: " + in + "\n");
  // The header must already be in the file when the exception arrives here, although no alignment
  // was read. An aborted run thus leaves a header-only output, not an empty one.
  EXPECT_EQ(read_file(out), "@SQ\tSN:chrB~A\tLN:300\n@SQ\tSN:chr0~A~0~12~C~0\tLN:45\n");
}

TEST(ExtractAndConvertSam, OutputThatCannotBeCreatedEndsWithStatusOne) {
  const test_support::TempDir tmp("sam_convert_step");
  const std::string in = tmp.path() + "/in.sam", out = tmp.path() + "/no/such/dir/out.sam";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the conversion opens it.
  std::ofstream(in) << plain("r/1", "chr1", 100) << "\n";
  const std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    extract_and_convert_sam(coord_map, in.c_str(), out.c_str(), 100, {});
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  // Only the path is looked for, so the wording of the message can change without breaking this
  // test.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(out), std::string::npos);
}

TEST(ExtractAndConvertSam, WriteErrorEndsWithStatusOne) {
  // On Linux this device opens normally but fails every write with "no space left", which
  // separates a write error from a failed open. Systems without it skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const test_support::TempDir tmp("sam_convert_step");
  const std::string in = tmp.path() + "/in.sam";
  std::ofstream(in) << plain("r/1", "chr1", 100) << "\n";
  const std::map<std::string, std::vector<GeneGenomeLoc>> coord_map;
  // One header line makes sure there is something to write. Output this small can sit in a buffer
  // until it is flushed, so the error may first appear at the end of the run.
  const std::vector<std::pair<std::string, uint64_t>> seq_lengths = {{"B~A", 300}};
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    extract_and_convert_sam(coord_map, in.c_str(), "/dev/full", 100, seq_lengths);
  } catch (const textio::RunAbort& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/full"), std::string::npos);
}

// ---- The parts cut for the converter threads ----------------------------------------

// The cutter ends a part only where the pair reader would begin a new read,
// once the part has its size: never between the lines of one read (a mate
// aligned twice included), never within the read under way when the size
// is reached, and never at a line with a NUL byte or the line after it.
// Each part knows how many lines come before it, and the last one how the
// input ended.
TEST(ChunkCutter, PartsBeginWhereAReadBeginsAndKnowTheirLineNumbers) {
  const std::string header = "@SQ\tSN:chr1\tLN:1000\n";
  auto lines = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += plain(n, "chr1", 100) + "\n";
    return text;
  };
  // The NUL sits inside the sequence field. The octal escape ends before the T, as T is not an
  // octal digit.
  static const char kNul[] = "r2/1\t0\tchr1\t100\t60\t4M\t=\t100\t0\tAC\0T\tIIII";
  // The length is passed explicitly because building the string from the pointer alone would stop
  // at the NUL. The 1 taken off is the literal's own terminator.
  const std::string nul_line = std::string(kNul, sizeof kNul - 1) + "\n";
  struct Case {
    const char* what;
    std::string text;
    ReadNaming naming;
    // With 1, any line fills a part, so every permitted cut is made. With 200, the header (20
    // bytes) and four lines of 47 make 208, so the size is reached in r2/2. The expected part
    // still takes in both lines of r3 and ends before r4/1.
    size_t chunk_bytes;
    std::vector<std::string> want;  // the parts' texts
  } cases[] = {
      {"suffixed names, a part per read", header + lines({"r1/1", "r1/2", "r2/1", "r2/1", "r2/2", "r3/1"}),
       ReadNaming::suffixed, 1,
       {header + lines({"r1/1", "r1/2"}), lines({"r2/1", "r2/1", "r2/2"}), lines({"r3/1"})}},
      {"shared names, a part per read", header + lines({"r1", "r1", "r2", "r2", "r2", "r3"}), ReadNaming::standard,
       1, {header + lines({"r1", "r1"}), lines({"r2", "r2", "r2"}), lines({"r3"})}},
      {"parts of at least 200 bytes: the read under way when the size is reached stays",
       header + lines({"r1/1", "r1/2", "r2/1", "r2/2", "r3/1", "r3/2", "r4/1", "r4/2"}), ReadNaming::suffixed, 200,
       {header + lines({"r1/1", "r1/2", "r2/1", "r2/2", "r3/1", "r3/2"}), lines({"r4/1", "r4/2"})}},
      {"one part when the input is smaller", header + lines({"r1/1", "r1/2", "r2/1"}), ReadNaming::suffixed,
       size_t{1} << 20, {header + lines({"r1/1", "r1/2", "r2/1"})}},
      {"no cut at a line with a NUL byte, nor at the line after it",
       header + lines({"r1/1"}) + nul_line + lines({"r3/1", "r4/1"}), ReadNaming::suffixed, 1,
       {header + lines({"r1/1"}) + nul_line + lines({"r3/1"}), lines({"r4/1"})}},
  };
  for (const Case& c : cases) {
    const test_support::TempDir dir("sam_convert_step");
    const std::string path = dir.path() + "/in.sam";
    std::ofstream(path, std::ios::binary) << c.text;
    textio::LineReader in;
    ASSERT_TRUE(in.open(path, textio::InputKind::alignments)) << c.what;
    ChunkCutter cutter(in, c.chunk_bytes, c.naming);
    std::vector<std::string> got;
    uint64_t lines_before = 0;
    Chunk part;
    // The bound lets through one part more than expected. A cutter that never reports the end then
    // fails the comparison below instead of looping forever.
    for (bool more = true; more && got.size() <= c.want.size();) {
      // The call that returns false still delivers a part, the last one, so the part is checked
      // and stored before the loop ends. The same Chunk is passed each time, so fill must replace
      // its old contents.
      more = cutter.fill(part);
      EXPECT_EQ(part.lines_before, lines_before) << c.what << ", part " << got.size();
      EXPECT_EQ(part.end, more ? textio::ReadStatus::ok : textio::ReadStatus::eof) << c.what;
      // The expected count is built from the line feeds of the parts already received, header
      // lines included, independently of the cutter's own counting.
      lines_before += static_cast<uint64_t>(std::count(part.text.begin(), part.text.end(), '\n'));
      got.push_back(part.text);
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A plain file is cut from the reader's buffer in blocks; a compressed one
// line by line. Both give the same parts, with the same line numbers and
// ends, whatever the part size, the reader's block size (lines longer than
// a block included), whether the naming was peeked at first (the peeked
// lines are handed out one by one, the rest in blocks), and wherever
// header, empty and white-space lines, a line with a NUL byte and a last
// line without its line feed stand.
TEST(ChunkCutter, BlocksOfAPlainFileCutAsLinesOfACompressedOne) {
  std::string text = "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:100000\n";
  // A small generator with a fixed seed gives the same input on every run, so a failure can be
  // repeated. Adding or removing a call to next changes all the text after it.
  uint32_t x = 99;
  auto next = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after a short cycle.
    // The result lies between 0 and n - 1.
    return (x >> 16) % n;
  };
  static const char kNul[] = "r1000/1\t0\tchr1\t100\t60\t4M\t=\t100\t0\tAC\0T\tIIII";
  for (int read = 0; read < 600; ++read) {
    const std::string name = "r" + std::to_string(read);
    const uint32_t lines = 1 + next(4);  // a mate aligned more than once now and then
    for (uint32_t k = 0; k < lines; ++k) {
      // The last line of a read is its /2 and the ones before it are /1. With one line the read is
      // only a /2; with four it is three /1 and one /2.
      std::string line = plain(name + (k + 1 < lines ? "/1" : "/2"), "chr1", 100 + read);
      // The added value has 300 to 3299 letters: such a line spans several 64-byte blocks but
      // still fits in one of 4096.
      if (next(40) == 0) line += "\tXX:Z:" + std::string(300 + next(3000), 'A');  // longer than a block
      text += line + "\n";
    }
    // Four of the sixty values add an odd line, so about one read in fifteen is followed by one.
    // The NUL line is named r1000/1, a name none of the generated reads, r0 to r599, has.
    switch (next(60)) {
      case 0: text += "\n"; break;
      case 1: text += " \t \n"; break;
      case 2: text += "@CO\ta comment\n"; break;
      case 3: text += std::string(kNul, sizeof kNul - 1) + "\n"; break;
      default: break;
    }
  }
  text += plain("rlast/1", "chr1", 5);  // no line feed
  const test_support::TempDir dir("sam_convert_step");
  const std::string plain_path = dir.path() + "/in.sam";
  std::ofstream(plain_path, std::ios::binary) << text;
  const std::string gz_path = dir.write_compressed("in.sam.gz", text, "w");

  // A lasting copy of what one fill gave, comparable as a whole: text, line number and end status
  // must all agree.
  struct Part {
    std::string text;
    uint64_t lines_before;
    textio::ReadStatus end;
    bool operator==(const Part& o) const { return text == o.text && lines_before == o.lines_before && end == o.end; }
  };
  auto cut = [](textio::LineReader& in, size_t chunk_bytes, bool peek) {
    ReadNaming naming = ReadNaming::suffixed;
    // Peeking has to come before the cutter starts, since it takes lines from the same reader. The
    // compressed and the plain run of a comparison get the same peek setting.
    if (peek) naming = ReadNextTagAlignHandler<SamRec>::decide_naming(in);
    ChunkCutter cutter(in, chunk_bytes, naming);
    std::vector<Part> parts;
    Chunk c;
    // Runs at least once and stores the part of the call that returns false, so even an input that
    // fits in one part yields one.
    for (bool more = true; more;) {
      more = cutter.fill(c);
      parts.push_back(Part{c.text, c.lines_before, c.end});
    }
    return parts;
  };
  // Besides: sizes that the first part reaches exactly at the end of a
  // line, and a byte before and after it.
  std::vector<size_t> sizes = {1, 90, 1000, 7000, size_t{1} << 20};
  size_t at_line_end = 0;
  for (int k = 1; k <= 56; ++k) {
    // One past the line feed equals the number of bytes up to and including that line. The input
    // has far more than 56 lines, so the search always finds one.
    at_line_end = text.find('\n', at_line_end) + 1;
    if (k >= 50) sizes.insert(sizes.end(), {at_line_end - 1, at_line_end, at_line_end + 1});
  }
  for (const size_t chunk_bytes : sizes) {
    for (const bool peek : {false, true}) {
      textio::LineReader gz;
      ASSERT_TRUE(gz.open(gz_path, textio::InputKind::alignments));
      // Makes sure the reader took the file as compressed. Otherwise both sides would be cut from
      // blocks and the comparison would prove little.
      ASSERT_NE(gz.decoded_format(), nullptr);
      const std::vector<Part> want = cut(gz, chunk_bytes, peek);
      std::string joined;
      for (const Part& p : want) joined += p.text;
      // Checks the reference itself before it is used: no byte is lost or repeated between parts.
      // The extra line feed is there because the last line gets one in its part, though the file
      // has none.
      ASSERT_EQ(joined, text + "\n");
      if (chunk_bytes == 1) {
        ASSERT_GT(want.size(), 300u);  // a part for about every read
      }
      for (const size_t block : {size_t{64}, size_t{4096}, size_t{1} << 20}) {
        for (const bool ahead : {false, true}) {
          // The comparison below yields only true or false for the whole list, so this trace is
          // what tells which combination failed.
          SCOPED_TRACE("parts of " + std::to_string(chunk_bytes) + " bytes, blocks of " + std::to_string(block) +
                       (peek ? ", peeked" : "") + (ahead ? ", read ahead" : ""));
          // Each combination needs a reader of its own: the block size is fixed at construction,
          // and a cut reads the input to its end.
          textio::LineReader in(block);
          ASSERT_TRUE(in.open(plain_path, textio::InputKind::alignments));
          // Reading ahead is switched on after the file is open and before the first line is
          // taken. It may change how the data arrives but not the parts.
          if (ahead) in.read_ahead();
          EXPECT_TRUE(cut(in, chunk_bytes, peek) == want);
        }
      }
    }
  }
}
