#include "sam_parts.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "SamRec.h"

namespace {
using Reader = ReadNextTagAlignHandler<SamRec>;
}  // namespace

ChunkCutter::ChunkCutter(textio::LineReader& in, size_t chunk_bytes, ReadNaming naming)
    : in_(in), chunk_bytes_(chunk_bytes ? chunk_bytes : 1), starts_(naming) {
  if (in_.decoded_format()) in_.keep_decoder_messages(&notes_);
}

ChunkCutter::~ChunkCutter() { in_.keep_decoder_messages(nullptr); }

namespace {

// The number of line feeds in `text`.
uint64_t count_lines(std::string_view text) {
  uint64_t n = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (const void* nl = p == end ? nullptr : std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    ++n;
    p = static_cast<const char*>(nl) + 1;
  }
  return n;
}

}  // namespace

bool ChunkCutter::fill(Chunk& c) {
  c.clear_for_next();
  c.lines_before = in_.line_number() - (carried_ ? 1 : 0);
  if (carried_) {
    c.text += carry_;
    c.text += '\n';
    carried_ = false;
  }
  if (in_.lines_in_bulk()) return fill_in_bulk(c);
  bool have_prev = false;
  for (;;) {
    std::string_view line;
    const textio::ReadStatus st = in_.next(line);
    if (!notes_.empty()) {
      // Asked for before the line just read, which is this part's
      // (a carried line's note comes before the end of this part).
      for (auto& note : notes_) c.notes.push_back(std::move(note));
      notes_.clear();
    }
    if (st != textio::ReadStatus::ok) {
      c.end = st;
      c.err = in_.errno_value();
      return false;
    }
    if (c.text.size() >= chunk_bytes_ && begins_pair(line, have_prev)) {
      carry_.assign(line.data(), line.size());
      carried_ = true;
      return true;
    }
    c.text.append(line.data(), line.size());
    c.text += '\n';
  }
}

// The same parts as line by line, taken from the reader's buffer a block
// at a time: the lines up to the one that brings the part to its size are
// copied whole, and only the lines after it are looked at one by one, until
// the line that begins the next pair, which stays in the reader.
bool ChunkCutter::fill_in_bulk(Chunk& c) {
  bool have_prev = false;
  for (;;) {
    std::string_view lines;
    const textio::ReadStatus st = in_.buffered_lines(lines);
    if (st != textio::ReadStatus::ok) {
      c.end = st;
      c.err = in_.errno_value();
      return false;
    }
    if (c.text.size() < chunk_bytes_) {
      // The line holding the part's last byte below its size, and the lines
      // before it, go in whole.
      const size_t need = chunk_bytes_ - c.text.size();
      size_t take = lines.size();
      if (need <= lines.size()) {
        const void* nl = std::memchr(lines.data() + need - 1, '\n', lines.size() - (need - 1));
        if (nl) take = static_cast<size_t>(static_cast<const char*>(nl) - lines.data()) + 1;
      }
      const std::string_view whole = lines.substr(0, take);
      c.text.append(whole.data(), whole.size());
      uint64_t n = count_lines(whole);
      if (whole.back() != '\n') {  // the file's last line, without its line feed
        c.text += '\n';
        ++n;
      }
      in_.consume(take, n);
      continue;
    }
    // The part has its size: the lines after it, up to a pair's first.
    size_t at = 0;
    while (at < lines.size()) {
      const void* nl = std::memchr(lines.data() + at, '\n', lines.size() - at);
      const size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - lines.data()) : lines.size();
      if (begins_pair(lines.substr(at, stop - at), have_prev)) break;
      at = nl ? stop + 1 : stop;
    }
    const std::string_view kept = lines.substr(0, at);
    c.text.append(kept.data(), kept.size());
    uint64_t n = count_lines(kept);
    if (!kept.empty() && kept.back() != '\n') {
      c.text += '\n';
      ++n;
    }
    in_.consume(at, n);
    if (at < lines.size()) return true;
  }
}

bool PairStarts::begins_pair(std::string_view line, bool& have_prev, bool may_cut) {
  if (line.empty() || line[0] == '@') return false;
  if (std::memchr(line.data(), '\0', line.size())) {
    have_prev = false;
    return false;
  }
  const std::string_view name = Reader::read_name(line);
  if (name.empty()) return false;
  return begins_pair_named(name, have_prev, may_cut);
}

bool PairStarts::begins_pair_named(std::string_view name, bool& have_prev, bool may_cut) {
  const std::string_view tag = Reader::identifier(name, naming_);
  const bool same = tag == prev_tag_;
  const bool cut = may_cut && have_prev && !prev_tag_.empty() && !same;
  if (!cut) {
    if (!same) prev_tag_.assign(tag.data(), tag.size());
    have_prev = true;
  }
  return cut;
}

ByteBuf::~ByteBuf() { std::free(data_); }

char* ByteBuf::room(size_t n) {
  if (cap_ - size_ < n) {
    size_t cap = cap_ ? cap_ : 4096;
    while (cap - size_ < n) cap *= 2;
    char* p = static_cast<char*>(std::realloc(data_, cap));
    if (!p) throw std::bad_alloc();
    data_ = p;
    cap_ = cap;
  }
  return data_ + size_;
}

void ByteBuf::append(const char* p, size_t n) {
  if (n == 0) return;
  std::memcpy(room(n), p, n);
  size_ += n;
}
