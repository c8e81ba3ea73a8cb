// The annotation: Exon lines, the reader's filters and side files, and the
// assembly of exons into transcripts and genes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Exon.h"
#include "Gene.h"
#include "annotation_reader.h"
#include "gene_assembly.h"
#include "io/OutFile.h"
#include "io/Scanner.h"
#include "temp_dir.h"

namespace {

void spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One annotation line in the input layout.
std::string gtf(const std::string& chrom, uint64_t start, uint64_t end, char strand, const std::string& gene_id,
                const std::string& transcript_id, const std::string& gene_name, int exon_number = 1,
                const std::string& type = "protein_coding", const std::string& feature = "exon") {
  return chrom + "\t" + type + "\t" + feature + "\t" + std::to_string(start) + "\t" + std::to_string(end) + "\t.\t" +
         std::string(1, strand) + "\t.\tgene_id \"" + gene_id + "\"; transcript_id \"" + transcript_id +
         "\"; exon_number \"" + std::to_string(exon_number) + "\"; gene_name \"" + gene_name +
         "\"; transcript_name \"" + gene_name + "-" + transcript_id + "\";";
}

std::vector<Exon> exons_of(const std::vector<std::string>& lines) {
  std::vector<Exon> v;
  for (const auto& l : lines) v.emplace_back(l);
  return v;
}

// Runs exon2gene with captured standard output.
struct Assembly {
  std::map<std::string, Gene> genes;
  std::map<std::string, std::vector<Gene*>> by_chrom;
  uint64_t max_len = 0;
  std::string out;
  std::string same_name;
};

void assemble(std::vector<Exon> exons, uint64_t extend, Assembly& a) {
  const test_support::TempDir tmp("annotation");
  const std::string base = tmp.path() + "/out.gtf";
  testing::internal::CaptureStdout();
  a.max_len = exon2gene(std::move(exons), a.genes, extend, base, a.by_chrom);
  a.out = testing::internal::GetCapturedStdout();
  // The exons are moved into the transcripts, none left behind.
  EXPECT_TRUE(exons.empty());
  a.same_name = slurp(base + ".same_name");
}

}  // namespace

TEST(Exon, ParsesEveryField) {
  const std::string line =
      "7\tprotein_coding\tCDS\t11869\t12227\t0.5\t-\t2\tgene_id \"ENSG01\";  transcript_id\t\"ENST01\"; "
      "exon_number \"12\"; gene_name \"ABC1\"; transcript_name \"ABC1-201\"; exon_id \"E1\"; tag \"basic\";\r";
  Exon e(line);
  EXPECT_EQ(e.chrom, "chr7");
  EXPECT_EQ(e.start, 11869u);
  EXPECT_EQ(e.end, 12227u);
  EXPECT_EQ(e.strand, '-');
  EXPECT_EQ(e.gene_id, "ENSG01");
  EXPECT_EQ(e.transcript_id, "ENST01");
  EXPECT_EQ(e.exon_number, 12);
  EXPECT_EQ(e.gene_name, "ABC1");
  EXPECT_EQ(e.transcript_name, "ABC1-201");
  EXPECT_EQ(e.line, line);  // the carriage return stays in the line
  EXPECT_EQ(e.source_feature, "protein_coding\tCDS");
  EXPECT_EQ(e.score, "0.5");
  // Runs of white space in column 9 become single blanks; words after the
  // fifth attribute are dropped.
  EXPECT_EQ(e.frame_attributes,
            "2\tgene_id \"ENSG01\"; transcript_id \"ENST01\"; exon_number \"12\"; gene_name \"ABC1\"; "
            "transcript_name \"ABC1-201\";");
}

TEST(Exon, AttributeValuesAndNumbers) {
  struct Case {
    std::string value;  // as written in the gene_name and exon_number positions
    std::string name;
    int64_t number;
  } cases[] = {
      {"\"ABC1\";", "ABC1", 0},
      {"\"12\";", "12", 12},
      {"x", "", 0},          // one character: nothing left
      {"xy", "y", 0},        // two characters: all but the first
      {"\"\";", "", 0},      // empty value
      {"\"-3\";", "-3", -3},
      {"\"7b\";", "7b", 7},  // base-10 conversion stops at the first non-digit
      {"\"4294967297\";", "4294967297", 1},           // cut to 32 bits
      {"\"2147483648\";", "2147483648", -2147483648LL},  // negative once cut, then widened
  };
  for (const auto& c : cases) {
    const std::string line = "1\tprotein_coding\texon\t1\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; exon_number " +
                             c.value + " gene_name " + c.value + " transcript_name \"N\";";
    Exon e;
    ASSERT_TRUE(e.parse(line)) << line;
    EXPECT_EQ(e.gene_name, c.name) << c.value;
    EXPECT_EQ(e.exon_number, c.number) << c.value;
  }
}

// A record's fields show text it holds: they outlive the line it was made
// from, and its copies outlive it.
TEST(Exon, HoldsItsTextAfterTheLineIsGone) {
  std::string line = gtf("2", 11, 20, '-', "G1", "T1", "NAME", 3);
  const std::string kept = line;
  Exon e(line);
  line.assign(line.size(), 'x');
  Exon copy = e;
  e = Exon();
  EXPECT_EQ(copy.line, kept);
  EXPECT_EQ(copy.chrom, "chr2");
  EXPECT_EQ(copy.gene_id, "G1");
  EXPECT_EQ(copy.transcript_name, "NAME-T1");
  EXPECT_EQ(copy.source_feature, "protein_coding\texon");
}

