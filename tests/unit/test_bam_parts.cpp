// A BAM input read as records and cut into parts gives what reading its SAM
// text line by line gives: the same text, line numbers and pairs, and the
// message on a record that cannot be read at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include "ReadNextTagAlignHandler.h"
#include "SamRec.h"
#include "bam_parts.h"
#include "io/InputSource.h"
#include "io/LineReader.h"
#include "test_files.h"

using testfiles::TempDir;
using textio::LineReader;
using textio::ReadStatus;

// htslib 1.16 keeps 32 bytes of a decompression job that failed on its
// threads until the process ends; not this program's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhts.so"; }

namespace {

// Read pairs as STAR writes them (NH/HI/AS/nM/NM/MD), with mates whose
// partner is unmapped and supplementary alignments among them.
std::string star_sam(int pairs) {
  std::string s = "@HD\tVN:1.4\tSO:unsorted\n@SQ\tSN:chr1\tLN:5000000\n@SQ\tSN:chr2\tLN:4000000\n"
                  "@PG\tID:STAR\tPN:STAR\tVN:2.7.10a\n@CO\tuser command line: STAR --runThreadN 8\n";
  const char* bases = "ACGT";
  for (int i = 0; i < pairs; ++i) {
    std::string seq, qual;
    for (int j = 0; j < 76; ++j) {
      seq += bases[(i * 7 + j * j) % 4];
      qual += "FFF:F,#"[(i + j) % 7];
    }
    const std::string name = "SRR1659960." + std::to_string(1000 + i);
    const std::string pos = std::to_string(1000 + i * 37), mpos = std::to_string(1200 + i * 37);
    const std::string chr = i % 5 == 3 ? "chr2" : "chr1";
    const std::string tags = "\tNH:i:1\tHI:i:1\tAS:i:" + std::to_string(140 + i % 10) + "\tnM:i:" +
                             std::to_string(i % 3) + "\tNM:i:" + std::to_string(i % 3) + "\tMD:Z:76";
    if (i % 11 == 4) {  // the mate is unmapped: placed at its partner's position
      s += name + "\t73\t" + chr + "\t" + pos + "\t255\t76M\t=\t" + pos + "\t0\t" + seq + "\t" + qual + tags + "\n";
      s += name + "\t133\t" + chr + "\t" + pos + "\t0\t*\t=\t" + pos + "\t0\t" + seq + "\t" + qual + "\tuT:A:1\n";
      continue;
    }
    s += name + "\t99\t" + chr + "\t" + pos + "\t255\t40M1000N36M\t=\t" + mpos + "\t1276\t" + seq + "\t" + qual +
         tags + "\n";
    if (i % 7 == 2)  // a supplementary alignment of the first mate
      s += name + "\t2145\tchr2\t" + std::to_string(90000 + i) + "\t255\t40H36M\t=\t" + mpos + "\t0\t" +
           seq.substr(40) + "\t" + qual.substr(40) + "\tNH:i:1\tSA:Z:chr1," + pos + ",+,40M36S,255,0;\n";
    s += name + "\t147\t" + chr + "\t" + mpos + "\t255\t76M\t=\t" + pos + "\t-1276\t" + seq + "\t" + qual + tags +
         "\n";
  }
  return s;
}

// The uncompressed bytes of a BGZF file, and a BGZF file (with its end
// block) made of such bytes.
std::string inflate(const std::string& path) {
  BGZF* fp = bgzf_open(path.c_str(), "r");
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = bgzf_read(fp, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  bgzf_close(fp);
  return out;
}
void deflate(const std::string& bytes, const std::string& path) {
  BGZF* fp = bgzf_open(path.c_str(), "w");
  ASSERT_EQ(bgzf_write(fp, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(bgzf_close(fp), 0);
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// The offsets of the records in the uncompressed bytes of a BAM file.
std::vector<size_t> record_offsets(const std::string& raw) {
  size_t at = 8 + le32(raw, 4);
  const uint32_t refs = le32(raw, at);
  at += 4;
  for (uint32_t i = 0; i < refs; ++i) at += 8 + le32(raw, at);
  std::vector<size_t> v;
  while (at + 4 <= raw.size()) {
    v.push_back(at);
    at += 4 + le32(raw, at);
  }
  return v;
}

// Writes a BAM made from the uncompressed bytes of `raw` after `change`.
template <class Change>
std::string changed_bam(const TempDir& dir, const std::string& name, std::string raw, Change&& change) {
  change(raw, record_offsets(raw));
  const std::string path = dir.file(name);
  deflate(raw, path);
  return path;
}

// What reading the input's SAM text line by line gives.
struct Lines {
  std::string text;
  ReadStatus end = ReadStatus::eof;
  std::vector<LineReader::Note> notes;
  ReadNaming naming = ReadNaming::legacy;
  size_t reads_apart = 0;
};

Lines read_lines(const std::string& path) {
  Lines r;
  LineReader in;
  EXPECT_TRUE(in.open(path, textio::InputKind::alignments));
  in.keep_decoder_messages(&r.notes);
  r.naming = ReadNextTagAlignHandler<SamRec>::decide_naming(in, &r.reads_apart);
  std::string_view line;
  while ((r.end = in.next(line)) == ReadStatus::ok) {
    r.text.append(line.data(), line.size());
    r.text += '\n';
  }
  in.keep_decoder_messages(nullptr);
  return r;
}

// What the records cut into parts give.
struct Parts {
  bool released = false;
  std::deque<Chunk> parts;
  std::string text;
  ReadNaming naming = ReadNaming::legacy;
  size_t reads_apart = 0;
  std::string messages;
  size_t note_part = 0;  // where the message goes
  uint64_t note_lines = 0;
};

Parts read_parts(const std::string& path, size_t chunk_bytes) {
  Parts r;
  LineReader in;
  EXPECT_TRUE(in.open(path, textio::InputKind::alignments));
  htsFile* fp = nullptr;
  sam_hdr_t* hdr = nullptr;
  r.released = in.release_bam(fp, hdr);
  if (!r.released) return r;
  BamCutter cutter(fp, hdr, path, chunk_bytes);
  r.naming = cutter.decide_naming(&r.reads_apart);
  TextBlocks blocks(size_t{1} << 20);
  for (bool more = true; more;) {
    r.parts.emplace_back();
    Chunk& c = r.parts.back();
    more = cutter.fill(c);
    format_bam_part(cutter.header(), c);
    blocks.add(c.text, c.lines_before, c.bam.lines, r.parts.size() - 1);
    r.text += c.text;
  }
  r.messages = cutter.messages();
  if (!r.messages.empty()) {
    EXPECT_TRUE(blocks.place(blocks.text_bytes(), [&](size_t p) -> const std::string& { return r.parts[p].text; },
                             r.note_part, r.note_lines));
  }
  return r;
}

// The pairs the pair reader collects from `text` read as one file, or as
// the parts that follow one another: their read names and positions, one
// string a pair, and last what it wrote on standard error.
std::vector<std::string> pairs_of(const std::vector<std::pair<std::string, uint64_t>>& texts, ReadNaming naming) {
  std::vector<std::string> pairs;
  testing::internal::CaptureStderr();
  ReadNextTagAlignHandler<SamRec> reader;
  for (const auto& [text, lines_before] : texts) {
    reader.attach_text(text, lines_before, ReadStatus::eof, 0, "in.bam");
    reader.set_naming(naming);
    ReadNextTagAlignHandler<SamRec>::Aligns aligns;
    uint64_t first = 0;
    while (reader.ReadNextTagAlignPE(aligns, first) > 0) {
      std::string p;
      for (const SamRec& r : aligns.first) p += r.tag_name + "/1 " + std::to_string(r.start) + " ";
      for (const SamRec& r : aligns.second) p += r.tag_name + "/2 " + std::to_string(r.start) + " ";
      pairs.push_back(p);
    }
  }
  pairs.push_back(testing::internal::GetCapturedStderr());
  return pairs;
}

// Writes star_sam(pairs) as `dir`/star.bam and gives the path.
std::string star_bam(TempDir& dir, int pairs) {
  testfiles::convert_sam(dir.write("in.sam", star_sam(pairs)), dir.file("star.bam"), "wb");
  return dir.file("star.bam");
}

struct DecodeThreads {
  DecodeThreads() { textio::set_decode_threads(4); }
  ~DecodeThreads() { textio::set_decode_threads(1); }
};

}  // namespace

// The parts hold the SAM text of the input in order, with its line
// numbers, and begin where the pair reader begins a pair; the naming comes
// from the same lines. Also for records whose text is not one plain line:
// a quality that gives a line feed or a NUL byte, a NUL character tag, a
// string tag with a line feed, read names with white space or a leading '@',
// a read name without its closing NUL.
TEST(BamParts, HoldTheTextOfTheInputCutWhereAPairBegins) {
  DecodeThreads threads;
  TempDir dir;
  const std::string raw = inflate(star_bam(dir, 3000));
  const std::vector<size_t> at = record_offsets(raw);
  // A record's fields: its read name after 36 bytes, its quality after the
  // CIGAR and sequence.
  auto qual_at = [&](const std::string& r, size_t rec) {
    const size_t l_qname = static_cast<unsigned char>(r[rec + 12]);
    const size_t n_cigar = le32(r, rec + 16) & 0xffff;
    const size_t l_seq = le32(r, rec + 20);
    return rec + 36 + l_qname + 4 * n_cigar + (l_seq + 1) / 2;
  };
  const std::string odd = changed_bam(dir, "odd.bam", raw, [&](std::string& r, const std::vector<size_t>& rec) {
    r[qual_at(r, rec[10]) + 5] = static_cast<char>(233);  // '\n' in the text
    r[qual_at(r, rec[20]) + 7] = static_cast<char>(223);  // NUL in the text
    r[rec[30] + 36 + 3] = ' ';                            // white space in the read name
    r[rec[40] + 36] = '@';                                // a name that reads as a header line
    r[rec[50] + 36 + 2] = '\t';
    // The last tag of an unmapped mate is uT:A:1: its character becomes a
    // NUL byte, and a line feed.
    for (size_t k = 0, seen = 0; k < rec.size() && seen < 2; ++k) {
      const size_t end = rec[k] + 4 + le32(r, rec[k]);
      if (r.compare(end - 4, 3, "uTA") == 0) r[end - 1] = seen++ ? '\n' : '\0';
    }
    // A read name without its closing NUL, which htslib closes itself.
    r[rec[60] + 36 + static_cast<unsigned char>(r[rec[60] + 12]) - 1] = 'x';
    // MD:Z:76 becomes "7\n" on a late record.
    const size_t end = rec[2500] + 4 + le32(r, rec[2500]);
    const size_t md = r.rfind("MDZ76", end);
    if (md != std::string::npos && md > rec[2500]) r[md + 4] = '\n';
  });
  for (const std::string& path : {dir.file("star.bam"), odd}) {
    const Lines want = read_lines(path);
    ASSERT_EQ(want.end, ReadStatus::eof);
    for (const size_t chunk : {size_t{1}, size_t{5000}, size_t{1} << 18}) {
      SCOPED_TRACE(path + ", parts of " + std::to_string(chunk) + " bytes");
      const Parts got = read_parts(path, chunk);
      ASSERT_TRUE(got.released);
      EXPECT_EQ(got.naming, want.naming);
      EXPECT_EQ(got.reads_apart, want.reads_apart);
      EXPECT_TRUE(got.text == want.text) << got.text.size() << " bytes against " << want.text.size();
      EXPECT_TRUE(got.messages.empty()) << got.messages;
      std::vector<std::pair<std::string, uint64_t>> texts;
      uint64_t lines = 0;
      for (const Chunk& c : got.parts) {
        EXPECT_EQ(c.lines_before, lines);
        lines += c.bam.lines;
        EXPECT_EQ(c.bam.lines, static_cast<uint64_t>(std::count(c.text.begin(), c.text.end(), '\n')));
        texts.emplace_back(c.text, c.lines_before);
      }
      EXPECT_EQ(got.parts.back().end, ReadStatus::eof);
      if (chunk == 1) {
        EXPECT_GT(got.parts.size(), 2900u);  // about one a pair
      }
      EXPECT_EQ(pairs_of(texts, want.naming), pairs_of({{want.text, 0}}, want.naming));
    }
  }
}

// A record that cannot be read ends the input after the records before it,
// with the same messages, which go before the same line as a reader of the
// SAM text on one thread puts them: the line after those handed out when
// it read the block that reached the record. Records early (in the first
// block of text), late, and the last; a block_size too small, a record
// whose CIGAR and sequence disagree (htslib says so), a tag of no known
// type (only its formatting fails), a reference or mate's reference outside
// the header.
TEST(BamParts, ARecordThatCannotBeReadIsReportedWhereTheLinesPutIt) {
  DecodeThreads threads;
  TempDir dir;
  const std::string raw = inflate(star_bam(dir, 9000));
  const size_t records = record_offsets(raw).size();
  struct Case {
    const char* what;
    size_t record;
    int damage;  // 0: block_size, 1: CIGAR length, 2: tag type, 3: reference, 4: mate's reference
  } cases[] = {
      {"block_size early", 7, 0},      {"block_size late", 15000, 0},  {"block_size of the last", records - 1, 0},
      {"CIGAR against sequence", 12345, 1}, {"tag of no known type", 14001, 2}, {"tag of no known type, early", 3, 2},
      {"reference beyond the header", 9000, 3}, {"mate's reference below -1", 40, 4},
  };
  const std::vector<size_t> offsets = record_offsets(raw);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The first record from k.record on that the damage fits: a mapped one
    // with a CIGAR, or one with an MD tag.
    size_t target = k.record;
    auto md_of = [&](size_t i) {
      const size_t end = offsets[i] + 4 + le32(raw, offsets[i]);
      const size_t md = raw.rfind("MDZ", end);
      return md != std::string::npos && md > offsets[i] ? md : 0;
    };
    while (k.damage == 1 && ((le32(raw, offsets[target] + 16) & 0xffff) == 0 ||
                             (le32(raw, offsets[target] + 16) >> 16 & 4) != 0))
      ++target;
    while (k.damage == 2 && md_of(target) == 0) ++target;
    const std::string path = changed_bam(dir, "bad.bam", raw, [&](std::string& r, const std::vector<size_t>& rec) {
      const size_t at = rec[target];
      if (k.damage == 0) {
        r[at] = 8;
        r[at + 1] = r[at + 2] = r[at + 3] = 0;
      } else if (k.damage == 1) {
        // The first CIGAR operation one base longer.
        const size_t op = at + 36 + static_cast<unsigned char>(r[at + 12]);
        uint32_t v = le32(r, op) + 0x10;
        std::memcpy(&r[op], &v, 4);
      } else if (k.damage == 2) {
        r[md_of(target) + 2] = 'Q';
      } else {
        const int32_t ref = k.damage == 3 ? 2 : -2;  // the header names chr1 and chr2
        std::memcpy(&r[at + (k.damage == 3 ? 4 : 24)], &ref, 4);
      }
    });
    const Lines want = read_lines(path);
    ASSERT_EQ(want.end, ReadStatus::error);
    ASSERT_EQ(want.notes.size(), 1u);
    EXPECT_NE(want.notes[0].text.find("BAM record " + std::to_string(target + 1) + " cannot be read"),
              std::string::npos)
        << want.notes[0].text;
    for (const size_t chunk : {size_t{1}, size_t{1} << 18}) {
      const Parts got = read_parts(path, chunk);
      ASSERT_TRUE(got.released);
      EXPECT_TRUE(got.text == want.text) << got.text.size() << " bytes against " << want.text.size();
      EXPECT_EQ(got.parts.back().end, ReadStatus::error);
      EXPECT_EQ(got.messages, want.notes[0].text);
      EXPECT_EQ(got.note_lines, want.notes[0].lines_before);
      // The part that takes it holds the line it stands before, or ends
      // just before that line.
      const Chunk& c = got.parts[got.note_part];
      EXPECT_LE(c.lines_before, got.note_lines);
      EXPECT_LE(got.note_lines, c.lines_before + c.bam.lines);
      if (got.note_part + 1 < got.parts.size()) {
        EXPECT_LT(got.note_lines, c.lines_before + c.bam.lines + 1);
      }
    }
  }
}

// Only a whole BAM decompressed on threads is read as records: a file cut
// short (no end block) is read as SAM text on the reading thread alone, as
// is a BAM without decompression threads.
TEST(BamParts, OnlyAWholeBamOnThreadsIsReadAsRecords) {
  TempDir dir;
  const std::string bam = TempDir::slurp(star_bam(dir, 200));
  const std::string cut = dir.write("cut.bam", bam.substr(0, bam.size() - 28));
  struct Case {
    std::string path;
    unsigned threads;
    bool released;
  } cases[] = {{dir.file("star.bam"), 4, true}, {cut, 4, false}, {dir.file("star.bam"), 1, false}};
  for (const Case& c : cases) {
    textio::set_decode_threads(c.threads);
    LineReader in;
    ASSERT_TRUE(in.open(c.path, textio::InputKind::alignments));
    htsFile* fp = nullptr;
    sam_hdr_t* hdr = nullptr;
    const bool released = in.release_bam(fp, hdr);
    EXPECT_EQ(released, c.released) << c.path << " on " << c.threads;
    if (released) {
      BamCutter cutter(fp, hdr, c.path, 1);
      (void)cutter.decide_naming(nullptr);
    }
    textio::set_decode_threads(1);
  }
}
