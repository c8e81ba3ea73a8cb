// The read-pair reader: grouping lines into pairs by read identifier, mate
// numbers, skipped lines, the look-ahead line, the exhausted state, read
// errors, and buffer reuse from pair to pair.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "ReadNextTagAlignHandler.h"
#include "SamRec.h"
#include "test_samrec_fields.h"

using namespace std::string_literals;
using Reader = ReadNextTagAlignHandler<SamRec>;
using samrec_test::describe;

// Counts allocations, to show that reading a run of pairs of the same shape
// allocates nothing once the buffers have grown.
static std::atomic<uint64_t> g_allocations{0};
// The replacements pair malloc with free; GCC cannot see that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::string temp_file(const std::string& content) {
  char tmpl[] = "/tmp/pair_reader.XXXXXX";
  int fd = mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  std::ofstream(tmpl, std::ios::binary) << content;
  return tmpl;
}

// One SAM line; the position tells lines of the same name apart.
std::string sam(const std::string& name, int pos, const std::string& cigar = "10M", int flag = 0) {
  return name + "\t" + std::to_string(flag) + "\tchr1\t" + std::to_string(pos) + "\t60\t" + cigar +
         "\t*\t0\t0\tACGT\tIIII\tNM:i:0";
}
// A line of a paired read with FLAG `flag`.
std::string paired(const std::string& name, int pos, int flag = 1) { return sam(name, pos, "10M", flag); }
// A two-ended fusion line (no FLAG) at `pos`.
std::string fusion_line(const std::string& name, int pos) {
  return name + "\tchr1\t+\t" + std::to_string(pos) + "\t5M\tchr2\t-\t900\t5M\tACGTACGTAC\tIIIIIIIIII\tNM:i:0";
}

std::string names(const std::vector<SamRec>& v) {
  std::string s = "[";
  for (const SamRec& r : v) s += (s.size() > 1 ? " " : "") + r.tag_name + "@" + std::to_string(r.start);
  return s + "]";
}

// Every call until the first 0, and one call after it.
std::string trace(const std::string& content) {
  const std::string path = temp_file(content);
  Reader reader(path);
  EXPECT_TRUE(reader.is_open());
  Reader::Aligns aligns;
  uint64_t num = 0;
  std::string out;
  int zeros = 0;
  for (int call = 0; call < 50 && zeros < 2; ++call) {
    const uint64_t n = reader.ReadNextTagAlignPE(aligns, num);
    EXPECT_EQ(n, aligns.first.size() + aligns.second.size());
    if (!out.empty()) out += "; ";
    out += std::to_string(n);
    if (n == 0) {
      ++zeros;
      EXPECT_TRUE(aligns.first.empty() && aligns.second.empty());
      EXPECT_TRUE(reader.current_tag.empty() && reader.pending_line.empty());
    } else {
      out += " " + names(aligns.first) + " " + names(aligns.second);
    }
  }
  unlink(path.c_str());
  return out;
}

}  // namespace

