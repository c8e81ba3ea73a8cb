// Inputs decoded by content: gzip and bgzip text, pipes, BAM and CRAM as SAM
// text, and the contents that are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/InputSource.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "sharedlib.h"
#include "test_files.h"

using testfiles::TempDir;
using textio::InputKind;
using textio::LineReader;
using textio::ReadStatus;

namespace {

// What one pass over an input gave. When the open fails, end still holds its initial eof and
// format stays empty, so a test has to look at opened before it trusts either.
struct Read {
  bool opened = false;
  std::vector<std::string> lines;
  ReadStatus end = ReadStatus::eof;
  std::string format;  // "plain" when read directly
  std::string err;     // standard error
};

// Opens path and reads it to its end. Standard error is captured from before the open until after
// the last next(), so err holds messages of a refused open as well as those of a read that failed
// midway.
Read read_all(const std::string& path, InputKind kind = InputKind::text) {
  Read r;
  testing::internal::CaptureStderr();
  LineReader in(size_t{1} << 16);
  r.opened = in.open(path, kind);
  if (r.opened) {
    // A null decoded_format() means the file was read directly and becomes "plain". Plain text
    // from a pipe does report a format, "text", as the pipe test expects.
    r.format = in.decoded_format() ? in.decoded_format() : "plain";
    std::string_view line;
    while ((r.end = in.next(line)) == ReadStatus::ok) r.lines.emplace_back(line);
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The lines a reader should give for text: a line feed ends a line and does not begin another, and
// carriage returns stay. "\n\nz\n\n" gives "", "", "z" and "", while an empty text gives no line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    // A last line without a line feed runs to the end of the text; at then becomes size + 1 and
    // the loop stops.
    if (nl == std::string::npos) nl = text.size();
    v.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return v;
}

// Many lines of varying length: several bgzip blocks and reader blocks.
std::string long_text() {
  // Line i carries i % 37 letters, so line ends fall at shifting offsets. The whole is about 1.15
  // million bytes, far beyond the 64 KiB that one bgzip block can hold.
  std::string s;
  for (int i = 0; i < 40000; ++i) s += "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), 'x') + "\n";
  return s;
}

// Flags 133 and 77 contain the unmapped bit 4, so r2/2 and r3/1 are unmapped and the other three
// records are mapped; the CRAM test counts on that three. Each CIGAR must use as many bases as its
// sequence has: 5S10M2D5M takes 5 + 10 + 5 = 20, as the deletion takes none.
const char kSam[] =
    "@HD\tVN:1.6\tSO:unsorted\n"
    "@SQ\tSN:chr1\tLN:200\n"
    "r1/1\t99\tchr1\t10\t60\t20M\t=\t50\t60\tACGTACGTACGTACGTACGT\tFFFFFFFFFFFFFFFFFFFF\tNH:i:1\n"
    "r1/2\t147\tchr1\t50\t60\t5S10M2D5M\t=\t10\t-60\tTTTTTACGTACGTACGTACG\tFFFFF:FFFFFFFFFFFFFF\tNH:i:1\tXS:A:+\n"
    "r2/1\t73\tchr1\t100\t0\t4M1I5M\t=\t100\t0\tACGTTACGTA\t*\tZF:Z:FUS\n"
    "r2/2\t133\tchr1\t100\t0\t*\t=\t100\t0\tACGT\tFFFF\n"
    "r3/1\t77\t*\t0\t0\t*\t*\t0\t0\tACGT\tFFFF\n";

// Builds the same 200 bases on each call, matching LN:200 in kSam. The i / 7 term skips one letter
// every seventh base: ACGTACG is followed by A, not T.
std::string reference_fasta() {
  std::string seq;
  for (int i = 0; i < 200; ++i) seq += "ACGT"[(i * 5 + i / 7) % 4];
  std::string fa = ">chr1\n";
  // Gives lines of 60, 60, 60 and 20 bases. A FASTA index needs equal line lengths within a
  // sequence, except for the last line.
  for (size_t i = 0; i < seq.size(); i += 60) fa += seq.substr(i, 60) + "\n";
  return fa;
}

// Drops header lines, which begin with '@', so that CRAM output can be compared although its
// header differs from the SAM one.
std::vector<std::string> records(const std::vector<std::string>& lines) {
  std::vector<std::string> v;
  for (const auto& l : lines)
    if (!l.empty() && l[0] != '@') v.push_back(l);
  return v;
}

}  // namespace

// The plain file is checked against lines_of first and then serves as the measure for each
// compressed form, so a failure in the inner loop points at the decoding rather than at the
// splitting into lines.
TEST(CompressedInput, ReadsAsTheSameText) {
  struct Case {
    const char* label;
    std::string text;
  };
  const std::vector<Case> texts = {
      {"many blocks", long_text()},
      {"no final line feed", "a\tb\nc\td"},
      {"carriage returns kept", "x\r\ny\r\n"},
      {"empty lines", "\n\nz\n\n"},
      {"empty", ""},
  };
  struct Mode {
    const char* mode;
    const char* format;
  };
  const Mode modes[] = {{"wg", "gzip"}, {"w", "bgzip"}, {"w0", "bgzip"}};
  TempDir dir;
  for (const Case& c : texts) {
    const Read plain = read_all(dir.write("plain.txt", c.text));
    ASSERT_TRUE(plain.opened) << c.label;
    EXPECT_EQ(plain.format, "plain") << c.label;
    EXPECT_EQ(plain.lines, lines_of(c.text)) << c.label;
    for (const Mode& m : modes) {
      // The name says nothing: the content decides.
      const Read r = read_all(dir.write_compressed("data.txt", c.text, m.mode));
      ASSERT_TRUE(r.opened) << c.label << " " << m.mode;
      EXPECT_EQ(r.format, m.format) << c.label << " " << m.mode;
      EXPECT_EQ(r.end, ReadStatus::eof) << c.label << " " << m.mode;
      EXPECT_EQ(r.lines, plain.lines) << c.label << " " << m.mode;
      EXPECT_EQ(r.err, "") << c.label << " " << m.mode;
    }
  }
}

// Files joined end to end are a valid gzip stream. A decoder that stopped after the first member
// would give "one" and "two" and still report eof, hence the check of the lines as well as of the
// end.
TEST(CompressedInput, ConcatenatedMembersAreAllRead) {
  TempDir dir;
  for (const char* mode : {"wg", "w"}) {
    const std::string a = TempDir::slurp(dir.write_compressed("a.gz", "one\ntwo\n", mode));
    const std::string b = TempDir::slurp(dir.write_compressed("b.gz", "three\n", mode));
    const Read r = read_all(dir.write("ab.gz", a + b));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"one", "two", "three"})) << mode;
    EXPECT_EQ(r.end, ReadStatus::eof) << mode;
  }
}

