// Annotations in the layouts Ensembl (since release 75) and GENCODE ship:
// the attributes found by key, the filters of such lines, the closing
// messages of the reader, and the real excerpts of both against a native
// conversion of the same lines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Exon.h"
#include "Fusion.h"
#include "fusion_genes.h"
#include "products.h"
#include "Gene.h"
#include "annotation_reader.h"
#include "gene_assembly.h"
#include "io/LineReader.h"
#include "test_files.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string::size_type p = 0;
  for (;;) {
    const auto q = s.find(sep, p);
    out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return out;
    p = q + 1;
  }
}

// Every field of an Exon in one text, so a row can show the whole record.
std::string fields(const Exon& e) {
  std::string s;
  for (const std::string& f : {std::string(e.chrom), std::to_string(e.start), std::to_string(e.end),
                               std::string(1, e.strand), std::string(e.gene_id), std::string(e.transcript_id),
                               std::to_string(e.exon_number), std::string(e.gene_name), std::string(e.transcript_name),
                               std::string(e.source_feature), std::string(e.score)})
    s += f + "|";
  return s + std::string(e.frame_attributes);
}

struct Read {
  std::vector<Exon> exons;
  std::string err, notchr, strange;
};

Read read(const testfiles::TempDir& dir, const std::string& name, const std::string& text) {
  const std::string in = dir.write(name, text);
  Read r;
  testing::internal::CaptureStderr();
  read_annotation(in.c_str(), r.exons, dir.file(name + ".out"));
  r.err = testing::internal::GetCapturedStderr();
  r.notchr = slurp(dir.file(name + ".out.notchrgenes"));
  r.strange = slurp(dir.file(name + ".out.strange_gene_type"));
  return r;
}

const char* const kEnsemblExon =
    "1\thavana\texon\t923928\t924948\t.\t+\t.\tgene_id \"ENSG00000187634\"; gene_version \"11\"; transcript_id "
    "\"ENST00000342066\"; transcript_version \"7\"; exon_number \"1\"; gene_name \"SAMD11\"; gene_source "
    "\"ensembl_havana\"; gene_biotype \"protein_coding\"; transcript_name \"SAMD11-201\"; transcript_source "
    "\"ensembl\"; transcript_biotype \"protein_coding\"; tag \"CCDS\"; ccds_id \"CCDS2\"; exon_id \"ENSE00001637883\"; "
    "exon_version \"1\"; tag \"basic\"; transcript_support_level \"1\";";
const char* const kGencodeExon =
    "chr1\tHAVANA\texon\t998962\t999432\t.\t-\t.\tgene_id \"ENSG00000188290.10\"; transcript_id "
    "\"ENST00000304952.10\"; gene_type \"protein_coding\"; gene_name \"HES4\"; transcript_type \"protein_coding\"; "
    "transcript_name \"HES4-201\"; exon_number 4; exon_id \"ENSE00001380344.1\"; level 2; protein_id "
    "\"ENSP00000304595.3\"; tag \"basic\"; tag \"CCDS\"; ccdsid \"CCDS4.1\"; havana_gene \"OTTHUMG00000040719.10\";";

}  // namespace