// keep_text copies every field into one block the records share: a field
// inside a record's line is shown from the copy of the line, one outside
// it is copied; the originals may then go.
TEST(KeepText, CopiesLinesAndFieldsIntoOneSharedBlock) {
  std::vector<Exon> v(3);
  {
    std::vector<std::string> lines = {"a\tb c", "a\tb d", "e"};
    std::string outside = "chrZ", other = "chrY";
    for (size_t i = 0; i < v.size(); ++i) v[i].line = lines[i];
    v[0].source_feature = v[0].line.substr(0, 3);
    v[1].source_feature = v[1].line.substr(0, 3);
    v[0].chrom = outside;
    v[1].chrom = outside;
    v[2].chrom = other;
    v[2].score = std::string_view();
    keep_text(v.data(), v.size());
    for (std::string& l : lines) l.assign(l.size(), '?');
    outside.assign(4, '?');
    other.assign(4, '?');
  }
  EXPECT_EQ(v[0].line, "a\tb c");
  EXPECT_EQ(v[1].line, "a\tb d");
  EXPECT_EQ(v[2].line, "e");
  EXPECT_EQ(v[0].source_feature, "a\tb");
  EXPECT_EQ(v[1].source_feature, "a\tb");
  EXPECT_EQ(v[0].chrom, "chrZ");
  EXPECT_EQ(v[1].chrom, "chrZ");
  EXPECT_EQ(v[2].chrom, "chrY");
  EXPECT_TRUE(v[2].score.empty());
  EXPECT_EQ(v[0].text, v[2].text);
  // Of equal fields of consecutive records, the later shows the earlier's
  // bytes.
  EXPECT_EQ(v[1].source_feature.data(), v[0].source_feature.data());
  EXPECT_EQ(v[1].chrom.data(), v[0].chrom.data());
}

TEST(Exon, LongTokensAreTakenWhole) {
  const std::string big(5000, 'a');
  Exon e("1\t" + big + "\texon\t1\t2\t.\t+\t.\tgene_id \"" + big + "\"; transcript_id \"T\"; exon_number \"1\"; " +
         "gene_name \"G\"; transcript_name \"N\";");
  EXPECT_EQ(e.source_feature, big + "\texon");
  EXPECT_EQ(e.gene_id, big);
  EXPECT_EQ(e.frame_attributes, ".\tgene_id \"" + big +
                                    "\"; transcript_id \"T\"; exon_number \"1\"; gene_name \"G\"; transcript_name \"N\";");
}

TEST(Exon, RefusesLinesWithoutAllTokens) {
  struct Case {
    std::string line;
    std::string why;
  } cases[] = {
      {"1\tprotein_coding\texon\t1\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; exon_number \"1\"; gene_name "
       "\"G\"; transcript_name",
       "annotation line has 17 of the 18 tokens, the transcript_name is missing"},
      {"1\tprotein_coding", "annotation line has 2 of the 18 tokens, the feature is missing"},
      {"1\tprotein_coding\texon\t1\t2\t.\t", "annotation line has 6 of the 18 tokens, the strand is missing"},
      {"1\tprotein_coding\texon\tone\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; exon_number \"1\"; "
       "gene_name \"G\"; transcript_name \"N\";",
       "start is not a number"},
      {"1\tprotein_coding\texon\t1\t.\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; exon_number \"1\"; "
       "gene_name \"G\"; transcript_name \"N\";",
       "end is not a number"},
  };
  for (const auto& c : cases) {
    Exon e;
    std::string why;
    EXPECT_FALSE(e.parse(c.line, &why)) << c.line;
    EXPECT_EQ(why, c.why) << c.line;
  }
}

namespace {

// The fields of an annotation line read with the Scanner's conversions in
// the order of the line format, each field built as the format describes:
// the reference the Exon parser is held to.
struct ScannedLine {
  bool whole = false;  // all eighteen tokens read
  Exon e;
};

ScannedLine scan_with_scanner(const std::string& line) {
  ScannedLine r;
  Exon& e = r.e;
  textio::Scanner sc(line);
  std::string_view t[18];
  int got = 0;
  auto word = [&](int i) { return sc.str(t[i]) && (got = i + 1); };
  bool ok = word(0) && word(1) && word(2) && sc.space().u64(e.start) && (got = 4) && sc.space().u64(e.end) &&
            (got = 5) && word(5) && sc.space().chr(e.strand) && (got = 7);
  for (int i = 7; ok && i < 18; ++i) ok = word(i);
  auto unq = [](std::string_view v) { return std::string(v.size() > 2 ? v.substr(1, v.size() - 3) : v.substr(v.empty() ? 0 : 1)); };
  // The fields built here, kept while the record takes copies of them.
  std::string chrom, source_feature, score, gene_id, transcript_id, gene_name, transcript_name, frame_attributes;
  if (got >= 1) e.chrom = chrom = "chr" + std::string(t[0]);
  if (got >= 3) e.source_feature = source_feature = std::string(t[1]) + "\t" + std::string(t[2]);
  if (got >= 6) e.score = score = std::string(t[5]);
  if (got >= 10) e.gene_id = gene_id = unq(t[9]);
  if (got >= 12) e.transcript_id = transcript_id = unq(t[11]);
  if (got >= 14) e.exon_number = textio::strtol_i32(unq(t[13]));
  if (got >= 16) e.gene_name = gene_name = unq(t[15]);
  if (got >= 18) {
    e.transcript_name = transcript_name = unq(t[17]);
    frame_attributes = std::string(t[7]) + "\t" + std::string(t[8]);
    for (int i = 9; i < 18; ++i) frame_attributes += " " + std::string(t[i]);
    e.frame_attributes = frame_attributes;
  }
  e.line = line;
  keep_text(&e, 1);
  r.whole = got == 18;
  return r;
}

void expect_same_exon(const Exon& a, const Exon& b, const std::string& where) {
  EXPECT_EQ(a.chrom, b.chrom) << where;
  EXPECT_EQ(a.start, b.start) << where;
  EXPECT_EQ(a.end, b.end) << where;
  EXPECT_EQ(a.strand, b.strand) << where;
  EXPECT_EQ(a.gene_id, b.gene_id) << where;
  EXPECT_EQ(a.transcript_id, b.transcript_id) << where;
  EXPECT_EQ(a.exon_number, b.exon_number) << where;
  EXPECT_EQ(a.gene_name, b.gene_name) << where;
  EXPECT_EQ(a.transcript_name, b.transcript_name) << where;
  EXPECT_EQ(a.line, b.line) << where;
  EXPECT_EQ(a.source_feature, b.source_feature) << where;
  EXPECT_EQ(a.score, b.score) << where;
  EXPECT_EQ(a.frame_attributes, b.frame_attributes) << where;
}

// A string literal with every byte it holds, NUL bytes included.
template <size_t N>
std::string with_nul(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char b[8];
    std::snprintf(b, sizeof b, c < 0x20 || c >= 0x7f ? "\\x%02x" : "%c", c);
    out += b;
  }
  return out;
}