TEST(PairReader, GroupsLinesIntoPairs) {
  struct Case {
    const char* what;
    std::string content, want;
  };
  const Case cases[] = {
      {"two pairs", sam("r/1", 1) + "\n" + sam("r/2", 2) + "\n" + sam("s/1", 3) + "\n" + sam("s/2", 4) + "\n",
       "2 [r/1@1] [r/2@2]; 2 [s/1@3] [s/2@4]; 0; 0"},
      {"mates in any order", sam("r/2", 1) + "\n" + sam("r/1", 2) + "\n" + sam("r/2", 3) + "\n",
       "3 [r/1@2] [r/2@1 r/2@3]; 0; 0"},
      {"mate 1 aligned twice", sam("r/1", 1) + "\n" + sam("r/1", 2) + "\n" + sam("r/2", 3) + "\n",
       "3 [r/1@1 r/1@2] [r/2@3]; 0; 0"},
      {"only mate 2", sam("r/2", 1) + "\n" + sam("s/1", 2) + "\n" + sam("s/2", 3) + "\n",
       "1 [] [r/2@1]; 2 [s/1@2] [s/2@3]; 0; 0"},
      {"header only", "@HD\tVN:1.0\n@SQ\tSN:chr1\tLN:100\n", "0; 0"},
      {"empty file", "", "0; 0"},
      {"only empty and blank lines", "\n\n \t \n", "0; 0"},
      {"no final line feed", sam("r/1", 1) + "\n" + sam("r/2", 2), "2 [r/1@1] [r/2@2]; 0; 0"},
      {"carriage returns", sam("r/1", 1) + "\r\n" + sam("r/2", 2) + "\r\n", "2 [r/1@1] [r/2@2]; 0; 0"},
      // Paired lines in a file that shows no naming form: the mate is the
      // name's last character.
      {"name without mate suffix", paired("read", 1) + "\n" + paired("read", 2) + "\n" + paired("reax", 3) + "\n",
       "3 [] [read@1 read@2 reax@3]; 0; 0"},
      {"tilde names", sam("5~a/1", 1) + "\n" + sam("9~a/2", 2) + "\n" + sam("9~b/2", 3) + "\n",
       "2 [5~a/1@1] [9~a/2@2]; 1 [] [9~b/2@3]; 0; 0"},
      {"odd mate numbers go first", paired("x/3", 1) + "\n" + paired("x/a", 2) + "\n" + paired("x/0", 3) + "\n",
       "3 [x/3@1] [x/a@2 x/0@3]; 0; 0"},
      {"skipped lines inside and between pairs",
       "@HD\n\n" + sam("r/1", 1) + "\n@CO\tx\n \t \n" + sam("r/2", 2) + "\n\n@SQ\n" + sam("s/1", 3) + "\n\n",
       "2 [r/1@1] [r/2@2]; 1 [s/1@3] []; 0; 0"},
      {"a pair split by another", sam("r/1", 1) + "\n" + sam("s/1", 2) + "\n" + sam("r/2", 3) + "\n",
       "1 [r/1@1] []; 1 [s/1@2] []; 1 [] [r/2@3]; 0; 0"},
      // A line whose identifier is empty ("y") is delivered, and the line after
      // it joins its pair, as the first line of a file would.
      {"empty identifier", sam("x/1", 1) + "\n" + sam("y", 2) + "\n" + sam("z/1", 3) + "\n" + sam("z/2", 4) + "\n",
       "1 [x/1@1] []; 3 [z/1@3] [y@2 z/2@4]; 0; 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.content), c.want);
  }
}

// The FLAG column read as the scanner reads it, whether the columns are cut
// at single TABs or stand apart by other white space.
TEST(PairReader, FlagColumnOfALine) {
  struct Case {
    const char* line;
    bool plain;
    unsigned flag;
  } cases[] = {
      {"T1\t99\tchr1\t100\t60\t10M", true, 99},
      {"T1 99 chr1 100", true, 99},
      {"T1\t\t147\tchr1\t100", true, 147},      // an empty column: the runs of white space are one
      {"  T1\t83\tchr1", true, 83},
      {"T1\t163\tchr1", true, 163},             // the third column ends the line
      {"T1\tchr1\t+\t100\t5M", false, 0},       // a two-ended fusion line
      {"T1\tchr1\t-\t100\t5M", false, 0},
      {"T1\t9x\tchr1\t100", false, 0},          // not a number
      {"T1\t99", false, 0},                       // too few columns
  };
  for (const Case& c : cases) {
    unsigned flag = 0;
    EXPECT_EQ(sam_line_flag(c.line, flag), c.plain) << c.line;
    if (c.plain) {
      EXPECT_EQ(flag, c.flag) << c.line;
    }
  }
}

TEST(PairReader, NamingIsDecidedFromTheFirstLines) {
  std::string many_single;
  for (size_t i = 0; i < ReadNamingProbe::kMaxLines; ++i) many_single += sam("s" + std::to_string(i), 1) + "\n";
  struct Case {
    const char* what;
    std::string content;
    ReadNaming want;
  } cases[] = {
      {"aligners' names", "@HD\tVN:1.6\n" + paired("T01", 1, 99) + "\n" + paired("T01", 2, 147) + "\n",
       ReadNaming::standard},
      {"mate 2 first", paired("T01", 1, 163) + "\n" + paired("T01", 2, 83) + "\n", ReadNaming::standard},
      {"unmapped reads first",
       paired("U1", 0, 77) + "\n" + paired("U1", 0, 141) + "\n" + paired("T1", 5, 99) + "\n" + paired("T1", 9, 147) + "\n",
       ReadNaming::standard},
      {"the first read single", sam("S1", 1) + "\n" + paired("T1", 5, 99) + "\n" + paired("T1", 9, 147) + "\n",
       ReadNaming::standard},
      {"suffixed names", paired("r7/1", 1, 99) + "\n" + paired("r7/2", 2, 147) + "\n", ReadNaming::suffixed},
      {"tilde names", paired("17~r7", 1, 1) + "\n", ReadNaming::suffixed},
      {"single-end, plain names", sam("SRR1.1", 1) + "\n" + sam("SRR1.2", 2, "10M", 16) + "\n", ReadNaming::single},
      {"single-end, suffixed names", sam("r1/1", 1) + "\n" + sam("r2/1", 2) + "\n", ReadNaming::single},
      {"lone mates under suffixes", paired("x/1", 1, 65) + "\n" + paired("y/2", 2, 129) + "\n", ReadNaming::legacy},
      {"only fusion lines", fusion_line("f/1", 1) + "\n", ReadNaming::legacy},
      {"header only", "@HD\tVN:1.6\n", ReadNaming::legacy},
      // Only the first lines decide: a pair after them is not seen.
      {"pairs after the probed lines", many_single + paired("T1", 5, 99) + "\n" + paired("T1", 9, 147) + "\n",
       ReadNaming::single},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_file(c.content);
    Reader reader(path);
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(static_cast<int>(reader.naming()), static_cast<int>(c.want));
    // The lines read to decide are delivered all the same.
    Reader::Aligns aligns;
    uint64_t num = 0, records = 0;
    while (uint64_t n = reader.ReadNextTagAlignPE(aligns, num)) records += n;
    size_t lines = 0;
    for (size_t at = 0; (at = c.content.find('\n', at)) != std::string::npos; ++at)
      if (c.content[c.content.rfind('\n', at - 1) + 1] != '@') ++lines;
    EXPECT_EQ(records, lines);
    unlink(path.c_str());
  }
}

// Reads whose lines stand apart among the first lines: the mark of a file
// sorted by coordinate or otherwise not grouped by read.
TEST(PairReader, ReadsApartAreCounted) {
  struct Case {
    const char* what;
    std::string content;
    size_t want;
  } cases[] = {
      {"grouped by read", paired("T1", 1, 99) + "\n" + paired("T1", 9, 147) + "\n" + paired("T2", 5, 99) + "\n" +
                              paired("T2", 7, 147) + "\n",
       0},
      {"by coordinate", paired("T1", 1, 99) + "\n" + paired("T2", 5, 99) + "\n" + paired("T2", 7, 147) + "\n" +
                            paired("T1", 9, 147) + "\n",
       1},
      {"suffixed mates interleaved",
       paired("p1/1", 1, 97) + "\n" + paired("p2/1", 2, 97) + "\n" + paired("p1/2", 3, 145) + "\n" + paired("p2/2", 4, 145) + "\n",
       2},
      {"a read's own lines in a row count once",
       paired("T1", 1, 99) + "\n" + paired("T2", 2, 99) + "\n" + paired("T1", 3, 147) + "\n" + paired("T1", 4, 419) + "\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_file(c.content);
    Reader reader(path);
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(reader.reads_apart(), c.want);
    unlink(path.c_str());
  }
}

TEST(PairReader, StandardAndSingleNames) {
  struct Case {
    const char* what;
    std::string content, want;
  } cases[] = {
      {"mates by FLAG",
       paired("T10", 1, 99) + "\n" + paired("T10", 2, 147) + "\n" + paired("T11", 3, 83) + "\n" + paired("T11", 4, 163) + "\n",
       "2 [T10@1] [T10@2]; 2 [T11@3] [T11@4]; 0; 0"},
      {"mate 2 first, aligned twice",
       paired("T1", 1, 163) + "\n" + paired("T1", 2, 419) + "\n" + paired("T1", 3, 83) + "\n",
       "3 [T1@3] [T1@1 T1@2]; 0; 0"},
      {"a single read among pairs",
       paired("T1", 1, 99) + "\n" + paired("T1", 2, 147) + "\n" + sam("S2", 3) + "\n",
       "2 [T1@1] [T1@2]; 1 [S2@3] []; 0; 0"},
      {"fusion line beside mate 2", fusion_line("F1", 1) + "\n" + paired("F1", 2, 129) + "\n" + paired("T1", 3, 99) + "\n" +
                                        paired("T1", 4, 147) + "\n",
       "2 [F1@1] [F1@2]; 2 [T1@3] [T1@4]; 0; 0"},
      {"fusion line beside mate 1", paired("F1", 2, 65) + "\n" + fusion_line("F1", 1) + "\n" + paired("T1", 3, 99) + "\n" +
                                        paired("T1", 4, 147) + "\n",
       "2 [F1@2] [F1@1]; 2 [T1@3] [T1@4]; 0; 0"},
      {"fusion line alone", paired("T1", 3, 99) + "\n" + paired("T1", 4, 147) + "\n" + fusion_line("F1", 1) + "\n",
       "2 [T1@3] [T1@4]; 1 [F1@1] []; 0; 0"},
      {"single-end names that differ in the last character",
       sam("SRR1.1", 1) + "\n" + sam("SRR1.2", 2) + "\n" + sam("SRR1.2", 3) + "\n",
       "1 [SRR1.1@1] []; 2 [SRR1.2@2 SRR1.2@3] []; 0; 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.content), c.want);
  }
}

TEST(PairReader, ReadNameRules) {
  struct Case {
    const char* name;
    const char* identifier;
    int64_t mate;
    uint64_t number;
  };
  const Case cases[] = {
      {"r7/1", "r7/", 1, 0},       {"r7/2", "r7/", 2, 0},   {"17~r7/1", "r7", 1, 17}, {"read", "rea", 0, 0},
      {"5~a", "a", 0, 5},          {"5~ab", "", 0, 5},      {"5~", "", 0, 5},         {"a~b~c/1", "b~c", 1, 0},
      {"r", "", 0, 0},             {"x/9", "x/", 9, 0},     {"007x/2", "007x/", 2, 7},
      {"99999999999999999999~r/1", "r", 1, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reader::identifier(c.name), c.identifier);
    EXPECT_EQ(Reader::mate_number(c.name), c.mate);
    EXPECT_EQ(Reader::leading_number(c.name), c.number);
  }
}

// first_tag_num is written only for a line read while no pair is started.
TEST(PairReader, FirstTagNumber) {
  struct Case {
    std::string content;
    uint64_t after_first, after_second;
  };
  const Case cases[] = {
      {sam("17~r/1", 1) + "\n" + sam("17~r/2", 2) + "\n" + sam("18~s/1", 3) + "\n", 17, 17},
      {sam("r/1", 1) + "\n" + sam("s/1", 2) + "\n", 0, 0},
      {"@HD\n", 999, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = temp_file(c.content);
    Reader reader(path);
    Reader::Aligns aligns;
    uint64_t num = 999;
    (void)reader.ReadNextTagAlignPE(aligns, num);
    EXPECT_EQ(num, c.after_first);
    (void)reader.ReadNextTagAlignPE(aligns, num);
    EXPECT_EQ(num, c.after_second);
    unlink(path.c_str());
  }
}

// The line read ahead is parsed, and its diagnostics printed, in the call
// that delivers it; every record gets the reader's max_deletion_len.
TEST(PairReader, LookAheadLineIsParsedWhenDelivered) {
  const std::string path =
      temp_file(sam("a/1", 1, "10M3N20M") + "\n" + sam("b/1", 2, "20N30M") + "\n" + sam("b/2", 3, "10M4N20M") + "\n");
  Reader reader(path);
  reader.max_deletion_len = 3;
  Reader::Aligns aligns;
  uint64_t num = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reader.current_tag, "b/");
  EXPECT_EQ(reader.pending_line, sam("b/1", 2, "20N30M"));
  EXPECT_EQ(reader.pending_mate, 1);
  EXPECT_TRUE(aligns.first[0].has_deletion);  // 3N with max_deletion_len 3

  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "start with N?\n");
  ASSERT_EQ(aligns.second.size(), 1u);
  EXPECT_FALSE(aligns.second[0].has_deletion);  // 4N with max_deletion_len 3
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 0u);
  unlink(path.c_str());
}

// Records handed back are reused: whatever the caller left in them, the next
// call delivers exactly what a fresh parse gives, and a run of pairs of one
// shape allocates nothing once the buffers have grown.
TEST(PairReader, ReusesRecordsAndBuffers) {
  const std::string seq(150, 'A'), qual(150, 'I');
  std::string content;
  std::vector<std::string> lines;
  for (int k = 0; k < 40; ++k) {
    const std::string n = "pair" + std::to_string(1000 + k);
    for (int mate = 1; mate <= 2; ++mate)
      lines.push_back(n + "/" + std::to_string(mate) + "\t0\tchr1\t" + std::to_string(100 + k) +
                      "\t60\t5S70M500N75M\t=\t900\t300\t" + seq + "\t" + qual + "\tNM:i:2\tMD:Z:70A74");
  }
  lines.insert(lines.begin() + 2, lines[2]);  // the second pair has two mate-1 lines
  for (const std::string& l : lines) content += l + "\n";
  const std::string path = temp_file(content);
  Reader reader(path);
  Reader::Aligns aligns;
  uint64_t num = 0;

  ASSERT_EQ(reader.ReadNextTagAlignPE(aligns, num), 2u);
  aligns.first[0].mate_rec = &aligns.second[0];
  aligns.first[0].flank_strings = {"GTAG"};
  aligns.second[0].Swap();
  ASSERT_EQ(reader.ReadNextTagAlignPE(aligns, num), 3u);
  EXPECT_EQ(describe(aligns.first[0]), describe(SamRec(lines[2], 5)));
  EXPECT_EQ(describe(aligns.first[1]), describe(SamRec(lines[3], 5)));
  EXPECT_EQ(describe(aligns.second[0]), describe(SamRec(lines[4], 5)));
  ASSERT_EQ(reader.ReadNextTagAlignPE(aligns, num), 2u);  // one record set aside for later
  const size_t capacity = aligns.first.capacity();

  const uint64_t before = g_allocations;
  uint64_t pairs = 0;
  while (reader.ReadNextTagAlignPE(aligns, num) == 2) ++pairs;
  const uint64_t allocated = g_allocations - before;
  EXPECT_EQ(pairs, 37u);
  EXPECT_EQ(allocated, 0u);
  EXPECT_EQ(aligns.first.capacity(), capacity);
  unlink(path.c_str());
}

TEST(PairReader, FileThatCannotBeOpened) {
  Reader reader("/nonexistent/dir/in.sam");
  EXPECT_FALSE(reader.is_open());
  Reader::Aligns aligns;
  uint64_t num = 5;
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 0u);
  EXPECT_EQ(num, 5u);
}

