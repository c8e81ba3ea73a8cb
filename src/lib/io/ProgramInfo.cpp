/*
 * Answers a lone --version or --help on standard output and tells the caller, through the returned
 * bool, whether it did.
 */
#include "io/ProgramInfo.h"

#include <cstring>

#include <htslib/hts.h>

#include "chimforge_version.h"
#include "io/diag.h"

namespace textio {

InfoRequest info_request(int argc, const char* const* argv) {
  // argc counts the program name too, so `PROGRAM --help x` has argc 3 and gets none.
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return InfoRequest::none;
  if (std::strcmp(argv[1], "--version") == 0) return InfoRequest::version;
  if (std::strcmp(argv[1], "--help") == 0) return InfoRequest::help;
  return InfoRequest::none;
}

std::string version_line(std::string_view program) {
  std::string line(program);
  line += " " CHIMFORGE_VERSION " (htslib ";
  line += hts_version();
  line += ')';
  return line;
}

bool answer_info_request(int argc, const char* const* argv, std::string_view program, std::string_view help) {
  switch (info_request(argc, argv)) {
    case InfoRequest::version:
      say(version_line(program));
      return true;
    case InfoRequest::help:
      // Help with or without a final line feed prints alike; back() needs the empty check.
      if (!help.empty() && help.back() == '\n') help.remove_suffix(1);
      say(help);
      return true;
    case InfoRequest::none:
      break;
  }
  return false;
}

}  // namespace textio
