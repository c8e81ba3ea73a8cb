#include "io/Progress.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace textio {

namespace {

constexpr double kFirstDraw = 0.5;  // seconds after the start
constexpr double kRedraw = 0.25;    // seconds between two draws

Progress* g_active = nullptr;  // the display whose line is shown

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// `v` in decimal with a comma between groups of three digits.
std::string grouped(uint64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

void write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // a display that cannot be written is dropped
    }
  }
}

}  // namespace

Progress::Progress(std::string label, int fd) : label_(std::move(label)), fd_(fd) {
  start_ = now_seconds();
  next_draw_ = start_ + kFirstDraw;
}

Progress::~Progress() { finish(); }

std::string Progress::text(const std::string& label, uint64_t lines, double seconds) {
  std::string t = label + ": " + grouped(lines) + " lines read";
  if (seconds > 0)
    t += ", " + grouped(static_cast<uint64_t>(static_cast<double>(lines) / seconds)) + " lines/s";
  return t;
}

void Progress::update(uint64_t lines) {
  if (done_) return;
  const double now = now_seconds();
  if (now < next_draw_) return;
  draw(lines, now);
  next_draw_ = now + kRedraw;
}

void Progress::draw(uint64_t lines, double now) {
  // Standard output may share the terminal: what was printed goes first.
  std::fflush(stdout);
  write_all(fd_, "\r" + text(label_, lines, now - start_) + "\x1b[K");
  shown_ = true;
  g_active = this;
}

void Progress::clear() {
  if (!shown_) return;
  write_all(fd_, "\r\x1b[K");
  shown_ = false;
  if (g_active == this) g_active = nullptr;
}

void Progress::finish() {
  clear();
  done_ = true;
}

void Progress::clear_active() {
  if (g_active) g_active->clear();
}

bool Progress::stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace textio