TEST(CompressedInput, PipesAreDecodedAndPlainPipesPassThrough) {
  TempDir dir;
  const std::string text = long_text();
  const std::string gz = TempDir::slurp(dir.write_compressed("t.gz", text, "wg"));
  for (const std::string* data : {&text, &gz}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer needs its own thread: a pipe holds far less than the long text, so writing it all
    // before reading would block forever.
    std::thread writer([&] {
      size_t off = 0;
      while (off < data->size()) {
        const ssize_t n = write(fds[1], data->data() + off, data->size() - off);
        if (n <= 0) break;
        // write() may take just a part of what it is offered, so the next call goes on from the
        // bytes already taken.
        off += static_cast<size_t>(n);
      }
      // The reader sees the end of its input once the write end is closed; without this, read_all
      // would keep waiting.
      close(fds[1]);
    });
    const Read r = read_all("/dev/fd/" + std::to_string(fds[0]));
    writer.join();
    // Closed after the join, because writing to a pipe with no read end left raises SIGPIPE, which
    // by default ends the process.
    close(fds[0]);
    EXPECT_EQ(r.format, data == &text ? "text" : "gzip");
    EXPECT_EQ(r.lines, lines_of(text));
  }
}

TEST(CompressedInput, DamageIsAnErrorAfterTheTextBeforeIt) {
  TempDir dir;
  const std::string text = long_text();
  for (const char* mode : {"wg", "w"}) {
    const std::string whole = TempDir::slurp(dir.write_compressed("t.gz", text, mode));
    const std::string path = dir.write("cut.gz", whole.substr(0, whole.size() / 2));
    const Read r = read_all(path);
    ASSERT_TRUE(r.opened) << mode;
    EXPECT_EQ(r.end, ReadStatus::error) << mode;
    EXPECT_NE(r.err.find("chimforge: " + path + ": "), std::string::npos) << r.err;
    // What came before the cut is delivered, and is the start of the text.
    const std::vector<std::string> all = lines_of(text);
    // At least a tenth of the 40000 lines must arrive, so a reader that reports the error but
    // drops the text decoded before it fails here.
    ASSERT_GT(r.lines.size(), all.size() / 10) << mode;
    ASSERT_LT(r.lines.size(), all.size()) << mode;
    // The last delivered line is left out of the comparison, since the cut may fall inside it.
    for (size_t i = 0; i + 1 < r.lines.size(); ++i) ASSERT_EQ(r.lines[i], all[i]) << mode << " line " << i;
  }
}

