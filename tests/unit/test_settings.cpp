// The environment settings: what each parser takes, what it reports, and
// that a run's Settings read each variable once and only when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "io/OutFile.h"
#include "par/par.h"
#include "settings.h"

namespace {

// One value of a setting: the text (nullptr: unset), the value the parser
// gives and the message it prints ("" for none).
struct Case {
  const char* setting;
  uint64_t value;
  std::string said;
};

// Runs `parse` on every case and checks its value and its diagnostics.
void check_cases(const char* name, const std::function<uint64_t(const char*)>& parse, const std::vector<Case>& cases) {
  textio::set_program_name("chimforge");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name) + "=" + (c.setting ? "'" + std::string(c.setting) + "'" : "(unset)"));
    textio::Diagnostics said, expected;
    textio::capture_diagnostics(&said);
    const uint64_t v = parse(c.setting);
    textio::capture_diagnostics(nullptr);
    if (!c.said.empty()) expected.err("chimforge: " + c.said + "\n");
    EXPECT_EQ(v, c.value);
    EXPECT_TRUE(said == expected);
  }
}

// Without CHIMFORGE_THREADS: every processor up to 6, then all but three up
// to 12.
TEST(Settings, DefaultThreadsByProcessors) {
  const struct {
    unsigned cpus, threads;
  } cases[] = {{1, 1}, {2, 2}, {4, 4}, {6, 6}, {9, 6}, {10, 7}, {15, 12}, {16, 12}, {64, 12}};
  for (const auto& c : cases) EXPECT_EQ(default_sam_threads(c.cpus), c.threads) << c.cpus << " processors";
}

TEST(Settings, Threads) {
  const unsigned fallback = default_sam_threads(par::usable_cpus());
  ASSERT_GE(fallback, 1u);
  auto bad = [](const std::string& v) { return "CHIMFORGE_THREADS '" + v + "' is not a number from 1 to 64; it is not used"; };
  check_cases("CHIMFORGE_THREADS", [](const char* s) { return uint64_t{sam_threads(s)}; },
              {{nullptr, fallback, ""},
               {"1", 1, ""},
               {"3", 3, ""},
               {"64", 64, ""},
               {"0", fallback, bad("0")},
               {"65", fallback, bad("65")},
               {"-2", fallback, bad("-2")},
               {"x", fallback, bad("x")},
               {"3x", fallback, bad("3x")},
               {"", fallback, bad("")},
               {"99999999999999999999", fallback, bad("99999999999999999999")}});
}

TEST(Settings, SamChunkBytes) {
  auto bad = [](const std::string& v) {
    return "CHIMFORGE_SAM_CHUNK_BYTES '" + v + "' is not a number from 1 to 1073741824; it is not used";
  };
  check_cases("CHIMFORGE_SAM_CHUNK_BYTES", [](const char* s) { return uint64_t{sam_chunk_bytes(s)}; },
              {{nullptr, 0, ""},
               {"1", 1, ""},
               {"262144", 262144, ""},
               {"1073741824", 1073741824, ""},
               {"0", 0, bad("0")},
               {"1073741825", 0, bad("1073741825")},
               {"-1", 0, bad("-1")},
               {"64k", 0, bad("64k")},
               {"", 0, bad("")}});
}

TEST(Settings, PointWindow) {
  auto bad = [](const std::string& v) {
    return "CHIMFORGE_POINT_WINDOW '" + v + "' is not a number of bases from 1 to 1000000000; it is not used";
  };
  check_cases("CHIMFORGE_POINT_WINDOW", point_window_width,
              {{nullptr, 0, ""},
               {"1", 1, ""},
               {"1000", 1000, ""},
               {"1000000000", 1000000000, ""},
               {"0", 0, bad("0")},
               {"1000000001", 0, bad("1000000001")},
               // strtoull would take these as huge numbers.
               {"-3", 0, bad("-3")},
               {"18446744073709551616", 0, bad("18446744073709551616")},
               {"10 ", 0, bad("10 ")},
               {"zz", 0, bad("zz")}});
}

