// The diagnostics of a run: the messages and traces that the programs print
// on standard output and standard error, their capture on threads that work
// for another one, and the controlled end of a run.
//
// The programs, their steps and the record library print their messages and
// traces through these printers, so that standard output is flushed before
// standard error is written (the two streams keep the order in which the run
// wrote them), a progress display on the terminal is cleared first, and a
// thread that captures its diagnostics (Diagnostics) keeps them in their
// order for the thread that owns the streams. Output files are written with
// OutFile, never through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

// Ends the whole run: thrown where a step stops, caught once in main.
struct RunAbort {
  int status;
};

// Name used in front of messages ("chimforge", "pairflip").
void set_program_name(const char* name);
const char* program_name();

// Prints "PROGRAM: " and the formatted message and a line feed on standard
// error, after flushing standard output so that the two streams keep order.
void message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints `text` and a line feed on standard output and flushes it.
void say(std::string_view text);

// Prints `text` on standard output (unflushed), or on standard error after
// flushing standard output: the diagnostics of the record code and the steps.
void print_out(std::string_view text);
void print_err(std::string_view text);
// printf-formatted print_out and print_err.
void print_outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print_errf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Flushes standard output, for a trace that must be seen at once; does
// nothing on a thread that captures its diagnostics.
void flush_out();

// The diagnostics of a thread that works on a part of the input for
// another one, kept in order so that the thread that owns the streams can
// print them where a run on one thread would have printed them.
class Diagnostics {
 public:
  void out(std::string_view text) { add(false, text); }
  void err(std::string_view text) { add(true, text); }
  void clear() {
    text_.clear();
    pieces_.clear();
  }
  bool empty() const { return pieces_.empty(); }
  // The same texts for the same streams in the same order.
  bool operator==(const Diagnostics& o) const;
  // Prints everything kept, in order, as print_out and print_err do.
  void replay() const;

 private:
  struct Piece {
    bool to_err;
    size_t end;  // one past its last byte in text_
  };
  void add(bool to_err, std::string_view text);
  std::string text_;
  std::vector<Piece> pieces_;
};

// While `d` is set, message(), print_out(), print_err() and their formatted
// forms called on this thread add their text to `d` instead of printing it;
// nullptr prints again.
void capture_diagnostics(Diagnostics* d);
// What capture_diagnostics() set on this thread, or nullptr.
Diagnostics* captured_diagnostics();

// True once an output could not be written or closed.
bool run_failed();
void mark_run_failed();

// Flushes and closes every open OutFile, flushes standard output and
// standard error, and exits. A failure to do so turns status 0 into 1.
[[noreturn]] void terminate_run(int status);

}  // namespace textio
