// pairflip: writes every line of a matched-fusions file with its two records
// exchanged (see pairflip_lines.h for the line format).
//
//   pairflip in_matched_fusions output_swapped_fusions
//
// Exit status 0 after a complete run; 1 when the input cannot be opened or
// read, or the output cannot be created or written. Fewer than two arguments
// print the usage line and exit with 0; --version or --help as the only
// argument print the version line or the help text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "io/LineReader.h"
#include "io/OutFile.h"
#include "io/ProgramInfo.h"
#include "pairflip_lines.h"

namespace {

// `pairflip --help`: the usage line, then every argument.
const char kHelp[] =
    "in_matched_fusions output_swapped_fusions\n"
    "\n"
    "Writes every line of a matched-fusions file with its two records exchanged.\n"
    "\n"
    "Arguments:\n"
    "  in_matched_fusions      lines LEFT<TAB>----<TAB>----<TAB>RIGHT, plain or\n"
    "                          gzip compressed (input)\n"
    "  output_swapped_fusions  the lines RIGHT<TAB>----<TAB>----<TAB>LEFT, with the\n"
    "                          blanks and tabs that end RIGHT removed (output)\n"
    "Empty lines are dropped; a line without the separator is copied unchanged\n"
    "and named on standard error.\n"
    "\n"
    "Environment: none is read.\n"
    "\n"
    "Exit status: 0 after a complete run or with fewer than two arguments; 1 when\n"
    "the input cannot be opened or read, or the output cannot be written or\n"
    "names the input file.\n"
    "\n"
    "  pairflip --version   prints the version of pairflip and of htslib\n"
    "  pairflip --help      prints this text\n";

// True when both paths name one existing file: truncating the output would
// then destroy the input before it is read.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void swap_file(const std::string& in_path, const std::string& out_path) {
  textio::LineReader in;
  const bool in_open = in.open(in_path);
  if (in_open && same_file(in_path, out_path)) {
    textio::message("%s: output is the input file; nothing written", out_path.c_str());
    throw textio::RunAbort{1};
  }
  // The output is created before the input is tested, so it exists (empty)
  // even when the input cannot be opened.
  textio::OutFile out(out_path);
  if (!in_open) {
    textio::print_outf("can't open file %s\n", in_path.c_str());
    throw textio::RunAbort{1};
  }

  std::string_view line;
  textio::ReadStatus status;
  pairflip::MatchedLine m;
  while ((status = in.next(line)) == textio::ReadStatus::ok) {
    if (line.empty()) continue;
    if (pairflip::split_matched_line(line, m)) {
      pairflip::write_swapped(m, out);
    } else {
      // Nothing is lost: the line goes out as it came in.
      out.line(line);
      textio::message("%s:%llu: no separator; line copied unchanged", in.path().c_str(),
                      static_cast<unsigned long long>(in.line_number()));
    }
  }
  if (status == textio::ReadStatus::error) {
    textio::message("%s: read failed: %s", in.path().c_str(), std::strerror(in.errno_value()));
    throw textio::RunAbort{1};
  }
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  textio::set_program_name("pairflip");
  if (textio::answer_info_request(argc, argv, "pairflip", kHelp)) textio::terminate_run(0);
  if (argc < 3) {
    textio::print_out("in_matched_fusions output_swapped_fusions\n");
    textio::terminate_run(0);
  }
  try {
    swap_file(argv[1], argv[2]);
  } catch (const textio::RunAbort& abort) {
    textio::terminate_run(abort.status);
  }
  textio::terminate_run(0);
}
