#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -eu
cd "$(dirname "$0")/.."
# python3-pyranges ships the Ensembl and GENCODE excerpts the GTF layout tests read;
# picard-tools, igv (under xvfb), chromium and snakemake are the clients the
# review bundle, its report and the cohort workflow are checked with; tabix
# gives bgzip, which rebuilds a damaged BAM in the BAM input check.
EXTRA_DEPS="samtools tabix valgrind python3 python3-pyranges hisat2 rna-star bwa dpkg-dev man-db file picard-tools igv xvfb xauth chromium snakemake" bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
run() {  # run BUILD_DIR CMAKE_OPTIONS...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCHIMFORGE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}
run build
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-sanitize -DCHIMFORGE_SANITIZE=ON
