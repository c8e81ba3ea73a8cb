// The two informative command lines every program of the project answers:
// `PROGRAM --version` and `PROGRAM --help`, each as the only argument.
// Any other command line is the program's own business, so these never
// change what a run with other arguments does.
#pragma once

#include <string>
#include <string_view>

namespace textio {

enum class InfoRequest { none, version, help };

// What argv asks for: version or help only when argv[1] is exactly
// "--version" or "--help" and nothing follows it.
InfoRequest info_request(int argc, const char* const* argv);

// "PROGRAM VERSION (htslib X.Y)": the project's version and the version of
// the htslib the process runs with (hts_version(), read at run time).
std::string version_line(std::string_view program);

// Prints version_line(program) or `help` (followed by a line feed when it
// has none) on standard output when argv asks for one of them; returns
// whether it did, and the caller then ends with status 0.
bool answer_info_request(int argc, const char* const* argv, std::string_view program, std::string_view help);

}  // namespace textio