// Odd lines: white space of every kind (and bytes that look like it but
// are not), numbers at their limits or running into letters, a strand
// column longer than one byte, bytes above 0x7f and NUL, and words across
// the 64-byte blocks the parser looks at.
std::vector<std::string> odd_lines() {
  const std::string attrs = "gene_id \"G\"; transcript_id \"T\"; exon_number \"3\"; gene_name \"N\"; transcript_name \"M\";";
  auto with = [&](const std::string& start, const std::string& end, const std::string& strand) {
    return "1\tprotein_coding\texon\t" + start + "\t" + end + "\t.\t" + strand + "\t.\t" + attrs;
  };
  std::vector<std::string> v = {
      "",
      " \t\v\f\r",
      " \t1 \v protein_coding\f\fexon\r\r10\t\t20 . + . " + attrs + " \t",
      with("+5", "-5", "+"),
      with("18446744073709551615", "18446744073709551616", "-"),
      with("99999999999999999999999999", "0000000000000000000000000042", "+"),
      with("12kb", "20", "+"),  // the start stops at "kb", which becomes the end: not a number
      with("12", "20kb", "+"),  // the end stops at "kb", which becomes the score
      with("-", "20", "+"),
      with("+x", "20", "+"),
      with("10", "20", "+x"),   // strand '+', the frame is "x"
      "1\tprotein_coding\texon\t10\t20\t.\t",
      "1\tprotein_coding\texon\t10\t20\t.",
      "1\tprotein_coding\texon\t10",
      "1\tprotein_coding\texon\t10\t",
      "1\tprotein_coding\texon",
      with_nul("1\tprotein\x1c" "coding\texon\t10\t20\t.\t+\t.\t") + attrs,  // 0x1c is not white space
      std::string("1\tprotein_coding\texon\t10\t20\t.\t+\t.\t") + "gene_id \"\xc3\xa9\"; " + attrs.substr(14),
      with_nul("1\tpro\0tein\texon\t10\t20\t.\t+\t.\t") + attrs,
      with("10", "20", "+") + " exon_id \"E\"; tag \"basic\";",
      with("10", "20", "+") + "\r",
  };
  // A word that crosses each position of a 64-byte block boundary, and
  // white space right at it.
  for (int pad = 40; pad < 140; pad += 3)
    v.push_back("1\tprotein_coding\texon\t10\t20\t" + std::string(pad, 's') + "\t-\t.\t" + attrs);
  for (int pad = 0; pad < 70; ++pad)
    v.push_back("1\tprotein_coding\texon\t10\t20\t.\t-\t.\tgene_id \"" + std::string(pad, 'g') + "\";" +
                std::string(1 + pad % 3, pad % 2 ? ' ' : '\t') + attrs.substr(14));
  return v;
}

}  // namespace

TEST(Exon, ReadsTokensAsTheScannerDoes) {
  for (const std::string& line : odd_lines()) {
    const ScannedLine want = scan_with_scanner(line);
    Exon e;
    EXPECT_EQ(e.parse(line), want.whole) << shown(line);
    expect_same_exon(e, want.e, shown(line));
  }
}

TEST(Exon, RandomLinesReadAsTheScannerDoes) {
  // Lines put together from pieces that stress the tokenizer, joined by
  // runs of white space of random kind and length (possibly none).
  const char* const pieces[] = {"1", "X", "protein_coding", "exon", "100", "-7", "+", "-", "12kb", "18446744073709551616",
                                ".", "\"A\";", "\"12\";", "gene_id", "x", "\xc3\xa9", "\x1c", "\"", ";", "abcdefghijklmnopqrstuvwxyz0123456789"};
  const char spaces[] = {' ', '\t', '\v', '\f', '\r', '\n'};
  std::mt19937 rng(20261222);
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    const int words = static_cast<int>(rng() % 30);
    for (int w = 0; w < words; ++w) {
      line += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      for (unsigned k = rng() % 4; k > 0; --k) line += spaces[rng() % sizeof spaces];
    }
    const ScannedLine want = scan_with_scanner(line);
    Exon e;
    EXPECT_EQ(e.parse(line), want.whole) << shown(line);
    expect_same_exon(e, want.e, shown(line));
  }
}

