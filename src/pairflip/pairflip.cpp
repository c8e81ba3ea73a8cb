// pairflip: writes every line of a matched-fusions file with its two records
// exchanged (see pairflip_lines.h for the line format).
//
//   pairflip in_matched_fusions output_swapped_fusions
//
// Exit status 0 after a complete run; 1 when the input cannot be opened or
// read, or the output cannot be created or written. Fewer than two arguments
// print the usage line and exit with 0.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "io/LineReader.h"
#include "io/OutFile.h"
#include "pairflip_lines.h"

namespace {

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
    std::printf("can't open file %s\n", in_path.c_str());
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
  if (argc < 3) {
    std::fputs("in_matched_fusions output_swapped_fusions\n", stdout);
    textio::terminate_run(0);
  }
  try {
    swap_file(argv[1], argv[2]);
  } catch (const textio::RunAbort& abort) {
    textio::terminate_run(abort.status);
  }
  textio::terminate_run(0);
}
