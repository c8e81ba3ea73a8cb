#include "Exon.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "gtf_line.h"

namespace {

// The text fields of a record other than its line.
std::array<std::string_view*, 8> fields_of(Exon& e) {
  return {&e.chrom,           &e.gene_id,        &e.transcript_id, &e.gene_name,
          &e.transcript_name, &e.source_feature, &e.score,         &e.frame_attributes};
}

bool inside(std::string_view field, std::string_view line) {
  const std::less_equal<const char*> le;
  return le(line.data(), field.data()) && le(field.data() + field.size(), line.data() + line.size());
}

}  // namespace

Exon::Exon(std::string_view text) { (void)parse(text); }

bool Exon::parse(std::string_view text, std::string* why) {
  // Filled apart, so that `text` may be a view into this record.
  Exon e;
  gtf::FieldText built;
  const bool ok = gtf::fill_unfiltered(text, e, why, built);
  e.line = text;
  keep_text(&e, 1);
  *this = std::move(e);
  return ok;
}

void keep_text(Exon* first, size_t n) {
  if (n == 0) return;
  constexpr size_t kFields = 8;
  // The bytes needed, then the copies; `from` and `to` are the field each
  // of the kinds last copied and its copy.
  std::array<std::string_view, kFields> from{}, to{};
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    Exon& e = first[i];
    total += e.line.size();
    const auto fields = fields_of(e);
    for (size_t k = 0; k < kFields; ++k) {
      const std::string_view f = *fields[k];
      if (f.empty() || inside(f, e.line)) continue;
      if (f.data() == from[k].data() && f.size() == from[k].size()) continue;
      from[k] = f;
      total += f.size();
    }
  }
  std::shared_ptr<char[]> text(new char[total == 0 ? 1 : total]);
  char* at = text.get();
  from = {};
  // The fields of the record before: a field of the same text shows the
  // same bytes, so that comparing the two is comparing two pointers.
  std::array<std::string_view, kFields> before{};
  for (size_t i = 0; i < n; ++i) {
    Exon& e = first[i];
    const std::string_view line = e.line;
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    const std::string_view copy(at, line.size());
    at += line.size();
    const auto fields = fields_of(e);
    for (size_t k = 0; k < kFields; ++k) {
      std::string_view& f = *fields[k];
      if (f.empty()) {
        f = {};
      } else if (inside(f, line)) {
        f = f == before[k] ? before[k] : copy.substr(static_cast<size_t>(f.data() - line.data()), f.size());
      } else if (f.data() == from[k].data() && f.size() == from[k].size()) {
        f = to[k];
      } else {
        std::memcpy(at, f.data(), f.size());
        from[k] = f;
        to[k] = std::string_view(at, f.size());
        at += f.size();
        f = to[k];
      }
      before[k] = f;
    }
    e.line = copy;
    e.text = text;
  }
}
