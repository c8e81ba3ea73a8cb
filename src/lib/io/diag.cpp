/*
 * Sends plain and formatted text to standard output and standard error, or into the Diagnostics
 * object installed on the calling thread. The formatted printers build one whole string and hand
 * it to print_out() or print_err(), which choose between keeping and printing. Kept text lies in a
 * single string cut into runs by stream, and replay() feeds those runs back through the same two
 * printers. The program name and the failure flag are process-wide, while the capture pointer
 * belongs to one thread.
 */
#include "io/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "io/OutFile.h"
#include "io/Progress.h"

namespace textio {

namespace {
const char* g_program = "chimforge";
bool g_failed = false;
thread_local Diagnostics* t_captured = nullptr;

// Appends the printf-formatted `fmt` to `text`.
void append_formatted(std::string& text, const char* fmt, va_list ap) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up `ap`, so the second pass for long text needs its own copy.
  va_copy(again, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    text.append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t at = text.size();
    // vsnprintf also writes a terminating zero, so one spare byte is added and then cut off: 600
    // characters appended to 10 grow the string to 611 and leave 610.
    text.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[at], static_cast<size_t>(n) + 1, fmt, again);
    text.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}
}  // namespace

void set_program_name(const char* name) { g_program = name; }
const char* program_name() { return g_program; }
bool run_failed() { return g_failed; }
void mark_run_failed() { g_failed = true; }

void capture_diagnostics(Diagnostics* d) { t_captured = d; }
Diagnostics* captured_diagnostics() { return t_captured; }

void message(const char* fmt, ...) {
  std::string text(g_program);
  text += ": ";
  va_list ap;
  va_start(ap, fmt);
  append_formatted(text, fmt, ap);
  va_end(ap);
  text += '\n';
  print_err(text);
}

void print_out(std::string_view text) {
  if (Diagnostics* d = t_captured) return d->out(text);
  Progress::clear_active();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_err(std::string_view text) {
  if (Diagnostics* d = t_captured) return d->err(text);
  std::fflush(stdout);
  Progress::clear_active();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void print_outf(const char* fmt, ...) {
  std::string text;
  va_list ap;
  va_start(ap, fmt);
  append_formatted(text, fmt, ap);
  va_end(ap);
  print_out(text);
}

void print_errf(const char* fmt, ...) {
  std::string text;
  va_list ap;
  va_start(ap, fmt);
  append_formatted(text, fmt, ap);
  va_end(ap);
  print_err(text);
}

void flush_out() {
  if (!t_captured) std::fflush(stdout);
}

void say(std::string_view text) {
  Progress::clear_active();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Diagnostics::add(bool to_err, std::string_view text) {
  if (text.empty()) return;
  text_.append(text.data(), text.size());
  // Neighbouring texts for one stream share a piece, so operator== does not depend on how the
  // calls split them: "a" then "b" equals "ab".
  if (!pieces_.empty() && pieces_.back().to_err == to_err)
    pieces_.back().end = text_.size();
  else
    pieces_.push_back(Piece{to_err, text_.size()});
}

bool Diagnostics::operator==(const Diagnostics& o) const {
  if (text_ != o.text_ || pieces_.size() != o.pieces_.size()) return false;
  for (size_t i = 0; i < pieces_.size(); ++i)
    if (pieces_[i].to_err != o.pieces_[i].to_err || pieces_[i].end != o.pieces_[i].end) return false;
  return true;
}

// On a thread that is itself capturing, the texts land in that thread's Diagnostics.
void Diagnostics::replay() const {
  size_t begin = 0;
  for (const Piece& p : pieces_) {
    const std::string_view text(text_.data() + begin, p.end - begin);
    if (p.to_err)
      print_err(text);
    else
      print_out(text);
    begin = p.end;
  }
}

void terminate_run(int status) {
  close_open_files();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: write failed\n", g_program);
    g_failed = true;
  }
  std::fflush(stderr);
  // Only status 0 is replaced; a nonzero status reaches the caller as given.
  if (status == 0 && g_failed) status = 1;
  std::exit(status);
}

}  // namespace textio