TEST(CompressedInput, ContentsAnInputDoesNotTakeAreRefused) {
  TempDir dir;
  const std::string sam = dir.write("in.sam", kSam);
  testfiles::convert_sam(sam, dir.file("in.bam"), "wb");
  struct Case {
    std::string path;
    const char* says;
  };
  // The xz bytes are given with their length, 8, because they contain zeros that would end a C
  // string. The literal is split after \xFD, as the 7 would otherwise be read as another hex digit
  // of the escape.
  const std::vector<Case> cases = {
      {dir.file("in.bam"), "holds BAM data; only the SAM input may be BAM or CRAM"},
      {dir.write("x.xz", std::string("\xFD" "7zXZ\0\0\4", 8) + "rest"), "compressed with xz"},
      {dir.write("x.zst", "\x28\xB5\x2F\xFD" "rest"), "compressed with zstd"},
      {dir.write("x.bz2", "BZh91AY&SYrest"), "compressed with bzip2"},
  };
  for (const Case& c : cases) {
    const Read r = read_all(c.path);
    EXPECT_FALSE(r.opened) << c.path;
    EXPECT_NE(r.err.find("chimforge: " + c.path + ": " + c.says), std::string::npos) << r.err;
  }
  // Text that merely begins like such data is text.
  const Read text = read_all(dir.write("bz.txt", "BZh9 is not bzip2\n"));
  // The first four characters are those of the bzip2 case above, so telling the two apart takes
  // more than these four.
  EXPECT_EQ(text.lines, std::vector<std::string>{"BZh9 is not bzip2"});
}

