// --version and --help: which command lines ask for them, and the version
// line the programs print.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include <htslib/hts.h>

#include "io/ProgramInfo.h"

using textio::InfoRequest;

namespace {

// The tests go from recognising a request, through the text of the version line, to printing an
// answer on standard output. Table rows pair a command line with the result it must give. The last
// test builds its expected output from version_line, whose exact text the test before it pins.
struct RequestCase {
  std::vector<const char*> args;  // after the program name
  InfoRequest expected;
};

TEST(ProgramInfo, OnlyALoneExactOptionIsARequest) {
  const RequestCase cases[] = {
      {{"--version"}, InfoRequest::version},
      {{"--help"}, InfoRequest::help},
      {{}, InfoRequest::none},
      // Any other argument count is a normal command line.
      {{"--version", "out.sam"}, InfoRequest::none},
      {{"--help", "--version"}, InfoRequest::none},
      {{"fusions.txt", "--version"}, InfoRequest::none},
      // Near misses are file names like any other.
      {{"-version"}, InfoRequest::none},
      {{"--Version"}, InfoRequest::none},
      {{"--version "}, InfoRequest::none},
      {{"--versions"}, InfoRequest::none},
      {{"--help="}, InfoRequest::none},
      {{"-h"}, InfoRequest::none},
      {{""}, InfoRequest::none},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    // The closing null is not counted, as in main: {"--help", "--version"} makes four entries and
    // argc 3.
    const int argc = static_cast<int>(argv.size()) - 1;
    // The empty row has no args[0] to read. For the others the number counts what follows the
    // first argument, so "--version out.sam" is traced as "--version +1".
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : std::string(c.args[0]) + " +" + std::to_string(argc - 2));
    EXPECT_EQ(textio::info_request(argc, argv.data()), c.expected);
  }
}

TEST(ProgramInfo, VersionLineNamesProjectVersionAndRunningHtslib) {
  const std::string line = textio::version_line("chimforge");
  EXPECT_EQ(line, std::string("chimforge " CHIMFORGE_PROJECT_VERSION " (htslib ") + hts_version() + ")");
  // The htslib part starts with its X.Y release numbers.
  const std::string hts = hts_version();
  const size_t dot = hts.find('.');
  // Fatal, because with npos the loop below would run far past the end of the string.
  ASSERT_NE(dot, std::string::npos) << hts;
  EXPECT_GT(dot, 0u) << hts;
  // The cast keeps a negative char out of isdigit, where it is undefined behaviour.
  for (size_t i = 0; i < dot; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(hts[i]))) << hts;
  ASSERT_LT(dot + 1, hts.size()) << hts;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(hts[dot + 1]))) << hts;
}

TEST(ProgramInfo, AnswerPrintsOneTextAndSaysSo) {
  struct Case {
    // Holds the program name and the closing null too, so argc is size() - 1.
    std::vector<const char*> argv;
    bool answered;
    std::string stdout_text;
  };
  const std::string version = textio::version_line("tool") + "\n";
  const Case cases[] = {
      {{"tool", "--version", nullptr}, true, version},
      {{"tool", "--help", nullptr}, true, "usage line\ndetails\n"},
      {{"tool", "--help", "x", nullptr}, false, ""},
      {{"tool", "in.txt", nullptr}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    testing::internal::CaptureStdout();
    // The help text's final line feed is not doubled.
    const bool answered = textio::answer_info_request(static_cast<int>(c.argv.size()) - 1, c.argv.data(), "tool",
                                                      "usage line\ndetails\n");
    // Capture ends before the checks, so their failure messages reach the real standard output.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(out, c.stdout_text);
  }
}

}  // namespace