// A read error ends the file with one message; it does not look like a
// normal end of file.
TEST(PairReader, ReadErrorEndsTheFile) {
  const int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  Reader reader;
  reader.attach(fd, "dir.sam");
  Reader::Aligns aligns;
  aligns.first.resize(2);
  uint64_t num = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 0u);
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: dir.sam:1: read error (Is a directory); the rest of the file is not read\n");
  EXPECT_TRUE(reader.failed());
  EXPECT_TRUE(aligns.first.empty());
  close(fd);
}

TEST(PairReader, NulByteEndsTheLine) {
  const std::string path = temp_file(sam("r/1", 1) + "\n" + "r/2\t0\tchr1\t7\t60\t10M\0junk"s + "\n");
  Reader reader(path);
  Reader::Aligns aligns;
  uint64_t num = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: " + path + ":2: NUL byte in line; the text after it is ignored\n");
  ASSERT_EQ(aligns.second.size(), 1u);
  EXPECT_EQ(aligns.second[0].cigar, "10M");
  EXPECT_EQ(aligns.second[0].mate_chrom_name, "*");
  unlink(path.c_str());
}

// A part of a file read from memory: its lines carry their numbers in the
// whole file, and a part that ends in a read error reports it after its
// last line, with the pair collected so far still delivered.
TEST(PairReader, FilePartGivesLineNumbersOfTheWholeFile) {
  const std::string text = sam("a/1", 1) + "\n" + "a/2\t0\tchr1\t9\t60\t10M\0junk"s + "\n" + sam("b/1", 3) + "\n";
  Reader reader;
  for (textio::ReadStatus end : {textio::ReadStatus::eof, textio::ReadStatus::error}) {
    reader.attach_text(text, 40, end, EIO, "in.sam");
    Reader::Aligns aligns;
    uint64_t num = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 2u);
    EXPECT_EQ(names(aligns.second), "[a/2@9]");
    EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 1u);
    EXPECT_EQ(names(aligns.first), "[b/1@3]");
    EXPECT_EQ(reader.ReadNextTagAlignPE(aligns, num), 0u);
    std::string expected = "chimforge: in.sam:42: NUL byte in line; the text after it is ignored\n";
    if (end == textio::ReadStatus::error)
      expected += "chimforge: in.sam:44: read error (Input/output error); the rest of the file is not read\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(reader.failed(), end == textio::ReadStatus::error);
  }
}