TEST(AlignmentInput, BamAndCramGiveTheSamTextOfTheirRecords) {
  TempDir dir;
  const std::string sam = dir.write("in.sam", kSam);
  const std::string ref = dir.write("ref.fa", reference_fasta());
  testfiles::convert_sam(sam, dir.file("in.bam"), "wb");
  testfiles::convert_sam(sam, dir.file("in.cram"), "wc", ref);
  testfiles::convert_sam(sam, dir.file("in.sam.gz"), "wz");
  const std::vector<std::string> expected = lines_of(kSam);

  // The reference is set through a free function and not passed to read_all, so it has to be in
  // place before in.cram is read.
  textio::set_alignment_reference(ref);
  const Read bam = read_all(dir.file("in.bam"), InputKind::alignments);
  const Read cram = read_all(dir.file("in.cram"), InputKind::alignments);
  const Read gz = read_all(dir.file("in.sam.gz"), InputKind::alignments);
  textio::set_alignment_reference("");
  ASSERT_TRUE(bam.opened && cram.opened && gz.opened) << bam.err << cram.err << gz.err;
  EXPECT_EQ(bam.format, "BAM");
  EXPECT_EQ(cram.format, "CRAM");
  EXPECT_EQ(gz.format, "bgzip");
  // The BAM header text is given as it was written; CRAM adds checksums to
  // its @SQ lines. The records are the SAM lines.
  EXPECT_EQ(bam.lines, expected);
  EXPECT_EQ(gz.lines, expected);
  // CRAM decoding adds the MD and NM tags of mapped records at the end of
  // the line (as samtools view shows them); the rest is the SAM line.
  std::vector<std::string> cram_records = records(cram.lines);
  int regenerated = 0;
  for (std::string& l : cram_records) {
    const size_t md = l.rfind("\tMD:Z:");
    const size_t nm = l.rfind("\tNM:i:");
    // The tags are cut off just when MD and NM are the last two fields, in that order, and NM
    // holds digits alone. A line ending in NH:i:1, MD:Z:20, NM:i:0 is erased from the tab before
    // MD and ends in NH:i:1 again; anything else stays and shows up in the comparison.
    if (md != std::string::npos && nm != std::string::npos && md < nm &&
        l.find('\t', md + 1) == nm && l.find('\t', nm + 1) == std::string::npos &&
        l.find_first_not_of("0123456789", nm + 6) == std::string::npos) {
      l.erase(md);
      ++regenerated;
    }
  }
  EXPECT_EQ(cram_records, records(expected));
  // One for each mapped record: r1/1, r1/2 and r2/1.
  EXPECT_EQ(regenerated, 3);
  ASSERT_FALSE(cram.lines.empty());
  EXPECT_EQ(cram.lines[0], expected[0]);
  EXPECT_EQ(bam.err + cram.err + gz.err, "");
}

TEST(AlignmentInput, ACutBamEndsWithAnErrorAfterItsWholeRecords) {
  TempDir dir;
  std::string text = "@SQ\tSN:chr1\tLN:100000\n";
  for (int i = 0; i < 3000; ++i)
    text += "q" + std::to_string(i) + "/1\t0\tchr1\t" + std::to_string(1 + i) +
            "\t60\t10M\t*\t0\t0\tACGTACGTAC\tFFFFFFFFFF\tNH:i:1\n";
  const std::string sam = dir.write("in.sam", text);
  testfiles::convert_sam(sam, dir.file("in.bam"), "wb");
  const std::string whole = dir.read("in.bam");
  const std::string cut = dir.write("cut.bam", whole.substr(0, whole.size() * 2 / 3));
  const Read r = read_all(cut, InputKind::alignments);
  ASSERT_TRUE(r.opened) << r.err;
  EXPECT_EQ(r.end, ReadStatus::error);
  EXPECT_NE(r.err.find("chimforge: " + cut + ": BAM record "), std::string::npos) << r.err;
  const std::vector<std::string> all = lines_of(text);
  ASSERT_GT(r.lines.size(), 1u);
  ASSERT_LT(r.lines.size(), all.size());
  // Unlike cut text, a cut BAM gives whole records, so the last delivered line is compared too.
  for (size_t i = 0; i < r.lines.size(); ++i) ASSERT_EQ(r.lines[i], all[i]) << "line " << i;
}

TEST(AlignmentInput, AHeaderThatCannotBeReadRefusesTheFile) {
  TempDir dir;
  // After the BAM magic come four little-endian bytes that announce a header text of 2147483647
  // bytes, with nothing behind them. The failure therefore comes at the open, not at a later
  // next().
  const std::string path = dir.write_compressed("bad.bam", std::string("BAM\1\xff\xff\xff\x7f", 8), "w");
  const Read r = read_all(path, InputKind::alignments);
  EXPECT_FALSE(r.opened);
  EXPECT_NE(r.err.find("chimforge: " + path + ": the BAM header cannot be read"), std::string::npos) << r.err;
}