TEST(ReadAnnotation, AcceptedLinesGiveTheExonsOfTheirText) {
  // The reader reads columns 1 and 2 for its filters and goes on from there;
  // the exons it keeps are those the Exon parser makes of the same lines.
  const test_support::TempDir tmp("annotation");
  const std::string dir = tmp.path();
  const std::string in = dir + "/genes.gtf";
  std::string text;
  std::vector<std::string> kept;
  for (const std::string& line : odd_lines())
    if (line.find('\n') == std::string::npos && line.find("track") == std::string::npos &&
        scan_with_scanner(line).whole) {
      kept.push_back(line);
      text += line + "\n";
    }
  ASSERT_GT(kept.size(), 50u);
  spit(in, text);
  std::vector<Exon> exons;
  testing::internal::CaptureStderr();
  read_annotation(in.c_str(), exons, dir + "/out.gtf");
  testing::internal::GetCapturedStderr();
  std::vector<std::string> accepted;
  for (const std::string& line : kept) {
    const ScannedLine s = scan_with_scanner(line);
    std::string_view col2 = s.e.source_feature;
    col2 = col2.substr(0, col2.find('\t'));
    if (col2 == "protein_coding") accepted.push_back(line);
  }
  ASSERT_EQ(exons.size(), accepted.size());
  for (size_t i = 0; i < exons.size(); ++i) expect_same_exon(exons[i], Exon(accepted[i]), shown(accepted[i]));
}

TEST(ReadAnnotation, FiltersIntoSideFilesAndSkipsMalformedLines) {
  const test_support::TempDir tmp("annotation");
  const std::string dir = tmp.path();
  const std::string in = dir + "/genes.gtf";
  const std::string out = dir + "/fusion.gtf";
  const std::string good1 = gtf("1", 100, 200, '+', "G1", "T1", "ABC");
  const std::string mt = gtf("MT", 5, 9, '-', "G2", "T2", "MTX", 1, "IG_V_gene", "start_codon");
  const std::string ten = gtf("10", 7, 8, '+', "G3", "T3", "TEN", 1, "processed_transcript", "CDS");
  const std::string chr1 = gtf("chr1", 1, 2, '+', "G9", "T9", "NOPE");
  const std::string header = "#!genome-build GRCh38";
  const std::string linc = gtf("1", 1, 2, '+', "G8", "T8", "LINC", 1, "lincRNA");
  const std::string upper = gtf("2", 1, 2, '+', "G7", "T7", "CASE", 1, "Protein_coding");
  const std::string one_col = "5";
  const std::string blank = " \t\r";
  const std::string short_line = "3\tIG_C_gene\texon\t10";
  const std::string crlf = gtf("X", 300, 400, '+', "G4", "T4", "XG") + "\r";
  spit(in, header + "\n" + good1 + "\n" + chr1 + "\n\n" + "track name=genes\n" + linc + "\n" + upper + "\n" + mt +
               "\n" + one_col + "\n" + blank + "\n" + short_line + "\n" + ten + "\n" + crlf + "\n" +
               gtf("Y", 1, 2, '+', "G5", "T5", "YG"));  // no final line feed
  std::vector<Exon> exons;
  testing::internal::CaptureStderr();
  read_annotation(in.c_str(), exons, out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "chimforge: " + in + ":11: annotation line has 4 of the 18 tokens, the end is missing; line skipped\n");
  ASSERT_EQ(exons.size(), 5u);
  EXPECT_EQ(exons[0].line, good1);
  EXPECT_EQ(exons[1].chrom, "chrMT");
  EXPECT_EQ(exons[1].source_feature, "IG_V_gene\tstart_codon");
  EXPECT_EQ(exons[2].chrom, "chr10");
  EXPECT_EQ(exons[3].line, crlf);
  EXPECT_EQ(exons[3].transcript_name, "XG-T4");
  EXPECT_EQ(exons[4].chrom, "chrY");
  EXPECT_EQ(slurp(out + ".notchrgenes"), header + "\n" + chr1 + "\n" + blank + "\n");
  EXPECT_EQ(slurp(out + ".strange_gene_type"), linc + "\n" + upper + "\n" + one_col + "\n");
}