namespace {

// Records on chr9 lie far from every piece of work.
struct FarOnChr9 : FarTest {
  bool far(std::string_view chrom, uint64_t) override { return chrom == "chr9"; }
};

std::string on(const std::string& name, int flag, const std::string& chrom, int pos,
               const std::string& cigar = "10M", const std::string& tags = "\tNM:i:0") {
  return name + "\t" + std::to_string(flag) + "\t" + chrom + "\t" + std::to_string(pos) + "\t60\t" + cigar +
         "\t=\t500\t0\tACGTACGTAC\tIIIIIIIIII" + tags;
}

// Reads `content` with the test and without: a read the test passes over
// shows as "passed N [name:mate:chrom:flag...]"; any other read must give
// exactly the records the reader gives without the test, and prints the
// same, and it shows as "parsed N".
std::string trace_far(const std::string& content) {
  const std::string path = temp_file(content);
  Reader with(path), without(path);
  FarOnChr9 test;
  with.pass_over_far(&test);
  Reader::Aligns a, b;
  uint64_t num = 0;
  std::string out;
  for (int call = 0; call < 50; ++call) {
    testing::internal::CaptureStdout();
    const uint64_t n = with.ReadNextTagAlignPE(a, num);
    const std::string printed_with = testing::internal::GetCapturedStdout();
    std::string printed_without;
    uint64_t m = 0;
    if (with.passed_over()) {
      EXPECT_TRUE(a.first.empty() && a.second.empty());
      EXPECT_EQ(printed_with, "");
      out += "passed " + std::to_string(n) + " [";
      for (const Reader::PassedLine& l : with.passed_lines())
        out += std::string(l.glance.name) + ":" + (l.first_mate ? "1" : "2") + ":" + std::string(l.glance.chrom) +
               ":" + std::to_string(l.glance.sam_flag) + (l.glance.is_unmapped ? ":u" : "") + " ";
      out += "]; ";
      testing::internal::CaptureStdout();
      m = without.ReadNextTagAlignPE(b, num);
      printed_without = testing::internal::GetCapturedStdout();
      EXPECT_EQ(m, n);
    } else {
      testing::internal::CaptureStdout();
      m = without.ReadNextTagAlignPE(b, num);
      printed_without = testing::internal::GetCapturedStdout();
      EXPECT_EQ(m, n);
      EXPECT_EQ(printed_with, printed_without);
      for (const auto* lists : {&a.first, &a.second}) {
        const auto& other = lists == &a.first ? b.first : b.second;
        EXPECT_EQ(lists->size(), other.size());
        for (size_t i = 0; i < std::min(lists->size(), other.size()); ++i)
          EXPECT_EQ(describe((*lists)[i]), describe(other[i]));
      }
      if (n == 0) break;
      out += "parsed " + std::to_string(n) + "; ";
    }
  }
  unlink(path.c_str());
  return out;
}

}  // namespace

