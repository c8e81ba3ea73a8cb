#!/usr/bin/env bash
# chimforge under a limit on processes (ulimit -u, as shared machines and
# containers set it) that leaves it no thread, or only a few: every step
# that works on threads does that work on the threads it gets, and the run
# gives what an unlimited run gives (all outputs, both streams, status 0).
# The limit is set for an unprivileged user, so this runs as root only.
# Usage: thread_limit.sh BUILD_DIR SOURCE_DIR; exit 125 when not root or
# setpriv is missing.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null 2>&1; then
  echo "needs root and setpriv; skipped"
  exit 125
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/thread_limit.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Everything the unprivileged run needs, where it can read and write.
cp "$build/src/chimforge/chimforge" "$work/"
cp -r "$src/examples/fusions.txt" "$src/examples/reads.sam" "$src/examples/annotation.gtf" "$src/examples/chroms" "$work/"
chmod -R a+rwX "$work"
cd "$work"

run() {  # run DIR [LIMIT]
  mkdir -p "$1"
  chmod a+rwx "$1"
  local cmd="exec ../chimforge ../fusions.txt 300 ../reads.sam out.sam ../annotation.gtf fg.gtf ../chroms fg.fa \
profile > stdout 2> stderr"
  # LeakSanitizer needs a thread of its own at exit, which the limit refuses.
  if [ $# -gt 1 ]; then cmd="ulimit -u $2; export ASAN_OPTIONS=\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0; $cmd"; fi
  (cd "$1" || exit 1; set +e; setpriv --reuid 65534 --regid 65534 --clear-groups bash -c "$cmd"; echo $? > status)
}

fail=0
run free
if [ "$(cat free/status)" != 0 ] || [ "$(grep -vc '^@' free/out.sam)" -lt 1000 ]; then
  echo "FAIL: the unlimited run did not complete"
  cat free/stderr
  fail=1
fi
for limit in 1 2 4; do
  run "limit$limit" "$limit"
  if ! diff -r free "limit$limit" > diff.txt; then
    echo "FAIL: with ulimit -u $limit the run differs:"
    head -n 20 diff.txt
    fail=1
  fi
done
exit $fail