TEST(ReadAnnotation, LargeFileGivesTheSameFromAFileAndFromAPipe) {
  // Some 17 MB of lines of every kind, Ensembl lines among them, several of
  // the blocks a regular file is read in, and a line longer than a block:
  // read from the file
  // (in blocks, on several threads) and through a pipe (line by line), the
  // exons, both side files and the messages, line numbers included, are
  // those each line calls for, in file order.
  const test_support::TempDir tmp("annotation");
  const std::string dir = tmp.path();
  const std::string in = dir + "/genes.gtf";
  std::mt19937 rng(11);
  std::string text, notchr, strange;
  std::vector<std::string> accepted;
  std::vector<std::string> messages;  // each after "PATH:"
  size_t long_line = 0;
  uint64_t line_no = 0;
  uint64_t ignored = 0;  // Ensembl lines of other features
  auto add = [&](const std::string& line) {
    text += line + "\n";
    ++line_no;
  };
  auto refused = [&](const std::string& line, const std::string& why) {
    add(line);
    messages.push_back(std::to_string(line_no) + ": " + why + "; line skipped\n");
  };
  while (accepted.size() < 100000) {
    const std::string chrom(1, "12XYM"[rng() % 5]);
    const uint64_t start = 1 + rng() % 100000;
    const std::string good = gtf(chrom, start, start + rng() % 900, "+-"[rng() % 2], "G" + std::to_string(rng() % 500),
                                 "T" + std::to_string(rng() % 99), "N" + std::to_string(rng() % 500),
                                 static_cast<int>(rng() % 20), rng() % 2 ? "protein_coding" : "IG_J_gene");
    const unsigned kind = rng() % 100;
    // An Ensembl line of the same exon, or of its gene, or of an exon of
    // another biotype.
    const std::string ensembl = chrom + "\tensembl\t" + (kind == 6 ? "gene" : "exon") + "\t" +
                                std::to_string(start) + "\t" + std::to_string(start + 5) + "\t.\t-\t.\tgene_id \"E" +
                                std::to_string(kind) + "\"; transcript_id \"ET\"; gene_biotype \"" +
                                (kind == 7 ? "lncRNA" : "IG_D_gene") + "\"; exon_number 3;";
    if (kind >= 4 && kind < 6) {
      accepted.push_back(ensembl);
      add(ensembl);
    } else if (kind == 6) {
      ++ignored;
      add(ensembl);
    } else if (kind == 7) {
      strange += ensembl + "\n";
      add(ensembl);
    } else if (kind < 80) {
      accepted.push_back(kind < 3 ? good + "\r" : good);
      add(accepted.back());
    } else if (kind < 88) {
      const std::string line = kind < 84 ? "chr" + good : "#" + good;
      notchr += line + "\n";
      add(line);
    } else if (kind < 95) {
      const std::string line = gtf(chrom, start, start + 9, '+', "G", "T", "N", 1, kind < 92 ? "lincRNA" : "exon");
      strange += line + "\n";
      add(line);
    } else if (kind < 97) {
      add(kind == 95 ? "" : "track name=genes");
    } else if (kind == 97) {
      refused(chrom + "\tIG_C_gene\texon\t10", "annotation line has 4 of the 18 tokens, the end is missing");
    } else if (kind == 98) {
      refused(chrom + "\tprotein_coding\texon\tx10\t20", "start is not a number");
    } else if (long_line == 0 && accepted.size() > 40000) {
      // Once, past the first block: a line of more than a block.
      long_line = accepted.size();
      accepted.push_back(gtf(chrom, 5, 6, '-', "GL", "TL", std::string(size_t{9} << 20, 'L')));
      add(accepted.back());
    }
  }
  ASSERT_GT(text.size(), size_t{32} << 20);
  ASSERT_GT(long_line, 0u);
  ASSERT_GT(messages.size(), 100u);
  // The last line has no line feed.
  text.pop_back();
  spit(in, text);

  std::signal(SIGPIPE, SIG_IGN);
  const std::string pipe = dir + "/pipe.gtf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {in, pipe}) {
    SCOPED_TRACE(path);
    std::thread writer;
    if (path == pipe)
      writer = std::thread([&] {
        const int fd = open(pipe.c_str(), O_WRONLY);
        for (size_t at = 0; fd >= 0 && at < text.size();) {
          const ssize_t n = write(fd, text.data() + at, text.size() - at);
          if (n <= 0) break;
          at += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
      });
    const std::string out = path + ".out";
    std::vector<Exon> exons;
    testing::internal::CaptureStderr();
    read_annotation(path.c_str(), exons, out);
    const std::string err = testing::internal::GetCapturedStderr();
    if (writer.joinable()) writer.join();
    // The first ten malformed lines are named, the rest counted.
    std::string want_err;
    for (size_t i = 0; i < 10; ++i) want_err += "chimforge: " + path + ":" + messages[i];
    want_err += "chimforge: " + path + ": " + std::to_string(messages.size() - 10) + " more malformed lines skipped\n";
    want_err += "chimforge: " + path + ": " + std::to_string(ignored) +
                " lines of features other than exon, or _PAR_Y copies of chrX genes, ignored\n";
    EXPECT_EQ(err, want_err);
    ASSERT_EQ(exons.size(), accepted.size());
    for (size_t i = 0; i < exons.size(); ++i)
      if (exons[i].line != accepted[i]) {
        ADD_FAILURE() << "exon " << i << " differs";
        break;
      }
    for (size_t i : {size_t{0}, size_t{1234}, long_line, long_line + 1})
      expect_same_exon(exons[i], Exon(accepted[i]), "exon " + std::to_string(i));
    expect_same_exon(exons.back(), Exon(accepted.back()), "last exon");
    EXPECT_EQ(slurp(out + ".notchrgenes"), notchr);
    EXPECT_EQ(slurp(out + ".strange_gene_type"), strange);
  }
}

TEST(ReadAnnotation, MissingFileLeavesTwoEmptySideFilesAndEndsTheRun) {
  const test_support::TempDir tmp("annotation");
  const std::string dir = tmp.path();
  const std::string out = dir + "/fusion.gtf";
  spit(out + ".notchrgenes", "old content\n");  // truncated by the step
  std::vector<Exon> exons;
  const std::string missing = dir + "/absent.gtf";
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    read_annotation(missing.c_str(), exons, out);
  } catch (const textio::RunAbort& a) {
    status = a.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open file " + missing + "\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(slurp(out + ".notchrgenes"), "");
  EXPECT_EQ(slurp(out + ".strange_gene_type"), "");
}

TEST(ReadAnnotation, SideFileThatCannotBeCreatedEndsTheRun) {
  const test_support::TempDir tmp("annotation");
  const std::string dir = tmp.path();
  const std::string in = dir + "/genes.gtf";
  spit(in, gtf("1", 1, 2, '+', "G", "T", "A") + "\n");
  std::vector<Exon> exons;
  const std::string out = dir + "/no/such/dir/fusion.gtf";
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    read_annotation(in.c_str(), exons, out);
  } catch (const textio::RunAbort& a) {
    status = a.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(out + ".notchrgenes"), std::string::npos);
  EXPECT_TRUE(exons.empty());
}

// A gene name makes a gene only when all its exons, in every transcript,
// carry one gene_id; otherwise all its lines go to the side file.
TEST(Exon2Gene, GeneNameMakesAGeneOnlyWithOneGeneId) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool gene;
  };
  const Case cases[] = {
      {"one id over two transcripts",
       {gtf("1", 10, 20, '+', "G", "T1", "A"), gtf("1", 30, 40, '+', "G", "T1", "A"),
        gtf("1", 50, 60, '+', "G", "T2", "A")},
       true},
      {"two ids in one transcript",
       {gtf("1", 10, 20, '+', "G", "T1", "A"), gtf("1", 30, 40, '+', "H", "T1", "A")},
       false},
      {"two ids in two transcripts",
       {gtf("1", 10, 20, '+', "G", "T1", "A"), gtf("1", 30, 40, '+', "H", "T2", "A")},
       false},
      {"the second id after a run of the first",
       {gtf("1", 10, 20, '+', "G", "T1", "A"), gtf("1", 30, 40, '+', "G", "T1", "A"),
        gtf("1", 50, 60, '+', "H", "T1", "A")},
       false},
  };
  for (const Case& c : cases) {
    Assembly a;
    assemble(exons_of(c.lines), 0, a);
    EXPECT_EQ(a.genes.count("A"), c.gene ? 1u : 0u) << c.what;
    std::string side;
    if (!c.gene)
      for (const std::string& l : c.lines) side += l + "\n";
    EXPECT_EQ(a.same_name, side) << c.what;
  }
}

