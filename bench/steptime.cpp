// steptime: runs chimforge and times its steps from the step names it prints.
//
//   steptime [--stdout FILE] -- PROGRAM ARGS...
//
// PROGRAM's standard output is read through a pipe; every line is copied to
// FILE (when given). A line that is one of the nine step names starts that
// step and ends the one before; the last step ends when the output closes.
// At each step boundary the program's peak resident size so far (VmHWM) is
// read from /proc; its current resident size (VmRSS) is sampled every 10 ms,
// giving each step's own (sampled) peak. The time from each " read chrom: "
// line to its "chrom size:" line is summed as the chromosome reading time.
//
// The report goes to standard error as tab-separated lines:
//   step NAME SECONDS RSS_AT_START_KB SAMPLED_PEAK_KB HWM_AT_END_KB
//   chrom_read SECONDS COUNT
//   total SECONDS
//   status EXIT_STATUS
// Exits with PROGRAM's exit status.
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kSteps[] = {"read_fusion",
                              "read_annotation",
                              "exon2gene",
                              "locate_corresponding_gene",
                              "fusiongene2chromseq",
                              "gene2fusiongene",
                              "fusiongene2profile",
                              "gene2genome_coordinate",
                              "extract_and_convert_sam"};

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A "VmNAME:" figure of /proc/PID/status in kB; 0 when it cannot be read.
long proc_status_kb(pid_t pid, const char* key) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[256];
  long kb = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(buf, sizeof buf, f))
    if (std::strncmp(buf, key, n) == 0) {
      kb = std::strtol(buf + n, nullptr, 10);
      break;
    }
  std::fclose(f);
  return kb;
}

struct Step {
  std::string name;
  double start = 0, end = 0;
  long rss_at_start = 0, sampled_peak = 0, hwm_at_end = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const char* copy_path = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) {
      copy_path = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      std::fprintf(stderr, "usage: steptime [--stdout FILE] -- PROGRAM ARGS...\n");
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: steptime [--stdout FILE] -- PROGRAM ARGS...\n");
    return 2;
  }
  FILE* copy = copy_path ? std::fopen(copy_path, "w") : nullptr;
  if (copy_path && !copy) {
    std::fprintf(stderr, "steptime: cannot write %s: %s\n", copy_path, std::strerror(errno));
    return 2;
  }

  int fds[2];
  if (pipe(fds) != 0) return 2;
  const double t0 = now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "steptime: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  close(fds[1]);

  std::vector<Step> steps;
  double chrom_read = 0, chrom_started = -1;
  int chrom_count = 0;
  std::string pending;  // an unfinished line
  std::vector<char> buf(1 << 16);
  pollfd pfd{fds[0], POLLIN, 0};
  for (;;) {
    const int r = poll(&pfd, 1, 10);
    const long rss = proc_status_kb(pid, "VmRSS:");
    if (!steps.empty() && rss > steps.back().sampled_peak) steps.back().sampled_peak = rss;
    if (r <= 0) continue;
    const ssize_t n = read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const double t = now();
    if (copy) std::fwrite(buf.data(), 1, static_cast<size_t>(n), copy);
    pending.append(buf.data(), static_cast<size_t>(n));
    size_t from = 0, nl;
    while ((nl = pending.find('\n', from)) != std::string::npos) {
      const std::string_view line(pending.data() + from, nl - from);
      from = nl + 1;
      if (line.substr(0, 13) == " read chrom: ") {
        chrom_started = t;
      } else if (line.find("chrom size:") != std::string_view::npos && chrom_started >= 0) {
        chrom_read += t - chrom_started;
        ++chrom_count;
        chrom_started = -1;
      }
      for (const char* s : kSteps)
        if (line == s) {
          const long hwm = proc_status_kb(pid, "VmHWM:");
          if (!steps.empty()) {
            steps.back().end = t;
            steps.back().hwm_at_end = hwm;
          }
          Step st;
          st.name = s;
          st.start = t;
          st.rss_at_start = proc_status_kb(pid, "VmRSS:");
          st.sampled_peak = st.rss_at_start;
          steps.push_back(st);
        }
    }
    pending.erase(0, from);
  }
  // The last step ends when the program closes its output; its peak so far
  // is the last thing readable before it exits.
  const double t_end = now();
  if (!steps.empty()) {
    steps.back().end = t_end;
    steps.back().hwm_at_end = proc_status_kb(pid, "VmHWM:");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double t_exit = now();
  if (copy) std::fclose(copy);

  for (const Step& s : steps)
    std::fprintf(stderr, "step\t%s\t%.3f\t%ld\t%ld\t%ld\n", s.name.c_str(), s.end - s.start, s.rss_at_start,
                 s.sampled_peak, s.hwm_at_end);
  std::fprintf(stderr, "chrom_read\t%.3f\t%d\n", chrom_read, chrom_count);
  std::fprintf(stderr, "total\t%.3f\n", t_exit - t0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "status\t%d\n", code);
  return code;
}
