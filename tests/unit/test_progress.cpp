// The progress line: its text, when it is drawn, and that it is cleared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "io/Progress.h"

using textio::Progress;

namespace {

// What has been written to the pipe so far.
std::string drain(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

}  // namespace

TEST(Progress, Text) {
  EXPECT_EQ(Progress::text("in.sam", 1234567, 2.0), "in.sam: 1,234,567 lines read, 617,283 lines/s");
  EXPECT_EQ(Progress::text("x", 0, 1.0), "x: 0 lines read, 0 lines/s");
  EXPECT_EQ(Progress::text("x", 999, 0.0), "x: 999 lines read");
  EXPECT_EQ(Progress::text("x", 1000, 0.5), "x: 1,000 lines read, 2,000 lines/s");
}

TEST(Progress, DrawnInPlaceAfterAMomentAndClearedAtTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  {
    Progress p("in.sam", fds[1]);
    p.update(10);
    EXPECT_EQ(drain(fds[0]), "");  // a short read shows nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    p.update(20);
    const std::string drawn = drain(fds[0]);
    EXPECT_EQ(drawn.rfind("\rin.sam: 20 lines read, ", 0), 0u) << drawn;
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "\x1b[K");
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    p.update(30);  // too soon for another draw
    EXPECT_EQ(drain(fds[0]), "");
    // A message clears the line first; the next draw brings it back.
    Progress::clear_active();
    EXPECT_EQ(drain(fds[0]), "\r\x1b[K");
    Progress::clear_active();
    EXPECT_EQ(drain(fds[0]), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.update(40);
    EXPECT_EQ(drain(fds[0]).rfind("\rin.sam: 40 lines read", 0), 0u);
    p.finish();
    EXPECT_EQ(drain(fds[0]), "\r\x1b[K");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.update(50);  // finished: nothing more
  }
  EXPECT_EQ(drain(fds[0]), "");
  close(fds[0]);
  close(fds[1]);
}