TEST(CompGene, OrdersByStartThenEndStrictly) {
  Gene a, b, c;
  a.start = 500, a.end = 900;
  b.start = 500, b.end = 800;
  c.start = 700, c.end = 100;
  EXPECT_TRUE(comp_gene(&b, &a));
  EXPECT_FALSE(comp_gene(&a, &b));
  EXPECT_TRUE(comp_gene(&a, &c));
  EXPECT_FALSE(comp_gene(&c, &a));
  EXPECT_FALSE(comp_gene(&a, &a));
}

TEST(Exon2Gene, EmptyExonsGiveNothing) {
  Assembly a;
  assemble({}, 100, a);
  EXPECT_TRUE(a.genes.empty());
  EXPECT_TRUE(a.by_chrom.empty());
  EXPECT_EQ(a.max_len, 0u);
  EXPECT_EQ(a.out, "max_gene:\nmax_gene_len:0\n");
  EXPECT_EQ(a.same_name, "");
}

TEST(Exon2Gene, BuildsTranscriptsAndGenes) {
  // Exons of two transcripts interleaved in the file, the second-sorting
  // transcript first, and exons out of position order.
  const std::vector<std::string> lines = {
      gtf("1", 300, 400, '-', "G1", "T2", "ABC", 1), gtf("1", 1000, 1100, '+', "G1", "T1", "ABC", 1),
      gtf("1", 150, 200, '-', "G1", "T2", "ABC", 2), gtf("1", 900, 950, '+', "G1", "T1", "ABC", 2),
      gtf("2", 50, 60, '+', "G2", "T9", "DEF", 1),
  };
  const std::vector<Exon> exons = exons_of(lines);
  Assembly a;
  assemble(exons, 10, a);
  ASSERT_EQ(a.genes.size(), 2u);
  const Gene& g = a.genes.at("ABC");
  EXPECT_EQ(g.name, "ABC");
  ASSERT_EQ(g.transcripts.size(), 2u);
  const Transcript& t1 = g.transcripts[0];
  EXPECT_EQ(t1.id, "T1");
  EXPECT_EQ(t1.start, 900u);
  EXPECT_EQ(t1.end, 1100u);
  EXPECT_EQ(t1.strand, '+');
  EXPECT_EQ(t1.chrom, "chr1");
  ASSERT_EQ(t1.exons.size(), 2u);
  EXPECT_EQ(t1.exons[0].line, lines[1]);
  EXPECT_EQ(t1.exons[1].line, lines[3]);
  const Transcript& t2 = g.transcripts[1];
  EXPECT_EQ(t2.id, "T2");
  EXPECT_EQ(t2.start, 150u);
  EXPECT_EQ(t2.end, 400u);
  ASSERT_EQ(t2.exons.size(), 2u);
  EXPECT_EQ(t2.exons[0].line, lines[0]);
  EXPECT_EQ(t2.exons[1].line, lines[2]);
  // chrom and strand from the transcript with the smallest id.
  EXPECT_EQ(g.strand, '+');
  EXPECT_EQ(g.chrom, "chr1");
  EXPECT_EQ(g.start, 140u);
  EXPECT_EQ(g.end, 1110u);
  EXPECT_EQ(a.max_len, 970u);
  EXPECT_EQ(a.out, "max_gene:ABC\nmax_gene_len:970\n");
  // The exons container is left as it was.
  EXPECT_EQ(exons.size(), lines.size());
  EXPECT_EQ(exons[0].line, lines[0]);
  // Pointers lead into `genes`.
  ASSERT_EQ(a.by_chrom.size(), 2u);
  EXPECT_EQ(a.by_chrom.at("chr1"), std::vector<Gene*>{&a.genes.at("ABC")});
  EXPECT_EQ(a.by_chrom.at("chr2"), std::vector<Gene*>{&a.genes.at("DEF")});
}

TEST(Exon2Gene, ExtendedStart) {
  struct Case {
    uint64_t smallest_start, extend, start;
  } cases[] = {{150, 100, 50}, {100, 100, 1}, {101, 100, 1}, {99, 100, 1}, {150, 0, 150}, {1, 0, 1}};
  for (const auto& c : cases) {
    Assembly a;
    assemble(exons_of({gtf("1", c.smallest_start + 5, 2000, '+', "G", "T1", "A"),
                       gtf("1", c.smallest_start, 1000, '+', "G", "T2", "A")}),
             c.extend, a);
    ASSERT_EQ(a.genes.count("A"), 1u);
    EXPECT_EQ(a.genes.at("A").start, c.start) << c.smallest_start << " " << c.extend;
    EXPECT_EQ(a.genes.at("A").end, 2000 + c.extend);
    EXPECT_EQ(a.max_len, 2000 + c.extend - c.start);
  }
}

