// The SAM conversion step: reads the input one read pair at a time, or
// in parts on converter threads, converts and writes.
#include "sam_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <exception>
#include <memory>

#include "ReadNextTagAlignHandler.h"
#include "evidence.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/diag.h"
#include "par/par.h"
#include "bam_parts.h"
#include "sam_converter.h"
#include "sam_parts.h"

namespace {

void write_header(textio::OutFile& out, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths) {
  for (const auto& entry : seq_lengths) {
    out.write("@SQ\tSN:chr");
    out.write(entry.first);
    out.write("\tLN:");
    out.write_u64(entry.second);
    out.put('\n');
  }
}

[[noreturn]] void cannot_open(textio::OutFile& out, const char* sam_file) {
  out.close();
  textio::print_errf("can't open file: %s\n", sam_file);
  throw textio::RunAbort{1};
}

// Says so when alignments were read and none lay on a chromosome of the
// fusion genes: the alignments and the annotation then name their
// chromosomes differently, or come from different genomes.
void report_references(const ReferenceTally& tally, const SegmentIndex& index, const char* sam_file) {
  if (!tally.mapped || tally.on_fusion_chrom || index.first_chrom().empty()) return;
  textio::message("%s: no alignment lies on a chromosome of the fusion genes (the alignments name references like "
                  "'%s', the fusion genes lie on '%s'); check that the alignments and the annotation are of one "
                  "genome",
                  sam_file, tally.example.c_str(), index.first_chrom().c_str());
}

// Says so when the first lines of the input hold reads whose lines stand
// apart (seen again after other reads): their mates were converted as
// separate reads.
void report_reads_apart(size_t apart, const char* sam_file) {
  if (apart == 0) return;
  textio::message("%s: at least %zu read%s among the first %zu alignment lines stand%s apart from %s other lines "
                  "(the file is not grouped by read name), so mates were converted as separate reads; group it "
                  "by read name (samtools collate, or samtools sort -n) or give an indexed coordinate-sorted BAM",
                  sam_file, apart, apart == 1 ? "" : "s", ReadNamingProbe::kMaxLines, apart == 1 ? "s" : "",
                  apart == 1 ? "its" : "their");
}

void convert_on_one_thread(const SegmentMap& coord_map, const char* sam_file, textio::OutFile& out,
                           uint64_t max_gene_len, const SamStepOptions& options, EvidenceTally& evidence) {
  ReadNextTagAlignHandler<SamRec> reader;
  if (!reader.open(options.read_path.empty() ? sam_file : options.read_path)) cannot_open(out, sam_file);
  Converter<textio::OutFile> convert(coord_map, max_gene_len, sam_file, out, reader.naming(), options.evidence);
  convert.set_point_window(options.point_window);
  RecordLists aligns;
  ListedAlignments listed;
  convert_pairs(reader, convert, aligns, listed, options.pass_over_far);
  report_references(convert.tally, convert.index(), sam_file);
  report_reads_apart(reader.reads_apart(), sam_file);
  out.close();
  if (reader.failed()) throw textio::RunAbort{1};
  evidence = std::move(convert.evidence.tally);
}

// The state of one converter thread, made at its first part and kept for
// the parts after it.
struct PartConverter {
  explicit PartConverter(const char* sam_file) : name(sam_file) {}
  const std::string name;  // the input's name in messages, for the reader
  ReadNextTagAlignHandler<SamRec> reader;
  LineBuffer lines;
  std::unique_ptr<Converter<LineBuffer>> convert;
  RecordLists aligns;
  ListedAlignments listed;
};

// What every converter thread shares: the step's inputs, and the naming of
// the input, decided on the reading thread before the first part goes out.
struct PartContext {
  const SegmentMap& coord_map;
  uint64_t max_gene_len;
  const char* sam_file;
  const SamStepOptions& options;
  ReadNaming naming = ReadNaming::legacy;
};

// Converts the part `c` on a converter thread: its lines go to c.out, its
// messages to c.diagnostics, and what stopped it to c.failure, for the
// reading thread to write, print and throw in input order.
void convert_part(std::unique_ptr<PartConverter>& state, const PartContext& ctx, Chunk& c) {
  textio::capture_diagnostics(&c.diagnostics);
  try {
    if (!state) state = std::make_unique<PartConverter>(ctx.sam_file);
    PartConverter& w = *state;
    if (!w.convert)
      w.convert = std::make_unique<Converter<LineBuffer>>(ctx.coord_map, ctx.max_gene_len, ctx.sam_file, w.lines,
                                                          ctx.naming, ctx.options.evidence);
    w.convert->set_point_window(ctx.options.point_window);
    w.lines.buf = &c.out;
    w.reader.attach_text(c.text, c.lines_before, c.end, c.err, w.name, &c.notes);
    w.reader.set_naming(ctx.naming);
    w.convert->tally = ReferenceTally{};
    w.convert->evidence.tally = EvidenceTally{};
    convert_pairs(w.reader, *w.convert, w.aligns, w.listed, ctx.options.pass_over_far);
    c.references = w.convert->tally;
    c.evidence = std::move(w.convert->evidence.tally);
  } catch (...) {
    c.failure = std::current_exception();
  }
  textio::capture_diagnostics(nullptr);
}

// Writes a converted part's lines, prints its diagnostics, rethrows what
// stopped its conversion, and adds its tallies: on the reading thread, in
// input order.
void write_part(Chunk& c, textio::OutFile& out, ReferenceTally& references, EvidenceTally& evidence) {
  out.take(c.out);
  c.diagnostics.replay();
  if (c.failure) std::rethrow_exception(c.failure);
  references.add(c.references);
  evidence.add(std::move(c.evidence));
}

// The SAM text a LineReader reads in blocks of this size: the one the step
// reads a decoded input with.
constexpr size_t kTextBlock = size_t{1} << 20;

// Converts a BAM input read as records (BamCutter) on up to `threads`
// converter threads, which format their parts before converting them; the
// reading thread cuts and writes in input order. A message written while
// the records are read (a record that cannot be read) is printed where a
// reader of the input's SAM text prints it: among the lines of the part
// being cut when that reader reads the block that reaches the record. The
// reading thread writes a part only once the records read after it hold
// more text than that block can span, and converts the part that the
// message goes with once more, with it; so a part is written only once it
// is known not to be that part.
void convert_bam_parts(const PartContext& ctx, BamCutter& cutter, unsigned threads, textio::OutFile& out,
                       ReferenceTally& references, EvidenceTally& evidence) {
  std::mutex slots_m;
  std::vector<std::unique_ptr<Chunk>> slots;
  std::vector<std::unique_ptr<PartConverter>> states(std::max(threads, 1u));
  const sam_hdr_t* const hdr = cutter.header();
  auto work = [&](Chunk& c, std::unique_ptr<PartConverter>& state) {
    try {
      format_bam_part(hdr, c);
    } catch (...) {
      c.failure = std::current_exception();
      return;
    }
    convert_part(state, ctx, c);
  };
  par::WorkQueue queue(threads, [&](size_t i, unsigned k) {
    Chunk* c;
    {
      std::lock_guard<std::mutex> lock(slots_m);
      c = slots[i].get();
    }
    work(*c, states[k]);
  });
  const bool inline_work = queue.size() == 0;

  struct InFlight {
    size_t slot;
    size_t part;
    uint64_t bytes_after;  // cutter.bytes_read() once the part was cut
  };
  std::deque<InFlight> in_flight;
  std::vector<size_t> free;
  TextBlocks blocks(kTextBlock);
  size_t parts = 0;
  auto write = [&](Chunk& c) { write_part(c, out, references, evidence); };
  auto retire = [&] {
    const InFlight f = in_flight.front();
    in_flight.pop_front();
    if (!inline_work) queue.wait(f.slot);
    Chunk& c = *slots[f.slot];
    blocks.add(c.text, c.lines_before, c.bam.lines, f.part);
    blocks.forget_before(f.part);
    write(c);
    free.push_back(f.slot);
  };
  // The text a part's reads may span beyond it, bounded by the records'
  // sizes: a record's text is at least half its size in the BAM.
  auto held = [&](const InFlight& f) {
    const uint64_t span = kTextBlock + 2 * cutter.longest_line_bound();
    return cutter.bytes_read() - f.bytes_after < 2 * span + 65536;
  };
  bool more = true;
  while (more) {
    while (!in_flight.empty() && !held(in_flight.front()) &&
           (inline_work || queue.done(in_flight.front().slot) || in_flight.size() >= 2 * threads))
      retire();
    if (free.empty()) {
      std::lock_guard<std::mutex> lock(slots_m);
      slots.push_back(std::make_unique<Chunk>());
      free.push_back(slots.size() - 1);
    }
    const size_t i = free.back();
    free.pop_back();
    more = cutter.fill(*slots[i]);
    in_flight.push_back(InFlight{i, parts++, cutter.bytes_read()});
    if (inline_work)
      work(*slots[i], states[0]);
    else
      queue.submit(i);
  }
  // The input has ended: every part left is known, and the message, if
  // any, goes with one of them.
  for (const InFlight& f : in_flight) {
    if (!inline_work) queue.wait(f.slot);
    const Chunk& c = *slots[f.slot];
    blocks.add(c.text, c.lines_before, c.bam.lines, f.part);
  }
  if (!cutter.messages().empty() && !in_flight.empty()) {
    auto at = [&](size_t part) -> Chunk& {
      for (const InFlight& f : in_flight)
        if (f.part == part) return *slots[f.slot];
      return *slots[in_flight.front().slot];
    };
    size_t part = 0;
    uint64_t lines_before = 0;
    Chunk* c = &*slots[in_flight.front().slot];
    if (blocks.place(blocks.text_bytes(), [&](size_t p) -> const std::string& { return at(p).text; }, part,
                     lines_before) &&
        part >= in_flight.front().part)
      c = &at(part);
    else
      lines_before = c->lines_before;
    c->notes.push_back(textio::LineReader::Note{lines_before, cutter.messages()});
    c->out.clear();
    c->diagnostics.clear();
    c->failure = nullptr;
    std::unique_ptr<PartConverter> state;
    convert_part(state, ctx, *c);
  }
  while (!in_flight.empty()) {
    const InFlight f = in_flight.front();
    in_flight.pop_front();
    write(*slots[f.slot]);
  }
}

// Converts on up to options.threads converter threads: the reading thread
// opens the input at the first part, cuts it into parts and writes their
// lines and prints their diagnostics in input order; a part whose
// conversion stopped the run stops it there, after what it gave. False when
// the system gave no thread, and then the input was not opened.
bool convert_on_threads(const SegmentMap& coord_map, const char* sam_file, textio::OutFile& out,
                        uint64_t max_gene_len, const SamStepOptions& options, EvidenceTally& evidence) {
  PartContext ctx{coord_map, max_gene_len, sam_file, options};
  textio::LineReader in;
  std::unique_ptr<ChunkCutter> cutter;
  size_t reads_apart = 0;
  bool failed = false;
  ReferenceTally references;
  std::vector<std::unique_ptr<PartConverter>> states(options.threads);  // by worker
  // A BAM input decompressed on htslib's threads is read as records,
  // once the converter threads are known to start.
  std::unique_ptr<BamCutter> bam;

  auto read = [&](Chunk& c) {
    if (!cutter) {
      if (!in.open(options.read_path.empty() ? sam_file : options.read_path, textio::InputKind::alignments))
        cannot_open(out, sam_file);
      htsFile* fp = nullptr;
      sam_hdr_t* hdr = nullptr;
      if (in.release_bam(fp, hdr)) {
        bam = std::make_unique<BamCutter>(fp, hdr, in.path(), options.chunk_bytes);
        return false;
      }
      in.show_progress_on_terminal(sam_file);
      in.read_ahead();
      ctx.naming = ReadNextTagAlignHandler<SamRec>::decide_naming(in, &reads_apart);
      cutter = std::make_unique<ChunkCutter>(in, options.chunk_bytes, ctx.naming);
    }
    const bool more = cutter->fill(c);
    failed = c.end == textio::ReadStatus::error;
    return more;
  };
  auto work = [&](Chunk& c, unsigned worker) {
    if (!bam) convert_part(states[worker], ctx, c);
  };
  auto write = [&](Chunk& c) {
    if (!bam) write_part(c, out, references, evidence);
  };
  if (par::ordered_pipeline<Chunk>(options.threads, read, work, write) == 0) return false;
  if (bam) {
    bam->show_progress_on_terminal(sam_file);
    ctx.naming = bam->decide_naming(&reads_apart);
    convert_bam_parts(ctx, *bam, options.threads, out, references, evidence);
    failed = bam->failed();
    bam.reset();
  }
  report_references(references, SegmentIndex(coord_map), sam_file);
  report_reads_apart(reads_apart, sam_file);
  out.close();
  if (failed) throw textio::RunAbort{1};
  return true;
}

}  // namespace

void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths) {
  extract_and_convert_sam(coord_map, sam_file, output_sam_file, max_gene_len, seq_lengths, SamStepOptions{});
}

void extract_and_convert_sam(const SegmentMap& coord_map, const char* sam_file, const char* output_sam_file,
                             uint64_t max_gene_len, const std::vector<std::pair<std::string, uint64_t>>& seq_lengths,
                             const SamStepOptions& options) {
  textio::OutFile out;
  out.open(output_sam_file);
  write_header(out, seq_lengths);
  EvidenceTally evidence;
  if (options.threads <= 1 || !convert_on_threads(coord_map, sam_file, out, max_gene_len, options, evidence))
    convert_on_one_thread(coord_map, sam_file, out, max_gene_len, options, evidence);
  if (options.evidence && !options.evidence_path.empty()) {
    const bool from_index = options.fragments != 0 || options.fragments_unknown;
    if (from_index) evidence.fragments = options.fragments;
    options.evidence->write(options.evidence_path, evidence, from_index);
    if (const size_t missing = options.evidence->without_fusion_gene())
      textio::message("%zu of %zu candidates built no fusion gene; their status is in %s", missing,
                      options.evidence->rows().size(), options.evidence_path.c_str());
  }
}