// A read is passed over only when every one of its lines is a quiet plain
// line on a far reference; one other line, wherever it stands in the read,
// has the whole read parsed in file order.
TEST(PairReader, FarReadsArePassedOverWhole) {
  struct Case {
    const char* what;
    std::string content, want;
  };
  const Case cases[] = {
      {"far mates, mate 2 first",
       on("a", 147, "chr9", 200) + "\n" + on("a", 99, "chr9", 100) + "\n" + on("b", 99, "chr1", 100) + "\n" +
           on("b", 147, "chr1", 200) + "\n",
       "passed 2 [a:2:chr9:147 a:1:chr9:99 ]; parsed 2; "},
      {"a near mate after a far one",
       on("a", 99, "chr9", 100) + "\n" + on("a", 147, "chr1", 200) + "\n" + on("c", 1091, "chr9", 100) + "\n",
       "parsed 2; passed 1 [c:1:chr9:1091 ]; "},
      {"a near mate before a far one", on("a", 99, "chr1", 100) + "\n" + on("a", 147, "chr9", 200) + "\n",
       "parsed 2; "},
      {"unmapped mates",
       "u\t77\tchr9\t7\t0\t*\t*\t0\t0\tACGT\tIIII\nu\t141\tchr9\t7\t0\t*\t*\t0\t0\tACGT\tIIII\tNM:i:1\tMD:Z:9A0\n"
       "v\t77\t*\t0\t0\t*\t*\t0\t0\tACGT\tIIII\n",
       "passed 2 [u:1:chr9:77:u u:2:chr9:141:u ]; parsed 1; "},
      {"a far mate whose parse prints", on("a", 99, "chr9", 100, "5M5M") + "\n" + on("a", 147, "chr9", 200) + "\n",
       "parsed 2; "},
      {"a far mate with a mismatch past its end",
       on("a", 99, "chr9", 100) + "\n" + on("a", 147, "chr9", 200, "10M", "\tNM:i:1\tMD:Z:12A0") + "\n",
       "parsed 2; "},
      {"a far supplementary piece",
       on("a", 99, "chr9", 100, "10M", "\tSA:Z:chr9,900,+,5S5M,60,0;") + "\n" +
           on("a", 2147, "chr9", 900, "5H5M") + "\n",
       "parsed 2; "},
      {"a far tagged fusion half", on("a", 99, "chr9", 100, "10M", "\tZF:Z:FUS_1_2(++)") + "\n", "parsed 1; "},
      {"a two-ended line after far mates",
       on("a", 99, "chr9", 100) + "\n" + "a\tchr9\t+\t100\t5M\tchr9\t-\t900\t5M\tACGTACGTAC\tIIIIIIIIII\n",
       "parsed 2; "},
      {"a line cut by blanks", on("a", 99, "chr9", 100) + "\n" + "a 147 chr9 200 60 10M = 500 0 ACGT IIII\n",
       "parsed 2; "},
      {"a multi-mapped far read",
       on("m", 99, "chr9", 100) + "\n" + on("m", 355, "chr9", 5000) + "\n" + on("m", 147, "chr9", 300) + "\n",
       "passed 3 [m:1:chr9:99 m:1:chr9:355 m:2:chr9:147 ]; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace_far(c.content), c.want);
  }
}

// Passing over far reads reuses its buffers as parsing does: a run of far
// pairs allocates nothing once they have grown.
TEST(PairReader, PassingOverAllocatesNothingOnceGrown) {
  const std::string seq(150, 'A'), qual(150, 'I');
  std::string content;
  for (int k = 0; k < 40; ++k)
    for (const char* flag : {"99", "147"})
      content += "frag" + std::to_string(1000 + k) + "\t" + flag + "\tchr9\t" + std::to_string(100 + k) +
                 "\t60\t5S70M500N75M\t=\t900\t300\t" + seq + "\t" + qual + "\tNH:i:1\tHI:i:1\tAS:i:290\tnM:i:0\n";
  const std::string path = temp_file(content);
  Reader reader(path);
  FarOnChr9 test;
  reader.pass_over_far(&test);
  Reader::Aligns aligns;
  uint64_t num = 0;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(reader.ReadNextTagAlignPE(aligns, num), 2u);
  const uint64_t before = g_allocations;
  uint64_t passed = 0;
  while (reader.ReadNextTagAlignPE(aligns, num) == 2) passed += reader.passed_over();
  EXPECT_EQ(passed, 37u);
  EXPECT_EQ(g_allocations - before, 0u);
  unlink(path.c_str());
}