TEST(Exon2Gene, GeneNameWithTwoGeneIdsGoesToSideFile) {
  const std::vector<std::string> lines = {
      gtf("1", 10, 20, '+', "G1", "T2", "DUP"), gtf("1", 500, 600, '+', "G5", "T5", "KEEP"),
      gtf("1", 30, 40, '+', "G9", "T1", "DUP"), gtf("1", 50, 60, '+', "G1", "T2", "DUP"),
      gtf("3", 10, 20, '+', "Gx", "Tx", "ADUP"), gtf("3", 10, 20, '+', "Gy", "Ty", "ADUP"),
  };
  Assembly a;
  assemble(exons_of(lines), 0, a);
  EXPECT_EQ(a.genes.size(), 1u);
  EXPECT_EQ(a.genes.count("KEEP"), 1u);
  ASSERT_EQ(a.by_chrom.size(), 1u);
  EXPECT_EQ(a.by_chrom.at("chr1").size(), 1u);
  // Gene names ascending; transcript ids ascending; file order within one.
  EXPECT_EQ(a.same_name,
            lines[4] + "\n" + lines[5] + "\n" + lines[2] + "\n" + lines[0] + "\n" + lines[3] + "\n");
  EXPECT_EQ(a.out, "max_gene:KEEP\nmax_gene_len:100\n");
}

// One gene_id on several chromosomes (the pseudo-autosomal genes of an
// annotation derived from RefSeq) is several genes sharing a name: every
// line goes to the side file, and the name stands for the copy of the
// longest widened span, the first chromosome in byte order on a tie. Only
// that copy's exons are in the gene, so its span stays on one chromosome.
TEST(Exon2Gene, OneIdOnSeveralChromosomesKeepsTheLongestCopy) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    uint64_t extend;
    const char* chrom;  // of the gene built
    uint64_t start, end;
    std::vector<std::string> transcripts;  // "ID:exon count"
  } cases[] = {
      {"longer on chrX",
       {gtf("Y", 100, 150, '-', "G", "T2", "PAR"), gtf("X", 300, 400, '+', "G", "T1", "PAR")},
       0, "chrX", 300, 400, {"T1:1"}},
      {"longer on chrY, the second met",
       {gtf("X", 100, 150, '+', "G", "T1", "PAR"), gtf("Y", 300, 900, '+', "G", "T2", "PAR")},
       0, "chrY", 300, 900, {"T2:1"}},
      {"equal spans: the first chromosome in byte order",
       {gtf("Y", 1100, 1200, '+', "G", "T1", "PAR"), gtf("X", 100, 200, '+', "G", "T1", "PAR")},
       0, "chrX", 100, 200, {"T1:1"}},
      // One transcript id on both, as RefSeq gives it: its chrY exons are
      // not part of the chrX gene.
      {"one transcript on both chromosomes",
       {gtf("X", 1000, 1100, '+', "G", "NM_1", "PAR", 1), gtf("Y", 500, 560, '+', "G", "NM_1", "PAR", 1),
        gtf("X", 1500, 1700, '+', "G", "NM_1", "PAR", 2), gtf("Y", 900, 990, '+', "G", "NM_1", "PAR", 2),
        gtf("Y", 400, 450, '+', "G", "NM_2", "PAR", 1)},
       0, "chrX", 1000, 1700, {"NM_1:2"}},
      // Spans are compared widened: chr5's start is cut at 1 (span 299),
      // chrX's is not (span 380).
      {"widened spans", {gtf("5", 10, 200, '+', "G", "T1", "PAR"), gtf("X", 300, 480, '+', "G", "T2", "PAR")},
       100, "chrX", 200, 580, {"T2:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Assembly a;
    assemble(exons_of(c.lines), c.extend, a);
    ASSERT_EQ(a.genes.size(), 1u);
    const Gene& g = a.genes.at("PAR");
    EXPECT_EQ(g.chrom, c.chrom);
    EXPECT_EQ(g.start, c.start);
    EXPECT_EQ(g.end, c.end);
    std::vector<std::string> transcripts;
    for (const Transcript& t : g.transcripts) {
      transcripts.push_back(t.id + ":" + std::to_string(t.exons.size()));
      EXPECT_EQ(t.chrom, c.chrom);
      for (const Exon& e : t.exons) EXPECT_EQ(e.chrom, c.chrom);
    }
    EXPECT_EQ(transcripts, c.transcripts);
    ASSERT_EQ(a.by_chrom.size(), 1u);
    EXPECT_EQ(a.by_chrom.at(c.chrom), std::vector<Gene*>{&a.genes.at("PAR")});
    EXPECT_EQ(a.max_len, c.end - c.start);
    EXPECT_EQ(a.out, "max_gene:PAR\nmax_gene_len:" + std::to_string(c.end - c.start) + "\n");
    // Every line of the name, transcript ids ascending, file order within one.
    std::multimap<std::string, std::string> by_transcript;
    for (const std::string& line : c.lines) by_transcript.emplace(Exon(line).transcript_id, line);
    std::string same_name;
    for (const auto& kv : by_transcript) same_name += kv.second + "\n";
    EXPECT_EQ(a.same_name, same_name);
  }
}

TEST(Exon2Gene, LongestGeneAndChromosomeOrder) {
  // B and D have the longest span; B, the smaller name, is reported.
  // On chr1: start 500 before 700; at start 500 the smaller end first;
  // equal start and end keep name order (C before E).
  Assembly a;
  assemble(exons_of({
               gtf("1", 700, 800, '+', "g1", "t", "A"),
               gtf("1", 500, 1500, '+', "g2", "t", "D"),
               gtf("1", 500, 600, '+', "g3", "t", "E"),
               gtf("1", 500, 600, '+', "g4", "t", "C"),
               gtf("2", 100, 1100, '+', "g5", "t", "B"),
           }),
           0, a);
  EXPECT_EQ(a.out, "max_gene:B\nmax_gene_len:1000\n");
  EXPECT_EQ(a.max_len, 1000u);
  std::vector<std::string> order;
  for (const Gene* g : a.by_chrom.at("chr1")) order.push_back(g->name);
  EXPECT_EQ(order, (std::vector<std::string>{"C", "E", "D", "A"}));
}

TEST(Exon2Gene, SideFileThatCannotBeCreatedEndsTheRun) {
  std::map<std::string, Gene> genes;
  std::map<std::string, std::vector<Gene*>> by_chrom;
  const test_support::TempDir tmp("annotation");
  const std::string out = tmp.path() + "/no/dir/out.gtf";
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    (void)exon2gene(exons_of({gtf("1", 1, 2, '+', "G", "T", "A")}), genes, 0, out, by_chrom);
  } catch (const textio::RunAbort& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(out + ".same_name"), std::string::npos);
}

