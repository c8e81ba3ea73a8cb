/*
 * Builds the text of an IGV session file and the locus string it can open at. The resource paths
 * are bare file names, so the session has to sit in the same folder as the files it lists.
 */
#include "IgvSession.h"

#include <algorithm>

#include "io/OutFile.h"

namespace chimview {

std::string xml_escape(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default: o.push_back(c);
    }
  }
  return o;
}

std::string locus_around(const std::string& ref, uint64_t point, uint64_t ref_length, uint64_t width) {
  // Must come before the clamp below, whose upper bound may not be less than 1.
  if (ref_length == 0) return ref;
  width = std::max<uint64_t>(std::min(width, ref_length), 1);
  point = std::clamp<uint64_t>(point, 1, ref_length);
  // With 1000 bases and width 200, point 500 gives 400-599, point 50 gives 1-200, and point 990 is
  // shifted back to 801-1000. The comparison keeps the unsigned subtraction from wrapping.
  uint64_t start = point > width / 2 ? point - width / 2 : 1;
  if (start + width - 1 > ref_length) start = ref_length - width + 1;
  return ref + ":" + std::to_string(start) + "-" + std::to_string(start + width - 1);
}

void write_igv_session(const std::string& path, const std::string& locus) {
  textio::OutFile out(path);
  out.line("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
  std::string head = "<Session genome=\"fusions.fa\"";
  if (!locus.empty()) head += " locus=\"" + xml_escape(locus) + "\"";
  head += " version=\"8\">";
  out.line(head);
  out.line("    <Resources>");
  out.line("        <Resource name=\"fusions.gtf\" path=\"fusions.gtf\" type=\"gtf\"/>");
  out.line("        <Resource name=\"fusion_points.bed\" path=\"fusion_points.bed\" type=\"bed\"/>");
  out.line("        <Resource name=\"fusions.bam\" path=\"fusions.bam\" type=\"bam\"/>");
  out.line("    </Resources>");
  out.line("</Session>");
  out.close();
}

}  // namespace chimview