TEST(ModernGtf, AttributesAreFoundByKey) {
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {kEnsemblExon,
       "chr1|923928|924948|+|ENSG00000187634|ENST00000342066|1|SAMD11|SAMD11-201|havana\texon|.|.\t" +
           std::string(kEnsemblExon).substr(std::string(kEnsemblExon).find("gene_id"))},
      // GENCODE: "chr" dropped from column 1, exon_number unquoted.
      {kGencodeExon, "chr1|998962|999432|-|ENSG00000188290.10|ENST00000304952.10|4|HES4|HES4-201|HAVANA\texon|.|.\t" +
                         std::string(kGencodeExon).substr(std::string(kGencodeExon).find("gene_id"))},
      // Any order, values quoted or not, a quoted value holding a semicolon,
      // blanks around the pairs, the first of a repeated key.
      {"X\tensembl\texon\t5\t9\t0.5\t-\t2\t  gene_biotype IG_V_gene ;transcript_id T1; note \"a;b\"; gene_id \"G1\";"
       " gene_name \"N1\"; gene_name \"N2\"; transcript_name  \"TN\" ; exon_number \"12\";",
       "chrX|5|9|-|G1|T1|12|N1|TN|ensembl\texon|0.5|2\tgene_biotype IG_V_gene ;transcript_id T1; note \"a;b\"; "
       "gene_id \"G1\"; gene_name \"N1\"; gene_name \"N2\"; transcript_name  \"TN\" ; exon_number \"12\";"},
      // A missing gene_name falls back to gene_id, a missing transcript_name
      // to transcript_id, a missing exon_number gives 0; the trailing CR of a
      // CR LF line is not part of column 9.
      {"MT\tensembl\texon\t1\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; gene_biotype \"protein_coding\";\r",
       "chrMT|1|2|+|G|T|0|G|T|ensembl\texon|.|.\tgene_id \"G\"; transcript_id \"T\"; gene_biotype \"protein_coding\";"},
      // A line whose column 2 is an accepted gene type keeps the native
      // reading by position, whatever its column 9 holds.
      {"1\tprotein_coding\texon\t1\t2\t.\t+\t.\tgene_biotype \"lincRNA\"; gene_id \"G\"; transcript_id \"T\"; "
       "exon_number \"3\"; gene_name \"N\";",
       "chr1|1|2|+|lincRNA|G|0|3|N|protein_coding\texon|.|.\tgene_biotype \"lincRNA\"; gene_id \"G\"; transcript_id "
       "\"T\"; exon_number \"3\"; gene_name \"N\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Exon e;
    std::string why;
    EXPECT_TRUE(e.parse(c.line, &why)) << why;
    EXPECT_EQ(fields(e), c.expected);
    EXPECT_EQ(e.line, c.line);
  }

  const struct {
    std::string line;
    std::string why;
  } refused[] = {
      {"1\thavana\texon\t10\t20\t.\t+\t.\ttranscript_id \"T\"; gene_biotype \"protein_coding\";",
       "exon line has no gene_id"},
      {"1\thavana\texon\t10\t20\t.\t+\t.\tgene_id \"G\"; gene_biotype \"protein_coding\";",
       "exon line has no transcript_id"},
      {"1\thavana\texon\t10kb\t20\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; gene_biotype \"protein_coding\";",
       "start is not a number"},
      {"1\thavana\texon\t10\t-20\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; gene_biotype \"protein_coding\";",
       "end is not a number"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    Exon e;
    std::string why;
    EXPECT_FALSE(e.parse(c.line, &why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(ModernGtf, FiltersInOrderAndCountsWhatGoesNowhere) {
  testfiles::TempDir dir;
  auto line = [](const std::string& col1, const std::string& feature, const std::string& attrs) {
    return col1 + "\tensembl\t" + feature + "\t100\t200\t.\t+\t.\t" + attrs;
  };
  const std::string pc = "gene_id \"G1\"; transcript_id \"T1\"; gene_biotype \"protein_coding\";";
  const std::string exon1 = line("1", "exon", pc);
  const std::string exon_chr = line("chrX", "exon", "gene_id \"G2\"; transcript_id \"T2\"; gene_type \"IG_C_gene\";");
  const std::string scaffold = line("KI270711.1", "exon", pc);
  const std::string chr_scaffold = line("chrUn_KI270742v1", "gene", pc);
  const std::string gene = line("1", "gene", "gene_id \"G1\"; gene_biotype \"protein_coding\";");
  const std::string cds = line("1", "CDS", pc);
  const std::string utr = line("1", "UTR", pc);
  const std::string par =
      line("chrY", "exon", "gene_id \"ENSG00000182378.14_PAR_Y\"; transcript_id \"T9\"; gene_type \"protein_coding\";");
  const std::string lnc = line("1", "exon", "gene_id \"G3\"; transcript_id \"T3\"; gene_biotype \"lncRNA\";");
  const std::string lnc_gene = line("1", "gene", "gene_id \"G3\"; gene_biotype \"lncRNA\";");
  const std::string no_tid = line("2", "exon", "gene_id \"G4\"; gene_biotype \"protein_coding\";");
  // A native line beside them keeps the native filters.
  const std::string native_chr = "chr1\tprotein_coding\texon\t1\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; "
                                 "exon_number \"1\"; gene_name \"N\"; transcript_name \"TN\";";
  const Read r = read(dir, "mixed.gtf",
                      "#!genome-build GRCh38.p13\n" + gene + "\n" + exon1 + "\n" + cds + "\n" + utr + "\n" + exon_chr +
                          "\n" + scaffold + "\n" + chr_scaffold + "\n" + par + "\n" + lnc_gene + "\n" + lnc + "\n" +
                          no_tid + "\n" + native_chr + "\n");
  ASSERT_EQ(r.exons.size(), 2u);
  EXPECT_EQ(r.exons[0].line, exon1);
  EXPECT_EQ(r.exons[1].chrom, "chrX");
  EXPECT_EQ(r.notchr, "#!genome-build GRCh38.p13\n" + scaffold + "\n" + chr_scaffold + "\n" + native_chr + "\n");
  // Only the exon line of another biotype; its gene line goes nowhere.
  EXPECT_EQ(r.strange, lnc + "\n");
  const std::string path = dir.file("mixed.gtf");
  EXPECT_EQ(r.err, "chimforge: " + path + ":12: exon line has no transcript_id; line skipped\n"
                   "chimforge: " + path + ": 5 lines of features other than exon, or _PAR_Y copies of chrX genes, "
                   "ignored\n");
}

TEST(ModernGtf, NoExonAcceptedSaysWhy) {
  testfiles::TempDir dir;
  const std::string native = "\tprotein_coding\texon\t1\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; "
                             "exon_number \"1\"; gene_name \"N\"; transcript_name \"TN\";\n";
  const struct {
    std::string name;
    std::string text;
    std::string message;  // after "chimforge: PATH: no exon accepted: "
  } cases[] = {
      {"chr.gtf", "chr1" + native + "chr2" + native,
       "2 lines to .notchrgenes, 0 to .strange_gene_type, 0 malformed, 0 ignored; column 1 begins with \"chr\" in a "
       "line whose column 9 names no gene_biotype or gene_type"},
      // Column 2 holds a source and column 9 has no biotype (an Ensembl file
      // cut down to five attributes).
      {"source.gtf",
       "#!genome-build GRCh38\n1\thavana\texon\t1\t2\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; exon_number "
       "\"1\"; gene_name \"N\"; transcript_name \"TN\";\n",
       "1 lines to .notchrgenes, 1 to .strange_gene_type, 0 malformed, 0 ignored; column 1 is \"#!genome-build\", not "
       "a chromosome name beginning with a digit, X, Y or M; column 2 is \"havana\", a source or type other than the "
       "six gene types, and column 9 names no gene_biotype or gene_type"},
      {"genes_only.gtf",
       "1\tensembl\tgene\t1\t9\t.\t+\t.\tgene_id \"G\"; gene_biotype \"protein_coding\";\n"
       "1\tensembl\tlncgene\t1\t9\t.\t+\t.\tgene_id \"H\"; gene_biotype \"lncRNA\";\n",
       "0 lines to .notchrgenes, 0 to .strange_gene_type, 0 malformed, 2 ignored; no line of an accepted gene has "
       "feature \"exon\""},
      {"lnc.gtf", "1\tensembl\texon\t1\t9\t.\t+\t.\tgene_id \"G\"; transcript_id \"T\"; gene_biotype \"lncRNA\";\n",
       "0 lines to .notchrgenes, 1 to .strange_gene_type, 0 malformed, 0 ignored; the biotype is \"lncRNA\", not one "
       "of the six gene types"},
      {"short.gtf", "1\tprotein_coding\texon\t5\n", "0 lines to .notchrgenes, 0 to .strange_gene_type, 1 malformed, 0 "
                                                   "ignored; lines are malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(dir, c.name, c.text);
    EXPECT_TRUE(r.exons.empty());
    const std::string path = dir.file(c.name);
    std::string err = r.err;
    // Only the last line is the closing one.
    const auto last = err.rfind("chimforge: " + path + ": no exon accepted: ");
    ASSERT_NE(last, std::string::npos) << err;
    EXPECT_EQ(err.substr(last), "chimforge: " + path + ": no exon accepted: " + c.message + "\n");
  }
  // Nothing is said of a file without any line, or with only skipped ones.
  EXPECT_EQ(read(dir, "empty.gtf", "").err, "");
  EXPECT_EQ(read(dir, "tracks.gtf", "track name=x\n\n").err, "");
}

// ---- The Ensembl and GENCODE excerpts that ship with python3-pyranges ------

namespace {

const char* const kExcerptDir = "/usr/lib/python3/dist-packages/pyranges/example_data/";

// The text of a compressed file, read through the reader's own decoder.
std::string gunzip(const std::string& path) {
  std::string out;
  textio::LineReader in;
  if (!in.open(path.c_str())) return out;
  std::string_view line;
  while (in.next(line) == textio::ReadStatus::ok) {
    out.append(line);
    out += '\n';
  }
  return out;
}

// The attributes of column 9 by key, as a reader would list them: pairs
// separated by ';', key and value by the first blank, quotes dropped.
std::map<std::string, std::string> attributes(const std::string& col9) {
  std::map<std::string, std::string> a;
  for (std::string pair : split(col9, ';')) {
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    const auto blank = pair.find(' ');
    if (blank == std::string::npos) continue;
    std::string value = pair.substr(blank + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    a.emplace(pair.substr(0, blank), value);
  }
  return a;
}

// The native line of each exon line of an accepted biotype: column 1
// without "chr", the biotype in column 2, the five attributes in their
// order. The source lines of those exons are kept beside them.
void native_conversion(const std::string& modern, std::string& native, std::vector<std::string>& sources) {
  const std::set<std::string> types = {"protein_coding", "processed_transcript", "IG_C_gene",
                                       "IG_D_gene",      "IG_J_gene",            "IG_V_gene"};
  std::istringstream in(modern);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> c = split(line, '\t');
    if (c.size() != 9 || c[2] != "exon") continue;
    const auto a = attributes(c[8]);
    const std::string biotype = a.count("gene_biotype") ? a.at("gene_biotype") : a.at("gene_type");
    if (!types.count(biotype)) continue;
    const std::string& gid = a.at("gene_id");
    if (gid.size() > 6 && gid.compare(gid.size() - 6, 6, "_PAR_Y") == 0) continue;
    const std::string chrom = c[0].compare(0, 3, "chr") == 0 ? c[0].substr(3) : c[0];
    const std::string& tid = a.at("transcript_id");
    const std::string gname = a.count("gene_name") ? a.at("gene_name") : gid;
    const std::string tname = a.count("transcript_name") ? a.at("transcript_name") : tid;
    native += chrom + "\t" + biotype + "\texon\t" + c[3] + "\t" + c[4] + "\t" + c[5] + "\t" + c[6] + "\t" + c[7] +
              "\tgene_id \"" + gid + "\"; transcript_id \"" + tid + "\"; exon_number \"" + a.at("exon_number") +
              "\"; gene_name \"" + gname + "\"; transcript_name \"" + tname + "\";\n";
    sources.push_back(line);
  }
}

// A chromosome of `length` seeded bases, 60 a line.
void write_chromosome(const testfiles::TempDir& dir, const std::string& name, size_t length) {
  std::mt19937 rng(17);
  std::string fa = ">" + name + "\n";
  for (size_t i = 0; i < length; ++i) {
    fa += "ACGT"[rng() & 3];
    if (i % 60 == 59) fa += '\n';
  }
  fa += '\n';
  dir.write("chroms/" + name + ".fa", fa);
}

struct Products {
  std::string fasta, annotation, profile;
};

// Steps 3 to 7 on `exons` for the candidates of `fusion_text` (native layout).
Products build(const testfiles::TempDir& dir, const std::string& tag, std::vector<Exon> exons,
               const std::string& fusion_text) {
  std::vector<Fusion> fusions;
  std::istringstream in(fusion_text);
  std::string line;
  while (std::getline(in, line)) fusions.emplace_back(line);
  std::map<std::string, Gene> genes;
  std::map<std::string, std::vector<Gene*>> by_chrom;
  std::map<std::string, FusionGene> fusion_genes;
  std::vector<std::pair<std::string, uint64_t>> seq_lengths;
  const std::string out = dir.file(tag);
  testing::internal::CaptureStdout();
  exon2gene(std::move(exons), genes, 100, out + ".gtf", by_chrom);
  locate_corresponding_gene(fusions, genes, fusion_genes, seq_lengths, by_chrom, 100);
  fusiongene2chromseq(fusion_genes, dir.file("chroms"), (out + ".fa").c_str());
  gene2fusiongene(fusion_genes, (out + ".gtf").c_str());
  fusiongene2profile(fusion_genes, (out + ".profile").c_str());
  testing::internal::GetCapturedStdout();
  return {slurp(out + ".fa"), slurp(out + ".gtf"), slurp(out + ".profile")};
}

// SAMD11 (+) to HES4 (-), and HES4 to ISG15 (+): protein-coding genes of
// both excerpts whose spans agree in both.
const char* const kFusions =
    "F1\tgenic\tSAMD11--HES4\tSAMD11,\tHES4,\tchr1-chr1\t924948\t999432\t5\t5\t+-\n"
    "F2\tgenic\tHES4--ISG15\tHES4,\tISG15,\tchr1-chr1\t999526\t1013497\t5\t5\t-+\n";

}  // namespace

TEST(ModernGtf, RealExcerptsGiveTheExonsAndFusionGenesOfTheirNativeConversion) {
  testfiles::TempDir dir;
  write_chromosome(dir, "chr1", 1600000);
  std::string fasta_of[2];
  int k = 0;
  for (const char* excerpt : {"ensembl_human.gtf.gz", "gencode_human.gtf.gz"}) {
    SCOPED_TRACE(excerpt);
    const std::string path = std::string(kExcerptDir) + excerpt;
    const std::string modern = gunzip(path);
    ASSERT_FALSE(modern.empty()) << path << " is missing: install the Debian package python3-pyranges "
                                 << "(scripts/test.sh does)";
    std::string native;
    std::vector<std::string> sources;
    native_conversion(modern, native, sources);
    ASSERT_GT(sources.size(), 300u);

    // The compressed file as it ships, and the native conversion.
    std::vector<Exon> from_modern, from_native;
    testing::internal::CaptureStderr();
    read_annotation(path.c_str(), from_modern, dir.file("modern.out"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("lines of features other than exon"), std::string::npos) << err;
    EXPECT_EQ(err.find("line skipped"), std::string::npos) << err;
    const std::string native_path = dir.write("native.gtf", native);
    read_annotation(native_path.c_str(), from_native, dir.file("native.out"));
    ASSERT_EQ(from_modern.size(), sources.size());
    ASSERT_EQ(from_native.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      SCOPED_TRACE(sources[i]);
      const Exon& m = from_modern[i];
      const Exon& n = from_native[i];
      // All but the source, the feature and column 9.
      auto same = [](const Exon& e) {
        return std::string(e.chrom) + "|" + std::to_string(e.start) + "|" + std::to_string(e.end) + "|" + e.strand +
               "|" + std::string(e.gene_id) + "|" + std::string(e.transcript_id) + "|" +
               std::to_string(e.exon_number) + "|" + std::string(e.gene_name) + "|" + std::string(e.transcript_name) +
               "|" + std::string(e.score);
      };
      EXPECT_EQ(same(m), same(n));
      // The modern record keeps its own columns 2, 3, 8 and 9.
      const std::vector<std::string> c = split(sources[i], '\t');
      EXPECT_EQ(m.source_feature, c[1] + "\t" + c[2]);
      EXPECT_EQ(m.frame_attributes, c[7] + "\t" + c[8]);
      EXPECT_EQ(m.line, sources[i]);
    }

    const Products pm = build(dir, "m", from_modern, kFusions);
    const Products pn = build(dir, "n", from_native, kFusions);
    EXPECT_NE(pm.fasta.find(">HES4~ISG15\n"), std::string::npos);
    EXPECT_NE(pm.fasta.find(">SAMD11~HES4\n"), std::string::npos);
    EXPECT_EQ(pm.fasta, pn.fasta);
    EXPECT_EQ(pm.profile, pn.profile);
    // The annotation lines place the same exons; the modern ones carry the
    // source and column 9 of their modern line.
    const std::vector<std::string> lm = split(pm.annotation, '\n'), ln = split(pn.annotation, '\n');
    ASSERT_EQ(lm.size(), ln.size());
    ASSERT_GT(lm.size(), 20u);
    for (size_t i = 0; i + 1 < lm.size(); ++i) {
      std::vector<std::string> a = split(lm[i], '\t'), b = split(ln[i], '\t');
      ASSERT_EQ(a.size(), 9u) << lm[i];
      ASSERT_EQ(b.size(), 9u) << ln[i];
      EXPECT_EQ(attributes(a[8]).at("gene_name"), attributes(b[8]).at("gene_name"));
      EXPECT_EQ(attributes(a[8]).at("transcript_id"), attributes(b[8]).at("transcript_id"));
      EXPECT_TRUE(attributes(a[8]).count("gene_biotype") || attributes(a[8]).count("gene_type")) << lm[i];
      a[1] = b[1] = a[8] = b[8] = "";
      EXPECT_EQ(a, b) << lm[i] << "\n" << ln[i];
    }
    fasta_of[k++] = pm.fasta;
  }
  // The spans of the three genes agree in both releases: so do the fusion
  // gene sequences.
  EXPECT_EQ(fasta_of[0], fasta_of[1]);
}