TEST(Exon2Gene, GroupsAsNestedOrderedMapsDo) {
  // Gene names and transcript ids that are prefixes of one another or hold
  // bytes above 0x7f, exons of one transcript scattered over the file, and
  // a few names with two gene ids. The genes, their transcripts and exons,
  // and the side file are compared with a grouping by nested ordered maps.
  const char* const names[] = {"A", "AB", "ABC", "B", "b", "\xc3\xa9", "A\xff", "Z"};
  const char* const ids[] = {"T", "T1", "T10", "T2", "t", "\xe2\x82\xac"};
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) {
    const std::string name = names[rng() % 8];
    const std::string gene_id = (name == "b" && rng() % 5 == 0) ? "other" : "id" + name;
    const uint64_t start = 100 + rng() % 1000;
    lines.push_back(gtf(std::string(1, "12X"[rng() % 3]), start, start + rng() % 500, "+-"[rng() % 2], gene_id,
                        ids[rng() % 6], name, i));
    // Runs of neighbours, as in a real annotation.
    for (unsigned k = rng() % 3; k > 0; --k) lines.push_back(lines.back());
  }
  const std::vector<Exon> exons = exons_of(lines);
  Assembly a;
  assemble(exons, 50, a);

  std::map<std::string, std::map<std::string, std::vector<const Exon*>>> groups;
  for (const Exon& e : exons) groups[std::string(e.gene_name)][std::string(e.transcript_id)].push_back(&e);
  std::string same_name;
  size_t built = 0, on_several_chromosomes = 0;
  for (auto& g : groups) {
    std::set<std::string> gene_ids;
    std::map<std::string, std::pair<uint64_t, uint64_t>> spans;  // per chromosome
    for (const auto& t : g.second)
      for (const Exon* e : t.second) {
        gene_ids.insert(std::string(e->gene_id));
        auto& span = spans.emplace(e->chrom, std::make_pair(UINT64_MAX, uint64_t{0})).first->second;
        span.first = std::min(span.first, e->start);
        span.second = std::max(span.second, e->end);
      }
    if (gene_ids.size() != 1 || spans.size() > 1) {
      for (const auto& t : g.second)
        for (const Exon* e : t.second) same_name += std::string(e->line) + "\n";
    }
    if (gene_ids.size() != 1) {
      EXPECT_EQ(a.genes.count(g.first), 0u) << g.first;
      continue;
    }
    // The chromosome of the longest widened span, the first on a tie; the
    // gene holds only the exons there.
    std::string keep;
    uint64_t longest = 0;
    for (const auto& [chrom, span] : spans) {
      const uint64_t start = 50 < span.first ? span.first - 50 : 1;
      if (keep.empty() || span.second + 50 - start > longest) {
        keep = chrom;
        longest = span.second + 50 - start;
      }
    }
    on_several_chromosomes += spans.size() > 1;
    std::map<std::string, std::vector<const Exon*>> kept;
    for (const auto& t : g.second)
      for (const Exon* e : t.second)
        if (e->chrom == keep) kept[t.first].push_back(e);
    ++built;
    ASSERT_EQ(a.genes.count(g.first), 1u) << g.first;
    const Gene& gene = a.genes.at(g.first);
    EXPECT_EQ(gene.name, g.first);
    EXPECT_EQ(gene.chrom, keep);
    ASSERT_EQ(gene.transcripts.size(), kept.size()) << g.first;
    auto t = kept.begin();
    for (const Transcript& tr : gene.transcripts) {
      EXPECT_EQ(tr.id, t->first);
      EXPECT_EQ(tr.chrom, t->second.front()->chrom);
      EXPECT_EQ(tr.strand, t->second.front()->strand);
      ASSERT_EQ(tr.exons.size(), t->second.size());
      for (size_t i = 0; i < tr.exons.size(); ++i) {
        expect_same_exon(tr.exons[i], *t->second[i], g.first + "/" + t->first);
        EXPECT_NE(&tr.exons[i], t->second[i]);  // a copy of its own
      }
      ++t;
    }
    EXPECT_EQ(gene.chrom, gene.transcripts.front().chrom);
  }
  EXPECT_EQ(a.genes.size(), built);
  EXPECT_GE(built, 6u);
  EXPECT_GE(on_several_chromosomes, 1u);
  EXPECT_FALSE(same_name.empty());
  EXPECT_EQ(a.same_name, same_name);
}

TEST(Exon2Gene, GenesOfEqualSpanKeepNameOrder) {
  // Enough equal genes that an unstable sort would reorder them.
  std::vector<std::string> lines, names;
  for (int i = 0; i < 64; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "G%02d", i);
    names.push_back(name);
    lines.push_back(gtf("4", 1000, 2000, '+', std::string("id") + name, "T", name));
  }
  lines.push_back(gtf("4", 999, 2000, '+', "first", "T", "ZZ"));
  Assembly a;
  assemble(exons_of(lines), 0, a);
  std::vector<std::string> order;
  for (const Gene* g : a.by_chrom.at("chr4")) order.push_back(g->name);
  names.insert(names.begin(), "ZZ");
  EXPECT_EQ(order, names);
}