TEST(AlignmentInput, ACramWhoseReferenceCannotBeFoundIsAnError) {
  TempDir dir;
  const std::string sam = dir.write("in.sam", kSam);
  const std::string ref = dir.write("ref.fa", reference_fasta());
  testfiles::convert_sam(sam, dir.file("in.cram"), "wc", ref);
  std::filesystem::remove(ref);
  std::filesystem::remove(ref + ".fai");
  // No look-up in a cache or on the network.
  setenv("REF_PATH", dir.file("none").c_str(), 1);
  // Environment variables belong to the whole process, so both are unset right after the read and
  // later tests do not inherit them.
  setenv("REF_CACHE", dir.file("none").c_str(), 1);
  const Read r = read_all(dir.file("in.cram"), InputKind::alignments);
  unsetenv("REF_PATH");
  unsetenv("REF_CACHE");
  ASSERT_TRUE(r.opened) << r.err;
  EXPECT_EQ(r.end, ReadStatus::error);
  // The file opens, as its header needs no reference; header lines may be given, but no record.
  EXPECT_EQ(records(r.lines), std::vector<std::string>{});
  EXPECT_NE(r.err.find("chimforge: " + dir.file("in.cram") +
                       ": CRAM record 1 cannot be decoded (damaged or cut short, or its reference cannot be found; "
                       "give the whole-genome FASTA as the seventh argument)"),
            std::string::npos)
      << r.err;
}

// A chromosome file compressed or not gives the same sequence: the decoder
// hands the text over in pieces whose borders fall anywhere, also between
// a carriage return and its line feed. A damaged file stops the run.
TEST(CompressedInput, ChromosomeSequenceIsTheSame) {
  std::string text = ">chrT test\r\n";
  uint32_t seed = 7;
  for (int line = 0; line < 60000; ++line) {
    for (int i = 0; i < 60; ++i) {
      // The unsigned arithmetic wraps at 32 bits by definition, so the fixed seed gives the same
      // bases on every run.
      seed = seed * 1103515245u + 12345u;
      text += "ACGTN"[(seed >> 16) % 5];
    }
    // Each thousandth line is followed by an empty one, which must add nothing to the sequence.
    text += line % 1000 == 999 ? "\r\n\r\n" : "\r\n";
  }
  TempDir dir;
  auto read_chrom = [](const std::string& path, std::string& seq) {
    testing::internal::CaptureStdout();
    readchrom(path.c_str(), seq);
    (void)testing::internal::GetCapturedStdout();
  };
  std::string plain;
  read_chrom(dir.write("plain.fa", text), plain);
  // 3,600,000 bases: the header line and the line ends are gone, and each N still counts.
  EXPECT_EQ(plain.size(), 60000u * 60);
  EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);
  for (const char* mode : {"wg", "w"}) {
    std::string seq;
    read_chrom(dir.write_compressed("chrT.fa.gz", text, mode), seq);
    EXPECT_EQ(seq, plain) << mode;
  }
  const std::string whole = TempDir::slurp(dir.write_compressed("t.gz", text, "wg"));
  const std::string cut = dir.write("cut.fa.gz", whole.substr(0, whole.size() / 2));
  std::string seq;
  // Starts at a value other than the expected 1, so a read that returns normally fails the check
  // below.
  int status = -1;
  testing::internal::CaptureStderr();
  try {
    read_chrom(cut, seq);
  } catch (const textio::RunAbort& stop) {
    (void)testing::internal::GetCapturedStdout();
    // The exception leaves read_chrom before it ends its capture of standard output, so the
    // handler ends it; googletest allows one such capture at a time.
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(cut + ": read failed: "), std::string::npos);
}
