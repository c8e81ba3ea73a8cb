// Replays saved inputs through the fuzz targets, without libFuzzer.
//
//   fuzz_replay TARGET DIR
//
// Feeds every regular file of DIR (in name order) to TARGET. A target that
// finds a fault aborts (a failed check or a sanitizer report), so the exit
// status is 0 only when every input passed. The name of each input is printed
// before it runs, so a failure names its input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

int fuzz_scanner(const uint8_t* data, size_t size);
int fuzz_samrec(const uint8_t* data, size_t size);
int fuzz_records(const uint8_t* data, size_t size);
int fuzz_tagalign(const uint8_t* data, size_t size);
int fuzz_pairflip(const uint8_t* data, size_t size);
int fuzz_pipeline(const uint8_t* data, size_t size);

namespace {

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};
const Target kTargets[] = {
    {"scanner", fuzz_scanner}, {"samrec", fuzz_samrec},     {"records", fuzz_records},
    {"tagalign", fuzz_tagalign}, {"pairflip", fuzz_pairflip}, {"pipeline", fuzz_pipeline},
};

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET DIR\n");
    return 2;
  }
  const Target* target = nullptr;
  for (const Target& t : kTargets)
    if (std::strcmp(t.name, argv[1]) == 0) target = &t;
  if (!target) {
    std::fprintf(stderr, "fuzz_replay: no target '%s'\n", argv[1]);
    return 2;
  }
  const std::string dir = argv[2];
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    std::fprintf(stderr, "fuzz_replay: cannot open %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] != '.' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::fprintf(stderr, "fuzz_replay: %s holds no input\n", dir.c_str());
    return 1;
  }

  std::vector<uint8_t> data;
  for (const std::string& name : names) {
    if (!read_file(dir + "/" + name, data)) {
      std::fprintf(stderr, "fuzz_replay: cannot read %s/%s\n", dir.c_str(), name.c_str());
      return 1;
    }
    std::fprintf(stderr, "fuzz_replay: %s %s (%zu bytes)\n", target->name, name.c_str(), data.size());
    std::fflush(stderr);
    target->run(data.empty() ? nullptr : data.data(), data.size());
  }
  std::printf("fuzz_replay: %s: %zu inputs passed\n", target->name, names.size());
  return 0;
}
