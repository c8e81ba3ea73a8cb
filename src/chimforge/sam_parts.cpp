#include "sam_parts.h"

#include <cstring>
#include <utility>

#include "SamRec.h"

namespace {
using Reader = ReadNextTagAlignHandler<SamRec>;
}  // namespace

ChunkCutter::ChunkCutter(textio::LineReader& in, size_t chunk_bytes, ReadNaming naming)
    : in_(in), chunk_bytes_(chunk_bytes ? chunk_bytes : 1), naming_(naming) {
  if (in_.decoded_format()) in_.keep_decoder_messages(&notes_);
}

ChunkCutter::~ChunkCutter() { in_.keep_decoder_messages(nullptr); }

bool ChunkCutter::fill(Chunk& c) {
  c.text.clear();
  c.notes.clear();
  c.out.clear();
  c.diagnostics.clear();
  c.failure = nullptr;
  c.end = textio::ReadStatus::ok;
  c.err = 0;
  c.lines_before = in_.line_number() - (carried_ ? 1 : 0);
  if (carried_) {
    c.text += carry_;
    c.text += '\n';
    carried_ = false;
  }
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

bool ChunkCutter::begins_pair(std::string_view line, bool& have_prev) {
  if (line.empty() || line[0] == '@') return false;
  if (std::memchr(line.data(), '\0', line.size())) {
    have_prev = false;
    return false;
  }
  const std::string_view name = Reader::read_name(line);
  if (name.empty()) return false;
  const std::string_view tag = Reader::identifier(name, naming_);
  const bool cut = have_prev && !prev_tag_.empty() && tag != prev_tag_;
  if (!cut) {
    prev_tag_.assign(tag.data(), tag.size());
    have_prev = true;
  }
  return cut;
}
