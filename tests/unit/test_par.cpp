// The thread primitives: parallel_for and the ordered pipeline, with the
// failures they must carry and the threads a system may refuse.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "par/par.h"

namespace {

TEST(ThreadCount, CappedAndAtLeastOne) {
  EXPECT_GE(par::usable_cpus(), 1u);
  EXPECT_EQ(par::thread_count(1), 1u);
  EXPECT_EQ(par::thread_count(0), 1u);
  EXPECT_EQ(par::thread_count(1000), par::usable_cpus());
}

TEST(ParallelFor, RunsEveryIndexOnceAndRethrowsTheFirstFailure) {
  std::vector<std::atomic<int>> runs(9);
  par::parallel_for(9, [&](unsigned k) { ++runs[k]; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

  std::atomic<int> ended{0};
  try {
    par::parallel_for(6, [&](unsigned k) {
      if (k == 4) throw std::runtime_error("four");
      if (k == 2) throw std::runtime_error("two");
      ++ended;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "two");  // the lower index, whichever ended first
  }
  EXPECT_EQ(ended.load(), 4);  // the others still ran to their end
  par::parallel_for(0, [&](unsigned) { FAIL(); });
}

struct Part {
  std::vector<int> in;
  std::vector<int> out;
  unsigned worker = 0;
};

// Reads `parts` parts of `per_part` numbers, squares them on the workers
// with an uneven delay, and gathers what write sees in order.
std::vector<int> squares_through(unsigned workers, int parts, int per_part, unsigned* ran,
                                 std::vector<unsigned>* used = nullptr) {
  int next = 0;
  int read_parts = 0;
  std::vector<int> got;
  *ran = par::ordered_pipeline<Part>(
      workers,
      [&](Part& p) {
        p.in.clear();
        for (int i = 0; i < per_part; ++i) p.in.push_back(next++);
        return ++read_parts < parts;
      },
      [&](Part& p, unsigned worker) {
        p.out.clear();
        p.worker = worker;
        if (p.in[0] % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (int v : p.in) p.out.push_back(v * v);
      },
      [&](Part& p) {
        got.insert(got.end(), p.out.begin(), p.out.end());
        if (used) used->push_back(p.worker);
      });
  return got;
}

TEST(OrderedPipeline, WritesInReadOrderWhateverOrderTheWorkersEnd) {
  for (unsigned workers : {1u, 2u, 5u}) {
    unsigned ran = 0;
    std::vector<unsigned> used;
    const std::vector<int> got = squares_through(workers, 200, 3, &ran, &used);
    EXPECT_EQ(ran, workers);
    ASSERT_EQ(got.size(), 600u) << workers;
    for (int i = 0; i < 600; ++i) ASSERT_EQ(got[i], i * i) << workers << " workers, value " << i;
    for (unsigned w : used) EXPECT_LT(w, workers);
  }
}

TEST(OrderedPipeline, TheLastPartReadIsStillWorkedOnAndWritten) {
  unsigned ran = 0;
  EXPECT_EQ(squares_through(3, 1, 2, &ran), (std::vector<int>{0, 1}));
}

TEST(OrderedPipeline, AWorkFailureComesAtItsTurnAfterTheEarlierParts) {
  int next = 0;
  std::vector<int> written;
  try {
    par::ordered_pipeline<Part>(
        4,
        [&](Part& p) {
          p.in = {next++};
          return next < 100;
        },
        [&](Part& p, unsigned) {
          if (p.in[0] == 37) throw std::runtime_error("part 37");
          p.out = p.in;
        },
        [&](Part& p) { written.push_back(p.out[0]); });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "part 37");
  }
  std::vector<int> expected(37);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(written, expected);
}

TEST(OrderedPipeline, AReadOrWriteFailureEndsTheWorkersBeforeItLeaves) {
  for (bool in_write : {false, true}) {
    int next = 0;
    std::atomic<int> working{0};
    try {
      par::ordered_pipeline<Part>(
          3,
          [&](Part& p) {
            if (!in_write && next == 20) throw std::runtime_error("read");
            p.in = {next++};
            return true;
          },
          [&](Part& p, unsigned) {
            ++working;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            p.out = p.in;
            --working;
          },
          [&](Part& p) {
            if (in_write && p.out[0] == 10) throw std::runtime_error("write");
          });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), in_write ? "write" : "read");
    }
    // No worker is still on a part that is gone.
    EXPECT_EQ(working.load(), 0);
  }
}

TEST(BackgroundJob, EachStartRunsTheJobOnceOnItsThreadAndWaitSeesTheRun) {
  int runs = 0;
  std::thread::id where;
  par::BackgroundJob job([&] {
    ++runs;
    where = std::this_thread::get_id();
  });
  ASSERT_TRUE(job.started());
  job.wait();  // no run started: returns at once
  EXPECT_EQ(runs, 0);
  for (int i = 1; i <= 5; ++i) {
    job.start();
    job.wait();
    EXPECT_EQ(runs, i);
  }
  job.wait();
  EXPECT_EQ(runs, 5);
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(BackgroundJob, TheOwnerWorksOnWhileARunLastsAndTheEndLetsItFinish) {
  std::atomic<bool> release{false}, began{false}, ended{false};
  {
    par::BackgroundJob job([&] {
      began = true;
      while (!release) std::this_thread::yield();
      ended = true;
    });
    job.start();  // returns while the run waits for the owner
    while (!began) std::this_thread::yield();
    EXPECT_FALSE(ended);
    release = true;
  }  // ended with the run in progress
  EXPECT_TRUE(ended);
}

// Under a limit on processes the system refuses every new thread: the
// pipeline reports that no worker ran and reads nothing, a background job
// has no thread, and parallel_for runs all its work on the caller's thread. Run in a child, as the limit
// holds for the whole process.
TEST(ThreadsRefused, PipelineStartsNoneAndParallelForRunsOnTheCaller) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The limit does not hold for root: run as nobody.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
    try {
      std::thread t([] {});
      t.join();
      _exit(4);
    } catch (const std::system_error&) {
    }
    int reads = 0;
    const unsigned ran = par::ordered_pipeline<Part>(
        4, [&](Part&) { return ++reads < 3; }, [](Part&, unsigned) {}, [](Part&) {});
    if (ran != 0 || reads != 0) _exit(1);
    if (par::BackgroundJob([] {}).started()) _exit(1);
    std::vector<int> runs(5, 0);
    par::parallel_for(5, [&](unsigned k) { ++runs[k]; });
    for (int r : runs)
      if (r != 1) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the system starts threads beyond the limit on processes";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
