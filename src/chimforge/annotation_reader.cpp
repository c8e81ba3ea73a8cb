#include "annotation_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "HugePages.h"
#include "gtf_line.h"
#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/diag.h"
#include "malformed_lines.h"
#include "par/par.h"
#include "settings.h"

namespace {

using gtf::Fate;

// Decides the fate of `line`. A line that passes both filters is read into
// the record `slot()` gives (holding its defaults), its fields showing the
// line or text kept in `built` until keep_text; when the line lacks a
// field, `why` says which and the record is left part filled.
template <class Slot>
Fate take_line(std::string_view line, const Slot& slot, std::string& why, gtf::FieldText& built) {
  gtf::LineScan scan(line);
  const Fate fate = scan.filter();
  if (fate != Fate::exon) return fate;
  Exon& e = slot();
  if (scan.fill(e, why, built) != Fate::exon) return Fate::refused;
  e.line = line;
  return Fate::exon;
}

// What became of the lines of one annotation, for the messages at its end.
struct Tally {
  uint64_t notchr = 0, notchr_with_chr = 0, strange = 0, strange_biotype = 0, ignored = 0;
  std::string first_notchr, first_strange, first_biotype;  // the first column 1, column 2, biotype met

  // Counts one line that goes to a side file.
  void side_line(Fate fate, std::string_view line) {
    if (fate == Fate::not_chromosome) {
      ++notchr;
      if (line.substr(0, 3) == "chr") ++notchr_with_chr;
      if (notchr == 1) first_notchr = std::string(gtf::first_column(line));
    } else if (fate == Fate::strange_type) {
      if (++strange == 1) first_strange = std::string(gtf::second_column(line));
    } else if (fate == Fate::strange_biotype) {
      if (++strange_biotype == 1) {
        gtf::LineScan scan(line);
        (void)scan.filter();
        first_biotype = std::string(scan.biotype());
      }
    }
  }

