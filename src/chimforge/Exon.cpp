#include "Exon.h"

#include <utility>

#include "gtf_line.h"

Exon::Exon(std::string text) { (void)parse(std::move(text)); }

bool Exon::parse(std::string text, std::string* why) {
  *this = Exon();
  const bool ok = gtf::fill_unfiltered(text, *this, why);
  line = std::move(text);
  return ok;
}
