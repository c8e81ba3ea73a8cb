#!/usr/bin/env bash
# bad_stdout_full.sh BUILD_DIR SOURCE_DIR
#
# Standard output on /dev/full: the lost progress and usage lines must be
# reported, and a run that would have ended with status 0 ends with 1.
set -u
. "$(dirname "$0")/lib/prelude.sh" "$@"
[ -w /dev/full ] || { echo "skipped: no /dev/full"; exit 125; }
enter_work_dir stdout_full
cp -a "$src/tests/e2e/chimforge/fixture_bad_inputs/." .
printf 'A\t----\t----\tB\n' > matched.txt

fail=0
run() {  # run LABEL STDERR_WANTED COMMAND...
  local label=$1 want=$2
  shift 2
  "$@" > /dev/full 2> err
  local status=$?
  if [ "$status" != 1 ] || ! printf '%s\n' "$want" | cmp -s - err; then
    echo "FAIL: $label: status $status (want 1), standard error:"
    cat err
    fail=1
  fi
}
run "chimforge run" "chimforge: standard output: write failed" \
  "$build/src/chimforge/chimforge" fusions.txt 10 reads.sam out.sam genes.gtf fusion_genes.gtf chroms \
  fusion_genes.fa fusion_genes.profile
run "chimforge usage" "chimforge: standard output: write failed" "$build/src/chimforge/chimforge"
run "pairflip usage" "pairflip: standard output: write failed" "$build/src/pairflip/pairflip"
[ "$fail" = 0 ] && echo "ok: a full standard output ends every run with status 1 and a message"
exit $fail