  // The closing messages: the count of the modern lines that go nowhere,
  // and, when no line became an exon, what became of them and why.
  void finish(const char* path, uint64_t exons, uint64_t malformed) const {
    if (ignored > 0)
      textio::message("%s: %" PRIu64 " lines of features other than exon, or _PAR_Y copies of chrX genes, ignored", path,
                      ignored);
    const uint64_t strange_all = strange + strange_biotype;
    if (exons > 0 || notchr + strange_all + malformed + ignored == 0) return;
    std::string reasons;
    auto reason = [&](const std::string& r) {
      reasons += reasons.empty() ? "" : "; ";
      reasons += r;
    };
    if (notchr_with_chr > 0)
      reason("column 1 begins with \"chr\" in a line whose column 9 names no gene_biotype or gene_type");
    else if (notchr > 0)
      reason("column 1 is \"" + first_notchr + "\", not a chromosome name beginning with a digit, X, Y or M");
    if (strange > 0)
      reason("column 2 is \"" + first_strange +
             "\", a source or type other than the six gene types, and column 9 names no gene_biotype or gene_type");
    if (strange_biotype > 0) reason("the biotype is \"" + first_biotype + "\", not one of the six gene types");
    if (malformed > 0) reason("lines are malformed");
    if (ignored > 0) reason("no line of an accepted gene has feature \"exon\"");
    textio::message("%s: no exon accepted: %" PRIu64 " lines to .notchrgenes, %" PRIu64
                    " to .strange_gene_type, %" PRIu64 " malformed, %" PRIu64 " ignored; %s",
                    path, notchr, strange_all, malformed, ignored, reasons.c_str());
  }
};

// The annotation read line by line, from any input the LineReader takes.
void read_lines(textio::LineReader& in, std::vector<Exon>& exons, textio::OutFile& notchr, textio::OutFile& strange,
                MalformedLines& malformed, Tally& tally) {
  std::string_view line;
  std::string why;
  gtf::FieldText built;
  textio::ReadStatus st;
  while ((st = in.next(line)) == textio::ReadStatus::ok) {
    if ((in.line_number() & 4095) == 0) advise_heap_huge_pages();
    // Filled in place at the end of the sequence, and taken back when the
    // line is refused. The line is gone at the next read: a record gets
    // text of its own at once.
    const Fate fate = take_line(line, [&]() -> Exon& { return exons.emplace_back(); }, why, built);
    switch (fate) {
      case Fate::exon:
        keep_text(&exons.back(), 1);
        built.clear();
        break;
      case Fate::ignored:
        break;
      case Fate::other_feature:
      case Fate::par_copy:
        ++tally.ignored;
        break;
      case Fate::not_chromosome:
        notchr.line(line);
        tally.side_line(fate, line);
        break;
      case Fate::strange_type:
      case Fate::strange_biotype:
        strange.line(line);
        tally.side_line(fate, line);
        break;
      case Fate::refused:
        exons.pop_back();
        built.clear();
        malformed.skipped(in.line_number(), why);
        break;
    }
  }
  if (st == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", in.path().c_str(), std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
}


// A run of whole lines of one block, read by one thread into records of
// its own, which share one block of text. What goes to a side file or becomes a message is kept, in line
// order, for the reading thread to write afterwards.
struct Piece {
  struct Note {
    Fate fate;
    uint64_t line_no;       // counted from 1 within the piece
    std::string_view line;  // the line, for a side file
    std::string why;        // for a refused line
  };
  std::string_view text;
  uint64_t lines = 0;
  uint64_t ignored = 0;  // modern lines that go nowhere
  std::vector<Exon> records;
  std::vector<Note> notes;
  gtf::FieldText built;

  void read() {
    lines = 0;
    ignored = 0;
    records.clear();
    notes.clear();
    std::string why;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      ++lines;
      const Fate fate = take_line(line, [&]() -> Exon& { return records.emplace_back(); }, why, built);
      if (fate == Fate::refused) {
        records.pop_back();
        notes.push_back({fate, lines, {}, std::move(why)});
        why.clear();
      } else if (fate == Fate::other_feature || fate == Fate::par_copy) {
        ++ignored;
      } else if (fate != Fate::exon && fate != Fate::ignored) {
        notes.push_back({fate, lines, line, {}});
      }
    }
    keep_text(records.data(), records.size());
    built.clear();
  }
};

// The annotation read from a plain regular file in large blocks, the lines
// of each block split into a few pieces read on threads of their own.
// Records, side-file lines and messages come out exactly as read_lines
// gives them.
class BlockReader {
 public:
  BlockReader(const char* gene_file, uint64_t file_size, std::vector<Exon>& exons, textio::OutFile& notchr,
              textio::OutFile& strange, MalformedLines& malformed, Tally& tally)
      : gene_file_(gene_file),
        file_size_(file_size),
        exons_(exons),
        first_(exons.size()),
        notchr_(notchr),
        strange_(strange),
        malformed_(malformed),
        tally_(tally),
        pieces_(par::thread_count(kAnnotationThreads)) {}

  void read(int fd) {
    std::vector<char> buf(kBlock);
    size_t have = 0;
    bool eof = false;
    int read_errno = 0;
    for (;;) {
      while (have < buf.size()) {
        const ssize_t r = ::read(fd, buf.data() + have, buf.size() - have);
        if (r > 0) {
          have += static_cast<size_t>(r);
        } else if (r == 0) {
          eof = true;
          break;
        } else if (errno != EINTR) {
          read_errno = errno;
          break;
        }
      }
      // The whole lines of the buffer; at the end of the file, a last line
      // without a line feed too. A line longer than the buffer makes it grow.
      size_t whole = have;
      if (!eof) {
        const void* lf = memrchr(buf.data(), '\n', have);
        whole = lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf.data()) + 1 : 0;
        if (whole == 0 && read_errno == 0) {
          buf.resize(2 * buf.size());
          continue;
        }
      }
      read_block(std::string_view(buf.data(), whole));
      if (eof) return;
      if (read_errno != 0) {
        textio::message("%s: read failed: %s", gene_file_, std::strerror(read_errno));
        throw textio::RunAbort{1};
      }
      std::memmove(buf.data(), buf.data() + whole, have - whole);
      have -= whole;
    }
  }

 private:
  static constexpr size_t kBlock = size_t{8} << 20;

