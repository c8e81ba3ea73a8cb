// Progress: a one-line progress display on a terminal, redrawn in place.
//
// update() redraws the line at most a few times a second, starting half a
// second after the display was made, so a short read shows nothing. finish()
// clears it. Messages on standard error call clear_active() first, so that
// they do not end up behind the progress text.
#pragma once

#include <cstdint>
#include <string>

namespace textio {

class Progress {
 public:
  // `label` opens the line; the line is written to descriptor `fd`.
  explicit Progress(std::string label, int fd = 2);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `lines` have been read so far.
  void update(uint64_t lines);
  // Clears the line if it is shown; later updates draw nothing.
  void finish();

  // The text of the line for `lines` read in `seconds`.
  static std::string text(const std::string& label, uint64_t lines, double seconds);
  // Clears the line of the progress display that is showing, if any; the
  // next update draws it again.
  static void clear_active();

  // True when standard error is a terminal.
  static bool stderr_is_terminal();

 private:
  void draw(uint64_t lines, double now);
  void clear();

  std::string label_;
  int fd_;
  double start_;
  double next_draw_;
  bool shown_ = false;
  bool done_ = false;
};

}  // namespace textio