TEST(Settings, SortMemory) {
  constexpr uint64_t kG = uint64_t{1} << 30;
  auto bad = [](const std::string& v) {
    return "CHIMFORGE_SORT_MEMORY '" + v + "' is not a size (bytes, or with K, M or G); 1G is used";
  };
  check_cases("CHIMFORGE_SORT_MEMORY", sort_memory,
              {{nullptr, kG, ""},
               {"1M", uint64_t{1} << 20, ""},
               {"64K", uint64_t{64} << 10, ""},
               {"2g", 2 * kG, ""},
               {"3000000", 3000000, ""},
               // Less than 64 KiB is raised to 64 KiB.
               {"1k", uint64_t{1} << 16, ""},
               {"100", uint64_t{1} << 16, ""},
               {"16384G", uint64_t{1} << 44, ""},
               {"16385G", kG, bad("16385G")},
               {"0", kG, bad("0")},
               {"0M", kG, bad("0M")},
               {"12Q", kG, bad("12Q")},
               {"1MB", kG, bad("1MB")},
               {"M", kG, bad("M")},
               {"", kG, bad("")}});
}

// Sets an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value, 1);
  }
  ~EnvVar() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Settings, ReadFromTheEnvironmentOnceWhenFirstAsked) {
  textio::set_program_name("chimforge");
  EnvVar threads("CHIMFORGE_THREADS", "3");
  EnvVar chunk("CHIMFORGE_SAM_CHUNK_BYTES", "0");
  EnvVar window("CHIMFORGE_POINT_WINDOW", "250");
  EnvVar memory("CHIMFORGE_SORT_MEMORY", "12Q");
  textio::Diagnostics said, expected;
  textio::capture_diagnostics(&said);
  Settings s;
  EXPECT_TRUE(said.empty()) << "a setting was read before it was asked for";
  // A variable changed after the first question does not change the run.
  EXPECT_EQ(s.threads(), 3u);
  ::setenv("CHIMFORGE_THREADS", "5", 1);
  EXPECT_EQ(s.threads(), 3u);
  // A bad value is reported once, however often it is asked for.
  EXPECT_EQ(s.sam_chunk_bytes(), 0u);
  EXPECT_EQ(s.sam_chunk_bytes(), 0u);
  EXPECT_EQ(s.point_window(), 250u);
  EXPECT_EQ(s.sort_memory(), uint64_t{1} << 30);
  EXPECT_EQ(s.sort_memory(), uint64_t{1} << 30);
  textio::capture_diagnostics(nullptr);
  expected.err("chimforge: CHIMFORGE_SAM_CHUNK_BYTES '0' is not a number from 1 to 1073741824; it is not used\n");
  expected.err("chimforge: CHIMFORGE_SORT_MEMORY '12Q' is not a size (bytes, or with K, M or G); 1G is used\n");
  EXPECT_TRUE(said == expected);
}

TEST(Settings, GivenValuesIgnoreTheEnvironment) {
  textio::set_program_name("chimforge");
  EnvVar threads("CHIMFORGE_THREADS", "x");
  EnvVar chunk("CHIMFORGE_SAM_CHUNK_BYTES", "7");
  EnvVar window("CHIMFORGE_POINT_WINDOW", "-3");
  EnvVar memory("CHIMFORGE_SORT_MEMORY", "1M");
  Settings::Values v;
  v.threads = 2;
  v.sam_chunk_bytes = 1;
  v.point_window = 40;
  v.sort_memory = uint64_t{1} << 20 << 2;
  textio::Diagnostics said;
  textio::capture_diagnostics(&said);
  Settings s(v);
  EXPECT_EQ(s.threads(), 2u);
  EXPECT_EQ(s.sam_chunk_bytes(), 1u);
  EXPECT_EQ(s.point_window(), 40u);
  EXPECT_EQ(s.sort_memory(), uint64_t{4} << 20);
  textio::capture_diagnostics(nullptr);
  EXPECT_TRUE(said.empty());
  // Apart from the threads (1, the one-thread path), the defaults of Values
  // are those of an unset environment.
  Settings d{Settings::Values{}};
  EXPECT_EQ(d.sam_chunk_bytes(), sam_chunk_bytes(nullptr));
  EXPECT_EQ(d.point_window(), point_window_width(nullptr));
  EXPECT_EQ(d.sort_memory(), sort_memory(nullptr));
}

}  // namespace