  // Cuts `text` into pieces of about equal size, each ending at a line feed.
  void cut(std::string_view text) {
    const size_t n = pieces_.size();
    size_t at = 0;
    for (size_t k = 0; k < n; ++k) {
      size_t end = text.size();
      if (k + 1 < n) {
        end = std::max(at, text.size() / n * (k + 1));
        if (end > at) {
          const size_t lf = text.find('\n', end - 1);
          end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
      }
      pieces_[k].text = text.substr(at, end - at);
      at = end;
    }
  }

  // Makes room for `more` records after those held. When the sequence must
  // grow, it takes room for the rest of the file too, at the records per
  // byte met so far and an eighth to spare, so that it seldom grows again
  // (each growth moves every record); room never filled is never touched
  // and takes no memory.
  void make_room(size_t more) {
    const size_t need = exons_.size() + more;
    if (need <= exons_.capacity()) return;
    const double per_byte = static_cast<double>(need - first_) / static_cast<double>(std::max<uint64_t>(read_, 1));
    const uint64_t left = file_size_ > read_ ? file_size_ - read_ : 0;
    exons_.reserve(need + static_cast<size_t>(per_byte * static_cast<double>(left) * 1.125));
    advise_huge_pages(exons_.data(), exons_.capacity() * sizeof(Exon));
  }

  void read_block(std::string_view text) {
    advise_heap_huge_pages();
    read_ += text.size();
    cut(text);
    const unsigned n = static_cast<unsigned>(pieces_.size());
    par::parallel_for(n, [&](unsigned k) { pieces_[k].read(); });

    // The records of the pieces, moved in order to the end of the
    // sequence, each piece's on its own thread.
    size_t more = 0;
    for (const Piece& p : pieces_) more += p.records.size();
    make_room(more);
    const size_t at = exons_.size();
    prefault_on_threads(exons_.data() + at, more * sizeof(Exon), n);
    exons_.resize(at + more);
    std::vector<size_t> slot(n);
    for (unsigned k = 0; k < n; ++k) slot[k] = k == 0 ? at : slot[k - 1] + pieces_[k - 1].records.size();
    par::parallel_for(n, [&](unsigned k) {
      std::move(pieces_[k].records.begin(), pieces_[k].records.end(), exons_.begin() + static_cast<ptrdiff_t>(slot[k]));
    });

    for (const Piece& p : pieces_) {
      for (const Piece::Note& note : p.notes) {
        if (note.fate == Fate::not_chromosome) {
          notchr_.line(note.line);
          tally_.side_line(note.fate, note.line);
        } else if (note.fate == Fate::strange_type || note.fate == Fate::strange_biotype) {
          strange_.line(note.line);
          tally_.side_line(note.fate, note.line);
        } else {
          malformed_.skipped(line_no_ + note.line_no, note.why);
        }
      }
      tally_.ignored += p.ignored;
      line_no_ += p.lines;
    }
  }

  const char* gene_file_;
  uint64_t file_size_;
  std::vector<Exon>& exons_;
  size_t first_;  // records held before the file was read
  textio::OutFile& notchr_;
  textio::OutFile& strange_;
  MalformedLines& malformed_;
  Tally& tally_;
  std::vector<Piece> pieces_;
  uint64_t read_ = 0;     // bytes of the blocks read so far
  uint64_t line_no_ = 0;  // lines of the blocks before the current one
};

// A descriptor of `path` when it is a plain regular file (LineReader `in`
// decodes nothing), to be read in blocks; -1 otherwise. `size` receives its
// size.
int plain_regular_file(const char* path, const textio::LineReader& in, uint64_t& size) {
  if (in.decoded_format() != nullptr) return -1;
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

void read_annotation(const char* gene_file, std::vector<Exon>& exons, std::string output_gene_file) {
  textio::LineReader in;
  const bool opened = in.open(gene_file);
  // Both side files exist, empty, even when the annotation is missing.
  textio::OutFile notchr(output_gene_file + ".notchrgenes");
  textio::OutFile strange(output_gene_file + ".strange_gene_type");
  if (!opened) {
    textio::print_outf("can't open file %s\n", gene_file);
    textio::flush_out();
    throw textio::RunAbort{1};
  }
  uint64_t size = 0;
  const int fd = plain_regular_file(gene_file, in, size);
  MalformedLines malformed(gene_file);
  Tally tally;
  const size_t before = exons.size();
  if (fd < 0) {
    read_lines(in, exons, notchr, strange, malformed, tally);
  } else {
    in.close();
    try {
      BlockReader(gene_file, size, exons, notchr, strange, malformed, tally).read(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  malformed.finish();
  tally.finish(gene_file, exons.size() - before, malformed.count());
  notchr.close();
  strange.close();
}
